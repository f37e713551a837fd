#include "textio/BackgroundWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/RunError.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"
#include "textio/TextFile.h"

namespace vestra::textio {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::TestHost;

std::string line(int i) {
  return "22.12. 00:29:31  Upload: DATEI" + std::to_string(i) + ".ZIP 1234 Bytes";
}

// Lines enough for several full buffers.
constexpr int kLines = 40000;

TEST(BackgroundWriter, ABusyFileReachesTheHostInOrderWholeAndInStep) {
  BoardDir board;
  board.put("LIST", "old\r\n");
  TestHost host(board.path());
  host.processors = 2;
  OpenFiles files(host);
  TextFile& list = files.openAppend("LIST");
  std::string expected = "old\r\n";
  for (int i = 0; i < kLines; ++i) {
    list.writeLine(line(i));
    expected += line(i) + "\r\n";
  }
  ASSERT_NE(files.activeWriter(), nullptr) << "full buffers go to the writer";
  files.closeAll();
  EXPECT_EQ(board.get("LIST"), expected);
  for (const testkit::Transfer& transfer : host.transfers()) {
    EXPECT_EQ(transfer.memoryInPage, transfer.fileInPage);
  }
}

// What the thread writes is handed to the disk's write-back after the write that makes a MiB
// since the last hand-over: a large night's lists are on their way to the disk while it
// scans, not all at its commit, and in writes of a MiB rather than one for every buffer.
TEST(BackgroundWriter, StartsTheWriteBackOfEachMebibyteItWrote) {
  class Hinted : public TestHost {
   public:
    using TestHost::TestHost;
    void write(host::FileHandle file, std::string_view bytes) override {
      TestHost::write(file, bytes);
      written += bytes.size();
    }
    void startWriteBack(host::FileHandle file) override {
      TestHost::startWriteBack(file);
      // The bytes written so far, as the hint saw them.
      hintedAfter.push_back(written.load());
    }
    std::atomic<std::size_t> written{0};
    std::vector<std::size_t> hintedAfter;  // by the writer's thread only, read after it is done
  };
  BoardDir board;
  Hinted host(board.path());
  host.processors = 2;
  OpenFiles files(host);
  TextFile& list = files.openAppend("LIST");
  std::string expected;
  for (int i = 0; i < 2 * kLines; ++i) {
    list.writeLine(line(i));
    expected += line(i) + "\r\n";
  }
  files.backgroundWriter().drain();
  std::vector<std::size_t> hinted = host.hintedAfter;
  files.closeAll();
  EXPECT_EQ(board.get("LIST"), expected);
  ASSERT_GE(hinted.size(), 2u) << "several MiB";
  constexpr std::size_t kMebibyte = 1024 * 1024;
  std::size_t last = 0;
  for (std::size_t at : hinted) {
    // A MiB at least, and at most one buffer past it: a quarter of a MiB and part of a line.
    EXPECT_GE(at - last, kMebibyte);
    EXPECT_LT(at - last, kMebibyte + kMebibyte / 4 + 1024);
    last = at;
  }
}

TEST(BackgroundWriter, AWriteThatFailsLateEndsTheNextWaitAndNothingAfterItIsWritten) {
  BoardDir board;
  TestHost host(board.path());
  host.processors = 2;
  host.failCallOn(CallKind::write, "LIST", 2, ENOSPC);
  OpenFiles files(host);
  TextFile& list = files.openAppend("LIST");
  int failedAt = -1;
  try {
    for (int i = 0; i < kLines; ++i) list.writeLine(line(i));
    files.flushAll();
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 61);
    EXPECT_EQ(e.place(), "write LIST");
    failedAt = 1;
  }
  EXPECT_EQ(failedAt, 1) << "the failure surfaced";
  files.discardAll();
  std::string written = board.get("LIST");
  EXPECT_TRUE(written.ends_with("\r\n")) << "whole lines only";
  std::size_t writes = 0;
  for (const auto& call : host.callLog()) writes += call.kind == CallKind::write;
  EXPECT_EQ(writes, 2u) << "nothing after the failed buffer";
}

// Two busy files on several threads: each file's buffers in order and whole; after one file's
// write fails, neither file is given another buffer.
TEST(BackgroundWriter, TwoBusyFilesOnSeveralThreadsStayInOrderAndStopAtAFailure) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a write fails" : "all written");
    BoardDir board;
    board.put("DWL", "old\r\n");
    TestHost host(board.path());
    host.processors = 4;
    if (failing) host.failCallOn(CallKind::write, "UPL", 3, ENOSPC);
    OpenFiles files(host);
    TextFile& uploads = files.openAppend("UPL");
    TextFile& downloads = files.openAppend("DWL");
    std::string expectedUploads;
    std::string expectedDownloads = "old\r\n";
    bool failed = false;
    try {
      for (int i = 0; i < kLines; ++i) {
        uploads.writeLine(line(i));
        expectedUploads += line(i) + "\r\n";
        downloads.writeLine(line(-i));
        expectedDownloads += line(-i) + "\r\n";
      }
      files.closeAll();
    } catch (const core::RunError& e) {
      EXPECT_EQ(e.place(), "write UPL");
      failed = true;
      files.discardAll();
    }
    EXPECT_EQ(failed, failing);
    std::string writtenUploads = board.get("UPL");
    std::string writtenDownloads = board.get("DWL");
    if (!failing) {
      EXPECT_EQ(writtenUploads, expectedUploads);
      EXPECT_EQ(writtenDownloads, expectedDownloads);
      continue;
    }
    // What reached each file is where it began, in order, ending with a whole line.
    EXPECT_TRUE(expectedUploads.starts_with(writtenUploads));
    EXPECT_TRUE(expectedDownloads.starts_with(writtenDownloads));
    EXPECT_TRUE(writtenUploads.ends_with("\r\n"));
    EXPECT_TRUE(writtenDownloads.ends_with("\r\n"));
    std::size_t uploadWrites = 0;
    for (const auto& call : host.callLog()) {
      uploadWrites += call.kind == CallKind::write && call.subject == "UPL";
    }
    EXPECT_EQ(uploadWrites, 3u) << "nothing of the file after its failed buffer";
    EXPECT_LT(writtenDownloads.size(), expectedDownloads.size()) << "the other file stopped too";
  }
}

TEST(BackgroundWriter, OnOneProcessorFullBuffersGoStraightToTheHostInOrderAndInStep) {
  BoardDir board;
  board.put("LIST", "old\r\n");
  TestHost host(board.path());
  host.processors = 1;
  OpenFiles files(host);
  TextFile& list = files.openAppend("LIST");
  std::string expected = "old\r\n";
  std::size_t writesBeforeClose = 0;
  for (int i = 0; i < kLines; ++i) {
    list.writeLine(line(i));
    expected += line(i) + "\r\n";
  }
  for (const auto& call : host.callLog()) writesBeforeClose += call.kind == CallKind::write;
  EXPECT_EQ(files.activeWriter(), nullptr) << "no thread on one processor";
  EXPECT_GT(writesBeforeClose, 1u) << "full buffers were written as they filled";
  files.closeAll();
  EXPECT_EQ(board.get("LIST"), expected);
  for (const testkit::Transfer& transfer : host.transfers()) {
    EXPECT_EQ(transfer.memoryInPage, transfer.fileInPage);
  }
}

TEST(BackgroundWriter, ASmallFileNeverStartsTheThread) {
  BoardDir board;
  TestHost host(board.path());
  host.processors = 2;
  OpenFiles files(host);
  TextFile& list = files.openAppend("LIST");
  for (int i = 0; i < 100; ++i) list.writeLine(line(i));
  files.closeAll();
  EXPECT_EQ(files.activeWriter(), nullptr);
}

}  // namespace
}  // namespace vestra::textio
