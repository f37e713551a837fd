/*
 * Supplies the syncs done one after another for hosts without their own, the loops that turn short
 * reads into full ones, and the closing of an owned handle. Syncs and reads go through the host's
 * virtual calls, so an override sees each of them. An OpenFile counts as open while its host
 * pointer is set.
 */
#include "host/Host.h"

#include <exception>

namespace vestra::host {

void Host::syncRound(const std::vector<FileHandle>& files,
                     const std::vector<std::string>& directories) {
  std::exception_ptr first;
  // Works only inside a catch block, where current_exception is the failure in hand.
  auto note = [&first] {
    if (!first) first = std::current_exception();
  };
  for (FileHandle file : files) {
    try {
      sync(file);
    } catch (...) {
      note();
    }
  }
  for (const std::string& name : directories) {
    try {
      syncDirectory(name);
    } catch (...) {
      note();
    }
  }
  if (first) std::rethrow_exception(first);
}

void Host::startSyncs(const std::vector<FileHandle>& files,
                      const std::vector<std::string>& directories) {
  // Unlike in syncRound, the first failure leaves at once and the rest stay unsynced.
  for (FileHandle file : files) sync(file);
  for (const std::string& name : directories) syncDirectory(name);
}

std::size_t readUpTo(Host& host, FileHandle file, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    // If 100 bytes are wanted and 60 come, the next read asks for 40 at buffer + 60.
    std::size_t more = host.read(file, buffer + got, size - got);
    if (more == 0) break;
    got += more;
  }
  return got;
}

std::string readAtMost(Host& host, FileHandle file, std::size_t limit) {
  std::string bytes(limit, '\0');
  bytes.resize(readUpTo(host, file, bytes.data(), bytes.size()));
  return bytes;
}

std::size_t readUpToAt(Host& host, FileHandle file, std::uint64_t offset, char* buffer,
                       std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    std::size_t more = host.readAt(file, offset + got, buffer + got, size - got);
    if (more == 0) break;
    got += more;
  }
  return got;
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (isOpen()) {
      try {
        host_->close(handle_);
      } catch (...) {
      }
    }
    host_ = other.host_;
    handle_ = other.handle_;
    other.host_ = nullptr;
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (!isOpen()) return;
  try {
    host_->close(handle_);
  } catch (...) {
  }
}

void OpenFile::close() {
  if (!isOpen()) return;
  Host* host = host_;
  // Cleared before the call, so that when close throws, the destructor does not close the handle
  // again.
  host_ = nullptr;
  host->close(handle_);
}

}  // namespace vestra::host
