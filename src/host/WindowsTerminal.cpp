#include "host/WindowsHost.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "host/WindowsShared.h"

namespace vestra::host {

using namespace windows;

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
