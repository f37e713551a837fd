// What the files of the Windows host share (WindowsHost.h says which job each file holds);
// only they include it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/RunError.h"
#include "host/Host.h"
#include "host/WindowsErrors.h"

namespace vestra::host::windows {

// The system's own words for an error code, without the closing full stop.
std::string reasonOf(DWORD code);

// The place is put together only here, after the code was taken: building a text may change
// the thread's last error.
template <class... Parts>
[[noreturn]] void fail(DWORD code, const Parts&... parts) {
  std::string place;
  (place += ... += parts);
  throw core::RunError(errorNumberForWindowsError(code), place, reasonOf(code));
}

// Larger requests are served in parts, as DWORD counts require.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// A path for messages: one that holds wherever the operator reads them ("." would not).
std::wstring absolutePath(const std::wstring& path);
bool isSeparator(wchar_t c);
bool hasDrive(std::wstring_view path);
std::wstring directoryOf(const std::wstring& path);

// A DOS name for the operator, its last part as the entry that holds it is spelled, where
// one does: a message about "vestra.upl" names that entry, not the name it was asked for.
std::string storedSpelling(const std::string& name, const std::wstring& path);

HANDLE createFile(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags);
// The volume serial number and the 128-bit file id where the file system has them, else the
// 32-bit serial and the 64-bit file index (either way the same for every handle of a volume).
std::optional<FileIdentity> identityOf(HANDLE handle);

}  // namespace vestra::host::windows
