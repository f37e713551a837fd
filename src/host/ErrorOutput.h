// The start of what a child process writes to its standard error, kept for the diagnostic
// the same way by every host.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vestra::host {

// How much of a child's standard error is kept.
constexpr std::size_t kKeptErrorOutput = 4096;

// Reads with `readSome` (up to `size` bytes into `buffer`; 0 at the end of the output or on a
// failure) until the output ends, and yields its first kKeptErrorOutput bytes. The rest is
// read and dropped: a child that writes more must never wait on a full pipe.
std::string keptErrorOutput(
    const std::function<std::size_t(char* buffer, std::size_t size)>& readSome);

}  // namespace vestra::host
