// The POSIX host's calls where the system refuses them: each refusal is a core::RunError, never a
// silent success, and a rename that fails half way leaves the file under its old name only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/RunError.h"
#include "host/PosixHost.h"
#include "support/BoardDir.h"

namespace vestra::host {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;

bool throwsRunError(const std::function<void()>& call) {
  try {
    call();
  } catch (const core::RunError&) {
    return true;
  }
  return false;
}

TEST(PosixHostErrors, SyncsThatCannotBeDoneThrow) {
  BoardDir board;
  board.put("VESTRA.SU1", "0123456789");
  board.makeDirectory("ARCH");
  PosixHost host(board.path());
  FileHandle file = host.open("VESTRA.SU1", OpenMode::update);
  host.sync(file);
  host.close(file);
  EXPECT_TRUE(throwsRunError([&] { host.sync(file); })) << "a closed handle";
  // The directory asked for, not the board's: that one is there.
  EXPECT_TRUE(throwsRunError([&] { host.syncDirectory("MISSING\\SYSLOGS.ZIP"); }));
  EXPECT_FALSE(throwsRunError([&] { host.syncDirectory("ARCH\\SYSLOGS.ZIP"); }));
  EXPECT_FALSE(throwsRunError([&] { host.syncDirectory(""); }));
}

TEST(PosixHostErrors, ATruncateThroughAHandleThatOnlyReadsThrowsAndCutsNothing) {
  BoardDir board;
  board.put("VESTRA.UPL", "line one\r\nline two\r\n");
  PosixHost host(board.path());
  FileHandle file = host.open("VESTRA.UPL", OpenMode::read);
  EXPECT_TRUE(throwsRunError([&] { host.truncate(file, 10); }));
  host.close(file);
  EXPECT_EQ(board.get("VESTRA.UPL"), "line one\r\nline two\r\n");
}

TEST(PosixHostErrors, TheIdentityOfALinkIsTheFileBehindIt) {
  BoardDir board;
  board.put("REAL.LOG", "the log's bytes");
  fs::create_symlink("REAL.LOG", board.file("SYSTEM.LOG"));
  PosixHost host(board.path());
  std::optional<FileIdentity> viaLink = host.identify("SYSTEM.LOG");
  std::optional<FileIdentity> file = host.identify("REAL.LOG");
  ASSERT_TRUE(viaLink && file);
  EXPECT_TRUE(viaLink->sameFileAs(*file));
  EXPECT_EQ(viaLink->size, 15u);
  FileHandle opened = host.open("SYSTEM.LOG", OpenMode::read);
  EXPECT_TRUE(host.identify(opened).sameFileAs(*viaLink)) << "what a read of the name sees";
  host.close(opened);
}

// A file system without no-replace renames, as the kernel or the file system says it.
class NoNoReplaceHost : public PosixHost {
 public:
  NoNoReplaceHost(std::string board, int failure)
      : PosixHost(std::move(board)), failure_(failure) {}

 protected:
  int renameWithoutReplacing(const char*, const char*) override {
    errno = failure_;
    return -1;
  }

 private:
  int failure_;
};

TEST(PosixHostErrors, ANoReplaceRenameFallsBackOnEitherRefusal) {
  for (int failure : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(failure == EINVAL ? "EINVAL" : "ENOSYS");
    BoardDir board;
    board.put("SYSTEM.LOG", "today");
    board.makeDirectory("ARCH");
    NoNoReplaceHost host(board.path(), failure);
    host.rename("SYSTEM.LOG", "ARCH\\221226.LOG");
    EXPECT_FALSE(board.has("SYSTEM.LOG"));
    EXPECT_EQ(board.get("ARCH/221226.LOG"), "today");
  }
  BoardDir board;
  board.put("SYSTEM.LOG", "today");
  NoNoReplaceHost host(board.path(), EIO);
  EXPECT_TRUE(throwsRunError([&] { host.rename("SYSTEM.LOG", "221226.LOG"); }))
      << "any other refusal is the rename's failure";
  EXPECT_EQ(board.get("SYSTEM.LOG"), "today");
  EXPECT_FALSE(board.has("221226.LOG"));
}

// Another program takes the target's name between the check and the rename.
class RacedHost : public PosixHost {
 public:
  using PosixHost::PosixHost;

 protected:
  int renameWithoutReplacing(const char* from, const char* to) override {
    testkit::writeFile(to, "another program's");
    return PosixHost::renameWithoutReplacing(from, to);
  }
};

TEST(PosixHostErrors, ATargetThatAppearsJustBeforeTheRenameIsNeverReplaced) {
  BoardDir board;
  board.put("SYSTEM.LOG", "today");
  RacedHost host(board.path());
  EXPECT_TRUE(throwsRunError([&] { host.rename("SYSTEM.LOG", "221226.LOG"); }));
  EXPECT_EQ(board.get("221226.LOG"), "another program's");
  EXPECT_EQ(board.get("SYSTEM.LOG"), "today");
}

// Whoever may write the board directory links a file from outside in under a list's name and,
// the moment it is opened, puts a file of its own under the name: the outside file has one
// name again when the host looks at it, but the list's name no longer leads to it.
class UnlinkedAfterOpenHost : public PosixHost {
 public:
  using PosixHost::PosixHost;
  std::string swapIn;  // the file put under the name after the open

 protected:
  int openBoardFile(const char* path, int flags) override {
    int fd = PosixHost::openBoardFile(path, flags);
    if (fd >= 0 && !swapIn.empty()) {
      testkit::writeFile(swapIn, "the board user's own");
      EXPECT_EQ(::rename(swapIn.c_str(), path), 0);
    }
    return fd;
  }
};

TEST(PosixHostErrors, AHardLinkTakenAwayJustAfterTheOpenIsStillRefused) {
  BoardDir board;
  BoardDir outside;
  outside.put("file", "never to be written\r\n");
  for (OpenMode mode : {OpenMode::append, OpenMode::output, OpenMode::record}) {
    ASSERT_EQ(::link(outside.file("file").c_str(), board.file("VESTRA.UPL").c_str()), 0);
    UnlinkedAfterOpenHost host(board.path());
    host.swapIn = board.file("swap.tmp");
    try {
      host.close(host.open("VESTRA.UPL", mode));
      ADD_FAILURE() << "opened with mode " << static_cast<int>(mode);
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), core::error::kAccess);
    }
    EXPECT_EQ(outside.get("file"), "never to be written\r\n");
    ASSERT_EQ(::unlink(board.file("VESTRA.UPL").c_str()), 0);
  }
}

// An append-only directory takes new names but lets none go, not even for root.
class AppendOnlyDirectory {
 public:
  explicit AppendOnlyDirectory(std::string path) : path_(std::move(path)) {
    set_ = std::system(("chattr +a '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~AppendOnlyDirectory() {
    if (set_) {
      EXPECT_EQ(std::system(("chattr -a '" + path_ + "'").c_str()), 0);
    }
  }
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

TEST(PosixHostErrors, AFallbackWhoseUnlinkFailsTakesItsLinkBack) {
  BoardDir board;
  board.makeDirectory("IN");
  board.put("IN/SYSTEM.LOG", "today");
  board.makeDirectory("ARCH");
  AppendOnlyDirectory appendOnly(board.file("IN"));
  if (!appendOnly.set()) GTEST_SKIP() << "chattr +a does not work here (not root, or tmpfs)";
  NoNoReplaceHost host(board.path(), ENOSYS);
  EXPECT_TRUE(throwsRunError([&] { host.rename("IN\\SYSTEM.LOG", "ARCH\\221226.LOG"); }));
  EXPECT_EQ(board.get("IN/SYSTEM.LOG"), "today");
  EXPECT_FALSE(board.has("ARCH/221226.LOG")) << "never under both names";
  struct stat st;
  ASSERT_EQ(::stat(board.file("IN/SYSTEM.LOG").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

}  // namespace
}  // namespace vestra::host
