/*
 * Starts a shell command in a detached tmux session and turns the pane it draws into a grid of
 * cells that tests can compare. The session's shell leaves the command's exit status in a scratch
 * file, which waitForExit polls. capture asks tmux for the pane as text with escape sequences, and
 * parseCapture walks it once, carrying the current colours along and stamping them on each glyph.
 * Call waitForExit first when the final screen is wanted, as capture takes the pane as it stands.
 */
#include "support/PosixTmux.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/Process.h"

namespace vestra::testkit {
namespace {

const std::vector<std::string> kUtf8Environment{"LC_ALL=C.UTF-8"};

struct SgrState {
  int foreground = -1;
  int background = -1;
  bool blink = false;
};

// An omitted parameter counts as 0: an empty text gives {0}, a reset, and "1;;31" gives {1, 0,
// 31}.
std::vector<int> sgrParameters(const std::string& text) {
  std::vector<int> values;
  int current = 0;
  for (char c : text) {
    if (c == ';' || c == ':') {
      values.push_back(current);
      current = 0;
    } else if (c >= '0' && c <= '9') {
      current = current * 10 + (c - '0');
    }
  }
  values.push_back(current);
  return values;
}

void applySgr(SgrState& state, const std::vector<int>& p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      state = SgrState{};
    } else if (v == 5 || v == 6) {
      state.blink = true;
    } else if (v == 25) {
      state.blink = false;
    } else if (v >= 30 && v <= 37) {
      state.foreground = v - 30;
    } else if (v == 39) {
      state.foreground = -1;
    } else if (v >= 40 && v <= 47) {
      state.background = v - 40;
    } else if (v == 49) {
      state.background = -1;
    } else if (v >= 90 && v <= 97) {
      state.foreground = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      state.background = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? state.foreground : state.background) = p[i + 2];
      // Steps over the 5 and the index so that the loop does not read them as codes: in 38;5;5 the
      // last 5 would otherwise switch blinking on.
      i += 2;
    } else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
      i += 4;  // direct colours are never sent by the program
    }
  }
}

// Judges by the lead byte alone, so callers must stand on the first byte of a character: 0xC3
// gives 2, 0xE2 gives 3.
std::size_t utf8Length(char lead) {
  auto byte = static_cast<unsigned char>(lead);
  return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

}  // namespace

std::string PaneCapture::text(int row, int from, int to) const {
  std::string out;
  for (int column = from; column <= to; ++column) out += cell(row, column).glyph;
  return out;
}

std::vector<std::string> utf8Characters(const std::string& text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = utf8Length(text[i]);
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

// Cells the output never reaches stay blanks in the default colours, so short lines and absent
// rows still give a full grid.
PaneCapture parseCapture(const std::string& output, int columns, int rows) {
  PaneCapture capture;
  capture.rows.assign(static_cast<std::size_t>(rows),
                      std::vector<TerminalCell>(static_cast<std::size_t>(columns)));
  // Lives across line ends: a colour set in one row holds in the next until a sequence changes it.
  SgrState state;
  int row = 0;
  int column = 0;
  for (std::size_t i = 0; i < output.size() && row < rows;) {
    char c = output[i];
    if (c == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7E)) ++end;
      if (end < output.size() && output[end] == 'm') {
        applySgr(state, sgrParameters(output.substr(i + 2, end - i - 2)));
      }
      i = end + 1;
    } else {
      std::size_t length = utf8Length(c);
      if (column < columns) {
        capture.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
            TerminalCell{output.substr(i, length), state.foreground, state.background, state.blink};
      }
      ++column;
      i += length;
    }
  }
  return capture;
}

std::string picture(const PaneCapture& capture) {
  auto digit = [](int colour) { return colour < 0 ? '.' : "0123456789ABCDEF"[colour & 15]; };
  std::string out;
  int number = 1;
  for (const auto& row : capture.rows) {
    char label[16];
    std::snprintf(label, sizeof label, "%2d ", number++);
    out += label;
    for (const auto& cell : row) out += cell.glyph;
    out += " ";
    for (const auto& cell : row) {
      // Three characters per cell: blinking red on the default background gives "1.*".
      out += digit(cell.foreground);
      out += digit(cell.background);
      out += cell.blink ? '*' : ' ';
    }
    out += "\n";
  }
  return out;
}

bool tmuxAvailable() {
  static const bool available = std::system("command -v tmux >/dev/null 2>&1") == 0;
  return available;
}

TmuxSession::TmuxSession(int columns, int rows, const std::string& command)
    : socket_(scratch_.file("tmux.sock")), columns_(columns), rows_(rows) {
  scratch_.put("tmux.conf", "set -g status off\n");
  std::string status = scratch_.file("status");
  // The sleep keeps the shell, and with it the pane, alive for ten minutes after the command;
  // without it the session would close before it could be captured.
  std::string wrapped = command + "; echo $? > '" + status + "'; exec sleep 600";
  tmux({"-f", scratch_.file("tmux.conf"), "new-session", "-d", "-s", "t", "-x",
        std::to_string(columns), "-y", std::to_string(rows), wrapped});
  started_ = true;
}

TmuxSession::~TmuxSession() {
  if (!started_) return;
  // tmux() throws when the session is already gone, and an exception leaving a destructor would
  // end the program.
  try {
    tmux({"kill-session", "-t", "t"});
  } catch (...) {
  }
}

std::string TmuxSession::tmux(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"tmux", "-u", "-S", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessResult result = runProcess(argv, scratch_.path(), kUtf8Environment);
  if (result.exitStatus != 0) {
    throw std::runtime_error("tmux " + arguments.front() + " failed: " + result.output);
  }
  return result.output;
}

std::optional<int> TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (scratch_.has("status")) {
      std::string status = scratch_.get("status");
      // The shell creates the file before echo fills it, so the final newline is what shows that
      // the number is complete.
      if (!status.empty() && status.back() == '\n') return std::stoi(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

PaneCapture TmuxSession::capture() {
  PaneCapture capture =
      parseCapture(tmux({"capture-pane", "-t", "t", "-p", "-e"}), columns_, rows_);
  std::string cursor = tmux({"display-message", "-p", "-t", "t", "#{cursor_x},#{cursor_y}"});
  auto comma = cursor.find(',');
  // tmux counts from 0 and PaneCapture from 1: "0,4" becomes column 1, row 5.
  capture.cursorColumn = std::stoi(cursor.substr(0, comma)) + 1;
  capture.cursorRow = std::stoi(cursor.substr(comma + 1)) + 1;
  return capture;
}

}  // namespace vestra::testkit
