#include "app/Dispatch.h"

#include <cstdio>
#include <optional>

#include "app/CommandTail.h"
#include "app/DryRun.h"
#include "app/Options.h"
#include "app/Run.h"
#include "night/Diagnostics.h"

namespace vestra::app {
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
