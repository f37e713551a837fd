#include "app/Requests.h"

namespace vestra::app {

Request requestOf(std::string_view tail, bool slashOptions) {
  bool help = false, version = false, history = false, dryRun = false;
  std::size_t start = 0;
  while (start <= tail.size()) {
    std::size_t blank = tail.find(' ', start);
    if (blank == std::string_view::npos) blank = tail.size();
    std::string_view word = tail.substr(start, blank - start);
    start = blank + 1;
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
