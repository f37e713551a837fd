#include "app/Requests.h"

#include "core/Words.h"

namespace vestra::app {

Request requestOf(std::string_view tail, bool slashOptions) {
  bool help = false, version = false, history = false, dryRun = false;
  for (std::string_view word : core::wordsOf(tail)) {
    help = help || word == "--help" || word == "-h" || (slashOptions && word == "/?");
    version = version || word == "--version";
    history = history || word == "--history";
    dryRun = dryRun || word == "--dry-run";
  }
  if (help) return Request::help;
  if (version) return Request::version;
  if (history) return Request::history;
  if (dryRun) return Request::dryRun;
  return Request::night;
}

}  // namespace vestra::app
