// The in-memory host keeps the real hosts' name rules, and a night on it writes, shows and
// says what the same night writes, shows and says on a real board directory.
#include "support/MemoryHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/Dispatch.h"
#include "core/RunError.h"
#include "host/HostWrapper.h"
#include "support/BoardDir.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::testkit {
namespace {

using host::OpenMode;
using host::PathKind;

// Turns a refusal into its number, so that a table of cases can compare plain integers. 0 means
// the call returned without throwing; an exception that is not a RunError passes through and fails
// the test.
int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const core::RunError& e) {
    return e.number();
  }
  return 0;
}

// Asks for at most 1 << 20 = 1048576 bytes, far more than the tests here store. The name goes to
// the host as the caller spells it, so the lookup rules are exercised too.
std::string readAll(host::Host& host, const std::string& name) {
  host::OpenFile file(host, host.open(name, OpenMode::read));
  return host::readAtMost(host, file.handle(), 1 << 20);
}

TEST(MemoryHost, FindsNamesWithoutRegardToCaseAndSpellsNewOnesInUpperCase) {
  MemoryHost host;
  host.put("System.Log", "log");
  host.makeDirectory("arch");
  EXPECT_EQ(readAll(host, "SYSTEM.LOG"), "log");
  // A name that exists comes back in its stored spelling, not the caller's. In the next check only
  // the new last part is put in upper case: the directory keeps its stored "arch", and the
  // backslash becomes a slash.
  EXPECT_EQ(host.hostPath("system.log"), "System.Log");
  EXPECT_EQ(host.hostPath("ARCH\\new.zip"), "arch/NEW.ZIP");
  EXPECT_EQ(host.pathKind("Arch\\"), PathKind::directory);
  EXPECT_EQ(host.pathKind("arch/missing"), PathKind::missing);
  host.makeDirectory("Other");
  EXPECT_FALSE(host.identify("ARCH")->sameFileAs(*host.identify("other")));

  host::OpenFile list(host, host.open("vestra.upl", OpenMode::output));
  host.write(list.handle(), "a\r\n");
  list.close();
  // The target directory is found under its own spelling and the new file name is put in upper
  // case, so the log is expected as 221222.LOG inside arch.
  host.rename("system.log", "arch\\221222.log");
  // Snapshots name directories with this system's separator.
  const std::string archivedLog =
      std::filesystem::path("arch/221222.LOG").make_preferred().string();
  EXPECT_EQ(
      host.snapshot(),
      (std::map<std::string, std::string>{
          {"Other", "<dir>"}, {"VESTRA.UPL", "a\r\n"}, {"arch", "<dir>"}, {archivedLog, "log"}}));
}

TEST(MemoryHost, RefusesAsTheRealHostsDo) {
  MemoryHost host;
  host.put("VESTRA.SU1", "1234567890");
  host.put("OTHER", "x");
  host.makeDirectory("ARCH");
  struct Case {
    const char* what;
    std::function<void()> call;
    int number;
  };
  // The cases share one host and run in order, so a refused call must leave the board as it was:
  // OTHER, for one, is the source of a refused rename and is opened again further down. In this
  // table 53 stands for a missing file, 76 for a missing directory, 75 for a name that exists but
  // does not allow the operation, and 5 for an empty name.
  const Case cases[] = {
      {"reading a missing file", [&] { host.open("NONE", OpenMode::read); }, 53},
      {"updating a missing file", [&] { host.open("NONE", OpenMode::update); }, 53},
      {"opening a directory", [&] { host.open("arch", OpenMode::append); }, 75},
      {"a missing directory", [&] { host.open("NODIR\\X", OpenMode::output); }, 76},
      {"renaming over a file in another case", [&] { host.rename("OTHER", "vestra.su1"); }, 75},
      {"renaming a missing file", [&] { host.rename("NONE", "NEW"); }, 53},
      {"removing a missing file", [&] { host.remove("NONE"); }, 53},
      {"removing a directory", [&] { host.remove("ARCH"); }, 75},
      {"removing no name", [&] { host.remove(""); }, 5},
      {"writing what was opened to read",
       [&] {
         host::OpenFile file(host, host.open("OTHER", OpenMode::read));
         host.write(file.handle(), "y");
       },
       75},
      {"checking a directory as a file", [&] { host.checkWritableFile("ARCH"); }, 75},
      {"checking a missing directory", [&] { host.checkWritableDirectory("NODIR"); }, 76},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.call), c.number) << c.what;
  // A refusal must also leave the bytes alone: the rename onto vestra.su1 may neither empty nor
  // replace its target, and the refused write may not reach OTHER.
  EXPECT_EQ(host.get("VESTRA.SU1"), "1234567890");
  EXPECT_EQ(host.get("OTHER"), "x");
}

TEST(MemoryHost, KeepsFilesAsTheNightsOpenModesSay) {
  MemoryHost host;
  host.put("REC", "0123456789");
  {
    host::OpenFile record(host, host.open("rec", OpenMode::record));
    // Writing four bytes at offset 8 of a ten-byte file replaces "89" and grows the file to 12
    // bytes; cutting it to 10 then leaves "01234567AB".
    host.seek(record.handle(), 8);
    host.write(record.handle(), "ABCD");
    EXPECT_EQ(host.identify(record.handle()).size, 12u);
    host.truncate(record.handle(), 10);
  }
  EXPECT_EQ(host.get("REC"), "01234567AB");
  {
    host::OpenFile log(host, host.open("LOG", OpenMode::append));
    host.write(log.handle(), "one");
    // The seek must not move where an appending handle writes: "two" still lands behind "one",
    // where a write at offset 0 would have left just "two".
    host.seek(log.handle(), 0);
    host.write(log.handle(), "two");
  }
  EXPECT_EQ(host.get("LOG"), "onetwo");
  // Opening for output empties the existing file at once, before anything is written. The handle
  // stays open so that the checks below can still ask for the identity of this file after its name
  // has gone to another one.
  host::OpenFile out(host, host.open("log", OpenMode::output));
  EXPECT_EQ(host.get("LOG"), "");
  // An open file outlives its name, and its identity is its own.
  host.replace("REC", "LOG");
  EXPECT_EQ(host.get("LOG"), "01234567AB");
  EXPECT_FALSE(host.identify(out.handle()).sameFileAs(*host.identify("LOG")));
  EXPECT_EQ(host.pathKind("REC"), PathKind::missing);
}

TEST(MemoryHost, RecordsWhatWasCreatedReadAndRemoved) {
  MemoryHost host;
  host.put("SYSTEM.LOG", "log");
  host.put("EMPTY", "");
  readAll(host, "system.log");
  readAll(host, "EMPTY");
  host::OpenFile(host, host.open("new", OpenMode::output)).close();
  host::OpenFile(host, host.open("SYSTEM.LOG", OpenMode::append)).close();
  host.remove("New");
  // Names are recorded as the caller spelled them, not as the host stores them. Neither put() nor
  // opening the existing SYSTEM.LOG to append counts as creating a file.
  EXPECT_EQ(host.createdFiles(), std::vector<std::string>{"new"});
  // EMPTY was opened and read as well, but it gave no bytes and so is not listed.
  EXPECT_EQ(host.readFiles(), std::vector<std::string>{"system.log"});
  EXPECT_EQ(host.removedFiles(), std::vector<std::string>{"New"});
}

// The example board with each kind of night: counts only, the lists, and the log moved into
// the archive directory by a stand-in archiver that takes the file as PKZIP -M does.
TEST(MemoryHost, ANightWritesShowsAndSaysWhatItDoesOnARealBoard) {
  const char* const tails[] = {"", "U D W", "U W Z ARCH\\", "E G ARCH\\", "U D W G ARCH/"};
  std::filesystem::path example = std::filesystem::path(sourceDir()) / "examples" / "board";
  for (const char* tail : tails) {
    // Both boards are built anew for each tail, because a night changes its files and the next
    // comparison has to start from the same example.
    BoardDir board;
    MemoryHost memory;
    for (const auto& [name, bytes] : snapshot(example.string())) {
      if (bytes == "<dir>") {
        board.makeDirectory(name);
        memory.makeDirectory(name);
      } else {
        board.put(name, bytes);
        memory.put(name, bytes);
      }
    }
    TestHost real(board.path());
    real.archiver = [&](const host::ArchiverCall& call) {
      real.real().remove(call.arguments.back());
      return archiverExit(0);
    };
    memory.archiver = [](MemoryHost& host, const host::ArchiverCall& call) {
      host.remove(call.arguments.back());
      return archiverExit(0);
    };
    // Taken before the night so that the test can show that the night changed something; two hosts
    // that both did nothing would otherwise agree with each other and pass.
    std::map<std::string, std::string> before = memory.snapshot();
    int realExit = app::run(real, tail);
    EXPECT_EQ(app::run(memory, tail), realExit) << tail;
    EXPECT_NE(memory.snapshot(), before) << tail;
    EXPECT_EQ(memory.snapshot(), snapshot(board.path())) << tail;
    EXPECT_EQ(memory.screen, real.screen) << tail;
    EXPECT_EQ(memory.diagnostics, real.diagnostics) << tail;
  }
}

// A wrapper that changes nothing hands every call on: the host below sees the night's calls
// as it does without the wrapper, one by one.
TEST(HostWrapper, HandsEveryCallOn) {
  // Runs the same night on a new board, with or without the wrapper in between, and returns the
  // calls and the screen. Both are taken from the TestHost underneath in either case, so a call
  // that the wrapper dropped, added or reordered would show up as a difference.
  auto night = [](bool wrapped) {
    BoardDir board;
    board.put("SYSTEM.LOG",
              "22.12. 00:29:31  *** Anruf auf Node 1\r\n"
              "22.12. 00:31:00  Upload: A.ZIP 1 Bytes\r\n");
    board.makeDirectory("ARCH");
    TestHost host(board.path());
    host.archiver = [](const host::ArchiverCall&) { return archiverExit(std::nullopt); };
    host::HostWrapper wrapper(static_cast<host::Host&>(host));
    // The cast gives both branches of the conditional the common type host::Host&, so the night
    // runs on the objects themselves and not on copies.
    EXPECT_EQ(app::run(wrapped ? static_cast<host::Host&>(wrapper) : host, "U D W G ARCH\\"),
              app::kExitOk);
    std::vector<std::string> calls;
    for (const CallRecord& call : host.callLog()) {
      calls.push_back(std::string(callKindName(call.kind)) + " " + call.subject);
    }
    return std::pair(calls, host.screen);
  };
  auto direct = night(false);
  // Guards the comparison below: two empty call logs would be equal too, and would prove nothing
  // about the wrapper.
  EXPECT_GT(direct.first.size(), 20u);
  EXPECT_EQ(night(true), direct);
}

}  // namespace
}  // namespace vestra::testkit
