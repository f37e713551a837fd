// Writes case N of seed S of the random boards (RandomBoard.h) and prints what it is.
//
// Usage: random_board SEED CASE CASE_DIRECTORY OTHER_DIRECTORY
//   CASE_DIRECTORY/tree    the board directory `board` and what lies beside it
//   CASE_DIRECTORY/runs/R  run R's clock, words (one a line), archiver, and `before`
//   OTHER_DIRECTORY        the entries that lie on another file system (absolute path)
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/RandomBoard.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: random_board SEED CASE CASE_DIRECTORY OTHER_DIRECTORY\n";
    return 2;
  }
  try {
    std::uint64_t seed = std::stoull(argv[1]);
    int number = std::stoi(argv[2]);
    std::string caseDir = argv[3];
    std::string other = std::filesystem::absolute(argv[4]).lexically_normal().string();
    if (other.size() > 1 && other.back() == '/') other.pop_back();
    vestra::testkit::BoardCase board = vestra::testkit::makeBoardCase(seed, number, other);
    vestra::testkit::writeBoardCase(board, caseDir + "/tree", other, caseDir + "/runs");
    std::cout << vestra::testkit::describe(board) << "\n";
  } catch (const std::exception& e) {
    std::cerr << "random_board: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
