// Why tests were skipped, for the end of the ctest output: ctest names a skipped test but
// shows nothing of what it printed, so each skip adds "Suite.Name: reason" to the file that
// VESTRA_SKIP_LOG names, and the end of the run prints that file (tests/skipped-tests.cmake).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class SkipLog : public testing::EmptyTestEventListener {
  // At the end of the test, not at its skip: GoogleTest holds a lock there.
  void OnTestEnd(const testing::TestInfo& test) override {
    const char* path = std::getenv("VESTRA_SKIP_LOG");
    if (!test.result()->Skipped() || path == nullptr || *path == '\0') return;
    std::string reason;
    for (int i = 0; i < test.result()->total_part_count(); ++i) {
      const testing::TestPartResult& part = test.result()->GetTestPartResult(i);
      if (part.skipped()) reason = part.message();
    }
    if (reason.starts_with("Skipped\n")) reason.erase(0, 8);
    for (char& c : reason) {
      if (c == '\n') c = ' ';
    }
    std::string line = std::string(test.test_suite_name()) + "." + test.name() + ": " +
                       (reason.empty() ? std::string("no reason given") : reason) + "\n";
    // One write to the end of the file: tests that run at the same time do not mix lines.
    if (std::FILE* log = std::fopen(path, "a")) {
      std::fwrite(line.data(), 1, line.size(), log);
      std::fclose(log);
    }
  }
};

const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new SkipLog);
  return true;
}();

}  // namespace
