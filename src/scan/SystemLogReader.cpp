/*
 * Cuts the log's blocks into lines by the full rules, and counts lines for callers that need no
 * text. pos_ and limit_ bound what is left of the current block, and loadBlock alone moves the
 * reader to another one. A line within one block is returned as a view of the block's bytes; one
 * that crosses a block end is gathered in held_, because taking the next block releases the one
 * before. A Ctrl-Z met by the rules lowers limit_, so that the later steps need to test only the
 * limit.
 */
#include "scan/SystemLogReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/RunError.h"
#include "scan/LineEnds.h"
#include "scan/SystemLog.h"

namespace vestra::scan {
namespace {

bool isTerminator(char c) {
  return c == ',' || c == '\r' || c == '\n';
}

#if defined(__SSE2__)

// The first comma, CR, LF or Ctrl-Z in [p, end), or end. Reads up to 15 bytes past `end`.
const char* findTerminator(const char* p, const char* end) {
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i endOfData = _mm_set1_epi8(kEndOfData);
  for (; p < end; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, cr)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, endOfData)));
    if (int mask = _mm_movemask_epi8(hits)) {
      // The last 16 bytes may reach past end, and so may the hit: with end 4 bytes on and a comma
      // at byte 9, the minimum gives end.
      return std::min(p + std::countr_zero(static_cast<unsigned>(mask)), end);
    }
  }
  return end;
}

#else

const char* findTerminator(const char* p, const char* end) {
  return std::find_if(p, end, [](char c) { return isTerminator(c) || c == kEndOfData; });
}

#endif

}  // namespace

SystemLogReader::SystemLogReader(host::Host& host, LogSource log, std::size_t blockSize,
                                 ReadAhead readAhead, EndIndex index)
    : blocks_(host, log, blockSize, readAhead, index) {}

static_assert(tagsFitTheWalk(kTags));

SystemLogReader::LineCounts SystemLogReader::countLines() {
  LineCounts counts;
  while (!atEnd()) {
    UsualLineCounts run = walk_.count(block_, static_cast<std::size_t>(pos_ - block_),
                                      static_cast<std::size_t>(limit_ - block_));
    counts.lines += run.lines;
    for (std::size_t k = 0; k < kTags.size(); ++k) counts.tagged[k] += run.tagged[k];
    pos_ = block_ + run.stop;
    // The line it stopped at, and those after it up to where the walk may go on, or those
    // that near the block's end, go by the rules.
    // Blocks are told apart by their number: a reader without threads fills one buffer again.
    const std::uint64_t block = blocksLoaded_;
    const char* resume = block_ + run.resume;
    // The body runs at least once, so that a walk that stops where it began still gets past a
    // line.
    do {
      std::string_view line = readLineSlowly();
      ++counts.lines;
      std::uint32_t tag = lineTagWord(line);
      for (std::size_t k = 0; k < kTags.size(); ++k) {
        counts.tagged[k] += tag == tagWord(kTags[k]);
      }
    } while (blocksLoaded_ == block && pos_ < resume && !atEnd());
  }
  return counts;
}

// Releases the current block, so a line still in use must be copied out first. False also for a
// block that starts with Ctrl-Z: it is loaded, but nothing is left in it.
bool SystemLogReader::loadBlock() {
  if (dataEnded_) return false;
  const LogBlock* block = blocks_.next();
  if (block == nullptr) {
    dataEnded_ = true;
    pos_ = limit_;
    // Without entries the inline path of readLine declines before it touches the released block.
    lineEndCount_ = usualEnds_ = nextEnd_ = 0;
    return false;
  }
  ++blocksLoaded_;
  block_ = pos_ = block->data;
  limit_ = block->data + block->size;
  dataEnded_ = block->dataEnds;
  lineEnds_ = block->ends;
  lineEndCount_ = block->endCount;
  usualEnds_ = block->usualEnds;
  nextEnd_ = 0;
  endDataAtCtrlZ();
  return pos_ != limit_;
}

void SystemLogReader::endDataAtCtrlZ() {
  if (pos_ != limit_ && *pos_ == kEndOfData) endDataAt(pos_);
}

void SystemLogReader::endDataAt(const char* at) {
  limit_ = at;
  dataEnded_ = true;
}

// The line is moved only when another block is about to be asked for. One that lies in held_
// already stays there, as memcpy must not copy a range onto itself.
bool SystemLogReader::more(std::string_view& line) {
  if (pos_ != limit_) return true;
  if (dataEnded_) return false;
  if (!line.empty() && line.data() != held_) {
    std::memcpy(held_, line.data(), line.size());
    line = std::string_view(held_, line.size());
  }
  return loadBlock();
}

// Does not check the room: the callers cap count at kLineLimit - held, which keeps the copy within
// held_.
std::string_view SystemLogReader::hold(std::size_t& held, const char* from, std::size_t count) {
  std::memcpy(held_ + held, from, count);
  held += count;
  return std::string_view(held_, held);
}

std::string_view SystemLogReader::readLineSlowly() {
  std::string_view line = readLineByRules();
  // A line end may be followed directly by Ctrl-Z. Were the reader left on it, atEnd would answer
  // false and one more, empty line would be read.
  endDataAtCtrlZ();
  // A quoted line can pass several entries at once: with entries 10, 25 and 40 and the new offset
  // 26, nextEnd_ moves on to the entry 40.
  auto offset = static_cast<std::size_t>(pos_ - block_);
  while (nextEnd_ < lineEndCount_ && lineEnds_[nextEnd_] < offset) ++nextEnd_;
  return line;
}

std::string_view SystemLogReader::readLineByRules() {
  while (true) {
    while (pos_ != limit_ && *pos_ == ' ') ++pos_;
    if (pos_ != limit_) break;
    if (!loadBlock()) return {};  // only blanks were left
  }
  if (*pos_ == '"') {
    ++pos_;
    return readQuoted();
  }
  return readPlain();
}

std::string_view SystemLogReader::readPlain() {
  std::size_t held = 0;
  while (true) {
    const char* start = pos_;
    // With 250 bytes held, at most 5 more are looked at. A comma right after the 255th byte
    // therefore stays unread and yields an empty line of its own.
    const char* end = start + std::min<std::size_t>(kLineLimit - held, limit_ - start);
    const char* stop = findTerminator(start, end);
    std::size_t count = static_cast<std::size_t>(stop - start);
    pos_ = stop;
    // Ctrl-Z is tested before the line ends because it is not consumed: the data stops in front of
    // it.
    if (stop != end && *stop == kEndOfData) {
      endDataAt(stop);
      return held == 0 ? std::string_view(start, count) : hold(held, start, count);
    }
    if (stop != end) {
      std::string_view line = held == 0 ? std::string_view(start, count) : hold(held, start, count);
      return consumeTerminator(line);
    }
    // The 255th byte ends the line without a look at the next one.
    if (held + count == kLineLimit) {
      return held == 0 ? std::string_view(start, count) : hold(held, start, count);
    }
    hold(held, start, count);
    if (!loadBlock()) return std::string_view(held_, held);
  }
}

std::string_view SystemLogReader::readQuoted() {
  std::size_t held = 0;
  while (true) {
    const char* start = pos_;
    std::size_t room = std::min<std::size_t>(kLineLimit - held, limit_ - start);
    // Ctrl-Z is looked for before the quote, so that a quote behind it cannot close the line.
    // Commas, CR and LF are not looked for: inside quotes they are part of the line.
    if (const void* end = std::memchr(start, kEndOfData, room)) {
      endDataAt(static_cast<const char*>(end));
      room = static_cast<std::size_t>(limit_ - start);
    }
    const char* quote = static_cast<const char*>(std::memchr(start, '"', room));
    std::size_t count = quote ? static_cast<std::size_t>(quote - start) : room;
    pos_ = start + count;
    if (quote || held + count == kLineLimit) {
      std::string_view line = held == 0 ? std::string_view(start, count) : hold(held, start, count);
      // Cut at 255 bytes, the line keeps its closing quote unread: it opens the next line.
      if (!quote) return line;
      ++pos_;
      while (more(line) && (*pos_ == ' ' || *pos_ == '\t')) ++pos_;
      // Only a line end is consumed here; any other byte starts the next line. Both "ab" ,cd and
      // "ab"cd give ab and then cd.
      if (more(line) && isTerminator(*pos_)) return consumeTerminator(line);
      return line;
    }
    hold(held, start, count);
    if (!loadBlock()) return std::string_view(held_, held);
  }
}

// Needs pos_ on a comma, CR or LF. LF CR LF LF is one line end, while CR CR is two.
std::string_view SystemLogReader::consumeTerminator(std::string_view line) {
  char terminator = *pos_++;
  if (terminator == ',') return line;
  // CR takes the LFs after it; LF takes one CR or LF after it, and then the LFs after that.
  if (terminator == '\n') {
    if (!more(line)) return line;
    if (*pos_ == '\r' || *pos_ == '\n') ++pos_;
  }
  while (true) {
    while (pos_ != limit_ && *pos_ == '\n') ++pos_;
    // The run of LFs may go on in the next block: a CR as the last byte of one block and an LF as
    // the first of the next are still one line end.
    if (pos_ != limit_ || !more(line)) return line;
  }
}

}  // namespace vestra::scan
