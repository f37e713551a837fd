#include "night/Journal.h"

#include <charconv>
#include <cstdio>

#include "core/Words.h"
#include "night/Checksum.h"

namespace vestra::night {
namespace {

constexpr std::string_view kHeading = "VESTRA journal 1";
constexpr std::string_view kCommit = "commit";
constexpr std::string_view kCheck = "check ";

std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::string hexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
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
    if (failure != std::errc{} || end != text.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

// A name with its blanks, control bytes and percent signs written as %XX, so that it stays
// one word of one line whatever the command words held.
std::string encodedName(std::string_view name) {
  std::string text;
  for (unsigned char c : name) {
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

std::optional<std::string> decodedName(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      name += text[i];
      continue;
    }
    auto byte = i + 2 < text.size() ? bytesOfHex(text.substr(i + 1, 2)) : std::nullopt;
    if (!byte) return std::nullopt;
    name += *byte;
    i += 2;
  }
  return name;
}

std::string line(std::string text) {
  return text + "\r\n";
}

std::string checkLine(std::string_view before) {
  return line(std::string(kCheck) + hex32(crc32(before)));
}

std::string counterLine(std::string_view keyword, const CounterBytes& counter) {
  return line(std::string(keyword) + " " + counter.name + " " +
              (counter.bytes ? hexBytes(*counter.bytes) : "absent"));
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base = 10) {
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return failure == std::errc{} && end == text.data() + text.size();
}

std::optional<CounterBytes> parseCounter(const std::vector<std::string_view>& words) {
  if (words.size() != 3) return std::nullopt;
  CounterBytes counter{std::string(words[1]), std::nullopt};
  if (words[2] != "absent") {
    counter.bytes = bytesOfHex(words[2]);
    if (!counter.bytes) return std::nullopt;
  }
  return counter;
}

// Reads the lines of one part up to its check line, which must cover text[0, its start).
// Yields the position after the check line, or nothing when the part is not whole.
template <typename OnLine>
std::optional<std::size_t> readPart(std::string_view text, std::size_t from, OnLine onLine) {
  std::size_t pos = from;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view current = text.substr(pos, end - pos);
    if (current.starts_with(kCheck)) {
      std::uint32_t stored = 0;
      if (!parseNumber(current.substr(kCheck.size()), stored, 16)) return std::nullopt;
      if (stored != crc32(text.substr(0, pos))) return std::nullopt;
      return end + 2;
    }
    std::vector<std::string_view> words = core::wordsOf(current);
    if (words.empty() || !onLine(words)) return std::nullopt;
    pos = end + 2;
  }
  return std::nullopt;
}

}  // namespace

std::string openingText(const Journal& journal) {
  std::string text = line(std::string(kHeading));
  text += line("log " + std::to_string(journal.log.volume) + " " +
               std::to_string(journal.log.fileLow) + " " + std::to_string(journal.log.fileHigh) +
               " " + std::to_string(journal.log.size) + " " + hex32(journal.logPrefix));
  text += line("target " + encodedName(journal.renameTarget));
  std::string switches;
  if (journal.charts) switches += 'G';
  if (journal.english) switches += 'E';
  if (journal.zip) switches += 'Z';
  text += line("switches " + (switches.empty() ? std::string("-") : switches));
  for (const ListBefore& list : journal.lists) {
    text += line("list " + list.name + " " +
                 (list.size ? std::to_string(*list.size) : std::string("absent")));
  }
  for (const CounterBytes& counter : journal.counters) text += counterLine("counter", counter);
  return text + checkLine(text);
}

std::string commitText(const Journal& journal, std::string_view opening) {
  std::string text = line(std::string(kCommit));
  for (const CounterBytes& counter : journal.newCounters) text += counterLine("new", counter);
  return text + checkLine(std::string(opening) + text);
}

std::optional<Journal> readJournalText(std::string_view text) {
  Journal journal;
  bool first = true;
  bool haveLog = false;
  auto opening = readPart(text, 0, [&](const std::vector<std::string_view>& words) {
    if (first) {
      first = false;
      return words.size() == 3 && words[0] == "VESTRA" && words[1] == "journal" && words[2] == "1";
    }
    const std::string_view keyword = words[0];
    if (keyword == "log" && words.size() == 6) {
      haveLog = true;
      return parseNumber(words[1], journal.log.volume) &&
             parseNumber(words[2], journal.log.fileLow) &&
             parseNumber(words[3], journal.log.fileHigh) &&
             parseNumber(words[4], journal.log.size) &&
             parseNumber(words[5], journal.logPrefix, 16);
    }
    if (keyword == "target" && words.size() == 2) {
      auto name = decodedName(words[1]);
      if (name) journal.renameTarget = *name;
      return name.has_value();
    }
    if (keyword == "switches" && words.size() == 2) {
      journal.charts = words[1].find('G') != std::string_view::npos;
      journal.english = words[1].find('E') != std::string_view::npos;
      journal.zip = words[1].find('Z') != std::string_view::npos;
      return true;
    }
    if (keyword == "list" && words.size() == 3) {
      ListBefore list{std::string(words[1]), std::nullopt};
      if (words[2] != "absent") {
        std::uint64_t size = 0;
        if (!parseNumber(words[2], size)) return false;
        list.size = size;
      }
      journal.lists.push_back(list);
      return true;
    }
    if (keyword == "counter") {
      auto counter = parseCounter(words);
      if (counter) journal.counters.push_back(*counter);
      return counter.has_value();
    }
    return false;
  });
  if (!opening || !haveLog) return std::nullopt;

  Journal committed = journal;
  bool heading = true;
  auto commit = readPart(text, *opening, [&](const std::vector<std::string_view>& words) {
    if (heading) {
      heading = false;
      return words.size() == 1 && words[0] == kCommit;
    }
    if (words[0] != "new") return false;
    auto counter = parseCounter(words);
    if (counter) committed.newCounters.push_back(*counter);
    return counter.has_value();
  });
  if (commit && !heading) {
    committed.commitRecorded = true;
    return committed;
  }
  return journal;
}

}  // namespace vestra::night
