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

// Without a list the lines need no more than their tags. The counts are kept in locals, so
// they can stay in registers: the context's own could share memory with the reader's.
void countTags(SystemLogReader& reader, ScanContext& scan) {
  std::int64_t callers = 0;
  std::int64_t uploads = 0;
  std::int64_t downloads = 0;
  std::int64_t lines = 0;
  reader.forEachLine([&](std::string_view line) {
    std::uint32_t tag = lineTagWord(line);
    callers += tag == kSession;
    uploads += tag == kUpload;
    downloads += tag == kDownload;
    ++lines;
  });
  scan.counts.callers += callers;
  scan.counts.uploads += uploads;
  scan.counts.downloads += downloads;
  scan.lineIndex += lines;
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
  SystemLogReader reader(files.host(), log);
  scan.lineIndex = 0;
  if (!lists.uploads && !lists.callers && !lists.downloads) return countTags(reader, scan);

  bool lastCallerCaptured = false;  // the latest "***" line has had its caller line
  std::int64_t lines = 0;
  reader.forEachLine([&](std::string_view line) {
    // The line after a "***" line is its session's caller line, whatever its own tag; both
    // states expect it together, since both are set by the same "***" line.
    if (scan.sessionState == SessionState::expecting) {
      scan.callerLine.assign(line);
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
