// Random boards for comparing the hosts and for the fuzz targets: logs of every shape the
// reader handles, counter files of any length, earlier lists, directories in the way of the
// fixed names, command words and archivers. Everything follows from (seed, case number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"

namespace vestra::testkit {

// A reproducible stream of choices: from a seed, or from a fuzzer's bytes (then zeros once
// they run out). Ranges are computed here, not by the standard library's distributions, so
// a seed means the same board with every compiler and library.
class Choices {
 public:
  explicit Choices(std::uint64_t seed);
  Choices(const std::uint8_t* bytes, std::size_t size);

  std::uint64_t next();
  int below(int n);  // 0 to n - 1
  int between(int low, int high);
  bool percent(int p);  // true p times in 100
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(static_cast<int>(N))];
  }

 private:
  std::uint64_t state_;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t left_ = 0;
  bool fromBytes_ = false;
};

// A SYSTEM.LOG: sessions with caller lines and transfers, in any mix of well-formed and
// broken shapes (quoted lines across line ends, lines of 254 to 256 and 510 bytes, CR-only
// and LF-only ends, Ctrl-Z, no final line end, wrong-case tags, "***" last, transfers before
// the first "***"), or a blank one that counts as missing.
std::string makeLog(Choices& choices);
// A log of `count` lines of the one tag ("***", "Upl" or "Dow"), for counts beyond what a
// counter file holds.
std::string makeFloodLog(Choices& choices, std::string_view tag, int count);
// A counter file of 0 to 12 bytes: small, negative and near-32767 values, odd lengths.
std::string makeCounterFile(Choices& choices);
// An earlier list or error log: lines ended by CR LF, the last one sometimes unfinished.
std::string makeEarlierLines(Choices& choices);

enum class Archiver { move, fail, leave, absent };
const char* archiverName(Archiver archiver);

struct BoardEntry {
  enum class Kind { file, directory, link };
  Kind kind = Kind::file;
  std::string path;   // relative, "/"-separated, UTF-8
  std::string bytes;  // a file's contents; a link's target
};

// How a run is started: alone; killed at a moment that `killAt` (0 to 999) places on the
// run's course, the way the differential measures it on each host; or twice at the same
// moment on the same board.
enum class Start { normal, killed, twice };

// One start of the program on the board.
struct NightRun {
  core::LocalTime clock;  // 1980 to 2099, to either side of the 32-bit time_t's end in 2038
  std::vector<std::string> words;  // UTF-8; the tail is the words joined by blanks
  Archiver archiver = Archiver::absent;
  std::vector<BoardEntry> before;  // put into the tree before this run (a new day's log)
  Start start = Start::normal;
  int killAt = 0;
};

// The words that make a run one of the options that never run a night; "/?" is one on
// Windows only.
inline constexpr const char* kOptionWords[] = {"--help",    "-h",        "--version",
                                               "--history", "--dry-run", "/?"};

// A case: a tree holding the board directory `board` (and what lies beside it), the
// entries of a directory on another file system, and the runs. `otherRoot` is the absolute
// POSIX path that directory will have; words and links reach it through that path.
struct BoardCase {
  std::uint64_t seed = 0;
  int number = 0;
  // "night": one run; "again": a second run on what the first left; "killed": a run that
  // is killed, then the same run again; "race": one run started twice at once.
  std::string kind;
  std::vector<BoardEntry> tree;
  std::vector<BoardEntry> other;
  std::vector<NightRun> runs;
};

BoardCase makeBoardCase(std::uint64_t seed, int number, const std::string& otherRoot);

// Writes the tree to `treeDir` and the other file system's entries to `otherDir`; run r's
// `before` entries go to `runsDir`/r/before, with its clock ("YYYY-MM-DD HH:MM:SS"), words
// (one a line), archiver and start ("normal", "kill N" or "twice") in files of those names
// beside it.
void writeBoardCase(const BoardCase& boardCase, const std::string& treeDir,
                    const std::string& otherDir, const std::string& runsDir);

// What a person needs to see of a case: kind, clocks, words (in brackets), archivers and
// how the runs start.
std::string describe(const BoardCase& boardCase);

// The clock as faketime takes it.
std::string clockText(const core::LocalTime& clock);

}  // namespace vestra::testkit
