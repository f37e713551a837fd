// Writes a realistic board log of about the given size to standard output:
//   vestra_makelog MEBIBYTES > SYSTEM.LOG
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LogMaker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MEBIBYTES\n", argv[0]);
    return 2;
  }
  const std::size_t total = std::strtoull(argv[1], nullptr, 10) << 20;
  vestra::bench::LogMaker maker;
  std::string chunk;
  std::size_t written = 0;
  while (written < total) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) maker.appendSession(chunk);
    if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) return 1;
    written += chunk.size();
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
