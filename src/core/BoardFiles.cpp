/*
 * Tells the night's temporary files from others by exact comparison, upper and lower case
 * distinct.
 */
#include "core/BoardFiles.h"

namespace vestra::core {

bool isTemporaryName(std::string_view name) {
  if (name == kJournalFile.temporary) return true;
  for (const StagedFile& chart : kChartFiles) {
    if (name == chart.temporary) return true;
  }
  return false;
}

}  // namespace vestra::core
