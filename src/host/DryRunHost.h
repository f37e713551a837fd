// A host that reads for real and writes nothing: the night's --dry-run. Every phase runs its
// own code through it; what the night would write, create, rename, remove or start is
// recorded instead, and later calls of the same night see the board as those changes would
// have left it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/HostWrapper.h"

namespace vestra::host {

class DryRunHost : public HostWrapper {
 public:
  explicit DryRunHost(Host& real) : HostWrapper(real) {}

  // A file the night would write.
  struct Written {
    std::string name;
    std::optional<std::uint64_t> sizeBefore;  // nothing: it did not exist
    std::uint64_t appended = 0;               // bytes added at its end
    std::uint64_t lines = 0;                  // CR LF line ends among them
    std::string bytes;                        // all it would hold, for the small files
    bool whole = true;                        // `bytes` holds all of it
    bool moved = false;                       // only renamed here, not written
  };
  // What the night would have done, in order.
  struct Step {
    enum Kind { rename, replace, remove, start } kind;
    std::string from;  // the name, or for start what would run
    std::string to;
    bool existed = true;  // remove: the file was there before the night (not its own)
  };

  const std::vector<Written>& written() const { return written_; }
  const std::vector<Step>& steps() const { return steps_; }
  // What the night would have shown and said.
  const std::string& screen() const { return screen_; }
  const std::string& diagnostics() const { return diagnostics_; }
  // The file a name would lead to after the night, if it would write one.
  const Written* writtenAs(const std::string& name) const;

  FileHandle open(const std::string& name, OpenMode mode) override;
  std::size_t read(FileHandle file, char* buffer, std::size_t size) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, char* buffer,
                     std::size_t size) override;
  void seek(FileHandle file, std::uint64_t offset) override;
  void write(FileHandle file, std::string_view bytes) override;
  void startWriteBack(FileHandle) override {}
  void close(FileHandle file) override;
  void remove(const std::string& name) override;
  void rename(const std::string& from, const std::string& to) override;
  void replace(const std::string& from, const std::string& to) override;
  PathKind pathKind(const std::string& name) override;
  void truncate(FileHandle file, std::uint64_t size) override;
  void sync(FileHandle) override {}
  void syncRound(const std::vector<FileHandle>&, const std::vector<std::string>&) override {}
  void startSyncs(const std::vector<FileHandle>&, const std::vector<std::string>&) override {}
  void finishSyncs() override {}
  void syncDirectory(const std::string&) override {}
  FileIdentity identify(FileHandle file) override;
  std::optional<FileIdentity> identify(const std::string& name) override;
  void checkWritableFile(const std::string& name) override;
  // Starts nothing: says what would run, and has the dated log taken as PKZIP -M takes it.
  ArchiverOutcome runArchiver(const ArchiverCall& call) override;
  bool writeScreen(std::string_view bytes) override;
  // What the night would show is kept, and never lost.
  std::optional<std::string> finishScreen() override { return std::nullopt; }
  void writeDiagnostic(std::string_view bytes) override;

 private:
  // A handle of this host: a file being written (virtual), or a real one opened to read.
  struct Open {
    std::optional<FileHandle> real;  // the existing file, for reading
    std::size_t written = 0;         // index into written_, for files opened to write
    bool writes = false;
    bool appends = false;
    std::uint64_t position = 0;
  };
  Open& openOf(FileHandle file);
  FileIdentity virtualIdentity(std::size_t written) const;
  std::string keyOf(const std::string& name) const;
  Written& writtenFor(const std::string& name, bool truncating);
  static bool keepsBytes(const Written& file);

  std::mutex mutex_;  // reads may come from threads of the scan
  std::map<int, Open> opens_;
  int nextHandle_ = 1 << 20;  // beside the real host's, never one of them
  std::vector<Written> written_;
  std::map<std::string, std::optional<std::size_t>> names_;  // key -> written_, or removed
  std::vector<Step> steps_;
  std::string screen_;
  std::string diagnostics_;
};

}  // namespace vestra::host
