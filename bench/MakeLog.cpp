// Writes a realistic board log to standard output, and what it holds to standard error as
// one line of key=value pairs (bytes, lines, callers, uploads, downloads):
//   vestra_makelog MEBIBYTES > SYSTEM.LOG        a large log; every count fits a counter file
//   vestra_makelog --night BYTES > SYSTEM.LOG    a typical night: sessions back to back
//   vestra_makelog --dense MEBIBYTES > SYSTEM.LOG  sessions of six lines back to back, whose
//                                                  lists are as large as the log
// Fails when a count would not fit a counter file, so a run over the log can end normally;
// not so for a dense log, whose counts never fit at these sizes: a run over it writes the
// lists whole and then ends on error 6 (the count did not fit) instead of rolling the
// counter files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LogMaker.h"

namespace {

// Counts at or above this would end a run with an overflow.
constexpr std::uint64_t kCounterLimit = 32767;

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s MEBIBYTES | %s --night BYTES | %s --dense MEBIBYTES\n", program,
               program, program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool night = argc == 3 && std::strcmp(argv[1], "--night") == 0;
  const bool dense = argc == 3 && std::strcmp(argv[1], "--dense") == 0;
  if (argc != 2 && !night && !dense) return usage(argv[0]);
  char* end = nullptr;
  const char* size = argv[argc - 1];
  const unsigned long long amount = std::strtoull(size, &end, 10);
  if (end == size || *end != '\0' || amount == 0) return usage(argv[0]);
  const std::uint64_t total = night ? amount : static_cast<std::uint64_t>(amount) << 20;

  vestra::bench::LogMaker maker(night ? 2 : 1, night ? 0 : vestra::bench::sessionSpacingFor(total));
  std::string chunk;
  while (maker.counts().bytes < total) {
    if (dense) {
      maker.appendDenseSession(chunk);
    } else {
      maker.appendSession(chunk);
    }
    if (chunk.size() >= (1u << 20) || maker.counts().bytes >= total) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return 1;
      chunk.clear();
    }
  }
  if (std::fflush(stdout) != 0) return 1;

  const vestra::bench::LogCounts& counts = maker.counts();
  std::fprintf(stderr, "bytes=%llu lines=%llu callers=%llu uploads=%llu downloads=%llu\n",
               static_cast<unsigned long long>(counts.bytes),
               static_cast<unsigned long long>(counts.lines),
               static_cast<unsigned long long>(counts.callers),
               static_cast<unsigned long long>(counts.uploads),
               static_cast<unsigned long long>(counts.downloads));
  if (dense) return 0;
  if (counts.callers >= kCounterLimit || counts.uploads >= kCounterLimit ||
      counts.downloads >= kCounterLimit) {
    std::fprintf(stderr, "%s: a count does not fit a counter file\n", argv[0]);
    return 1;
  }
  return 0;
}
