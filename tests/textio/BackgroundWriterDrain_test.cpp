// A drain waits for the buffer the thread is writing, not only for the queue to be empty: a
// sync that follows it must find every byte with the host.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"
#include "textio/BackgroundWriter.h"

namespace vestra::textio {
namespace {

using testkit::BoardDir;

// A host whose writes (of `held` alone, where it is set) wait until the test lets them go.
class HeldHost : public testkit::TestHost {
 public:
  using TestHost::TestHost;

  void write(host::FileHandle file, std::string_view bytes) override {
    if (held && file != *held) return TestHost::write(file, bytes);
    std::unique_lock lock(mutex_);
    writing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    lock.unlock();
    struct Done {
      HeldHost& host;
      ~Done() {
        std::lock_guard lock(host.mutex_);
        host.written_ = true;
        host.changed_.notify_all();
      }
    } done{*this};
    TestHost::write(file, bytes);
  }
  // Until the held write is done, whether it failed or not.
  void waitUntilWritten() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_; });
  }
  void waitUntilWriting() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return writing_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::optional<host::FileHandle> held;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writing_ = false;
  bool released_ = false;
  bool written_ = false;
};

TEST(BackgroundWriter, ADrainWaitsForTheWriteUnderWay) {
  BoardDir board;
  HeldHost host(board.path());
  host::FileHandle file = host.open("LIST", host::OpenMode::append);
  {
    BackgroundWriter writer(host);
    host::PageMemory memory(4096);
    std::memcpy(memory.data(), "line\r\n", 6);
    writer.write(file, "LIST", std::move(memory), 0, 6);
    host.waitUntilWriting();  // the queue is empty now; the one buffer is with the thread
    std::atomic<bool> drained = false;
    std::thread waiter([&] {
      writer.drain();
      drained = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(drained) << "drained while the write was under way";
    host.release();
    waiter.join();
    EXPECT_TRUE(drained);
  }
  host.close(file);
  EXPECT_EQ(board.get("LIST"), "line\r\n");
}

// host::PageMemory holding `text` from its start.
host::PageMemory memoryWith(std::string_view text) {
  host::PageMemory memory(4096);
  std::memcpy(memory.data(), text.data(), text.size());
  return memory;
}

// Two files on a host that holds the writes of the first, SLOW, until it is released.
class BackgroundWriterTwoFiles : public ::testing::Test {
 protected:
  BackgroundWriterTwoFiles() { host.held = slow; }
  ~BackgroundWriterTwoFiles() override {
    host.close(slow);
    host.close(quick);
  }

  BoardDir board;
  HeldHost host{board.path()};
  host::FileHandle slow = host.open("SLOW", host::OpenMode::append);
  host::FileHandle quick = host.open("QUICK", host::OpenMode::append);
};

// With more than one thread, a file is written while another's write is under way, and each
// file still gets its buffers in order.
TEST_F(BackgroundWriterTwoFiles, WritesAnotherFileWhileOneIsUnderWay) {
  {
    BackgroundWriter writer(host, 2);
    writer.write(slow, "SLOW", memoryWith("a\r\n"), 0, 3);
    writer.write(slow, "SLOW", memoryWith("b\r\n"), 0, 3);
    host.waitUntilWriting();
    writer.write(quick, "QUICK", memoryWith("1\r\n"), 0, 3);
    writer.write(quick, "QUICK", memoryWith("2\r\n"), 0, 3);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (board.get("QUICK") != "1\r\n2\r\n" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(board.get("QUICK"), "1\r\n2\r\n") << "waited for the other file's write";
    EXPECT_EQ(board.get("SLOW"), "");
    host.release();
    writer.drain();
  }
  EXPECT_EQ(board.get("SLOW"), "a\r\nb\r\n");
}

// Of two writes that fail on two threads, the one that failed first is the night's, also when
// the other fails after it.
TEST_F(BackgroundWriterTwoFiles, TheFirstOfTwoFailuresIsTheOneRaised) {
  host.failCallOn(testkit::CallKind::write, "SLOW", 1, ENOSPC);
  host.failCallOn(testkit::CallKind::write, "QUICK", 1, EIO);
  auto placeOfFailure = [](BackgroundWriter& writer) {
    try {
      writer.drain();
    } catch (const core::RunError& e) {
      return e.place();
    }
    return std::string("no failure");
  };
  {
    BackgroundWriter writer(host, 2);
    writer.write(slow, "SLOW", memoryWith("a\r\n"), 0, 3);
    host.waitUntilWriting();
    writer.write(quick, "QUICK", memoryWith("1\r\n"), 0, 3);
    EXPECT_EQ(placeOfFailure(writer), "write QUICK");
    host.release();  // the held write fails now, after the other
    host.waitUntilWritten();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its failure is kept
    EXPECT_EQ(placeOfFailure(writer), "write QUICK");
    writer.abandon();
  }
}

}  // namespace
}  // namespace vestra::textio
