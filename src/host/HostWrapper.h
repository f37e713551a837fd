// A host that hands every call to another host, unchanged. A host that changes a few calls
// (the dry run's, the tests') derives from it and overrides only those, so that a call added
// to Host reaches the host below without a word more in any wrapper.
#pragma once

#include <memory>

#include "host/Host.h"

namespace vestra::host {

class HostWrapper : public Host {
 public:
  // Calls go to `target`, which outlives the wrapper.
  explicit HostWrapper(Host& target) : target_(&target) {}
  // Calls go to `owned`, which goes with the wrapper.
  explicit HostWrapper(std::unique_ptr<Host> owned)
      : owned_(std::move(owned)), target_(owned_.get()) {}
  // Not copied: a wrapper of a wrapper is made from a Host&.
  HostWrapper(const HostWrapper&) = delete;
  HostWrapper& operator=(const HostWrapper&) = delete;

  // The host the calls go to.
  Host& target() const { return *target_; }

  FileHandle open(const std::string& name, OpenMode mode) override {
    return target_->open(name, mode);
  }
  std::size_t read(FileHandle file, char* buffer, std::size_t size) override {
    return target_->read(file, buffer, size);
  }
  std::size_t readAt(FileHandle file, std::uint64_t offset, char* buffer,
                     std::size_t size) override {
    return target_->readAt(file, offset, buffer, size);
  }
  void seek(FileHandle file, std::uint64_t offset) override { target_->seek(file, offset); }
  void write(FileHandle file, std::string_view bytes) override { target_->write(file, bytes); }
  void startWriteBack(FileHandle file) override { target_->startWriteBack(file); }
  void close(FileHandle file) override { target_->close(file); }
  void remove(const std::string& name) override { target_->remove(name); }
  void rename(const std::string& from, const std::string& to) override {
    target_->rename(from, to);
  }
  void replace(const std::string& from, const std::string& to) override {
    target_->replace(from, to);
  }
  PathKind pathKind(const std::string& name) override { return target_->pathKind(name); }
  bool sameFileSystem(const std::string& from, const std::string& to) override {
    return target_->sameFileSystem(from, to);
  }
  std::string hostPath(const std::string& name) const override { return target_->hostPath(name); }
  void truncate(FileHandle file, std::uint64_t size) override { target_->truncate(file, size); }
  void sync(FileHandle file) override { target_->sync(file); }
  // Forwarded whole, so the host below may have the round's syncs in flight together; a
  // wrapper that watches sync() and syncDirectory() one at a time overrides this with
  // Host::syncRound.
  void syncRound(const std::vector<FileHandle>& files,
                 const std::vector<std::string>& directories) override {
    target_->syncRound(files, directories);
  }
  // Forwarded whole as well; a wrapper that watches sync() and syncDirectory() overrides this
  // with Host::startSyncs.
  void startSyncs(const std::vector<FileHandle>& files,
                  const std::vector<std::string>& directories) override {
    target_->startSyncs(files, directories);
  }
  void finishSyncs() override { target_->finishSyncs(); }
  void syncDirectory(const std::string& name) override { target_->syncDirectory(name); }
  FileIdentity identify(FileHandle file) override { return target_->identify(file); }
  std::optional<FileIdentity> identify(const std::string& name) override {
    return target_->identify(name);
  }
  void checkWritableFile(const std::string& name) override { target_->checkWritableFile(name); }
  void checkWritableDirectory(const std::string& name) override {
    target_->checkWritableDirectory(name);
  }
  std::optional<ForeignDirectory> foreignDirectory(const std::string& name) override {
    return target_->foreignDirectory(name);
  }
  void lockBoard() override { target_->lockBoard(); }
  core::LocalTime now() override { return target_->now(); }
  unsigned usableProcessors() override { return target_->usableProcessors(); }
  ArchiverOutcome runArchiver(const ArchiverCall& call) override {
    return target_->runArchiver(call);
  }
  void checkArchiverCall(const ArchiverCall& call) const override {
    target_->checkArchiverCall(call);
  }
  std::string boardPlace() const override { return target_->boardPlace(); }
  std::string_view directoryWordEnds() const override { return target_->directoryWordEnds(); }
  bool slashOptions() const override { return target_->slashOptions(); }
  std::optional<std::string> archiverStart(const ArchiverCall& call) const override {
    return target_->archiverStart(call);
  }
  std::optional<ScreenSize> terminalSize() override { return target_->terminalSize(); }
  bool screenIsUtf8() override { return target_->screenIsUtf8(); }
  bool writeScreen(std::string_view bytes) override { return target_->writeScreen(bytes); }
  std::optional<std::string> finishScreen() override { return target_->finishScreen(); }
  void writeDiagnostic(std::string_view bytes) override { target_->writeDiagnostic(bytes); }
  bool breakRequested() override { return target_->breakRequested(); }

 private:
  std::unique_ptr<Host> owned_;
  Host* target_;
};

}  // namespace vestra::host
