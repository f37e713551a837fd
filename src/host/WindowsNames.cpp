/*
 * Turns the names a run uses into Windows paths, and paths back into UTF-8 for messages.
 * windowsPath is the centre: it widens a name, places a relative one in the board directory, then
 * asks the file system whether the result exists before settling its case. directoryPath and
 * hostPath build on it, while boardPlace makes the board directory itself absolute.
 */
#include "host/WindowsHost.h"

#include <windows.h>

#include <algorithm>

#include "host/WindowsShared.h"

namespace vestra::host {
namespace windows {

std::wstring absolutePath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A failure returns 0 and a result too long for the buffer returns the size needed; either way
  // the path stays as given.
  full = length > 0 && length < full.size() ? full.substr(0, length) : path;
  // A directory without the separator after it, as the POSIX host names it; "C:\" keeps its.
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool hasDrive(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// The separator is kept so that a root stays a root: "C:\A.TXT" gives "C:\", "C:A.TXT" gives "C:"
// and "A.TXT" gives ".".
std::wstring directoryOf(const std::wstring& path) {
  std::size_t end = path.find_last_of(L"\\/");
  if (end == std::wstring::npos) return hasDrive(path) ? path.substr(0, 2) : L".";
  return path.substr(0, end + 1);
}

std::string storedSpelling(const std::string& name, const std::wstring& path) {
  // FindFirstFileW would take these as wildcards and could answer with an unrelated entry.
  if (path.find_first_of(L"*?") != std::wstring::npos) return name;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return name;
  FindClose(search);
  std::size_t last = name.find_last_of("\\/");
  return name.substr(0, last == std::string::npos ? 0 : last + 1) + narrow(found.cFileName);
}

}  // namespace windows

using namespace windows;

std::wstring widen(std::string_view utf8) {
  // The conversion call rejects a length of 0, so empty text returns early. Otherwise the first
  // call measures and the second fills; malformed bytes are replaced, not reported.
  if (utf8.empty()) return {};
  int size = static_cast<int>(utf8.size());
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int size = static_cast<int>(utf16.size());
  int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::wstring WindowsHost::windowsPath(const std::string& name) const {
  std::wstring path = widen(name);
  if (hasDrive(path) || (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))) {
    // a drive or a network share: the name says where it is
  } else if (!path.empty() && isSeparator(path[0])) {
    // Rooted but without a drive: "\X.TXT" with the board in "D:\BOARD" becomes "D:\X.TXT".
    if (hasDrive(boardDirectory_)) path = boardDirectory_.substr(0, 2) + path;
  } else if (boardDirectory_ != L".") {
    // back() relies on the constructor, which never leaves the board directory empty.
    path = isSeparator(boardDirectory_.back()) ? boardDirectory_ + path
                                               : boardDirectory_ + L"\\" + path;
  }
  // Checked on the finished path; a failed query counts as missing. A missing "c:new.txt" becomes
  // "c:NEW.TXT", since the colon also ends the prefix, and letters outside a to z keep their case.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::size_t last = path.find_last_of(L"\\/:");
    last = last == std::wstring::npos ? 0 : last + 1;
    std::transform(path.begin() + static_cast<std::ptrdiff_t>(last), path.end(),
                   path.begin() + static_cast<std::ptrdiff_t>(last),
                   [](wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; });
  }
  return path;
}

std::wstring WindowsHost::directoryPath(const std::string& name) const {
  return name.empty() ? boardDirectory_ : windowsPath(name);
}

std::string WindowsHost::boardPlace() const {
  return narrow(absolutePath(boardDirectory_));
}

std::string WindowsHost::hostPath(const std::string& name) const {
  return narrow(windowsPath(name));
}

}  // namespace vestra::host
