#include "host/RawCommandLine.h"

namespace vestra::host {

std::wstring_view commandTailOf(std::wstring_view commandLine) {
  // The system's own rule for the program name: a quote toggles quoting anywhere in it.
  bool quoted = false;
  std::size_t i = 0;
  for (; i < commandLine.size(); ++i) {
    wchar_t c = commandLine[i];
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      ++i;
      break;
    }
  }
  std::wstring_view tail = commandLine.substr(i);
  std::size_t first = tail.find_first_not_of(L' ');
  return first == std::wstring_view::npos ? std::wstring_view{} : tail.substr(first);
}

}  // namespace vestra::host
