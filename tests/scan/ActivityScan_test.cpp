/*
 * Runs the scan of SYSTEM.LOG on boards of the tests' own and compares what it leaves: the counts
 * and caller-line state in ScanContext, and the upload, download and caller lists byte for byte. A
 * helper writes the log, opens it, calls runScan with the switches given as letters, and closes
 * the files before the lists are read back. Hand-written logs fix the rules one at a time; random
 * logs are then compared with a two-pass model. The failure tests mostly go through app::run,
 * where a failed call must leave its error number in VESTRA.ERR and the lists and log as they
 * were.
 */
#include "scan/ActivityScan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>

#include "app/Dispatch.h"
#include "core/RunError.h"
#include "scan/TransferLists.h"
#include "support/BoardDir.h"
#include "support/ExampleBoard.h"
#include "support/LogLineModel.h"
#include "support/OpenLog.h"
#include "support/ScanModel.h"
#include "support/TestHost.h"

namespace vestra::scan {
namespace {

using testkit::BoardDir;
using testkit::CallKind;
using testkit::errorRecord;
using testkit::TestHost;

const std::string kSeparator(kListSeparator);

// A log line with its 17-byte stamp; the tag follows at byte 18.
std::string at(const std::string& text) {
  return "22.12. 00:29:31  " + text;
}

// Ends every line with CR LF, the last one too, so {"a", "b"} becomes "a\r\nb\r\n".
std::string logOf(std::initializer_list<std::string> lines) {
  std::string log;
  for (const auto& line : lines) log += line + "\r\n";
  return log;
}

// List records end like log lines, so an empty string here stands for a record that is a bare CR
// LF.
std::string records(std::initializer_list<std::string> lines) {
  return logOf(lines);
}

// Each letter sets one switch and any other character is ignored; an empty string leaves all three
// lists off.
core::RunOptions optionsOf(const std::string& words) {
  core::RunOptions options;
  for (char c : words) {
    if (c == 'U') options.uploadList = true;
    if (c == 'D') options.downloadList = true;
    if (c == 'W') options.callerList = true;
  }
  return options;
}

// The scan of `log` on `board`, a board of its own, through a host of its own.
ScanContext scanOn(BoardDir& board, const std::string& log, const std::string& words) {
  board.put("SYSTEM.LOG", log);
  TestHost host(board.path());
  textio::OpenFiles files(host);
  testkit::OpenedLog opened = testkit::openLog(host);
  ScanContext scan;
  runScan(files, optionsOf(words), scan, opened.source);
  // The lists are closed before the caller compares their files; the context is returned by value
  // and does not need the host any more.
  files.closeAll();
  return scan;
}

class ScanTest : public ::testing::Test {
 protected:
  // The scan as the run makes it.
  ScanContext scanWith(const std::string& log, const std::string& words) {
    // Uses the fixture's host, so a test can ask it afterwards how many calls of a kind the scan
    // made.
    board.put("SYSTEM.LOG", log);
    testkit::OpenedLog opened = testkit::openLog(host);
    ScanContext scan;
    runScan(files, optionsOf(words), scan, opened.source);
    files.closeAll();
    return scan;
  }

  // The order of these members matters: the host is built on the board's path and the open files
  // on the host, and they are destroyed in the reverse order.
  BoardDir board;
  TestHost host{board.path()};
  textio::OpenFiles files{host};
};

// Three sessions: A with one upload, B with none, C with two uploads and a download.
const std::string kSessionA = at("*** Anruf auf Node 1");
const std::string kCallerA = at("Anrufer: Ilse Vogt aus Thale");
const std::string kUploadA = at("Upload: MODEM14.ZIP 143688 Bytes");
// The same text as kSessionA, so the two sessions differ only in their place in the log and in the
// caller line that follows.
const std::string kSessionB = at("*** Anruf auf Node 1");
const std::string kCallerB = at("Anrufer: Uwe Brandt aus Quelte");
const std::string kSessionC = at("*** Anruf auf Node 2");
const std::string kCallerC = at("Anrufer: Tina Marx aus Magdeburg");
const std::string kUploadC1 = at("Upload: TOOLS.ARJ 337368 Bytes");
const std::string kDownloadC = at("Download: PKZ204G.EXE 806277 Bytes");
const std::string kUploadC2 = at("Upload: VIRSCAN.ZIP 855228 Bytes");
const std::string kThreeSessions = logOf({
    at("System gestartet"),
    kSessionA,
    kCallerA,
    kUploadA,
    at("Verbindung beendet"),
    kSessionB,
    kCallerB,
    at("Nachricht an Sysop geschrieben"),
    kSessionC,
    kCallerC,
    kUploadC1,
    kDownloadC,
    kUploadC2,
    at("Verbindung beendet"),
});

TEST_F(ScanTest, ThreeSessionsWithAllListsAndTheLastCallerWritten) {
  board.put("VESTRA.UPL", "earlier night\r\n");
  ScanContext scan = scanWith(kThreeSessions, "UDW");
  // Session B has no upload, so neither a separator nor its caller is written. Session C's caller
  // heads its uploads once, although a download stands between them.
  EXPECT_EQ(board.get("VESTRA.UPL"),
            "earlier night\r\n" + records({kSeparator, kCallerA, kUploadA, kSeparator, kCallerC,
                                           kUploadC1, kUploadC2}));
  EXPECT_EQ(board.get("VESTRA.DWL"), records({kSeparator, kCallerC, kDownloadC}));
  // The first session line of a log puts an empty record ahead of the callers.
  EXPECT_EQ(board.get("VESTRA.WHO"), records({"", kCallerA, kCallerB, kCallerC}));
  EXPECT_EQ(scan.counts.callers, 3);
  EXPECT_EQ(scan.counts.uploads, 3);
  EXPECT_EQ(scan.counts.downloads, 1);
  EXPECT_EQ(host.calls(CallKind::close), 4) << "the three lists and the log, once each";
}

TEST_F(ScanTest, CountsDoNotDependOnTheSwitches) {
  // Downloads are "Download: A", the bare "Dow" and the last line, which makes 3. Uploads are
  // "Upload: B" and the "Upl" left when its line is cut at the comma, 2. Callers are kSessionA and
  // the *** line whose leading blanks are skipped, 2. "UPLOAD" fails on its case and "Do" is too
  // short for a tag.
  std::string log =
      logOf({at("Download: A"), kSessionA, kCallerA, at("Upload: B"), at("UPLOAD: not one"),
             at("Dow"), at("Do"), "   " + at("*** blanks first"), at("Upl, comma after the tag"),
             at("Dow") + "nload"});
  for (const char* words : {"", "U", "D", "W", "UDW"}) {
    BoardDir fresh;
    ScanContext scan = scanOn(fresh, log, words);
    EXPECT_EQ(scan.counts.callers, 2) << words;
    EXPECT_EQ(scan.counts.uploads, 2) << words;
    EXPECT_EQ(scan.counts.downloads, 3) << words;
  }
}

TEST_F(ScanTest, NoSwitchReadsOnlyTheLogAndCreatesNoList) {
  ScanContext scan = scanWith(kThreeSessions, "");
  EXPECT_EQ(scan.counts.callers, 3);
  for (const char* list : {"VESTRA.UPL", "VESTRA.DWL", "VESTRA.WHO"}) {
    EXPECT_FALSE(board.has(list)) << list;
  }
  EXPECT_EQ(host.calls(CallKind::open), 1);
}

TEST_F(ScanTest, ListsOfSwitchesThatAreOnAreCreatedEvenWhenEmpty) {
  scanWith(logOf({at("nothing happened")}), "UDW");
  EXPECT_EQ(board.get("VESTRA.UPL"), "");
  EXPECT_EQ(board.get("VESTRA.DWL"), "");
  EXPECT_EQ(board.get("VESTRA.WHO"), "");
}

TEST_F(ScanTest, BlanksLeftAfterASessionLineAreAnEmptyCallerLine) {
  // The reader yields blanks at the end of the log as an empty line, with no bytes behind it.
  BoardDir fresh;
  ScanContext scan = scanOn(fresh, logOf({kSessionA}) + "   ", "W");
  // Without that empty line the state would still be expecting, as for a log that ends right at
  // its session line.
  EXPECT_EQ(scan.sessionState, SessionState::captured);
  EXPECT_EQ(scan.callerLine, "");
}

TEST_F(ScanTest, CallerLineStateAfterTheScan) {
  // A session line sets expecting, and the line after it becomes the caller line and sets
  // captured. Writing the caller line ahead of an upload sets idle but leaves its text in
  // callerLine, which is why the same log ends differently under "W" and "U".
  struct Case {
    const char* what;
    std::string log;
    const char* words;
    SessionState state;
    std::string callerLine;
  };
  // With two *** in a row the second line plays both parts: it is stored as the caller line of the
  // first session and opens one itself, so the state ends as expecting with kSessionC in
  // callerLine.
  const Case cases[] = {
      {"no session", logOf({at("Upload: X")}), "U", SessionState::idle, ""},
      {"the log ends with ***", logOf({kSessionA, kCallerA, kSessionB}), "W",
       SessionState::expecting, kCallerA},
      {"caller line captured, no upload list", logOf({kSessionA, kCallerA, kUploadA}), "W",
       SessionState::captured, kCallerA},
      {"caller line written ahead of the upload", logOf({kSessionA, kCallerA, kUploadA}), "U",
       SessionState::idle, kCallerA},
      {"two *** in a row: the second is the caller line", logOf({kSessionA, kSessionC}), "W",
       SessionState::expecting, kSessionC},
      {"an upload right after *** is the caller line", logOf({kSessionA, kUploadA}), "W",
       SessionState::captured, kUploadA},
  };
  for (const Case& c : cases) {
    BoardDir fresh;
    ScanContext scan = scanOn(fresh, c.log, c.words);
    EXPECT_EQ(scan.sessionState, c.state) << c.what;
    EXPECT_EQ(scan.callerLine, c.callerLine) << c.what;
    // None of these logs has a comma or an overlong line, so the number of LFs is the number of
    // lines the reader yields.
    EXPECT_EQ(scan.lineIndex,
              static_cast<std::int64_t>(std::count(c.log.begin(), c.log.end(), '\n')))
        << c.what;
  }
}

TEST_F(ScanTest, UploadsBeforeTheFirstSessionStandOnTheirOwn) {
  // No caller line has been captured when EARLY.ZIP comes, so it is written without a separator.
  scanWith(logOf({at("Upload: EARLY.ZIP"), kSessionA, kCallerA, kUploadA}), "U");
  EXPECT_EQ(board.get("VESTRA.UPL"),
            records({at("Upload: EARLY.ZIP"), kSeparator, kCallerA, kUploadA}));
}

TEST_F(ScanTest, UploadRightAfterTheSessionLineIsItsOwnCallerLine) {
  scanWith(logOf({kSessionA, kUploadA, at("Upload: SECOND.ZIP")}), "U");
  // The first upload appears twice, once as the caller line under the separator and once as its
  // own record. The heading is used up by then, so SECOND.ZIP follows without one.
  EXPECT_EQ(board.get("VESTRA.UPL"),
            records({kSeparator, kUploadA, kUploadA, at("Upload: SECOND.ZIP")}));
}

// The download list's state starts fresh with the log: nothing of the log's last session
// heads the early downloads.
TEST_F(ScanTest, DownloadsBeforeTheFirstSessionStandOnTheirOwn) {
  std::string log = logOf({at("Download: EARLY1.ZIP"), at("Download: EARLY2.ZIP"), kSessionA,
                           kCallerA, at("Download: A.ZIP"), kSessionB, kCallerB});
  ScanContext scan = scanWith(log, "D");
  EXPECT_EQ(board.get("VESTRA.DWL"),
            records({at("Download: EARLY1.ZIP"), at("Download: EARLY2.ZIP"), kSeparator, kCallerA,
                     at("Download: A.ZIP")}));
  // Session B has no download after its caller, so the caller stays captured in the context and
  // adds nothing to the list.
  EXPECT_EQ(scan.sessionState, SessionState::captured);
  EXPECT_EQ(scan.callerLine, kCallerB);
  EXPECT_EQ(scan.counts.downloads, 3);
}

TEST_F(ScanTest, ALogEndingInASessionLineDoesNotMakeItsFirstLineACaller) {
  // If the session left open at the end were carried over to the start, EARLY.ZIP would be taken
  // for its caller line and get a heading.
  std::string log =
      logOf({at("Download: EARLY.ZIP"), kSessionA, kCallerA, at("Download: A.ZIP"), kSessionB});
  scanWith(log, "DW");
  EXPECT_EQ(board.get("VESTRA.DWL"),
            records({at("Download: EARLY.ZIP"), kSeparator, kCallerA, at("Download: A.ZIP")}));
  EXPECT_EQ(board.get("VESTRA.WHO"), records({"", kCallerA})) << "the last *** had no caller";
}

TEST_F(ScanTest, UploadAndDownloadListsEachHoldTheirOwnKind) {
  // Each list heads its own records: D1 writing the caller line to the download list must not use
  // it up for kUploadA, and the upload must not give D2 a second heading.
  std::string log = logOf({kSessionA, kCallerA, at("Download: D1"), kUploadA, at("Download: D2")});
  scanWith(log, "UD");
  EXPECT_EQ(board.get("VESTRA.UPL"), records({kSeparator, kCallerA, kUploadA}));
  EXPECT_EQ(board.get("VESTRA.DWL"),
            records({kSeparator, kCallerA, at("Download: D1"), at("Download: D2")}));
}

TEST_F(ScanTest, CallerList) {
  struct Case {
    const char* what;
    std::string log;
    std::string records;
  };
  // In the case of two *** in a row, three session lines give three records after the empty one:
  // the second *** itself, then kCallerB and kCallerC. In the last case the text after the comma
  // is a line of its own and no longer a caller.
  const Case cases[] = {
      {"no session", logOf({at("Upload: X")}), ""},
      {"one session: the empty first record, then its caller", logOf({kSessionA, kCallerA}),
       records({"", kCallerA})},
      {"one session line at the very end", logOf({at("x"), kSessionA}), records({""})},
      {"two *** in a row", logOf({kSessionA, kSessionB, kCallerB, kSessionC, kCallerC}),
       records({"", kSessionB, kCallerB, kCallerC})},
      {"the caller line is cut at its comma", logOf({kSessionA, kCallerA + ", 16800 bps"}),
       records({"", kCallerA})},
  };
  for (const Case& c : cases) {
    // A new board for each case, so the caller list holds the records of this case alone.
    BoardDir fresh;
    scanOn(fresh, c.log, "W");
    EXPECT_EQ(fresh.get("VESTRA.WHO"), c.records) << c.what;
  }
}

TEST_F(ScanTest, TransferRecordsAreTheLogLinesAsTheReaderCutsThem) {
  // 255 bytes, then a rest that carries a download tag at its own bytes 18 to 20.
  std::string longUpload = at("Upload: ") + std::string(230, 'L');
  // The upload line is 17 + 8 + 230 = 255 bytes, where the reader cuts. The 17 filler bytes then
  // put "Dow" where a stamped line has its tag, so one line of the log counts as an upload and a
  // download.
  std::string rest = std::string(17, 'r') + "Download";
  std::string log = logOf({"  " + at("Upload: X.ZIP, 1234 Bytes"), longUpload + rest});
  ScanContext scan = scanWith(log, "UD");
  EXPECT_EQ(board.get("VESTRA.UPL"), records({at("Upload: X.ZIP"), longUpload}));
  EXPECT_EQ(board.get("VESTRA.DWL"), records({rest}));
  EXPECT_EQ(scan.counts.uploads, 2);
  EXPECT_EQ(scan.counts.downloads, 1);
}

TEST_F(ScanTest, AppendsAfterACtrlZThatAnotherProgramLeft) {
  board.put("VESTRA.UPL", "old\r\n\x1A");
  scanWith(logOf({kUploadA}), "U");
  EXPECT_EQ(board.get("VESTRA.UPL"), "old\r\n\x1A" + records({kUploadA}));
}

// The one read of the log against the two passes, rule by rule, on random logs full of the
// lines that make the caller-line states differ: every list byte for byte, every switch.
TEST(ScanAgainstTwoPasses, RandomLogsAllSwitches) {
  // Many pieces sit at the edge of a rule: lines too short for a tag, a tag cut off by a comma, a
  // line end and a comma inside quotes, a leading blank. After the cut at 255 bytes the long piece
  // leaves 45 filler bytes before "Upload", so its tag is out of place.
  const std::string pieces[] = {at("*** Anruf auf Node 1"),
                                at("Anrufer: Ilse Vogt"),
                                at("Upload: A.ZIP 1 Bytes"),
                                at("Download: B.ZIP 2 Bytes"),
                                at("Nachricht gelesen"),
                                "",
                                "kurz",
                                at("Upl"),
                                at("Dow,nload: C"),
                                "\"" + at("*** quoted, with a comma\r\n") + "\"",
                                std::string(300, 'x') + "Upload",
                                at("UPLOAD: not one"),
                                " " + at("*** leading blank")};
  // The seed is fixed and the numbers are taken by remainder instead of a library distribution, so
  // the same logs come up on every run and platform.
  std::mt19937 random(1222);
  for (int round = 0; round < 150; ++round) {
    std::string log;
    int lines = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < lines; ++i) {
      log += pieces[random() % std::size(pieces)];
      // A piece ends in a bare LF with odds of 8 in 64, in a comma with 7 in 64, and in CR LF
      // otherwise. The comma ends a line for the reader too, but an LF right after a CR does not
      // end another.
      log += (random() % 8 == 0) ? "\n" : (random() % 8 == 0) ? "," : "\r\n";
    }
    // One model serves all the switch combinations, as its counts and lists do not depend on them;
    // a list is compared only when its switch is on.
    testkit::ScanModel model = testkit::twoPassScan(testkit::modelLines(log));
    for (const char* words : {"", "U", "D", "W", "UD", "UW", "DW", "UDW"}) {
      SCOPED_TRACE(std::string("words ") + words + ", log " + ::testing::PrintToString(log));
      BoardDir board;
      ScanContext scan = scanOn(board, log, words);
      EXPECT_EQ(scan.counts.callers, model.counts.callers);
      EXPECT_EQ(scan.counts.uploads, model.counts.uploads);
      EXPECT_EQ(scan.counts.downloads, model.counts.downloads);
      std::string w = words;
      if (w.find('U') != std::string::npos) {
        EXPECT_EQ(board.get("VESTRA.UPL"), model.uploads);
      }
      if (w.find('D') != std::string::npos) {
        EXPECT_EQ(board.get("VESTRA.DWL"), model.downloads);
      }
      if (w.find('W') != std::string::npos) {
        EXPECT_EQ(board.get("VESTRA.WHO"), model.callers);
      }
      // Stops at the first log that fails; otherwise one broken rule could be reported for up to
      // 150 x 8 = 1200 scans.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The failures go to the run's error path; what the scan wrote before them stays.
class ScanFailureTest : public ::testing::Test {
 protected:
  BoardDir board;
  // Most tests here run a whole night through app::run, which opens its files itself, so the
  // fixture holds no open files.
  TestHost host{board.path()};
};

TEST_F(ScanFailureTest, ALogCutShortUnderTheScanIsInputPastEnd) {
  board.put("SYSTEM.LOG", kThreeSessions);
  textio::OpenFiles files(host);
  testkit::OpenedLog opened = testkit::openLog(host);
  // The cut has to come after the log is opened: the scan goes by the size found then, and would
  // take a log cut earlier for a short but complete one.
  std::filesystem::resize_file(board.file("SYSTEM.LOG"), 10);
  ScanContext scan;
  try {
    runScan(files, optionsOf("UDW"), scan, opened.source);
    FAIL() << "read more of the log than is left";
  } catch (const core::RunError& e) {
    EXPECT_EQ(e.number(), 62);
  }
}

TEST_F(ScanFailureTest, AFailedReadTakesTheNightBack) {
  board.put("SYSTEM.LOG", kThreeSessions);
  board.put("VESTRA.WHO", "earlier\r\n");
  // Counted on a good night over the same log with the same switches, so the number points at the
  // same read in the failing night. Another log or other words could move it to a different step.
  int scanRead = 0;  // the last read of a good night is the scan's
  {
    BoardDir good;
    good.put("SYSTEM.LOG", kThreeSessions);
    TestHost goodHost(good.path());
    ASSERT_EQ(app::run(goodHost, "U D W"), app::kExitOk);
    for (const auto& call : goodHost.callLog()) {
      if (call.kind == CallKind::read && call.subject == "SYSTEM.LOG") ++scanRead;
    }
  }
  // Fails only that read of SYSTEM.LOG, when the lists are already open; EIO is expected to be
  // recorded as error 72.
  host.failCallOn(CallKind::read, "SYSTEM.LOG", scanRead, EIO);
  EXPECT_EQ(app::run(host, "U D W"), app::kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(72));
  EXPECT_EQ(board.get("VESTRA.WHO"), "earlier\r\n");
  EXPECT_FALSE(board.has("VESTRA.UPL")) << "created by the night, removed again";
  EXPECT_FALSE(board.has("VESTRA.DWL"));
  EXPECT_EQ(board.get("SYSTEM.LOG"), kThreeSessions) << "nothing after the scan runs";
  EXPECT_FALSE(board.has("VESTRA.JNL"));
}

TEST_F(ScanFailureTest, ALogThatCannotBeOpenedIsAccessDenied) {
  board.put("SYSTEM.LOG", kThreeSessions);
  host.failCall(CallKind::open, 1, EACCES);  // the probe's
  // Only the first open fails, so the error record can still reach VESTRA.ERR.
  EXPECT_EQ(app::run(host, ""), app::kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(75));
}

TEST_F(ScanFailureTest, ADownloadListThatCannotBeOpenedStopsTheNightBeforeItBegins) {
  board.put("SYSTEM.LOG", kThreeSessions);
  board.put("VESTRA.WHO", "earlier\r\n");
  // A directory in the place of the list cannot be opened for writing, whatever rights the test
  // runs with.
  board.makeDirectory("VESTRA.DWL");
  EXPECT_EQ(app::run(host, "U D W"), app::kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(75));
  EXPECT_FALSE(board.has("VESTRA.UPL"));
  EXPECT_EQ(board.get("VESTRA.WHO"), "earlier\r\n");
  EXPECT_EQ(board.get("SYSTEM.LOG"), kThreeSessions);
  // A single write means that neither a journal nor a list record was written before the run gave
  // up.
  EXPECT_EQ(host.calls(CallKind::write), 1) << "the record only";
}

TEST_F(ScanFailureTest, PartialWriteIsDiskFullAndTakesTheListBack) {
  // Enough uploads that the list reaches the disk in more than one write.
  std::string log;
  // Each record takes 47 bytes and the digits of its number, about 613,000 bytes in all.
  for (int i = 0; i < 12000; ++i) {
    log += at("Upload: FILE" + std::to_string(i) + ".ZIP 12345 Bytes") + "\r\n";
  }
  board.put("SYSTEM.LOG", log);
  board.put("VESTRA.UPL", "earlier\r\n");
  // The journal's write, then the list's first and second.
  host.failCall(CallKind::write, 3, testkit::kShortWrite);
  EXPECT_EQ(app::run(host, "U D"), app::kExitError);
  EXPECT_EQ(board.get("VESTRA.ERR"), errorRecord(61));
  EXPECT_EQ(board.get("VESTRA.UPL"), "earlier\r\n") << "cut back to its size before the night";
  // The download list did not exist before the night, so it must be gone altogether, while the
  // upload list goes back to its earlier bytes.
  EXPECT_FALSE(board.has("VESTRA.DWL"));
  EXPECT_EQ(board.get("SYSTEM.LOG"), log);
}

}  // namespace
}  // namespace vestra::scan
