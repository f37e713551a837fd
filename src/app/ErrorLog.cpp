#include "app/ErrorLog.h"

#include <algorithm>
#include <optional>

#include "host/Host.h"
#include "textio/Texts.h"

namespace vestra::app {

void ErrorLog::writeErrorLog(int errorNumber) {
  textio::TextFile& log = files_.openAppend(kErrorLogName);
  if (pendingNotice_.empty()) {
    log.writeText("RT - Fehler/Error Nr. ");
    log.writeNumber(errorNumber);
    log.writeText(" in Zeile ");
    log.writeNumber(0);
    log.writeText("!  ");
    log.writeText(textio::dateText(files_.host()));
    log.writeText(" ");
    log.writeText(textio::timeText(files_.host()));
  } else {
    log.writeText(pendingNotice_);
  }
  log.endLine();
  files_.flush(log);
  // Once its bytes are with the host the notice is written; a failure in closing is then a
  // failure of its own, recorded after it rather than by writing the notice twice.
  pendingNotice_.clear();
  files_.close(log);
}

void ErrorLog::appendNotice(std::string text) {
  pendingNotice_ = std::move(text);
  writeErrorLog(0);
  pendingNotice_.clear();
}

bool ErrorLog::startErrorPath() {
  if (onErrorPath_) return false;
  onErrorPath_ = true;
  return true;
}

bool ErrorLog::lastRecordStartsWith(const std::string& start) {
  host::Host& host = files_.host();
  std::optional<host::FileIdentity> log = host.identify(kErrorLogName);
  if (!log || log->size == 0) return false;
  // A record is one short line: the last few hundred bytes hold it whole.
  char tail[512];
  std::uint64_t from = log->size - std::min<std::uint64_t>(log->size, sizeof tail);
  host::OpenFile file(host, host.open(kErrorLogName, host::OpenMode::read));
  std::size_t got = host::readUpToAt(host, file.handle(), from, tail, sizeof tail);
  std::string_view text(tail, got);
  if (text.ends_with("\r\n")) text.remove_suffix(2);
  std::size_t end = text.rfind("\r\n");
  if (end != std::string_view::npos) {
    text.remove_prefix(end + 2);
  } else if (from != 0) {
    return false;  // no record is that long
  }
  return text.starts_with(start);
}

}  // namespace vestra::app
