// Memory for the kernel to copy file bytes into or out of. The kernel's copy is several times
// slower when a buffer's address and the file position it meets differ by a few bytes within
// a page, so buffers start at a page boundary and callers keep them in step with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace vestra::host {

inline constexpr std::size_t kPageSize = 4096;

// Where `offset` falls within its page.
constexpr std::size_t pageOffset(std::uint64_t offset) {
  return static_cast<std::size_t>(offset % kPageSize);
}

// Bytes that start on a page boundary; not zeroed.
class PageMemory {
 public:
  PageMemory() = default;
  explicit PageMemory(std::size_t size)
      : bytes_(static_cast<char*>(::operator new[](roundedUp(size), std::align_val_t{kPageSize}))),
        size_(size) {}

  char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  static std::size_t roundedUp(std::size_t size) {
    return (size + kPageSize - 1) / kPageSize * kPageSize;
  }
  struct Release {
    void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{kPageSize}); }
  };
  std::unique_ptr<char, Release> bytes_;
  std::size_t size_ = 0;
};

}  // namespace vestra::host
