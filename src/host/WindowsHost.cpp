/*
 * Takes and gives back the board's lock, and supplies the clock, the processor count and the
 * wording of system errors. The lock has two layers: a named system mutex keeps other processes
 * out, and a process-wide set of names keeps out a second host in this one. lockBoard fills both
 * and the destructor empties both, so they must change together.
 */
#include "host/WindowsHost.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "core/RunError.h"
#include "host/WindowsShared.h"

namespace vestra::host {
namespace windows {

std::string reasonOf(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // With no message for the code, text stays null and length 0, which leads to the fallback, such
  // as "error 1234".
  std::wstring words(text != nullptr ? text : L"", length);
  LocalFree(text);
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  return words.empty() ? "error " + std::to_string(code) : narrow(words);
}

}  // namespace windows

using namespace windows;

namespace {

std::wstring hex(std::uint64_t value) {
  wchar_t digits[17];
  // Fills from the right to a fixed sixteen digits, so 0x1F ends in "001F" and boardLockName can
  // join two values without a separator and stay unambiguous.
  for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = L"0123456789ABCDEF"[value & 15];
  digits[16] = L'\0';
  return digits;
}

// The board mutexes this process holds: the system gives a thread that owns a mutex the same
// mutex again, but a second host on one board is another run, as with flock.
std::mutex heldLocksGuard;
std::set<std::wstring> heldLocks;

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
    // The name goes last: until then a second host here is refused, and cannot take a mutex this
    // thread still owns.
    heldLocks.erase(lockName_);
  }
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
  // Taken before CloseHandle, which may change the last error.
  DWORD code = GetLastError();
  CloseHandle(directory);
  if (!identity) fail(code, place);
  std::wstring name = boardLockName(*identity);
  const char* taken = "another run of vestra holds it";
  // Held from the lookup to the insert, so two hosts in this process cannot both pass the check.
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
  // Each step clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts three. An
  // empty mask still yields 1.
  for (; process != 0; process &= process - 1) ++processors;
  return std::max(processors, 1u);
}

core::LocalTime WindowsHost::now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return core::LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace vestra::host
