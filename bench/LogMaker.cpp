/*
 * Builds the text of a synthetic board log from a seeded random generator, so that log content and
 * the expected totals come from the same pass. Each append method writes whole lines to the
 * caller's string. The texts are composed in the activity, transfer and mailer methods, and the
 * line writers put the running clock in front and count the lines. Transfers and callers are
 * counted by the session methods, and bytes are added once at the end of a session. Generator,
 * clock and counts are shared by all calls on one maker, so what a session looks like depends on
 * what was appended before it.
 */
#include "LogMaker.h"

#include <algorithm>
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
// Code page 437: 0x84 is a-umlaut, 0x94 o-umlaut, 0x81 and 0x9A u-umlaut and U-umlaut.
constexpr std::array kFileAreas = {"Utilities",  "Spiele", "DF\x9A-Programme", "Grafik",
                                   "Nodelisten", "Texte",  "Programmierung",   "Virenscanner"};
constexpr std::array kDoors = {"LORD", "Schach", "Quiz", "Trade Wars", "Usurper"};
constexpr std::array kEchoAreas = {"GER.PASCAL", "GER.MODEM", "MAUS.DFUE", "FIDO.SYSOP",
                                   "GER.SPIELE", "ANSI.ART",  "GER.RECHT", "R24.LOKAL",
                                   "GER.OS2",    "GER.LINUX", "NET.240",   "GER.HARDWARE"};

// The index wraps at the list's size, so callers can draw from any range and a list can grow or
// shrink without touching them. With 14 first names, next(99) gives index 0 eight chances in 99
// and the others seven.
template <typename Array>
const char* pick(const Array& values, std::uint32_t index) {
  return values[index % values.size()];
}

enum class Item { activity, download, upload };

}  // namespace

// The + 1 turns seed 0 into state 1. A state of 0 would stay 0 through every shift in next().
LogMaker::LogMaker(std::uint64_t seed, std::size_t sessionSpacing)
    : state_(seed * 0x9E3779B97F4A7C15ull + 1), spacing_(sessionSpacing) {}

// An xorshift step whose upper 32 bits are reduced to 0 to bound - 1, so bound must not be 0.
// Every draw moves the shared state: adding or removing one anywhere changes all the text after
// it.
std::uint32_t LogMaker::next(std::uint32_t bound) {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 7;
  state_ ^= state_ << 17;
  return static_cast<std::uint32_t>(state_ >> 32) % bound;
}

void LogMaker::stamp(std::string& out) {
  // Each stamp moves the clock on by 0 to 4 seconds and wraps at midnight while the date stays:
  // 86,398 + 4 becomes 2, or 00:00:02. The wrap also holds the hour to two digits, which keeps the
  // stamp at 17 bytes and so the text at byte 18.
  seconds_ = (seconds_ + next(5)) % (24 * 3600);
  char text[32];
  std::snprintf(text, sizeof text, "22.12. %02u:%02u:%02u  ", seconds_ / 3600, seconds_ / 60 % 60,
                seconds_ % 60);
  out += text;
}

// Every line of the log goes through here or quotedLine, so the line count is exact.
void LogMaker::line(std::string& out, const char* text) {
  stamp(out);
  out += text;
  out += "\r\n";
  ++counts_.lines;
}

// A line the board's software wrote in quotes: its commas stay inside the one log line.
void LogMaker::quotedLine(std::string& out, const char* text) {
  // The quote goes before the stamp, so the text starts at raw byte 19, or at 22 with the three
  // blanks. The text itself must hold no quote.
  out += oneIn(2) ? "\"" : "   \"";
  stamp(out);
  out += text;
  out += "\"\r\n";
  ++counts_.lines;
}

// What a caller does between the transfers: none of these texts begins with a tag, nor does
// any part after a comma.
void LogMaker::activityLine(std::string& out) {
  char text[160];
  switch (next(14)) {
    case 0:
      std::snprintf(text, sizeof text, "Nachrichtenbereich %u betreten", 1 + next(40));
      break;
    case 1:
      std::snprintf(text, sizeof text, "Nachricht #%u gelesen", 1 + next(9000));
      break;
    case 2:
      std::snprintf(text, sizeof text, "Nachricht an %s %s geschrieben",
                    pick(kFirstNames, next(99)), pick(kLastNames, next(99)));
      break;
    case 3:
      std::snprintf(text, sizeof text, "Dateibereich %u: %s", 1 + next(30),
                    pick(kFileAreas, next(99)));
      break;
    case 4:
      std::snprintf(text, sizeof text, "Dateiliste angesehen, %u Eintr\x84ge", 20 + next(400));
      break;
    case 5:
      std::snprintf(text, sizeof text, "Suche nach *%s*, %u Treffer", pick(kFiles, next(99)),
                    next(9));
      break;
    case 6:
      std::snprintf(text, sizeof text, "Bulletin %u gelesen", 1 + next(12));
      break;
    case 7:
      // The literal is split because f is a hexadecimal digit: written in one piece, the escape
      // would swallow the letters after it.
      std::snprintf(text, sizeof text,
                    "T\x81r ge\x94"
                    "ffnet: %s",
                    pick(kDoors, next(99)));
      break;
    case 8:
      std::snprintf(text, sizeof text, "Zeitlimit: %u Min. verbleibend", 5 + next(55));
      break;
    case 9:
      std::snprintf(text, sizeof text, "Neue Nachrichten gesucht: %u Bereiche, %u neu",
                    3 + next(30), next(80));
      break;
    case 10:
      // The tag compare is case-sensitive: no upload.
      std::snprintf(text, sizeof text, "UPL-Bereich f\x81r G\x84ste gesperrt");
      break;
    case 11:
      // Two asterisks and a blank are no session start.
      std::snprintf(text, sizeof text, "** Warnung: Zeitlimit in %u Min.", 1 + next(5));
      break;
    case 12:
      std::snprintf(text, sizeof text, "Chat mit Sysop angefordert, nicht verf\x81gbar");
      break;
    default:
      std::snprintf(text, sizeof text, "Men\x81: Hauptmen\x81 -> %s", pick(kFileAreas, next(99)));
      break;
  }
  line(out, text);
}

// The kind comes first in the text because that is where the tag is looked for. About 4% of the
// lines are quoted with a comma after the file name, 8% have only the comma before the speed, and
// 88% have no comma. The caller counts the transfer; here only the line is counted.
void LogMaker::transferLine(std::string& out, const char* kind) {
  char text[160];
  const char* file = pick(kFiles, next(99));
  unsigned bytes = 100000 + next(900000);
  if (oneIn(25)) {
    std::snprintf(text, sizeof text, "%s: %s, %u Bytes, %u cps", kind, file, bytes,
                  200 + next(3200));
    quotedLine(out, text);
  } else if (oneIn(12)) {
    std::snprintf(text, sizeof text, "%s: %s %u Bytes, %u cps", kind, file, bytes,
                  200 + next(3200));
    line(out, text);
  } else {
    std::snprintf(text, sizeof text, "%s: %s %u Bytes", kind, file, bytes);
    line(out, text);
  }
}

// The front-end mailer and the tosser between the calls: untagged, with now and then a
// quoted line, a line of more than 255 bytes (whose rest holds no tag either), an empty line.
void LogMaker::mailerLine(std::string& out) {
  char text[200];
  // One draw decides both the rare forms and the usual ones: of 400 values, 0 and 1 give the long
  // line, 2 the empty one, 3 to 6 the quoted one, 7 and 8 the one with tabs.
  std::uint32_t kind = next(400);
  if (kind < 2) {
    std::string route = "Routing: 2:240/500 via";
    // Even the shortest route passes 255 bytes: 30 hops of at least 8 bytes, 22 bytes of heading
    // and the 17-byte stamp make 279. That is why the route grows in a string and not in the fixed
    // buffer.
    for (std::uint32_t n = 30 + next(25); n > 0; --n) {
      std::snprintf(text, sizeof text, " 2:%u/%u", 240 + next(9), 1 + next(999));
      route += text;
    }
    line(out, route.c_str());
    return;
  }
  if (kind < 3) {
    // An empty line has no stamp, so it bypasses line() and must be counted here.
    out += "\r\n";
    ++counts_.lines;
    return;
  }
  if (kind < 7) {
    std::snprintf(text, sizeof text, "Mailer: Sitzung mit 2:240/%u, EMSI, Passwort ok, %s bps",
                  1 + next(999), pick(kSpeeds, next(99)));
    quotedLine(out, text);
    return;
  }
  if (kind < 9) {
    std::snprintf(text, sizeof text, "Statistik:\tMails %u\tBytes %u", next(300), next(900000));
    line(out, text);
    return;
  }
  // The values 9 to 399 are left, and their remainder picks the text without another draw: 10
  // gives 2, a tosser line.
  switch (kind % 8) {
    case 0:
      std::snprintf(text, sizeof text, "Mailer: Anruf an 2:240/%u, %s bps", 1 + next(999),
                    pick(kSpeeds, next(99)));
      break;
    case 1:
      std::snprintf(text, sizeof text, "Mailer: Poll 2:%u/%u beendet", 240 + next(9),
                    1 + next(999));
      break;
    case 2:
      std::snprintf(text, sizeof text, "Tosser: %s, %u Nachrichten", pick(kEchoAreas, next(99)),
                    1 + next(60));
      break;
    case 3:
      std::snprintf(text, sizeof text, "Scanner: %u Nachrichten exportiert nach 2:240/%u",
                    1 + next(40), 1 + next(999));
      break;
    case 4:
      std::snprintf(text, sizeof text,
                    "Nodelist: Eintrag 2:%u/%u gepr\x81"
                    "ft",
                    240 + next(9), 1 + next(999));
      break;
    case 5:
      std::snprintf(text, sizeof text, "Packer: Paket 0000%04X.MO%u erzeugt", next(0x10000),
                    next(10));
      break;
    case 6:
      std::snprintf(text, sizeof text, "Tosser: %s Duplikat von 2:240/%u verworfen",
                    pick(kEchoAreas, next(99)), 1 + next(999));
      break;
    default:
      std::snprintf(text, sizeof text, "Event %u: Mailer-Zeitfenster aktiv", 1 + next(9));
      break;
  }
  line(out, text);
}

void LogMaker::appendSession(std::string& out) {
  // The string may already hold earlier sessions, so lengths are measured from here.
  const std::size_t start = out.size();
  char text[160];
  // On a typical night the calls lie minutes apart.
  if (spacing_ == 0) seconds_ += 300 + next(1500);
  if (oneIn(8)) line(out, pick(kEvents, next(100)));
  std::snprintf(text, sizeof text, "*** Anruf auf Node %u", 1 + next(2));
  line(out, text);
  ++counts_.callers;
  const char* first = pick(kFirstNames, next(99));
  const char* last = pick(kLastNames, next(99));
  const char* city = pick(kCities, next(99));
  const char* speed = pick(kSpeeds, next(99));
  if (oneIn(10)) {
    std::snprintf(text, sizeof text, "Anrufer: %s %s, %s, %s bps", first, last, city, speed);
    quotedLine(out, text);
  } else {
    std::snprintf(text, sizeof text, "Anrufer: %s %s aus %s, %s bps", first, last, city, speed);
    line(out, text);
  }
  line(out, oneIn(3) ? "Terminal: ANSI, 80x25, CP437" : "Terminal: TTY, 80x24");

  // The transfers fall among the caller's other doings: 1.3 downloads and 0.5 uploads a call.
  std::array<Item, 48> items;
  // At most 31 activities, 4 downloads and 2 uploads make 37 items, which fit the 48 places.
  // Raising any of these ranges means checking the array's size again.
  std::size_t count = 6 + next(26);
  std::fill_n(items.begin(), count, Item::activity);
  const std::uint32_t d = next(20);
  // Of 20 values, 7 give no download, 5 one, 4 two, 3 three and 1 four: 26 downloads in 20 calls,
  // or 1.3 each.
  std::size_t downloads = d < 7 ? 0 : d < 12 ? 1 : d < 16 ? 2 : d < 19 ? 3 : 4;
  std::size_t uploads = oneIn(3) ? 1 + next(2) : 0;
  for (; downloads > 0; --downloads) items[count++] = Item::download;
  for (; uploads > 0; --uploads) items[count++] = Item::upload;
  // A Fisher-Yates shuffle from the back. The bound i + 1 lets an item stay in its place, and
  // count is at least 6, so count - 1 cannot wrap.
  for (std::size_t i = count - 1; i > 0; --i)
    std::swap(items[i], items[next(static_cast<std::uint32_t>(i + 1))]);
  for (std::size_t i = 0; i < count; ++i) {
    switch (items[i]) {
      case Item::activity:
        activityLine(out);
        break;
      case Item::download:
        transferLine(out, "Download");
        ++counts_.downloads;
        break;
      case Item::upload:
        transferLine(out, "Upload");
        ++counts_.uploads;
        break;
    }
  }
  std::snprintf(text, sizeof text, "Verbindung beendet, %u Min.", 1 + next(40));
  line(out, text);

  if (spacing_ == 0) {
    for (std::uint32_t n = next(6); n > 0; --n) mailerLine(out);
  } else {
    // Half to one and a half times the spacing, so that sessions do not start at a fixed beat.
    const std::size_t room = spacing_ / 2 + next(static_cast<std::uint32_t>(spacing_));
    while (out.size() - start < room) mailerLine(out);
  }
  counts_.bytes += out.size() - start;
}

// Ignores the spacing and adds no pause, so the clock moves only by the stamps of the six lines.
// The transfer line can still take its quoted or comma form.
void LogMaker::appendDenseSession(std::string& out) {
  const std::size_t start = out.size();
  char text[160];
  std::snprintf(text, sizeof text, "*** Anruf auf Node %u", 1 + next(2));
  line(out, text);
  ++counts_.callers;
  std::snprintf(text, sizeof text, "Anrufer: %s %s aus %s, %s bps", pick(kFirstNames, next(99)),
                pick(kLastNames, next(99)), pick(kCities, next(99)), pick(kSpeeds, next(99)));
  line(out, text);
  // One transfer, a download two times in three, between two other doings.
  activityLine(out);
  if (oneIn(3)) {
    transferLine(out, "Upload");
    ++counts_.uploads;
  } else {
    transferLine(out, "Download");
    ++counts_.downloads;
  }
  activityLine(out);
  std::snprintf(text, sizeof text, "Verbindung beendet, %u Min.", 1 + next(40));
  line(out, text);
  counts_.bytes += out.size() - start;
}

std::size_t sessionSpacingFor(std::uint64_t bytes) {
  constexpr std::size_t kSpacing = 64u << 10;
  // The + 1 makes up for the division rounding down, so that kMostSessions spacings cover more
  // than `bytes`. For 1 GiB the quotient gives 53,688 and 64 KiB wins; for 4 GiB it gives 214,749,
  // which is used. The type is named for std::max because std::size_t and std::uint64_t can be
  // different types.
  return static_cast<std::size_t>(std::max<std::uint64_t>(kSpacing, bytes / kMostSessions + 1));
}

std::string makeLog(std::size_t bytes, std::uint64_t seed) {
  LogMaker maker(seed, sessionSpacingFor(bytes));
  std::string log;
  // The last session starts below `bytes` and runs past it. At the 64 KiB spacing it adds less
  // than the extra 256 KiB, so the string does not have to move while it grows. For 0 bytes no
  // session is written and the log is empty.
  log.reserve(bytes + (256u << 10));
  while (log.size() < bytes) maker.appendSession(log);
  return log;
}

}  // namespace vestra::bench
