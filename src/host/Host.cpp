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

}  // namespace vestra::host
