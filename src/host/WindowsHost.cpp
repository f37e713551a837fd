#include "host/WindowsHost.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>

#include "host/RunError.h"
#include "host/WindowsErrors.h"

namespace vestra::host {
namespace {

std::atomic<bool> breakFlag{false};

// The console as the program found it, put back when the process ends: the code page and
// mode belong to the console window, which the batch that started us goes on using.
DWORD savedConsoleMode = 0;
UINT savedOutputCodePage = 0;

void restoreConsole() {
  SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), savedConsoleMode);
  SetConsoleOutputCP(savedOutputCodePage);
}

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  breakFlag.store(true);
  return TRUE;
}

// The place is put together only here, after the code was taken: building a text may change
// the thread's last error.
template <class... Parts>
[[noreturn]] void fail(DWORD code, const Parts&... parts) {
  std::string place;
  (place += ... += parts);
  throw RunError(errorNumberForWindowsError(code), place);
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool hasDrive(std::wstring_view path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

std::wstring directoryOf(const std::wstring& path) {
  std::size_t end = path.find_last_of(L"\\/");
  if (end == std::wstring::npos) return hasDrive(path) ? path.substr(0, 2) : L".";
  return path.substr(0, end + 1);
}

// The volume that holds an existing file or directory. Its name alone can mislead: a folder
// may be a link or junction onto another volume (under wine, a link onto another Unix file
// system), which GetVolumePathNameW does not follow. The final path of an open handle has
// them resolved.
std::optional<std::wstring> volumeOf(const std::wstring& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring resolved(32768, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, resolved.data(),
                                           static_cast<DWORD>(resolved.size()), VOLUME_NAME_DOS);
  CloseHandle(handle);
  if (length == 0 || length >= resolved.size()) return std::nullopt;
  resolved.resize(length);
  std::wstring volume(32768, L'\0');
  if (!GetVolumePathNameW(resolved.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) {
    return std::nullopt;
  }
  volume.resize(volume.find(L'\0'));
  // The root of a volume mounted in a folder comes without its final separator.
  while (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  return volume;
}

// Larger requests are served in parts, as DWORD counts require.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

std::wstring widen(std::string_view utf8) {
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

WindowsHost::WindowsHost(std::string boardDirectory) : boardDirectory_(widen(boardDirectory)) {
  if (boardDirectory_.empty()) boardDirectory_ = L".";
}

WindowsHost::~WindowsHost() {
  for (void* handle : handles_) {
    if (handle != nullptr) CloseHandle(handle);
  }
}

void WindowsHost::prepareProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A parent may have started us with Ctrl+C ignored; the break must reach the handler.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return;
  savedConsoleMode = mode;
  savedOutputCodePage = GetConsoleOutputCP();
  std::atexit(restoreConsole);
  // One renderer for every terminal: the console reads the escape sequences and UTF-8 glyphs.
  // A console too old for escape sequences keeps its code page as well (it miscounts UTF-8
  // writes); the screens then come out as plain lines.
  if (SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    SetConsoleOutputCP(CP_UTF8);
  }
}

std::wstring WindowsHost::windowsPath(const std::string& name) const {
  std::wstring path = widen(name);
  if (hasDrive(path) || (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))) {
    // a drive or a network share: the name says where it is
  } else if (!path.empty() && isSeparator(path[0])) {
    if (hasDrive(boardDirectory_)) path = boardDirectory_.substr(0, 2) + path;
  } else if (boardDirectory_ != L".") {
    path = isSeparator(boardDirectory_.back()) ? boardDirectory_ + path
                                               : boardDirectory_ + L"\\" + path;
  }
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::size_t last = path.find_last_of(L"\\/:");
    last = last == std::wstring::npos ? 0 : last + 1;
    std::transform(path.begin() + static_cast<std::ptrdiff_t>(last), path.end(),
                   path.begin() + static_cast<std::ptrdiff_t>(last),
                   [](wchar_t c) { return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c; });
  }
  return path;
}

void* WindowsHost::handleOf(FileHandle file, const char* place) const {
  if (file.id < 0 || static_cast<std::size_t>(file.id) >= handles_.size() ||
      handles_[static_cast<std::size_t>(file.id)] == nullptr) {
    throw RunError(error::kInternal, place);
  }
  return handles_[static_cast<std::size_t>(file.id)];
}

FileHandle WindowsHost::open(const std::string& name, OpenMode mode) {
  DWORD access = 0;
  DWORD disposition = 0;
  switch (mode) {
    case OpenMode::output:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::append:
      access = FILE_APPEND_DATA;  // without FILE_WRITE_DATA every write goes to the end
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::record:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::read:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
  }
  // Not inheritable, so the archiver never holds one of our files.
  HANDLE handle = CreateFileW(windowsPath(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), "open ", name);
  auto slot = std::find(handles_.begin(), handles_.end(), nullptr);
  if (slot == handles_.end()) slot = handles_.insert(handles_.end(), nullptr);
  *slot = handle;
  return FileHandle{static_cast<int>(slot - handles_.begin())};
}

std::size_t WindowsHost::read(FileHandle file, char* buffer, std::size_t size) {
  HANDLE handle = handleOf(file, "read");
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    throw RunError(errorNumberForWindowsError(code), "read");
  }
  return got;
}

void WindowsHost::write(FileHandle file, std::string_view bytes) {
  HANDLE handle = handleOf(file, "write");
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer)),
                   &written, nullptr)) {
      fail(GetLastError(), "write");
    }
    if (written == 0) throw RunError(error::kDiskFull, "write");
    bytes.remove_prefix(written);
  }
}

void WindowsHost::close(FileHandle file) {
  HANDLE handle = handleOf(file, "close");
  handles_[static_cast<std::size_t>(file.id)] = nullptr;
  if (!CloseHandle(handle)) fail(GetLastError(), "close");
}

void WindowsHost::remove(const std::string& name) {
  if (name.empty()) throw RunError(error::kIllegalCall, "delete");
  if (!DeleteFileW(windowsPath(name).c_str())) fail(GetLastError(), "delete ", name);
}

void WindowsHost::rename(const std::string& from, const std::string& to) {
  // No MOVEFILE_REPLACE_EXISTING: an existing target fails, and no MOVEFILE_COPY_ALLOWED:
  // another drive fails instead of being copied.
  if (!MoveFileExW(windowsPath(from).c_str(), windowsPath(to).c_str(), 0)) {
    fail(GetLastError(), "rename ", from, " to ", to);
  }
}

PathKind WindowsHost::pathKind(const std::string& name) {
  DWORD attributes = GetFileAttributesW(windowsPath(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
  return PathKind::file;
}

bool WindowsHost::sameFileSystem(const std::string& from, const std::string& to) {
  // Volumes, not drive letters: a volume mounted in a folder is another file system too.
  auto source = volumeOf(windowsPath(from));
  auto target = volumeOf(directoryOf(windowsPath(to)));
  if (!source || !target) return true;
  return CompareStringOrdinal(source->c_str(), -1, target->c_str(), -1, TRUE) == CSTR_EQUAL;
}

LocalTime WindowsHost::now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::string WindowsHost::hostPath(const std::string& name) const {
  return narrow(windowsPath(name));
}

void WindowsHost::checkArchiverCall(const ArchiverCall& call) const {
  // The interpreter parses the text: a character it acts on, which only the archive
  // directory word can bring in, could start another command. Such a text is not run.
  std::string_view text = call.commandText;
  if (text.ends_with(">NUL")) text.remove_suffix(4);
  if (text.find_first_of("&|<>^%\"\r\n") != std::string_view::npos) {
    throw RunError(error::kIllegalCall, "start COMSPEC: command character in " + call.commandText);
  }
}

std::optional<int> WindowsHost::runArchiver(const ArchiverCall& call) {
  checkArchiverCall(call);
  std::wstring interpreter(32768, L'\0');
  DWORD length = GetEnvironmentVariableW(L"COMSPEC", interpreter.data(),
                                         static_cast<DWORD>(interpreter.size()));
  interpreter.resize(length < interpreter.size() ? length : 0);
  std::size_t first = interpreter.find_first_not_of(L' ');
  if (first == std::wstring::npos) throw RunError(error::kIllegalCall, "start COMSPEC");
  interpreter.erase(0, first);

  std::wstring commandLine = L"\"" + interpreter + L"\" /C " + widen(call.commandText);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Handles are inherited so that the interpreter shares our standard handles; our own files
  // are not inheritable.
  if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      boardDirectory_ == L"." ? nullptr : boardDirectory_.c_str(), &startup,
                      &process)) {
    DWORD code = GetLastError();
    fail(code, "start ", narrow(interpreter));
  }
  CloseHandle(process.hThread);
  DWORD status = 0;
  bool waited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &status);
  DWORD code = GetLastError();
  CloseHandle(process.hProcess);
  if (!waited) throw RunError(errorNumberForWindowsError(code), "wait " + narrow(interpreter));
  return static_cast<int>(status);
}

std::optional<ScreenSize> WindowsHost::terminalSize() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode) || !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return std::nullopt;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return std::nullopt;
  // Cursor positions address the visible window, not the scroll-back buffer behind it.
  return ScreenSize{info.srWindow.Right - info.srWindow.Left + 1,
                    info.srWindow.Bottom - info.srWindow.Top + 1};
}

bool WindowsHost::screenIsUtf8() {
  return GetConsoleOutputCP() == CP_UTF8;
}

bool WindowsHost::writeScreen(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer)),
                   &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool WindowsHost::breakRequested() {
  return breakFlag.load();
}

}  // namespace vestra::host
