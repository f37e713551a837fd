#include "host/PosixHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/RunError.h"
#include "support/BoardDir.h"

namespace vestra::host {
namespace {

using testkit::BoardDir;

TEST(PosixHostPath, BackslashesExistingCaseAndUpperCasedNewName) {
  BoardDir board;
  board.makeDirectory("Arch/old");
  PosixHost host(board.path());
  EXPECT_EQ(host.hostPath("ARCH\\SYSLOGS"), board.path() + "/Arch/SYSLOGS");
  EXPECT_EQ(host.hostPath("arch/OLD\\syslogs"), board.path() + "/Arch/old/SYSLOGS");
  EXPECT_EQ(host.hostPath("NEW\\SYSLOGS"), board.path() + "/NEW/SYSLOGS");
  std::string absolute = board.path() + "/new";
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(host.hostPath(absolute), board.path() + "/NEW");
}

TEST(PosixHostPath, RelativeBoardDirectoryYieldsPathsThatHoldFromAnywhere) {
  BoardDir board;
  board.put("SYSTEM.LOG", "x");
  std::string relative = std::filesystem::relative(board.path()).string();
  ASSERT_NE(relative.front(), '/');
  PosixHost host(relative);
  std::string path = host.hostPath("system.log");
  EXPECT_EQ(path.front(), '/') << path;
  EXPECT_TRUE(std::filesystem::equivalent(path, board.file("SYSTEM.LOG"))) << path;
}

TEST(PosixHostPathKind, DanglingLinkTakesTheName) {
  BoardDir board;
  board.put("FILE", "x");
  board.makeDirectory("DIR");
  std::filesystem::create_symlink(board.file("GONE"), board.file("LINK"));
  PosixHost host(board.path());
  EXPECT_EQ(host.pathKind("file"), PathKind::file);
  EXPECT_EQ(host.pathKind("DIR\\"), PathKind::directory);
  EXPECT_EQ(host.pathKind("GONE"), PathKind::missing);
  EXPECT_EQ(host.pathKind("link"), PathKind::other);
}

TEST(PosixHostRename, NeverReplacesATargetInAnyLetterCase) {
  BoardDir board;
  board.put("SYSTEM.LOG", "today");
  board.makeDirectory("ARCH");
  board.put("ARCH/221226.log", "yesterday's archive");
  std::filesystem::create_symlink(board.file("GONE"), board.file("ARCH/231226.LOG"));
  PosixHost host(board.path());
  for (const char* target : {"ARCH\\221226.LOG", "arch/221226.LOG", "ARCH\\231226.LOG"}) {
    try {
      host.rename("SYSTEM.LOG", target);
      FAIL() << target;
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), error::kAccess) << target;
    }
  }
  EXPECT_EQ(board.get("SYSTEM.LOG"), "today");
  EXPECT_EQ(board.get("ARCH/221226.log"), "yesterday's archive");
  host.rename("system.log", "arch\\241226.LOG");
  EXPECT_EQ(board.get("ARCH/241226.LOG"), "today");
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
}

}  // namespace
}  // namespace vestra::host
