#include "night/Night.h"

#include <algorithm>

#include "archive/LogRotation.h"
#include "host/PageMemory.h"
#include "night/Checksum.h"
#include "scan/SystemLog.h"
#include "scan/TransferLists.h"
#include "stats/ChartFiles.h"
#include "stats/ChartPhase.h"
#include "stats/DayCounterFile.h"

namespace vestra::night {
namespace {

// A journal is a few hundred bytes; anything past this is no journal of ours.
constexpr std::size_t kJournalLimit = 64 * 1024;

// The lists in the order the night appends them, with the word that asks for each.
struct ListFile {
  const char* name;
  bool core::RunOptions::*wanted;
};
constexpr std::array<ListFile, 3> kListFiles = {{
    {scan::kUploadListName, &core::RunOptions::uploadList},
    {scan::kCallerListName, &core::RunOptions::callerList},
    {scan::kDownloadListName, &core::RunOptions::downloadList},
}};

std::string readWhole(host::Host& host, const std::string& name, std::size_t limit) {
  host::OpenFile file(host, host.open(name, host::OpenMode::read));
  return host::readAtMost(host, file.handle(), limit);
}

// The file and its name are durable once it returns: both syncs in one round.
void writeWhole(host::Host& host, const std::string& name, host::OpenMode mode,
                std::string_view bytes) {
  host::OpenFile file(host, host.open(name, mode));
  try {
    host.write(file.handle(), bytes);
    host.syncRound({file.handle()}, {name});
  } catch (const host::RunError& e) {
    throw e.at("write " + name);
  }
  file.close();
}

// Whether a name of the board (relative, "\" between directories) lies in another directory.
bool elsewhere(const std::string& name) {
  return name.find_first_of("\\/") != std::string::npos;
}

std::uint32_t prefixCheck(host::Host& host, host::FileHandle log, std::uint64_t size) {
  host::PageMemory bytes(kLogPrefixBytes);
  host.seek(log, 0);
  std::size_t got =
      host::readUpTo(host, log, bytes.data(),
                     static_cast<std::size_t>(std::min<std::uint64_t>(size, kLogPrefixBytes)));
  return crc32(std::string_view(bytes.data(), got));
}

}  // namespace

Night::Night(host::Host& host, textio::OpenFiles& files, core::Diagnostics& diagnostics)
    : host_(host), files_(files), notes_(diagnostics) {}

void Night::lockBoard() {
  host_.lockBoard();
}

// ---- recovery ----

std::optional<std::string> Night::recover() {
  for (const std::string& temporary : stats::chartTemporaryNames()) {
    if (host_.pathKind(temporary) == host::PathKind::file) host_.remove(temporary);
  }
  if (host_.pathKind(kJournalName) == host::PathKind::missing) return std::nullopt;
  std::optional<Journal> journal = readJournalText(readWhole(host_, kJournalName, kJournalLimit));
  if (!journal) {
    host_.remove(kJournalName);
    notes_.note(std::string(kJournalName) +
                ": a run was stopped while it began its night, before it changed anything; "
                "journal removed");
    return std::nullopt;
  }
  if (passedCommitPoint(*journal)) {
    if (!journal->newCounters.empty()) {
      writeCounters(journal->newCounters);
      if (journal->charts) writeCharts(journal->newCounters, journal->english, {});
      makeDurable(journal->charts);
    }
    removeJournal();
    // A night whose count did not fit commits without new counter bytes: it rolls nothing.
    std::string done =
        journal->newCounters.empty()
            ? "counter files left as they were (a count did not fit)"
            : std::string("counter files rolled") + (journal->charts ? ", charts written" : "");
    notes_.note(std::string(kJournalName) + ": finished the night a stopped run had committed (" +
                std::string(scan::kSystemLogName) + " -> " + journal->renameTarget + "): " + done);
    if (journal->zip && host_.pathKind(journal->renameTarget) == host::PathKind::file) {
      return journal->renameTarget;
    }
    return std::nullopt;
  }
  cutListsBack(*journal);
  removeJournal();
  notes_.note(std::string(kJournalName) +
              ": took back the night a stopped run had begun: lists as before it, " +
              scan::kSystemLogName + " kept");
  return std::nullopt;
}

bool Night::passedCommitPoint(const Journal& journal) {
  // The rename comes only after the commit part is durable.
  if (!journal.commitRecorded) return false;
  std::optional<host::FileIdentity> log = host_.identify(scan::kSystemLogName);
  bool logStays = log && log->sameFileAs(journal.log) && log->size >= journal.log.size;
  if (logStays) {
    // The same number may be a new file's, once the archived log was removed (PKZIP -M).
    host::OpenFile file(host_, host_.open(scan::kSystemLogName, host::OpenMode::read));
    logStays = prefixCheck(host_, file.handle(), journal.log.size) == journal.logPrefix;
  }
  if (!logStays) return true;
  std::optional<host::FileIdentity> target = host_.identify(journal.renameTarget);
  if (target && target->sameFileAs(journal.log)) {
    // Stopped inside the rename: the log has its new name and still its old one.
    host_.remove(scan::kSystemLogName);
    host_.syncDirectory(scan::kSystemLogName);
    return true;
  }
  return false;
}

void Night::cutListsBack(const Journal& journal) {
  std::optional<host::RunError> first;
  bool removed = false;
  for (const ListBefore& list : journal.lists) {
    try {
      if (!list.size) {
        if (host_.pathKind(list.name) != host::PathKind::missing) {
          host_.remove(list.name);
          removed = true;
        }
        continue;
      }
      if (host_.pathKind(list.name) != host::PathKind::file) continue;
      host::OpenFile file(host_, host_.open(list.name, host::OpenMode::update));
      // Never longer: a list shorter than the journal says was not appended to.
      if (host_.identify(file.handle()).size > *list.size) {
        host_.truncate(file.handle(), *list.size);
        host_.sync(file.handle());
      }
      file.close();
    } catch (const host::RunError& e) {
      if (!first) first = e.at("cut back " + list.name);
    }
  }
  if (removed) {
    try {
      host_.syncDirectory("");
    } catch (const host::RunError& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// ---- the night ----

void Night::preflight(const core::RunOptions& options, const core::DateStamp& stamp) {
  archive::checkArchiveTarget(host_, options, stamp);
  host_.checkWritableDirectory("");
  for (const ListFile& list : kListFiles) {
    if (options.*list.wanted) host_.checkWritableFile(list.name);
  }
  if (!options.zipLog && !options.archiveDir.empty()) {
    host_.checkWritableDirectory(options.archiveDir);
  }
  for (const stats::CounterFile& counter : stats::kCounterFiles) {
    host_.checkWritableFile(counter.name);
  }
  // Charts are written under their temporary names and then replace the old ones: a directory
  // at either name would stop a night that has already committed.
  if (options.charts) {
    for (const std::string& temporary : stats::chartTemporaryNames()) {
      host_.checkWritableFile(temporary);
    }
    for (const std::string& name : stats::chartFileNames()) {
      if (host_.pathKind(name) == host::PathKind::directory) {
        throw host::RunError(host::error::kAccess, "check " + name, "is a directory");
      }
    }
  }
}

void Night::begin(const core::RunOptions& options, const core::DayLabels& labels,
                  const core::DateStamp& stamp, host::FileHandle log) {
  journal_ = Journal{};
  journal_.log = host_.identify(log);
  journal_.logPrefix = prefixCheck(host_, log, journal_.log.size);
  journal_.renameTarget = archive::renameTargetOf(options, stamp);
  journal_.charts = options.charts;
  journal_.english = labels.isEnglish();
  journal_.zip = options.zipLog;
  for (const ListFile& list : kListFiles) {
    if (!(options.*list.wanted)) continue;
    std::optional<host::FileIdentity> file = host_.identify(list.name);
    journal_.lists.push_back(
        ListBefore{list.name, file ? std::optional<std::uint64_t>(file->size) : std::nullopt});
  }
  for (std::size_t i = 0; i < stats::kCounterFiles.size(); ++i) {
    const char* name = stats::kCounterFiles[i].name;
    CounterBytes counter{name, std::nullopt};
    if (host_.pathKind(name) != host::PathKind::missing) {
      counterFiles_[i] = host::OpenFile(host_, host_.open(name, host::OpenMode::update));
      counter.bytes = host::readAtMost(host_, counterFiles_[i].handle(), stats::kHistoryBytes);
    }
    journal_.counters.push_back(counter);
  }
  opening_ = openingText(journal_);
  // In flight from the journal's first byte: a journal that cannot be written whole is
  // removed again by the error path.
  stage_ = Stage::inFlight;
  // The journal's name must be as durable as the lines it guards.
  writeWhole(host_, kJournalName, host::OpenMode::output, opening_);
}

void Night::prepareCommit(const scan::ActivityCounts& counts) {
  for (std::size_t i = 0; i < stats::kCounterFiles.size(); ++i) {
    const stats::CounterFile& file = stats::kCounterFiles[i];
    try {
      journal_.newCounters.push_back(
          CounterBytes{file.name, stats::rolledHistory(journal_.counters[i].bytes.value_or(""),
                                                       counts.*file.count, file.name)});
    } catch (const host::RunError& e) {
      // Nothing of the history is rolled then, not even the files before this one.
      overflow_ = e;
      journal_.newCounters.clear();
      break;
    }
  }
  // The commit part and the lists become durable together: the rename waits for both, and
  // either alone changes nothing (before the rename the night is taken back).
  host::OpenFile journal(host_, host_.open(kJournalName, host::OpenMode::append));
  try {
    host_.write(journal.handle(), commitText(journal_, opening_));
  } catch (const host::RunError& e) {
    throw e.at(std::string("write ") + kJournalName);
  }
  // A list that the night created has its name durable in the same round.
  bool created = std::any_of(journal_.lists.begin(), journal_.lists.end(),
                             [](const ListBefore& list) { return !list.size; });
  files_.syncAll({journal.handle()},
                 created ? std::vector<std::string>{""} : std::vector<std::string>{});
  journal.close();
  files_.closeAll();
  journal_.commitRecorded = true;
  stage_ = Stage::committing;
}

void Night::committed() {
  stage_ = Stage::committed;
  // The target's directory first: the log is never durably under no name at all. A target
  // in the board directory needs the one sync.
  host_.syncDirectory(journal_.renameTarget);
  if (elsewhere(journal_.renameTarget)) host_.syncDirectory(scan::kSystemLogName);
}

void Night::complete(const std::function<void()>& afterFirstScaling) {
  if (!overflow_) {
    // All of it again on a second try: what a failed try wrote may never reach the disk.
    writeCounters(journal_.newCounters);
    if (journal_.charts) writeCharts(journal_.newCounters, journal_.english, afterFirstScaling);
    makeDurable(journal_.charts);
  }
  removeJournal();
  stage_ = Stage::completed;
  if (overflow_) throw *overflow_;
}

void Night::writeCounters(const std::vector<CounterBytes>& newCounters) {
  std::optional<host::RunError> first;
  for (std::size_t i = 0; i < newCounters.size() && i < counterFiles_.size(); ++i) {
    const CounterBytes& counter = newCounters[i];
    host::OpenFile& file = counterFiles_[i];
    try {
      if (!file.isOpen()) {
        file = host::OpenFile(host_, host_.open(counter.name, host::OpenMode::record));
      }
      // One write of the five records at offset 0: the file is its old or its new self.
      host_.seek(file.handle(), 0);
      host_.write(file.handle(), counter.bytes.value_or(""));
    } catch (const host::RunError& e) {
      file = host::OpenFile();
      if (!first) first = e.at("write " + counter.name);
    }
  }
  if (first) throw *first;
}

void Night::writeCharts(const std::vector<CounterBytes>& newCounters, bool english,
                        const std::function<void()>& afterFirstScaling) {
  stats::Histories histories{};
  for (std::size_t i = 0; i < histories.size() && i < newCounters.size(); ++i) {
    histories[i] = stats::dayCountsOf(newCounters[i].bytes.value_or(""));
  }
  stats::writeCharts(files_, english ? core::DayLabels::english() : core::DayLabels{}, histories,
                     afterFirstScaling);
}

// Counter files and charts, and the names the charts replaced, are durable before the
// journal that would write them again is gone: the files together, as one wait of the disk,
// then the charts' renames and their directory.
void Night::makeDurable(bool charts) {
  std::vector<host::FileHandle> counters;
  for (const host::OpenFile& file : counterFiles_) {
    if (file.isOpen()) counters.push_back(file.handle());
  }
  files_.syncAll(counters);
  files_.closeAll();
  for (host::OpenFile& file : counterFiles_) file.close();
  if (charts) stats::putChartsInPlace(host_);
  host_.syncDirectory("");
}

void Night::removeJournal() {
  host_.remove(kJournalName);
}

// ---- the error path ----

void Night::settleAfterFailure() {
  settled_ = true;
  switch (stage_) {
    case Stage::idle:
    case Stage::completed:
      return;
    case Stage::inFlight:
    case Stage::committing:
      files_.discardAll();
      counterFiles_ = {};
      try {
        cutListsBack(journal_);
      } catch (const host::RunError& e) {
        settled_ = false;
        notes_.error(e);
        notes_.note(std::string(kJournalName) + " stays: the next run cuts the lists back");
      }
      return;
    case Stage::committed:
      files_.discardAll();
      try {
        complete({});
      } catch (const host::RunError& e) {
        if (stage_ == Stage::completed) return;  // a count that does not fit: nothing to roll
        settled_ = false;
        notes_.error(e);
        notes_.note(std::string(kJournalName) + " stays: the next run finishes the night");
      }
      return;
  }
}

void Night::endAfterFailure() {
  if (stage_ != Stage::inFlight && stage_ != Stage::committing) return;
  if (!settled_) return;
  try {
    if (host_.pathKind(kJournalName) != host::PathKind::missing) removeJournal();
    stage_ = Stage::idle;
  } catch (const host::RunError& e) {
    notes_.error(e);
  }
}

}  // namespace vestra::night
