#include "host/WindowsHost.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "core/RunError.h"
#include "host/WindowsErrors.h"
#include "host/WindowsShared.h"

namespace vestra::host {
namespace windows {
namespace {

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

std::uint64_t joined(DWORD high, DWORD low) {
  return (std::uint64_t{high} << 32) | low;
}

// Whether `path` still names the file that `opened` has open (a link is not followed).
bool stillNamed(const std::wstring& path, HANDLE opened) {
  HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  std::optional<FileIdentity> now = identityOf(named);
  CloseHandle(named);
  std::optional<FileIdentity> before = identityOf(opened);
  return now && before && now->sameFileAs(*before);
}

}  // namespace

HANDLE createFile(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags) {
  // Not inheritable, so the archiver never holds one of our files.
  return CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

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

}  // namespace windows

using namespace windows;

void* WindowsHost::handleOf(FileHandle file, const char* place) const {
  if (file.id < 0 || static_cast<std::size_t>(file.id) >= handles_.size() ||
      handles_[static_cast<std::size_t>(file.id)] == nullptr) {
    throw core::RunError(core::error::kInternal, place);
  }
  return handles_[static_cast<std::size_t>(file.id)];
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
  const char* refusal = refusalOfHandle(handle, followsLinks);
  // A link count read after the open may already be one again: whoever linked a file from
  // outside in under the name took the link away. The name must still lead to the file.
  if (refusal == nullptr && !followsLinks && !stillNamed(path, handle)) {
    refusal = "has another name (a hard link)";
  }
  if (refusal != nullptr) {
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
  syncs_.startThreads();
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
  syncs_.run(calls);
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

}  // namespace vestra::host
