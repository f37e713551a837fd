// The command words: switches and the archive directory, the only configuration there is,
// and the options that never run a night.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/Requests.h"
#include "core/RunOptions.h"

namespace vestra::app {

// What the command tail asks for, from one split of it into words.
struct Command {
  Request request = Request::night;
  std::optional<std::string> refusal;  // the unknown option's line: nothing is to be done
  core::RunOptions options;
};

// Splits the tail at every blank, so two blanks in a row give an empty word, and examines
// every word for the night: a word ending in one of `directoryWordEnds` becomes the archive
// directory (the last such word wins); the one-letter words U D W Z G E, in either case, set
// their switch; anything else is ignored without a message. The words before the first `--`
// are also read for the options (Requests.h).
Command readCommand(std::string_view tail, bool slashOptions,
                    std::string_view directoryWordEnds = "\\");

}  // namespace vestra::app
