#include "host/WindowsHost.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "core/RunError.h"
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

// The system's own words for an error code, without the closing full stop.
std::string reasonOf(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words(text != nullptr ? text : L"", length);
  LocalFree(text);
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  return words.empty() ? "error " + std::to_string(code) : narrow(words);
}

// The place is put together only here, after the code was taken: building a text may change
// the thread's last error.
template <class... Parts>
[[noreturn]] void fail(DWORD code, const Parts&... parts) {
  std::string place;
  (place += ... += parts);
  throw core::RunError(errorNumberForWindowsError(code), place, reasonOf(code));
}

// A path for messages: one that holds wherever the operator reads them ("." would not).
std::wstring absolutePath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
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

// What the archiver writes to its standard error is kept up to this much for the diagnostic.
constexpr std::size_t kKeptErrorOutput = 4096;

// Every file is shared for deletion as well: the night renames files it still holds open (a
// chart over yesterday's), and the board may remove or rename its own files meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Why a name is refused before it is opened, from the attributes of the name itself (a link
// shows as a reparse point), or nothing.
const char* refusalOfName(const std::wstring& path, bool followsLinks) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "is a directory";
  if (!followsLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return "is a reparse point";
  return nullptr;
}

// Why an open handle is refused, or nothing for a disk file. The handle decides, as the name
// may have changed since it was looked at; a handle that followed a link is the link's
// target, whose own reparse data (a file kept elsewhere) is no link.
const char* refusalOfHandle(HANDLE handle, bool followsLinks) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return "is not a disk file";
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return "cannot be inspected";
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "is a directory";
  if (!followsLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return "is a reparse point";
  }
  if (!followsLinks && info.nNumberOfLinks != 1) return "has another name (a hard link)";
  return nullptr;
}

HANDLE createFile(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  // Not inheritable, so the archiver never holds one of our files.
  return CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

std::uint64_t joined(DWORD high, DWORD low) {
  return (std::uint64_t{high} << 32) | low;
}

// The volume serial number and the 128-bit file id where the file system has them, else the
// 32-bit serial and the 64-bit file index (either way the same for every handle of a volume).
std::optional<FileIdentity> identityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  FileIdentity identity{info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
                        0, joined(info.nFileSizeHigh, info.nFileSizeLow)};
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    identity.volume = id.VolumeSerialNumber;
    std::memcpy(&identity.fileLow, id.FileId.Identifier, 8);
    std::memcpy(&identity.fileHigh, id.FileId.Identifier + 8, 8);
  }
  return identity;
}

std::wstring hex(std::uint64_t value) {
  wchar_t digits[17];
  for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = L"0123456789ABCDEF"[value & 15];
  digits[16] = L'\0';
  return digits;
}

// The board mutexes this process holds: the system gives a thread that owns a mutex the same
// mutex again, but a second host on one board is another run, as with flock.
std::mutex heldLocksGuard;
std::set<std::wstring> heldLocks;

// A copy of one of our standard handles that the interpreter inherits; nothing stays nothing.
HANDLE inheritableCopy(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

bool writeAll(HANDLE out, std::string_view bytes) {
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

namespace {

// A DOS name for the operator, its last part as the entry that holds it is spelled, where
// one does: a message about "vestra.upl" names that entry, not the name it was asked for.
std::string storedSpelling(const std::string& name, const std::wstring& path) {
  if (path.find_first_of(L"*?") != std::wstring::npos) return name;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return name;
  FindClose(search);
  std::size_t last = name.find_last_of("\\/");
  return name.substr(0, last == std::string::npos ? 0 : last + 1) + narrow(found.cFileName);
}

}  // namespace

WindowsHost::WindowsHost(std::string boardDirectory) : boardDirectory_(widen(boardDirectory)) {
  if (boardDirectory_.empty()) boardDirectory_ = L".";
}

WindowsHost::~WindowsHost() {
  for (void* handle : handles_) {
    if (handle != nullptr) CloseHandle(handle);
  }
  if (lock_ != nullptr) {
    ReleaseMutex(lock_);
    CloseHandle(lock_);
    std::lock_guard guard(heldLocksGuard);
    heldLocks.erase(lockName_);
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
    throw core::RunError(core::error::kInternal, place);
  }
  return handles_[static_cast<std::size_t>(file.id)];
}

std::wstring WindowsHost::directoryPath(const std::string& name) const {
  return name.empty() ? boardDirectory_ : windowsPath(name);
}

FileHandle WindowsHost::open(const std::string& name, OpenMode mode) {
  const std::wstring path = windowsPath(name);
  // The journal is read as it lies, like a file that is written.
  const bool followsLinks = mode == OpenMode::read || mode == OpenMode::probe;
  const std::string place = "open " + storedSpelling(name, path);
  if (const char* refusal = refusalOfName(path, followsLinks)) {
    throw core::RunError(core::error::kAccess, place, refusal);
  }
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  switch (mode) {
    case OpenMode::output:
      // Truncated once the handle proved to be a disk file: a refused file keeps its bytes.
      access = GENERIC_WRITE;
      break;
    case OpenMode::append:
      access = FILE_APPEND_DATA;  // without FILE_WRITE_DATA every write goes to the end
      break;
    case OpenMode::record:
      break;
    case OpenMode::update:
      disposition = OPEN_EXISTING;
      break;
    case OpenMode::read:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case OpenMode::probe:
      disposition = OPEN_EXISTING;
      break;
    case OpenMode::fresh:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case OpenMode::own:
      // Files have no owner of this model here: one name and no link is what is asked.
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
  }
  HANDLE handle =
      createFile(path, access, disposition, followsLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE && mode == OpenMode::probe &&
      GetLastError() == ERROR_FILE_NOT_FOUND) {
    // Created where the name stands: a dangling link keeps the name, so that fails as taken.
    handle = createFile(path, access, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
  }
  if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), place);
  if (const char* refusal = refusalOfHandle(handle, followsLinks)) {
    CloseHandle(handle);
    throw core::RunError(core::error::kAccess, place, refusal);
  }
  if (mode == OpenMode::output && !SetEndOfFile(handle)) {
    DWORD code = GetLastError();
    CloseHandle(handle);
    fail(code, place);
  }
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
    throw core::RunError(errorNumberForWindowsError(code), "read");
  }
  return got;
}

std::size_t WindowsHost::readAt(FileHandle file, std::uint64_t offset, char* buffer,
                                std::size_t size) {
  HANDLE handle = handleOf(file, "read");
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(handle, buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &got, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    throw core::RunError(errorNumberForWindowsError(code), "read");
  }
  return got;
}

void WindowsHost::seek(FileHandle file, std::uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handleOf(file, "seek"), position, nullptr, FILE_BEGIN)) {
    fail(GetLastError(), "seek");
  }
}

void WindowsHost::write(FileHandle file, std::string_view bytes) {
  HANDLE handle = handleOf(file, "write");
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(std::min(bytes.size(), kMaxTransfer)),
                   &written, nullptr)) {
      fail(GetLastError(), "write");
    }
    if (written == 0) throw core::RunError(core::error::kDiskFull, "write");
    bytes.remove_prefix(written);
  }
}

void WindowsHost::close(FileHandle file) {
  HANDLE handle = handleOf(file, "close");
  handles_[static_cast<std::size_t>(file.id)] = nullptr;
  if (!CloseHandle(handle)) fail(GetLastError(), "close");
}

void WindowsHost::remove(const std::string& name) {
  if (name.empty()) throw core::RunError(core::error::kIllegalCall, "delete");
  if (!DeleteFileW(windowsPath(name).c_str())) fail(GetLastError(), "delete ", name);
}

void WindowsHost::rename(const std::string& from, const std::string& to) {
  // No MOVEFILE_REPLACE_EXISTING: an existing target fails, and no MOVEFILE_COPY_ALLOWED:
  // another drive fails instead of being copied. Written through: the rename is on the disk
  // when the call returns.
  if (!MoveFileExW(windowsPath(from).c_str(), windowsPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    fail(GetLastError(), "rename ", from, " -> ", to);
  }
}

void WindowsHost::replace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(windowsPath(from).c_str(), windowsPath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(GetLastError(), "rename ", from, " -> ", to);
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

void WindowsHost::truncate(FileHandle file, std::uint64_t size) {
  // Unlike SetEndOfFile, this leaves the file position where it is, as ftruncate does.
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handleOf(file, "truncate"), FileEndOfFileInfo, &end,
                                  sizeof end)) {
    fail(GetLastError(), "truncate");
  }
}

void WindowsHost::sync(FileHandle file) {
  // A run's first sync is its journal's, and the rounds follow within milliseconds: their
  // threads start beside this wait rather than in the first round's.
  syncThreads().startThreads();
  if (!FlushFileBuffers(handleOf(file, "sync"))) fail(GetLastError(), "sync");
}

void WindowsHost::syncRound(const std::vector<FileHandle>& files, const std::vector<std::string>&) {
  std::vector<std::function<void()>> calls;
  for (FileHandle file : files) {
    HANDLE handle = handleOf(file, "sync");
    calls.emplace_back([handle] {
      if (!FlushFileBuffers(handle)) fail(GetLastError(), "sync");
    });
  }
  if (calls.empty()) return;
  if (calls.size() == 1) return calls.front()();
  syncThreads().run(calls);
}

CallRound& WindowsHost::syncThreads() {
  if (!syncs_) syncs_ = std::make_unique<CallRound>(kMostSyncThreads);
  return *syncs_;
}

void WindowsHost::syncDirectory(const std::string&) {
  // Windows has no call that makes a directory's entries durable on their own. Nor does the
  // night need one here: every rename is written through (MOVEFILE_WRITE_THROUGH), and NTFS
  // logs every creation, removal and rename in the order they are made and flushes that log
  // with each FlushFileBuffers, so a name change is durable with the next file that is synced,
  // and never one that came after it without the ones before.
}

FileIdentity WindowsHost::identify(FileHandle file) {
  std::optional<FileIdentity> identity = identityOf(handleOf(file, "inspect"));
  if (!identity) fail(GetLastError(), "inspect");
  return *identity;
}

std::optional<FileIdentity> WindowsHost::identify(const std::string& name) {
  // Backup semantics open a directory as well; without FILE_FLAG_OPEN_REPARSE_POINT a link
  // leads to its target.
  HANDLE handle = createFile(windowsPath(name), 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    fail(code, "inspect ", name);
  }
  std::optional<FileIdentity> identity = identityOf(handle);
  DWORD code = GetLastError();
  CloseHandle(handle);
  if (!identity) fail(code, "inspect ", name);
  return identity;
}

namespace {

// Whether the effective user may create names in `directory`, asked of the system by opening
// the directory for adding files: its rights, inherited entries, the integrity level and a
// network share's own rights all apply to that open, and it creates nothing, so not even the
// directory's modification time changes. Read-only media are asked for in their own words.
void checkDirectoryAt(const std::wstring& directory, const std::string& place) {
  DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) code = ERROR_PATH_NOT_FOUND;
    fail(code, place);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw core::RunError(core::error::kPathNotFound, place, "is not a directory");
  }
  HANDLE handle = CreateFileW(directory.c_str(), FILE_ADD_FILE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(GetLastError(), place);
  DWORD flags = 0;
  bool readOnly =
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME);
  CloseHandle(handle);
  if (readOnly) fail(ERROR_WRITE_PROTECT, place);
}

}  // namespace

void WindowsHost::checkWritableFile(const std::string& name) {
  const std::wstring path = windowsPath(name);
  const std::string place = "check " + storedSpelling(name, path);
  if (const char* refusal = refusalOfName(path, false)) {
    throw core::RunError(core::error::kAccess, place, refusal);
  }
  // Opening for writing without writing changes nothing, not even the modification time; a
  // read-only file or one the board holds without sharing it fails here as the night would.
  HANDLE handle = createFile(path, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle != INVALID_HANDLE_VALUE) {
    const char* refusal = refusalOfHandle(handle, false);
    CloseHandle(handle);
    if (refusal != nullptr) throw core::RunError(core::error::kAccess, place, refusal);
  } else if (DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND) {
    fail(code, place);
  }
  checkDirectoryAt(directoryOf(path), place);
}

void WindowsHost::checkWritableDirectory(const std::string& name) {
  std::wstring directory = directoryPath(name);
  checkDirectoryAt(directory, "check directory " + narrow(absolutePath(directory)));
}

std::string WindowsHost::boardPlace() const {
  return narrow(absolutePath(boardDirectory_));
}

std::wstring WindowsHost::boardLockName(const FileIdentity& directory) {
  return L"Global\\VESTRA-" + hex(directory.volume) + L"-" + hex(directory.fileHigh) +
         hex(directory.fileLow);
}

void WindowsHost::lockBoard() {
  if (lock_ != nullptr) return;
  const std::string place = "lock the board directory";
  HANDLE directory = createFile(boardDirectory_, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (directory == INVALID_HANDLE_VALUE) fail(GetLastError(), place);
  std::optional<FileIdentity> identity = identityOf(directory);
  DWORD code = GetLastError();
  CloseHandle(directory);
  if (!identity) fail(code, place);
  std::wstring name = boardLockName(*identity);
  const char* taken = "another run of vestra holds it";
  std::lock_guard guard(heldLocksGuard);
  if (heldLocks.count(name) != 0) throw core::RunError(core::error::kAccess, place, taken);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  // Denied: another user's run holds it, as only a run has the mutex open.
  if (mutex == nullptr && GetLastError() == ERROR_ACCESS_DENIED) {
    throw core::RunError(core::error::kAccess, place, taken);
  }
  if (mutex == nullptr) fail(GetLastError(), place);
  // Abandoned: the run that held it died, and the board is ours; its journal tells the rest.
  DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    code = GetLastError();
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) throw core::RunError(core::error::kAccess, place, taken);
    fail(code, place);
  }
  heldLocks.insert(name);
  lock_ = mutex;
  lockName_ = name;
}

unsigned WindowsHost::usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  unsigned processors = 0;
  for (; process != 0; process &= process - 1) ++processors;
  return std::max(processors, 1u);
}

core::LocalTime WindowsHost::now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return core::LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::string WindowsHost::hostPath(const std::string& name) const {
  return narrow(windowsPath(name));
}

namespace {

// The interpreter COMSPEC names, blanks after the equals sign skipped; empty when none.
std::wstring commandInterpreter() {
  std::wstring interpreter(32768, L'\0');
  DWORD length = GetEnvironmentVariableW(L"COMSPEC", interpreter.data(),
                                         static_cast<DWORD>(interpreter.size()));
  interpreter.resize(length < interpreter.size() ? length : 0);
  std::size_t first = interpreter.find_first_not_of(L' ');
  return first == std::wstring::npos ? std::wstring() : interpreter.substr(first);
}

}  // namespace

void WindowsHost::checkArchiverCall(const ArchiverCall& call) const {
  // The interpreter parses the text: a character it acts on, which only the archive
  // directory word can bring in, could start another command. Such a text is not run.
  std::string_view text = call.commandText;
  if (text.ends_with(">NUL")) text.remove_suffix(4);
  if (text.find_first_of("&|<>^%\"\r\n") != std::string_view::npos) {
    throw core::RunError(core::error::kIllegalCall,
                         "start COMSPEC: command character in " + call.commandText);
  }
  // Without an interpreter the archiver cannot be started at all: better said before the night
  // changes anything than after its log is renamed.
  if (commandInterpreter().empty())
    throw core::RunError(core::error::kIllegalCall, "start COMSPEC");
}

bool WindowsHost::interpreterFinds(const std::string& program) const {
  auto variable = [](const wchar_t* name) {
    std::wstring value(32768, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
  };
  auto entries = [](const std::wstring& list) {
    std::vector<std::wstring> each;
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t end = std::min(list.find(L';', at), list.size());
      std::wstring entry = list.substr(at, end - at);
      std::erase(entry, L'"');
      if (!entry.empty()) each.push_back(entry);
      at = end + 1;
    }
    return each;
  };
  std::vector<std::wstring> extensions = entries(variable(L"PATHEXT"));
  if (extensions.empty()) extensions = {L".COM", L".EXE", L".BAT", L".CMD"};
  for (std::wstring directory : entries(variable(L"PATH"))) {
    bool absolute = hasDrive(directory) || isSeparator(directory[0]);
    if (!absolute) directory = directoryPath("") + L"\\" + directory;
    if (!isSeparator(directory.back())) directory += L'\\';
    for (const std::wstring& extension : extensions) {
      DWORD attributes = GetFileAttributesW((directory + widen(program) + extension).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return true;
      }
    }
  }
  return false;
}

std::optional<std::string> WindowsHost::archiverStart(const ArchiverCall& call) const {
  std::wstring interpreter = commandInterpreter();
  if (interpreter.empty() || !interpreterFinds(call.program)) return std::nullopt;
  return narrow(interpreter) + " /C " + call.commandText;
}

ArchiverOutcome WindowsHost::runArchiver(const ArchiverCall& call) {
  checkArchiverCall(call);
  std::wstring interpreter = commandInterpreter();

  // Its standard error comes back through a pipe; input and output are ours, as they were.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE errorRead = nullptr;
  HANDLE errorWrite = nullptr;
  if (!CreatePipe(&errorRead, &errorWrite, &inherited, 0)) {
    fail(GetLastError(), "start ", narrow(interpreter));
  }
  SetHandleInformation(errorRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = errorWrite;

  // The interpreter looks in the board directory before PATH unless told not to: a PKZIP
  // put there must not run, as on POSIX, where only absolute PATH entries are searched.
  SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"1");
  std::wstring commandLine = L"\"" + interpreter + L"\" /C " + widen(call.commandText);
  PROCESS_INFORMATION process{};
  // Only the handles above are inheritable; our own files are not.
  BOOL started = CreateProcessW(
      interpreter.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
      boardDirectory_ == L"." ? nullptr : boardDirectory_.c_str(), &startup, &process);
  DWORD code = GetLastError();
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, errorWrite}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  if (!started) {
    CloseHandle(errorRead);
    fail(code, "start ", narrow(interpreter));
  }
  CloseHandle(process.hThread);

  // Read to its end while the interpreter runs, so that it never waits on a full pipe; the
  // end comes when it and every program it started have let go of the pipe.
  ArchiverOutcome outcome;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(errorRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    std::size_t keep = std::min<std::size_t>(got, kKeptErrorOutput - outcome.errorOutput.size());
    outcome.errorOutput.append(buffer, keep);
  }
  CloseHandle(errorRead);
  DWORD status = 0;
  bool waited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                GetExitCodeProcess(process.hProcess, &status);
  code = GetLastError();
  CloseHandle(process.hProcess);
  if (!waited) fail(code, "wait ", narrow(interpreter));
  outcome.status = static_cast<int>(status);
  // The interpreter's own status for a command it cannot find anywhere it looks.
  constexpr int kCommandNotFound = 9009;
  outcome.found = outcome.status != kCommandNotFound;
  return outcome;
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
  if (writeAll(out, bytes)) return true;
  if (!screenLost_) {
    DWORD code =
        out == nullptr || out == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError();
    screenLost_ = reasonOf(code);
  }
  return false;
}

std::optional<std::string> WindowsHost::finishScreen() {
  if (screenLost_) return screenLost_;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A pipe or console has nothing to flush; a file reports a lost write here.
  if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_DISK &&
      !FlushFileBuffers(out)) {
    return reasonOf(GetLastError());
  }
  return std::nullopt;
}

void WindowsHost::writeDiagnostic(std::string_view bytes) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

bool WindowsHost::breakRequested() {
  return breakFlag.load();
}

}  // namespace vestra::host
