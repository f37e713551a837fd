/*
 * Turns a Journal into the text of VESTRA.JNL and back, without opening any file itself.
 * openingText and commitText build lines ending in CR LF and close each part with a check line
 * whose CRC runs from the journal's first byte. readJournalText walks each part with readPart,
 * which hands the words of a line to a lambda, then renders the parsed values with the same two
 * writers and compares the bytes. Writer and reader must therefore change together, or a journal
 * just written may read as damaged.
 */
#include "night/Journal.h"

#include <charconv>
#include <cstdio>

#include "core/Words.h"
#include "night/Checksum.h"

namespace vestra::night {
namespace {

constexpr std::string_view kHeading = "VESTRA journal 2";
constexpr std::string_view kCommit = "commit";
constexpr std::string_view kCheck = "check ";
// Words that stand for no value: a list the words did not ask for, a file that was not there,
// an empty archive word (a directory word is never a lone "-": it ends in a separator).
constexpr std::string_view kNotInNight = "-";
constexpr std::string_view kAbsent = "absent";

std::string hex32(std::uint32_t value) {
  // Eight digits and the closing NUL. The zero padding matters, as the reader insists on eight
  // digits.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Bytes as one word: "h" and two hex digits a byte ("h" alone for no bytes).
std::string hexWord(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "h";
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

std::optional<std::string> bytesOfHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, failure] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // The test of end catches a pair such as "4g", which from_chars reads as 4 and stops after one
    // digit.
    if (failure != std::errc{} || end != text.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// The leading "h" keeps an empty file apart from a missing one: "h" gives an empty string, while a
// word without it gives nothing.
std::optional<std::string> bytesOfWord(std::string_view word) {
  if (!word.starts_with('h')) return std::nullopt;
  return bytesOfHex(word.substr(1));
}

// A word with its blanks, control bytes and percent signs written as %XX, so that it stays
// one word of one line whatever the command words held.
std::string encodedWord(std::string_view word) {
  if (word.empty()) return std::string(kNotInNight);
  std::string text;
  // Read as unsigned, so bytes from 0x80 up meet the last test and are escaped instead of
  // comparing as negative. "A B%" becomes "A%20B%25".
  for (unsigned char c : word) {
    if (c <= ' ' || c == '%' || c >= 0x7F) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::optional<std::string> decodedWord(std::string_view text) {
  if (text == kNotInNight) return std::string();
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      word += text[i];
      continue;
    }
    // Both digits must lie inside the text, so a cut "%2" at the end is refused. In "A%20B" the
    // escape is met at 1; adding 2 here and 1 in the loop leads on to "B" at 4.
    auto byte = i + 2 < text.size() ? bytesOfHex(text.substr(i + 1, 2)) : std::nullopt;
    if (!byte) return std::nullopt;
    word += *byte;
    i += 2;
  }
  return word;
}

std::string line(std::string text) {
  return text + "\r\n";
}

// The CRC covers what is passed in and not the check line itself, so a caller must pass the
// journal from its first byte, not just its own part.
std::string checkLine(std::string_view before) {
  return line(std::string(kCheck) + hex32(crc32(before)));
}

// Accepts a word only if all of it is the number: an empty word, a sign, trailing characters as in
// "12x" or a value too large for Number all fail.
template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
  if (text.empty() || text.front() == '+' || text.front() == '-') return false;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return failure == std::errc{} && end == text.data() + text.size();
}

bool isStamp(std::string_view text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Torn and wrong are kept apart for the commit part: torn gives commitTorn, which may still be
// acted on, while wrong leaves the journal damaged.
enum class Part { whole, torn, wrong };

// Reads the lines of one part up to its check line, which must cover text[0, its start), and
// must end the text when `last`. Torn: the text ends before a whole check line.
template <typename OnLine>
Part readPart(std::string_view text, std::size_t from, bool last, OnLine onLine,
              std::size_t& after) {
  std::size_t pos = from;
  bool linesGood = true;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    // A last line without its CR LF counts as cut short, even if it already shows a full check
    // value.
    if (end == std::string_view::npos) return Part::torn;
    std::string_view current = text.substr(pos, end - pos);
    if (current.starts_with(kCheck)) {
      std::uint32_t stored = 0;
      // The length test demands exactly eight digits, since parseNumber alone would take "check
      // 1a".
      if (!linesGood || !parseNumber(current.substr(kCheck.size()), stored, 16) ||
          current.size() != kCheck.size() + 8 || stored != crc32(text.substr(0, pos))) {
        return Part::wrong;
      }
      // Just past the check line's CR LF. For the opening this is its length and the place where
      // the commit part starts.
      after = end + 2;
      if (last && after != text.size()) return Part::wrong;
      return Part::whole;
    }
    std::vector<std::string_view> words = core::wordsOf(current);
    // A bad line is only remembered, so the scan still looks for the check line: without one the
    // part is torn, whatever its lines held.
    if (words.empty() || !onLine(words)) linesGood = false;
    pos = end + 2;
  }
  return Part::torn;
}

}  // namespace

std::string openingText(const Journal& journal) {
  std::string text = line(std::string(kHeading));
  text +=
      line("log " + std::to_string(journal.log.volume) + " " + std::to_string(journal.log.fileLow) +
           " " + std::to_string(journal.log.fileHigh) + " " + std::to_string(journal.log.size) +
           " " + hex32(journal.logChecks.head) + " " + hex32(journal.logChecks.tail));
  // The order G, E, Z is part of the format: charts and zip give "GZ", and none gives "-".
  std::string switches;
  if (journal.charts) switches += 'G';
  if (journal.english) switches += 'E';
  if (journal.zip) switches += 'Z';
  text += line("night " + journal.stamp + " " +
               (switches.empty() ? std::string(kNotInNight) : switches) + " " +
               encodedWord(journal.archiveDir));
  // Upload list not asked for, caller list missing and download list of 512 bytes give "lists -
  // absent 512".
  std::string lists = "lists";
  for (const ListBefore& list : journal.lists) {
    lists += " ";
    lists += !list.inNight ? std::string(kNotInNight)
             : list.size   ? std::to_string(*list.size)
                           : std::string(kAbsent);
  }
  text += line(lists);
  std::string counters = "counters";
  for (const std::optional<std::string>& bytes : journal.counters) {
    counters += ' ';
    counters += bytes ? hexWord(*bytes) : std::string(kAbsent);
  }
  text += line(counters);
  return text + checkLine(text);
}

// With no new counters the part is just "commit" and its check line. The opening must be the exact
// text already in the journal, because the check runs over it too.
std::string commitText(const Journal& journal, std::string_view opening) {
  std::string text = line(std::string(kCommit));
  if (!journal.newCounters.empty()) {
    std::string counters = "new";
    for (const std::string& bytes : journal.newCounters) {
      counters += ' ';
      counters += hexWord(bytes);
    }
    text += line(counters);
  }
  return text + checkLine(std::string(opening) + text);
}

JournalReading readJournalText(std::string_view text) {
  JournalReading reading;
  Journal& journal = reading.journal;
  int lineNumber = 0;
  // A second line of the same keyword finds its flag set and falls through to the final return
  // false; a line that never came is noticed after the scan.
  bool haveLog = false, haveNight = false, haveLists = false, haveCounters = false;
  auto onOpening = [&](const std::vector<std::string_view>& words) {
    const std::string_view keyword = words[0];
    if (lineNumber++ == 0) {
      return words.size() == 3 && words[0] == "VESTRA" && words[1] == "journal" && words[2] == "2";
    }
    if (keyword == "log" && words.size() == 7 && !haveLog) {
      haveLog = true;
      return parseNumber(words[1], journal.log.volume) &&
             parseNumber(words[2], journal.log.fileLow) &&
             parseNumber(words[3], journal.log.fileHigh) &&
             parseNumber(words[4], journal.log.size) && words[5].size() == 8 &&
             parseNumber(words[5], journal.logChecks.head, 16) && words[6].size() == 8 &&
             parseNumber(words[6], journal.logChecks.tail, 16);
    }
    if (keyword == "night" && words.size() == 4 && !haveNight) {
      haveNight = true;
      if (!isStamp(words[1])) return false;
      journal.stamp = std::string(words[1]);
      if (words[2] != kNotInNight) {
        if (words[2].find_first_not_of("GEZ") != std::string_view::npos) return false;
        journal.charts = words[2].find('G') != std::string_view::npos;
        journal.english = words[2].find('E') != std::string_view::npos;
        journal.zip = words[2].find('Z') != std::string_view::npos;
      }
      std::optional<std::string> archiveDir = decodedWord(words[3]);
      if (archiveDir) journal.archiveDir = *archiveDir;
      return archiveDir.has_value();
    }
    if (keyword == "lists" && words.size() == 4 && !haveLists) {
      haveLists = true;
      for (std::size_t i = 0; i < journal.lists.size(); ++i) {
        ListBefore& list = journal.lists[i];
        std::string_view word = words[i + 1];
        // "-" leaves inNight false, while "absent" sets it and leaves the size empty. Recovery
        // skips the first list and removes the second if it now exists.
        if (word == kNotInNight) continue;
        list.inNight = true;
        if (word == kAbsent) continue;
        std::uint64_t size = 0;
        if (!parseNumber(word, size)) return false;
        list.size = size;
      }
      return true;
    }
    if (keyword == "counters" && words.size() == 4 && !haveCounters) {
      haveCounters = true;
      for (std::size_t i = 0; i < journal.counters.size(); ++i) {
        if (words[i + 1] == kAbsent) continue;
        journal.counters[i] = bytesOfWord(words[i + 1]);
        // Fewer than ten bytes pass, as a short counter file is recorded just as it was; the new
        // bytes in the commit part must be exactly ten.
        if (!journal.counters[i] || journal.counters[i]->size() > 10) return false;
      }
      return true;
    }
    return false;
  };
  std::size_t opening = 0;
  Part first = readPart(text, 0, false, onOpening, opening);
  // State stays damaged on this and the other early returns with a fault, though the journal may
  // be partly filled by then.
  if (first != Part::whole || !haveLog || !haveNight || !haveLists || !haveCounters) {
    reading.fault = text.starts_with(std::string(kHeading) + "\r\n")
                        ? "its opening part does not verify"
                        : "it is not a journal of this version of vestra";
    return reading;
  }
  // Only the very bytes this version writes are ours: no other spelling of the same values.
  if (openingText(journal) != text.substr(0, opening)) {
    reading.fault = "its opening part does not verify";
    return reading;
  }
  if (opening == text.size()) {
    reading.state = JournalState::begun;
    return reading;
  }

  bool heading = true;
  bool haveNew = false;
  // Kept out of the journal until the whole part verifies, so a torn or wrong commit part leaves
  // no counter bytes in the result.
  std::vector<std::string> newCounters;
  auto onCommit = [&](const std::vector<std::string_view>& words) {
    if (heading) {
      heading = false;
      return words.size() == 1 && words[0] == kCommit;
    }
    if (words[0] != "new" || words.size() != 4 || haveNew) return false;
    haveNew = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
      std::optional<std::string> bytes = bytesOfWord(words[i]);
      if (!bytes || bytes->size() != 10) return false;
      newCounters.push_back(*bytes);
    }
    return true;
  };
  std::size_t end = 0;
  // This part must end the text: bytes after its check line make it wrong.
  Part second = readPart(text, opening, true, onCommit, end);
  if (second == Part::torn) {
    reading.state = JournalState::commitTorn;
  } else if (second == Part::whole && !heading && [&] {
               // commitText takes the counters from a Journal, so a copy carries the unverified
               // ones for the comparison.
               Journal committed = journal;
               committed.newCounters = newCounters;
               return commitText(committed, text.substr(0, opening)) == text.substr(opening);
             }()) {
    reading.state = JournalState::committed;
    journal.commitRecorded = true;
    journal.newCounters = std::move(newCounters);
  } else {
    reading.fault = "its commit part does not verify";
  }
  return reading;
}

}  // namespace vestra::night
