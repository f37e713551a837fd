// Real read-only files, with the capability that lets root write through them taken away.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/Process.h"

namespace vestra {
namespace {

using testkit::BoardDir;
using testkit::errorRecord;
using testkit::kExampleLog;

// Checks how vestra fails when file modes really forbid access, even with the tests run as root.
// setprivWorks probes once whether the capabilities that override modes can be dropped, and SetUp
// skips the test if not. Each test then fills the board, takes permissions away, and starts the
// run through runReadOnly. Files are written before they are made read-only, and afterwards the
// test looks for the error record and for files left as they were.
bool setprivWorks() {
  static const bool works =
      std::system("setpriv --bounding-set=-dac_override,-dac_read_search true >/dev/null 2>&1") ==
      0;
  return works;
}

// A program that root executes gets no capability missing from the bounding set, so modes such as
// 0444 bind the run as they would any other user.
testkit::ProcessResult runReadOnly(const std::vector<std::string>& words, const BoardDir& board) {
  std::vector<std::string> argv{"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  for (const std::string& part : testkit::vestraCommand()) argv.push_back(part);
  argv.insert(argv.end(), words.begin(), words.end());
  return testkit::runProcess(argv, board.path(), testkit::frozenClock());
}

// The board starts with only the log. With no VESTRA.ERR there, a test can expect errorRecord(75)
// as the file's whole content.
class ReadOnlyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!setprivWorks()) GTEST_SKIP() << "setpriv cannot drop capabilities here";
    if (!testkit::faketimeAvailable()) GTEST_SKIP() << "faketime is not installed";
    board.put("SYSTEM.LOG", kExampleLog);
  }
  void makeReadOnly(const char* name) { ::chmod(board.file(name).c_str(), 0444); }

  BoardDir board;
};

TEST_F(ReadOnlyFiles, UploadListIsError75AndTheLogStays) {
  board.put("VESTRA.UPL", "old\r\n");
  makeReadOnly("VESTRA.UPL");
  auto result = runReadOnly({"U"}, board);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(75));
  EXPECT_EQ(board.get("VESTRA.UPL"), "old\r\n");
  EXPECT_EQ(board.get("SYSTEM.LOG"), kExampleLog);
  EXPECT_FALSE(board.has("VESTRA.SU1"));
}

TEST_F(ReadOnlyFiles, CounterFileIsError75) {
  // The length is given because the text holds zero bytes, and without it the string would end at
  // the first.
  std::string history("\1\0\2\0\3\0\4\0\5\0", 10);
  board.put("VESTRA.SU2", history);
  makeReadOnly("VESTRA.SU2");
  auto result = runReadOnly({}, board);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(75));
  EXPECT_EQ(board.get("VESTRA.SU2"), history);
  EXPECT_FALSE(board.has("VESTRA.SU3"));
}

TEST_F(ReadOnlyFiles, ErrorLogItselfShowsTheFatalMessage) {
  board.put("VESTRA.UPL", "old\r\n");
  board.put("VESTRA.ERR", "old records\r\n");
  makeReadOnly("VESTRA.UPL");
  makeReadOnly("VESTRA.ERR");
  auto result = runReadOnly({"U"}, board);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(board.get("VESTRA.ERR"), "old records\r\n");
  // With its error log closed to it as well, the run reports the error on standard output.
  EXPECT_NE(result.output.find("Error 75 "), std::string::npos) << result.output;
}

// A directory the run may enter and write but not list: whether it holds the dated log in
// another letter case cannot be known, so the night does not put a second one beside it.
TEST_F(ReadOnlyFiles, AnArchiveDirectoryThatCannotBeListedIsError75) {
  // Mode 0300 allows entering and writing but not reading the directory. It is set back to 0755
  // right after the run, since is_empty below has to list it.
  board.makeDirectory("ARCH");
  ::chmod(board.file("ARCH").c_str(), 0300);
  auto result = runReadOnly({"U", "ARCH\\"}, board);
  ::chmod(board.file("ARCH").c_str(), 0755);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(75));
  EXPECT_NE(result.errors.find("list "), std::string::npos) << result.errors;
  EXPECT_EQ(board.get("SYSTEM.LOG"), kExampleLog);
  EXPECT_TRUE(std::filesystem::is_empty(board.file("ARCH")));
  EXPECT_FALSE(board.has("VESTRA.UPL"));
  EXPECT_FALSE(board.has("VESTRA.SU1"));
}

}  // namespace
}  // namespace vestra
