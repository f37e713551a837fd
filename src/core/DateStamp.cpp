/*
 * Rearranges a date text by fixed positions: 03-09-2024 becomes 090324.
 */
#include "core/DateStamp.h"

namespace vestra::core {

DateStamp makeDateStamp(std::string_view dateText) {
  std::string text;
  text += dateText.substr(3, 2);
  text += dateText.substr(0, 2);
  text += dateText.substr(8, 2);
  return DateStamp{text};
}

}  // namespace vestra::core
