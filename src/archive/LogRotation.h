// Taking the day's SYSTEM.LOG away under its dated name: the check made before the scan, the
// rename after it (the night's commit point), and the hand-off to PKZIP with switch Z.
#pragma once

#include <string>

#include "archive/ArchiveNames.h"
#include "host/Host.h"

namespace vestra::archive {

// Fails the run, before any list or counter file is touched, when the rename after the scan
// could not succeed: a name over 127 characters (64), a target that exists in any letter case
// (75), a missing target directory (76), or, without Z, a target on another file system (74).
// Opens and creates nothing.
void checkArchiveTarget(host::Host& host, const ArchiveNames& names);

// Renames SYSTEM.LOG to its target; a failed rename throws. Once it returns, no later run can
// count the day's activity again.
void renameSystemLog(host::Host& host, const ArchiveNames& names);

// With Z, after the rename: runs PKZIP on the dated log and waits for it. Once it has taken
// the log, the archive (SYSLOGS.ZIP in any letter case, when it is there), its directory and
// the board directory are synced; a failed sync throws.
struct ZipResult {
  bool zipped = false;      // PKZIP was found, exited with 0, and the dated log is gone
  std::string cause;        // why not: "PKZIP not found on PATH", "PKZIP exited with 12", ...
  std::string errorOutput;  // what PKZIP wrote to its standard error
};
ZipResult zipDatedLog(host::Host& host, const ArchiveNames& names);

// The NoticeRecord text for a dated log that Z did not get zipped, with the date and time of
// now; every such notice for that log begins with notZippedNoticeStart.
std::string notZippedNotice(const ArchiveNames& names, host::Host& host);
std::string notZippedNoticeStart(const ArchiveNames& names);

}  // namespace vestra::archive
