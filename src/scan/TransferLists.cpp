#include "scan/TransferLists.h"

namespace vestra::scan {
namespace {

// A list record is the bytes as they are, then CR LF: no date, no quotes, nothing else.
void writeRecord(textio::TextFile& list, std::string_view bytes) {
  list.writeLine(bytes);
}

}  // namespace

void writeTransferEntry(ScanContext& scan, const PassLists& lists, std::string_view line) {
  if (scan.listKind == ListKind::none || lists.transfers == nullptr) return;
  textio::TextFile& list = *lists.transfers;
  if (scan.sessionState == SessionState::captured) {
    writeRecord(list, kListSeparator);
    writeRecord(list, scan.callerLine);
    scan.sessionState = SessionState::idle;
  }
  writeRecord(list, line);
}

void writeCallerEntry(const ScanContext& scan, const PassLists& lists) {
  if (lists.callers != nullptr) writeRecord(*lists.callers, scan.callerLine);
}

}  // namespace vestra::scan
