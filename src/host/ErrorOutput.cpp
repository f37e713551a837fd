/*
 * Reads until readSome yields 0; once 4096 bytes are kept, each append adds 0 and the loop only
 * drains.
 */
#include "host/ErrorOutput.h"

#include <algorithm>

namespace vestra::host {

std::string keptErrorOutput(const std::function<std::size_t(char*, std::size_t)>& readSome) {
  std::string kept;
  char buffer[4096];
  while (std::size_t got = readSome(buffer, sizeof buffer)) {
    kept.append(buffer, std::min(got, kKeptErrorOutput - kept.size()));
  }
  return kept;
}

}  // namespace vestra::host
