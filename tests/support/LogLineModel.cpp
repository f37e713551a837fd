/*
 * Splits the bytes before the first 0x1A into lines by plain stepping: commas and line ends part
 * them, quotes shield them, and 255 bytes is the longest one.
 */
#include "support/LogLineModel.h"

namespace vestra::testkit {

std::vector<std::string> modelLines(const std::string& file) {
  std::string data = file.substr(0, file.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  auto is = [&](char c) { return i < data.size() && data[i] == c; };
  auto isTerminator = [&] { return is(',') || is('\r') || is('\n'); };
  auto terminator = [&] {
    char t = data[i++];
    if (t == '\n' && (is('\r') || is('\n'))) ++i;
    if (t != ',')
      while (is('\n')) ++i;
  };
  while (i < data.size()) {
    while (is(' ')) ++i;
    std::string line;
    if (is('"')) {
      ++i;
      while (i < data.size() && !is('"') && line.size() < 255) line += data[i++];
      // The remainder of an overlong quoted line is read as a new, unquoted one.
      if (line.size() == 255 || i == data.size()) {
        lines.push_back(line);
        continue;
      }
      ++i;
      while (is(' ') || is('\t')) ++i;
      if (isTerminator()) terminator();
    } else {
      while (i < data.size() && !isTerminator() && line.size() < 255) line += data[i++];
      // A line of exactly 255 bytes leaves its terminator unread, so the next pass adds an empty
      // line.
      if (line.size() < 255 && isTerminator()) terminator();
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vestra::testkit
