#include "host/ErrorOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vestra::host {
namespace {

// A child's standard error as a pipe hands it over: at most `chunk` bytes a read.
struct Pipe {
  std::string output;
  std::size_t chunk;
  std::size_t taken = 0;
  std::size_t readsAfterTheEnd = 0;

  std::size_t read(char* buffer, std::size_t size) {
    if (taken == output.size()) {
      ++readsAfterTheEnd;
      return 0;
    }
    std::size_t n = std::min({size, chunk, output.size() - taken});
    std::memcpy(buffer, output.data() + taken, n);
    taken += n;
    return n;
  }
};

std::string numbered(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('a' + i % 23);
  return text;
}

TEST(ErrorOutput, KeepsTheFirstBytesAndReadsThePipeToItsEnd) {
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 12289u, 100000u}) {
    for (std::size_t chunk : {1u, 7u, 4095u, 4096u, 65536u}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, " << chunk << " a read");
      Pipe pipe{numbered(size), chunk};
      std::string kept =
          keptErrorOutput([&](char* buffer, std::size_t room) { return pipe.read(buffer, room); });
      EXPECT_EQ(kept, pipe.output.substr(0, kKeptErrorOutput));
      // Everything was drained, and nothing was asked of the pipe once it said it had ended.
      EXPECT_EQ(pipe.taken, size);
      EXPECT_EQ(pipe.readsAfterTheEnd, 1u);
    }
  }
}

}  // namespace
}  // namespace vestra::host
