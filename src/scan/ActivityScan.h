// The scan of SYSTEM.LOG: one read of the log counts the day and appends the upload, caller
// and download lists. The lists stay open in `files` for the night to make durable.
#pragma once

#include "core/RunOptions.h"
#include "scan/ScanContext.h"
#include "scan/SystemLog.h"
#include "textio/TextFile.h"

namespace vestra::scan {

// Counts callers, uploads and downloads into scan.counts whatever the switches; with U appends
// the upload list, with W the caller list, with D the download list (opened in that order).
// The caller list ends with the last session's caller line when the log's last "***" line was
// followed by another line, so no night loses its last caller. The download list keeps its
// own caller-line state, which starts afresh with the log: downloads before the log's first
// "***" line stand on their own, as uploads do.
void runScan(textio::OpenFiles& files, const core::RunOptions& options, ScanContext& scan,
             LogSource log);

}  // namespace vestra::scan
