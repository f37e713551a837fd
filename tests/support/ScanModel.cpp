/*
 * Two independent walks over the same lines yield the lists and counts that another scanner's
 * result can be compared with. A "***" line makes whatever line follows it the caller line. The
 * first upload or download after that capture writes the separator and caller line ahead of
 * itself.
 */
#include "support/ScanModel.h"

namespace vestra::testkit {
namespace {

// Lines of 17 bytes or fewer have no tag; one of 18 or 19 gives a cut tag that matches nothing.
std::string tagOf(const std::string& line) {
  return line.size() > 17 ? line.substr(17, 3) : std::string();
}

const std::string kSeparator = std::string(67, '\xCD') + "QX";

}  // namespace

ScanModel twoPassScan(const std::vector<std::string>& lines) {
  ScanModel model;
  enum State { idle, expecting, captured };
  auto record = [](std::string& list, const std::string& line) { list += line + "\r\n"; };

  State state = idle;
  std::string callerLine;
  bool lastCaptured = false;
  for (const std::string& line : lines) {
    if (state == expecting) {
      callerLine = line;
      state = captured;
      lastCaptured = true;
    }
    std::string tag = tagOf(line);
    if (tag == "***") {
      // The line just captured can itself be "***", which starts another capture.
      state = expecting;
      ++model.counts.callers;
      lastCaptured = false;
      // At the first "***" nothing is captured yet, so an empty line is recorded.
      record(model.callers, callerLine);
    }
    if (tag == "Upl") {
      ++model.counts.uploads;
      if (state == captured) {
        record(model.uploads, kSeparator);
        record(model.uploads, callerLine);
        // One header a session: later uploads go straight below.
        state = idle;
      }
      record(model.uploads, line);
    }
    if (tag == "Dow") ++model.counts.downloads;
  }
  if (lastCaptured) record(model.callers, callerLine);

  state = idle;
  callerLine.clear();
  for (const std::string& line : lines) {
    if (state == expecting) {
      callerLine = line;
      state = captured;
    }
    std::string tag = tagOf(line);
    if (tag == "***") state = expecting;
    if (tag == "Dow") {
      if (state == captured) {
        record(model.downloads, kSeparator);
        record(model.downloads, callerLine);
        state = idle;
      }
      record(model.downloads, line);
    }
  }
  return model;
}

}  // namespace vestra::testkit
