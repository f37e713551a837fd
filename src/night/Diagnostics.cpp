/*
 * Gathers lines for the operator in lines_: note adds one, error shapes a RunError into one, and
 * writeTo joins them into a single write.
 */
#include "night/Diagnostics.h"

namespace vestra::night {

std::string lowerFirst(std::string reason) {
  // Past the end counts as not upper case, so an empty reason comes back unchanged and "A" becomes
  // "a".
  auto upper = [&](std::size_t at) {
    return at < reason.size() && reason[at] >= 'A' && reason[at] <= 'Z';
  };
  if (upper(0) && !upper(1)) reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

void Diagnostics::note(std::string text) {
  lines_.push_back("vestra: " + std::move(text) + "\n");
}

void Diagnostics::error(const core::RunError& failure) {
  std::string text = "error " + std::to_string(failure.number()) + " (" +
                     core::errorMeaning(failure.number()) + "): " + failure.place();
  if (!failure.reason().empty()) text += ": " + lowerFirst(failure.reason());
  // A step the error path tries again and that fails as before is told once.
  if (!lines_.empty() && lines_.back() == "vestra: " + text + "\n") return;
  note(std::move(text));
}

void Diagnostics::writeTo(host::Host& host) {
  std::string text;
  for (const std::string& line : lines_) text += line;
  // Emptied before the write, so lines are not told again if it throws.
  lines_.clear();
  if (!text.empty()) host.writeDiagnostic(text);
}

}  // namespace vestra::night
