// The reader that cuts SYSTEM.LOG into log lines, and the tag that classifies a line. The log
// is streamed in large blocks, so memory stays the same whatever the log's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "host/Host.h"
#include "scan/LogBlocks.h"
#include "scan/SystemLog.h"

namespace vestra::scan {

// Bytes 18 to 20 of a log line: shorter where the line ends earlier, empty below 18 bytes.
// A short tag matches none of the three tags.
inline std::string_view lineTag(std::string_view line) {
  return line.size() > 17 ? line.substr(17, 3) : std::string_view();
}

inline constexpr std::string_view kSessionTag = "***";  // a caller session starts
inline constexpr std::string_view kUploadTag = "Upl";
inline constexpr std::string_view kDownloadTag = "Dow";

// The three bytes of a whole tag as one number, the same on every byte order; never 0.
constexpr std::uint32_t tagWord(std::string_view tag) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 16;
}

// The tag of a line as tagWord has it, 0 for a line too short for a whole tag: one number
// that the scan compares without a branch, as which tag a line has is no pattern a processor
// could predict.
inline std::uint32_t lineTagWord(std::string_view line) {
  return line.size() >= 20 ? tagWord(line.substr(17, 3)) : 0;
}

// The three tags in the order of LineCounts::tagged.
inline constexpr std::array<std::string_view, 3> kTags = {kSessionTag, kUploadTag, kDownloadTag};

// lineTag(line) == tag for one of the three tags.
inline bool hasTag(std::string_view line, std::string_view tag) {
  return lineTagWord(line) == tagWord(tag);
}

class SystemLogReader {
 public:
  static constexpr std::size_t kDefaultBlockSize = 256 * 1024;

  // Reads the log's first `log.size` bytes from its start; bytes that the board appends
  // meanwhile are not the night's. A log that ends before that size (it was cut short under
  // the run) is error 62.
  // A reader for countLines alone may leave the blocks without an index (EndIndex::none);
  // readLine then takes every line by the full rules.
  SystemLogReader(host::Host& host, LogSource log, std::size_t blockSize = kDefaultBlockSize,
                  ReadAhead readAhead = ReadAhead::whenLarge, EndIndex index = EndIndex::build);

  // True when no byte is left before the end of the file or the first Ctrl-Z. Consumes
  // nothing, but may load the next block: a line yielded earlier is then gone.
  bool atEnd() { return pos_ == limit_ && !loadBlock(); }

  // The next log line, 0 to 255 bytes without its terminator; valid until the next call of
  // atEnd or readLine. Only after atEnd has answered false. Where the data ends inside a line
  // (no line end, an unclosed quote, a Ctrl-Z within the line) the bytes read so far are the
  // line; where only blanks are left, the line is empty.
  std::string_view readLine() {
    std::string_view line;
    if (takeUsualLine(block_, lineEnds_, usualEnds_, pos_, nextEnd_, line)) return line;
    return readLineSlowly();
  }

  // The lines left as a loop of atEnd and readLine would read them, counted, and how many of
  // them carry each of kTags. The usual lines are counted a word of 64 bytes at a time
  // straight from the block's bytes, the others read by the rules.
  struct LineCounts {
    std::int64_t lines = 0;
    std::array<std::int64_t, 3> tagged{};
  };
  LineCounts countLines();

  // Calls onLine(line) for every line left, as a loop of atEnd and readLine would, each line
  // valid during its call. The usual lines are walked with the reader's place in locals,
  // which stay in registers where the members would go to memory and back for every line.
  // onLine must not use the reader.
  template <typename OnLine>
  void forEachLine(OnLine&& onLine) {
    while (!atEnd()) {
      const char* pos = pos_;
      std::size_t nextEnd = nextEnd_;
      const char* block = block_;
      const std::uint32_t* ends = lineEnds_;
      const std::size_t usualEnds = usualEnds_;
      std::string_view line;
      while (takeUsualLine(block, ends, usualEnds, pos, nextEnd, line)) onLine(line);
      pos_ = pos;
      nextEnd_ = nextEnd;
      if (atEnd()) return;
      onLine(readLineSlowly());
    }
  }

 private:
  // The usual line starts with data (or one blank, after a comma), is shorter than the limit
  // and ends in CR LF, CR or a comma well inside the block. Its end is the next entry of the
  // index, so lines do not wait on each other, and it takes no call. Takes it from `pos` on,
  // moving `pos` and `nextEnd` past it; false, with nothing moved, for any other line.
  [[gnu::always_inline]] static bool takeUsualLine(const char* block, const std::uint32_t* ends,
                                                   std::size_t usualEnds, const char*& pos,
                                                   std::size_t& nextEnd, std::string_view& line) {
    if (nextEnd >= usualEnds) return false;
    const char* end = block + ends[nextEnd];
    const char* start = pos + (*pos == ' ');
    if (startsUnusually(*start) || static_cast<std::size_t>(end - start) >= kLineLimit) {
      return false;
    }
    char first = end[0];
    char second = end[1];
    const char* next = end + 1 + ((first == '\r') & (second == '\n'));
    if ((*next == '\n') | ((first == '\n') & ((second == '\r') | (second == '\n')))) return false;
    pos = next;
    ++nextEnd;
    line = std::string_view(start, static_cast<std::size_t>(end - start));
    return true;
  }

  // A blank (a second one), a quote or an LF at the start needs the full rules.
  static bool startsUnusually(char c) {
    auto byte = static_cast<unsigned char>(c);
    constexpr std::uint64_t kUnusual =
        (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '"') | (std::uint64_t{1} << '\n');
    return (byte < 64) & ((kUnusual >> (byte & 63)) & 1);
  }

  // Takes the next block once the current one is used up; false at the end of the data.
  bool loadBlock();
  // A block without an index is not cut at its Ctrl-Z: the walk and the rules stop at it, and
  // where they do the data ends. The reader never rests on a Ctrl-Z, so atEnd stays a test
  // of the limit.
  void endDataAtCtrlZ();
  void endDataAt(const char* at);
  // Every rule, for the lines the inline path leaves; then the index is brought up to the
  // new position.
  std::string_view readLineSlowly();
  std::string_view readLineByRules();
  // Like loadBlock, for the middle of a line: first moves `line` out of the block.
  bool more(std::string_view& line);
  std::string_view readPlain();
  std::string_view readQuoted();
  // Consumes the terminator at the current position.
  std::string_view consumeTerminator(std::string_view line);
  // Adds `count` bytes from the block to the part of the line held across a block end.
  std::string_view hold(std::size_t& held, const char* from, std::size_t count);

  LogBlocks blocks_;
  LineEndScanner scanner_ = fastestLineEndScanner();
  UsualLineWalk walk_{scanner_, kTags};
  const char* block_ = nullptr;
  const char* pos_ = nullptr;
  const char* limit_ = nullptr;  // end of the block's data: its end, or the first Ctrl-Z
  bool dataEnded_ = false;
  std::uint64_t blocksLoaded_ = 0;
  // Offsets in the block of every comma, CR and LF, except an LF right after a CR: the ends
  // of the usual lines, in order. The entries from usualEnds_ on lie too close to the end of
  // the data for the inline path.
  const std::uint32_t* lineEnds_ = nullptr;
  std::size_t lineEndCount_ = 0;
  std::size_t usualEnds_ = 0;
  std::size_t nextEnd_ = 0;  // the first entry at or after pos_
  char held_[kLineLimit];    // a line that crosses a block end
};

}  // namespace vestra::scan
