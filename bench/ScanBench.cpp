// The reader and the scan passes on a realistic log: from memory, to see the scan's own
// cost, and from a real file through the system's host, as a run meets it. Rates are of the
// wall clock: the threads that read ahead do part of the work off the main thread's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "LogMaker.h"
#include "app/CommandTail.h"
#include "core/BoardFiles.h"
#include "host/CommandLine.h"
#include "scan/ActivityScan.h"
#include "scan/LineEnds.h"
#include "scan/SystemLogReader.h"
#include "support/MemoryHost.h"
#include "textio/TextFile.h"

namespace vestra::bench {
namespace {

constexpr std::size_t kLogBytes = 64u << 20;

const std::string& sampleLog() {
  static const std::string log = makeLog(kLogBytes);
  return log;
}

// The processors a benchmark's run may use: 0 stands for as many as this process may.
unsigned processorsFor(std::int64_t wanted) {
  if (wanted > 0) return static_cast<unsigned>(wanted);
  static const unsigned all = host::makeHost(".")->usableProcessors();
  return all;
}

// A board in memory holding the sample log, on as many processors as the benchmark asks for.
class BenchHost : public testkit::MemoryHost {
 public:
  BenchHost(const std::string& log, unsigned processors) : processors_(processors) {
    put("SYSTEM.LOG", log);
  }
  unsigned usableProcessors() override { return processors_; }

 private:
  unsigned processors_;
};

// A board directory holding the sample log, for the runs through the real host; removed
// when the program ends.
class BenchBoard {
 public:
  BenchBoard()
      : path_(std::filesystem::temp_directory_path() /
              ("vestra-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
    std::ofstream(path_ / "SYSTEM.LOG", std::ios::binary) << sampleLog();
  }
  ~BenchBoard() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

std::string boardWithLog() {
  static const BenchBoard board;
  return board.path();
}

// The log opened as a night opens it, with the size it has now.
host::OpenFile openLog(host::Host& host, scan::LogSource& source) {
  host::OpenFile log(host, host.open("SYSTEM.LOG", host::OpenMode::read));
  source = scan::LogSource{log.handle(), host.identify(log.handle()).size};
  return log;
}

std::int64_t readAllLines(host::Host& host) {
  scan::LogSource source;
  host::OpenFile log = openLog(host, source);
  scan::SystemLogReader reader(host, source);
  std::int64_t lines = 0;
  while (!reader.atEnd()) {
    benchmark::DoNotOptimize(reader.readLine());
    ++lines;
  }
  return lines;
}

// From memory, on one processor and on as many as the process may use (argument 0).
void ReaderFromMemory(benchmark::State& state) {
  BenchHost host(sampleLog(), processorsFor(state.range(0)));
  std::int64_t lines = 0;
  for (auto _ : state) lines = readAllLines(host);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sampleLog().size()));
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(ReaderFromMemory)
    ->ArgName("processors")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void ReaderFromFile(benchmark::State& state) {
  auto host = host::makeHost(boardWithLog());
  for (auto _ : state) benchmark::DoNotOptimize(readAllLines(*host));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sampleLog().size()));
}
BENCHMARK(ReaderFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether this processor can run the scanner of a benchmark's argument; the benchmark is
// skipped where it cannot.
bool canRun(benchmark::State& state, scan::LineEndScanner scanner) {
  const auto& available = scan::availableLineEndScanners();
  if (std::find(available.begin(), available.end(), scanner) != available.end()) return true;
  state.SkipWithError("this processor cannot run the scanner");
  return false;
}

// Calls use(block, count) for each block of the sample log, laid out as the reader lays out
// its blocks: whole 64-byte words, the 64 bytes past the data set to 0.
template <typename Use>
void forEachBlock(Use&& use) {
  constexpr std::size_t kBlock = scan::SystemLogReader::kDefaultBlockSize;
  const std::string& log = sampleLog();
  static std::string block(kBlock + 64, '\0');
  for (std::size_t at = 0; at < log.size(); at += kBlock) {
    std::size_t count = std::min(kBlock, log.size() - at);
    std::memcpy(block.data(), log.data() + at, count);
    std::memset(block.data() + count, 0, 64);
    use(block.data(), count);
  }
}

// The benchmarks of a scanner, one for each this processor may have.
void forEveryScanner(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("scanner");
  for (scan::LineEndScanner scanner :
       {scan::LineEndScanner::portable, scan::LineEndScanner::sse2, scan::LineEndScanner::avx2,
        scan::LineEndScanner::avx512, scan::LineEndScanner::neon}) {
    benchmark->Arg(static_cast<int>(scanner));
  }
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The index of line ends alone, block by block as the reader builds it, for each scanner
// this processor can run.
void LineEndIndex(benchmark::State& state) {
  auto scanner = static_cast<scan::LineEndScanner>(state.range(0));
  if (!canRun(state, scanner)) return;
  std::vector<std::uint32_t> index(
      scan::lineEndIndexRoom(scan::SystemLogReader::kDefaultBlockSize));
  for (auto _ : state) {
    std::size_t ends = 0;
    forEachBlock([&](const char* block, std::size_t count) {
      ends += scan::indexLineEnds(scanner, block, count, index.data());
    });
    benchmark::DoNotOptimize(ends);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sampleLog().size()));
}
BENCHMARK(LineEndIndex)->Apply(forEveryScanner);

// The count of usual lines straight from the bytes, block by block, for each scanner this
// processor can run: the walk alone, started again after the next CR LF past each place where
// it stops (the reader reads some lines by the rules there).
void UsualLineCount(benchmark::State& state) {
  auto scanner = static_cast<scan::LineEndScanner>(state.range(0));
  if (!canRun(state, scanner)) return;
  const scan::UsualLineWalk walk(scanner, scan::kTags);
  std::int64_t lines = 0;
  for (auto _ : state) {
    lines = 0;
    forEachBlock([&](const char* block, std::size_t count) {
      const std::string_view bytes(block, count);
      for (std::size_t from = 0; from < count;) {
        scan::UsualLineCounts run = walk.count(block, from, count);
        lines += run.lines;
        std::size_t next = bytes.find("\r\n", run.resume);
        if (run.resume <= from || next == std::string_view::npos) break;
        from = next + 2;
      }
    });
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sampleLog().size()));
  // The lines the walks took: a start again may fall inside a quoted line, whose line ends
  // then count too.
  state.counters["lines_walked"] = static_cast<double>(lines);
}
BENCHMARK(UsualLineCount)->Apply(forEveryScanner);

// The scan with the switch words given, from memory.
void ScanFromMemory(benchmark::State& state, const char* words) {
  BenchHost host(sampleLog(), processorsFor(state.range(0)));
  core::RunOptions options = app::readCommand(words, false).options;
  for (auto _ : state) {
    textio::OpenFiles files(host);
    scan::LogSource source;
    host::OpenFile log = openLog(host, source);
    scan::ScanContext scan;
    scan::runScan(files, options, scan, source);
    files.closeAll();
    benchmark::DoNotOptimize(scan.counts);
    // The lists start afresh, as on the disk below: the memory holds one run's.
    state.PauseTiming();
    for (const core::ListFile& list : core::kListFiles) {
      if (host.pathKind(list.name) != host::PathKind::missing) host.remove(list.name);
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sampleLog().size()));
}
BENCHMARK_CAPTURE(ScanFromMemory, no_switches, "")
    ->ArgName("processors")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ScanFromMemory, all_lists, "U D W")
    ->ArgName("processors")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The scan through the real host, as `vestra` and `vestra U D W` make it.
void ScanFromFile(benchmark::State& state, const char* words) {
  auto host = host::makeHost(boardWithLog());
  core::RunOptions options = app::readCommand(words, false).options;
  for (auto _ : state) {
    textio::OpenFiles files(*host);
    scan::LogSource source;
    host::OpenFile log = openLog(*host, source);
    scan::ScanContext scan;
    scan::runScan(files, options, scan, source);
    files.closeAll();
    state.PauseTiming();
    for (const core::ListFile& list : core::kListFiles) {
      std::filesystem::remove(std::filesystem::path(boardWithLog()) / list.name);
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sampleLog().size()));
}
BENCHMARK_CAPTURE(ScanFromFile, no_switches, "")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ScanFromFile, all_lists, "U D W")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vestra::bench

BENCHMARK_MAIN();
