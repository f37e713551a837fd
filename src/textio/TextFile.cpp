#include "textio/TextFile.h"

#include <exception>

#include "host/RunError.h"
#include "textio/Texts.h"

namespace vestra::textio {
namespace {

// Large enough that a night's list costs a handful of host writes.
constexpr std::size_t kFlushThreshold = 64 * 1024;
// Room for the line that crosses the threshold.
constexpr std::size_t kReserveSlack = 1024;

// Empties the buffer when the flush is done, also when the host refused the bytes.
struct ClearWhenDone {
  std::string& bytes;
  ~ClearWhenDone() { bytes.clear(); }
};

}  // namespace

TextFile::TextFile(host::Host& host, host::FileHandle handle, std::string name)
    : host_(host), handle_(handle), name_(std::move(name)) {
  // One buffer for the file's life: growing a fresh one after every flush costs more than
  // the copying itself (new pages, each cleared by the kernel).
  pending_.reserve(kFlushThreshold + kReserveSlack);
}

void TextFile::writeText(std::string_view bytes) {
  pending_.append(bytes);
  column_ = static_cast<std::uint16_t>(column_ + bytes.size());
}

void TextFile::writeNumber(int value) {
  writeText(numberText(value));
}

void TextFile::tabTo(int n) {
  int target = (n >= 1 && n <= 256) ? n - 1 : 0;
  if (column_ > target) endLine();
  pending_.append(static_cast<std::size_t>(target - column_), ' ');
  column_ = static_cast<std::uint16_t>(target);
}

void TextFile::endLine() {
  pending_.append("\r\n");
  column_ = 0;
  if (pending_.size() >= kFlushThreshold) flush();
}

void TextFile::flush() {
  if (pending_.empty()) return;
  // What the host refused is gone with the failure, never written twice.
  ClearWhenDone done{pending_};
  try {
    host_.write(handle_, pending_);
  } catch (const host::RunError& e) {
    throw host::RunError(e.number(), "write " + name_);
  }
}

OpenFiles::~OpenFiles() {
  for (auto& file : textFiles_) {
    try {
      file->host_.close(file->handle_);
    } catch (...) {
    }
  }
  for (auto handle : rawFiles_) {
    try {
      host_.close(handle);
    } catch (...) {
    }
  }
}

TextFile& OpenFiles::openOutput(const std::string& name) {
  auto handle = host_.open(name, host::OpenMode::output);
  return *textFiles_.emplace_back(std::make_unique<TextFile>(host_, handle, name));
}

TextFile& OpenFiles::openAppend(const std::string& name) {
  auto handle = host_.open(name, host::OpenMode::append);
  return *textFiles_.emplace_back(std::make_unique<TextFile>(host_, handle, name));
}

host::FileHandle OpenFiles::openRaw(const std::string& name, host::OpenMode mode) {
  return rawFiles_.emplace_back(host_.open(name, mode));
}

void OpenFiles::flushAll() {
  for (auto& file : textFiles_) file->flush();
}

void OpenFiles::closeAll() {
  std::exception_ptr first;
  auto note = [&first] {
    if (!first) first = std::current_exception();
  };
  auto textFiles = std::move(textFiles_);
  auto rawFiles = std::move(rawFiles_);
  textFiles_.clear();
  rawFiles_.clear();
  for (auto& file : textFiles) {
    try {
      file->flush();
    } catch (...) {
      note();
    }
    try {
      host_.close(file->handle_);
    } catch (const host::RunError& e) {
      if (!first)
        first = std::make_exception_ptr(host::RunError(e.number(), "close " + file->name()));
    }
  }
  for (auto handle : rawFiles) {
    try {
      host_.close(handle);
    } catch (...) {
      note();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace vestra::textio
