// One night in-process on a board, on a terminal of 80 x 25 that shows UTF-8: prints the
// picture of the screen the program leaves (AnsiGrid.h) and the run's exit status. Built
// for each host, so that the differential compares the screen model of both builds on the
// same boards; the terminals underneath (a Windows console, tmux) do not come into it.
//
// Usage: night_screen BOARD RUN_DIRECTORY
//   RUN_DIRECTORY holds `clock` (YYYY-MM-DD HH:MM:SS) and `words` (one a line), as
//   random_board writes them; the tail is the words joined by blanks.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "app/Dispatch.h"
#include "support/AnsiGrid.h"
#include "support/TestHost.h"

using namespace vestra;

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

core::LocalTime parseClock(const std::string& text) {
  core::LocalTime t;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                  &t.second) != 6) {
    throw std::runtime_error("not a clock: " + text);
  }
  return t;
}

std::string tailOf(const std::string& words) {
  std::string tail;
  std::istringstream lines(words);
  std::string word;
  bool first = true;
  while (std::getline(lines, word)) {
    if (!first) tail += ' ';
    tail += word;
    first = false;
  }
  return tail;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc != 3) {
    std::cerr << "usage: night_screen BOARD RUN_DIRECTORY\n";
    return 2;
  }
  try {
    std::string run = argv[2];
    testkit::TestHost host(argv[1]);
    host.clock = parseClock(readText(run + "/clock"));
    host.screenSize = host::ScreenSize{80, 25};
    host.utf8 = true;
    int status = app::run(host, tailOf(readText(run + "/words")));
    testkit::AnsiGrid grid(80, 25);
    grid.feed(host.screen);
    std::cout << grid.picture() << "exit " << status << "\n";
  } catch (const std::exception& e) {
    std::cerr << "night_screen: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
