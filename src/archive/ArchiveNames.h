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

// The night's archive, built once from the words and the date stamp and kept: the check
// before the scan, the rename, the journal's target, the archiver and the screens all read
// the same names. Plain concatenations of the archive directory word (as typed, "\" and all)
// and the stamp.
struct ArchiveNames {
  core::DateStamp stamp;
  bool zip = false;             // Z: the log is renamed in place and handed to PKZIP
  std::string archiveDir;       // the archive directory word, as the words gave it
  std::string datedLogName;     // DDMMYY.LOG: the rename target with Z, the file PKZIP takes
  std::string archivedLogPath;  // ArchiveDir + DDMMYY.LOG: the rename target without Z
  std::string renameTarget;     // where SYSTEM.LOG goes: one of the two above
  std::string zipArchivePath;   // ArchiveDir + SYSLOGS: the archive PKZIP is given, no extension
  std::string archiveCommand;   // the command text for hosts that run PKZIP through COMSPEC
};

ArchiveNames archiveNames(const core::RunOptions& options, const core::DateStamp& stamp);

// PKZIP -M, the archive as a host path, the dated log name; and the command text beside them.
// Only the program and these three words ever reach the host, whatever the directory word
// holds.
host::ArchiverCall archiverCall(const ArchiveNames& names, const host::Host& host);

}  // namespace vestra::archive
