// The single translation of Windows error codes (GetLastError) into the program's error
// numbers. Windows keeps the DOS codes as its low error numbers, so the table reads like the
// DOS one; codes it does not name are 51.
#pragma once

namespace vestra::host {

int errorNumberForWindowsError(unsigned long code);

}  // namespace vestra::host
