#include "support/ExampleBoard.h"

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

void putExampleBoard(const BoardDir& board) {
  board.put("SYSTEM.LOG", kExampleLog);
  board.put("VESTRA.UPL", "yesterday's uploads\r\n");
  board.put("VESTRA.WHO", "yesterday's callers\r\n");
  board.put("VESTRA.ERR", "an old record\r\n");
  board.put("VESTRA.SU1", std::string("\1\0\2\0\3\0\4\0\5\0", 10));
  board.put("VESTRA.SU2", std::string("\6\0\7\0\10\0\11\0\12\0", 10));
  board.put("LOGUPL.ANS", "yesterday's chart");
  board.makeDirectory("ARCH");
}

void recoverBoard(host::Host& host) {
  textio::OpenFiles files(host);
  night::Diagnostics notes;
  night::Night night(host, files, notes);
  night.lockBoard();
  night.recover();
  files.closeAll();
}

void recoverBoard(const std::string& boardDirectory) {
  TestHost host(boardDirectory);
  recoverBoard(host);
}

}  // namespace vestra::testkit
