// The host layer: every contact of the program with the operating system. Each failing call
// throws a RunError with the error number of the failure; nothing reports failure by value,
// except the screen, whose failures are dropped (the files are what matter).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestra::host {

// The kinds of call a test host can count and fail.
enum class CallKind { open, read, write, close, rename, remove, inspect, spawn, screen };
inline constexpr int kCallKindCount = 9;
const char* callKindName(CallKind kind);

enum class OpenMode {
  output,  // create, or truncate an existing file; write from the start
  append,  // create if missing; every write goes to the current end
  record,  // read and write, create if missing, never truncate; starts at offset 0
  read,    // read only; the file must exist
};

struct FileHandle {
  int id = -1;
  friend bool operator==(FileHandle, FileHandle) = default;
};

enum class PathKind { missing, file, directory, other };

struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct ScreenSize {
  int columns = 80;
  int rows = 25;
};

// The archiver call in both forms: a program with its arguments (started without a shell)
// and the equivalent command text for hosts whose archivers are run by a command interpreter.
struct ArchiverCall {
  std::string program;
  std::vector<std::string> arguments;
  std::string commandText;
};

class Host {
 public:
  virtual ~Host() = default;

  // Names are DOS names relative to the board directory; "\" separates directories. An
  // existing entry is found without regard to case; a new file gets the upper-case name.
  virtual FileHandle open(const std::string& name, OpenMode mode) = 0;
  // Reads up to `size` bytes at the file position; 0 only at the end of the file.
  virtual std::size_t read(FileHandle file, char* buffer, std::size_t size) = 0;
  // Writes all bytes or throws; a write the OS completes only in part is disk full (61).
  virtual void write(FileHandle file, std::string_view bytes) = 0;
  virtual void close(FileHandle file) = 0;
  virtual void remove(const std::string& name) = 0;
  // Never replaces: an existing target (in any letter case) fails with 75.
  virtual void rename(const std::string& from, const std::string& to) = 0;
  virtual PathKind pathKind(const std::string& name) = 0;
  // Whether a file `from` could be renamed to `to` without leaving its file system.
  virtual bool sameFileSystem(const std::string& from, const std::string& to) = 0;
  // The host's own path of a name, as it is handed to a program that runArchiver starts in
  // the board directory. Resolves names like the calls above; never fails.
  virtual std::string hostPath(const std::string& name) const = 0;

  virtual LocalTime now() = 0;

  // Runs the archiver in the board directory with its standard output on the null device and
  // waits for it. Yields its exit status, or nothing when the archiver is not installed;
  // throws when it cannot be started for another reason.
  virtual std::optional<int> runArchiver(const ArchiverCall& call) = 0;
  // Throws (error 5) when this host would refuse to run `call` as it stands, so that a run
  // can find out before it has changed anything. Every call is fine by default.
  virtual void checkArchiverCall(const ArchiverCall&) const {}

  // The characters that end an archive directory word on this host.
  virtual std::string_view directoryWordEnds() const = 0;

  // Nothing when standard output is not a terminal.
  virtual std::optional<ScreenSize> terminalSize() = 0;
  // Whether the terminal shows UTF-8 (else it takes code page 437 bytes as they are).
  virtual bool screenIsUtf8() = 0;
  // Writes to standard output; false when the bytes could not be written (dropped).
  virtual bool writeScreen(std::string_view bytes) = 0;
  // True once the keyboard break has been pressed.
  virtual bool breakRequested() = 0;
};

// Reads until `size` bytes are in `buffer` or the file ends; yields how many it got.
std::size_t readUpTo(Host& host, FileHandle file, char* buffer, std::size_t size);

}  // namespace vestra::host
