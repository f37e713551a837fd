// The two passes over SYSTEM.LOG: pass 1 counts the day and appends the upload and caller
// lists, pass 2 appends the download list. The lists stay open in `files` for the night to
// make durable.
#pragma once

#include "core/RunOptions.h"
#include "scan/ScanContext.h"
#include "scan/SystemLog.h"
#include "textio/TextFile.h"

namespace vestra::scan {

// Pass 1: counts callers, uploads and downloads into scan.counts; with U appends the upload
// list, with W the caller list. The caller list ends with the last session's caller line
// when the log's last "***" line was followed by another line, so no night loses its last
// caller.
void runCountingPass(textio::OpenFiles& files, const core::RunOptions& options, ScanContext& scan,
                     LogSource log);

// Pass 2, with D only (otherwise it does nothing): appends the download list. It
// starts with no caller line pending, so downloads before the log's first "***" line stand
// on their own, as uploads do in pass 1. The counts are left as pass 1 made them.
void runDownloadPass(textio::OpenFiles& files, const core::RunOptions& options, ScanContext& scan,
                     LogSource log);

}  // namespace vestra::scan
