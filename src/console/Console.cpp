#include "console/Console.h"

#include "app/BuildConfig.h"
#include "textio/Texts.h"

namespace vestra::console {

void Console::writeLine(const std::string& text) {
  if (host_.breakRequested()) throw KeyboardBreak{};
  host_.writeScreen(text + "\n");
}

void Console::titleScreen() {
  writeLine(std::string("Das System.Log-Utility aus der KALMO-Mailbox ZAD-Quelte  Adr.:  ") +
            app::kNodeAddress);
  writeLine("VESTRA Version 0.99");
}

void Console::missingLogAlert() {
  writeLine("SYSTEM.LOG   FEHLT!");
  writeLine("SYSTEM.LOG MISSING!");
}

void Console::archiveBox(const std::string& dateStamp, bool zipped) {
  writeLine("SYSTEM.LOG WURDE UMBENANNT  IN " + dateStamp + ".LOG");
  writeLine("SYSTEM.LOG HAS BEEN RENAMED TO " + dateStamp + ".LOG");
  if (zipped) {
    writeLine(dateStamp + ".LOG WURDE GEZIPPT NACH SYSLOGS.ZIP");
    writeLine(dateStamp + ".LOG HAS BEEN ZIPPED TO SYSLOGS.ZIP");
  }
}

void Console::progressLine() {
  writeLine("Statistik wird erstellt.....      Making the statistics....");
}

void Console::fatalMessage(int errorNumber, const std::string& place) {
  host_.writeScreen("Error" + textio::numberText(errorNumber) + "at " + place + "\n");
}

}  // namespace vestra::console
