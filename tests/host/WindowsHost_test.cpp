#include "host/WindowsHost.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/Run.h"
#include "host/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::host {
namespace {

using testkit::BoardDir;

// The error number of the RunError that `call` throws, or nothing when it does not throw.
template <class Call>
std::optional<int> errorOf(Call call) {
  try {
    call();
  } catch (const RunError& e) {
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
      } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 75);
        EXPECT_EQ(e.place(), "open " + name);
        EXPECT_EQ(e.reason(), name == "ADIR" ? "is a directory" : "is not a disk file");
      }
    }
  }
  EXPECT_EQ(board.get("KEPT.DAT"), "kept");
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

// Points this process's standard output at a file for one test; children started meanwhile
// inherit it.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::wstring& path) : old_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
  }
  ~CapturedOutput() { release(); }
  void release() {
    if (file_ == INVALID_HANDLE_VALUE) return;
    SetStdHandle(STD_OUTPUT_HANDLE, old_);
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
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
  void SetUp() override {
    board.makeDirectory("ARCH");
    // A stand-in that records how it was called, talks on its standard output and fails.
    board.put("PKZIP.BAT",
              "@echo off\r\n"
              ">PKZIP.ARG echo %*\r\n"
              "echo stand-in output\r\n"
              "exit /b 3\r\n");
  }
  ArchiverCall call(std::string commandText) {
    return ArchiverCall{"PKZIP", {"-M", "ARCH\\SYSLOGS", "221226.LOG"}, std::move(commandText)};
  }
  std::wstring comspec = interpreter();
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

TEST_F(ArchiverTest, WithoutRedirectionTheOutputWouldShow) {
  CapturedOutput output(widen(board.file("STDOUT.TXT")));
  host.runArchiver(call("PKZIP -M ARCH\\SYSLOGS 221226.LOG"));
  output.release();
  EXPECT_EQ(board.get("STDOUT.TXT"), "stand-in output\r\n");
}

TEST_F(ArchiverTest, YieldsTheInterpretersExitStatus) {
  board.put("PKZIP.BAT", "@echo off\r\nexit /b 0\r\n");
  EXPECT_EQ(host.runArchiver(call("PKZIP -M SYSLOGS 221226.LOG>NUL")).status, 0);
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

TEST(WindowsArchivePreflight, ACommandCharacterInTheArchiveWordStopsTheRunFirst) {
  BoardDir board;
  const std::string log = "22.12. 00:29:31  *** Anruf\r\n22.12. 00:29:32  Anrufer: Ilse\r\n";
  board.put("SYSTEM.LOG", log);
  testkit::TestHost host(board.path());
  EXPECT_EQ(app::run(host, "U W Z A&B\\"), app::kExitError);
  EXPECT_EQ(board.get("SYSTEM.LOG"), log);
  EXPECT_FALSE(board.has("VESTRA.UPL"));
  EXPECT_FALSE(board.has("VESTRA.WHO"));
  EXPECT_EQ(board.get("VESTRA.ERR"),
            "RT - Fehler/Error Nr.  5  in Zeile  0 !  12-22-2026 23:59:30\r\n");
}

TEST_F(WindowsHostTest, ScreenBytesReachARedirectedOutputUnchanged) {
  CapturedOutput output(widen(board.file("SCREEN.TXT")));
  EXPECT_FALSE(host.terminalSize().has_value());  // a file is no terminal
  EXPECT_TRUE(host.writeScreen("SYSTEM.LOG MISSING!\n\xE2\x95\x92\x1B[0m\n"));
  output.release();
  EXPECT_EQ(board.get("SCREEN.TXT"), "SYSTEM.LOG MISSING!\n\xE2\x95\x92\x1B[0m\n");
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
