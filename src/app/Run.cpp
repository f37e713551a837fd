#include "app/Run.h"

#include <exception>
#include <new>
#include <optional>

#include "app/ErrorLog.h"
#include "archive/LogRotation.h"
#include "console/Console.h"
#include "core/BoardFiles.h"
#include "core/DateStamp.h"
#include "core/RunError.h"
#include "core/Words.h"
#include "night/Diagnostics.h"
#include "night/Night.h"
#include "scan/ActivityScan.h"
#include "scan/SystemLog.h"
#include "textio/TextFile.h"
#include "textio/Texts.h"

namespace vestra::app {
namespace {

class Run {
 public:
  explicit Run(host::Host& host)
      : host_(host),
        files_(host),
        errorLog_(files_),
        console_(host),
        night_(host, files_, notes_) {}

  int execute(const core::RunOptions& options) {
    int status = kExitOk;
    try {
      phases(options);
    } catch (const console::KeyboardBreak&) {
      status = endOnBreak();
    } catch (const core::RunError& failure) {
      status = errorPath(failure);
    } catch (const night::JournalStop& stop) {
      for (const std::string& line : stop.lines) notes_.note(line);
      status = kExitError;
    } catch (const std::bad_alloc&) {
      status = errorPath(core::RunError(core::error::kOutOfMemory, "memory"));
    } catch (const std::exception& failure) {
      // A thread that cannot start (std::system_error) or anything else no phase expects.
      status = errorPath(core::RunError(core::error::kInternal, "run", failure.what()));
    }
    console_.leave();
    notes_.writeTo(host_);
    return status;
  }

 private:
  // The phases in their fixed order; the error handling around them is in place first.
  void phases(const core::RunOptions& options) {
    console_.titleScreen();
    options_ = options;
    archive_ = archive::archiveNames(options_, core::makeDateStamp(textio::dateText(host_)));
    night_.lockBoard();
    if (std::optional<archive::ArchiveNames> stopped = night_.recover()) leftUnzipped(*stopped);

    host::OpenFile log;
    if (!scan::probeSystemLog(host_, log)) return missingLogEnd();
    night_.preflight(options_, archive_);
    night_.begin(options_, archive_, log.handle());
    scan::ScanContext scan;
    scan::LogSource source{log.handle(), night_.logSize()};
    scan::runScan(files_, options_, scan, source);
    log.close();
    night_.commit(scan.counts);
    console::LogArchived archived = console::LogArchived::renamed;
    if (options_.zipLog) {
      archive::ZipResult zip = archive::zipDatedLog(host_, archive_);
      if (zip.zipped) {
        archived = console::LogArchived::zipped;
      } else {
        notZipped(zip);
      }
    }
    console_.archiveBox(archive_.stamp.text, archived);
    night_.complete([this] { console_.progressLine(); });
  }

  void missingLogEnd() {
    console_.missingLogAlert();
    host_.remove(core::kSystemLogName);
    // The log the stopped run had is done with: no new one yet is no night missed.
    if (night_.settled() != night::Night::Settled::nothing) {
      notes_.note(
          std::string("no new log to process: the stopped night was ") +
          (night_.settled() == night::Night::Settled::finished ? "finished" : "taken back") +
          " and no new " + core::kSystemLogName + " is waiting in " + host_.boardPlace() +
          " (no notice in " + kErrorLogName + ")");
      return;
    }
    errorLog_.appendNotice("System.Log fehlte am " + textio::dateText(host_) + " um " +
                           textio::timeText(host_));
    notes_.note(std::string("no log to process: ") + core::kSystemLogName + " in " +
                host_.boardPlace() + " was missing, empty or blank (notice in " + kErrorLogName +
                ")");
  }

  // A stopped night's dated log that PKZIP never took is a zip not done, noted once: the
  // stopped run may have noted it itself before it was stopped.
  void leftUnzipped(const archive::ArchiveNames& stopped) {
    if (!errorLog_.lastRecordStartsWith(archive::notZippedNoticeStart(stopped))) {
      errorLog_.appendNotice(archive::notZippedNotice(stopped, host_));
    }
    notes_.note(stopped.datedLogName +
                " not zipped: the run that was to zip it was stopped (notice in " + kErrorLogName +
                ")");
  }

  void notZipped(const archive::ZipResult& zip) {
    errorLog_.appendNotice(archive::notZippedNotice(archive_, host_));
    notes_.note(archive_.datedLogName + " not zipped: " + zip.cause + " (notice in " +
                kErrorLogName + ")");
    for (std::string_view line : core::linesOf(zip.errorOutput)) {
      // The archiver may name itself already.
      if (line.starts_with("PKZIP: ")) line.remove_prefix(7);
      if (!line.empty()) notes_.note("PKZIP: " + std::string(line));
    }
  }

  // The break takes effect at a screen: before the commit point nothing has happened yet;
  // after it the night is finished without another screen.
  int endOnBreak() {
    try {
      if (night_.isCommitted()) night_.complete({});
      files_.closeAll();
    } catch (const core::RunError& failure) {
      return errorPath(failure);
    }
    return kExitOk;
  }

  int errorPath(const core::RunError& failure) {
    notes_.error(failure);
    if (!errorLog_.startErrorPath()) {
      console_.fatalMessage(failure.number(), failure.place());
      return kExitError;
    }
    night_.settleAfterFailure();
    int status = kExitError;
    try {
      errorLog_.writeErrorLog(failure.number());
      // What the run still holds open (a stopped night's charts that its recovery could not
      // finish): after the record, so that its failures never cost the record.
      files_.closeAll();
    } catch (const core::RunError& second) {
      status = errorPath(second);
    } catch (const std::bad_alloc&) {
      status = errorPath(core::RunError(core::error::kOutOfMemory, "memory"));
    } catch (const std::exception& other) {
      status = errorPath(core::RunError(core::error::kInternal, "run", other.what()));
    }
    return status;
  }

  host::Host& host_;
  textio::OpenFiles files_;
  ErrorLog errorLog_;
  console::Console console_;
  night::Diagnostics notes_;
  night::Night night_;
  core::RunOptions options_;
  archive::ArchiveNames archive_;  // the night's, built once from the words and the stamp
};

}  // namespace

int runNight(host::Host& host, const core::RunOptions& options) {
  return Run(host).execute(options);
}

}  // namespace vestra::app
