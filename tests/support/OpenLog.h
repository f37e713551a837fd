// SYSTEM.LOG opened as a night opens it, for tests of the reader and the scan passes.
#pragma once

#include "core/BoardFiles.h"
#include "host/Host.h"
#include "scan/SystemLog.h"

namespace vestra::testkit {

struct OpenedLog {
  host::OpenFile file;
  scan::LogSource source;  // read up to the size the log has now
};

inline OpenedLog openLog(host::Host& host) {
  OpenedLog log;
  log.file = host::OpenFile(host, host.open(core::kSystemLogName, host::OpenMode::read));
  log.source = scan::LogSource{log.file.handle(), host.identify(log.file.handle()).size};
  return log;
}

}  // namespace vestra::testkit
