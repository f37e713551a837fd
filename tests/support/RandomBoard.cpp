#include "support/RandomBoard.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace vestra::testkit {

Choices::Choices(std::uint64_t seed) : state_(seed) {}

Choices::Choices(const std::uint8_t* bytes, std::size_t size)
    : state_(0), bytes_(bytes), left_(size), fromBytes_(true) {}

std::uint64_t Choices::next() {
  if (fromBytes_) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      value <<= 8;
      if (left_ > 0) {
        value |= *bytes_++;
        --left_;
      }
    }
    return value;
  }
  // splitmix64: every seed gives a full-quality stream, and the code is the definition.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int Choices::below(int n) {
  if (n <= 1) return 0;
  if (fromBytes_) {
    // As few input bytes as the range needs, so that the fuzzer's mutations stay local.
    std::uint64_t value = 0;
    for (std::uint64_t range = 1; range < static_cast<std::uint64_t>(n); range <<= 8) {
      value <<= 8;
      if (left_ > 0) {
        value |= *bytes_++;
        --left_;
      }
    }
    return static_cast<int>(value % static_cast<std::uint64_t>(n));
  }
  return static_cast<int>(next() % static_cast<std::uint64_t>(n));
}

int Choices::between(int low, int high) {
  return low + below(high - low + 1);
}

bool Choices::percent(int p) {
  return below(100) < p;
}

const char* archiverName(Archiver archiver) {
  switch (archiver) {
    case Archiver::move:
      return "move";
    case Archiver::fail:
      return "fail";
    case Archiver::leave:
      return "leave";
    case Archiver::absent:
      return "absent";
  }
  return "?";
}

namespace {

std::string two(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// Code page 437 text, as the board software writes it.
const char* const kNames[] = {"Ilse Vogt",  "Uwe Brandt",  "Tina Marx",   "J\x94rg M\x81ller",
                              "Olaf Sturm", "Petra Kolbe", "Gro\xE1mann", "\x8Enne \x99zt\x81rk"};
const char* const kTowns[] = {"Thale", "Quelte", "Magdeburg", "Halberstadt", "K\x94then"};
const char* const kFiles[] = {"PKZ204G.EXE", "HILFE.TXT",  "NODEDIFF.352",
                              "MODEM14.ZIP", "UUCODE.ZIP", "TOOLS.ARJ"};
const char* const kOther[] = {
    "Nachricht an Sysop geschrieben", "Verbindung beendet, 8 Min.",
    "Event: Mailer-Pause beendet",    "System gestartet, Node 1",
    "Bulletin 3 gelesen\t(neu)",      "\xC9\xCD\xCD Wartung \xCD\xCD\xBB"};
const char* const kSpeeds[] = {"2400", "9600", "14400", "16800", "19200"};

// Bytes 1 to 17 of a line: "22.12. 00:29:31" and two blanks.
std::string stampOf(Choices& c) {
  return two(c.between(1, 28)) + "." + two(c.between(1, 12)) + ". " + two(c.below(24)) + ":" +
         two(c.below(60)) + ":" + two(c.below(60)) + "  ";
}

enum class LineKind { session, caller, upload, download, other };

std::string bodyOf(Choices& c, LineKind kind) {
  switch (kind) {
    case LineKind::session:
      return "*** Anruf auf Node " + std::to_string(c.between(1, 4));
    case LineKind::caller:
      return std::string("Anrufer: ") + c.pick(kNames) + " aus " + c.pick(kTowns) + ", " +
             c.pick(kSpeeds) + " bps";
    case LineKind::upload:
      return std::string("Upload: ") + c.pick(kFiles) + " " + std::to_string(c.below(900000)) +
             " Bytes";
    case LineKind::download:
      return std::string("Download: ") + c.pick(kFiles) + " " + std::to_string(c.below(900000)) +
             " Bytes";
    case LineKind::other:
      return c.pick(kOther);
  }
  return {};
}

// The same line with its tag in the wrong case, or a near miss of "***".
std::string wrongCase(Choices& c, std::string line) {
  static const char* const kTags[] = {"UPL", "upl", "uPL", "DOW", "dow", "dOW", "** ", "*+*"};
  const std::size_t at = 17;
  if (line.size() >= at + 3) line.replace(at, 3, c.pick(kTags));
  return line;
}

// A line end of the chosen style; "mixed" takes any, the comma included.
std::string lineEnd(Choices& c, int style) {
  static const char* const kEnds[] = {"\r\n", "\n",       "\r", "\n\r", "\r\r\n",
                                      "\n\n", "\r\n\r\n", ",",  ", "};
  switch (style) {
    case 0:
      return "\r\n";
    case 1:
      return "\n";
    case 2:
      return "\r";
    default:
      return c.pick(kEnds);
  }
}

// Pads or cuts the line to exactly `length` bytes; a 510-byte line carries a second line
// of its own from byte 256 on, which the reader takes as a line of its own.
std::string toLength(Choices& c, std::string line, std::size_t length) {
  if (length == 510) {
    std::string second = stampOf(c) + bodyOf(c, c.percent(50) ? LineKind::upload : LineKind::other);
    line = toLength(c, line, 255) + toLength(c, second, 255);
    return line;
  }
  static const char kFill[] = {'.', ' ', '\xB0', '\t', '-'};
  char fill = c.pick(kFill);
  if (line.size() > length) line.resize(length);
  while (line.size() < length) line += fill;
  return line;
}

// One text line of the log (without its end) in one of the shapes the reader handles.
std::string shapedLine(Choices& c, LineKind kind, int lineEndStyle) {
  std::string line = stampOf(c) + bodyOf(c, kind);
  int shape = c.below(100);
  if (shape < 8) {
    line = wrongCase(c, line);
  } else if (shape < 14) {
    line = std::string(static_cast<std::size_t>(c.between(1, 3)), ' ') + line;
  } else if (shape < 18) {
    line.erase(static_cast<std::size_t>(c.below(17)), 1);  // the tag one byte early
  } else if (shape < 22) {
    line.insert(static_cast<std::size_t>(c.between(6, 16)), ",");  // split before the tag
  } else if (shape < 32) {
    // Quoted, with commas and a line end inside, spaces or tabs after the closing quote,
    // and sometimes a byte that starts the next line directly.
    std::string inside = line;
    if (c.percent(60)) inside.insert(inside.size() / 2, c.percent(50) ? "," : "\r\n");
    if (c.percent(40)) inside += lineEnd(c, lineEndStyle) + stampOf(c) + bodyOf(c, kind);
    line = "\"" + inside + "\"" + (c.percent(50) ? std::string(" \t ") : std::string());
    if (c.percent(15)) line += "X";
  } else if (shape < 42) {
    static const std::size_t kLengths[] = {254, 255, 256, 510};
    line = toLength(c, line, c.pick(kLengths));
  } else if (shape < 45) {
    line += std::string("\x00\x01\x7F", 3);
  }
  return line;
}

// Logs the presence probe calls missing (sum of the first five bytes at most 160), and a
// few just present or present without a line.
std::string blankLog(Choices& c) {
  static const char* const kBlank[] = {"",      "     ", "\r\n", "    \r\n",  "  \r\n\r\n",
                                       "    !", "ABC",   "\x1A", " \x1A\r\n", "\x1A\x1A\x1A"};
  std::string log = c.pick(kBlank);
  if (log == "\x1A" && c.percent(50)) log += stampOf(c) + bodyOf(c, LineKind::upload) + "\r\n";
  return log;
}

}  // namespace

std::string makeLog(Choices& c) {
  if (c.percent(6)) return blankLog(c);
  int style = c.below(10) < 7 ? 0 : c.between(1, 3);
  std::string log;
  auto add = [&](LineKind kind) { log += shapedLine(c, kind, style) + lineEnd(c, style); };

  for (int i = c.percent(25) ? c.between(1, 3) : 0; i > 0; --i) {
    add(c.percent(70) ? (c.percent(50) ? LineKind::upload : LineKind::download) : LineKind::other);
  }
  int sessions = c.percent(5) ? 0 : c.between(1, 25);
  for (int s = 0; s < sessions; ++s) {
    add(LineKind::session);
    if (c.percent(92)) add(LineKind::caller);
    for (int t = c.below(6); t > 0; --t) {
      int k = c.below(10);
      add(k < 3 ? LineKind::upload : k < 7 ? LineKind::download : LineKind::other);
    }
    if (c.percent(5))
      log += c.percent(50) ? lineEnd(c, style) : std::string("   ") + lineEnd(c, style);
  }

  switch (c.below(10)) {
    case 0:  // the last line without its end
      while (!log.empty() &&
             (log.back() == '\r' || log.back() == '\n' || log.back() == ',' || log.back() == ' ')) {
        log.pop_back();
      }
      break;
    case 1:  // Ctrl-Z, and lines after it that must not count
      log += "\x1A";
      if (c.percent(70)) log += stampOf(c) + bodyOf(c, LineKind::upload) + "\r\n";
      break;
    case 2:  // a session line last
      log += stampOf(c) + bodyOf(c, LineKind::session) + (c.percent(50) ? "\r\n" : "");
      break;
    case 3:  // a quote that never closes
      log += "\"" + stampOf(c) + bodyOf(c, LineKind::download) + "\r\n";
      break;
    case 4:  // only blanks after the last line end
      log += std::string(static_cast<std::size_t>(c.between(1, 4)), ' ');
      break;
    default:
      break;
  }
  return log;
}

std::string makeFloodLog(Choices& c, std::string_view tag, int count) {
  std::string line = stampOf(c) + std::string(tag) + " x\r\n";
  std::string log;
  log.reserve(line.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) log += line;
  return log;
}

std::string makeCounterFile(Choices& c) {
  int length = c.percent(40) ? 10 : c.percent(15) ? 0 : c.between(1, 12);
  std::string bytes;
  while (static_cast<int>(bytes.size()) < length) {
    int value;
    int kind = c.below(100);
    if (kind < 50) {
      value = c.below(60);
    } else if (kind < 65) {
      static const int kNegative[] = {-1, -32768, -2};
      value = c.percent(50) ? c.pick(kNegative) : -c.between(1, 32768);
    } else if (kind < 85) {
      value = c.between(32760, 32767);
    } else {
      value = c.between(-32768, 32767);
    }
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>((value >> 8) & 0xFF);
  }
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

std::string makeEarlierLines(Choices& c) {
  if (c.percent(10)) return {};
  std::string text;
  for (int i = c.between(1, 6); i > 0; --i) {
    text += c.percent(30) ? std::string(31, '-') : stampOf(c) + bodyOf(c, LineKind::upload);
    text += "\r\n";
  }
  int end = c.below(10);
  if (end < 4) text.resize(text.size() - 2);  // the last line unfinished
  if (end == 4) text.pop_back();              // ended by CR alone
  return text;
}

namespace {

using Kind = BoardEntry::Kind;

void addFile(std::vector<BoardEntry>& entries, std::string path, std::string bytes) {
  entries.push_back(BoardEntry{Kind::file, std::move(path), std::move(bytes)});
}

void addDirectory(std::vector<BoardEntry>& entries, std::string path) {
  entries.push_back(BoardEntry{Kind::directory, std::move(path), {}});
}

// A fixed name of the board: usually a file of what `make` gives, sometimes a directory in
// its way, sometimes absent; now and then in another letter case.
template <class Make>
void fixedName(Choices& c, std::vector<BoardEntry>& tree, const std::string& name, int present,
               Make make) {
  if (!c.percent(present)) return;
  std::string spelled = name;
  int spelling = c.below(100);
  for (std::size_t i = 0; i < spelled.size(); ++i) {
    char& ch = spelled[i];
    bool first = i == 0 || spelled[i - 1] == '.';
    if (ch >= 'A' && ch <= 'Z' && (spelling < 5 || (spelling < 10 && !first))) ch += 'a' - 'A';
  }
  if (c.percent(3)) {
    addDirectory(tree, "board/" + spelled);
  } else {
    addFile(tree, "board/" + spelled, make());
  }
}

std::string flipCase(Choices& c, std::string text) {
  for (char& ch : text) {
    if (!c.percent(40)) continue;
    if (ch >= 'A' && ch <= 'Z') {
      ch = static_cast<char>(ch - 'A' + 'a');
    } else if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    }
  }
  return text;
}

std::string dosPath(const std::string& posix) {
  std::string dos = posix;
  for (char& ch : dos) {
    if (ch == '/') ch = '\\';
  }
  return dos;
}

core::LocalTime randomClock(Choices& c) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  core::LocalTime t;
  // The years a DOS date holds, up to 2099: across the end of a 32-bit time_t in 2038.
  t.year = c.between(1980, 2099);
  t.month = c.between(1, 12);
  bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
  t.day = c.between(1, kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0));
  t.hour = c.below(24);
  t.minute = c.below(60);
  t.second = c.below(60);
  return t;
}

core::LocalTime nextDay(core::LocalTime t) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
  int days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  if (++t.day > days) {
    t.day = 1;
    if (++t.month > 12) {
      t.month = 1;
      ++t.year;
    }
  }
  return t;
}

std::string stampText(const core::LocalTime& t) {
  return two(t.day) + two(t.month) + two(t.year % 100);
}

// The directories of a case that words may name, without their final separator, in the
// notation of the words ("\" or "/" inside).
struct Places {
  std::vector<std::string> inBoard;    // the tree's paths of the directories made in the board
  std::vector<std::string> existing;   // directories, in the board or reached from it
  std::vector<std::string> elsewhere;  // those on another file system, named more often
  std::vector<std::string> missing;
  std::vector<std::string> files;  // names of files, not directories
};

Places layOutPlaces(Choices& c, BoardCase& out, const std::string& otherRoot) {
  Places places;
  auto tree = [&](const std::string& path) {
    addDirectory(out.tree, path);
    if (path.rfind("board/", 0) == 0) places.inBoard.push_back(path);
  };
  static const char* const kArch[] = {"ARCH", "Arch", "arch", "OLDLOGS"};
  std::string arch = c.pick(kArch);
  if (c.percent(75)) {
    tree("board/" + arch);
    places.existing.push_back(arch);
    places.existing.push_back(".\\" + arch);
    if (c.percent(20)) places.existing.push_back(arch + "\\..\\" + arch);
  }
  if (c.percent(25)) {
    tree("board/OLD/LOGS/2026");
    places.existing.push_back("OLD\\LOGS\\2026");
    places.existing.push_back("OLD/LOGS\\2026");
    places.existing.push_back("OLD\\LOGS");
  }
  if (c.percent(10)) {
    tree("board/\xC3\x84RCHIV");  // UTF-8, as names are on both hosts
    places.existing.push_back("\xC3\x84RCHIV");
  }
  if (c.percent(10)) {
    tree("board/-X");
    places.existing.push_back("-X");
  }
  if (c.percent(15)) {
    tree("OLDLOGS");
    places.existing.push_back("..\\OLDLOGS");
  }
  if (c.percent(15)) {
    // Another file system: by its absolute path, or through a link in the board, as a
    // folder on Windows can be the mount point of another volume.
    addDirectory(out.other, "ARCH");
    if (c.percent(10)) addFile(out.other, "ARCH/SYSLOGS.ZIP", "an earlier archive");
    places.elsewhere.push_back(dosPath(otherRoot) + "\\ARCH");
    if (c.percent(60)) {
      out.tree.push_back(BoardEntry{Kind::link, "board/SHM", otherRoot + "/ARCH"});
      places.elsewhere.push_back("SHM");
      places.elsewhere.push_back("SHM\\");  // a doubled separator before the name
    }
    places.missing.push_back(dosPath(otherRoot) + "\\NOPE");
  }
  places.missing.push_back("NOPE");
  places.missing.push_back("NOPE\\DEEP\\ER");
  if (!places.existing.empty()) places.missing.push_back(places.existing.front() + "\\NOPE");
  if (c.percent(10)) {
    addFile(out.tree, "board/ARCHF", "not a directory\r\n");
    places.files.push_back("ARCHF");
  }
  return places;
}

std::string directoryWord(Choices& c, const Places& places) {
  std::string path;
  int which = c.below(100);
  if (which < 35 && !places.elsewhere.empty()) {
    path = places.elsewhere[static_cast<std::size_t>(
        c.below(static_cast<int>(places.elsewhere.size())))];
  } else if (which < 70 && !places.existing.empty()) {
    path =
        places
            .existing[static_cast<std::size_t>(c.below(static_cast<int>(places.existing.size())))];
    // Absolute paths keep their case: they lie outside the board, on a file system the
    // case rules of the board do not cover.
    if (path.front() != '\\' && c.percent(30)) path = flipCase(c, path);
  } else if (which < 92 || places.files.empty()) {
    path =
        places.missing[static_cast<std::size_t>(c.below(static_cast<int>(places.missing.size())))];
  } else {
    path = places.files[static_cast<std::size_t>(c.below(static_cast<int>(places.files.size())))];
  }
  return path + (c.percent(75) ? "\\" : "/");
}

std::vector<std::string> randomWords(Choices& c, const Places& places) {
  // Words that are none of the switches, the program's possible options among them, and
  // the interpreter's characters, which a nightly batch must escape: they must mean the
  // same (nothing, today) on both hosts.
  static const char* const kJunk[] = {
      "",     "",      "UD",     "/U",        "-u",        "x",         "Q",           "uu",
      "ZG",   "U\tD",  "--help", "/?",        ".",         "-",         "*.*",         "a,b",
      "k=v",  "u;d",   "(G)",    "C:",        "a&b",       "x|y",       "<in>",        "^",
      "100%", "\"q\"", "\"open", "--version", "--dry-run", "--history", "\xC3\x84rger"};
  static const char* const kSwitches[] = {"U", "D", "W", "Z", "G", "E",
                                          "u", "d", "w", "z", "g", "e"};
  std::vector<std::string> words;
  int count = c.percent(5) ? 0 : c.between(1, 7);
  for (int i = 0; i < count; ++i) {
    int kind = c.below(100);
    if (kind < 50) {
      words.push_back(c.pick(kSwitches));
    } else if (kind < 72) {
      words.push_back(directoryWord(c, places));
    } else {
      words.push_back(c.pick(kJunk));
    }
  }
  return words;
}

bool isOptionWord(const std::string& word) {
  for (const char* option : kOptionWords) {
    if (word == option) return true;
  }
  return false;
}

Archiver randomArchiver(Choices& c) {
  int k = c.below(100);
  return k < 40   ? Archiver::move
         : k < 55 ? Archiver::fail
         : k < 70 ? Archiver::leave
                  : Archiver::absent;
}

// The log of a night: now and then one whose counts no counter file holds, or just holds.
std::string nightLog(Choices& c) {
  if (!c.percent(3)) return makeLog(c);
  static const char* const kTags[] = {"***", "Upl", "Dow"};
  return makeFloodLog(c, c.pick(kTags), c.percent(50) ? 32768 : 32767);
}

}  // namespace

BoardCase makeBoardCase(std::uint64_t seed, int number, const std::string& otherRoot) {
  Choices mixer(seed);
  Choices c(mixer.next() ^ (static_cast<std::uint64_t>(number) * 0xD1B54A32D192ED03ull));
  BoardCase out;
  out.seed = seed;
  out.number = number;
  out.kind = c.percent(15) ? "again" : "night";
  addDirectory(out.tree, "board");

  NightRun first;
  first.clock = randomClock(c);
  const std::string stamp = stampText(first.clock);

  int log = c.below(100);
  static const char* const kLogNames[] = {"SYSTEM.LOG", "SYSTEM.LOG", "SYSTEM.LOG", "system.log",
                                          "System.Log"};
  if (log < 5) {
    // no log at all
  } else if (log < 8) {
    addDirectory(out.tree, "board/SYSTEM.LOG");
  } else {
    addFile(out.tree, std::string("board/") + c.pick(kLogNames), nightLog(c));
  }

  for (const char* name : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
    fixedName(c, out.tree, name, 60, [&] { return makeCounterFile(c); });
  }
  for (const char* name : {"VESTRA.UPL", "VESTRA.DWL", "VESTRA.WHO", "VESTRA.ERR"}) {
    fixedName(c, out.tree, name, 35, [&] { return makeEarlierLines(c); });
  }
  for (const char* name :
       {"LOGUPL.ANS", "LOGUPL.ASC", "LOGCAL.ANS", "LOGCAL.ASC", "LOGDWL.ANS", "LOGDWL.ASC"}) {
    fixedName(c, out.tree, name, 8, [&] { return std::string("yesterday's chart\r\n"); });
  }

  Places places = layOutPlaces(c, out, otherRoot);
  if (c.percent(8)) {
    // The day's dated log exists already: beside the log, or in an archive directory.
    std::string where = "board/";
    if (!places.inBoard.empty() && c.percent(50)) {
      where =
          places
              .inBoard[static_cast<std::size_t>(c.below(static_cast<int>(places.inBoard.size())))] +
          "/";
    }
    if (c.percent(15)) {
      addDirectory(out.tree, where + stamp + ".LOG");
    } else {
      addFile(out.tree, where + stamp + (c.percent(20) ? ".log" : ".LOG"), "an earlier day\r\n");
    }
  }
  if (c.percent(10)) addFile(out.tree, "board/010180.LOG", "another day\r\n");
  for (const std::string& dir : places.inBoard) {
    if (c.percent(8)) addFile(out.tree, dir + "/SYSLOGS.ZIP", "an earlier archive");
  }

  first.words = randomWords(c, places);
  first.archiver = randomArchiver(c);
  out.runs.push_back(first);

  if (out.kind == "again") {
    NightRun second;
    second.clock = c.percent(50) ? first.clock : nextDay(first.clock);
    second.words = c.percent(50) ? first.words : randomWords(c, places);
    second.archiver = c.percent(70) ? first.archiver : randomArchiver(c);
    if (c.percent(80)) addFile(second.before, "board/SYSTEM.LOG", makeLog(c));
    out.runs.push_back(second);
  }

  // Drawn after everything above, so that the cases of a seed keep the boards they had
  // before these kinds existed.
  int later = c.below(100);
  if (out.kind == "night" && later < 16) {
    // A killed run or two runs at once, each compared with one complete night: a night,
    // so no option words; a killed one without Z, as the archiver may be stopped midway.
    NightRun& run = out.runs.front();
    std::erase_if(run.words, [&](const std::string& w) {
      return isOptionWord(w) || (later < 12 && (w == "Z" || w == "z"));
    });
    if (later < 12) {
      out.kind = "killed";
      run.start = Start::killed;
      run.killAt = c.below(1000);
      NightRun again = run;
      again.start = Start::normal;
      again.killAt = 0;
      out.runs.push_back(again);
    } else {
      out.kind = "race";
      run.start = Start::twice;
    }
  } else if (c.percent(20)) {
    // Each option in a share of the cases, anywhere among the words of a run.
    NightRun& run = out.runs[static_cast<std::size_t>(c.below(static_cast<int>(out.runs.size())))];
    auto at = run.words.begin() + c.below(static_cast<int>(run.words.size()) + 1);
    run.words.insert(at, c.pick(kOptionWords));
  }
  return out;
}

namespace {

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeEntries(const std::vector<BoardEntry>& entries, const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  for (const BoardEntry& e : entries) {
    std::filesystem::path path = root / std::filesystem::u8path(e.path);
    std::filesystem::create_directories(path.parent_path());
    switch (e.kind) {
      case Kind::file:
        writeBytes(path, e.bytes);
        break;
      case Kind::directory:
        std::filesystem::create_directories(path);
        break;
      case Kind::link:
        std::filesystem::create_directory_symlink(std::filesystem::u8path(e.bytes), path);
        break;
    }
  }
}

std::string startText(const NightRun& run) {
  switch (run.start) {
    case Start::normal:
      return "normal";
    case Start::killed:
      return "kill " + std::to_string(run.killAt);
    case Start::twice:
      return "twice";
  }
  return "?";
}

std::string shown(const std::string& word) {
  std::string text;
  for (char ch : word) {
    if (ch == '\t') {
      text += "\\t";
    } else {
      text += ch;
    }
  }
  return "[" + text + "]";
}

}  // namespace

std::string clockText(const core::LocalTime& t) {
  return std::to_string(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" +
         two(t.minute) + ":" + two(t.second);
}

void writeBoardCase(const BoardCase& boardCase, const std::string& treeDir,
                    const std::string& otherDir, const std::string& runsDir) {
  writeEntries(boardCase.tree, treeDir);
  writeEntries(boardCase.other, otherDir);
  for (std::size_t r = 0; r < boardCase.runs.size(); ++r) {
    const NightRun& run = boardCase.runs[r];
    std::filesystem::path dir = std::filesystem::path(runsDir) / std::to_string(r + 1);
    writeEntries(run.before, dir / "before");
    writeBytes(dir / "clock", clockText(run.clock) + "\n");
    std::string words;
    for (const std::string& w : run.words) words += w + "\n";
    writeBytes(dir / "words", words);
    writeBytes(dir / "archiver", std::string(archiverName(run.archiver)) + "\n");
    writeBytes(dir / "start", startText(run) + "\n");
  }
}

std::string describe(const BoardCase& boardCase) {
  std::string text = "case ";
  text += std::to_string(boardCase.number);
  text += " of seed ";
  text += std::to_string(boardCase.seed);
  text += ", " + boardCase.kind + ":";
  for (std::size_t r = 0; r < boardCase.runs.size(); ++r) {
    const NightRun& run = boardCase.runs[r];
    text += "\n  run ";
    text += std::to_string(r + 1);
    text += " at ";
    text += clockText(run.clock);
    text += ", PKZIP ";
    text += archiverName(run.archiver);
    text += ", words";
    if (run.words.empty()) text += " (none)";
    for (const std::string& w : run.words) {
      text += ' ';
      text += shown(w);
    }
    if (!run.before.empty()) text += ", a new log before it";
    if (run.start == Start::killed) text += ", killed at " + std::to_string(run.killAt) + "/1000";
    if (run.start == Start::twice) text += ", started twice at once";
  }
  return text;
}

}  // namespace vestra::testkit
