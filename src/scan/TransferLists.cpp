#include "scan/TransferLists.h"

namespace vestra::scan {

// A list record is the bytes as they are, then CR LF: no date, no quotes, nothing else.
void writeTransferEntry(textio::TextFile& list, SessionState& state, std::string_view callerLine,
                        std::string_view line) {
  if (state == SessionState::captured) {
    list.writeLine(kListSeparator);
    list.writeLine(callerLine);
    state = SessionState::idle;
  }
  list.writeLine(line);
}

void writeCallerEntry(const ScanContext& scan, const ScanLists& lists) {
  if (lists.callers != nullptr) lists.callers->writeLine(scan.callerLine);
}

}  // namespace vestra::scan
