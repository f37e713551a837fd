// The board directory's fixed files, named here and nowhere else: the day's log, the lists
// and the word that asks for each, the counter files and the count each keeps, the chart
// files, the journal and the error log, each with the temporary name it is written under
// when it is written whole before it takes its own. The tables hold the order the night
// treats the files in.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/ActivityCounts.h"
#include "core/RunOptions.h"

namespace vestra::core {

// The board's activity log, probed, read and renamed to its dated name.
inline constexpr char kSystemLogName[] = "SYSTEM.LOG";

// Appended with a record for every failed run and every notice.
inline constexpr char kErrorLogName[] = "VESTRA.ERR";

// A file written whole under `temporary` and then renamed to `name`: a reader sees the old
// file or the new one, never half of one. A temporary is only ever the night's own; a run
// that dies on the way leaves it behind for the next one to remove.
struct StagedFile {
  const char* name;
  const char* temporary;
};

// The rollback journal, there only while a night is in flight.
inline constexpr StagedFile kJournalFile{"VESTRA.JNL", "VESTRA.JN$"};
inline constexpr const char* kJournalName = kJournalFile.name;
inline constexpr const char* kJournalTemporaryName = kJournalFile.temporary;

// The archived log is the date stamp with this extension; with Z the archiver puts it into
// the zip archive of the archive directory, named without its extension.
inline constexpr char kDatedLogExtension[] = ".LOG";
inline constexpr char kZipArchiveName[] = "SYSLOGS";
// What the archiver adds to an archive name given without one.
inline constexpr char kZipExtension[] = ".ZIP";

// A running list and the one-letter word (either case) that has the night append to it.
struct ListFile {
  const char* name;
  char word;
  bool RunOptions::*wanted;
};
inline constexpr ListFile kUploadList{"VESTRA.UPL", 'U', &RunOptions::uploadList};
inline constexpr ListFile kCallerList{"VESTRA.WHO", 'W', &RunOptions::callerList};
inline constexpr ListFile kDownloadList{"VESTRA.DWL", 'D', &RunOptions::downloadList};
// In the order the night appends them and the journal records them.
inline constexpr std::array<ListFile, 3> kListFiles = {kUploadList, kCallerList, kDownloadList};

// A five-day counter file, the day's count it keeps, and what that count is called.
struct CounterFile {
  const char* name;
  std::int64_t ActivityCounts::*count;
  const char* label;
};
// In the order the night rolls them, the journal records them and the charts are drawn.
inline constexpr std::array<CounterFile, 3> kCounterFiles = {{
    {"VESTRA.SU1", &ActivityCounts::uploads, "uploads"},
    {"VESTRA.SU2", &ActivityCounts::callers, "callers"},
    {"VESTRA.SU3", &ActivityCounts::downloads, "downloads"},
}};

// The six chart screen files in the order they are written: for each counter file in turn
// its chart's ANSI file, then its plain one.
inline constexpr std::array<StagedFile, 6> kChartFiles = {{
    {"LOGUPL.ANS", "LOGUPL.AN$"},
    {"LOGUPL.ASC", "LOGUPL.AS$"},
    {"LOGCAL.ANS", "LOGCAL.AN$"},
    {"LOGCAL.ASC", "LOGCAL.AS$"},
    {"LOGDWL.ANS", "LOGDWL.AN$"},
    {"LOGDWL.ASC", "LOGDWL.AS$"},
}};

// Whether `name` is one of the temporary names above: the journal's or a chart's.
bool isTemporaryName(std::string_view name);

}  // namespace vestra::core
