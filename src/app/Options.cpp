/*
 * Answers the options that show something and run no night. Each function puts its whole text
 * together, hands it to the host in a single write and returns an exit status. That status does
 * not cover the write itself: run() asks the host afterwards whether the output arrived.
 * showHistory finishes its reads of the board's files before it prints, so a failed read leaves no
 * partial table.
 */
#include "app/Options.h"

#include <cstdio>
#include <string>

#include "app/ExitStatus.h"
#include "core/BoardFiles.h"
#include "core/BuildConfig.h"
#include "core/RunError.h"
#include "night/Diagnostics.h"
#include "night/Night.h"
#include "stats/DayCounterFile.h"

namespace vestra::app {
namespace {

using core::kCounterFiles;
using core::kJournalName;

void print(host::Host& host, const std::string& text) {
  host.writeScreen(text);
}

}  // namespace

int showHelp(host::Host& host) {
  const bool windows = host.slashOptions();
  // Both forms are nine characters wide, so the description starts in the same column either way;
  // `, /?` further down gives way to four blanks for the same reason.
  std::string directoryWord = windows ? "DIR\\     " : "DIR/     ";
  const std::string log = core::kSystemLogName;
  const std::string uploads = core::kUploadList.name;
  const std::string downloads = core::kDownloadList.name;
  const std::string callers = core::kCallerList.name;
  const std::string errorLog = core::kErrorLogName;
  // The counter files are named by position, so the words that explain them hold only while
  // kCounterFiles keeps the order uploads, callers, downloads. Line breaks are fixed in the text:
  // a longer file name may need them moved.
  std::string text =
      "Usage: vestra [WORD ...]\n"
      "       vestra --help | --version | --history | --dry-run [WORD ...]\n"
      "\n"
      "Run once a night in the board's directory: reads " +
      log +
      ", appends the day's\n"
      "lists, archives the log under its dated name, rolls the five-day history and,\n"
      "with G, writes the chart screen files. A night takes effect completely or not\n"
      "at all.\n"
      "\n"
      "Words, in any order and either letter case:\n"
      "  U        append the day's upload lines to " +
      uploads +
      "\n"
      "  D        append the day's download lines to " +
      downloads +
      "\n"
      "  W        append the day's caller lines to " +
      callers +
      "\n"
      "  Z        rename the log to DDMMYY" +
      core::kDatedLogExtension +
      " here, then have PKZIP move it into\n"
      "           " +
      core::kZipArchiveName + core::kZipExtension +
      " in the archive directory\n"
      "  G        write the chart screen files LOGUPL, LOGCAL and LOGDWL (.ANS, .ASC)\n"
      "  E        English day labels and headings in the chart files\n"
      "  " +
      directoryWord + "the archive directory: a word ending in " +
      (windows ? "\"\\\"" : "\"/\" or \"\\\"") +
      "; the last one wins\n"
      "Any other word is ignored, but for a word that starts with \"-\" and is not one of\n"
      "the options below: it is refused (exit status 2) and nothing is done. The word\n"
      "\"--\" ends the options: every word after it is a command word.\n"
      "\n"
      "Options, which change nothing on disk:\n"
      "  --help, -h" +
      std::string(windows ? ", /?" : "    ") +
      "  show this help\n"
      "  --version       show the version\n"
      "  --history       show the five-day histories of callers, uploads and downloads\n"
      "  --dry-run       go through the night with the given words and tell what it\n"
      "                  would do, and end with the status the night would have\n"
      "\n"
      "Files in the board's directory: " +
      log + " (read, then archived); " + uploads + ",\n" + downloads + ", " + callers +
      " (appended); " + kCounterFiles[0].name + ", " + kCounterFiles[1].name + ", " +
      kCounterFiles[2].name +
      " (the\n"
      "histories of uploads, callers and downloads); LOG*.ANS, LOG*.ASC (the charts);\n" +
      errorLog + " (the error log, appended); " + kJournalName +
      " (only while a night is in\n"
      "flight, or after one was stopped: the next run settles it first).\n"
      "\n"
      "Exit status: 0 when the night is done, also when its zip was not done or there\n"
      "was no log to process (a notice is in " +
      errorLog +
      "), and when Ctrl+C stopped the\n"
      "run; 1 when the run failed (an error record is in " +
      errorLog +
      " and a line on\n"
      "standard error), or when an option's output could not be written; 2 for an\n"
      "unknown option.\n"
      "\n" +
      std::string(windows
                      ? "The manual: the Windows section of the README that comes with vestra.\n"
                      : "The manual: man vestra\n");
  print(host, text);
  return kExitOk;
}

int showVersion(host::Host& host) {
  print(host, std::string("vestra ") + core::kVersion + "\nScreens and chart files: VESTRA " +
                  core::kScreenVersion + "\n");
  return kExitOk;
}

// Status 1 comes about in two ways: a RunError while reading gives only a diagnostic, whereas
// journal trouble is reported after the table. A journal that is merely there adds a line and
// leaves the status at 0.
int showHistory(host::Host& host) {
  stats::DayCounts histories[3];
  bool inFlight = false;
  std::vector<std::string> trouble;  // what the next night would stop on
  bool anyCounterFile = false;
  try {
    // The index ties each history to its file; histories has three places, so kCounterFiles must
    // not grow without it.
    for (std::size_t i = 0; i < kCounterFiles.size(); ++i) {
      histories[i] = stats::readDayCounts(host, kCounterFiles[i].name);
      // One file found is enough to suppress the wrong-directory hint; later files are still read
      // but no longer looked up.
      anyCounterFile =
          anyCounterFile || host.pathKind(kCounterFiles[i].name) != host::PathKind::missing;
    }
    inFlight = host.pathKind(kJournalName) != host::PathKind::missing;
    trouble = night::journalTrouble(host);
  } catch (const core::RunError& failure) {
    night::Diagnostics notes;
    notes.error(failure);
    notes.writeTo(host);
    return kExitError;
  }
  // The table puts callers first, unlike the array, so the heading names the files as 1, 0, 2 and
  // each row passes its counts in that same order.
  const stats::DayCounts& uploads = histories[0];
  const stats::DayCounts& callers = histories[1];
  const stats::DayCounts& downloads = histories[2];
  std::string text = std::string("Five-day history (") + kCounterFiles[1].name + ", " +
                     kCounterFiles[0].name + ", " + kCounterFiles[2].name +
                     "), oldest night first:\n"
                     "night          callers  uploads  downloads\n";
  // Index 0 is the oldest night: with five days, day 1 is labelled 5 - 1 = 4 and day 4 `1
  // (latest)`. The 5 in the oldest label is fixed text and has to change with kDays.
  for (int day = 0; day < stats::kDays; ++day) {
    const char* label = day == 0 ? "5 (oldest)" : day == stats::kDays - 1 ? "1 (latest)" : nullptr;
    char row[96];
    // The to_string temporary lives until this full expression ends, so its c_str() stays valid
    // through snprintf. The widths put the right edges at columns 12 + 1 + 9 = 22, then 31 and 42,
    // matching the heading.
    std::snprintf(row, sizeof row, "%-12s %9d %8d %10d\n",
                  label ? label : std::to_string(stats::kDays - day).c_str(), callers[day],
                  uploads[day], downloads[day]);
    text += row;
  }
  if (!anyCounterFile) {
    // Zeros from nowhere: most likely the wrong directory.
    text += "No counter file is here (" + host.boardPlace() +
            "): no night has run in this\ndirectory yet, or it is not the board's.\n";
  }
  if (inFlight) {
    text += std::string(kJournalName) +
            " is there: a night is in flight, or one was stopped; the next run settles it "
            "first.\n";
  }
  print(host, text);
  if (trouble.empty()) return kExitOk;
  night::Diagnostics notes;
  // The strings are moved into the notes, so trouble must not be read after this loop.
  for (std::string& line : trouble) notes.note(std::move(line));
  notes.writeTo(host);
  return kExitError;
}

}  // namespace vestra::app
