/*
 * Supplies prepared boards and logs, and helpers that run a night on them, stop it partway and
 * recover it. recordNight runs a whole night and keeps the file states before and after together
 * with the host's call log. stopNightAt repeats such a run but has the host crash at a chosen
 * call, and recoverBoard then performs the recovery alone, without a new night.
 */
#include "support/ExampleBoard.h"

#include <gtest/gtest.h>

#include "app/Dispatch.h"
#include "night/Diagnostics.h"
#include "night/Night.h"
#include "support/TestHost.h"
#include "textio/TextFile.h"

namespace vestra::testkit {

const char kExampleLog[] =
    "22.12. 00:01:05  System gestartet\r\n"
    "22.12. 00:29:31  *** Anruf auf Node 1\r\n"
    "22.12. 00:29:32  Anrufer: Ilse Vogt aus Thale, 16800 bps\r\n"
    "22.12. 00:30:20  Download: PKZ204G.EXE 806277 Bytes\r\n"
    "22.12. 00:31:11  Upload: GAMES12.ZIP 1234 Bytes\r\n"
    "22.12. 00:54:02  *** Anruf auf Node 1\r\n"
    "22.12. 00:54:03  Anrufer: Uwe Brandt aus Halberstadt\r\n"
    "22.12. 00:55:16  Upload: TOOLS.ARJ 99 Bytes\r\n"
    "22.12. 00:56:16  Download: HILFE.TXT 5 Bytes\r\n";

// These are the lines of the first call in the log above, with one caller, one download and one
// upload.
const char kFirstCallLog[] =
    "22.12. 00:29:31  *** Anruf auf Node 1\r\n"
    "22.12. 00:29:32  Anrufer: Ilse Vogt aus Thale, 16800 bps\r\n"
    "22.12. 00:30:20  Download: PKZ204G.EXE 806277 Bytes\r\n"
    "22.12. 00:31:11  Upload: GAMES12.ZIP 1234 Bytes\r\n";

void putExampleBoard(const BoardDir& board) {
  board.put("SYSTEM.LOG", kExampleLog);
  board.put("VESTRA.UPL", "yesterday's uploads\r\n");
  board.put("VESTRA.WHO", "yesterday's callers\r\n");
  board.put("VESTRA.ERR", "an old record\r\n");
  // The explicit length is needed because the records contain zero bytes. The escapes are octal:
  // on the next line \10, \11 and \12 are 8, 9 and 10.
  board.put("VESTRA.SU1", std::string("\1\0\2\0\3\0\4\0\5\0", 10));
  board.put("VESTRA.SU2", std::string("\6\0\7\0\10\0\11\0\12\0", 10));
  board.put("LOGUPL.ANS", "yesterday's chart");
  board.makeDirectory("ARCH");
}

void putNightBoard(const BoardDir& board) {
  board.put("SYSTEM.LOG", kFirstCallLog);
  board.put("VESTRA.UPL", "yesterday's uploads\r\n");
  // The eleventh byte lies behind the five records. VESTRA.SU1 and VESTRA.SU3 are left out, so
  // this board starts with one existing counter and two missing ones.
  board.put("VESTRA.SU2", std::string("\6\0\7\0\10\0\11\0\12\0\xAA", 11));
  board.put("LOGCAL.ANS", "yesterday's chart");
  board.makeDirectory("ARCH");
}

void putPastNightsBoard(const BoardDir& board, const std::string& log) {
  board.put("SYSTEM.LOG", log);
  board.put("VESTRA.UPL", "old uploads\r\n");
  board.put("VESTRA.DWL", "old downloads\r\n");
  board.put("VESTRA.WHO", "old callers\r\n");
  for (const char* counter : {"VESTRA.SU1", "VESTRA.SU2", "VESTRA.SU3"}) {
    board.put(counter, std::string("\1\0\2\0\3\0\4\0\5\0", 10));
  }
  board.put("LOGUPL.ANS", "yesterday's chart");
  board.makeDirectory("ARCH");
}

std::string uncountableLog() {
  std::string log;
  // 32768 calls are one more than 32767, the largest count that a 16-bit counter record can hold.
  for (int i = 0; i < 32768; ++i) log += "22.12. 00:29:31  *** Anruf auf Node 1\r\n";
  return log;
}

std::string errorRecord(int number) {
  // The date and time are constant, so this matches only records written while the clock stands at
  // that moment. The doubled spaces are part of the expected text.
  return "RT - Fehler/Error Nr.  " + std::to_string(number) +
         "  in Zeile  0 !  12-22-2026 23:59:30\r\n";
}

// Returns the position of the first matching call, counted from 1. When there is none the test is
// marked as failed and 0 is returned, which is no valid position.
int RecordedNight::callOf(CallKind kind, const std::string& subject) const {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == kind && calls[i].subject == subject) return static_cast<int>(i) + 1;
  }
  ADD_FAILURE() << "no " << callKindName(kind) << " " << subject;
  return 0;
}

RecordedNight recordNight(const BoardSetUp& setUp, const std::string& words) {
  BoardDir board;
  setUp(board);
  RecordedNight night;
  // Taken after the set-up and before the run, so a comparison with the later snapshot shows the
  // night's own changes. The directory is deleted on return, which is why contents are kept.
  night.before = snapshotWithoutErrorLog(board.path());
  TestHost host(board.path());
  EXPECT_EQ(app::run(host, words), app::kExitOk) << host.diagnostics;
  night.after = snapshotWithoutErrorLog(board.path());
  night.calls = host.callLog();
  return night;
}

bool stopNightAt(const BoardDir& board, const BoardSetUp& setUp, const std::string& words, int at,
                 const std::function<void(TestHost&)>& setUpHost, TestHost::Names names) {
  setUp(board);
  TestHost host(board.path());
  // The caller's settings are applied to the host before the crash point is set and before the run
  // makes its first call.
  if (setUpHost) setUpHost(host);
  host.crashAtCall(at);
  bool stopped = false;
  try {
    app::run(host, words);
  } catch (const SimulatedCrash&) {
    stopped = true;
  }
  // This happens whether or not the crash point was reached. A false result means that the run
  // ended before that call.
  host.dropUnsyncedData(names);
  return stopped;
}

void recoverBoard(host::Host& host) {
  textio::OpenFiles files(host);
  night::Diagnostics notes;
  night::Night night(host, files, notes);
  // The board is locked before recovery touches its files, and the files are closed after it.
  // files and notes are declared before night, so they outlive it.
  night.lockBoard();
  night.recover();
  files.closeAll();
}

void recoverBoard(const std::string& boardDirectory) {
  // A fresh host has no crash point set, so recovery can run through to its end.
  TestHost host(boardDirectory);
  recoverBoard(host);
}

}  // namespace vestra::testkit
