// The chart screen files the board shows its callers: for each of the three charts an ANSI
// file (colour sequences, code page 437 frame) and a plain file ("+", "-", "|", "#").
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/BoardFiles.h"
#include "core/RunOptions.h"
#include "stats/ChartScale.h"
#include "textio/TextFile.h"

namespace vestra::stats {

// The day word in front of the four older days' bars (3 characters) and the label of the most
// recent day's (9 characters).
struct DayLabels {
  std::string_view dayWord;
  std::string_view recentDayLabel;
};
DayLabels dayLabelsIn(core::ChartLanguage language);

// A chart's heading in one language: the ANSI file's and the plain file's.
struct ChartHeadings {
  std::string_view ansi;
  std::string_view plain;
};

// What differs between the three charts; every other text is the same in all six files.
struct ChartLayout {
  core::StagedFile ansiFile;
  core::StagedFile plainFile;
  std::string_view headingColour;     // the escape sequence in front of the ANSI heading
  std::string_view secondLine;        // the ANSI file's second line
  std::string_view topBorderTail;     // follows the ANSI top border
  std::array<int, kDays> barColours;  // ANSI foreground colours of the bars, oldest day first
  ChartHeadings german;
  ChartHeadings english;
  std::string_view ansiPrompt;  // the ANSI file's last line, before the byte 0x01
};

extern const ChartLayout kUploadChart;
extern const ChartLayout kCallerChart;
extern const ChartLayout kDownloadChart;

// The charts in the order they are written, the order of the counter files.
inline constexpr std::array<const ChartLayout*, 3> kCharts = {&kUploadChart, &kCallerChart,
                                                              &kDownloadChart};

// Writes the chart's ANSI file and then its plain file, each whole under its temporary name
// (putChartFilesInPlace gives them their names); the files stay open in `files` until its
// closeAll, so that the caller can make them durable first. The headings and day labels are
// in `language`. The title row carries the host clock's date
// and time as it is written. A negative bar length is error 5.
void writeChartFiles(textio::OpenFiles& files, const ChartLayout& chart, const ChartScale& scale,
                     core::ChartLanguage language);

// The chart's two files, written and closed, replace the files of their names: a caller who
// opens a chart sees yesterday's or today's, never half of one.
void putChartFilesInPlace(host::Host& host, const ChartLayout& chart);

}  // namespace vestra::stats
