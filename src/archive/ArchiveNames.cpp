#include "archive/ArchiveNames.h"

#include "core/BoardFiles.h"

namespace vestra::archive {

ArchiveNames archiveNames(const std::string& archiveDir, const core::DateStamp& stamp) {
  ArchiveNames names;
  names.datedLogName = stamp.text + core::kDatedLogExtension;
  names.archivedLogPath = archiveDir + names.datedLogName;
  names.zipArchivePath = archiveDir + core::kZipArchiveName;
  names.archiveCommand = "PKZIP -M " + names.zipArchivePath + " " + names.datedLogName + ">NUL";
  return names;
}

const std::string& renameTarget(const ArchiveNames& names, const core::RunOptions& options) {
  return options.zipLog ? names.datedLogName : names.archivedLogPath;
}

host::ArchiverCall archiverCall(const ArchiveNames& names, const host::Host& host) {
  std::string archive = host.hostPath(names.zipArchivePath);
  // A directory word such as -X\ would otherwise reach PKZIP as an option.
  if (!archive.empty() && archive.front() == '-') archive = "./" + archive;
  return host::ArchiverCall{"PKZIP", {"-M", archive, names.datedLogName}, names.archiveCommand};
}

}  // namespace vestra::archive
