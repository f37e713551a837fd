// What PKZIP wrote is on the disk before the night lets its journal go: the archiver itself
// syncs nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/Dispatch.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/TestHost.h"

namespace vestra {
namespace {

namespace fs = std::filesystem;
using testkit::BoardDir;
using testkit::CallKind;
using testkit::TestHost;

const char kCounters[] = "\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00";

void prepare(const BoardDir& board) {
  board.put("SYSTEM.LOG", testkit::kExampleLog);
  board.put("VESTRA.SU2", std::string(kCounters, 10));
  board.makeDirectory("Arch");
}

// A PKZIP that moves the dated log into an archive of its own letter case.
void zipsInto(TestHost& host, const BoardDir& board, const char* archive) {
  host.archiver = [&board, archive](const host::ArchiverCall&) {
    board.put(archive, "PK zip of " + board.get("221226.LOG"));
    fs::remove(board.file("221226.LOG"));
    return testkit::archiverExit(0);
  };
}

std::size_t indexOf(const std::vector<testkit::CallRecord>& calls, std::size_t from, CallKind kind,
                    const std::string& subject) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].kind == kind && calls[i].subject == subject) return i;
  }
  return calls.size();
}

TEST(ArchiveDurable, TheArchiveItsDirectoryAndTheBoardAreSyncedBeforeTheJournalGoes) {
  struct Case {
    const char* what;
    const char* archive;  // what the stand-in writes; nothing: it writes no archive
    bool existed;         // the archive is there before the night
  };
  const Case cases[] = {{"a new archive", "Arch/SYSLOGS.ZIP", false},
                        {"an archive of earlier nights", "Arch/SYSLOGS.ZIP", true},
                        {"one in another letter case", "Arch/syslogs.zip", true},
                        {"no archive where PKZIP was sent", nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardDir board;
    prepare(board);
    if (c.existed) board.put(c.archive, "PK earlier nights");
    TestHost host(board.path());
    if (c.archive) {
      zipsInto(host, board, c.archive);
    } else {
      host.archiver = [&](const host::ArchiverCall&) {
        fs::remove(board.file("221226.LOG"));
        return testkit::archiverExit(0);
      };
    }
    ASSERT_EQ(app::run(host, "U Z ARCH\\"), app::kExitOk);
    const auto& calls = host.callLog();
    std::size_t spawn = indexOf(calls, 0, CallKind::spawn, "PKZIP");
    std::size_t journalGone = indexOf(calls, spawn, CallKind::remove, "VESTRA.JNL");
    ASSERT_LT(spawn, calls.size());
    ASSERT_LT(journalGone, calls.size());
    // A file sync and then its directory's, both named by the archive; then the board's.
    std::size_t archive = indexOf(calls, spawn, CallKind::sync, "ARCH\\SYSLOGS.ZIP");
    std::size_t directory = indexOf(calls, archive + 1, CallKind::sync, "ARCH\\SYSLOGS.ZIP");
    std::size_t boardDirectory = indexOf(calls, c.archive ? directory : spawn, CallKind::sync, ".");
    if (c.archive) {
      EXPECT_LT(directory, journalGone);
      EXPECT_EQ(calls[archive - 1].kind, CallKind::open) << "the archive is synced, not another";
    } else {
      EXPECT_EQ(indexOf(calls, 0, CallKind::open, "ARCH\\SYSLOGS.ZIP"), calls.size())
          << "no archive is made up";
    }
    EXPECT_LT(boardDirectory, journalGone);
    EXPECT_FALSE(board.has("VESTRA.JNL"));
  }
}

TEST(ArchiveDurable, AnArchiveThatCannotBeSyncedIsAnErrorOfACompletedNight) {
  BoardDir board;
  prepare(board);
  TestHost host(board.path());
  zipsInto(host, board, "Arch/SYSLOGS.ZIP");
  host.failCallOn(CallKind::sync, "ARCH\\SYSLOGS.ZIP", 1, EIO);
  EXPECT_EQ(app::run(host, "U Z ARCH\\"), app::kExitError);
  std::string errors = board.get("VESTRA.ERR");
  EXPECT_NE(errors.find("Nr.  " + std::to_string(TestHost::errorNumberOf(EIO)) + " "),
            std::string::npos)
      << errors;
  // The night had committed: it is finished, not left half done.
  EXPECT_FALSE(board.has("VESTRA.JNL"));
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  EXPECT_NE(board.get("VESTRA.SU2"), std::string(kCounters, 10)) << "counters rolled";
  EXPECT_TRUE(board.has("VESTRA.UPL"));
}

}  // namespace
}  // namespace vestra
