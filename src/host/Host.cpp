#include "host/Host.h"

namespace vestra::host {

const char* callKindName(CallKind kind) {
  switch (kind) {
    case CallKind::open:
      return "open";
    case CallKind::read:
      return "read";
    case CallKind::write:
      return "write";
    case CallKind::close:
      return "close";
    case CallKind::rename:
      return "rename";
    case CallKind::remove:
      return "delete";
    case CallKind::inspect:
      return "inspect";
    case CallKind::spawn:
      return "spawn";
    case CallKind::screen:
      return "screen";
  }
  return "?";
}

std::size_t readUpTo(Host& host, FileHandle file, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    std::size_t more = host.read(file, buffer + got, size - got);
    if (more == 0) break;
    got += more;
  }
  return got;
}

}  // namespace vestra::host
