// The operator's screen: the four fixed screens and the fatal message, drawn on the text
// screen model and sent to standard output through the host. Before every text of a screen
// a pending keyboard break ends the run (KeyboardBreak); a screen that cannot be written
// never stops the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/TextScreen.h"
#include "host/Host.h"

namespace vestra::console {

// Thrown at a screen write once the keyboard break was pressed: the run ends there.
struct KeyboardBreak {};

// Whether the screens are drawn at their places on this terminal: one of at least 80 x 25
// that takes escape sequences. Anything else gets their plain lines.
bool drawsScreens(const std::optional<host::ScreenSize>& terminal);

// What became of the day's log, as the archive box tells it.
enum class LogArchived { renamed, zipped };

class Console {
 public:
  // On a terminal where drawsScreens() the screen has the terminal's size and is drawn with
  // ANSI sequences; otherwise it is 80 x 25 and its lines are written as plain text.
  explicit Console(host::Host& host);

  void titleScreen();
  void missingLogAlert();
  // A zipped log adds the two lines reporting it zipped to SYSLOGS.ZIP.
  void archiveBox(const std::string& dateStamp, LogArchived archived);
  // Keeps the colours the box left.
  void progressLine();
  // Shown when the error log itself cannot be written, on the row below the cursor; ignores
  // the keyboard break and never fails.
  void fatalMessage(int errorNumber, const std::string& place);

  // As the run ends: a terminal gets its own colours back (the text and the cursor stay as
  // the screens left them); plain output gets a line the run ended in the middle of.
  void leave();

  // The model, for inspecting the screens and for giving it earlier content in tests.
  TextScreen& screen() { return screen_; }

 private:
  Console(host::Host& host, std::optional<host::ScreenSize> terminal);
  // Runs the screen's operations and hands what they drew to the host, also when they end
  // early with an error or a break.
  template <typename Operations>
  void draw(Operations operations);
  void present();
  void text(std::string_view bytes);
  void run(int count, std::uint8_t code);
  void checkBreak();

  host::Host& host_;
  std::unique_ptr<ScreenRenderer> renderer_;
  TextScreen screen_;
};

}  // namespace vestra::console
