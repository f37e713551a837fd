// The night's protocol: a night takes effect completely or not at all. The run holds the
// board's lock for its whole life; a night that a killed run left half done is finished or
// taken back first; every file the night will write is checked before the first byte is
// appended; VESTRA.JNL records what the files were before the night; the rename of
// SYSTEM.LOG is the commit point. Before it, a failure takes the night back; after it, the
// night is finished from the journal.
//
// The steps, in the order the run takes them:
//   lockBoard, recover, (probe), preflight, begin, (scan), commit, (archiver, screens), complete
// and on the error path settleAfterFailure, then the record.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/ArchiveNames.h"
#include "core/ActivityCounts.h"
#include "core/RunError.h"
#include "core/RunOptions.h"
#include "host/Host.h"
#include "night/Diagnostics.h"
#include "night/Journal.h"
#include "stats/ChartPhase.h"
#include "textio/TextFile.h"

namespace vestra::night {

// Thrown by recovery when VESTRA.JNL cannot be acted on without a guess (it does not verify,
// or its commit part is torn while SYSTEM.LOG no longer holds the night's log): the run stops
// before it changes anything, the journal stays, and `lines` tell the operator what was
// found and what to compare before removing it. No record is written: a record is a change.
struct JournalStop {
  std::vector<std::string> lines;
};

// What recovery would make of VESTRA.JNL, for --history: the lines of a JournalStop, or of
// the refusal of a journal that is not this user's own; nothing when it is missing or would
// be acted on.
std::vector<std::string> journalTrouble(host::Host& host);

class Night {
 public:
  // `files` are the run's text files: the night makes its lists durable and writes its charts
  // through them.
  Night(host::Host& host, textio::OpenFiles& files, night::Diagnostics& diagnostics);

  // The board is this run's alone until it ends; another run's lock is error 75.
  void lockBoard();

  // Settles the night a killed run left in VESTRA.JNL, before anything else: if SYSTEM.LOG
  // still holds the night's log (at least its recorded size, and the checks of the recorded
  // range agree), that night never committed and its lists are cut back; otherwise it
  // committed and its counter files (and charts) are written from the journal. A journal
  // opening left under its temporary name was never acted on and is removed; a journal that
  // does not verify throws JournalStop; one that is not a regular file of one name, of the
  // effective user's and written by no one else, is refused with 75. Removes the temporary
  // chart files a killed run left. Safe to be killed at any point and run again; when a list
  // cannot be cut back it throws and the journal stays. Yields the archive of a finished night
  // whose dated log was to go to PKZIP and is still in the board's directory: the stopped run
  // may never have started the archiver.
  std::optional<archive::ArchiveNames> recover();

  // Throws, before anything is written, what the night's writes would meet: the archive
  // target's checks, then the board directory, the lists the words ask for, the archive
  // directory and the three counter files (absent, or regular files that can be written,
  // in directories the effective user may write), and with charts their temporary names
  // (the same) and their own (no directory). Creates nothing.
  void preflight(const core::RunOptions& options, const archive::ArchiveNames& archive);

  // Writes the journal's opening whole under its temporary name and starts its sync: from
  // here on the night is in flight. The scan may go on meanwhile; the files' first write to
  // the host (or the creation of a list, or the commit) first waits for the sync, renames
  // the journal to VESTRA.JNL and makes the name durable. `log` is SYSTEM.LOG, open; the
  // night reads its bytes up to logSize().
  // The night keeps `archive` for its commit; the journal records what it is built from.
  void begin(const core::RunOptions& options, const archive::ArchiveNames& archive,
             host::FileHandle log);
  std::uint64_t logSize() const { return journal_.log.size; }

  // Once the scan is done, the commit: makes every list durable and closes it together with
  // the journal's commit part (the counter files' new bytes), then renames SYSTEM.LOG to its
  // dated name (archive::renameSystemLog), the commit point, and makes the rename durable. A
  // failure before the rename leaves the night to be taken back, one after it to be finished.
  // A count that does not fit a counter file is kept for complete() to raise (error 6), so
  // that the night still commits as it always has.
  void commit(const core::ActivityCounts& counts);
  bool isCommitted() const { return stage_ == Stage::committed || stage_ == Stage::completed; }
  // What recover() did with a stopped run's night: nothing, finished it or took it back.
  enum class Settled { nothing, finished, takenBack };
  Settled settled() const { return stoppedNight_; }

  // Rolls the counter files, writes the charts (with G), makes them durable and removes the
  // journal. `afterFirstScaling` runs before the first chart file (the progress line).
  void complete(const std::function<void()>& afterFirstScaling);

  // On the error path, before the record is written; never throws. It frees what a full disk
  // needs for the record first. Before the commit point the night is taken back: nothing
  // gathered is written any more, every list is cut back to its size before the night, then
  // the journal is removed. After it the night is finished from the journal as far as the
  // host allows; what it could not finish leaves no chart temporaries behind. What cannot be
  // done is told in the diagnostics, and the journal then stays for the next run.
  void settleAfterFailure();

 private:
  enum class Stage { idle, inFlight, committing, committed, completed };

  // Cuts every list of the night back to its size in `journal` (removes those that were
  // absent, and the counter files that were) and makes that durable; throws the first failure
  // once every file has been tried.
  void cutListsBack(const Journal& journal);
  // The commit's steps around the rename: the journal's commit part with the lists durable,
  // and after the rename its directory syncs.
  void writeCommitPart(const core::ActivityCounts& counts);
  // Starts the rename's directory syncs; awaitRename() waits for them where they are under
  // way, before anything that depends on the rename being durable.
  void syncRename();
  void awaitRename();
  // Whether the night of `journal` passed its commit point (finishing a rename that left the
  // log under both names).
  bool passedCommitPoint(const Journal& journal, const archive::ArchiveNames& archive);
  // The journal's counter bytes into the counter files, its charts (where it asks for them),
  // all of it made durable: the part of a night after its commit point.
  void rollCounters(const Journal& journal, const std::function<void()>& afterFirstScaling);
  // Writes the counter files' new bytes, each kept open for makeDurable; every file is tried,
  // the first failure is thrown afterwards.
  void writeCounters(const std::vector<std::string>& newCounters);
  void writeCharts(const std::vector<std::string>& newCounters, core::ChartLanguage language,
                   const std::function<void()>& afterFirstScaling);
  // Whether makeDurable gives the charts their names too.
  enum class Charts { leave, putInPlace };
  void makeDurable(Charts charts);
  // A night that rolls nothing (a count that did not fit) leaves no counter file it created.
  void removeCreatedCounters(const Journal& journal);
  // Writes the journal's opening under its temporary name and starts its sync; nameJournal()
  // waits for it (awaitOpening) and gives the journal its name, durably. settleOpening() is
  // that and the rest of begin(): what the night must not do before it has its journal.
  void writeOpening();
  void awaitOpening();
  void nameJournal();
  void settleOpening();
  // Writes a page under the first chart's temporary name, freed when the chart is written.
  void reserveChartPage();
  void removeJournal();

  host::Host& host_;
  textio::OpenFiles& files_;
  night::Diagnostics& notes_;
  Stage stage_ = Stage::idle;
  Settled stoppedNight_ = Settled::nothing;
  Journal journal_;
  archive::ArchiveNames archive_;   // the night's, from begin()
  std::string opening_;             // the journal's first part as written
  host::FileIdentity journalFile_;  // the file it was written to
  host::OpenFile openingFile_;      // that file, until it has its name
  bool openingSyncing_ = false;     // the opening's sync is under way
  // The counter files that exist, opened once when the night begins, written when it rolls.
  std::array<host::OpenFile, 3> counterFiles_;
  std::optional<core::RunError> overflow_;
  // No name in the board directory has changed since it was last synced.
  bool namesDurable_ = false;
  bool renameSyncing_ = false;  // the rename's directory syncs are under way
};

}  // namespace vestra::night
