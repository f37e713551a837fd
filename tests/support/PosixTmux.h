// A real terminal for end-to-end tests: a detached tmux session of a chosen size on a
// private socket, and what its pane shows (glyphs, colours, cursor).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/BoardDir.h"

namespace vestra::testkit {

// One cell of the pane. Colours are ANSI indexes 0 to 15 (8 to 15 the bright ones), -1 for
// the terminal's default.
struct TerminalCell {
  std::string glyph = " ";  // one character in UTF-8
  int foreground = -1;
  int background = -1;
  bool blink = false;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct PaneCapture {
  std::vector<std::vector<TerminalCell>> rows;  // rows[0] is row 1
  int cursorRow = 0;                            // from 1
  int cursorColumn = 0;                         // from 1

  const TerminalCell& cell(int row, int column) const { return rows.at(row - 1).at(column - 1); }
  // The glyphs of columns `from` to `to` of `row`.
  std::string text(int row, int from, int to) const;
};

// Splits UTF-8 text into its characters.
std::vector<std::string> utf8Characters(const std::string& text);

// Parses `capture-pane -p -e` output: one line per row, SGR sequences between the glyphs.
PaneCapture parseCapture(const std::string& output, int columns, int rows);

// A row per line: the glyphs, then per cell its foreground and background as hex digits
// ('.' for the default) and '*' when blinking; for comparing whole screens.
std::string picture(const PaneCapture& capture);

bool tmuxAvailable();

class TmuxSession {
 public:
  // Runs the shell command `command` in a new detached session of `columns` x `rows`, with
  // no status line; the pane stays open (and unchanged) after the command has ended.
  TmuxSession(int columns, int rows, const std::string& command);
  // Kills this session only.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The command's exit status once it has ended; nothing when it is still running after
  // `timeout`.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  PaneCapture capture();

 private:
  std::string tmux(const std::vector<std::string>& arguments);

  BoardDir scratch_;  // the socket, the configuration and the exit status file
  std::string socket_;
  int columns_;
  int rows_;
  bool started_ = false;
};

}  // namespace vestra::testkit
