#include "host/WindowsHost.h"

#include <windows.h>

#include <algorithm>

#include "core/RunError.h"
#include "host/ErrorOutput.h"
#include "host/WindowsShared.h"

namespace vestra::host {

using namespace windows;

namespace {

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
  outcome.errorOutput = keptErrorOutput([&](char* buffer, std::size_t size) -> std::size_t {
    DWORD got = 0;
    return ReadFile(errorRead, buffer, static_cast<DWORD>(size), &got, nullptr) ? got : 0;
  });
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

}  // namespace vestra::host
