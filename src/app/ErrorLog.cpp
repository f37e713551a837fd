#include "app/ErrorLog.h"

#include "textio/Texts.h"

namespace vestra::app {

void ErrorLog::writeErrorLog(int errorNumber) {
  textio::TextFile& log = files_.openAppend(kErrorLogName);
  if (pendingNotice.empty()) {
    log.writeText("RT - Fehler/Error Nr. ");
    log.writeNumber(errorNumber);
    log.writeText(" in Zeile ");
    log.writeNumber(0);
    log.writeText("!  ");
    log.writeText(textio::dateText(files_.host()));
    log.writeText(" ");
    log.writeText(textio::timeText(files_.host()));
  } else {
    log.writeText(pendingNotice);
  }
  log.endLine();
  files_.flushAll();
  // Once its bytes are with the host the notice is written; a failure in closing is then a
  // failure of its own, recorded after it rather than by writing the notice twice.
  pendingNotice.clear();
  files_.closeAll();
}

void ErrorLog::appendNotice(std::string text) {
  pendingNotice = std::move(text);
  writeErrorLog(0);
  pendingNotice.clear();
}

}  // namespace vestra::app
