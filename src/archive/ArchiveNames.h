// The names under which the day's log is archived, and the archiver call that zips it.
#pragma once

#include <cstddef>
#include <string>

#include "core/DateStamp.h"
#include "core/RunOptions.h"
#include "host/Host.h"

namespace vestra::archive {

// The longest name a rename takes.
inline constexpr std::size_t kMaxRenameName = 127;

// All four are built in every run, as plain concatenations of the archive directory word (as
// typed, "\" and all) and the stamp.
struct ArchiveNames {
  std::string archivedLogPath;  // ArchiveDir + DDMMYY.LOG: the rename target without Z
  std::string datedLogName;     // DDMMYY.LOG: the rename target with Z, the file PKZIP takes
  std::string zipArchivePath;   // ArchiveDir + SYSLOGS: the archive PKZIP is given, no extension
  std::string archiveCommand;   // the command text for hosts that run PKZIP through COMSPEC
};

ArchiveNames archiveNames(const std::string& archiveDir, const core::DateStamp& stamp);

// Where SYSTEM.LOG is renamed to: DatedLogName with Z, else ArchivedLogPath.
const std::string& renameTarget(const ArchiveNames& names, const core::RunOptions& options);

// PKZIP -M, the archive as a host path, the dated log name; and the command text beside them.
// Only the program and these three words ever reach the host, whatever the directory word
// holds.
host::ArchiverCall archiverCall(const ArchiveNames& names, const host::Host& host);

}  // namespace vestra::archive
