// The upload, download and caller lists: running files that each night's run appends to.
#pragma once

#include <array>
#include <string_view>

#include "scan/ScanContext.h"
#include "textio/TextFile.h"

namespace vestra::scan {

namespace detail {
inline constexpr std::array<char, 69> kListSeparatorBytes = [] {
  std::array<char, 69> bytes{};
  bytes.fill('\xCD');  // the double bar of code page 437
  bytes[67] = 'Q';
  bytes[68] = 'X';
  return bytes;
}();
}  // namespace detail

// The ListSeparator record that heads each session's transfers in a transfer list.
inline constexpr std::string_view kListSeparator(detail::kListSeparatorBytes.data(),
                                                 detail::kListSeparatorBytes.size());

// The lists the scan appends; null where the switch is off. They belong to the scan's
// OpenFiles.
struct ScanLists {
  textio::TextFile* uploads = nullptr;
  textio::TextFile* downloads = nullptr;
  textio::TextFile* callers = nullptr;
};

// For a transfer line of the list's kind, with `state` that list's caller-line state: a
// captured caller line is first written under a ListSeparator, once per session, and the
// state returns to idle; then the line itself.
void writeTransferEntry(textio::TextFile& list, SessionState& state, std::string_view callerLine,
                        std::string_view line);

// For a "***" line: appends the current callerLine to the caller list, if it is open. Called
// before the new session's caller line is read, so it writes the previous session's.
void writeCallerEntry(const ScanContext& scan, const ScanLists& lists);

}  // namespace vestra::scan
