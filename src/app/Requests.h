// What the command line asks for: a night, or one of the options that never run one. Options
// are whole words anywhere on the line before `--`; every other word keeps the night's rules.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vestra::app {

enum class Request {
  night,
  help,     // --help, -h (and /? where options are written /X): usage on standard output
  version,  // --version
  history,  // --history: the five-day histories as a table, read-only
  dryRun,   // --dry-run: the night through a host that writes nothing, and what it would do
};

// Both read `optionWords`, the words of the tail before the first `--` (readCommand in
// CommandTail.h splits the tail); the words after it are command words only.

// When several are given, the first of help, version, history, dry run wins.
Request requestOf(std::span<const std::string_view> optionWords, bool slashOptions);

// The line that refuses the first word that looks like an option and is none (it starts with
// "-", is longer than that and does not end a directory word), naming the nearest option
// when one is close; nothing when every word is fine.
std::optional<std::string> unknownOptionLine(std::span<const std::string_view> optionWords);

}  // namespace vestra::app
