#include "LogMaker.h"

#include <array>
#include <cstdio>

namespace vestra::bench {
namespace {

constexpr std::array kFirstNames = {"Ilse", "Uwe",  "Tina",  "Olaf",  "Petra", "Rolf",  "Anja",
                                    "Gerd", "Jens", "Sysop", "Karin", "Bernd", "Heike", "Dirk"};
constexpr std::array kLastNames = {"Vogt", "Brandt", "Marx", "Sturm",  "Kolbe",   "Hinz",
                                   "Roth", "Lenz",   "Wulf", "Krause", "Schulze", "Meier"};
constexpr std::array kCities = {"Thale",       "Halberstadt", "Magdeburg",   "Quelte",
                                "Blankenburg", "Wernigerode", "Quedlinburg", "Aschersleben"};
constexpr std::array kSpeeds = {"2400", "9600", "14400", "16800", "19200", "28800"};
constexpr std::array kFiles = {"PKZ204G.EXE",  "HILFE.TXT",   "NODEDIFF.352", "UUCODE.ZIP",
                               "ANSI_ART.ZIP", "TELIX.ZIP",   "TOOLS.ARJ",    "VIRSCAN.ZIP",
                               "QEDIT.ZIP",    "DOOM1.ZIP",   "MODEM14.ZIP",  "NODELIST.352",
                               "TEXTE.ARJ",    "PASCAL7.LZH", "GAMES12.ZIP",  "FRACTINT.ZIP"};
constexpr std::array kEvents = {"Event: Mailer-Pause beendet", "System gestartet, Node 1",
                                "Event: Nodelist-Update, 12 Dateien", "Mail-Paket versandt"};

template <typename Array>
const char* pick(const Array& values, std::uint32_t index) {
  return values[index % values.size()];
}

}  // namespace

std::uint32_t LogMaker::next(std::uint32_t bound) {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return static_cast<std::uint32_t>(state_ >> 32) % bound;
}

void LogMaker::stamp(std::string& out) {
  char text[32];
  int minutes = minutes_ % (24 * 60);
  std::snprintf(text, sizeof text, "22.12. %02d:%02d:%02u  ", minutes / 60, minutes % 60, next(60));
  out += text;
}

void LogMaker::appendSession(std::string& out) {
  minutes_ += 1 + static_cast<int>(next(20));
  char text[128];
  if (next(10) == 0) {
    stamp(out);
    out += pick(kEvents, next(100));
    out += "\r\n";
  }
  stamp(out);
  std::snprintf(text, sizeof text, "*** Anruf auf Node %u\r\n", 1 + next(2));
  out += text;
  stamp(out);
  std::snprintf(text, sizeof text, "Anrufer: %s %s aus %s, %s bps\r\n", pick(kFirstNames, next(99)),
                pick(kLastNames, next(99)), pick(kCities, next(99)), pick(kSpeeds, next(99)));
  out += text;
  for (std::uint32_t n = next(4); n > 0; --n) {
    stamp(out);
    std::snprintf(text, sizeof text, "Download: %s %u Bytes\r\n", pick(kFiles, next(99)),
                  100000 + next(900000));
    out += text;
  }
  for (std::uint32_t n = next(3) == 0 ? 1 + next(2) : 0; n > 0; --n) {
    stamp(out);
    std::snprintf(text, sizeof text, "Upload: %s %u Bytes\r\n", pick(kFiles, next(99)),
                  100000 + next(900000));
    out += text;
  }
  if (next(3) == 0) {
    stamp(out);
    out += "Nachricht an Sysop geschrieben\r\n";
  }
  stamp(out);
  std::snprintf(text, sizeof text, "Verbindung beendet, %u Min.\r\n", 1 + next(40));
  out += text;
}

std::string makeLog(std::size_t bytes, std::uint64_t seed) {
  LogMaker maker(seed);
  std::string log;
  log.reserve(bytes + 1024);
  while (log.size() < bytes) maker.appendSession(log);
  return log;
}

}  // namespace vestra::bench
