#include "app/Run.h"

#include <new>

#include "app/CommandTail.h"
#include "app/ErrorLog.h"
#include "archive/LogRotation.h"
#include "console/Console.h"
#include "core/DateStamp.h"
#include "host/RunError.h"
#include "scan/ActivityScan.h"
#include "scan/SystemLog.h"
#include "stats/ChartPhase.h"
#include "stats/DayCounterFile.h"
#include "textio/TextFile.h"
#include "textio/Texts.h"

namespace vestra::app {
namespace {

class Run {
 public:
  explicit Run(host::Host& host) : host_(host), files_(host), errorLog_(files_), console_(host) {}

  int execute(const std::string& commandTail) {
    try {
      phases(commandTail);
      return kExitOk;
    } catch (const console::KeyboardBreak&) {
      return endOnBreak();
    } catch (const host::RunError& failure) {
      return errorPath(failure);
    } catch (const std::bad_alloc&) {
      return errorPath(host::RunError(host::error::kOutOfMemory, "memory"));
    }
  }

 private:
  // The phases in their fixed order; the error handling around them is in place first.
  void phases(const std::string& commandTail) {
    core::DayLabels labels;
    console_.titleScreen();
    options_ = parseCommandTail(commandTail, labels, host_.directoryWordEnds());
    stamp_ = core::makeDateStamp(textio::dateText(host_));
    labels_ = labels;
    if (!scan::probeSystemLog(files_)) return missingLogEnd();
    archive::checkArchiveTarget(host_, options_, stamp_);
    scan::ScanContext scan;
    scan::runCountingPass(files_, options_, scan);
    scan::runDownloadPass(files_, options_, scan);
    bool zipped = archive::rotateSystemLog(host_, options_, stamp_);
    if (options_.zipLog && !zipped) errorLog_.appendNotice(archive::notZippedNotice(stamp_, host_));
    console_.archiveBox(stamp_.text, zipped);
    files_.closeAll();
    stats::rollDayCounters(files_, scan.counts);
    if (options_.charts) stats::runChartPhase(files_, labels_, console_);
  }

  void missingLogEnd() {
    console_.missingLogAlert();
    host_.remove(scan::kSystemLogName);
    errorLog_.pendingNotice =
        "System.Log fehlte am " + textio::dateText(host_) + " um " + textio::timeText(host_);
    errorLog_.writeErrorLog(0);
  }

  int endOnBreak() {
    try {
      files_.closeAll();
    } catch (const host::RunError& failure) {
      return errorPath(failure);
    }
    return kExitOk;
  }

  int errorPath(const host::RunError& failure) {
    if (errorLog_.handlerActive) {
      console_.fatalMessage(failure.number(), failure.place());
      return kExitError;
    }
    errorLog_.handlerActive = true;
    try {
      errorLog_.writeErrorLog(failure.number());
    } catch (const host::RunError& second) {
      return errorPath(second);
    } catch (const std::bad_alloc&) {
      return errorPath(host::RunError(host::error::kOutOfMemory, "memory"));
    }
    return kExitError;
  }

  host::Host& host_;
  textio::OpenFiles files_;
  ErrorLog errorLog_;
  console::Console console_;
  core::RunOptions options_;
  core::DayLabels labels_;
  core::DateStamp stamp_;
};

}  // namespace

int run(host::Host& host, const std::string& commandTail) {
  return Run(host).execute(commandTail);
}

}  // namespace vestra::app
