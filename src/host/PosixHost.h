// The host layer on a POSIX system: the board directory is a directory of a case-sensitive
// file system seen the way a DOS board sees it (see Host.h for the name rules).
//
// One class, its calls defined by job: PosixNames.cpp (names found without regard to case and
// the listing cache behind them), PosixFiles.cpp (files, their syncs and checks),
// PosixArchiver.cpp (the archiver process and its PATH search), PosixTerminal.cpp (the
// screen, the diagnostics, the break and the process's standard descriptors) and
// PosixHost.cpp (the board itself: its lock, the clock, the processors, the failure of a
// call). PosixShared.h holds what they share.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "host/CallRound.h"
#include "host/Host.h"

namespace vestra::host {

class PosixHost : public Host {
 public:
  // `boardDirectory` is the directory that relative names refer to ("." for the current one);
  // any other relative directory is taken from the current one once, here.
  explicit PosixHost(std::string boardDirectory = ".");
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  // For the program itself: remembers the keyboard break, ignores SIGPIPE, and puts the null
  // device on a closed standard descriptor, so that no file the run opens can take its place
  // and receive the screens or the diagnostics.
  static void prepareProcess();

  FileHandle open(const std::string& name, OpenMode mode) override;
  std::size_t read(FileHandle file, char* buffer, std::size_t size) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, char* buffer,
                     std::size_t size) override;
  void seek(FileHandle file, std::uint64_t offset) override;
  void write(FileHandle file, std::string_view bytes) override;
  // sync_file_range where there is one.
  void startWriteBack(FileHandle file) override;
  void close(FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  void replace(const std::string& from, const std::string& to) override;
  PathKind pathKind(const std::string& name) override;
  bool sameFileSystem(const std::string& from, const std::string& to) override;
  void truncate(FileHandle file, std::uint64_t size) override;
  void sync(FileHandle file) override;
  // Starts the write-back of every file, then has the syncs in flight together, each on a
  // thread of a small pool (the caller's among them).
  void syncRound(const std::vector<FileHandle>& files,
                 const std::vector<std::string>& directories) override;
  // The files and directories one after another on a thread of the pool.
  void startSyncs(const std::vector<FileHandle>& files,
                  const std::vector<std::string>& directories) override;
  void finishSyncs() override;
  void syncDirectory(const std::string& name) override;
  FileIdentity identify(FileHandle file) override;
  std::optional<FileIdentity> identify(const std::string& name) override;
  void checkWritableFile(const std::string& name) override;
  void checkWritableDirectory(const std::string& name) override;
  std::optional<ForeignDirectory> foreignDirectory(const std::string& name) override;
  void lockBoard() override;
  core::LocalTime now() override;
  // The affinity mask's processors, fewer where the cgroup's CPU quota (cpu.max, cgroup v2)
  // of the process or of a group above it allows less.
  unsigned usableProcessors() override;
  // Looks for the program in the absolute directories of PATH only: a relative entry ("." or
  // an empty one) would run whatever was put into the board directory.
  ArchiverOutcome runArchiver(const ArchiverCall& call) override;
  std::string_view directoryWordEnds() const override { return "\\/"; }
  std::optional<std::string> archiverStart(const ArchiverCall& call) const override;
  std::optional<ScreenSize> terminalSize() override;
  bool screenIsUtf8() override;
  bool writeScreen(std::string_view bytes) override;
  std::optional<std::string> finishScreen() override;
  std::string boardPlace() const override;
  void writeDiagnostic(std::string_view bytes) override;
  bool breakRequested() override;

  // The host path of a DOS name: "\" becomes "/", each existing component is found without
  // regard to case, and a missing last component is upper-cased.
  std::string hostPath(const std::string& name) const override;

 protected:
  // The no-replace rename of the system; a seam for file systems that refuse it (EINVAL or
  // ENOSYS), where a hard link and an unlink take its place. Returns 0 or -1 with errno set.
  virtual int renameWithoutReplacing(const char* from, const char* to);
  // The next entry of a directory being listed, as readdir(3): null with errno 0 at the end,
  // null with errno set on a failure. A seam for listings that fail midway.
  virtual dirent* nextEntry(DIR* directory) const;
  // The open of a board file for open(); a seam for names that change under it. Returns the
  // descriptor or -1 with errno set.
  virtual int openBoardFile(const char* path, int flags);

 private:
  std::optional<std::string> screenLost_;  // why a write to standard output failed
  struct Resolved {
    std::string path;
    bool exists = false;   // an entry of that name, a dangling link included
    struct stat entry {};  // its lstat, when it exists
  };
  Resolved resolve(const std::string& name) const;
  // The entry of `directory` that matches `entry` without regard to case, from one listing of
  // the directory per run, kept up to date with the entries this host makes and removes.
  std::optional<std::string> findIgnoringCase(const std::string& directory,
                                              const std::string& entry) const;
  void entryAdded(const std::string& path) const;
  void entryRemoved(const std::string& path) const;
  // The directory that holds `name` ("" the board directory).
  std::string directoryOf(const std::string& name) const;
  void syncDirectoryAt(const std::string& name, const std::string& directory) const;
  void syncFile(FileHandle file);
  [[noreturn]] void fail(int errnoValue, const std::string& place, const std::string& path) const;

  // Rounds of nine syncs, a night's largest, go out at once.
  static constexpr std::size_t kMostSyncThreads = 8;

  std::string boardDirectory_;
  CallRound syncs_{kMostSyncThreads};
  int lockDescriptor_ = -1;
  // Listed directories: upper-cased name -> the entry's own name.
  mutable std::map<std::string, std::map<std::string, std::string>> listings_;
};

}  // namespace vestra::host
