/*
 * Draws a bar chart of daily counts as two text files, one with ANSI colours and code page 437
 * frames, one with plain characters. A ChartLayout supplies the texts, colours and file names, a
 * ChartScale the bar lengths and counts, and the language picks the heading and the day labels;
 * the prompts are the same in both languages. writeChartFiles fills the temporary files, and
 * putChartFilesInPlace, called after it, moves them to their final names. The columns of a row are
 * fixed by the widths of its pieces, so a text changed in one place can shift the frame in
 * another.
 */
#include "stats/ChartFiles.h"

#include <string>

#include "core/BuildConfig.h"
#include "textio/Texts.h"

namespace vestra::stats {
namespace {

using core::repeatChar;
using textio::TextFile;

// Code page 437 bytes of the ANSI frame.
constexpr int kDoubleHorizontal = 0xCD;  // ═
constexpr char kVertical[] = "\xB3";     // │
constexpr int kBarBlock = 0xDB;          // █
constexpr int kShadowByte = 0xB2;        // ▓
// Two columns wide, to the right of the frame: columns 76 and 77.
constexpr char kShadow[] = "\xB2\xB2";

// Both variants put the closing frame at visible column 75; the ANSI rows carry one 5-byte
// colour sequence before the tab, and the tab counts bytes.
constexpr int kAnsiRowTab = 80;
constexpr int kPlainRowTab = 75;

// The program's name and version at the end of the title row.
const std::string kBulletinVersion =
    std::string("                    VESTRA ") + core::kScreenVersion;

constexpr std::string_view kPlainPrompt = "Weiter mit RETURN...";

// A two-digit colour gives 5 bytes, such as ESC [ 3 1 m, which is the difference between the two
// row tabs. A colour of another length would shift the closing frame of its row.
std::string colourSequence(int colour) {
  return "\x1B[" + std::to_string(colour) + "m";
}

// DD.MM.YYYY from MM-DD-YYYY.
std::string chartDate(const std::string& dateText) {
  // Needs the full text: substr throws when it starts past the end.
  return dateText.substr(3, 2) + "." + dateText.substr(0, 2) + "." + dateText.substr(6, 4);
}

// The date and time as the title row shows them, read from the clock when it is written.
std::string titleDateAndTime(textio::OpenFiles& files) {
  std::string date = chartDate(textio::dateText(files.host()));
  std::string time = textio::timeText(files.host()).substr(0, 5);
  return "  " + date + "   " + time;
}

const ChartHeadings& headingsFor(const ChartLayout& chart, core::ChartLanguage language) {
  return language == core::ChartLanguage::english ? chart.english : chart.german;
}

// The 11 visible characters in front of a bar: "5. " to "2. " with the day word for the
// four older days, the recent-day label for the most recent one.
void writeDayLabel(TextFile& file, int day, core::ChartLanguage language, std::string_view frame) {
  const DayLabels labels = dayLabelsIn(language);
  file.writeText(frame);
  // Day 0 is the oldest. With kDays at 5 it gives "5. TAG   ", 9 characters between the frames.
  if (day < kDays - 1) {
    file.writeText(std::to_string(kDays - day) + ". ");
    file.writeText(labels.dayWord);
    file.writeText("   ");
  } else {
    // Written without padding, so the label itself must be 9 characters wide.
    file.writeText(labels.recentDayLabel);
  }
  file.writeText(frame);
}

// Takes the code page bytes as numbers. The pieces add up to 1 + 9 + 1 + 63 + 1 = 75 columns: 9
// for the day label, 63 for bar and count.
void writeAnsiBorder(TextFile& file, int left, int middle, int right) {
  file.writeText(repeatChar(1, left));
  file.writeText(repeatChar(9, kDoubleHorizontal));
  file.writeText(repeatChar(1, middle));
  file.writeText(repeatChar(63, kDoubleHorizontal));
  file.writeText(repeatChar(1, right));
  file.writeText(kShadow);
  file.endLine();
}

// The same widths as the ANSI border, without the shadow.
void writePlainBorder(TextFile& file, char left, char middle, char right) {
  file.writeText(std::string(1, left));
  file.writeText(repeatChar(9, '-'));
  file.writeText(std::string(1, middle));
  file.writeText(repeatChar(63, '-'));
  file.writeText(std::string(1, right));
  file.endLine();
}

void writeAnsiFile(textio::OpenFiles& files, const ChartLayout& chart, const ChartScale& scale,
                   core::ChartLanguage language) {
  TextFile& file = files.openOutput(chart.ansiFile.temporary);
  file.writeText("\x05\x0C\x1B[2J");
  file.writeText(chart.headingColour);
  file.writeText(headingsFor(chart, language).ansi);
  file.endLine();
  // Blanks printed here take the background set by headingColour, so they colour the row where the
  // layout supplies them.
  file.writeText(chart.secondLine);
  file.endLine();

  file.writeText("\xD5");
  // 73 is 9 + 1 + 63: this border has no joint, as the title row below it is not divided.
  file.writeText(repeatChar(73, kDoubleHorizontal));
  file.writeText("\xB8");
  file.writeText(chart.topBorderTail);
  file.endLine();

  file.writeText(kVertical);
  // This row has two colour sequences and no tab. Its closing frame falls where the texts end, so
  // it moves if the length of the version changes.
  file.writeText("  \x1B[34mKALMO\x1B[37m               ");
  file.writeText(titleDateAndTime(files));
  file.writeText(kBulletinVersion);
  file.writeText(kVertical);
  file.writeText(kShadow);
  file.endLine();

  writeAnsiBorder(file, 0xC6, 0xD1, 0xB5);  // ╞ ╤ ╡
  for (int day = 0; day < kDays; ++day) {
    // The first day needs no border of its own: the one under the title row serves.
    if (day > 0) writeAnsiBorder(file, 0xC6, 0xD8, 0xB5);  // ╞ ╪ ╡
    writeDayLabel(file, day, language, kVertical);
    file.writeText(colourSequence(chart.barColours[day]));
    // The bar, the blank and the count share the 63 columns up to the closing frame. The count is
    // still in the bar's colour.
    file.writeText(repeatChar(scale.barLength[day], kBarBlock));
    file.writeText(" ");
    file.writeNumber(scale.dayCounts[day]);
    file.tabTo(kAnsiRowTab);
    // Must come after the tab, which would otherwise count these 5 bytes too and put the frame at
    // column 70.
    file.writeText("\x1B[37m");
    file.writeText(kVertical);
    file.writeText(kShadow);
    file.endLine();
  }
  writeAnsiBorder(file, 0xD4, 0xCF, 0xBE);  // ╘ ╧ ╛

  file.writeText("  ");
  // Starting after two blanks, the 75 bytes cover columns 3 to 77 and so meet the shadow at the
  // right of the rows.
  file.writeText(repeatChar(75, kShadowByte));
  file.endLine();
  file.endLine();
  file.writeText(chart.ansiPrompt);
  file.writeText("\x01");
  file.endLine();
  files.flushAll();
}

// The same rows as in the ANSI file without colour sequences, so that bytes and visible columns
// agree and the tab is the frame's own column.
void writePlainFile(textio::OpenFiles& files, const ChartLayout& chart, const ChartScale& scale,
                    core::ChartLanguage language) {
  TextFile& file = files.openOutput(chart.plainFile.temporary);
  file.writeText("\x05\x0C");
  file.writeText(headingsFor(chart, language).plain);
  file.endLine();
  file.endLine();

  file.writeText("+");
  file.writeText(repeatChar(73, '-'));
  file.writeText("+");
  file.endLine();

  file.writeText("|  KALMO               ");
  // The clock is read again for this file, so its time can differ from the one in the ANSI file.
  file.writeText(titleDateAndTime(files));
  file.writeText(kBulletinVersion);
  file.writeText("|");
  file.endLine();

  writePlainBorder(file, '|', '+', '|');
  for (int day = 0; day < kDays; ++day) {
    if (day > 0) writePlainBorder(file, '|', '|', '|');
    writeDayLabel(file, day, language, "|");
    file.writeText(repeatChar(scale.barLength[day], '#'));
    file.writeText(" ");
    file.writeNumber(scale.dayCounts[day]);
    file.tabTo(kPlainRowTab);
    file.writeText("|");
    file.endLine();
  }
  writePlainBorder(file, '+', '+', '+');

  file.endLine();
  file.endLine();
  file.writeText(kPlainPrompt);
  file.writeText("\x01");
  file.endLine();
  files.flushAll();
}

}  // namespace

// Any language but English gets the German labels. The widths are part of the layout: 3 characters
// for the day word, 9 for the recent-day label, hence the blanks around GESTERN.
DayLabels dayLabelsIn(core::ChartLanguage language) {
  if (language == core::ChartLanguage::english) return DayLabels{"DAY", "YESTERDAY"};
  return DayLabels{"TAG", " GESTERN "};
}

// Needs the temporary files of the same chart written before. The two are replaced one after the
// other, not as a pair.
void putChartFilesInPlace(host::Host& host, const ChartLayout& chart) {
  for (const core::StagedFile& file : {chart.ansiFile, chart.plainFile}) {
    host.replace(file.temporary, file.name);
  }
}

// barColours is indexed by day, so its first entry colours the oldest day and its last the most
// recent one.
const ChartLayout kUploadChart{
    .ansiFile = core::kChartFiles[0],
    .plainFile = core::kChartFiles[1],
    .headingColour = "\x1B[1;37;40m",
    .secondLine = "",
    .topBorderTail = "",
    .barColours = {31, 35, 36, 32, 33},
    .german = {"           ---->  UPLOAD-ZAHLEN DER LETZTEN 5 TAGE  <----",
               "           ---->  UPLOAD-ZAHLEN DER LETZTEN 5 TAGE  <----"},
    .english = {"           ---->    UPLOADS OF THE LAST FIVE DAYS   <----",
                "           ---->    UPLOADS OF THE LAST 5 DAYS      <----"},
    .ansiPrompt = "Weiter mit \x1B[5mRETURN\x1B[0m...",
};

// The heading has a blue background (44), which shows wherever a blank is printed. The trailing
// blanks in the heading, the second line and the border tail carry it across the screen, and the
// prompt resets the colours first.
const ChartLayout kCallerChart{
    .ansiFile = core::kChartFiles[2],
    .plainFile = core::kChartFiles[3],
    .headingColour = "\x1B[1;37;44m",
    .secondLine = "                                                                             ",
    .topBorderTail = "  ",
    .barColours = {31, 36, 32, 33, 37},
    .german = {"           \xC4\xC4\xC4\xC4>  ANRUFER-ZAHLEN DER LETZTEN 5 TAGE  <\xC4\xC4\xC4\xC4"
               "                   ",
               "           ---->  ANRUFER-ZAHLEN DER LETZTEN 5 TAGE  <----"},
    .english = {"           \xC4\xC4\xC4\xC4>  SYSTEM-CALLERS OF THE LAST 5 DAYS  <\xC4\xC4\xC4\xC4"
                "                   ",
                "           ----> SYSTEM - CALLERS OF THE LAST 5 DAYS <----"},
    .ansiPrompt = "\x1B[0mWeiter mit \x1B[1;5;37mRETURN\x1B[0;0;0m...",
};

// On a black background (40) the second line and the border tail can stay empty. The bars use the
// upload chart's colours in another order.
const ChartLayout kDownloadChart{
    .ansiFile = core::kChartFiles[4],
    .plainFile = core::kChartFiles[5],
    .headingColour = "\x1B[1;37;40m",
    .secondLine = "",
    .topBorderTail = "",
    .barColours = {36, 35, 33, 32, 31},
    .german = {"         ---->  DOWNLOAD-ZAHLEN DER LETZTEN 5 TAGE  <----",
               "         ---->  DOWNLOAD-ZAHLEN DER LETZTEN 5 TAGE  <----"},
    .english = {"         ---->    DOWNLOADS OF THE LAST FIVE DAYS   <----",
                "         ---->  DOWNLOADS OF THE LAST FIVE DAYS  <----"},
    .ansiPrompt = "Weiter mit \x1B[5mRETURN\x1B[0;0;0m...",
};

// Both files go to their temporary names, so the charts under the final names stay as they are
// until putChartFilesInPlace.
void writeChartFiles(textio::OpenFiles& files, const ChartLayout& chart, const ChartScale& scale,
                     core::ChartLanguage language) {
  writeAnsiFile(files, chart, scale, language);
  writePlainFile(files, chart, scale, language);
}

}  // namespace vestra::stats
