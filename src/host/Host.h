// The host layer: every contact of the program with the operating system. Each failing call
// throws a core::RunError with the error number of the failure; nothing reports failure by
// value, except the screen and the diagnostics, whose failures are dropped (the files are what
// matter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LocalTime.h"
#include "core/RunError.h"

namespace vestra::host {

// Files the run writes are opened without following a symbolic link (one is refused like a
// directory, with 75) and only when they have one name (a hard link to another file is
// refused the same way); every open refuses anything but a regular file, and never waits on a
// FIFO or a device.
enum class OpenMode {
  output,  // create, or truncate an existing file; write from the start
  append,  // create if missing; every write goes to the current end
  record,  // read and write, create if missing, never truncate; starts at offset 0
  update,  // read and write an existing file; never creates, never truncates
  read,    // read only; the file must exist; follows a link
  probe,   // read and write access to a file that is only read: follows a link to an existing
           // file, creates a missing one
  fresh,   // write a new file: fails (75) when the name is taken, so nothing planted under it
           // is written; the caller removes a leftover of its own first
  own,     // read only a file that no one but the effective user can have written: never
           // follows a link, refuses (75) one with another name, another owner, or write
           // permission for others
};

struct FileHandle {
  int id = -1;
  friend bool operator==(FileHandle, FileHandle) = default;
};

enum class PathKind { missing, file, directory, other };

// What tells one file from another on this host, whatever its name: the device and inode on
// POSIX, the volume serial number and file id on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t fileLow = 0;
  std::uint64_t fileHigh = 0;  // the high half of a 128-bit file id; 0 on POSIX
  std::uint64_t size = 0;      // not part of the identity

  bool sameFileAs(const FileIdentity& other) const {
    return volume == other.volume && fileLow == other.fileLow && fileHigh == other.fileHigh;
  }
};

// A directory that others than the super-user may change, seen by a run with the
// super-user's power.
struct ForeignDirectory {
  std::string path;           // absolute
  std::string owner;          // the owner's user name, or its number when it has none
  bool ownedByOther = false;  // else it belongs to the super-user but others may write it
  unsigned mode = 0;          // its permission bits
};

struct ScreenSize {
  int columns = 80;
  int rows = 25;
  bool escapes = true;  // false: a terminal that takes no cursor or colour sequences
};

// The archiver call in both forms: a program with its arguments (started without a shell)
// and the equivalent command text for hosts whose archivers are run by a command interpreter.
struct ArchiverCall {
  std::string program;
  std::vector<std::string> arguments;
  std::string commandText;
};

// How an archiver run ended.
struct ArchiverOutcome {
  bool found = true;        // false: no such program where the host looks for it
  int status = 0;           // its exit status; 128 + the signal when a signal ended it
  std::string errorOutput;  // what it wrote to its standard error (the start of it)
};

// Threads: each call says which threads it may come from. All but two come from the run's own
// thread only; readAt and write come from the scan's threads as well, while the run's thread
// goes on with other calls, so a host, and every wrapper above one, serves those two from any
// thread without a word in the wrapper.
class Host {
 public:
  virtual ~Host() = default;

  // Names are DOS names relative to the board directory; "\" separates directories. An
  // existing entry is found without regard to case; a new file gets the upper-case name.
  // Run's thread only.
  virtual FileHandle open(const std::string& name, OpenMode mode) = 0;
  // Reads up to `size` bytes at the file position; 0 only at the end of the file.
  // Run's thread only.
  virtual std::size_t read(FileHandle file, char* buffer, std::size_t size) = 0;
  // Reads up to `size` bytes from `offset` on. 0 only at the end of the file. Where the file
  // position is afterwards is the host's affair: seek before a read.
  // Any thread: the log reader's threads as well as the run's, several at once on one file.
  virtual std::size_t readAt(FileHandle file, std::uint64_t offset, char* buffer,
                             std::size_t size) = 0;
  // Moves the file position to `offset` bytes from the start.
  // Run's thread only.
  virtual void seek(FileHandle file, std::uint64_t offset) = 0;
  // Writes all bytes or throws; a write the OS completes only in part is disk full (61).
  // Any thread: the lists' writer threads as well as the run's; several at once, each on a
  // file of its own, never two on one file.
  virtual void write(FileHandle file, std::string_view bytes) = 0;
  // A hint that what was written to the file may go to the disk now, so that its sync later
  // finds less to wait for; durable it is only once synced. Never fails; by default nothing.
  // The same threads as write.
  virtual void startWriteBack(FileHandle /*file*/) {}
  // Run's thread only.
  virtual void close(FileHandle file) = 0;
  // Run's thread only.
  virtual void remove(const std::string& name) = 0;
  // Never replaces: an existing target (in any letter case) fails with 75.
  // Run's thread only.
  virtual void rename(const std::string& from, const std::string& to) = 0;
  // Renames over an existing file: the only rename that replaces, for files that are written
  // under a temporary name so that nobody sees half of them.
  // Run's thread only.
  virtual void replace(const std::string& from, const std::string& to) = 0;
  // Run's thread only.
  virtual PathKind pathKind(const std::string& name) = 0;
  // Whether a file `from` could be renamed to `to` without leaving its file system.
  // Run's thread only.
  virtual bool sameFileSystem(const std::string& from, const std::string& to) = 0;
  // The host's own path of a name, as it is handed to a program that runArchiver starts in
  // the board directory. Resolves names like the calls above; never fails.
  // Run's thread only.
  virtual std::string hostPath(const std::string& name) const = 0;

  // Cuts an open file back to `size` bytes.
  // Run's thread only.
  virtual void truncate(FileHandle file, std::uint64_t size) = 0;
  // Makes what was written to the file durable before it returns.
  // Run's thread only; a host's own syncRound may sync its files from threads of its own.
  virtual void sync(FileHandle file) = 0;
  // One round of syncs that do not depend on each other: the files, and the entries of the
  // directories that hold `directories` (names as for syncDirectory). A host may have them
  // all in flight at once, which costs about one wait of the disk instead of one each. All
  // are durable once it returns; a failure is thrown once every one has been tried, the
  // files' first. By default one after another; a host that has them in flight on threads
  // of its own calls its own syncs there, never a wrapper's.
  // Run's thread only.
  virtual void syncRound(const std::vector<FileHandle>& files,
                         const std::vector<std::string>& directories);
  // The files, then the entries of the directories that hold `directories`, made durable one
  // after another in their order, while the run goes on with work that does not depend on
  // them: a host with threads of its own syncs them there, and finishSyncs() waits until
  // they are durable and throws the first failure. One such pair at a time, and no other
  // sync in between. By default they are synced here, at once, and finishing waits for
  // nothing.
  // Run's thread only.
  virtual void startSyncs(const std::vector<FileHandle>& files,
                          const std::vector<std::string>& directories);
  virtual void finishSyncs() {}
  // Makes the entries of the directory that holds `name` durable (created, removed and
  // renamed names); "" is the board directory itself.
  // Run's thread only.
  virtual void syncDirectory(const std::string& name) = 0;
  // Run's thread only.
  virtual FileIdentity identify(FileHandle file) = 0;
  // The identity of the file a name leads to (a link is followed); nothing when missing.
  // Run's thread only.
  virtual std::optional<FileIdentity> identify(const std::string& name) = 0;

  // Throws what opening the file for writing would give (75 for a directory, a link, a
  // device or FIFO, a read-only or immutable file), or, for a missing file, 75 when the
  // effective user may not create it in its directory. Creates and changes nothing.
  // Run's thread only.
  virtual void checkWritableFile(const std::string& name) = 0;
  // Throws 75 (70 on a read-only file system) when the effective user may not create, rename
  // and remove names in the directory; "" is the board directory.
  // Run's thread only.
  virtual void checkWritableDirectory(const std::string& name) = 0;

  // When the effective user is the super-user, whom no permission stops: the directory ("" the
  // board directory) if a user other than the super-user may create, rename or remove names
  // in it, for a run there could then be made to write wherever that user points it.
  // Nothing otherwise, for a missing directory (the other checks report it), and on a host
  // without this ownership model.
  // Run's thread only.
  virtual std::optional<ForeignDirectory> foreignDirectory(const std::string&) { return {}; }

  // Takes the board's run lock, held until the host is gone or the process ends (it dies with
  // the process and leaves no file behind). Throws 75 when another run holds it.
  // Run's thread only.
  virtual void lockBoard() = 0;

  // Run's thread only.
  virtual core::LocalTime now() = 0;

  // How many processors this process may use at once: those its affinity allows, fewer where
  // a CPU quota holds it to less; at least 1. A host that cannot tell says 1, so nothing
  // starts threads that would only wait for each other.
  // Run's thread only.
  virtual unsigned usableProcessors() { return 1; }

  // Runs the archiver in the board directory with its standard output on the null device and
  // its standard error captured, and waits for it. Throws when it cannot be started for
  // another reason than that it is not installed.
  // Run's thread only.
  virtual ArchiverOutcome runArchiver(const ArchiverCall& call) = 0;
  // Throws (error 5) when this host would refuse to run `call` as it stands, so that a run
  // can find out before it has changed anything. Every call is fine by default.
  // Run's thread only.
  virtual void checkArchiverCall(const ArchiverCall&) const {}

  // The board directory as messages name it: a path that holds wherever they are read.
  // Run's thread only.
  virtual std::string boardPlace() const { return "."; }

  // The characters that end an archive directory word on this host.
  // Run's thread only.
  virtual std::string_view directoryWordEnds() const = 0;
  // Whether this host's commands take their options as /X, as DOS and Windows do.
  // Run's thread only.
  virtual bool slashOptions() const { return false; }
  // What runArchiver would start for `call`, in words for the operator ("/usr/share/vestra/
  // PKZIP -M ARCH/SYSLOGS 221226.LOG"); nothing when it would find no such program.
  // Run's thread only.
  virtual std::optional<std::string> archiverStart(const ArchiverCall& call) const = 0;

  // Nothing when standard output is not a terminal.
  // Run's thread only.
  virtual std::optional<ScreenSize> terminalSize() = 0;
  // Whether the terminal shows UTF-8 (else it takes code page 437 bytes as they are).
  // Run's thread only.
  virtual bool screenIsUtf8() = 0;
  // Writes to standard output; false when the bytes could not be written (dropped).
  // Run's thread only.
  virtual bool writeScreen(std::string_view bytes) = 0;
  // Done with standard output: the reason, as the host gives it, when a write to it was lost
  // (also when it was closed before the program started) or when it cannot be closed;
  // nothing when everything reached it.
  // Run's thread only.
  virtual std::optional<std::string> finishScreen() { return std::nullopt; }
  // Writes to standard error; a failure is dropped.
  // Run's thread only.
  virtual void writeDiagnostic(std::string_view bytes) = 0;
  // True once the keyboard break has been pressed.
  // Run's thread only.
  virtual bool breakRequested() = 0;
};

// Reads until `size` bytes are in `buffer` or the file ends; yields how many it got.
std::size_t readUpTo(Host& host, FileHandle file, char* buffer, std::size_t size);
// The same from `offset` on.
std::size_t readUpToAt(Host& host, FileHandle file, std::uint64_t offset, char* buffer,
                       std::size_t size);
// The file's next bytes, up to `limit` of them.
std::string readAtMost(Host& host, FileHandle file, std::size_t limit);

// A file held open by its owner and closed when the owner lets it go; a failure in that
// close is dropped, so a file that was written is closed with close() instead.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(Host& host, FileHandle handle) : host_(&host), handle_(handle) {}
  OpenFile(OpenFile&& other) noexcept { *this = std::move(other); }
  OpenFile& operator=(OpenFile&& other) noexcept;
  ~OpenFile();

  bool isOpen() const { return host_ != nullptr; }
  FileHandle handle() const { return handle_; }
  // Closes the file now; throws when the host reports a failure.
  void close();

 private:
  Host* host_ = nullptr;
  FileHandle handle_;
};

}  // namespace vestra::host
