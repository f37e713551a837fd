// Any bytes as VESTRA.JNL: the reader never crashes, and whatever it takes for a journal is
// exactly what the writer would have written for what it read, so no byte of a journal that
// is acted on goes unchecked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "night/Journal.h"

using namespace vestra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  night::JournalReading reading = night::readJournalText(text);
  if (reading.state == night::JournalState::damaged) return 0;
  const std::string opening = night::openingText(reading.journal);
  if (!text.starts_with(opening)) std::abort();
  switch (reading.state) {
    case night::JournalState::begun:
      if (text.size() != opening.size()) std::abort();
      break;
    case night::JournalState::committed:
      if (text != opening + night::commitText(reading.journal, opening)) std::abort();
      break;
    case night::JournalState::commitTorn:
      if (text.size() <= opening.size()) std::abort();
      break;
    case night::JournalState::damaged:
      break;
  }
  return 0;
}
