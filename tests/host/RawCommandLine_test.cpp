#include "host/RawCommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace vestra::host {
namespace {

TEST(CommandTailOf, TextAfterTheProgramNameWithLeadingBlanksRemoved) {
  struct Case {
    const wchar_t* commandLine;
    const wchar_t* tail;
  };
  const Case cases[] = {
      {L"VESTRA.EXE", L""},
      {L"VESTRA.EXE ", L""},
      {L"VESTRA.EXE     ", L""},
      {L"", L""},
      {L"VESTRA.EXE U D W Z G ARCH\\", L"U D W Z G ARCH\\"},
      {L"VESTRA.EXE    u", L"u"},
      // double blanks give empty words and trailing blanks stay: the tail is not re-split
      {L"VESTRA.EXE u  D ", L"u  D "},
      {L"VESTRA.EXE G  ", L"G  "},
      {L"\"C:\\BBS\\VESTRA.EXE\" Z C:\\ARCHIVE\\", L"Z C:\\ARCHIVE\\"},
      {L"\"C:\\Board Tools\\vestra.exe\"  U", L"U"},
      {L"C:\\\"Board Tools\"\\vestra.exe G", L"G"},
      {L"\"C:\\BBS\\VESTRA.EXE\"", L""},
      {L"\"no closing quote U D", L""},
      // a tab ends the program name; inside the tail it is an ordinary character
      {L"VESTRA.EXE\tU", L"U"},
      {L"VESTRA.EXE U\tD", L"U\tD"},
      {L"VESTRA.EXE \tU", L"\tU"},
      // quotes in the tail are the operator's characters, not argument syntax
      {L"VESTRA.EXE \"D:\\OLD LOGS\\\" Z", L"\"D:\\OLD LOGS\\\" Z"},
      {L"VESTRA.EXE U>NUL", L"U>NUL"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::wstring(commandTailOf(c.commandLine)), std::wstring(c.tail))
        << "command line ["
        << std::string(c.commandLine, c.commandLine + std::wcslen(c.commandLine)) << "]";
  }
}

}  // namespace
}  // namespace vestra::host
