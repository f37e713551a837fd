// What a run has to tell the operator beyond its files: one line each on standard error,
// gathered as the run goes and written once its screens are done, so that a terminal that
// shows both keeps the screens' layout.
#pragma once

#include <string>
#include <vector>

#include "core/RunError.h"
#include "host/Host.h"

namespace vestra::night {

// The host's words for a failure as the rest of a line has them: the first letter lower-cased
// ("Permission denied" -> "permission denied"), not that of an abbreviation ("EOF").
std::string lowerFirst(std::string reason);

class Diagnostics {
 public:
  // A line of its own ("vestra: " is put in front).
  void note(std::string text);
  // vestra: error 75 (path/file access error): rename SYSTEM.LOG -> ARCH/241226.LOG: file exists
  void error(const core::RunError& failure);
  // Writes the lines gathered so far and forgets them.
  void writeTo(host::Host& host);

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace vestra::night
