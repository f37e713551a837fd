// What the program gets from its host at start: the host layer and the command tail.
#pragma once

#include <memory>
#include <string>

#include "host/Host.h"

namespace vestra::host {

// The host of the running program, with the keyboard break and the other process settings
// of this host in place (SIGPIPE ignored; on Windows the console prepared).
Host& systemHost();

// A host of this system working in the given board directory (tests use it beside the
// program's own).
std::unique_ptr<Host> makeHost(std::string boardDirectory);

// The command tail as this host hands it over: on POSIX the arguments joined by single
// blanks (an empty argument is an empty word); on Windows the raw command line after the
// program name (RawCommandLine.h), `argc` and `argv` unused.
std::string commandTail(int argc, char** argv);

}  // namespace vestra::host
