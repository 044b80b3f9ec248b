// Option 6 through the menu's dialogue, on files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "oldsheet/old_sheet.h"
#include "oldsheet/oldsheet_import.h"
#include "menu/menu.h"
#include "console/screen_console.h"
#include "console/texts.h"
#include "support/fixtures.h"

namespace conv::menu {
using namespace conv::console;
using namespace conv::files;
using namespace conv::conversions;
namespace {

using test::Bytes;
namespace old = test::old;

using test::padded;

// The keys of one run: 6 is taken without a line end, and both names follow on one line, parted by
// a space. In the rest, S and a line end agree to overwrite, k is the key a message waits for, and
// 0 leaves the menu.
std::string script(const std::string& source, const std::string& destination, std::string_view rest) {
  return "6" + source + " " + destination + "\n" + std::string(rest);
}

// The native file of a version-1 sheet, as the core writes it.
Bytes upgraded(const Bytes& v1) {
  // The expected bytes come from the core run on memory, so comparing with them shows that the way
  // through the menu and the files changes nothing.
  sheet::MemorySource in(v1);
  sheet::MemorySink out;
  oldsheet::Qv1Import cx(in, out);
  EXPECT_TRUE(oldsheet::qv1_to_native(cx).ok());
  return out.bytes();
}

std::vector<std::string> names_in(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order and ElementsAre compares in order, hence the sorting.
  // Every entry is listed, so a temporary file left behind fails the test.
  std::sort(names.begin(), names.end());
  return names;
}

// Row and column count from 0: the place 24, 17 is 25;18 in a terminal's cursor sequence.
const ScreenConsole::Write kWorking{24, 17, padded(text::kWorking, 44)};
const ScreenConsole::Write kDone{24, 17, padded(text::kDone, text::kDoneWidth)};
// Each accented letter is one byte, 87 for ç and 84 for ã, and the closing spaces are part of the
// write.
const std::string kUnknownFunction = "Erro: fun\x87\x84o n\x84o identificada     ";

TEST(QV1_QV2, ThroughTheMenu) {
  test::TempDir dir;
  const Bytes v1 = test::load_fixture("oldsheet/settings_and_cells.SLV.hex");
  test::write_file(dir.file("VELHA.SLV"), v1);
  // The names are typed without an ending. No key is waited for after a finished conversion, so 0
  // follows at once.
  ScreenConsole con(script(dir.file("VELHA"), dir.file("NOVA"), "0"));
  MAIN(con);
  EXPECT_THAT(con.writes(), testing::Contains(kWorking));
  EXPECT_THAT(con.writes(), testing::Contains(kDone));
  EXPECT_EQ(con.bells(), 0);
  EXPECT_TRUE(test::SameBytes(upgraded(v1), test::read_file(dir.file("NOVA.SLV"))));
  EXPECT_EQ(test::read_file(dir.file("VELHA.SLV")), v1);
}

// Both names default to .SLV: the same name twice upgrades the file in its place.
TEST(QV1_QV2, SameSourceAndDestination) {
  test::TempDir dir;
  const Bytes v1 = test::load_fixture("oldsheet/settings_and_cells.SLV.hex");
  test::write_file(dir.file("PLAN.SLV"), v1);
  ScreenConsole con(script(dir.file("PLAN"), dir.file("PLAN"), "S\n0"));
  MAIN(con);
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{23, 17, std::string(text::kOverwrite)}));
  EXPECT_THAT(con.writes(), testing::Contains(kDone));
  EXPECT_TRUE(test::SameBytes(upgraded(v1), test::read_file(dir.file("PLAN.SLV"))));
  EXPECT_THAT(names_in(dir), testing::ElementsAre("PLAN.SLV"));

  // Upgraded once, the file is a version-2 sheet: a second time it is refused and kept.
  const Bytes once = test::read_file(dir.file("PLAN.SLV"));
  // The overwrite question comes before the refusal, so S is needed again; k then answers the
  // message.
  ScreenConsole again(script(dir.file("PLAN"), dir.file("PLAN"), "S\nk0"));
  MAIN(again);
  EXPECT_THAT(again.writes(),
              testing::Contains(ScreenConsole::Write{24, 17, dir.file("PLAN.SLV") + " N\x84o e' um arquivo Solvaro(KOR/M)"}));
  EXPECT_EQ(again.bells(), 1);
  EXPECT_EQ(test::read_file(dir.file("PLAN.SLV")), once);
  EXPECT_THAT(names_in(dir), testing::ElementsAre("PLAN.SLV"));
}

// The source has 10 bytes, far fewer than the 907 of the settings section. Agreeing to overwrite
// must not touch the destination yet: after the refusal it still holds its old bytes.
TEST(QV1_QV2, NotAVersion1SheetThroughTheMenu) {
  test::TempDir dir;
  test::write_file(dir.file("LISTA.TXT"), test::bytes_of("\"Nome\",1\r\n"));
  test::write_file(dir.file("NOVA.SLV"), test::bytes_of("old"));
  ScreenConsole con(script(dir.file("LISTA.TXT"), dir.file("NOVA"), "S\nk0"));
  MAIN(con);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_THAT(con.writes(),
              testing::Contains(ScreenConsole::Write{24, 17, dir.file("LISTA.TXT") + " N\x84o e' um arquivo Solvaro(KOR/M)"}));
  EXPECT_EQ(test::read_file(dir.file("NOVA.SLV")), test::bytes_of("old"));
  EXPECT_THAT(names_in(dir), testing::ElementsAre("LISTA.TXT", "NOVA.SLV"));
  // With nothing left unread, the menu must have come back after the refusal and taken the 0.
  EXPECT_EQ(con.unread_script(), "");
}

// An unknown function: the message, one key, and the program's end, with the files closed, an
// existing destination as it was and no temporary file left; a new destination is not made.
TEST(QV1_QV2, UnknownFunctionEndsTheProgram) {
  const Bytes v1 = old::sheet({{1, 1, old::number(old::value(1, "1"), "1")},
                               {1, 2, old::number(old::value(1, "1"), "@LOG10(A1)+@LOG(A1)")}});
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing);
    test::TempDir dir;
    test::write_file(dir.file("VELHA.SLV"), v1);
    if (existing) test::write_file(dir.file("NOVA.SLV"), test::bytes_of("old"));
    ScreenConsole con(script(dir.file("VELHA"), dir.file("NOVA"), existing ? "S\nk0" : "k0"));
    const int status = MAIN(con);
    EXPECT_EQ(status, kUnknownFunctionStatus);
    EXPECT_EQ(status, 2);
    ASSERT_FALSE(con.writes().empty());
    EXPECT_EQ(con.writes().back(), (ScreenConsole::Write{24, 17, kUnknownFunction}));
    EXPECT_EQ(con.bells(), 1);
    EXPECT_EQ(con.waits(), 1);
    EXPECT_EQ(con.unread_script(), "0");  // the key was taken, the menu never read again
    if (existing) {
      EXPECT_EQ(test::read_file(dir.file("NOVA.SLV")), test::bytes_of("old"));
      EXPECT_THAT(names_in(dir), testing::ElementsAre("NOVA.SLV", "VELHA.SLV"));
    } else {
      EXPECT_THAT(names_in(dir), testing::ElementsAre("VELHA.SLV"));
    }
  }
}

}  // namespace
}  // namespace conv::menu
