#include "scan/SystemLogReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/RunError.h"
#include "scan/LineEnds.h"
#include "scan/SystemLog.h"

namespace vestra::scan {
namespace {

constexpr char kEndOfData = 0x1A;

bool isTerminator(char c) {
  return c == ',' || c == '\r' || c == '\n';
}

std::size_t wordsFor(std::size_t bytes) {
  return (bytes + 63) / 64;
}

#if defined(__SSE2__)

// The first comma, CR or LF in [p, end), or end. Reads up to 15 bytes past `end`.
const char* findTerminator(const char* p, const char* end) {
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; p < end; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, cr)),
                     _mm_cmpeq_epi8(bytes, lf));
    if (int mask = _mm_movemask_epi8(hits)) {
      return std::min(p + std::countr_zero(static_cast<unsigned>(mask)), end);
    }
  }
  return end;
}

#else

const char* findTerminator(const char* p, const char* end) {
  return std::find_if(p, end, isTerminator);
}

#endif

}  // namespace

SystemLogReader::SystemLogReader(host::Host& host, LogSource log, std::size_t blockSize)
    : host_(host),
      log_(log.handle),
      unread_(log.size),
      blockSize_(std::max<std::size_t>(blockSize, 1)),
      // Whole 64-byte words and one more, so the scans may read past the data.
      block_(std::make_unique<char[]>((wordsFor(blockSize_) + 1) * 64)),
      pos_(block_.get()),
      limit_(block_.get()),
      lineEnds_(std::make_unique_for_overwrite<std::uint32_t[]>(lineEndIndexRoom(blockSize_))),
      scanner_(fastestLineEndScanner()) {
  host_.seek(log_, 0);
}

bool SystemLogReader::loadBlock() {
  if (dataEnded_) return false;
  char* block = block_.get();
  std::size_t got = 0;
  if (unread_ > 0) {
    got = host_.read(log_, block,
                     static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, unread_)));
    if (got == 0) {
      throw host::RunError(host::error::kInputPastEnd, std::string("read ") + kSystemLogName,
                           std::to_string(unread_) + " bytes fewer than when the night began");
    }
    unread_ -= got;
  }
  pos_ = block;
  limit_ = block + got;
  if (got == 0) {
    dataEnded_ = true;
    lineEndCount_ = usualEnds_ = nextEnd_ = 0;
    return false;
  }
  // Nothing after the first Ctrl-Z is ever seen, so the block is cut there once.
  if (const void* stop = std::memchr(block, kEndOfData, got)) {
    limit_ = static_cast<const char*>(stop);
    dataEnded_ = true;
  }
  indexLineEnds(static_cast<std::size_t>(limit_ - block));
  return pos_ != limit_;
}

void SystemLogReader::indexLineEnds(std::size_t count) {
  // Zeroes the rest of the last word, so no end is found past the data. What that overwrites
  // lies past the data's end too: after a Ctrl-Z, or beyond the bytes read.
  std::memset(block_.get() + count, 0, 64);
  lineEndCount_ = scan::indexLineEnds(scanner_, block_.get(), count, lineEnds_.get());
  // The inline path reads the two bytes after an end.
  usualEnds_ = lineEndCount_;
  while (usualEnds_ > 0 && lineEnds_[usualEnds_ - 1] + 2 >= count) --usualEnds_;
  nextEnd_ = 0;
}

bool SystemLogReader::more(std::string_view& line) {
  if (pos_ != limit_) return true;
  if (dataEnded_) return false;
  if (!line.empty() && line.data() != held_) {
    std::memcpy(held_, line.data(), line.size());
    line = std::string_view(held_, line.size());
  }
  return loadBlock();
}

std::string_view SystemLogReader::hold(std::size_t& held, const char* from, std::size_t count) {
  std::memcpy(held_ + held, from, count);
  held += count;
  return std::string_view(held_, held);
}

std::string_view SystemLogReader::readLineSlowly() {
  std::string_view line = readLineByRules();
  auto offset = static_cast<std::size_t>(pos_ - block_.get());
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
    const char* end = start + std::min<std::size_t>(kLineLimit - held, limit_ - start);
    const char* stop = findTerminator(start, end);
    std::size_t count = static_cast<std::size_t>(stop - start);
    pos_ = stop;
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
    const char* quote = static_cast<const char*>(std::memchr(start, '"', room));
    std::size_t count = quote ? static_cast<std::size_t>(quote - start) : room;
    pos_ = start + count;
    if (quote || held + count == kLineLimit) {
      std::string_view line = held == 0 ? std::string_view(start, count) : hold(held, start, count);
      // Cut at 255 bytes, the line keeps its closing quote unread: it opens the next line.
      if (!quote) return line;
      ++pos_;
      while (more(line) && (*pos_ == ' ' || *pos_ == '\t')) ++pos_;
      if (more(line) && isTerminator(*pos_)) return consumeTerminator(line);
      return line;
    }
    hold(held, start, count);
    if (!loadBlock()) return std::string_view(held_, held);
  }
}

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
    if (pos_ != limit_ || !more(line)) return line;
  }
}

}  // namespace vestra::scan
