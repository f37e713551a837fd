// contrib/PKZIP, the stand-in that moves the dated log into the zip archive with Info-ZIP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/BoardDir.h"
#include "support/Process.h"

namespace vestra {
namespace {

using testkit::BoardDir;
using testkit::ProcessResult;

// Archive and disk contents are compared with this byte for byte, so a conversion of the CR LF on
// the way would show.
const char kLog[] = "22.12. 00:29:31  *** Anruf auf Node 1\r\n";

// The shell's own lookup is used, with its output discarded. The status is 0 only if both programs
// are found, since the tests need unzip to look into what zip wrote.
bool zipAvailable() {
  return std::system("command -v zip >/dev/null 2>&1 && command -v unzip >/dev/null 2>&1") == 0;
}

// Each argument reaches the script as a word of its own, with no shell line in between that could
// split or expand it. Relative names are meant from the board's directory.
ProcessResult pkzip(const std::vector<std::string>& arguments, const BoardDir& board,
                    const std::vector<std::string>& environment = {}) {
  std::vector<std::string> argv{testkit::sourceDir() + "/contrib/PKZIP"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testkit::runProcess(argv, board.path(), environment);
}

// The names in `archive`, one per line.
std::string entries(const BoardDir& board, const std::string& archive) {
  return testkit::runProcess({"unzip", "-Z1", archive}, board.path()).output;
}

// With -p unzip writes nothing but the entry's bytes to standard output, so the result can be
// compared directly with the original file.
std::string entry(const BoardDir& board, const std::string& archive, const std::string& name) {
  return testkit::runProcess({"unzip", "-p", archive, name}, board.path()).output;
}

class PkzipStandIn : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so a machine without the tools reports
  // skipped tests instead of failures.
  void SetUp() override {
    if (!zipAvailable()) GTEST_SKIP() << "zip and unzip are not installed";
  }
};

// VESTRA sends the archiver's standard output to the null device: zip's reasons must come on
// standard error.
TEST_F(PkzipStandIn, WhatZipSaysGoesToStandardError) {
  BoardDir board;
  board.put("221226.LOG", kLog);
  // The board has no directory NONE, so zip cannot create the archive.
  ProcessResult result = pkzip({"-M", "NONE/SYSLOGS", "221226.LOG"}, board);
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.errors.find("zip error: Could not create output file (NONE/SYSLOGS.ZIP)"),
            std::string::npos)
      << result.errors;
  // The move may delete the log only once the archive holds it; after a failure it must still be
  // there, unchanged.
  EXPECT_EQ(board.get("221226.LOG"), kLog);
}

TEST_F(PkzipStandIn, MovesTheFileIntoTheArchiveAddingZipWhenThereIsNoExtension) {
  struct Case {
    std::string archive;
    std::string created;
  };
  // Only a dot in the last part of the path makes an extension: A.B/SYSLOGS still gets .ZIP, while
  // ARCH/OLD.ARC is kept as it is. -X/SYSLOGS checks that a path with a leading dash is not read
  // as an option.
  const Case cases[] = {
      {"ARCH/SYSLOGS", "ARCH/SYSLOGS.ZIP"},     {"SYSLOGS", "SYSLOGS.ZIP"},
      {"ARCH/SYSLOGS.ZIP", "ARCH/SYSLOGS.ZIP"}, {"ARCH/OLD.ARC", "ARCH/OLD.ARC"},
      {"A.B/SYSLOGS", "A.B/SYSLOGS.ZIP"},       {"-X/SYSLOGS", "-X/SYSLOGS.ZIP"},
  };
  for (const Case& c : cases) {
    BoardDir board;
    board.makeDirectory("ARCH");
    board.makeDirectory("A.B");
    board.makeDirectory("-X");
    board.put("221226.LOG", kLog);
    auto result = pkzip({"-M", c.archive, "221226.LOG"}, board);
    EXPECT_EQ(result.exitStatus, 0) << c.archive << ": " << result.output;
    EXPECT_EQ(result.output, "") << c.archive;
    EXPECT_FALSE(board.has("221226.LOG")) << c.archive;
    ASSERT_TRUE(board.has(c.created)) << c.archive;
    // The "./" in front keeps unzip from taking -X/SYSLOGS.ZIP for options.
    EXPECT_EQ(entries(board, "./" + c.created), "221226.LOG\n") << c.archive;
    EXPECT_EQ(entry(board, "./" + c.created, "221226.LOG"), kLog) << c.archive;
  }
}

TEST_F(PkzipStandIn, AnArchiveInAnotherLetterCaseIsTheOneUsed) {
  BoardDir board;
  board.makeDirectory("ARCH");
  board.put("211226.LOG", "yesterday\r\n");
  ASSERT_EQ(pkzip({"-M", "ARCH/syslogs.zip", "211226.LOG"}, board).exitStatus, 0);
  board.put("221226.LOG", kLog);
  // SYSLOGS with .ZIP added differs from the existing syslogs.zip only in letter case, so the log
  // must join that archive. A second file beside it would split the logs over two archives.
  auto result = pkzip({"-M", "ARCH/SYSLOGS", "221226.LOG"}, board);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_FALSE(board.has("ARCH/SYSLOGS.ZIP"));
  EXPECT_EQ(entries(board, "ARCH/syslogs.zip"), "211226.LOG\n221226.LOG\n");
}

TEST_F(PkzipStandIn, NeverReplacesAnEntryOfTheSameName) {
  BoardDir board;
  board.put("221226.LOG", kLog);
  ASSERT_EQ(pkzip({"-M", "SYSLOGS", "221226.LOG"}, board).exitStatus, 0);
  board.put("221226.LOG", "the second run of the day\r\n");
  // The "./" is a different spelling of the same entry name, and the check for an existing entry
  // must see through it.
  auto result = pkzip({"-M", "SYSLOGS", "./221226.LOG"}, board);
  EXPECT_EQ(result.exitStatus, 1) << result.output;
  // Both texts survive: the first in the archive, the second on disk.
  EXPECT_EQ(entry(board, "SYSLOGS.ZIP", "221226.LOG"), kLog);
  EXPECT_EQ(board.get("221226.LOG"), "the second run of the day\r\n");
}

TEST_F(PkzipStandIn, ExitsWithZipsStatusOrItsOwnForACallItDoesNotTake) {
  BoardDir board;
  board.put("221226.LOG", kLog);
  EXPECT_EQ(pkzip({"-M", "SYSLOGS", "MISSING.LOG"}, board).exitStatus, 12);  // nothing to do
  EXPECT_FALSE(board.has("SYSLOGS.ZIP"));
  // The one accepted form is -M, an archive and one file. These calls lack words, use another
  // switch, leave the archive name empty or add a word. All give 16, which differs from the 12
  // passed on from zip above.
  const std::vector<std::string> refused[] = {
      {},
      {"-M", "SYSLOGS"},
      {"-A", "SYSLOGS", "221226.LOG"},
      {"-M", "", "221226.LOG"},
      {"-M", "SYSLOGS", "221226.LOG", "extra"},
  };
  for (const auto& arguments : refused) {
    EXPECT_EQ(pkzip(arguments, board).exitStatus, 16) << ::testing::PrintToString(arguments);
  }
  EXPECT_EQ(board.get("221226.LOG"), kLog);
  // With an empty directory as the whole PATH, zip cannot be found; 127 is the shell's usual
  // status for that.
  BoardDir emptyBin;
  EXPECT_EQ(
      pkzip({"-M", "SYSLOGS.ZIP", "221226.LOG"}, board, {"PATH=" + emptyBin.path()}).exitStatus,
      127);
  EXPECT_EQ(board.get("221226.LOG"), kLog);
}

TEST_F(PkzipStandIn, WordsAreNamesAndNothingElse) {
  BoardDir board;
  // Read as a pattern, this name would match xa.LOG as well and move both files.
  board.put("x*.LOG", kLog);
  board.put("xa.LOG", "another file\r\n");
  // If a shell evaluated any part of this name, one of the redirections would create a file
  // CANARY. It holds no slash, so it is a valid plain file name.
  const std::string archive = "$(>CANARY);`>CANARY`'\"|>CANARY";
  auto result = pkzip({"-M", archive, "x*.LOG"}, board);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_FALSE(board.has("CANARY"));
  EXPECT_EQ(entries(board, archive + ".ZIP"), "x*.LOG\n");
  EXPECT_EQ(board.get("xa.LOG"), "another file\r\n");
}

}  // namespace
}  // namespace vestra
