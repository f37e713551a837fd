#include "scan/ActivityScan.h"

#include <cstdint>

#include "core/BoardFiles.h"
#include "scan/SystemLogReader.h"
#include "scan/TransferLists.h"

namespace vestra::scan {
namespace {

constexpr std::uint32_t kSession = tagWord(kSessionTag);
constexpr std::uint32_t kUpload = tagWord(kUploadTag);
constexpr std::uint32_t kDownload = tagWord(kDownloadTag);

// Without a list the lines need no more than their tags, which the reader counts straight
// from the log's bytes.
void countTags(host::Host& host, LogSource log, ScanContext& scan) {
  SystemLogReader reader(host, log, SystemLogReader::kDefaultBlockSize, ReadAhead::whenLarge,
                         EndIndex::none);
  SystemLogReader::LineCounts counts = reader.countLines();
  scan.counts.callers += counts.tagged[0];
  scan.counts.uploads += counts.tagged[1];
  scan.counts.downloads += counts.tagged[2];
  scan.lineIndex += counts.lines;
}

}  // namespace

void runScan(textio::OpenFiles& files, const core::RunOptions& options, ScanContext& scan,
             LogSource log) {
  ScanLists lists;
  // In the order of the lists' table.
  using core::kCallerList, core::kDownloadList, core::kUploadList;
  if (options.*kUploadList.wanted) lists.uploads = &files.openAppend(kUploadList.name);
  if (options.*kCallerList.wanted) lists.callers = &files.openAppend(kCallerList.name);
  if (options.*kDownloadList.wanted) lists.downloads = &files.openAppend(kDownloadList.name);
  scan.lineIndex = 0;
  if (!lists.uploads && !lists.callers && !lists.downloads) {
    return countTags(files.host(), log, scan);
  }
  SystemLogReader reader(files.host(), log);

  bool lastCallerCaptured = false;  // the latest "***" line has had its caller line
  std::int64_t lines = 0;
  // Inlined, so that a line costs no call and the scan's state stays in registers: on a dense
  // log (sessions of six lines) the call was a good part of the scan's time.
  reader.forEachLine([&](std::string_view line) __attribute__((always_inline)) {
    // The line after a "***" line is its session's caller line, whatever its own tag; both
    // states expect it together, since both are set by the same "***" line.
    if (scan.sessionState == SessionState::expecting) {
      scan.callerLine = line;
      scan.sessionState = SessionState::captured;
      scan.downloadState = SessionState::captured;
      lastCallerCaptured = true;
    }
    std::uint32_t tag = lineTagWord(line);
    if (tag == kSession) {
      scan.sessionState = SessionState::expecting;
      scan.downloadState = SessionState::expecting;
      ++scan.counts.callers;
      lastCallerCaptured = false;
      writeCallerEntry(scan, lists);
    } else if (tag == kUpload) {
      ++scan.counts.uploads;
      if (lists.uploads) {
        writeTransferEntry(*lists.uploads, scan.sessionState, scan.callerLine, line);
      }
    } else if (tag == kDownload) {
      ++scan.counts.downloads;
      if (lists.downloads) {
        writeTransferEntry(*lists.downloads, scan.downloadState, scan.callerLine, line);
      }
    }
    ++lines;
  });
  scan.lineIndex = lines;
  // Each session's caller line is written when the next session starts; the last session
  // has no next one.
  if (lastCallerCaptured) writeCallerEntry(scan, lists);
}

}  // namespace vestra::scan
