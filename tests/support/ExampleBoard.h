// The boards the example nights of the tests run on, the record a failed night adds, and what
// the next run does first with a night a stopped run left: for tests that need a night of some
// substance, not a case of their own.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/Host.h"
#include "support/BoardDir.h"
#include "support/TestHost.h"

namespace vestra::testkit {

// The day's log: two callers, two uploads and two downloads.
extern const char kExampleLog[];
// Its first call alone: a caller, a download and an upload. Shorter than the journal's checks
// of the log's first bytes, so what a board appends to it lies within their reach.
extern const char kFirstCallLog[];

// The day's log beside last night's uploads, callers and upload chart, an old error record,
// two of the three counter files and the archive directory ARCH.
void putExampleBoard(const BoardDir& board);

// The board of the stopped nights: the first call's log beside last night's uploads and callers'
// chart, the callers' counter file with a byte past its five counts (which a night keeps),
// and ARCH; no error log, so a night that records nothing leaves none.
void putNightBoard(const BoardDir& board);

// A board after some nights, with `log` for the day's: every list and counter file, the
// upload chart and ARCH; no error log, so a night that records nothing leaves none.
void putPastNightsBoard(const BoardDir& board, const std::string& log);

// A day of more calls (32768) than a counter file can count.
std::string uncountableLog();

// The record a night that ends with error `number` adds to VESTRA.ERR at the tests' clock.
std::string errorRecord(int number);

using BoardSetUp = std::function<void(const BoardDir&)>;

// A whole night of the test host: the board before and after it, without the error log, and
// the calls it made.
struct RecordedNight {
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::vector<CallRecord> calls;

  // The number (from 1) of the first call of `kind` on `subject`.
  int callOf(CallKind kind, const std::string& subject) const;
};

// A night of `words` on the board `setUp` puts, which must end well.
RecordedNight recordNight(const BoardSetUp& setUp, const std::string& words);

// Puts the board `setUp` puts and stops the machine at call `at` of a night of `words` on it,
// leaving the board as a power cut there does (`names` as dropUnsyncedData takes it).
// `setUpHost` prepares the host before the night. False when the night ended before that call:
// the cut came after it.
bool stopNightAt(const BoardDir& board, const BoardSetUp& setUp, const std::string& words, int at,
                 const std::function<void(TestHost&)>& setUpHost = {},
                 TestHost::Names names = TestHost::Names::asLastSynced);

// Locks the board and settles the night a stopped run left in its journal, as the next run
// does before its own night.
void recoverBoard(host::Host& host);
void recoverBoard(const std::string& boardDirectory);

}  // namespace vestra::testkit
