// Taking the day's SYSTEM.LOG away under its dated name: the check made before the scan, the
// rename after it, and the hand-off to PKZIP with switch Z.
#pragma once

#include <string>

#include "core/DateStamp.h"
#include "core/RunOptions.h"
#include "host/Host.h"

namespace vestra::archive {

// Fails the run, before any list or counter file is touched, when the rename after the scan
// could not succeed: a name over 127 characters (64), a target that exists in any letter case
// (75), a missing target directory (76), or, without Z, a target on another file system (74).
// Opens and creates nothing.
void checkArchiveTarget(host::Host& host, const core::RunOptions& options,
                        const core::DateStamp& stamp);

// Renames SYSTEM.LOG to ArchivedLogPath, or with Z to DatedLogName and then runs PKZIP and
// waits for it. A failed rename throws. Yields true only when the log was zipped: PKZIP was
// started, exited with 0, and DatedLogName is gone. Without Z it yields false.
bool rotateSystemLog(host::Host& host, const core::RunOptions& options,
                     const core::DateStamp& stamp);

// The NoticeRecord text for a log that Z did not get zipped, with the date and time of now.
std::string notZippedNotice(const core::DateStamp& stamp, host::Host& host);

}  // namespace vestra::archive
