#include "app/Run.h"

#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "app/CommandTail.h"
#include "app/DryRun.h"
#include "app/ErrorLog.h"
#include "app/Options.h"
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
    night_.prepareCommit(scan.counts);

    archive::renameSystemLog(host_, archive_);
    night_.committed();
    bool zipped = false;
    if (options_.zipLog) {
      archive::ZipResult zip = archive::zipDatedLog(host_, archive_);
      zipped = zip.zipped;
      if (!zipped) notZipped(zip);
    }
    console_.archiveBox(archive_.stamp.text, zipped);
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
    errorLog_.pendingNotice =
        "System.Log fehlte am " + textio::dateText(host_) + " um " + textio::timeText(host_);
    errorLog_.writeErrorLog(0);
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
    if (errorLog_.handlerActive) {
      console_.fatalMessage(failure.number(), failure.place());
      return kExitError;
    }
    errorLog_.handlerActive = true;
    night_.settleAfterFailure();
    int status = kExitError;
    try {
      errorLog_.writeErrorLog(failure.number());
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

namespace {

// Root, whom no permission stops, works only where only root can write: a user who may change
// the names in the board or archive directory could have a run of root's write elsewhere.
std::optional<std::string> rootRefusal(host::Host& host, const core::RunOptions& options) {
  std::optional<host::ForeignDirectory> foreign = host.foreignDirectory("");
  if (!foreign && !options.archiveDir.empty()) foreign = host.foreignDirectory(options.archiveDir);
  if (!foreign) return std::nullopt;
  std::string text = "vestra: refusing to run as root in " + foreign->path + ": ";
  if (foreign->ownedByOther) {
    text += "it belongs to " + foreign->owner +
            ", who could make a run of root's write outside it; run vestra as " + foreign->owner +
            ", e.g. runuser -u " + foreign->owner + " -- vestra ..., or from that user's crontab\n";
  } else {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", foreign->mode);
    text += std::string("others than root may write it (mode ") + mode +
            "), and could make a run of root's write outside it; make it root's alone "
            "(chmod go-w " +
            foreign->path + "), or run vestra as the board's user from that user's crontab\n";
  }
  return text;
}

}  // namespace

int run(host::Host& host, const std::string& commandTail) {
  const Command command = readCommand(commandTail, host.slashOptions(), host.directoryWordEnds());
  // Before anything else: a mistyped --dry-run must not run the night it was to spare.
  if (command.refusal) {
    host.writeDiagnostic(*command.refusal);
    return kExitUsage;
  }
  Request request = command.request;
  if (request == Request::history || request == Request::dryRun || request == Request::night) {
    if (std::optional<std::string> refusal = rootRefusal(host, command.options)) {
      host.writeDiagnostic(*refusal);
      return kExitError;
    }
  }
  int status = kExitOk;
  switch (request) {
    case Request::help:
      status = showHelp(host);
      break;
    case Request::version:
      status = showVersion(host);
      break;
    case Request::history:
      status = showHistory(host);
      break;
    case Request::dryRun:
      status = dryRun(host, command.options);
      break;
    case Request::night:
      // The screens of a night are a courtesy: a night under cron has nobody to show them to.
      return runNight(host, command.options);
  }
  // What an option shows is all it does: output that never arrived is its failure.
  if (std::optional<std::string> reason = host.finishScreen()) {
    host.writeDiagnostic("vestra: write error: " + night::lowerFirst(*reason) + "\n");
    return kExitError;
  }
  return status;
}

}  // namespace vestra::app
