/*
 * Gathers text in page memory, passes it to the host directly or through background threads, and
 * keeps the table of open files. Bytes collect until a line end finds the threshold reached;
 * handOver then picks the route, and flush joins the background route once a writer exists.
 * Syncing and regular closing flush first and then drain the writer, since a queued buffer still
 * needs its handle.
 */
#include "textio/TextFile.h"

#include <algorithm>
#include <exception>

#include "core/RunError.h"
#include "textio/Texts.h"

namespace vestra::textio {
namespace {

// A night's chart or error record fits in the first pages.
constexpr std::size_t kFirstMemory = 2 * host::kPageSize;

}  // namespace

TextFile::TextFile(OpenFiles& files, host::FileHandle handle, std::string name,
                   std::uint64_t offset)
    : files_(files),
      host_(files.host()),
      handle_(handle),
      name_(std::move(name)),
      memory_(kFirstMemory),
      phase_(host::pageOffset(offset)),
      unsynced_(offset == 0) {}

// At least doubles the memory, so that many small puts cost few copies; the bytes keep their
// place, so phase_ and used_ stay true.
void TextFile::grow(std::size_t count) {
  host::PageMemory larger(std::max(2 * memory_.size(), phase_ + used_ + count));
  std::memcpy(larger.data() + phase_, memory_.data() + phase_, used_);
  memory_ = std::move(larger);
}

void TextFile::writeText(std::string_view bytes) {
  put(bytes.data(), bytes.size());
  column_ = static_cast<std::uint16_t>(column_ + bytes.size());
}

void TextFile::writeNumber(int value) {
  writeText(core::numberText(value));
}

void TextFile::tabTo(int n) {
  int target = (n >= 1 && n <= 256) ? n - 1 : 0;
  // The line ends before the blanks are counted, since a negative difference would become a huge
  // size: tabTo(10) at column 12 starts a new line and pads 9 blanks, at column 9 it adds none.
  if (column_ > target) endLine();
  auto blanks = static_cast<std::size_t>(target - column_);
  if (blanks > memory_.size() - phase_ - used_) grow(blanks);
  std::memset(memory_.data() + phase_ + used_, ' ', blanks);
  used_ += blanks;
  column_ = static_cast<std::uint16_t>(target);
}

void TextFile::endLine() {
  put("\r\n", 2);
  column_ = 0;
  if (used_ >= kFlushThreshold) handOver();
}

void TextFile::handOver() {
  // Runs while used_ still counts the gathered bytes, so a gate that throws loses none of them.
  files_.releaseWrites();
  if (!files_.writesInBackground()) return writeOut();
  std::size_t count = used_;
  used_ = 0;  // what the host refused is gone with the failure, never written twice
  unsynced_ = true;
  handedSinceWriteBack_ += count;
  bool startWriteBack = handedSinceWriteBack_ >= kWriteBackBytes;
  if (startWriteBack) handedSinceWriteBack_ = 0;
  // The buffer leaves with its job, so a thread can read it while this file gathers into another
  // of at least the same size.
  memory_ = files_.backgroundWriter().write(handle_, name_, std::move(memory_), phase_, count,
                                            startWriteBack);
  phase_ = host::pageOffset(phase_ + count);
}

void TextFile::flush() {
  if (used_ == 0) return;
  // Once a writer exists, even a small remainder goes through it: a direct write could overtake
  // this file's buffers still in the queue.
  if (files_.activeWriter() != nullptr) return handOver();
  writeOut();
}

void TextFile::writeOut() {
  files_.releaseWrites();
  std::size_t count = used_;
  // Cleared before the write, so that after a failure the flush in closeFiles does not send the
  // same bytes again.
  used_ = 0;
  unsynced_ = true;
  try {
    host_.write(handle_, std::string_view(memory_.data() + phase_, count));
  } catch (const core::RunError& e) {
    throw e.at("write " + name_);
  }
  phase_ = host::pageOffset(phase_ + count);
}

unsigned OpenFiles::processors() {
  if (!processors_) processors_ = std::max(host_.usableProcessors(), 1u);
  return *processors_;
}

bool OpenFiles::writesInBackground() {
  return processors() > 1;
}

// With 8 processors this asks for 7 threads, which the writer limits to 3.
BackgroundWriter& OpenFiles::backgroundWriter() {
  // A thread for each processor beyond the run's own.
  if (!writer_) writer_ = std::make_unique<BackgroundWriter>(host_, processors() - 1);
  return *writer_;
}

OpenFiles::~OpenFiles() {
  discardAll();
}

TextFile& OpenFiles::openOutput(const std::string& name) {
  releaseWrites();
  if (host_.pathKind(name) != host::PathKind::missing) host_.remove(name);
  auto handle = host_.open(name, host::OpenMode::fresh);
  return *textFiles_.emplace_back(std::make_unique<TextFile>(*this, handle, name, 0));
}

TextFile& OpenFiles::openAppend(const std::string& name) {
  // A file that is there is opened without a change to it; one that is not is created.
  if (gate_ && host_.pathKind(name) == host::PathKind::missing) releaseWrites();
  auto handle = host_.open(name, host::OpenMode::append);
  std::uint64_t end = 0;
  try {
    end = host_.identify(handle).size;
  } catch (const core::RunError&) {
    // The handle is not in the table yet, so neither closeAll nor discardAll would close it.
    host_.close(handle);
    throw;
  }
  return *textFiles_.emplace_back(std::make_unique<TextFile>(*this, handle, name, end));
}

host::FileHandle OpenFiles::openRaw(const std::string& name, host::OpenMode mode) {
  return rawFiles_.emplace_back(host_.open(name, mode));
}

void OpenFiles::flushAll() {
  for (auto& file : textFiles_) file->flush();
  if (writer_) writer_->drain();
}

void OpenFiles::flush(TextFile& file) {
  file.flush();
  if (writer_) writer_->drain();
}

void OpenFiles::syncAll(const std::vector<host::FileHandle>& alongside,
                        const std::vector<std::string>& directories) {
  // Comes before the test of unsynced_, which flushing sets: an appended file whose bytes were all
  // still gathered would otherwise be left out of the round.
  flushAll();
  std::vector<host::FileHandle> handles = alongside;
  std::string names;
  for (auto& file : textFiles_) {
    if (!file->unsynced_) continue;
    handles.push_back(file->handle_);
    names += " " + file->name();
  }
  if (!directories.empty()) names += " and the directory";
  try {
    host_.syncRound(handles, directories);
  } catch (const core::RunError& e) {
    throw e.at("sync" + names);
  }
  for (auto& file : textFiles_) file->unsynced_ = false;
}

void OpenFiles::discardAll() {
  // Nothing more is written to the files closed below.
  if (writer_) writer_->abandon();
  // The table is emptied before the closing, so that a later call, such as the destructor's,
  // closes no handle twice.
  auto textFiles = std::move(textFiles_);
  auto rawFiles = std::move(rawFiles_);
  textFiles_.clear();
  rawFiles_.clear();
  for (auto& file : textFiles) {
    try {
      host_.close(file->handle_);
    } catch (...) {
    }
  }
  for (auto handle : rawFiles) {
    try {
      host_.close(handle);
    } catch (...) {
    }
  }
}

void OpenFiles::closeAll() {
  auto textFiles = std::move(textFiles_);
  auto rawFiles = std::move(rawFiles_);
  textFiles_.clear();
  rawFiles_.clear();
  closeFiles(std::move(textFiles), std::move(rawFiles));
}

void OpenFiles::close(TextFile& file) {
  auto held =
      std::find_if(textFiles_.begin(), textFiles_.end(),
                   [&file](const std::unique_ptr<TextFile>& open) { return open.get() == &file; });
  if (held == textFiles_.end()) return;
  std::vector<std::unique_ptr<TextFile>> textFiles;
  // The file now belongs to this local vector and is destroyed with it, so the caller's reference
  // is dead after the call.
  textFiles.push_back(std::move(*held));
  textFiles_.erase(held);
  closeFiles(std::move(textFiles), {});
}

void OpenFiles::closeFiles(std::vector<std::unique_ptr<TextFile>> textFiles,
                           std::vector<host::FileHandle> rawFiles) {
  std::exception_ptr first;
  auto note = [&first] {
    if (!first) first = std::current_exception();
  };
  for (auto& file : textFiles) {
    try {
      file->flush();
    } catch (...) {
      note();
    }
  }
  // Every buffer handed over is with the host before its file is closed.
  if (writer_) {
    try {
      writer_->drain();
    } catch (...) {
      note();
      // A failed drain can return while another thread is still writing. This waits for that
      // write, so no handle is closed under it, and clears the failure, so the writer can serve
      // later files.
      writer_->abandon();
    }
  }
  for (auto& file : textFiles) {
    try {
      host_.close(file->handle_);
    } catch (const core::RunError& e) {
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
