// Any command tail: parsing never fails, and what it yields obeys the word rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/CommandTail.h"
#include "stats/ChartFiles.h"

// Treats the input bytes as a command tail and checks two results of reading it: the archive
// directory, and the chart labels that follow from the language option. A broken rule aborts,
// which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view tail(reinterpret_cast<const char*>(data), size);
  vestra::core::RunOptions options = vestra::app::readCommand(tail, false, "\\/").options;
  const std::string& dir = options.archiveDir;
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') std::abort();
  if (dir.find(' ') != std::string::npos) std::abort();
  // An empty directory is found at position 0 of any tail, so this binds only when one was given.
  if (tail.find(dir) == std::string_view::npos) std::abort();
  vestra::stats::DayLabels labels =
      vestra::stats::dayLabelsIn(vestra::core::chartLanguage(options.english));
  bool english = labels.dayWord == "DAY";
  if (english != options.english) std::abort();
  if (english != (labels.recentDayLabel == "YESTERDAY")) std::abort();
  if (!english && (labels.dayWord != "TAG" || labels.recentDayLabel != " GESTERN ")) std::abort();
  return 0;
}
