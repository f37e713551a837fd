#include "night/Journal.h"

#include <gtest/gtest.h>

#include "night/Checksum.h"

namespace vestra::night {
namespace {

Journal sample() {
  Journal journal;
  journal.log = host::FileIdentity{2049, 1234567, 0, 52011};
  journal.logPrefix = 0xDEADBEEF;
  journal.renameTarget = "ARCH dir%\\221226.LOG";  // a blank and a percent sign survive
  journal.charts = true;
  journal.english = true;
  journal.lists = {{"VESTRA.UPL", 1234}, {"VESTRA.WHO", std::nullopt}};
  journal.counters = {{"VESTRA.SU1", std::string("\1\0\2\0\3", 5)},
                      {"VESTRA.SU2", std::nullopt},
                      {"VESTRA.SU3", std::string()}};
  return journal;
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
}

TEST(Journal, BothPartsReadBackAsWritten) {
  Journal journal = sample();
  std::string opening = openingText(journal);
  std::optional<Journal> begun = readJournalText(opening);
  ASSERT_TRUE(begun);
  EXPECT_FALSE(begun->commitRecorded);
  EXPECT_TRUE(begun->log.sameFileAs(journal.log));
  EXPECT_EQ(begun->log.size, 52011u);
  EXPECT_EQ(begun->logPrefix, 0xDEADBEEFu);
  EXPECT_EQ(begun->renameTarget, journal.renameTarget);
  EXPECT_TRUE(begun->charts);
  EXPECT_TRUE(begun->english);
  EXPECT_FALSE(begun->zip);
  ASSERT_EQ(begun->lists.size(), 2u);
  EXPECT_EQ(begun->lists[0].size, std::optional<std::uint64_t>(1234));
  EXPECT_EQ(begun->lists[1].size, std::nullopt);
  ASSERT_EQ(begun->counters.size(), 3u);
  EXPECT_EQ(begun->counters[0].bytes, journal.counters[0].bytes);
  EXPECT_EQ(begun->counters[1].bytes, std::nullopt);
  EXPECT_EQ(begun->counters[2].bytes, std::optional<std::string>(""));

  journal.newCounters = {{"VESTRA.SU1", std::string("\2\0\3\0\0\0\0\0\7\0", 10)},
                         {"VESTRA.SU2", std::string(10, '\0')},
                         {"VESTRA.SU3", std::string("\0\0\0\0\0\0\0\0\xFF\x7F", 10)}};
  std::optional<Journal> committed = readJournalText(opening + commitText(journal, opening));
  ASSERT_TRUE(committed);
  EXPECT_TRUE(committed->commitRecorded);
  ASSERT_EQ(committed->newCounters.size(), 3u);
  EXPECT_EQ(committed->newCounters[2].bytes, journal.newCounters[2].bytes);

  // A count that did not fit leaves the commit part without new counters.
  journal.newCounters.clear();
  committed = readJournalText(opening + commitText(journal, opening));
  ASSERT_TRUE(committed);
  EXPECT_TRUE(committed->commitRecorded);
  EXPECT_TRUE(committed->newCounters.empty());
}

TEST(Journal, AJournalCutAnywhereIsNeverTakenForMoreThanWasWhole) {
  Journal journal = sample();
  journal.newCounters = {{"VESTRA.SU1", std::string(10, '\1')}};
  std::string opening = openingText(journal);
  std::string whole = opening + commitText(journal, opening);
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::optional<Journal> read = readJournalText(whole.substr(0, size));
    if (size < opening.size()) {
      EXPECT_FALSE(read) << size;
    } else {
      ASSERT_TRUE(read) << size;
      EXPECT_FALSE(read->commitRecorded) << size;
    }
  }
}

TEST(Journal, AChangedByteIsADamagedJournal) {
  std::string opening = openingText(sample());
  for (std::size_t at = 0; at < opening.size(); at += 7) {
    std::string damaged = opening;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    EXPECT_FALSE(readJournalText(damaged)) << at;
  }
  EXPECT_FALSE(readJournalText("garbage\r\ncheck 00000000\r\n"));
}

}  // namespace
}  // namespace vestra::night
