#include "host/WindowsHost.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/Dispatch.h"
#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/Process.h"
#include "support/TestHost.h"

namespace vestra::host {
namespace {

using testkit::BoardDir;

// The error number of the core::RunError that `call` throws, or nothing when it does not throw.
template <class Call>
std::optional<int> errorOf(Call call) {
  try {
    call();
  } catch (const core::RunError& e) {
    return e.number();
  }
  return std::nullopt;
}

std::string readAll(Host& host, FileHandle file) {
  std::string bytes;
  char buffer[7];  // small, so that reads come in several parts
  while (std::size_t n = host.read(file, buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

class WindowsHostTest : public ::testing::Test {
 protected:
  BoardDir board;
  WindowsHost host{board.path()};
};

TEST_F(WindowsHostTest, OpenModes) {
  board.put("OUT.TXT", "old contents");
  board.put("APP.TXT", "first\r\n");
  board.put("REC.DAT", "0123456789");

  FileHandle out = host.open("OUT.TXT", OpenMode::output);
  host.write(out, "new");
  host.close(out);
  EXPECT_EQ(board.get("OUT.TXT"), "new");

  FileHandle app = host.open("APP.TXT", OpenMode::append);
  host.write(app, "second\r\n");
  host.close(app);
  EXPECT_EQ(board.get("APP.TXT"), "first\r\nsecond\r\n");

  FileHandle rec = host.open("REC.DAT", OpenMode::record);
  char first[3];
  ASSERT_EQ(host.read(rec, first, 3), 3u);
  EXPECT_EQ(std::string(first, 3), "012");
  host.write(rec, "ab");
  host.close(rec);
  EXPECT_EQ(board.get("REC.DAT"), "012ab56789");

  FileHandle created = host.open("NEWREC.DAT", OpenMode::record);
  host.close(created);
  EXPECT_EQ(board.get("NEWREC.DAT"), "");

  FileHandle in = host.open("REC.DAT", OpenMode::read);
  EXPECT_EQ(readAll(host, in), "012ab56789");
  host.close(in);
}

TEST_F(WindowsHostTest, BytesPassUntranslated) {
  const std::string bytes("line\nCR LF\r\n\x1A after Ctrl-Z \0 and NUL\xDB\xB0", 39);
  FileHandle out = host.open("RAW.BIN", OpenMode::output);
  host.write(out, bytes);
  host.close(out);
  EXPECT_EQ(board.get("RAW.BIN"), bytes);
  FileHandle in = host.open("RAW.BIN", OpenMode::read);
  EXPECT_EQ(readAll(host, in), bytes);
  host.close(in);
}

TEST_F(WindowsHostTest, EachModeOnAnExistingAndAMissingFile) {
  struct Case {
    OpenMode mode;
    const char* existingAfter;  // "0123456789" opened, then "ab" written; nullptr: not written
    const char* missingAfter;   // a missing file opened, "ab" written; nullptr: error 53
  };
  const Case cases[] = {
      {OpenMode::output, "ab", "ab"},         {OpenMode::append, "0123456789ab", "ab"},
      {OpenMode::record, "ab23456789", "ab"}, {OpenMode::update, "ab23456789", nullptr},
      {OpenMode::probe, "ab23456789", "ab"},  {OpenMode::read, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    BoardDir dir;
    WindowsHost h(dir.path());
    dir.put("FILE.DAT", "0123456789");
    FileHandle file = h.open("FILE.DAT", c.mode);
    if (c.existingAfter != nullptr) h.write(file, "ab");
    h.close(file);
    EXPECT_EQ(dir.get("FILE.DAT"), c.existingAfter != nullptr ? c.existingAfter : "0123456789");

    if (c.missingAfter == nullptr) {
      EXPECT_EQ(errorOf([&] { h.open("NEW.DAT", c.mode); }), 53);
      EXPECT_FALSE(dir.has("NEW.DAT"));
    } else {
      file = h.open("new.dat", c.mode);
      h.write(file, "ab");
      h.close(file);
      EXPECT_EQ(dir.get("NEW.DAT"), c.missingAfter);
    }
  }
}

TEST_F(WindowsHostTest, NothingButADiskFileIsOpened) {
  board.makeDirectory("ADIR");
  board.put("KEPT.DAT", "kept");
  // NUL is the null device in every directory; wine shows the host's devices on drive Z:.
  std::vector<std::string> others = {"ADIR", "NUL"};
  if (GetFileAttributesW(L"Z:\\dev\\zero") != INVALID_FILE_ATTRIBUTES) {
    others.insert(others.end(), {"Z:\\dev\\zero", "Z:\\dev\\full"});
  }
  for (OpenMode mode : {OpenMode::output, OpenMode::append, OpenMode::record, OpenMode::update,
                        OpenMode::read, OpenMode::probe}) {
    for (const std::string& name : others) {
      SCOPED_TRACE(name + " in mode " + std::to_string(static_cast<int>(mode)));
      try {
        host.close(host.open(name, mode));
        ADD_FAILURE() << "opened";
      } catch (const core::RunError& e) {
        EXPECT_EQ(e.number(), 75);
        EXPECT_EQ(e.place(), "open " + name);
        EXPECT_EQ(e.reason(), name == "ADIR" ? "is a directory" : "is not a disk file");
      }
    }
  }
  EXPECT_EQ(board.get("KEPT.DAT"), "kept");
}

// A symbolic link, where this host can make one that shows as a reparse point: wine runs
// as if none existed (its links are the Unix system's, invisible to the program), and
// Windows lets only an administrator or developer mode make one.
bool makeLink(const std::wstring& link, const std::wstring& target) {
  CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  DWORD attributes = GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST_F(WindowsHostTest, WritesNeverFollowAReparsePoint) {
  board.put("OTHER.TXT", "not the board's\r\n");
  if (!makeLink(widen(board.file("VESTRA.WHO")), widen(board.file("OTHER.TXT"))) ||
      !makeLink(widen(board.file("DANGLING.LOG")), widen(board.file("NOWHERE.LOG")))) {
    GTEST_SKIP() << "no symbolic links on this host";
  }
  for (OpenMode mode : {OpenMode::output, OpenMode::append, OpenMode::record, OpenMode::update}) {
    try {
      host.close(host.open("VESTRA.WHO", mode));
      ADD_FAILURE() << "opened in mode " << static_cast<int>(mode);
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), 75);
      EXPECT_EQ(e.reason(), "is a reparse point");
    }
  }
  EXPECT_EQ(errorOf([&] { host.checkWritableFile("VESTRA.WHO"); }), 75);
  EXPECT_EQ(board.get("OTHER.TXT"), "not the board's\r\n");
  // Reads follow the link; the probe never creates what a dangling link points to.
  FileHandle in = host.open("VESTRA.WHO", OpenMode::read);
  EXPECT_EQ(readAll(host, in), "not the board's\r\n");
  host.close(in);
  EXPECT_EQ(errorOf([&] { host.open("DANGLING.LOG", OpenMode::probe); }), 75);
  EXPECT_FALSE(board.has("NOWHERE.LOG"));
}

TEST_F(WindowsHostTest, WritesNeverGoThroughASecondName) {
  BoardDir elsewhere;
  elsewhere.put("FILE.TXT", "not the board's\r\n");
  if (!CreateHardLinkW(widen(board.file("VESTRA.WHO")).c_str(),
                       widen(elsewhere.file("FILE.TXT")).c_str(), nullptr)) {
    GTEST_SKIP() << "no hard links on this host";
  }
  for (OpenMode mode :
       {OpenMode::output, OpenMode::append, OpenMode::record, OpenMode::update, OpenMode::own}) {
    try {
      host.close(host.open("VESTRA.WHO", mode));
      ADD_FAILURE() << "opened in mode " << static_cast<int>(mode);
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), 75);
      EXPECT_EQ(e.reason(), "has another name (a hard link)");
    }
  }
  EXPECT_EQ(errorOf([&] { host.checkWritableFile("VESTRA.WHO"); }), 75);
  EXPECT_EQ(elsewhere.get("FILE.TXT"), "not the board's\r\n");
  // A fresh file is never one that is there.
  board.put("NEW.TMP", "left over");
  EXPECT_EQ(errorOf([&] { host.open("NEW.TMP", OpenMode::fresh); }), 75);
  EXPECT_EQ(board.get("NEW.TMP"), "left over");
}

TEST_F(WindowsHostTest, TruncateSeekAndSync) {
  board.put("VESTRA.UPL", "yesterday\r\ntoday, half");
  FileHandle list = host.open("VESTRA.UPL", OpenMode::update);
  char start[3];
  ASSERT_EQ(host.read(list, start, 3), 3u);
  host.truncate(list, 11);
  host.sync(list);
  EXPECT_EQ(board.get("VESTRA.UPL"), "yesterday\r\n");
  EXPECT_EQ(host.identify(list).size, 11u);
  host.write(list, "T");  // the position stays where it was, as with ftruncate
  host.seek(list, 9);
  host.write(list, "!\r\n");
  host.seek(list, 0);
  EXPECT_EQ(readAll(host, list), "yesTerday!\r\n");
  host.close(list);

  // An append handle can be synced as well (it has no FILE_WRITE_DATA).
  FileHandle appended = host.open("VESTRA.UPL", OpenMode::append);
  host.write(appended, "more\r\n");
  host.sync(appended);
  host.close(appended);
  EXPECT_EQ(board.get("VESTRA.UPL"), "yesTerday!\r\nmore\r\n");
  EXPECT_NO_THROW(host.syncDirectory(""));
  EXPECT_NO_THROW(host.syncDirectory("VESTRA.UPL"));
}

TEST_F(WindowsHostTest, IdentityTellsFilesApartAndStaysThroughRenames) {
  board.put("SYSTEM.LOG", "the day\r\n");
  board.put("OTHER.LOG", "another day\r\n");
  board.makeDirectory("ARCH");
  FileHandle log = host.open("SYSTEM.LOG", OpenMode::probe);
  FileIdentity open = host.identify(log);
  host.close(log);
  std::optional<FileIdentity> named = host.identify("system.log");
  std::optional<FileIdentity> other = host.identify("OTHER.LOG");
  ASSERT_TRUE(named && other);
  EXPECT_TRUE(named->sameFileAs(open));
  EXPECT_EQ(named->size, 9u);
  EXPECT_FALSE(other->sameFileAs(open));
  EXPECT_EQ(other->volume, open.volume);

  host.rename("SYSTEM.LOG", "ARCH\\221226.LOG");
  std::optional<FileIdentity> renamed = host.identify("ARCH\\221226.LOG");
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->sameFileAs(open));
  host.replace("OTHER.LOG", "ARCH\\221226.LOG");
  renamed = host.identify("ARCH\\221226.LOG");
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->sameFileAs(*other));

  EXPECT_FALSE(host.identify("SYSTEM.LOG"));
  EXPECT_FALSE(host.identify("NODIR\\SYSTEM.LOG"));
  std::optional<FileIdentity> directory = host.identify("ARCH");
  ASSERT_TRUE(directory);
  EXPECT_FALSE(directory->sameFileAs(*renamed));
}

TEST_F(WindowsHostTest, ReplaceTakesTheNameOfAnExistingFileWhileItIsOpen) {
  board.put("LOGUPL.ANS", "yesterday's chart");
  // As a chart is put in place: written under its temporary name, renamed while still open.
  FileHandle chart = host.open("LOGUPL.AN$", OpenMode::output);
  host.write(chart, "today's chart");
  host.replace("LOGUPL.AN$", "LOGUPL.ANS");
  host.sync(chart);
  host.close(chart);
  EXPECT_EQ(board.get("LOGUPL.ANS"), "today's chart");
  EXPECT_FALSE(board.has("LOGUPL.AN$"));
  host.replace("LOGUPL.ANS", "LOGDWL.ANS");  // onto a missing name as well
  EXPECT_EQ(board.get("LOGDWL.ANS"), "today's chart");
  EXPECT_EQ(errorOf([&] { host.replace("LOGUPL.ANS", "LOGDWL.ANS"); }), 53);
}

TEST_F(WindowsHostTest, PreflightChecksChangeNothing) {
  board.put("VESTRA.UPL", "a list\r\n");
  board.put("HELD.DAT", "held");
  board.put("READONLY.DAT", "read only");
  board.makeDirectory("ADIR");
  board.makeDirectory("ARCH");
  // The board software holding a file open without sharing it for writing.
  HANDLE held = CreateFileW(host.windowsPath("HELD.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SetFileAttributesW(host.windowsPath("READONLY.DAT").c_str(), FILE_ATTRIBUTE_READONLY);
  // Under wine, root writes a read-only file all the same.
  HANDLE probe =
      CreateFileW(host.windowsPath("READONLY.DAT").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool readOnlyHolds = probe == INVALID_HANDLE_VALUE;
  if (!readOnlyHolds) CloseHandle(probe);
  const auto before = testkit::snapshot(board.path());
  // Not even a directory's modification time changes.
  auto times = [&] {
    std::vector<std::filesystem::file_time_type> each;
    for (const std::filesystem::path& dir :
         {std::filesystem::path(board.path()), std::filesystem::path(board.file("ARCH"))}) {
      each.push_back(std::filesystem::last_write_time(dir));
    }
    return each;
  };
  const auto timesBefore = times();
  Sleep(20);

  struct Case {
    const char* name;
    bool directory;  // checkWritableDirectory, else checkWritableFile
    std::optional<int> number;
  };
  std::vector<Case> cases = {
      {"VESTRA.UPL", false, std::nullopt},
      {"VESTRA.WHO", false, std::nullopt},  // missing: its directory decides
      {"ARCH\\VESTRA.DWL", false, std::nullopt},
      {"NODIR\\VESTRA.DWL", false, 76},
      {"ADIR", false, 75},
      {"NUL", false, 75},
      {"HELD.DAT", false, 75},
      {"", true, std::nullopt},
      {"ARCH", true, std::nullopt},
      {"ARCH\\", true, std::nullopt},
      {"NOARCH\\", true, 76},
      {"VESTRA.UPL", true, 76},
  };
  if (readOnlyHolds) cases.push_back({"READONLY.DAT", false, 75});
  // A directory where nobody creates a file, root included: wine shows the host's sysfs on Z:.
  // Wine grants a directory opened for adding files without asking the host, as Windows never
  // does; there the case shows nothing.
  HANDLE sys = CreateFileW(L"Z:\\sys", FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool addingChecked = sys == INVALID_HANDLE_VALUE;
  if (!addingChecked) CloseHandle(sys);
  if (addingChecked && GetFileAttributesW(L"Z:\\sys\\kernel") != INVALID_FILE_ATTRIBUTES) {
    cases.push_back({"Z:\\sys", true, 75});
    cases.push_back({"Z:\\sys\\VESTRA.WHO", false, 75});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] {
                c.directory ? host.checkWritableDirectory(c.name) : host.checkWritableFile(c.name);
              }),
              c.number)
        << c.name << (c.directory ? " (directory)" : "");
  }
  CloseHandle(held);
  SetFileAttributesW(host.windowsPath("READONLY.DAT").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(testkit::snapshot(board.path()), before);
  EXPECT_EQ(times(), timesBefore);
}

TEST_F(WindowsHostTest, OpenFailures) {
  board.makeDirectory("ADIR");
  EXPECT_EQ(errorOf([&] { host.open("MISSING.TXT", OpenMode::read); }), 53);
  EXPECT_EQ(errorOf([&] { host.open("NODIR\\NEW.TXT", OpenMode::output); }), 76);
  EXPECT_EQ(errorOf([&] { host.open("ADIR", OpenMode::append); }), 75);
  EXPECT_EQ(errorOf([&] { host.open("ADIR", OpenMode::record); }), 75);
  EXPECT_EQ(errorOf([&] { host.remove("MISSING.TXT"); }), 53);
  EXPECT_EQ(errorOf([&] { host.remove(""); }), 5);
}

TEST_F(WindowsHostTest, AFileHeldByAnotherProgramIsAccessDenied) {
  board.put("SYSTEM.LOG", "the board is writing\r\n");
  // The board software holding its log open without sharing it.
  HANDLE held = CreateFileW(host.windowsPath("SYSTEM.LOG").c_str(), GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(errorOf([&] { host.open("SYSTEM.LOG", OpenMode::record); }), 75);
  EXPECT_EQ(errorOf([&] { host.remove("SYSTEM.LOG"); }), 75);
  CloseHandle(held);
  host.close(host.open("SYSTEM.LOG", OpenMode::record));
}

TEST_F(WindowsHostTest, NamesIgnoreCaseAndNewFilesGetUpperCaseNames) {
  board.put("Vestra.Upl", "old\r\n");
  board.makeDirectory("Arch");
  FileHandle upl = host.open("VESTRA.UPL", OpenMode::append);
  host.write(upl, "new\r\n");
  host.close(upl);
  EXPECT_EQ(board.get("Vestra.Upl"), "old\r\nnew\r\n");
  EXPECT_FALSE(board.has("VESTRA.UPL"));

  host.close(host.open("vestra.new", OpenMode::output));
  host.close(host.open("arch\\221226.log", OpenMode::output));
  EXPECT_TRUE(board.has("VESTRA.NEW"));
  EXPECT_FALSE(board.has("vestra.new"));
  EXPECT_TRUE(board.has("Arch/221226.LOG"));

  EXPECT_EQ(host.pathKind("vestra.upl"), PathKind::file);
  EXPECT_EQ(host.pathKind("ARCH"), PathKind::directory);
  EXPECT_EQ(host.pathKind("ARCH\\"), PathKind::directory);
  EXPECT_EQ(host.pathKind("NOTHERE.TXT"), PathKind::missing);
  EXPECT_EQ(host.pathKind("NODIR\\NOTHERE.TXT"), PathKind::missing);
}

TEST_F(WindowsHostTest, WindowsPathsLieInTheBoardDirectory) {
  board.put("lower.txt", "");
  std::wstring dir = widen(board.path());
  EXPECT_EQ(host.windowsPath("lower.txt"), dir + L"\\lower.txt");
  EXPECT_EQ(host.windowsPath("NEW.TXT"), dir + L"\\NEW.TXT");
  EXPECT_EQ(host.windowsPath("arch\\new.log"), dir + L"\\arch\\NEW.LOG");
  EXPECT_EQ(host.windowsPath("C:\\ARCHIVE\\X.LOG"), L"C:\\ARCHIVE\\X.LOG");
  // the root of the board's drive, not of the process's current one
  ASSERT_EQ(dir[1], L':');
  EXPECT_EQ(host.windowsPath("\\OLDLOGS\\X.LOG"), dir.substr(0, 2) + L"\\OLDLOGS\\X.LOG");
}

TEST_F(WindowsHostTest, RenameMovesWithinTheDrive) {
  board.put("SYSTEM.LOG", "the day\r\n");
  board.makeDirectory("ARCH");
  host.rename("SYSTEM.LOG", "ARCH\\221226.LOG");
  EXPECT_FALSE(board.has("SYSTEM.LOG"));
  EXPECT_EQ(board.get("ARCH/221226.LOG"), "the day\r\n");
  EXPECT_TRUE(host.sameFileSystem("ARCH\\221226.LOG", "221226.LOG"));
}

TEST_F(WindowsHostTest, RenameNeverReplaces) {
  struct Case {
    const char* existing;  // the name on disk
    const char* target;    // the name given to the rename
  };
  const Case cases[] = {{"221226.LOG", "221226.LOG"}, {"221226.log", "221226.LOG"}};
  for (const Case& c : cases) {
    BoardDir dir;
    WindowsHost h(dir.path());
    dir.put("SYSTEM.LOG", "today\r\n");
    dir.put(c.existing, "yesterday\r\n");
    EXPECT_EQ(errorOf([&] { h.rename("SYSTEM.LOG", c.target); }), 75) << c.existing;
    EXPECT_EQ(dir.get("SYSTEM.LOG"), "today\r\n");
    EXPECT_EQ(dir.get(c.existing), "yesterday\r\n");
  }
}

TEST_F(WindowsHostTest, RenameFailures) {
  board.put("SYSTEM.LOG", "today\r\n");
  EXPECT_EQ(errorOf([&] { host.rename("NOLOG.LOG", "221226.LOG"); }), 53);
  EXPECT_EQ(errorOf([&] { host.rename("SYSTEM.LOG", "NOARCH\\221226.LOG"); }), 76);
  EXPECT_EQ(board.get("SYSTEM.LOG"), "today\r\n");
}

TEST_F(WindowsHostTest, RenameOntoAnotherFileSystemFails) {
  // Under wine, drive Z: holds the host's tmpfs at \dev\shm beside the test directory.
  const std::string other = "Z:\\dev\\shm\\VESTRA-" + std::to_string(GetCurrentProcessId());
  if (GetFileAttributesW(L"Z:\\dev\\shm") == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no second file system at Z:\\dev\\shm (only under wine)";
  }
  board.put("SYSTEM.LOG", "today\r\n");
  EXPECT_FALSE(host.sameFileSystem("SYSTEM.LOG", other + ".LOG"));
  auto number = errorOf([&] { host.rename("SYSTEM.LOG", other + ".LOG"); });
  if (!number) DeleteFileW(widen(other + ".LOG").c_str());
  EXPECT_EQ(number, 74);
  EXPECT_EQ(board.get("SYSTEM.LOG"), "today\r\n");
}

// Sets an environment variable (nullptr: removes it) for one test, as the interpreter
// started by the archiver call inherits the environment.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length > 0 && length < 32768) old_ = std::wstring(buffer, length);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

// Points this process's standard output (or `which` other standard handle) at a file for one
// test; children started meanwhile inherit it.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::wstring& path, DWORD which = STD_OUTPUT_HANDLE)
      : which_(which), old_(GetStdHandle(which)) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(which_, file_);
  }
  ~CapturedOutput() { release(); }
  void release() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    SetStdHandle(which_, old_);
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  DWORD which_;
  HANDLE old_;
  HANDLE file_;
};

std::wstring interpreter() {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(L"COMSPEC", buffer, 32768);
  return length > 0 && length < 32768 ? std::wstring(buffer, length)
                                      : L"C:\\windows\\system32\\cmd.exe";
}

class ArchiverTest : public WindowsHostTest {
 protected:
  // The stand-ins live in a directory of their own on PATH: the interpreter is told not to
  // look in the board directory first.
  void SetUp() override {
    wchar_t old[32768];
    DWORD length = GetEnvironmentVariableW(L"PATH", old, 32768);
    oldPath = length > 0 && length < 32768 ? std::wstring(old, length) : std::wstring();
    SetEnvironmentVariableW(L"PATH", (widen(bin.path()) + L";" + oldPath).c_str());
    board.makeDirectory("ARCH");
    // A stand-in that records how it was called, talks on its standard output and fails.
    bin.put("PKZIP.BAT",
            "@echo off\r\n"
            ">PKZIP.ARG echo %*\r\n"
            "echo stand-in output\r\n"
            "exit /b 3\r\n");
  }
  void TearDown() override { SetEnvironmentVariableW(L"PATH", oldPath.c_str()); }
  ArchiverCall call(std::string commandText) {
    return ArchiverCall{"PKZIP", {"-M", "ARCH\\SYSLOGS", "221226.LOG"}, std::move(commandText)};
  }
  std::wstring comspec = interpreter();
  testkit::BoardDir bin;
  std::wstring oldPath;
};

TEST_F(ArchiverTest, TheCommandTextGoesToComspecInTheBoardDirectory) {
  CapturedOutput output(widen(board.file("STDOUT.TXT")));
  ArchiverOutcome outcome = host.runArchiver(call("PKZIP -M ARCH\\SYSLOGS 221226.LOG>NUL"));
  output.release();
  EXPECT_TRUE(outcome.found);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.errorOutput, "");
  EXPECT_EQ(board.get("PKZIP.ARG"), "-M ARCH\\SYSLOGS 221226.LOG\r\n");
  EXPECT_EQ(board.get("STDOUT.TXT"), "");  // the text's own >NUL took it
}

TEST_F(ArchiverTest, WhatADryRunWouldSayStartsIsWhatStarts) {
  // The stand-in that exits 0 shows where it was found: 9009 is the interpreter's not found.
  struct Case {
    const char* what;
    std::wstring path;
    bool inBoard;
    bool found;
  };
  board.makeDirectory("TOOLS");
  board.put("TOOLS\\PKZIP.BAT", "@echo off\r\nexit /b 0\r\n");
  const Case cases[] = {
      {"an absolute entry", widen(bin.path()) + L";" + oldPath, false, true},
      {"a relative entry, from the board", L"TOOLS;" + oldPath, false, true},
      {"nowhere", oldPath, false, false},
      {"only in the board directory", oldPath, true, false},
  };
  for (const Case& c : cases) {
    ScopedVariable path(L"PATH", c.path.c_str());
    if (c.inBoard) board.put("PKZIP.BAT", "@echo off\r\nexit /b 0\r\n");
    ArchiverCall pkzip = call("PKZIP -M ARCH\\SYSLOGS 221226.LOG>NUL");
    EXPECT_EQ(host.archiverStart(pkzip).has_value(), c.found) << c.what;
    // Wine's interpreter looks in the current directory all the same, as Windows' is told not to.
    if (c.inBoard) continue;
    ArchiverOutcome outcome = host.runArchiver(pkzip);
    EXPECT_EQ(outcome.found && outcome.status != 9009, c.found) << c.what;
  }
}

TEST_F(ArchiverTest, WithoutRedirectionTheOutputWouldShow) {
  CapturedOutput output(widen(board.file("STDOUT.TXT")));
  host.runArchiver(call("PKZIP -M ARCH\\SYSLOGS 221226.LOG"));
  output.release();
  EXPECT_EQ(board.get("STDOUT.TXT"), "stand-in output\r\n");
}

TEST_F(ArchiverTest, YieldsTheInterpretersExitStatus) {
  bin.put("PKZIP.BAT", "@echo off\r\nexit /b 0\r\n");
  EXPECT_EQ(host.runArchiver(call("PKZIP -M SYSLOGS 221226.LOG>NUL")).status, 0);
}

TEST_F(ArchiverTest, ItsStandardErrorComesBack) {
  bin.put("PKZIP.BAT",
          "@echo off\r\n"
          "echo stand-in output\r\n"
          "echo PKZIP: cannot open SYSLOGS.ZIP>&2\r\n"
          "exit /b 14\r\n");
  CapturedOutput output(widen(board.file("STDOUT.TXT")));
  ArchiverOutcome outcome = host.runArchiver(call("PKZIP -M SYSLOGS 221226.LOG"));
  output.release();
  EXPECT_EQ(outcome.status, 14);
  EXPECT_EQ(outcome.errorOutput, "PKZIP: cannot open SYSLOGS.ZIP\r\n");
  EXPECT_EQ(board.get("STDOUT.TXT"), "stand-in output\r\n");  // only standard error is taken
}

TEST_F(ArchiverTest, MuchErrorOutputNeitherBlocksNorIsKeptWhole) {
  // Far more than a pipe holds: the interpreter would wait forever if nobody read it.
  bin.put("PKZIP.BAT",
          "@echo off\r\n"
          "for /L %%i in (1,1,12000) do echo error line %%i>&2\r\n"
          "exit /b 2\r\n");
  ArchiverOutcome outcome = host.runArchiver(call("PKZIP -M SYSLOGS 221226.LOG>NUL"));
  EXPECT_EQ(outcome.status, 2);
  ASSERT_EQ(outcome.errorOutput.size(), 4096u);
  EXPECT_TRUE(outcome.errorOutput.starts_with("error line 1\r\nerror line 2\r\n"));
}

TEST_F(ArchiverTest, AnArchiverTheInterpreterCannotFindIsNotFound) {
  ArchiverOutcome outcome = host.runArchiver(call("NOPKZIP -M SYSLOGS 221226.LOG>NUL"));
  EXPECT_FALSE(outcome.found);
  EXPECT_EQ(outcome.status, 9009);
  EXPECT_NE(outcome.errorOutput, "");  // the interpreter says why
}

TEST_F(ArchiverTest, BlanksAfterTheEqualsSignAreSkipped) {
  ScopedVariable variable(L"COMSPEC", (L"  " + comspec).c_str());
  EXPECT_EQ(host.runArchiver(call("PKZIP -M SYSLOGS 221226.LOG>NUL")).status, 3);
  EXPECT_EQ(board.get("PKZIP.ARG"), "-M SYSLOGS 221226.LOG\r\n");
}

TEST_F(ArchiverTest, InterpreterFailures) {
  struct Case {
    const wchar_t* comspec;  // nullptr: no COMSPEC at all
    int number;
  };
  const Case cases[] = {
      {nullptr, 5},
      {L"   ", 5},
      {L"NOCMD.EXE", 53},
      {L"NODIR\\CMD.EXE", 76},
  };
  for (const Case& c : cases) {
    std::optional<std::wstring> value;
    if (c.comspec != nullptr) {
      value = c.comspec[0] == L'N' ? widen(board.path()) + L"\\" + c.comspec : c.comspec;
    }
    ScopedVariable variable(L"COMSPEC", value ? value->c_str() : nullptr);
    EXPECT_EQ(errorOf([&] { host.runArchiver(call("PKZIP -M SYSLOGS 221226.LOG>NUL")); }), c.number)
        << (value ? narrow(*value) : "no COMSPEC");
  }
  EXPECT_FALSE(board.has("PKZIP.ARG"));
}

TEST_F(ArchiverTest, ADirectoryWordWithCommandCharactersRunsNothing) {
  for (const char* dir : {"A&echo x>CANARY\\", "A|B\\", "A^B\\", "%COMSPEC%\\", "A\"B\\"}) {
    std::string text = std::string("PKZIP -M ") + dir + "SYSLOGS 221226.LOG>NUL";
    EXPECT_EQ(errorOf([&] { host.runArchiver(call(text)); }), 5) << dir;
  }
  EXPECT_FALSE(board.has("PKZIP.ARG"));
  EXPECT_FALSE(board.has("CANARY"));
}

TEST(WindowsArchivePreflight, AnArchiverThatCannotBeStartedStopsTheRunFirst) {
  const std::string log = "22.12. 00:29:31  *** Anruf\r\n22.12. 00:29:32  Anrufer: Ilse\r\n";
  struct Case {
    const char* words;
    bool comspec;
  };
  const Case cases[] = {{"U W Z A&B\\", true}, {"U W Z ARCH\\", false}};
  for (const Case& c : cases) {
    BoardDir board;
    board.put("SYSTEM.LOG", log);
    board.makeDirectory("ARCH");
    std::optional<ScopedVariable> noInterpreter;
    if (!c.comspec) noInterpreter.emplace(L"COMSPEC", nullptr);
    testkit::TestHost host(board.path());
    EXPECT_EQ(app::run(host, c.words), app::kExitError) << c.words;
    EXPECT_EQ(board.get("SYSTEM.LOG"), log) << c.words;
    EXPECT_FALSE(board.has("VESTRA.UPL"));
    EXPECT_FALSE(board.has("VESTRA.WHO"));
    EXPECT_FALSE(board.has("VESTRA.JNL"));
    EXPECT_EQ(board.get("VESTRA.ERR"), testkit::errorRecord(5)) << c.words;
  }
}

TEST_F(WindowsHostTest, ScreenBytesReachARedirectedOutputUnchanged) {
  CapturedOutput output(widen(board.file("SCREEN.TXT")));
  EXPECT_FALSE(host.terminalSize().has_value());  // a file is no terminal
  EXPECT_TRUE(host.writeScreen("SYSTEM.LOG MISSING!\n\xE2\x95\x92\x1B[0m\n"));
  output.release();
  EXPECT_EQ(board.get("SCREEN.TXT"), "SYSTEM.LOG MISSING!\n\xE2\x95\x92\x1B[0m\n");
}

TEST_F(WindowsHostTest, DiagnosticsGoToStandardError) {
  CapturedOutput errors(widen(board.file("STDERR.TXT")), STD_ERROR_HANDLE);
  host.writeDiagnostic("vestra: error 75 (path/file access error): open VESTRA.WHO\n");
  errors.release();
  EXPECT_EQ(board.get("STDERR.TXT"),
            "vestra: error 75 (path/file access error): open VESTRA.WHO\n");
  // Without a standard error the line is dropped.
  HANDLE old = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, nullptr);
  host.writeDiagnostic("dropped\n");
  SetStdHandle(STD_ERROR_HANDLE, old);
}

// ---- the run lock ----

// The error number that the host's lockBoard throws, or 0.
int lockNumber(WindowsHost& host) {
  return errorOf([&] { host.lockBoard(); }).value_or(0);
}

TEST_F(WindowsHostTest, TheLockIsTheBoardsAloneInThisProcess) {
  host.lockBoard();
  host.lockBoard();  // held already
  {
    // Another path to the same directory is the same board.
    WindowsHost again(board.path() + "\\.\\");
    try {
      again.lockBoard();
      ADD_FAILURE() << "locked twice";
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.number(), 75);
      EXPECT_EQ(e.reason(), "another run of vestra holds it");
    }
  }
  BoardDir other;
  WindowsHost elsewhere(other.path());
  EXPECT_EQ(lockNumber(elsewhere), 0);
}

TEST_F(WindowsHostTest, TheLockGoesWithItsHost) {
  {
    WindowsHost first(board.path());
    first.lockBoard();
  }
  EXPECT_EQ(lockNumber(host), 0);
}

// A board directory that a death test's child finds again: the child runs the test afresh,
// fixture and all, where a directory of a random name would be another board.
class SharedBoard {
 public:
  SharedBoard()
      : path_((std::filesystem::temp_directory_path() /
               (std::string("vestra-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string()) {
    std::filesystem::create_directories(path_);
  }
  // Only the test's own process comes here: the child ends within its statement.
  ~SharedBoard() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// What comes before a death test's statement runs again in the child, while the test's own
// process holds what it took: those lines must do no harm there.
class WindowsLockTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  SharedBoard board;
};

TEST_F(WindowsLockTest, AnotherProcessIsRefused) {
  WindowsHost holder(board.path());
  int held = lockNumber(holder);  // in the child: refused, and of no account
  EXPECT_EXIT(
      {
        WindowsHost second(board.path());
        std::exit(lockNumber(second));
      },
      ::testing::ExitedWithCode(75), "");
  EXPECT_EQ(held, 0);
}

TEST_F(WindowsLockTest, TheLockDiesWithAKilledProcess) {
  WindowsHost host(board.path());
  // A handle of our own keeps the mutex while its owner dies: it is abandoned, not gone.
  std::optional<FileIdentity> directory = host.identify(board.path());
  HANDLE watch = directory
                     ? CreateMutexW(nullptr, FALSE, WindowsHost::boardLockName(*directory).c_str())
                     : nullptr;
  EXPECT_EXIT(
      {
        WindowsHost killed(board.path());
        killed.lockBoard();
        TerminateProcess(GetCurrentProcess(), 9);
      },
      ::testing::ExitedWithCode(9), "");
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(lockNumber(host), 0);
  CloseHandle(watch);
}

// The program itself, started on a board that this test holds locked: the second run of two.
TEST_F(WindowsHostTest, AProgramStartedOnALockedBoardChangesNothing) {
  const std::string log = "22.12. 00:29:31  *** Anruf\r\n22.12. 00:29:32  Anrufer: Ilse\r\n";
  board.put("SYSTEM.LOG", log);
  board.put("VESTRA.ERR", "an old record\r\n");
  host.lockBoard();

  std::string program = testkit::vestraBinary();
  if (!program.empty() && program.front() == '/') program = "Z:" + program;  // wine's view
  std::wstring commandLine = L"\"" + widen(program) + L"\" U D W Z G";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE errors =
      CreateFileW(widen(board.file("STDERR.TXT")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             widen(board.path()).c_str(), &startup, &process))
      << program;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(errors);

  EXPECT_EQ(status, 1u);
  EXPECT_EQ(board.get("SYSTEM.LOG"), log);
  std::string record = board.get("VESTRA.ERR");
  EXPECT_TRUE(record.starts_with("an old record\r\nRT - Fehler/Error Nr.  75  in Zeile  0 !  "))
      << record;
  EXPECT_NE(board.get("STDERR.TXT").find("another run of vestra holds it"), std::string::npos)
      << board.get("STDERR.TXT");
  for (const char* name : {"VESTRA.UPL", "VESTRA.DWL", "VESTRA.WHO", "VESTRA.SU1", "VESTRA.JNL"}) {
    EXPECT_FALSE(board.has(name)) << name;
  }
}

TEST(WindowsHostBreak, CtrlCIsTheKeyboardBreak) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a process of its own with a console of its own: the break goes to every process of
  // the console, and once pressed it stays pressed.
  EXPECT_EXIT(
      {
        FreeConsole();
        AllocConsole();
        WindowsHost::prepareProcess();
        WindowsHost h;
        bool before = h.breakRequested();
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        for (int i = 0; i < 500 && !h.breakRequested(); ++i) Sleep(10);
        std::exit(!before && h.breakRequested() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vestra::host
