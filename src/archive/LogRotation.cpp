#include "archive/LogRotation.h"

#include "core/BoardFiles.h"
#include "core/RunError.h"
#include "textio/Texts.h"

namespace vestra::archive {
namespace {

std::string renamePlace(const std::string& target) {
  return std::string("rename ") + core::kSystemLogName + " -> " + target;
}

void checkNameLength(const std::string& target) {
  if (target.size() > kMaxRenameName) {
    throw core::RunError(core::error::kBadFileName, renamePlace(target),
                         "longer than " + std::to_string(kMaxRenameName) + " characters");
  }
}

// The archiver need not sync what it wrote: its new archive, the rename over the old one and
// the dated log's removal reach the disk before the journal that could redo the night goes.
void makeArchiveDurable(host::Host& host, const ArchiveNames& names) {
  std::string archive = names.zipArchivePath + core::kZipExtension;
  if (host.pathKind(archive) == host::PathKind::file) {
    // Read and write access: a Windows host flushes only a handle it may write through.
    host::OpenFile file(host, host.open(archive, host::OpenMode::probe));
    try {
      host.sync(file.handle());
    } catch (const core::RunError& e) {
      throw e.at("sync " + archive);
    }
    file.close();
    host.syncDirectory(archive);
  }
  host.syncDirectory("");
}

}  // namespace

void checkArchiveTarget(host::Host& host, const ArchiveNames& names) {
  const std::string& target = names.renameTarget;
  std::string place = "check " + renamePlace(target);
  checkNameLength(target);
  if (host.pathKind(target) != host::PathKind::missing) {
    throw core::RunError(core::error::kAccess, place, "File exists");
  }
  // With Z the target lies in the board directory, beside the log; what the archiver is
  // handed must be fit to run on this host.
  if (names.zip) {
    host.checkArchiverCall(archiverCall(names, host));
    return;
  }
  if (!names.archiveDir.empty() && host.pathKind(names.archiveDir) != host::PathKind::directory) {
    throw core::RunError(core::error::kPathNotFound, place, "No such directory");
  }
  if (!host.sameFileSystem(core::kSystemLogName, target)) {
    throw core::RunError(core::error::kCrossDevice, place, "another file system");
  }
}

void renameSystemLog(host::Host& host, const ArchiveNames& names) {
  checkNameLength(names.renameTarget);
  host.rename(core::kSystemLogName, names.renameTarget);
}

ZipResult zipDatedLog(host::Host& host, const ArchiveNames& names) {
  host::ArchiverCall call = archiverCall(names, host);
  host::ArchiverOutcome outcome = host.runArchiver(call);
  ZipResult result;
  result.errorOutput = outcome.errorOutput;
  // PKZIP may be missing, may fail, or may exit 0 without having taken the file.
  if (!outcome.found) {
    result.cause = call.program + " not found on PATH";
  } else if (outcome.status != 0) {
    result.cause = call.program + " exited with " + std::to_string(outcome.status);
  } else if (host.pathKind(names.datedLogName) != host::PathKind::missing) {
    result.cause = call.program + " left " + names.datedLogName + " in place";
  } else {
    makeArchiveDurable(host, names);
    result.zipped = true;
  }
  return result;
}

std::string notZippedNoticeStart(const ArchiveNames& names) {
  return names.datedLogName + " nicht gezippt am ";
}

std::string notZippedNotice(const ArchiveNames& names, host::Host& host) {
  return notZippedNoticeStart(names) + textio::dateText(host) + " um " + textio::timeText(host);
}

}  // namespace vestra::archive
