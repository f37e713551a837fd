#include "scan/ActivityScan.h"

#include "scan/SystemLogReader.h"
#include "scan/TransferLists.h"

namespace vestra::scan {
namespace {

// The line after a "***" line is its session's caller line, whatever its own tag. Yields
// whether it was captured.
bool capture(ScanContext& scan, std::string_view line) {
  if (scan.sessionState != SessionState::expecting) return false;
  scan.callerLine.assign(line);
  scan.sessionState = SessionState::captured;
  return true;
}

}  // namespace

void runCountingPass(textio::OpenFiles& files, const core::RunOptions& options, ScanContext& scan,
                     LogSource log) {
  if (options.uploadList) scan.listKind = ListKind::uploads;
  PassLists lists;
  if (options.uploadList) lists.transfers = &files.openAppend(kUploadListName);
  if (options.callerList) lists.callers = &files.openAppend(kCallerListName);
  SystemLogReader reader(files.host(), log);
  scan.lineIndex = 0;
  bool lastCallerCaptured = false;  // the latest "***" line has had its caller line
  while (!reader.atEnd()) {
    std::string_view line = reader.readLine();
    if (capture(scan, line)) lastCallerCaptured = true;
    if (hasTag(line, kSessionTag)) {
      scan.sessionState = SessionState::expecting;
      ++scan.counts.callers;
      lastCallerCaptured = false;
      writeCallerEntry(scan, lists);
    }
    if (hasTag(line, kUploadTag)) {
      ++scan.counts.uploads;
      writeTransferEntry(scan, lists, line);
    }
    if (hasTag(line, kDownloadTag)) ++scan.counts.downloads;
    ++scan.lineIndex;
  }
  // Each session's caller line is written when the next session starts; the last session
  // has no next one.
  if (lastCallerCaptured) writeCallerEntry(scan, lists);
}

void runDownloadPass(textio::OpenFiles& files, const core::RunOptions& options, ScanContext& scan,
                     LogSource log) {
  // Nothing of pass 1's last session may head the downloads that precede the first "***".
  scan.sessionState = SessionState::idle;
  scan.callerLine.clear();
  if (!options.downloadList) return;
  scan.listKind = ListKind::downloads;
  PassLists lists;
  lists.transfers = &files.openAppend(kDownloadListName);
  SystemLogReader reader(files.host(), log);
  scan.lineIndex = 0;
  while (!reader.atEnd()) {
    std::string_view line = reader.readLine();
    capture(scan, line);
    if (hasTag(line, kSessionTag)) scan.sessionState = SessionState::expecting;
    if (hasTag(line, kDownloadTag)) writeTransferEntry(scan, lists, line);
    ++scan.lineIndex;
  }
}

}  // namespace vestra::scan
