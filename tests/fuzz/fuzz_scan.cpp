// Any SYSTEM.LOG, raw or shaped like a board's: the block reader yields exactly the lines of
// the byte-by-byte rules at any block size, read ahead by threads or not, and counts them
// and their tags as the rules do; the one-pass scan counts and lists exactly what the two
// passes of the rules would, with every list and with none; and a whole night on it ends
// normally and lists the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzBoard.h"
#include "app/CommandTail.h"
#include "app/Dispatch.h"
#include "scan/ActivityScan.h"
#include "scan/SystemLogReader.h"
#include "support/LogLineModel.h"
#include "support/MemoryHost.h"
#include "support/OpenLog.h"
#include "support/ScanModel.h"

using namespace vestra;

namespace {

scan::ScanContext scanWith(host::Host& host, const char* words) {
  textio::OpenFiles files(host);
  testkit::OpenedLog log = testkit::openLog(host);
  scan::ScanContext context;
  scan::runScan(files, app::readCommand(words, false).options, context, log.source);
  files.closeAll();
  return context;
}

bool sameCounts(const core::ActivityCounts& a, const core::ActivityCounts& b) {
  return a.callers == b.callers && a.uploads == b.uploads && a.downloads == b.downloads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the block size, so lines cross block ends at every place; whether
  // threads read ahead (in blocks of at least 16 bytes, or a thread each byte would crawl);
  // and whether the rest is the log itself or the choices of a shaped one.
  bool ahead = (data[0] & 0x40) != 0;
  std::size_t blockSize = ahead ? 16 + data[0] % 48 : 1 + data[0] % 64;
  std::string log = (data[0] & 0x80) != 0
                        ? fuzz::shapedLog(data + 1, size - 1)
                        : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  testkit::MemoryHost host;
  host.put("SYSTEM.LOG", log);
  std::vector<std::string> expected = testkit::modelLines(log);

  {
    testkit::OpenedLog opened = testkit::openLog(host);
    scan::SystemLogReader reader(host, opened.source, blockSize,
                                 ahead ? scan::ReadAhead::always : scan::ReadAhead::whenLarge);
    std::size_t n = 0;
    while (!reader.atEnd()) {
      std::string_view line = reader.readLine();
      if (n >= expected.size() || line != expected[n]) std::abort();
      ++n;
    }
    if (n != expected.size()) std::abort();
  }

  // The count straight from the bytes, in blocks large enough for its word walk to run and
  // still cross block ends, with and without the index.
  for (scan::EndIndex index : {scan::EndIndex::none, scan::EndIndex::build}) {
    testkit::OpenedLog opened = testkit::openLog(host);
    scan::SystemLogReader reader(host, opened.source, 64 * blockSize,
                                 ahead ? scan::ReadAhead::always : scan::ReadAhead::whenLarge,
                                 index);
    scan::SystemLogReader::LineCounts counts = reader.countLines();
    if (counts.lines != static_cast<std::int64_t>(expected.size())) std::abort();
    for (std::size_t k = 0; k < scan::kTags.size(); ++k) {
      std::int64_t tagged = 0;
      for (const std::string& line : expected) tagged += scan::hasTag(line, scan::kTags[k]);
      if (counts.tagged[k] != tagged) std::abort();
    }
  }

  testkit::ScanModel model = testkit::twoPassScan(expected);
  if (!sameCounts(scanWith(host, "").counts, model.counts)) std::abort();
  if (!sameCounts(scanWith(host, "U D W").counts, model.counts)) std::abort();
  auto listIs = [](const testkit::MemoryHost& board, const char* name, const std::string& model) {
    return board.get(name).value_or("") == model;
  };
  if (!listIs(host, "VESTRA.UPL", model.uploads)) std::abort();
  if (!listIs(host, "VESTRA.DWL", model.downloads)) std::abort();
  if (!listIs(host, "VESTRA.WHO", model.callers)) std::abort();

  // The whole night with every list, on a board of its own: it ends normally, and where it
  // counted the log (a blank one ends the night before) it wrote the lists the rules give.
  testkit::MemoryHost board;
  board.put("SYSTEM.LOG", log);
  if (app::run(board, "U D W") != app::kExitOk) std::abort();
  if (board.get("VESTRA.SU1")) {
    for (const char* list : {"VESTRA.UPL", "VESTRA.DWL", "VESTRA.WHO"}) {
      if (!board.get(list)) std::abort();
    }
    if (!listIs(board, "VESTRA.UPL", model.uploads)) std::abort();
    if (!listIs(board, "VESTRA.DWL", model.downloads)) std::abort();
    if (!listIs(board, "VESTRA.WHO", model.callers)) std::abort();
  }
  return 0;
}
