// The host layer on Windows, where the board's conventions are the system's own: "\" paths,
// drive letters, names without regard to case, COMSPEC and the raw command line. Names pass
// through the wide-character API as UTF-8 (see Host.h for the name rules).
//
// One class, its calls defined by job and split as the POSIX host's are: WindowsNames.cpp (names,
// paths and their UTF-8), WindowsFiles.cpp (files, their syncs and checks), WindowsArchiver.cpp
// (the archiver through COMSPEC and its PATH search), WindowsTerminal.cpp (the console, the
// diagnostics, the break) and WindowsHost.cpp (the board itself: its lock, the clock, the
// processors, the system's words for an error). WindowsShared.h holds what they share.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/CallRound.h"
#include "host/Host.h"

namespace vestra::host {

class WindowsHost : public Host {
 public:
  // `boardDirectory` is the directory that relative names refer to ("." for the current one).
  explicit WindowsHost(std::string boardDirectory = ".");
  ~WindowsHost() override;
  WindowsHost(const WindowsHost&) = delete;
  WindowsHost& operator=(const WindowsHost&) = delete;

  // For the program itself: Ctrl+C and Ctrl+Break become the keyboard break, device failures
  // fail the call instead of asking the operator, and a console is switched to escape
  // sequences and UTF-8 (restored when the process ends).
  static void prepareProcess();

  // Files the run writes are opened with FILE_FLAG_OPEN_REPARSE_POINT and refused when the
  // handle is a reparse point, a directory or no disk file; every file is shared for reading,
  // writing and deletion, so that the night can rename and replace files it still holds.
  FileHandle open(const std::string& name, OpenMode mode) override;
  std::size_t read(FileHandle file, char* buffer, std::size_t size) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, char* buffer,
                     std::size_t size) override;
  void seek(FileHandle file, std::uint64_t offset) override;
  void write(FileHandle file, std::string_view bytes) override;
  void close(FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  void replace(const std::string& from, const std::string& to) override;
  PathKind pathKind(const std::string& name) override;
  bool sameFileSystem(const std::string& from, const std::string& to) override;
  // Needs a handle that may write anywhere in the file (not an append one).
  void truncate(FileHandle file, std::uint64_t size) override;
  void sync(FileHandle file) override;
  // FlushFileBuffers of every file at once, each on a thread of a small pool (the caller's
  // among them); the directories need nothing (see syncDirectory).
  void syncRound(const std::vector<FileHandle>& files,
                 const std::vector<std::string>& directories) override;
  // Nothing to do: renames are written through, and the file system's log holds the changes
  // of names in the order they were made (see the definition).
  void syncDirectory(const std::string& name) override;
  // The volume serial number and the file id.
  FileIdentity identify(FileHandle file) override;
  std::optional<FileIdentity> identify(const std::string& name) override;
  void checkWritableFile(const std::string& name) override;
  // Opens the directory for adding files, which creates nothing: only the system itself knows
  // all that decides whether the run may create a name there.
  void checkWritableDirectory(const std::string& name) override;
  // A named mutex of the board directory's identity, owned by the thread that takes it (the
  // run's own) and given up by the system when the process ends.
  void lockBoard() override;
  // The mutex's name for a board directory of that identity: the identity, not the path, so
  // that every path to the board takes the same lock, in the global namespace, so that a
  // scheduled night and an operator's run in other sessions meet.
  static std::wstring boardLockName(const FileIdentity& directory);
  core::LocalTime now() override;
  // The processors of the process's affinity mask.
  unsigned usableProcessors() override;
  // Hands `call.commandText` to the interpreter named by COMSPEC with /C and yields the
  // interpreter's exit status (a missing PKZIP is its status too); a missing COMSPEC is
  // error 5.
  ArchiverOutcome runArchiver(const ArchiverCall& call) override;
  void checkArchiverCall(const ArchiverCall& call) const override;
  std::string_view directoryWordEnds() const override { return "\\"; }
  bool slashOptions() const override { return true; }
  // The interpreter named by COMSPEC and the command text it would be given; nothing when the
  // interpreter would not find the program on PATH either.
  std::optional<std::string> archiverStart(const ArchiverCall& call) const override;
  // A console that does not take escape sequences counts as no terminal: the screens then
  // come out as plain lines instead of escape bytes.
  std::optional<ScreenSize> terminalSize() override;
  bool screenIsUtf8() override;
  bool writeScreen(std::string_view bytes) override;
  std::optional<std::string> finishScreen() override;
  std::string boardPlace() const override;
  void writeDiagnostic(std::string_view bytes) override;
  bool breakRequested() override;

  // The Windows path of a DOS name: relative names lie in the board directory, and a missing
  // last component is upper-cased (an existing entry is found by the file system itself).
  std::wstring windowsPath(const std::string& name) const;
  std::string hostPath(const std::string& name) const override;

 private:
  std::optional<std::string> screenLost_;  // why a write to standard output failed
  void* handleOf(FileHandle file, const char* place) const;
  // The Windows path of a directory name; "" is the board directory.
  std::wstring directoryPath(const std::string& name) const;
  // Whether the interpreter, started in the board directory and told not to look there first,
  // finds `program` in a PATH entry (a relative one taken from the board directory) under one
  // of the extensions PATHEXT names.
  bool interpreterFinds(const std::string& program) const;

  static constexpr std::size_t kMostSyncThreads = 8;

  std::wstring boardDirectory_;
  CallRound syncs_{kMostSyncThreads};
  void* lock_ = nullptr;  // the board's mutex, once taken
  std::wstring lockName_;
  std::vector<void*> handles_;  // indexed by FileHandle::id; nullptr marks a free slot
};

// UTF-8 to UTF-16 and back, as names and texts cross the wide-character API.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace vestra::host
