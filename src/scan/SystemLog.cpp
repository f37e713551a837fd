/*
 * Decides whether the log holds anything to process: first by the sum of its opening bytes, then,
 * where that falls short, by a search block after block for a byte that is not blank, up to the
 * first Ctrl-Z.
 */
#include "scan/SystemLog.h"

#include <algorithm>

#include "core/BoardFiles.h"
#include "host/PageMemory.h"

namespace vestra::scan {
namespace {

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool probeSystemLog(host::Host& host, host::OpenFile& log) {
  log = host::OpenFile(host, host.open(core::kSystemLogName, host::OpenMode::probe));

  host::PageMemory block(64 * 1024);
  // What the file lacks of the first record counts as zero bytes.
  std::size_t got = host::readUpTo(host, log.handle(), block.data(), 5);
  char* bytes = block.data();
  int sum = 0;
  for (std::size_t i = 0; i < got; ++i) sum += static_cast<unsigned char>(bytes[i]);
  // Five blanks sum to 160, one short. "A" CR LF sums to 88 and is left to the search.
  bool present = sum >= 161;

  std::size_t size = got;
  // The first pass searches the bytes already read, as later reads go on after them.
  while (!present && size > 0) {
    char* end = std::find(bytes, bytes + size, '\x1A');
    present =
        std::any_of(bytes, end, [](char c) { return !isBlank(static_cast<unsigned char>(c)); });
    if (end != bytes + size) break;  // the data ends at Ctrl-Z
    size = host.read(log.handle(), bytes, block.size());
  }
  if (!present) log.close();
  return present;
}

}  // namespace vestra::scan
