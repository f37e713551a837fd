// The command words: switches and the archive directory, the only configuration there is.
#pragma once

#include <string_view>

#include "core/RunOptions.h"

namespace vestra::app {

// Splits the tail (leading blanks are dropped) at every blank, so two blanks in a row give an
// empty word, and examines every word. A word ending in one of `directoryWordEnds` becomes
// the archive directory (the last such word wins); the one-letter words U D W Z G E, in either
// case, set their switch; anything else is ignored without a message.
core::RunOptions parseCommandTail(std::string_view tail, core::DayLabels& labels,
                                  std::string_view directoryWordEnds = "\\");

}  // namespace vestra::app
