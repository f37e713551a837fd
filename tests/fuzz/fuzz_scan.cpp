// Any SYSTEM.LOG, raw or shaped like a board's: the block reader yields exactly the lines of the
// byte-by-byte rules at any block size, and both passes with every list count the tags of those
// lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzBoard.h"
#include "app/CommandTail.h"
#include "host/PosixHost.h"
#include "scan/ActivityScan.h"
#include "scan/SystemLogReader.h"
#include "support/LogLineModel.h"

using namespace vestra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the block size, so lines cross block ends at every place, and
  // whether the rest is the log itself or the choices of a shaped one.
  std::size_t blockSize = 1 + data[0] % 64;
  std::string log = (data[0] & 0x80) != 0
                        ? fuzz::shapedLog(data + 1, size - 1)
                        : std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz::emptyBoard();
  fuzz::putFile("SYSTEM.LOG", log);
  std::vector<std::string> expected = testkit::modelLines(log);

  host::PosixHost host(fuzz::boardDirectory());
  textio::OpenFiles files(host);
  {
    scan::SystemLogReader reader(files, blockSize);
    std::size_t n = 0;
    while (!reader.atEnd()) {
      std::string_view line = reader.readLine();
      if (n >= expected.size() || line != expected[n]) std::abort();
      ++n;
    }
    if (n != expected.size()) std::abort();
  }
  files.closeAll();

  scan::ActivityCounts counted;
  for (const std::string& line : expected) {
    std::string_view tag = scan::lineTag(line);
    counted.callers += tag == scan::kSessionTag;
    counted.uploads += tag == scan::kUploadTag;
    counted.downloads += tag == scan::kDownloadTag;
  }
  app::DayLabels labels;
  app::RunOptions options = app::parseCommandTail("U D W", labels);
  scan::ScanContext context;
  scan::runCountingPass(files, options, context);
  scan::runDownloadPass(files, options, context);
  if (context.counts.callers != counted.callers || context.counts.uploads != counted.uploads ||
      context.counts.downloads != counted.downloads) {
    std::abort();
  }
  // Every transfer line is written once to its own list, after the separators and caller
  // lines that head its session.
  std::string uploads = fuzz::getFile("VESTRA.UPL");
  std::string downloads = fuzz::getFile("VESTRA.DWL");
  if (uploads.size() < static_cast<std::size_t>(counted.uploads) * 2) std::abort();
  if (downloads.size() < static_cast<std::size_t>(counted.downloads) * 2) std::abort();
  return 0;
}
