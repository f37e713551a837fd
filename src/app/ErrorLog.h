// VESTRA.ERR: one appended line per failed run (ErrorRecord) or notice (NoticeRecord).
#pragma once

#include <string>

#include "core/BoardFiles.h"
#include "textio/TextFile.h"

namespace vestra::app {

using core::kErrorLogName;

class ErrorLog {
 public:
  explicit ErrorLog(textio::OpenFiles& files) : files_(files) {}

  // Appends the NoticeRecord when a notice is pending, else the ErrorRecord for
  // `errorNumber`, and closes VESTRA.ERR; the run's other files stay open. Throws when the
  // record cannot be written.
  void writeErrorLog(int errorNumber);

  // Appends `text` as a NoticeRecord; the pending notice stays set until its bytes are
  // handed to the host, so a failure before that sends the error path to write it again.
  void appendNotice(std::string text);

  // Whether the last record begins with `start`; false when there is no record.
  bool lastRecordStartsWith(const std::string& start);

  // The error path records once: true when it starts, false for a failure met on it, which
  // the record would meet again.
  bool startErrorPath();

 private:
  textio::OpenFiles& files_;
  std::string pendingNotice_;
  bool onErrorPath_ = false;
};

}  // namespace vestra::app
