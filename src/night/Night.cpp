#include "night/Night.h"

#include <algorithm>
#include <cstring>

#include "archive/LogRotation.h"
#include "host/PageMemory.h"
#include "night/Checksum.h"
#include "stats/ChartPhase.h"
#include "stats/DayCounterFile.h"

namespace vestra::night {
namespace {

// A journal is a few hundred bytes; anything past this is no journal of ours.
constexpr std::size_t kJournalLimit = 64 * 1024;

using core::kCounterFiles;
using core::kJournalName;
using core::kJournalTemporaryName;
using core::kListFiles;
using core::kSystemLogName;

std::string readWhole(host::Host& host, const std::string& name, host::OpenMode mode,
                      std::size_t limit) {
  host::OpenFile file(host, host.open(name, mode));
  return host::readAtMost(host, file.handle(), limit);
}

// The checks of the log's first `size` bytes; the file position is left at the start.
LogChecks logChecksOf(host::Host& host, host::FileHandle log, std::uint64_t size) {
  host::PageMemory bytes(kLogEndBytes * 2);
  LogChecks checks;
  if (size <= kLogEndBytes * 2) {
    std::size_t got = host::readUpToAt(host, log, 0, bytes.data(), static_cast<std::size_t>(size));
    checks.head = checks.tail = crc32(std::string_view(bytes.data(), got));
  } else {
    std::size_t got = host::readUpToAt(host, log, 0, bytes.data(), kLogEndBytes);
    checks.head = crc32(std::string_view(bytes.data(), got));
    // From the page that holds the tail's first byte, so that the read stays in step with
    // the file's pages.
    std::uint64_t from = size - kLogEndBytes;
    std::uint64_t page = from - from % kLogEndBytes;
    got = host::readUpToAt(host, log, page, bytes.data(), static_cast<std::size_t>(size - page));
    std::size_t skip = static_cast<std::size_t>(from - page);
    checks.tail = got < skip ? 0 : crc32(std::string_view(bytes.data() + skip, got - skip));
  }
  host.seek(log, 0);
  return checks;
}

// Whether SYSTEM.LOG holds the night's log: at least its recorded size, with the recorded
// range's checks. Its device and inode decide nothing: a copied or restored log is the same.
bool logHoldsNight(host::Host& host, const Journal& journal) {
  if (host.pathKind(kSystemLogName) != host::PathKind::file) return false;
  host::OpenFile file(host, host.open(kSystemLogName, host::OpenMode::read));
  if (host.identify(file.handle()).size < journal.log.size) return false;
  return logChecksOf(host, file.handle(), journal.log.size) == journal.logChecks;
}

// The stopped night's archive, from the words and the stamp its journal recorded.
archive::ArchiveNames archiveNamesOf(const Journal& journal) {
  core::RunOptions options;
  options.zipLog = journal.zip;
  options.archiveDir = journal.archiveDir;
  return archive::archiveNames(options, core::DateStamp{journal.stamp});
}

// Whether a name of the board (relative, "\" between directories) lies in another directory.
bool elsewhere(const std::string& name) {
  return name.find_first_of("\\/") != std::string::npos;
}

JournalStop stopOn(const std::string& found) {
  return JournalStop{{
      std::string(kJournalName) + " cannot be acted on: " + found +
          "; this run stops and changes nothing, and the journal stays",
      std::string("compare the sizes of ") + kListFiles[0].name + ", " + kListFiles[1].name +
          " and " + kListFiles[2].name + " with its \"lists\" line and " + kSystemLogName +
          " with the archived log of the night of its \"night\" line, put right what that "
          "night left, then remove " +
          kJournalName,
  }};
}

// What to do with a journal that is there, once it is read: throws JournalStop when it must
// not be acted on.
JournalReading verdictOn(host::Host& host, std::string_view text) {
  JournalReading reading = readJournalText(text);
  if (reading.state == JournalState::damaged) throw stopOn(reading.fault);
  // A journal that ends with its opening never got a commit part, so its night never renamed
  // its log: it is taken back whatever the log is now. A commit part cut short may be a whole
  // one damaged: only the night's log still there says that the rename never came.
  if (reading.state == JournalState::commitTorn && !logHoldsNight(host, reading.journal)) {
    throw stopOn(std::string("its commit part is cut short and ") + kSystemLogName +
                 " no longer holds the night's log");
  }
  return reading;
}

std::string readJournal(host::Host& host) {
  try {
    return readWhole(host, kJournalName, host::OpenMode::own, kJournalLimit);
  } catch (const core::RunError& e) {
    if (e.number() != core::error::kAccess) throw;
    throw core::RunError(e.number(), e.place(),
                         e.reason() +
                             "; a journal is acted on only when it is a regular file "
                             "of one name, this user's, that no one else may write: "
                             "find out who put it there, then remove it");
  }
}

}  // namespace

std::vector<std::string> journalTrouble(host::Host& host) {
  if (host.pathKind(kJournalName) == host::PathKind::missing) return {};
  try {
    verdictOn(host, readJournal(host));
  } catch (const JournalStop& stop) {
    return stop.lines;
  } catch (const core::RunError& e) {
    return {e.place() + ": " + e.reason()};
  }
  return {};
}

Night::Night(host::Host& host, textio::OpenFiles& files, night::Diagnostics& diagnostics)
    : host_(host), files_(files), notes_(diagnostics) {}

void Night::lockBoard() {
  host_.lockBoard();
}

// ---- recovery ----

std::optional<archive::ArchiveNames> Night::recover() {
  // A journal that must not be acted on stops the run before anything is removed.
  std::optional<JournalReading> found;
  if (host_.pathKind(kJournalName) != host::PathKind::missing) {
    found = verdictOn(host_, readJournal(host_));
  }
  for (const core::StagedFile& chart : core::kChartFiles) {
    const std::string temporary = chart.temporary;
    if (host_.pathKind(temporary) == host::PathKind::file) host_.remove(temporary);
  }
  if (host_.pathKind(kJournalTemporaryName) != host::PathKind::missing) {
    host_.remove(kJournalTemporaryName);
    notes_.note(std::string(kJournalTemporaryName) +
                ": a run was stopped while it began its night, before it changed anything; "
                "removed");
  }
  if (!found) return std::nullopt;
  const JournalReading& reading = *found;
  const Journal& journal = reading.journal;
  const archive::ArchiveNames archive = archiveNamesOf(journal);
  if (reading.state == JournalState::committed && passedCommitPoint(journal, archive)) {
    if (!journal.newCounters.empty()) {
      rollCounters(journal, {});
    } else {
      removeCreatedCounters(journal);
    }
    removeJournal();
    stoppedNight_ = Settled::finished;
    const std::string& target = archive.renameTarget;
    // A night whose count did not fit commits without new counter bytes: it rolls nothing.
    std::string done =
        journal.newCounters.empty()
            ? "counter files left as they were (a count did not fit)"
            : std::string("counter files rolled") + (journal.charts ? ", charts written" : "");
    notes_.note(std::string(kJournalName) + ": finished the night a stopped run had committed (" +
                std::string(kSystemLogName) + " -> " + target + "): " + done);
    if (archive.zip && host_.pathKind(target) == host::PathKind::file) return archive;
    return std::nullopt;
  }
  cutListsBack(journal);
  removeJournal();
  stoppedNight_ = Settled::takenBack;
  notes_.note(std::string(kJournalName) +
              ": took back the night a stopped run had begun: lists as before it, " +
              kSystemLogName + " kept");
  return std::nullopt;
}

bool Night::passedCommitPoint(const Journal& journal, const archive::ArchiveNames& archive) {
  if (!logHoldsNight(host_, journal)) return true;
  // Stopped inside the rename: the log has its new name and still its old one.
  const std::string& target = archive.renameTarget;
  std::optional<host::FileIdentity> log = host_.identify(kSystemLogName);
  std::optional<host::FileIdentity> renamed = host_.identify(target);
  if (log && renamed && renamed->sameFileAs(*log)) {
    host_.remove(kSystemLogName);
    host_.syncDirectory(kSystemLogName);
    return true;
  }
  return false;
}

void Night::cutListsBack(const Journal& journal) {
  std::optional<core::RunError> first;
  bool removed = false;
  for (std::size_t i = 0; i < kListFiles.size(); ++i) {
    const ListBefore& list = journal.lists[i];
    const std::string name = kListFiles[i].name;
    if (!list.inNight) continue;
    try {
      if (!list.size) {
        if (host_.pathKind(name) != host::PathKind::missing) {
          host_.remove(name);
          removed = true;
        }
        continue;
      }
      if (host_.pathKind(name) != host::PathKind::file) continue;
      host::OpenFile file(host_, host_.open(name, host::OpenMode::update));
      // Never longer: a list shorter than the journal says was not appended to.
      if (host_.identify(file.handle()).size > *list.size) {
        host_.truncate(file.handle(), *list.size);
        host_.sync(file.handle());
      }
      file.close();
    } catch (const core::RunError& e) {
      if (!first) first = e.at("cut back " + name);
    }
  }
  for (std::size_t i = 0; i < kCounterFiles.size(); ++i) {
    const char* name = kCounterFiles[i].name;
    if (journal.counters[i]) continue;
    try {
      if (host_.pathKind(name) != host::PathKind::missing) {
        host_.remove(name);
        removed = true;
      }
    } catch (const core::RunError& e) {
      if (!first) first = e.at(std::string("remove ") + name);
    }
  }
  // A chart temporary is never anything but the night's own (the reserved page).
  for (const core::StagedFile& chart : core::kChartFiles) {
    const std::string temporary = chart.temporary;
    try {
      if (host_.pathKind(temporary) == host::PathKind::file) host_.remove(temporary);
    } catch (const core::RunError& e) {
      if (!first) first = e.at("remove " + temporary);
    }
  }
  if (removed) {
    try {
      host_.syncDirectory("");
    } catch (const core::RunError& e) {
      if (!first) first = e;
    }
  }
  if (first) throw *first;
}

// ---- the night ----

void Night::preflight(const core::RunOptions& options, const archive::ArchiveNames& archive) {
  archive::checkArchiveTarget(host_, archive);
  host_.checkWritableDirectory("");
  for (const core::ListFile& list : kListFiles) {
    if (options.*list.wanted) host_.checkWritableFile(list.name);
  }
  // With Z too: a zip that could never be done would leave a dated log in the board
  // directory every night, each with nothing but a notice.
  if (!options.archiveDir.empty()) host_.checkWritableDirectory(options.archiveDir);
  for (const core::CounterFile& counter : kCounterFiles) {
    host_.checkWritableFile(counter.name);
  }
  // Charts are written under their temporary names and then replace the old ones: a directory
  // at either name would stop a night that has already committed.
  if (options.charts) {
    for (const core::StagedFile& chart : core::kChartFiles) {
      host_.checkWritableFile(chart.temporary);
    }
    for (const core::StagedFile& chart : core::kChartFiles) {
      if (host_.pathKind(chart.name) == host::PathKind::directory) {
        throw core::RunError(core::error::kAccess, std::string("check ") + chart.name,
                             "is a directory");
      }
    }
  }
}

void Night::begin(const core::RunOptions& options, const archive::ArchiveNames& archive,
                  host::FileHandle log) {
  journal_ = Journal{};
  namesDurable_ = false;
  journal_.log = host_.identify(log);
  journal_.logChecks = logChecksOf(host_, log, journal_.log.size);
  archive_ = archive;
  journal_.stamp = archive.stamp.text;
  journal_.charts = options.charts;
  journal_.english = options.english;
  journal_.zip = archive.zip;
  journal_.archiveDir = archive.archiveDir;
  for (std::size_t i = 0; i < kListFiles.size(); ++i) {
    if (!(options.*kListFiles[i].wanted)) continue;
    std::optional<host::FileIdentity> file = host_.identify(kListFiles[i].name);
    journal_.lists[i] =
        ListBefore{true, file ? std::optional<std::uint64_t>(file->size) : std::nullopt};
  }
  for (std::size_t i = 0; i < kCounterFiles.size(); ++i) {
    const char* name = kCounterFiles[i].name;
    if (host_.pathKind(name) != host::PathKind::missing) {
      counterFiles_[i] = host::OpenFile(host_, host_.open(name, host::OpenMode::update));
      journal_.counters[i] =
          host::readAtMost(host_, counterFiles_[i].handle(), stats::kHistoryBytes);
    }
  }
  opening_ = openingText(journal_);
  // In flight from the journal's first byte: a journal that cannot be written whole is
  // removed again by the error path.
  stage_ = Stage::inFlight;
  writeOpening();
  // The scan goes on while the opening is synced: nothing of the night reaches the board
  // until the journal is durable under its name, which the lists' first write (or the
  // creation of a list, or the commit) settles first.
  files_.holdWrites([this] { settleOpening(); });
}

void Night::settleOpening() {
  nameJournal();
  // A counter file the night creates takes its page now, before the commit point: after it, a
  // full disk would leave nothing the night may free for the record. Taken back like a list.
  for (std::size_t i = 0; i < kCounterFiles.size(); ++i) {
    if (journal_.counters[i]) continue;
    const char* name = kCounterFiles[i].name;
    counterFiles_[i] = host::OpenFile(host_, host_.open(name, host::OpenMode::record));
    try {
      host_.write(counterFiles_[i].handle(), std::string(stats::kHistoryBytes, '\0'));
    } catch (const core::RunError& e) {
      throw e.at(std::string("write ") + name);
    }
  }
  // So does the first chart, which the night writes first after the commit point: a disk
  // full there finds the page that the error path frees for the record in its temporary.
  if (journal_.charts) reserveChartPage();
}

void Night::reserveChartPage() {
  const std::string temporary = core::kChartFiles.front().temporary;
  if (host_.pathKind(temporary) != host::PathKind::missing) host_.remove(temporary);
  host::OpenFile file(host_, host_.open(temporary, host::OpenMode::fresh));
  host::PageMemory page(host::kPageSize);
  std::memset(page.data(), 0, page.size());
  try {
    host_.write(file.handle(), std::string_view(page.data(), page.size()));
  } catch (const core::RunError& e) {
    throw e.at("write " + temporary);
  }
  file.close();
}

void Night::writeOpening() {
  if (host_.pathKind(kJournalTemporaryName) != host::PathKind::missing) {
    host_.remove(kJournalTemporaryName);
  }
  openingFile_ = host::OpenFile(host_, host_.open(kJournalTemporaryName, host::OpenMode::fresh));
  try {
    host_.write(openingFile_.handle(), opening_);
    host_.startSyncs({openingFile_.handle()}, {});
  } catch (const core::RunError& e) {
    throw e.at(std::string("write ") + kJournalTemporaryName);
  }
  openingSyncing_ = true;
}

void Night::awaitOpening() {
  if (!openingSyncing_) return;
  openingSyncing_ = false;
  try {
    host_.finishSyncs();
  } catch (const core::RunError& e) {
    throw e.at(std::string("write ") + kJournalTemporaryName);
  }
}

void Night::nameJournal() {
  awaitOpening();
  journalFile_ = host_.identify(openingFile_.handle());
  openingFile_.close();
  host_.rename(kJournalTemporaryName, kJournalName);
  // Whoever may write the board directory may have put a file of theirs under the temporary
  // name between the close and the rename: then the journal is not the one just written.
  std::optional<host::FileIdentity> named = host_.identify(std::string(kJournalName));
  if (!named || !named->sameFileAs(journalFile_)) {
    throw core::RunError(core::error::kAccess,
                         std::string("rename ") + kJournalTemporaryName + " -> " + kJournalName,
                         "another file took the journal's name meanwhile");
  }
  // The journal's name must be as durable as the lines it guards.
  host_.syncDirectory(kJournalName);
}

void Night::commit(const core::ActivityCounts& counts) {
  files_.releaseWrites();
  writeCommitPart(counts);
  archive::renameSystemLog(host_, archive_);
  syncRename();
}

void Night::writeCommitPart(const core::ActivityCounts& counts) {
  for (std::size_t i = 0; i < kCounterFiles.size(); ++i) {
    const core::CounterFile& file = kCounterFiles[i];
    try {
      journal_.newCounters.push_back(
          stats::rolledHistory(journal_.counters[i].value_or(""), counts.*file.count, file.name));
    } catch (const core::RunError& e) {
      // Nothing of the history is rolled then, not even the files before this one.
      overflow_ = e;
      journal_.newCounters.clear();
      break;
    }
  }
  // The commit part and the lists become durable together: the rename waits for both, and
  // either alone changes nothing (before the rename the night is taken back).
  host::OpenFile journal(host_, host_.open(kJournalName, host::OpenMode::append));
  if (!host_.identify(journal.handle()).sameFileAs(journalFile_)) {
    throw core::RunError(core::error::kAccess, std::string("open ") + kJournalName,
                         "another file took the journal's name during the night");
  }
  try {
    host_.write(journal.handle(), commitText(journal_, opening_));
  } catch (const core::RunError& e) {
    throw e.at(std::string("write ") + kJournalName);
  }
  // A list that the night created has its name durable in the same round.
  bool created = std::any_of(journal_.lists.begin(), journal_.lists.end(),
                             [](const ListBefore& list) { return list.inNight && !list.size; });
  files_.syncAll({journal.handle()},
                 created ? std::vector<std::string>{""} : std::vector<std::string>{});
  journal.close();
  files_.closeAll();
  journal_.commitRecorded = true;
  stage_ = Stage::committing;
}

void Night::syncRename() {
  // The night is done from here on.
  stage_ = Stage::committed;
  // The target's directory first: the log is never durably under no name at all. A target
  // in the board directory needs the one sync. The syncs go on while the charts are drawn
  // (see rollCounters); the archiver, which works on the dated log, waits for them.
  const std::string& target = archive_.renameTarget;
  std::vector<std::string> directories{target};
  if (elsewhere(target)) directories.emplace_back(kSystemLogName);
  host_.startSyncs({}, directories);
  renameSyncing_ = true;
  if (archive_.zip) awaitRename();
}

void Night::awaitRename() {
  if (!renameSyncing_) return;
  renameSyncing_ = false;
  host_.finishSyncs();
  namesDurable_ = true;
}

void Night::complete(const std::function<void()>& afterFirstScaling) {
  if (!overflow_) {
    // All of it again on a second try: what a failed try wrote may never reach the disk.
    rollCounters(journal_, afterFirstScaling);
  } else {
    awaitRename();
    for (host::OpenFile& file : counterFiles_) file.close();
    removeCreatedCounters(journal_);
  }
  removeJournal();
  stage_ = Stage::completed;
  if (overflow_) throw *overflow_;
}

void Night::rollCounters(const Journal& journal, const std::function<void()>& afterFirstScaling) {
  // The charts go to their temporary names while the rename's directories are synced; the
  // counter files, written in place, wait until the log is durably under its dated name.
  if (journal.charts) {
    writeCharts(journal.newCounters, core::chartLanguage(journal.english), afterFirstScaling);
  }
  awaitRename();
  writeCounters(journal.newCounters);
  makeDurable(journal.charts ? Charts::putInPlace : Charts::leave);
}

void Night::writeCounters(const std::vector<std::string>& newCounters) {
  std::optional<core::RunError> first;
  for (std::size_t i = 0; i < newCounters.size() && i < counterFiles_.size(); ++i) {
    const std::string name = kCounterFiles[i].name;
    host::OpenFile& file = counterFiles_[i];
    try {
      if (!file.isOpen()) {
        namesDurable_ = false;  // the file may be created again
        file = host::OpenFile(host_, host_.open(name, host::OpenMode::record));
      }
      // One write of the five records at offset 0: the file is its old or its new self.
      host_.seek(file.handle(), 0);
      host_.write(file.handle(), newCounters[i]);
    } catch (const core::RunError& e) {
      file = host::OpenFile();
      if (!first) first = e.at("write " + name);
    }
  }
  if (first) throw *first;
}

void Night::writeCharts(const std::vector<std::string>& newCounters, core::ChartLanguage language,
                        const std::function<void()>& afterFirstScaling) {
  stats::Histories histories{};
  for (std::size_t i = 0; i < histories.size() && i < newCounters.size(); ++i) {
    histories[i] = stats::dayCountsOf(newCounters[i]);
  }
  stats::writeCharts(files_, language, histories, afterFirstScaling);
}

// Counter files and charts, and the names the charts replaced, are durable before the
// journal that would write them again is gone: the files together, as one wait of the disk,
// then the charts' renames and their directory.
void Night::makeDurable(Charts charts) {
  std::vector<host::FileHandle> counters;
  for (const host::OpenFile& file : counterFiles_) {
    if (file.isOpen()) counters.push_back(file.handle());
  }
  files_.syncAll(counters);
  files_.closeAll();
  for (host::OpenFile& file : counterFiles_) file.close();
  if (charts == Charts::putInPlace) stats::putChartsInPlace(host_);
  // Without charts a night has changed no name since the rename's directories were synced.
  if (charts == Charts::putInPlace || !namesDurable_) host_.syncDirectory("");
}

void Night::removeCreatedCounters(const Journal& journal) {
  bool removed = false;
  for (std::size_t i = 0; i < kCounterFiles.size(); ++i) {
    const char* name = kCounterFiles[i].name;
    if (journal.counters[i] || host_.pathKind(name) == host::PathKind::missing) continue;
    host_.remove(name);
    removed = true;
  }
  if (removed) host_.syncDirectory("");
}

void Night::removeJournal() {
  host_.remove(kJournalName);
}

// ---- the error path ----

void Night::settleAfterFailure() {
  switch (stage_) {
    case Stage::idle:
    case Stage::completed:
      return;
    case Stage::inFlight:
    case Stage::committing:
      files_.dropHold();
      files_.discardAll();
      counterFiles_ = {};
      // The opening's sync may be under way still: nothing else is synced beside it. Its
      // failure changes nothing here, as the journal goes in any case.
      try {
        awaitOpening();
      } catch (const core::RunError&) {
      }
      openingFile_ = {};
      try {
        cutListsBack(journal_);
      } catch (const core::RunError& e) {
        notes_.error(e);
        notes_.note(std::string(kJournalName) + " stays: the next run cuts the lists back");
        return;
      }
      // Taken back: the journal guards nothing any more, and its pages are the record's.
      try {
        for (const char* name : {kJournalName, kJournalTemporaryName}) {
          if (host_.pathKind(name) != host::PathKind::missing) host_.remove(name);
        }
        stage_ = Stage::idle;
      } catch (const core::RunError& e) {
        notes_.error(e);
      }
      return;
    case Stage::committed:
      files_.discardAll();
      try {
        awaitRename();
        complete({});
      } catch (const core::RunError& e) {
        if (stage_ == Stage::completed) return;  // a count that does not fit: nothing to roll
        notes_.error(e);
        notes_.note(std::string(kJournalName) + " stays: the next run finishes the night");
        // The next run writes the charts again from the journal; their pages are the record's.
        files_.discardAll();
        for (const core::StagedFile& chart : core::kChartFiles) {
          const std::string temporary = chart.temporary;
          try {
            if (host_.pathKind(temporary) == host::PathKind::file) host_.remove(temporary);
          } catch (const core::RunError&) {
          }
        }
      }
      return;
  }
}

}  // namespace vestra::night
