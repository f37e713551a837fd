/*
 * Checks the verdict on whether the board has a log worth reading, along with the side effects of
 * asking. Each case puts a SYSTEM.LOG on a fresh board and passes an OpenFile that the probe
 * leaves open only when the log counts as present. Blanks, tabs and line ends alone do not make a
 * log.
 */
#include "scan/SystemLog.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::scan {
namespace {

using testkit::BoardDir;
using testkit::TestHost;

TEST(ProbeSystemLog, Verdicts) {
  struct Case {
    std::string bytes;
    bool present;
  };
  // Five blanks add up to 160 and are not enough, while four blanks and "!" reach 161. A Ctrl-Z as
  // the first byte does not hide what follows, but behind two blank lines it ends the data.
  const Case cases[] = {
      {"", false},
      {"     ", false},
      {"\r\n", false},
      {" \t\r\n \t\r\n\r\n   ", false},
      {"ABC", true},                           // 198, shorter than one record
      {"    !", true},                         // 161
      {"\x1A" + std::string(100, 'x'), true},  // the Ctrl-Z counts as 26; 26 + 4 * 120 > 160
      {"\r\n\r\n\r\n12-22-2026 00:01:02 *** caller", true},  // the mended case: blank lines first
      {"\r\n\r\n\x1A"
       "data after the end",
       false},
      {std::string(200000, ' ') + "x", true},  // found past the first block
      {"x", true},                             // one character is a log, though 120 < 161
      {"     x", true},                        // five blanks and one character: 280
  };
  for (const Case& c : cases) {
    BoardDir board;
    board.put("SYSTEM.LOG", c.bytes);
    TestHost host(board.path());
    host::OpenFile log;
    EXPECT_EQ(probeSystemLog(host, log), c.present)
        << ::testing::PrintToString(c.bytes.substr(0, 40));
    EXPECT_EQ(log.isOpen(), c.present) << "a present log stays open for the night";
    log = host::OpenFile();
    EXPECT_EQ(board.get("SYSTEM.LOG"), c.bytes) << "the probe changes nothing";
  }
}

TEST(ProbeSystemLog, AbsentLogIsCreatedEmpty) {
  BoardDir board;
  TestHost host(board.path());
  host::OpenFile log;
  EXPECT_FALSE(probeSystemLog(host, log));
  EXPECT_EQ(board.get("SYSTEM.LOG"), "");
}

TEST(ProbeSystemLog, ReadOnlyLogIsAccessDenied) {
  BoardDir board;
  board.put("SYSTEM.LOG", "a log");
  TestHost host(board.path());
  // Makes the first open fail with EACCES. Taking away the write permission would not do for a run
  // as root, which ignores it.
  host.failCall(testkit::CallKind::open, 1, EACCES);
  try {
    host::OpenFile log;
    probeSystemLog(host, log);
    FAIL();
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 75);
  }
}

}  // namespace
}  // namespace vestra::scan
