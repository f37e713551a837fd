// --history reads the three counter files and changes nothing; a file it cannot read ends it
// with status 1, like any run that failed.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/Dispatch.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::app {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::TestHost;

TEST(History, ACounterFileThatCannotBeReadEndsItWithStatus1) {
  for (const char* counter : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
    SCOPED_TRACE(counter);
    BoardDir board;
    for (const char* name : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
      board.put(name, std::string("\1\0\2\0\3\0\4\0\5\0", 10));
    }
    TestHost host(board.path());
    host.failCallOn(CallKind::read, counter, 1, EIO);
    EXPECT_EQ(run(host, "--history"), kExitError);
    EXPECT_EQ(host.screen.find("Five-day history"), std::string::npos) << "no table of guesses";
    EXPECT_NE(host.diagnostics.find("error"), std::string::npos) << host.diagnostics;
    EXPECT_FALSE(board.has("VESTRA.ERR")) << "it changes nothing";
  }
}

}  // namespace
}  // namespace vestra::app
