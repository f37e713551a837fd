// The real keyboard break: SIGINT sent while the scan reads a large log takes effect when
// the archive box is about to be drawn; the night, committed by then, is finished quietly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/BoardDir.h"
#include "support/Process.h"

extern char** environ;

namespace vestra {
namespace {

using testkit::BoardDir;

TEST(RealBreak, SigintDuringTheScanEndsTheRunAtTheArchiveBox) {
  BoardDir board;
  {
    std::ofstream log(board.file("SYSTEM.LOG"), std::ios::binary);
    std::string block;
    for (int i = 0; i < 100; ++i) {
      block += "22.12. 00:29:31  *** Anruf auf Node 1\r\n";
      block += "22.12. 00:29:32  Anrufer: Ilse Vogt aus Thale, 16800 bps\r\n";
      block += "22.12. 00:30:20  Download: PKZ204G.EXE 806277 Bytes\r\n";
      for (int k = 0; k < 60; ++k) block += "22.12. 00:30:21  Nachricht gelesen: Brett 7\r\n";
    }
    // As many sessions as a counter file holds, over many untagged lines.
    for (int i = 0; i < 320; ++i) log << block;
  }
  std::vector<std::string> command = testkit::vestraCommand();
  for (const char* word : {"U", "D", "W"}) command.emplace_back(word);
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, board.path().c_str());
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Once the upload list exists, the scan is under way.
  for (int i = 0; i < 2000 && !board.has("VESTRA.UPL"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(board.has("SYSTEM.LOG")) << "the log is archived before the box";
  int dated = 0;
  for (const auto& entry : std::filesystem::directory_iterator(board.path())) {
    std::string name = entry.path().filename().string();
    if (name.size() == 10 && name.ends_with(".LOG")) ++dated;
  }
  EXPECT_EQ(dated, 1);
  EXPECT_EQ(board.get("VESTRA.SU2"), std::string("\0\0\0\0\0\0\0\0\0\x7D", 10))
      << "the night's 32000 callers";
  EXPECT_FALSE(board.has("VESTRA.ERR"));
  EXPECT_FALSE(board.has("VESTRA.JNL"));
  EXPECT_GT(std::filesystem::file_size(board.file("VESTRA.DWL")), 0u) << "pass 2 ran to its end";
}

}  // namespace
}  // namespace vestra
