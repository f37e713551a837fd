// The command tail of a host that hands a program its whole command line as one text, as
// DOS and Windows do; kept free of any system call so that both hosts can test it.
#pragma once

#include <string_view>

namespace vestra::host {

// The tail of `commandLine`: what follows the program name, with leading blanks removed and
// nothing else changed (quotes, tabs and trailing blanks stay). The program name ends at the
// first blank or tab outside double quotes; that one character belongs to neither.
std::wstring_view commandTailOf(std::wstring_view commandLine);

}  // namespace vestra::host
