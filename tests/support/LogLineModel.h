// The reader's rules one byte at a time, as an operator would read them: the yardstick that
// the block-scanning reader is compared with in tests and in the fuzzer.
#pragma once

#include <string>
#include <vector>

namespace vestra::testkit {

std::vector<std::string> modelLines(const std::string& file);

}  // namespace vestra::testkit
