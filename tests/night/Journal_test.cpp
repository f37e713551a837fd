/*
 * Checks the text form of the night's journal, which is an opening part followed by a commit part
 * made from the journal and that same opening. The tests write a sample journal, read it back with
 * readJournalText, then cut, flip or respell the text and look at the state that comes back. An
 * opening alone reads as begun, both parts whole as committed, a cut commit part as commitTorn,
 * and a spoiled opening as damaged. Several expectations repeat the values set in sample() as
 * literals, so the two have to change together.
 */
#include "night/Journal.h"

#include <gtest/gtest.h>

#include "night/Checksum.h"

namespace vestra::night {
namespace {

// The lists and counters take different shapes, so reading back has to keep an absent value apart
// from an empty one: nullopt against an empty string, a set entry against a default one. The
// length 5 is needed because the bytes contain zeros; without it the string would end after its
// first byte. zip stays unset, and the read-back test expects it to be false.
Journal sample() {
  Journal journal;
  journal.log = host::FileIdentity{2049, 1234567, 0, 52011};
  journal.logChecks = LogChecks{0xDEADBEEF, 0x01020304};
  journal.stamp = "221226";
  journal.archiveDir = "ARCH dir%\\";  // a blank and a percent sign survive
  journal.charts = true;
  journal.english = true;
  journal.lists = {ListBefore{true, 1234}, ListBefore{true, std::nullopt}, ListBefore{}};
  journal.counters = {std::string("\1\0\2\0\3", 5), std::nullopt, std::string()};
  return journal;
}

// Explicit lengths again, because zero bytes stand inside each value. The last one ends in 0xFF,
// 0x7F, so a byte above 0x7F has to survive the text form as well.
std::vector<std::string> sampleNewCounters() {
  return {std::string("\2\0\3\0\0\0\0\0\7\0", 10), std::string(10, '\0'),
          std::string("\0\0\0\0\0\0\0\0\xFF\x7F", 10)};
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(crc32(""), 0u);
  // The nine digits are the customary check input for CRC-32, so a wrong polynomial, start value
  // or final inversion shows here. The empty input gives 0 because the start value and the final
  // inversion cancel out.
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
}

TEST(Journal, BothPartsReadBackAsWritten) {
  Journal journal = sample();
  std::string opening = openingText(journal);
  EXPECT_EQ(opening.find("VESTRA."), std::string::npos) << "it names no file: " << opening;
  JournalReading begun = readJournalText(opening);
  // Stops the test here on any other state, since the fields compared below mean something only
  // for a journal that was read.
  ASSERT_EQ(begun.state, JournalState::begun) << begun.fault;
  EXPECT_FALSE(begun.journal.commitRecorded);
  EXPECT_TRUE(begun.journal.log.sameFileAs(journal.log));
  EXPECT_EQ(begun.journal.log.size, 52011u);
  EXPECT_EQ(begun.journal.logChecks, journal.logChecks);
  EXPECT_EQ(begun.journal.stamp, "221226");
  EXPECT_EQ(begun.journal.archiveDir, journal.archiveDir);
  EXPECT_TRUE(begun.journal.charts);
  EXPECT_TRUE(begun.journal.english);
  EXPECT_FALSE(begun.journal.zip);
  EXPECT_EQ(begun.journal.lists, journal.lists);
  EXPECT_EQ(begun.journal.counters, journal.counters);

  journal.newCounters = sampleNewCounters();
  // commitText takes the very opening it will follow, so the text passed in and the text put in
  // front must be the same.
  JournalReading committed = readJournalText(opening + commitText(journal, opening));
  ASSERT_EQ(committed.state, JournalState::committed) << committed.fault;
  EXPECT_TRUE(committed.journal.commitRecorded);
  EXPECT_EQ(committed.journal.newCounters, journal.newCounters);

  // A count that did not fit leaves the commit part without new counters.
  journal.newCounters.clear();
  committed = readJournalText(opening + commitText(journal, opening));
  ASSERT_EQ(committed.state, JournalState::committed);
  EXPECT_TRUE(committed.journal.newCounters.empty());

  // An empty archive word and no switches.
  journal = sample();
  journal.archiveDir.clear();
  journal.charts = journal.english = false;
  journal.zip = true;
  JournalReading plain = readJournalText(openingText(journal));
  ASSERT_EQ(plain.state, JournalState::begun);
  EXPECT_EQ(plain.journal.archiveDir, "");
  EXPECT_TRUE(plain.journal.zip);
  EXPECT_FALSE(plain.journal.charts);
}

// A cut inside the opening is damage (the opening only ever takes its name whole); a cut inside
// the commit part is a commit part not yet recorded.
TEST(Journal, ACutIsTornOnlyInsideTheCommitPart) {
  Journal journal = sample();
  journal.newCounters = sampleNewCounters();
  std::string opening = openingText(journal);
  std::string whole = opening + commitText(journal, opening);
  // Starts at the empty text, which counts as damaged, and stops one byte short of the whole,
  // which would read as committed.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    JournalReading read = readJournalText(whole.substr(0, size));
    if (size < opening.size()) {
      EXPECT_EQ(read.state, JournalState::damaged) << size;
    } else if (size == opening.size()) {
      EXPECT_EQ(read.state, JournalState::begun) << size;
    } else {
      EXPECT_EQ(read.state, JournalState::commitTorn) << size;
    }
  }
  // Zeros where the commit part was to be: torn; zeros in the opening: damaged.
  EXPECT_EQ(readJournalText(opening + std::string(40, '\0')).state, JournalState::commitTorn);
  EXPECT_EQ(readJournalText(std::string(opening.size(), '\0')).state, JournalState::damaged);
}

TEST(Journal, AChangedByteIsNeverReadAsAnotherNight) {
  Journal journal = sample();
  journal.newCounters = sampleNewCounters();
  std::string opening = openingText(journal);
  std::string whole = opening + commitText(journal, opening);
  for (std::size_t at = 0; at < whole.size(); ++at) {
    // Each mask flips a single bit, low, middle or high: 'c' (0x63) becomes 'b', 's' or the
    // non-ASCII byte 0xE3.
    for (int flip : {0x01, 0x10, 0x80}) {
      std::string damaged = whole;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      JournalReading read = readJournalText(damaged);
      if (at < opening.size()) {
        EXPECT_EQ(read.state, JournalState::damaged) << at;
      } else {
        // A torn commit part is acted on only while the log still holds the night.
        EXPECT_TRUE(read.state == JournalState::damaged || read.state == JournalState::commitTorn)
            << at;
      }
    }
  }
  EXPECT_EQ(readJournalText("garbage\r\ncheck 00000000\r\n").state, JournalState::damaged);
  EXPECT_EQ(readJournalText(whole + "x").state, JournalState::damaged) << "bytes after it";
}

// The same values in another spelling, with a check line made for it, are no journal of ours.
TEST(Journal, OnlyTheWritersOwnSpellingIsRead) {
  const std::string opening = openingText(sample());
  auto rechecked = [](std::string text) {
    // Drops the last check line, found from the end, and makes a new one over the text that is
    // left. The line takes 6 + 8 + 2 characters and a terminating zero, 17 of the 20 bytes.
    text.erase(text.rfind("check "));
    char check[20];
    std::snprintf(check, sizeof check, "check %08x\r\n", crc32(text));
    return text + check;
  };
  // The untouched opening must pass through the helper and still be read; otherwise the refusals
  // below could come from the helper and not from the spelling.
  ASSERT_EQ(readJournalText(rechecked(opening)).state, JournalState::begun);
  // Each pair keeps the number and changes only its digits: a leading zero or upper-case hex. The
  // left sides come from sample(), and the search below fails the test if one no longer occurs.
  const std::pair<std::string, std::string> spellings[] = {
      {"log 2049 ", "log 02049 "}, {" deadbeef ", " DEADBEEF "}, {"lists 1234 ", "lists 01234 "}};
  for (const auto& [from, to] : spellings) {
    std::string changed = opening;
    std::size_t at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    changed.replace(at, from.size(), to);
    EXPECT_EQ(readJournalText(rechecked(changed)).state, JournalState::damaged) << to;
  }
}

TEST(Journal, AnOldJournalThatNamesFilesIsNotOurs) {
  std::string old =
      "VESTRA journal 1\r\nlog 1 2 0 30 00000000\r\ntarget /etc/passwd\r\nswitches -\r\n"
      "list /root/secret 0\r\n";
  // The right side is evaluated before anything is appended, so the sum covers the text up to the
  // check line. With a correct sum the refusal has to come from the contents, which the fault text
  // confirms.
  old += "check " + [&] {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc32(old));
    return std::string(text);
  }() + "\r\n";
  JournalReading read = readJournalText(old);
  EXPECT_EQ(read.state, JournalState::damaged);
  EXPECT_EQ(read.fault, "it is not a journal of this version of vestra");
}

}  // namespace
}  // namespace vestra::night
