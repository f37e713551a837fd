// The host layer on Windows, where the board's conventions are the system's own: "\" paths,
// drive letters, names without regard to case, COMSPEC and the raw command line. Names pass
// through the wide-character API as UTF-8 (see Host.h for the name rules).
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

  FileHandle open(const std::string& name, OpenMode mode) override;
  std::size_t read(FileHandle file, char* buffer, std::size_t size) override;
  void write(FileHandle file, std::string_view bytes) override;
  void close(FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  PathKind pathKind(const std::string& name) override;
  bool sameFileSystem(const std::string& from, const std::string& to) override;
  LocalTime now() override;
  // Hands `call.commandText` to the interpreter named by COMSPEC with /C and yields the
  // interpreter's exit status; a missing COMSPEC is error 5.
  std::optional<int> runArchiver(const ArchiverCall& call) override;
  void checkArchiverCall(const ArchiverCall& call) const override;
  std::string_view directoryWordEnds() const override { return "\\"; }
  // A console that does not take escape sequences counts as no terminal: the screens then
  // come out as plain lines instead of escape bytes.
  std::optional<ScreenSize> terminalSize() override;
  bool screenIsUtf8() override;
  bool writeScreen(std::string_view bytes) override;
  bool breakRequested() override;

  // The Windows path of a DOS name: relative names lie in the board directory, and a missing
  // last component is upper-cased (an existing entry is found by the file system itself).
  std::wstring windowsPath(const std::string& name) const;
  std::string hostPath(const std::string& name) const override;

 private:
  void* handleOf(FileHandle file, const char* place) const;

  std::wstring boardDirectory_;
  std::vector<void*> handles_;  // indexed by FileHandle::id; nullptr marks a free slot
};

// UTF-8 to UTF-16 and back, as names and texts cross the wide-character API.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace vestra::host
