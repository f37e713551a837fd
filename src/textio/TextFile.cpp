#include "textio/TextFile.h"

#include <algorithm>
#include <exception>

#include "host/RunError.h"
#include "textio/Texts.h"

namespace vestra::textio {
namespace {

// Room for the line that crosses the flush threshold.
constexpr std::size_t kSlack = 1024;

// Empties the buffer when the flush is done, also when the host refused the bytes.
struct EmptyWhenDone {
  std::size_t& used;
  ~EmptyWhenDone() { used = 0; }
};

}  // namespace

TextFile::TextFile(host::Host& host, host::FileHandle handle, std::string name)
    : host_(host),
      handle_(handle),
      name_(std::move(name)),
      buffer_(kFlushThreshold + kSlack, '\0') {}

void TextFile::grow(std::size_t count) {
  buffer_.resize(std::max(2 * buffer_.size(), used_ + count));
}

void TextFile::writeText(std::string_view bytes) {
  put(bytes.data(), bytes.size());
  column_ = static_cast<std::uint16_t>(column_ + bytes.size());
}

void TextFile::writeNumber(int value) {
  writeText(numberText(value));
}

void TextFile::tabTo(int n) {
  int target = (n >= 1 && n <= 256) ? n - 1 : 0;
  if (column_ > target) endLine();
  auto blanks = static_cast<std::size_t>(target - column_);
  if (blanks > buffer_.size() - used_) grow(blanks);
  std::memset(buffer_.data() + used_, ' ', blanks);
  used_ += blanks;
  column_ = static_cast<std::uint16_t>(target);
}

void TextFile::endLine() {
  put("\r\n", 2);
  column_ = 0;
  if (used_ >= kFlushThreshold) flush();
}

void TextFile::flush() {
  if (used_ == 0) return;
  // What the host refused is gone with the failure, never written twice.
  EmptyWhenDone done{used_};
  try {
    host_.write(handle_, std::string_view(buffer_.data(), used_));
  } catch (const host::RunError& e) {
    throw e.at("write " + name_);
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

void OpenFiles::syncAll() {
  for (auto& file : textFiles_) {
    file->flush();
    try {
      host_.sync(file->handle_);
    } catch (const host::RunError& e) {
      throw e.at("sync " + file->name());
    }
  }
}

void OpenFiles::discardAll() {
  auto textFiles = std::move(textFiles_);
  auto rawFiles = std::move(rawFiles_);
  textFiles_.clear();
  rawFiles_.clear();
  for (auto& file : textFiles) {
    try {
      host_.close(file->handle_);
    } catch (const host::RunError&) {
    }
  }
  for (auto handle : rawFiles) {
    try {
      host_.close(handle);
    } catch (const host::RunError&) {
    }
  }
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
      if (!first) first = std::make_exception_ptr(e.at("close " + file->name()));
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
