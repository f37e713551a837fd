/*
 * Checks the names a night derives from the archive directory and the date stamp, and the PKZIP
 * call built from them. namesFor turns a directory word into run options and these into names,
 * which the tables compare as whole strings, so that a changed blank or slash fails. The
 * ArchiverCall tests hand the same names to a host, which makes a host path of the archive's name
 * while the command text keeps the directory as it was given.
 */
#include "archive/ArchiveNames.h"

#include <gtest/gtest.h>

#include "host/PosixHost.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::archive {
namespace {

using testkit::BoardDir;
using testkit::TestHost;

const core::DateStamp kStamp{"221226"};

ArchiveNames namesFor(const std::string& archiveDir) {
  core::RunOptions options;
  options.archiveDir = archiveDir;
  return archiveNames(options, kStamp);
}

TEST(ArchiveNames, FourNamesForEmptyAndGivenDirectories) {
  struct Case {
    std::string archiveDir;
    std::string archivedLogPath;
    std::string zipArchivePath;
    std::string archiveCommand;
  };
  // The directory is put in front as it stands, with no separator added: "arch/" gives
  // "arch/221226.LOG". The dated log inside the command carries no directory, since PKZIP finds it
  // beside SYSTEM.LOG.
  const Case cases[] = {
      {"", "221226.LOG", "SYSLOGS", "PKZIP -M SYSLOGS 221226.LOG>NUL"},
      {"C:\\ARCHIVE\\", "C:\\ARCHIVE\\221226.LOG", "C:\\ARCHIVE\\SYSLOGS",
       "PKZIP -M C:\\ARCHIVE\\SYSLOGS 221226.LOG>NUL"},
      {"arch/", "arch/221226.LOG", "arch/SYSLOGS", "PKZIP -M arch/SYSLOGS 221226.LOG>NUL"},
      {"\\", "\\221226.LOG", "\\SYSLOGS", "PKZIP -M \\SYSLOGS 221226.LOG>NUL"},
  };
  for (const Case& c : cases) {
    ArchiveNames names = namesFor(c.archiveDir);
    EXPECT_EQ(names.archivedLogPath, c.archivedLogPath) << c.archiveDir;
    EXPECT_EQ(names.datedLogName, "221226.LOG") << c.archiveDir;
    EXPECT_EQ(names.zipArchivePath, c.zipArchivePath) << c.archiveDir;
    EXPECT_EQ(names.archiveCommand, c.archiveCommand) << c.archiveDir;
  }
}

// Without Z the rename itself carries the log into the archive directory; with Z it just gives the
// dated name, and PKZIP does the moving.
TEST(ArchiveNames, RenameTargetFollowsZ) {
  core::RunOptions options;
  options.archiveDir = "ARCH\\";
  EXPECT_EQ(archiveNames(options, kStamp).renameTarget, "ARCH\\221226.LOG");
  options.zipLog = true;
  EXPECT_EQ(archiveNames(options, kStamp).renameTarget, "221226.LOG");
}

TEST(ArchiverCall, ProgramAndThreeWordsWithTheArchiveAsHostPath) {
  BoardDir board;
  board.makeDirectory("Arch");
  TestHost host(board.path());
  struct Case {
    std::string archiveDir;
    std::vector<std::string> arguments;
    std::string commandText;
  };
  // Arch exists, so ARCH is replaced by the spelling on disk; new/old does not, so its words stay
  // and just the backslash is turned.
  const Case cases[] = {
      {"", {"-M", board.path() + "/SYSLOGS", "221226.LOG"}, "PKZIP -M SYSLOGS 221226.LOG>NUL"},
      {"ARCH\\",
       {"-M", board.path() + "/Arch/SYSLOGS", "221226.LOG"},
       "PKZIP -M ARCH\\SYSLOGS 221226.LOG>NUL"},
      {"new\\old/",
       {"-M", board.path() + "/new/old/SYSLOGS", "221226.LOG"},
       "PKZIP -M new\\old/SYSLOGS 221226.LOG>NUL"},
  };
  for (const Case& c : cases) {
    host::ArchiverCall call = archiverCall(namesFor(c.archiveDir), host);
    EXPECT_EQ(call.program, "PKZIP");
    EXPECT_EQ(call.arguments, c.arguments) << c.archiveDir;
    EXPECT_EQ(call.commandText, c.commandText) << c.archiveDir;
  }
}

TEST(ArchiverCall, ArchiveThatLooksLikeAnOptionIsMadeAPath) {
  // The leading "./" keeps the archiver from reading a name that begins with "-" as a switch.
  host::PosixHost here(".");  // relative names stay relative here
  EXPECT_EQ(archiverCall(namesFor("-X\\"), here).arguments,
            (std::vector<std::string>{"-M", "./-X/SYSLOGS", "221226.LOG"}));
  EXPECT_EQ(archiverCall(namesFor("--help/"), here).arguments[1], "./--help/SYSLOGS");
  EXPECT_EQ(archiverCall(namesFor(""), here).arguments[1], "SYSLOGS");
}

}  // namespace
}  // namespace vestra::archive
