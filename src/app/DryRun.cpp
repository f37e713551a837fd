#include "app/DryRun.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/ErrorLog.h"
#include "app/ExitStatus.h"
#include "app/Run.h"
#include "console/CodePage437.h"
#include "console/Console.h"
#include "core/BoardFiles.h"
#include "core/Words.h"
#include "host/DryRunHost.h"
#include "stats/ChartFiles.h"
#include "stats/DayCounterFile.h"

namespace vestra::app {
namespace {

using core::kJournalName;
using core::kSystemLogName;
using host::DryRunHost;

bool isListFile(const std::string& name) {
  return std::any_of(core::kListFiles.begin(), core::kListFiles.end(),
                     [&](const core::ListFile& list) { return name == list.name; });
}

bool isChartFile(const std::string& name) {
  return std::any_of(core::kChartFiles.begin(), core::kChartFiles.end(),
                     [&](const core::StagedFile& chart) { return name == chart.name; });
}

std::string historyText(const stats::DayCounts& counts) {
  std::string text;
  for (std::int16_t count : counts) {
    char number[16];
    std::snprintf(number, sizeof number, "%7d", count);
    text += number;
  }
  return text;
}

std::string sizeText(std::uint64_t bytes, const char* unit) {
  return std::to_string(bytes) + " " + unit + (bytes == 1 ? "" : "s");
}

// The lines of a file (CR LF) or of standard error (LF), each indented, without their ends.
std::string indentedLines(std::string_view bytes, const std::string& indent) {
  std::string text;
  for (std::string_view line : core::linesOf(bytes)) text += indent + std::string(line) + "\n";
  return text;
}

// A chart file as the board shows it on a terminal: its glyphs and colours, without the
// codes that clear the screen and call the board's own functions.
std::string asShown(std::string_view chart, bool utf8) {
  std::string_view clear = "\x05\x0C\x1B[2J";
  if (chart.starts_with(clear)) chart.remove_prefix(clear.size());
  std::string text;
  bool escape = false;
  for (char c : chart) {
    auto byte = static_cast<unsigned char>(c);
    if (escape || byte == 0x1B) {
      text += c;
      escape = byte == 0x1B || !(byte >= 0x40 && byte <= 0x7E && byte != '[');
    } else if (byte == '\r' || byte == 0x01) {
    } else if (byte == '\n' || byte >= 0x20) {
      if (byte >= 0x80) {
        if (utf8) {
          console::appendUtf8(text, byte);
        } else {
          console::appendAscii(text, byte);
        }
      } else {
        text += c;
      }
    }
  }
  return text + "\x1B[0m\n";
}

std::string report(host::Host& host, const DryRunHost& dry, int status) {
  std::string text = "vestra --dry-run: what this night would do (nothing was changed)\n";
  // Recovery of an earlier night and the night's own journal are the night's business; the
  // journal is gone again once it ends.
  for (const DryRunHost::Written& file : dry.written()) {
    if (file.moved || file.name == kJournalName || core::isTemporaryName(file.name)) continue;
    if (file.name == kSystemLogName) continue;  // the probe's, for a missing log
    if (isListFile(file.name)) {
      text += "  " + file.name + ": would get " + sizeText(file.lines, "line") + ", " +
              sizeText(file.appended, "byte") +
              (file.sizeBefore ? " (it holds " + sizeText(*file.sizeBefore, "byte") + " now)"
                               : " (it would be created)") +
              "\n";
    } else if (file.name == kErrorLogName) {
      text +=
          "  " + file.name + ": would get\n" +
          indentedLines(file.bytes.substr(file.bytes.size() -
                                          std::min<std::size_t>(file.bytes.size(), file.appended)),
                        "    ");
    }
  }
  for (const core::CounterFile& counter : core::kCounterFiles) {
    const DryRunHost::Written* file = dry.writtenAs(counter.name);
    if (file == nullptr) continue;
    stats::DayCounts after = stats::dayCountsOf(file->bytes);
    stats::DayCounts before = stats::readDayCounts(host, counter.name);
    // Before and after on two lines, so that the report fits 80 columns.
    char label[48];
    std::snprintf(label, sizeof label, "  %s (%s), now:", counter.name, counter.label);
    constexpr std::size_t kLabelWidth = 32;
    text += std::string(label) +
            std::string(kLabelWidth - std::min(kLabelWidth, std::strlen(label)), ' ') +
            historyText(before) + "\n" + std::string(kLabelWidth - 9, ' ') +
            "would be:" + historyText(after) + "\n";
  }
  // The last removal of the log is the missing-log end's; an earlier one is the recovery's.
  const DryRunHost::Step* lastLogRemoval = nullptr;
  for (const DryRunHost::Step& step : dry.steps()) {
    if (step.kind == DryRunHost::Step::remove && step.from == kSystemLogName) {
      lastLogRemoval = &step;
    }
  }
  for (const DryRunHost::Step& step : dry.steps()) {
    switch (step.kind) {
      case DryRunHost::Step::rename:
        // The journal's opening taking its name is the night's own affair.
        if (step.from != core::kJournalTemporaryName) {
          text += "  " + step.from + ": would be renamed to " + step.to + "\n";
        }
        break;
      case DryRunHost::Step::replace:
        if (isChartFile(step.to)) {
          const DryRunHost::Written* chart = dry.writtenAs(step.to);
          text += "  " + step.to + ": would be written anew" +
                  (chart ? " (" + sizeText(chart->bytes.size(), "byte") + ")" : "") + "\n";
        }
        break;
      case DryRunHost::Step::remove:
        if (step.from == kSystemLogName) {
          // The probe's own empty file is no file of the board's.
          if (step.existed) {
            text += "  " + step.from + ": would be removed" +
                    (&step == lastLogRemoval ? " (there is no log to process)" : "") + "\n";
          }
        } else if (step.from != kJournalName && !core::isTemporaryName(step.from)) {
          text += "  " + step.from + ": would be removed\n";
        }
        break;
      case DryRunHost::Step::start:
        text += step.to.empty() ? "  would run: " + step.from + "\n"
                                : "  " + step.from + ": would not be found on PATH\n";
        break;
    }
  }
  if (!dry.diagnostics().empty()) {
    text += "It would say on standard error:\n" + indentedLines(dry.diagnostics(), "  ");
  }
  text += status == kExitOk ? "The night would end with exit status 0.\n"
                            : "The night would fail with exit status 1.\n";
  return text;
}

}  // namespace

int dryRun(host::Host& host, const core::RunOptions& options) {
  DryRunHost dry(host);
  int status = runNight(dry, options);
  std::string text = report(host, dry, status);
  if (console::drawsScreens(host.terminalSize())) {
    if (const DryRunHost::Written* chart = dry.writtenAs(stats::kCallerChart.ansiFile.name)) {
      text += "\nThe callers' chart as the board would show it:\n" +
              asShown(chart->bytes, host.screenIsUtf8());
    }
  }
  host.writeScreen(text);
  return status;
}

}  // namespace vestra::app
