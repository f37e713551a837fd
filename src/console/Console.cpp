/*
 * Draws the operator's screens on the text screen model, whose renderer turns the cells into ANSI
 * sequences or plain lines. The screen methods put their steps through draw(), which then hands
 * the collected bytes to the host in one write. Their texts go through text() and run(), which
 * look for a keyboard break first; only the fatal message goes round them. leave() comes last and
 * sends what the renderer holds back until the end.
 */
#include "console/Console.h"

#include "console/Renderers.h"
#include "core/BoardFiles.h"
#include "core/BuildConfig.h"
#include "core/Texts.h"

namespace vestra::console {
namespace {

// Code page 437 line and block glyphs.
constexpr std::uint8_t kDoubleBar = 0xCD;      // ═
constexpr std::uint8_t kSingleBar = 0xC4;      // ─
constexpr std::uint8_t kFullBlock = 0xDB;      // █
constexpr char kBlock[] = "\xDB";              // █
// Double and Single name the horizontal stroke, the vertical one being the other kind: these
// corners go with kDoubleBar and kSide, the Single ones with kSingleBar and kDoubleSide.
constexpr char kDoubleTopLeft[] = "\xD5";      // ╒
constexpr char kDoubleTopRight[] = "\xB8";     // ╕
constexpr char kDoubleBottomLeft[] = "\xD4";   // ╘
constexpr char kDoubleBottomRight[] = "\xBE";  // ╛
constexpr char kSingleTopLeft[] = "\xD6";      // ╓
constexpr char kSingleTopRight[] = "\xB7";     // ╖
constexpr char kSingleBottomLeft[] = "\xD3";   // ╙
constexpr char kSingleBottomRight[] = "\xBD";  // ╜
constexpr char kSide[] = "\xB3";               // │
constexpr char kDoubleSide[] = "\xBA";         // ║

// Colours: foreground, background.
constexpr int kBanner[] = {15, 1};
constexpr int kVersionBox[] = {7, 1};
constexpr int kShadow[] = {8, 0};
constexpr int kPlain[] = {7, 0};
constexpr int kBlinking[] = {23, 0};
constexpr int kResultBox[] = {7, 1};

std::unique_ptr<ScreenRenderer> rendererFor(host::Host& host,
                                            std::optional<host::ScreenSize> terminal) {
  // drawsScreens() is false without a terminal, so an empty optional is never dereferenced here.
  if (drawsScreens(terminal)) return std::make_unique<AnsiRenderer>(*terminal, host.screenIsUtf8());
  // The locale says what a terminal shows; a file or pipe gets UTF-8 whatever it is.
  return std::make_unique<LineRenderer>(!terminal || host.screenIsUtf8());
}

}  // namespace

bool drawsScreens(const std::optional<host::ScreenSize>& terminal) {
  return terminal && terminal->escapes && terminal->columns >= 80 && terminal->rows >= 25;
}

// The size is asked for once, so that renderer and model follow the same answer.
Console::Console(host::Host& host) : Console(host, host.terminalSize()) {}

Console::Console(host::Host& host, std::optional<host::ScreenSize> terminal)
    : host_(host),
      renderer_(rendererFor(host, terminal)),
      screen_(drawsScreens(terminal) ? *terminal : host::ScreenSize{}, renderer_.get()) {}

template <typename Operations>
void Console::draw(Operations operations) {
  try {
    operations();
  } catch (...) {
    // What was drawn before a break or an error still reaches the operator.
    present();
    throw;
  }
  present();
}

void Console::present() {
  // Taking the bytes empties the renderer's buffer, so nothing is sent twice; a plain line not yet
  // ended stays behind for a later call or for leave().
  std::string bytes = renderer_->present(screen_.cursorRow(), screen_.cursorColumn());
  if (!bytes.empty()) host_.writeScreen(bytes);  // a dropped write is no failure
}

void Console::leave() {
  std::string bytes = renderer_->finish();
  if (!bytes.empty()) host_.writeScreen(bytes);
}

void Console::checkBreak() {
  if (host_.breakRequested()) throw KeyboardBreak{};
}

void Console::text(std::string_view bytes) {
  checkBreak();
  screen_.writeText(bytes);
}

void Console::run(int count, std::uint8_t code) {
  checkBreak();
  screen_.writeRun(count, code);
}

void Console::titleScreen() {
  draw([&] {
    const std::string banner =
        std::string(kSide) +
        "  Das System.Log-Utility aus der KALMO-Mailbox ZAD-Quelte  Adr.:  " + core::kNodeAddress +
        "  " + kSide;
    // A frame row is 1 + 77 + 1 = 79 columns, leaving column 80 for the shadow block.
    for (int row = 1; row <= 3; ++row) {
      screen_.moveTo(row, 1);
      screen_.setColours(kBanner[0], kBanner[1]);
      if (row == 2) {
        text(banner);
      } else {
        text(row == 1 ? kDoubleTopLeft : kDoubleBottomLeft);
        run(77, kDoubleBar);
        text(row == 1 ? kDoubleTopRight : kDoubleBottomRight);
      }
      screen_.setColours(kShadow[0], kShadow[1]);
      text(kBlock);
      screen_.endLine();
    }

    screen_.moveTo(4, 28);
    screen_.setColours(kVersionBox[0], kVersionBox[1]);
    text(kDoubleTopLeft);
    run(21, kDoubleBar);
    text(kDoubleTopRight);
    screen_.endLine();
    screen_.moveTo(5, 28);
    // The frame leaves 21 columns between the sides and the fixed text takes 17, so the version
    // must be four characters long.
    text(std::string(kSide) + " VESTRA Version " + core::kScreenVersion + " " + kSide);
    screen_.endLine();
    screen_.moveTo(6, 28);
    text(kDoubleBottomLeft);
    run(21, kDoubleBar);
    text(kDoubleBottomRight);
    screen_.endLine();

    screen_.setColours(kPlain[0], kPlain[1]);
    screen_.setColours(kShadow[0], kShadow[1]);
    struct ShadowRun {
      int row, column, length;
    };
    // The box covers columns 28 to 50. The banner's shadow on row 4 passes it on both sides (2 to
    // 27, 51 to 80); its own is column 51 and, on row 7, columns 29 to 51. Plain output drops
    // these lines, as they hold blocks alone.
    for (ShadowRun shadow : {ShadowRun{4, 2, 26}, ShadowRun{4, 51, 30}, ShadowRun{5, 51, 1},
                             ShadowRun{6, 51, 1}, ShadowRun{7, 29, 23}}) {
      screen_.moveTo(shadow.row, shadow.column);
      run(shadow.length, kFullBlock);
      screen_.endLine();
    }
    screen_.setColours(kPlain[0], kPlain[1]);
  });
}

void Console::missingLogAlert() {
  draw([&] {
    screen_.setColours(kBlinking[0], kBlinking[1]);
    screen_.moveTo(12, 30);
    text(std::string(core::kSystemLogName) + "   FEHLT!");
    screen_.endLine();
    screen_.moveTo(13, 30);
    text(std::string(core::kSystemLogName) + " MISSING!");
    screen_.endLine();
  });
}

void Console::archiveBox(const std::string& dateStamp, LogArchived archived) {
  draw([&] {
    screen_.setColours(kResultBox[0], kResultBox[1]);
    int row = 11;
    screen_.moveTo(row++, 21);
    text(kSingleTopLeft);
    run(42, kSingleBar);
    text(kSingleTopRight);
    screen_.endLine();
    // Each call moves `row` on by one, so the bottom edge lands on row 14 for a renamed log and on
    // row 16 for a zipped one, just above the progress line.
    auto line = [&](std::string_view before, std::string_view after) {
      screen_.moveTo(row++, 21);
      text(before);
      text(dateStamp);
      text(after);
      screen_.endLine();
    };
    const std::string side = kDoubleSide;
    const std::string log = core::kSystemLogName;
    const std::string dated = core::kDatedLogExtension;
    const std::string zip = std::string(core::kZipArchiveName) + core::kZipExtension;
    line(side + log + " WURDE UMBENANNT  IN ", dated + " " + side);
    line(side + log + " HAS BEEN RENAMED TO ", dated + " " + side);
    if (archived == LogArchived::zipped) {
      line(side, dated + " WURDE GEZIPPT NACH " + zip + " " + side);
      line(side, dated + " HAS BEEN ZIPPED TO " + zip + " " + side);
    }
    screen_.moveTo(row, 21);
    text(kSingleBottomLeft);
    run(42, kSingleBar);
    text(kSingleBottomRight);
    screen_.endLine();
  });
}

void Console::progressLine() {
  // A break here comes after the commit point, so the run still completes the night, without this
  // line.
  draw([&] {
    screen_.moveTo(17, 12);
    text("Statistik wird erstellt.....      Making the statistics....");
    screen_.endLine();
  });
}

void Console::fatalMessage(int errorNumber, const std::string& place) {
  draw([&] {
    screen_.endLine();
    screen_.setColours(kPlain[0], kPlain[1]);
    // Written past text(): the run calls this from its error path, where no handler would catch a
    // KeyboardBreak.
    screen_.writeText("Error" + core::numberText(errorNumber) + "at " + place);
    screen_.endLine();
  });
}

}  // namespace vestra::console
