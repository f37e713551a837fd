#include "host/PageMemory.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/Dispatch.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::host {
namespace {

TEST(PageMemory, StartsOnAPageBoundary) {
  for (std::size_t size : {std::size_t{1}, kPageSize, 3 * kPageSize + 5, std::size_t{1} << 20}) {
    PageMemory memory(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.data()) % kPageSize, 0u) << size;
  }
}

// The kernel copies on its fast path only when a buffer and the file position it meets fall
// at the same place within a page: every large read of the log and write of a list and chart
// of a night, read ahead by threads, lists of many flushes appended to files of odd sizes.
TEST(PageMemory, EveryLargeTransferOfANightIsInStepWithItsFile) {
  testkit::BoardDir board;
  std::string log;
  char line[256];
  for (int session = 0; session < 20000; ++session) {
    std::snprintf(line, sizeof line,
                  "22.12. 00:%02d:01  *** Anruf auf Node 1\r\n"
                  "22.12. 00:%02d:02  Anrufer: Nummer %d aus Quelte\r\n"
                  "22.12. 00:%02d:10  Upload: DATEI%05d.ZIP %d Bytes\r\n",
                  session % 60, session % 60, session, session % 60, session, session * 7);
    log += line;
    std::snprintf(line, sizeof line, "22.12. 00:%02d:20  Download: DATEI%05d.ZIP\r\n", session % 60,
                  session);
    log += line;
  }
  board.put("SYSTEM.LOG", log);
  board.put("VESTRA.UPL", "yesterday's uploads\r\n");
  board.put("VESTRA.DWL", std::string(4097, 'x'));
  board.makeDirectory("ARCH");
  testkit::TestHost host(board.path());
  ASSERT_EQ(app::run(host, "U D W G ARCH/"), app::kExitOk);
  int large = 0;
  for (const testkit::Transfer& transfer : host.transfers()) {
    if (transfer.size < kPageSize) continue;
    ++large;
    EXPECT_EQ(transfer.memoryInPage, transfer.fileInPage)
        << testkit::callKindName(transfer.kind) << " " << transfer.subject << " of "
        << transfer.size << " bytes";
  }
  EXPECT_GT(large, 20) << "the log's blocks and the lists' flushes";
}

}  // namespace
}  // namespace vestra::host
