#include "core/BoardFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>
namespace vestra::core {
namespace {

std::string upperCased(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// What the hosts create is an upper-case 8.3 name; a temporary may end in "$".
bool isDosName(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 8 || name.size() - dot - 1 > 3) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool fits = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || i == dot;
    if (!fits) return false;
  }
  return true;
}

std::vector<std::string> boardNames() {
  std::vector<std::string> names = {kSystemLogName, kErrorLogName, kJournalFile.name};
  for (const ListFile& list : kListFiles) names.push_back(list.name);
  for (const CounterFile& counter : kCounterFiles) names.push_back(counter.name);
  for (const StagedFile& chart : kChartFiles) names.push_back(chart.name);
  return names;
}

std::vector<std::string> temporaryNames() {
  std::vector<std::string> names = {kJournalFile.temporary};
  for (const StagedFile& chart : kChartFiles) names.push_back(chart.temporary);
  return names;
}

// The hosts find a name without regard to letter case: two files whose names differ only in
// case would be one file.
TEST(BoardFiles, EveryNameAndTemporaryIsADistinctDosName) {
  std::set<std::string> seen;
  std::vector<std::string> all = boardNames();
  for (const std::string& name : temporaryNames()) all.push_back(name);
  for (const std::string& name : all) {
    EXPECT_TRUE(isDosName(name)) << name;
    EXPECT_TRUE(seen.insert(upperCased(name)).second) << name << " is named twice";
  }
}

// Recovery and the dry run take a temporary for the night's own and remove or hide it: a
// board file taken for one would be lost.
TEST(BoardFiles, TemporariesAreKnownAsSuchAndNoBoardFileIs) {
  for (const std::string& name : temporaryNames()) EXPECT_TRUE(isTemporaryName(name)) << name;
  for (const std::string& name : boardNames()) EXPECT_FALSE(isTemporaryName(name)) << name;
}

// The counter files are rolled and drawn by their count: two with one count would lose one.
TEST(BoardFiles, EachCounterFileKeepsACountOfItsOwn) {
  const ActivityCounts day{.callers = 1, .uploads = 2, .downloads = 3};
  std::set<std::int64_t> counts;
  std::set<std::string> labels;
  for (const CounterFile& counter : kCounterFiles) {
    EXPECT_TRUE(counts.insert(day.*counter.count).second) << counter.name;
    EXPECT_TRUE(labels.insert(counter.label).second) << counter.name;
  }
}

}  // namespace
}  // namespace vestra::core
