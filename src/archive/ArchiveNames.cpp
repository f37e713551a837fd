#include "archive/ArchiveNames.h"

#include "core/BoardFiles.h"

namespace vestra::archive {
namespace {

// The outside archiver, started with -M to move the log into the archive.
constexpr char kArchiver[] = "PKZIP";

}  // namespace

ArchiveNames archiveNames(const core::RunOptions& options, const core::DateStamp& stamp) {
  ArchiveNames names;
  names.stamp = stamp;
  names.zip = options.zipLog;
  names.archiveDir = options.archiveDir;
  names.datedLogName = stamp.text + core::kDatedLogExtension;
  names.archivedLogPath = options.archiveDir + names.datedLogName;
  names.renameTarget = options.zipLog ? names.datedLogName : names.archivedLogPath;
  names.zipArchivePath = options.archiveDir + core::kZipArchiveName;
  names.archiveCommand =
      std::string(kArchiver) + " -M " + names.zipArchivePath + " " + names.datedLogName + ">NUL";
  return names;
}

host::ArchiverCall archiverCall(const ArchiveNames& names, const host::Host& host) {
  std::string archive = host.hostPath(names.zipArchivePath);
  // A directory word such as -X\ would otherwise reach PKZIP as an option.
  if (!archive.empty() && archive.front() == '-') archive = "./" + archive;
  return host::ArchiverCall{kArchiver, {"-M", archive, names.datedLogName}, names.archiveCommand};
}

}  // namespace vestra::archive
