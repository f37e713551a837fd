// The night reads as many bytes of the log as it found when it began: a log cut short under
// it is error 62, by one byte as by many, at the block where the bytes run out.
#include "scan/LogBlocks.h"

#include <gtest/gtest.h>

#include <string>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::scan {
namespace {

using testkit::BoardDir;

// The error number reading `size` bytes of a log of `bytes` in blocks gives; 0 for none.
int readAll(const std::string& bytes, std::uint64_t size, std::size_t blockSize) {
  BoardDir board;
  board.put("SYSTEM.LOG", bytes);
  testkit::TestHost host(board.path());
  host::OpenFile log(host, host.open("SYSTEM.LOG", host::OpenMode::read));
  try {
    LogBlocks blocks(host, LogSource{log.handle(), size}, blockSize, ReadAhead::always);
    std::uint64_t seen = 0;
    while (const LogBlock* block = blocks.next()) seen += block->size;
    EXPECT_EQ(seen, size);
  } catch (const core::RunError& e) {
    return e.number();
  }
  return 0;
}

TEST(LogBlocks, ALogShorterThanTheNightsSizeIsError62) {
  std::string log;
  for (int i = 0; i < 300; ++i) log += "22.12. 00:29:31  *** Anruf auf Node 1\r\n";
  for (std::size_t blockSize : {std::size_t{4096}, log.size(), log.size() + 4096}) {
    SCOPED_TRACE("blocks of " + std::to_string(blockSize));
    EXPECT_EQ(readAll(log, log.size(), blockSize), 0);
    EXPECT_EQ(readAll(log, log.size() + 1, blockSize), 62);
    EXPECT_EQ(readAll(log, log.size() + 5000, blockSize), 62);
  }
}

}  // namespace
}  // namespace vestra::scan
