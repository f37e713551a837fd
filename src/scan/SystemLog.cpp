#include "scan/SystemLog.h"

#include <algorithm>
#include <array>

namespace vestra::scan {
namespace {

bool isBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

bool probeSystemLog(host::Host& host, host::OpenFile& log) {
  log = host::OpenFile(host, host.open(kSystemLogName, host::OpenMode::probe));

  std::array<char, 64 * 1024> block;
  // What the file lacks of the first record counts as zero bytes.
  std::size_t got = host::readUpTo(host, log.handle(), block.data(), 5);
  int sum = 0;
  for (std::size_t i = 0; i < got; ++i) sum += static_cast<unsigned char>(block[i]);
  bool present = sum >= 161;

  std::size_t size = got;
  while (!present && size > 0) {
    auto end = std::find(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size), '\x1A');
    present = std::any_of(block.begin(), end,
                          [](char c) { return !isBlank(static_cast<unsigned char>(c)); });
    if (end != block.begin() + static_cast<std::ptrdiff_t>(size)) break;  // the data ends at Ctrl-Z
    size = host.read(log.handle(), block.data(), block.size());
  }
  if (!present) log.close();
  return present;
}

}  // namespace vestra::scan
