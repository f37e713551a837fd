// The operator's screen: the four fixed screens and the fatal message. Before every screen
// write a pending keyboard break ends the run (KeyboardBreak); a screen that cannot be
// written never stops the run.
#pragma once

#include <string>

#include "host/Host.h"

namespace vestra::console {

// Thrown at a screen write once the keyboard break was pressed: the run ends there.
struct KeyboardBreak {};

class Console {
 public:
  explicit Console(host::Host& host) : host_(host) {}

  void titleScreen();
  void missingLogAlert();
  // `zipped` adds the two lines reporting the log zipped to SYSLOGS.ZIP.
  void archiveBox(const std::string& dateStamp, bool zipped);
  void progressLine();
  // Shown when the error log itself cannot be written; ignores the keyboard break.
  void fatalMessage(int errorNumber, const std::string& place);

 private:
  void writeLine(const std::string& text);

  host::Host& host_;
};

}  // namespace vestra::console
