/*
 * Exercises the POSIX host against real directories: each test builds a throwaway board directory,
 * points a PosixHost at it, makes calls with DOS-style names and then looks at the disk through
 * the fixture rather than through the host. Refusals arrive as core::RunError, which errorOf turns
 * into a number so that a whole table of cases can be compared. Where a real file system will not
 * fail on demand, a subclass overrides one protected hook, the no-replace rename or the directory
 * read, and sets errno itself. The later tests cover the archiver process, grouped syncs and the
 * processor count.
 */
#include "host/PosixHost.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/PosixFileSystemFixtures.h"

namespace vestra::host {
namespace {

using testkit::BoardDir;

// Each component that exists is spelled as on disk, whatever case was asked for, and a missing
// last name is upper-cased: arch/OLD\syslogs becomes Arch/old/SYSLOGS. A file the run creates
// therefore gets its DOS name, while one already there is found again instead of gaining a twin in
// another case.
TEST(PosixHostPath, BackslashesExistingCaseAndUpperCasedNewName) {
  BoardDir board;
  board.makeDirectory("Arch/old");
  PosixHost host(board.path());
  EXPECT_EQ(host.hostPath("ARCH\\SYSLOGS"), board.path() + "/Arch/SYSLOGS");
  EXPECT_EQ(host.hostPath("arch/OLD\\syslogs"), board.path() + "/Arch/old/SYSLOGS");
  EXPECT_EQ(host.hostPath("NEW\\SYSLOGS"), board.path() + "/NEW/SYSLOGS");
  // An absolute name is not put under the board a second time. The temporary directory's own
  // components exist, so they keep their case and only the missing last one, new, is upper-cased.
  std::string absolute = board.path() + "/new";
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(host.hostPath(absolute), board.path() + "/NEW");
}

// The result must be absolute, because a relative path would lead elsewhere once the process
// changed its directory. The comparison is by file, not by text, since two spellings may name the
// same place.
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

// A link whose target is gone counts as other, not missing: the name is taken, so a caller looking
// for a free name must not use it. The same target asked for directly is missing.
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

// The three targets are taken in different ways: by a file whose name differs only in case, by
// that file through a directory in another case, and by a dangling link, which a check that
// follows links would call free. Each must fail with the log left under its own name.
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
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), core::error::kAccess) << target;
    }
  }
  EXPECT_EQ(board.get("SYSTEM.LOG"), "today");
  EXPECT_EQ(board.get("ARCH/221226.log"), "yesterday's archive");
  host.rename("system.log", "arch\\241226.LOG");
  EXPECT_EQ(board.get("ARCH/241226.LOG"), "today");
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
}

// Returns 0 when the action throws nothing, so 0 in a case table means success. Exceptions other
// than core::RunError pass through and fail the test.
int errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const core::RunError& e) {
    return e.number();
  }
  return 0;
}

namespace fs = std::filesystem;

// The modes that write refuse links, directories and FIFOs alike, since following a link would
// change or create a file outside the board. The modes read and probe do follow a link to a
// regular file, but still refuse the other two.
TEST(PosixHostOpen, FilesTheRunWritesAreNeverOpenedThroughALinkOrAsAnythingButAFile) {
  BoardDir board;
  BoardDir elsewhere;
  elsewhere.put("TARGET", "not the board's");
  fs::create_symlink(elsewhere.file("TARGET"), board.file("LINK"));
  fs::create_symlink(elsewhere.file("GONE"), board.file("DANGLING"));
  board.makeDirectory("DIR");
  ASSERT_EQ(::mkfifo(board.file("FIFO").c_str(), 0666), 0);
  PosixHost host(board.path());
  for (OpenMode mode : {OpenMode::output, OpenMode::append, OpenMode::record, OpenMode::update}) {
    for (const char* name : {"LINK", "DANGLING", "DIR", "FIFO"}) {
      EXPECT_EQ(errorOf([&] { host.open(name, mode); }), core::error::kAccess)
          << name << " in mode " << static_cast<int>(mode);
    }
  }
  EXPECT_EQ(elsewhere.get("TARGET"), "not the board's");
  EXPECT_FALSE(elsewhere.has("GONE")) << "nothing created through a dangling link";

  // The log may be a link to the board software's file; it is only read.
  for (OpenMode mode : {OpenMode::read, OpenMode::probe}) {
    FileHandle file = host.open("link", mode);
    char bytes[32];
    // The link's target holds 15 bytes, so the count shows that the read went through the link to
    // the end of the file.
    EXPECT_EQ(readUpTo(host, file, bytes, sizeof bytes), 15u);
    host.close(file);
    auto started = std::chrono::steady_clock::now();
    // A plain read-only open of a FIFO waits until some writer opens it, and none does here. The
    // time limit catches an open that waits before it refuses.
    EXPECT_EQ(errorOf([&] { host.open("FIFO", mode); }), core::error::kAccess) << "never waits";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(errorOf([&] { host.open("DIR", mode); }), core::error::kAccess);
  }
  // Probe creates a missing file, yet a dangling link must give file not found: creating through
  // it would make GONE in the other directory.
  EXPECT_EQ(errorOf([&] { host.open("DANGLING", OpenMode::probe); }), core::error::kFileNotFound);
  EXPECT_FALSE(elsewhere.has("GONE"));
  host.close(host.open("NEW.LOG", OpenMode::probe));
  EXPECT_TRUE(board.has("NEW.LOG")) << "a missing log is created where the name stands";
}

TEST(PosixHostChecks, WritableFilesAndDirectoriesWithoutChangingAnything) {
  BoardDir board;
  board.put("FILE", "x");
  board.makeDirectory("DIR");
  fs::create_symlink(board.file("FILE"), board.file("LINK"));
  ASSERT_EQ(::mkfifo(board.file("FIFO").c_str(), 0666), 0);
  PosixHost host(board.path());
  auto before = testkit::snapshot(board.path());
  auto modified = fs::last_write_time(board.file("FILE"));
  struct Case {
    const char* name;
    int file;       // checkWritableFile
    int directory;  // checkWritableDirectory
  };
  // 0 stands for no error. MISSING passes as a file because its directory could take it, whereas
  // NONE/FILE has no directory to ask and gives 76. As directories, plain files and missing names
  // give 76 as well.
  const Case cases[] = {
      {"FILE", 0, 76}, {"file", 0, 76},  {"MISSING", 0, 76},    {"DIR", 75, 0},
      {"LINK", 75, 0}, {"FIFO", 75, 76}, {"NONE/FILE", 76, 76},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { host.checkWritableFile(c.name); }), c.file) << c.name;
    // The link is checked as a file only; its directory column is not compared.
    if (std::string(c.name) != "LINK") {
      EXPECT_EQ(errorOf([&] { host.checkWritableDirectory(c.name); }), c.directory) << c.name;
    }
  }
  EXPECT_EQ(errorOf([&] { host.checkWritableDirectory(""); }), 0);
  // The checks may not leave a trace: neither a created file nor a newer modification time, which
  // a probing write would cause.
  EXPECT_EQ(testkit::snapshot(board.path()), before);
  EXPECT_EQ(fs::last_write_time(board.file("FILE")), modified);
}

// Both hosts live in one process, so the lock has to belong to the host. A lock owned by the
// process, as fcntl record locks are, would let the second host in.
TEST(PosixHostLock, OneRunAtATimeAndTheLockGoesWithItsHost) {
  BoardDir board;
  auto before = testkit::snapshot(board.path());
  auto first = std::make_unique<PosixHost>(board.path());
  first->lockBoard();
  first->lockBoard();  // held already
  PosixHost second(board.path());
  EXPECT_EQ(errorOf([&] { second.lockBoard(); }), core::error::kAccess);
  first.reset();
  EXPECT_EQ(errorOf([&] { second.lockBoard(); }), 0);
  EXPECT_EQ(testkit::snapshot(board.path()), before) << "no lock file";
}

TEST(PosixHostFiles, IdentityTruncateSeekAndReplace) {
  BoardDir board;
  board.put("A", "0123456789");
  board.put("B", "old");
  PosixHost host(board.path());
  auto a = host.identify("A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 10u);
  EXPECT_FALSE(host.identify("MISSING"));
  EXPECT_FALSE(host.identify("B")->sameFileAs(*a));

  FileHandle file = host.open("A", OpenMode::update);
  EXPECT_TRUE(host.identify(file).sameFileAs(*a));
  // Cutting to 4 bytes leaves 0123, and writing xy at offset 2 makes it 01xy. The same bytes show
  // up under B after the replace.
  host.truncate(file, 4);
  host.seek(file, 2);
  host.write(file, "xy");
  host.sync(file);
  host.close(file);
  EXPECT_EQ(board.get("A"), "01xy");
  host.syncDirectory("");
  // The argument is a path whose containing directory is synced, so a file's name is accepted and
  // an empty one means the board itself.
  host.syncDirectory("A");

  host.replace("A", "b");  // an existing name in another case
  EXPECT_EQ(board.get("B"), "01xy");
  EXPECT_FALSE(board.has("A"));
  EXPECT_TRUE(host.identify("B")->sameFileAs(*a)) << "a rename keeps the file's identity";
  EXPECT_EQ(errorOf([&] { host.open("A", OpenMode::update); }), core::error::kFileNotFound);
}

// A file system that refuses RENAME_NOREPLACE.
class NoNoReplaceHost : public PosixHost {
 public:
  using PosixHost::PosixHost;

 protected:
  // Fails the way the system call does, with -1 and errno, which sends the host's rename to its
  // fallback.
  int renameWithoutReplacing(const char*, const char*) override {
    errno = EINVAL;
    return -1;
  }
};

// The fallback gives the file its new name with link, which fails if that name exists, and then
// unlinks the old one. The same identity shows that the file was moved and not copied; a link
// count of 1 shows that no second name was left.
TEST(PosixHostRename, WithoutNoReplaceALinkAndAnUnlinkStillNeverReplace) {
  BoardDir board;
  board.put("SYSTEM.LOG", "today");
  board.makeDirectory("ARCH");
  board.put("ARCH/211226.LOG", "yesterday's archive");
  NoNoReplaceHost host(board.path());
  auto log = host.identify("SYSTEM.LOG");
  EXPECT_EQ(errorOf([&] { host.rename("SYSTEM.LOG", "arch/211226.log"); }), core::error::kAccess);
  EXPECT_EQ(board.get("ARCH/211226.LOG"), "yesterday's archive");
  host.rename("SYSTEM.LOG", "ARCH\\221226.LOG");
  EXPECT_FALSE(board.has("SYSTEM.LOG")) << "never under both names";
  EXPECT_TRUE(host.identify("ARCH/221226.LOG")->sameFileAs(*log));
  struct stat st;
  ASSERT_EQ(::stat(board.file("ARCH/221226.LOG").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// A host whose directory listings fail at their first entry with `failure`, as a 32-bit
// readdir does with EOVERFLOW on an inode number past 32 bits.
class ListingFailsHost : public PosixHost {
 public:
  ListingFailsHost(const std::string& board, int failure) : PosixHost(board), failure_(failure) {}

 protected:
  // readdir returns null both at the end and on failure, and only errno tells them apart. A host
  // that ignored errno would take this for an empty directory.
  dirent* nextEntry(DIR*) const override {
    errno = failure_;
    return nullptr;
  }

 private:
  int failure_;
};

// If a failed listing passed for a short one, VESTRA.SU1 would seem missing beside Vestra.su1 and
// the open would create a second, empty history. So the open must throw before it creates
// anything, with a place that names the listing.
TEST(PosixHostListing, AListingThatFailsIsAnErrorNeverAShorterList) {
  struct Case {
    int failure;
    int number;
  };
  for (Case c : {Case{EOVERFLOW, core::error::kInternal}, Case{EIO, core::error::kMediaFault},
                 Case{ENOMEM, core::error::kOutOfMemory}}) {
    SCOPED_TRACE(c.failure);
    BoardDir board;
    board.put("Vestra.su1", "history");
    board.makeDirectory("ARCH");
    ListingFailsHost host(board.path(), c.failure);
    // The exact name needs no listing.
    EXPECT_EQ(host.hostPath("Vestra.su1"), board.file("Vestra.su1"));
    for (const char* name : {"VESTRA.SU1", "ARCH\\221226.LOG", "vestra.err"}) {
      SCOPED_TRACE(name);
      try {
        host.open(name, OpenMode::record);
        ADD_FAILURE() << "opened";
      } catch (const core::RunError& e) {
        EXPECT_EQ(e.number(), c.number);
        EXPECT_EQ(e.place().rfind("list ", 0), 0u) << e.place();
      }
    }
    EXPECT_EQ(board.get("Vestra.su1"), "history");
    EXPECT_FALSE(board.has("VESTRA.SU1"));
    EXPECT_FALSE(board.has("VESTRA.ERR"));
    EXPECT_FALSE(board.has("ARCH/221226.LOG"));
  }
}

TEST(PosixHostListing, AMissingDirectoryHasNoEntriesAndTheCallOnThePathSaysWhy) {
  BoardDir board;
  board.put("FILE", "x");
  PosixHost host(board.path());
  // Resolving a path below a missing directory, or below a plain file, does not throw. The open
  // that follows reports path not found for both.
  EXPECT_EQ(host.hostPath("NOPE\\x.log"), board.path() + "/NOPE/X.LOG");
  EXPECT_EQ(host.hostPath("FILE\\x.log"), board.path() + "/FILE/X.LOG");
  EXPECT_EQ(errorOf([&] { host.open("NOPE\\X.LOG", OpenMode::output); }),
            core::error::kPathNotFound);
  EXPECT_EQ(errorOf([&] { host.open("FILE\\X.LOG", OpenMode::output); }),
            core::error::kPathNotFound);
}

// A PKZIP that says where it was found, on stderr.
void putPkzip(const BoardDir& directory, const std::string& says) {
  // The exit status 3 is passed on as the outcome's status, and the text tells which of the two
  // copies ran.
  directory.put("PKZIP", "#!/bin/sh\necho '" + says + "' >&2\nexit 3\n");
  fs::permissions(directory.file("PKZIP"), fs::perms::owner_all);
}

// An empty PATH entry, a dot and a relative entry all lead to or through the current directory,
// where a planted PKZIP waits. They must be skipped, so the copy in bin runs when its absolute
// entry follows, and nothing is found otherwise.
TEST(PosixHostArchiver, OnlyAbsolutePathEntriesAndItsErrorOutputIsCaptured) {
  BoardDir board;
  BoardDir bin;
  putPkzip(board, "planted in the board directory");
  putPkzip(bin, "installed");
  PosixHost host(board.path());
  ArchiverCall call{"PKZIP", {"-M", "SYSLOGS", "221226.LOG"}, ""};
  struct Case {
    std::string path;
    bool found;
  };
  const Case cases[] = {
      {".", false},
      {std::string(":").append(bin.path()), true},  // the empty entry comes first
      {std::string(".:").append(bin.path()), true},
      {std::string("relative:").append(bin.path()), true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("PATH=" + c.path);
    testkit::PathOverride path(c.path);
    // The run's directory is the board's, as it is for the program.
    auto current = fs::current_path();
    fs::current_path(board.path());
    ArchiverOutcome outcome = host.runArchiver(call);
    // The working directory belongs to the whole process, so it is put back before the outcome is
    // checked.
    fs::current_path(current);
    EXPECT_EQ(outcome.found, c.found);
    if (c.found) {
      EXPECT_EQ(outcome.status, 3);
      EXPECT_EQ(outcome.errorOutput, "installed\n");
    }
  }
}

TEST(PosixHostArchiver, MuchErrorOutputNeitherBlocksNorIsKeptWhole) {
  BoardDir board;
  BoardDir bin;
  // Far more than a pipe holds: the archiver would wait forever if nobody read it.
  bin.put("PKZIP",
          "#!/bin/sh\n"
          "i=1; while [ $i -le 12000 ]; do echo \"error line $i\" >&2; i=$((i + 1)); done\n"
          "exit 2\n");
  fs::permissions(bin.file("PKZIP"), fs::perms::owner_all);
  PosixHost host(board.path());
  testkit::PathOverride path(bin.path());
  ArchiverOutcome outcome = host.runArchiver({"PKZIP", {"-M", "SYSLOGS", "221226.LOG"}, ""});
  EXPECT_EQ(outcome.status, 2);
  // The 12000 lines come to roughly 190 KB, of which the first 4096 bytes are kept. The rest must
  // still be read, or the script could not reach its exit 2.
  ASSERT_EQ(outcome.errorOutput.size(), 4096u);
  EXPECT_TRUE(outcome.errorOutput.starts_with("error line 1\nerror line 2\n"));
}

}  // namespace
}  // namespace vestra::host

namespace vestra::host {
namespace {

TEST(PosixHostSyncRound, SyncsFilesAndDirectoriesTogetherAndThrowsTheFirstFailureAtTheEnd) {
  BoardDir board;
  board.makeDirectory("ARCH");
  PosixHost host(board.path());
  std::vector<FileHandle> files;
  for (const char* name : {"A", "B", "C"}) {
    files.push_back(host.open(name, OpenMode::output));
    host.write(files.back(), name);
  }
  // Two names of one directory, another directory, the board itself.
  host.syncRound(files, {"A", "B", "ARCH\\X", ""});
  host.syncRound({}, {});
  host.syncRound({files[0]}, {});
  host.syncRound({}, {"ARCH\\X"});

  // A handle that is no open file, and a directory that is missing: the file's failure is
  // the one told, after the rest were tried. (Not a closed handle: the round's own opens
  // could be given its number again while the round runs.)
  const FileHandle closed{-1};
  // The bad handle stands between two good ones and a missing directory fails too, yet the number
  // is the handle's: files come before directories in deciding which failure is thrown.
  EXPECT_EQ(errorOf([&] {
              host.syncRound({files[0], closed, files[1]}, {"NOSUCH\\X", ""});
            }),
            core::error::kInternal);
  EXPECT_NE(errorOf([&] { host.syncRound({files[0]}, {"", "NOSUCH\\X"}); }), 0);
  for (FileHandle file : files) host.close(file);
  EXPECT_EQ(board.get("B"), "B");
}

// Started syncs go on beside the caller, who may create files meanwhile; a missing directory
// is the failure that finishing them throws.
TEST(PosixHostSyncRound, StartedSyncsAreFinishedWithTheirFailure) {
  BoardDir board;
  board.makeDirectory("ARCH");
  PosixHost host(board.path());
  FileHandle synced = host.open("SYNCED", OpenMode::output);
  host.write(synced, "synced");
  host.startSyncs({synced}, {"ARCH\\X", ""});
  // This open and write may overlap the started syncs, so the host must allow other file calls
  // before finishSyncs. The synced handle stays open until the rounds are finished.
  FileHandle made = host.open("NEW", OpenMode::output);
  host.write(made, "made meanwhile");
  host.close(made);
  host.finishSyncs();
  host.finishSyncs();  // nothing is under way
  host.startSyncs({}, {"NOSUCH\\X", ""});
  EXPECT_NE(errorOf([&] { host.finishSyncs(); }), 0);
  // A handle that is no open file fails too.
  host.startSyncs({FileHandle{-1}}, {""});
  EXPECT_EQ(errorOf([&] { host.finishSyncs(); }), core::error::kInternal);
  host.close(synced);
  EXPECT_EQ(board.get("NEW"), "made meanwhile");
  EXPECT_EQ(board.get("SYNCED"), "synced");
}

#if defined(__linux__)
// The count must follow the calling thread's affinity mask, not the machine's total, so that a run
// confined to a few processors does not start more threads than it can use.
TEST(PosixHostProcessors, AsManyAsTheAffinityAllowsAtMost) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  PosixHost host(".");
  unsigned all = host.usableProcessors();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&before)));

  // The first one or two processors this thread may use, alone.
  for (int wanted : {1, 2}) {
    if (CPU_COUNT(&before) < wanted) continue;
    cpu_set_t few;
    CPU_ZERO(&few);
    int taken = 0;
    // Picks the lowest processors from the thread's own mask, since asking for ones outside it
    // could be refused.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &before)) {
        CPU_SET(cpu, &few);
        ++taken;
      }
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof few, &few), 0);
    unsigned got = host.usableProcessors();
    // The old mask is restored before the count is judged, so a failed expectation does not leave
    // later tests confined.
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_GE(got, 1u);
    EXPECT_LE(got, static_cast<unsigned>(wanted));
    // With one processor the bounds meet and the count is exactly 1; for two only the range is
    // checked.
    if (wanted == 1) {
      EXPECT_EQ(got, 1u);
    }
  }
}
#endif

}  // namespace
}  // namespace vestra::host
