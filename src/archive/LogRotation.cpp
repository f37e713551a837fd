#include "archive/LogRotation.h"

#include "archive/ArchiveNames.h"
#include "host/RunError.h"
#include "scan/SystemLog.h"
#include "textio/Texts.h"

namespace vestra::archive {
namespace {

std::string renamePlace(const std::string& target) {
  return std::string("rename ") + scan::kSystemLogName + " to " + target;
}

void checkNameLength(const std::string& target) {
  if (target.size() > kMaxRenameName) {
    throw host::RunError(host::error::kBadFileName, renamePlace(target));
  }
}

}  // namespace

void checkArchiveTarget(host::Host& host, const core::RunOptions& options,
                        const core::DateStamp& stamp) {
  ArchiveNames names = archiveNames(options.archiveDir, stamp);
  const std::string& target = renameTarget(names, options);
  std::string place = "check " + renamePlace(target);
  checkNameLength(target);
  if (host.pathKind(target) != host::PathKind::missing) {
    throw host::RunError(host::error::kAccess, place);
  }
  // With Z the target lies in the board directory, beside the log; what the archiver is
  // handed must be fit to run on this host.
  if (options.zipLog) {
    host.checkArchiverCall(archiverCall(names, host));
    return;
  }
  if (!options.archiveDir.empty() &&
      host.pathKind(options.archiveDir) != host::PathKind::directory) {
    throw host::RunError(host::error::kPathNotFound, place);
  }
  if (!host.sameFileSystem(scan::kSystemLogName, target)) {
    throw host::RunError(host::error::kCrossDevice, place);
  }
}

bool rotateSystemLog(host::Host& host, const core::RunOptions& options,
                     const core::DateStamp& stamp) {
  ArchiveNames names = archiveNames(options.archiveDir, stamp);
  checkNameLength(renameTarget(names, options));
  if (!options.zipLog) {
    host.rename(scan::kSystemLogName, names.archivedLogPath);
    return false;
  }
  host.rename(scan::kSystemLogName, names.datedLogName);
  std::optional<int> status = host.runArchiver(archiverCall(names, host));
  // PKZIP may be missing, may fail, or may exit 0 without having taken the file.
  return status && *status == 0 && host.pathKind(names.datedLogName) == host::PathKind::missing;
}

std::string notZippedNotice(const core::DateStamp& stamp, host::Host& host) {
  return stamp.text + ".LOG nicht gezippt am " + textio::dateText(host) + " um " +
         textio::timeText(host);
}

}  // namespace vestra::archive
