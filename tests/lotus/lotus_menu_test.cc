// Option 5 through the menu's dialogue on files, and once through the program itself with its
// dialogue piped in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "lotus/lotus_import.h"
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

using test::padded;

std::string script(const std::string& source, const std::string& destination, std::string_view rest) {
  return "5" + source + " " + destination + "\n" + std::string(rest);
}

// What the import writes for a worksheet, in memory.
Bytes converted(const Bytes& wks) {
  sheet::MemorySource in(wks);
  sheet::MemorySink out;
  const auto cx = std::make_unique<lotus::LotusImport>(in, out);
  EXPECT_TRUE(lotus_to_native(*cx).ok());
  return out.bytes();
}

const char kWorksheet[] = "123r1a-lesnc_1.wks";

// The name typed without extension and in another case finds the worksheet.
TEST(LOT_QV2, ThroughTheMenu) {
  SKIP_WITHOUT_SHARED_DATA();
  test::TempDir dir;
  const Bytes wks = test::load_shared(std::string("wks/") + kWorksheet);
  test::write_file(dir.file("plano.wks"), wks);
  ScreenConsole con(script(dir.file("PLANO"), dir.file("NOVA"), "0"));
  MAIN(con);
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kWorking, 54)}));
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kDone, text::kDoneWidth)}));
  EXPECT_EQ(con.bells(), 0);
  EXPECT_TRUE(test::SameBytes(converted(wks), test::read_file(dir.file("NOVA.SLV"))));
}

// A source that is no release-1 worksheet, or one that ends before its end record: the
// message, one key, and an existing destination as it was.
TEST(LOT_QV2, RefusedThroughTheMenu) {
  SKIP_WITHOUT_SHARED_DATA();
  test::TempDir dir;
  test::write_file(dir.file("PF.WK1"), test::load_shared("wks/pf.wk1"));
  test::write_file(dir.file("CURTO.WKS"), test::parse_hex("00 00 02 00 04 04 02 00 01 00 FF"));
  const struct {
    std::string typed, completed, message;
  } cases[] = {
      {"PF.WK1", "PF.WK1", dir.file("PF.WK1") + " N\x84o e' arquivo Lotus" + std::string(22, ' ')},
      {"CURTO", "CURTO.WKS", padded(text::kSourceTruncated, text::kSourceErrorWidth)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    test::write_file(dir.file("NOVA.SLV"), test::bytes_of("old"));
    ScreenConsole con(script(dir.file(c.typed), dir.file("NOVA"), "S\nk0"));
    MAIN(con);
    EXPECT_EQ(con.bells(), 1);
    EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, c.message}));
    EXPECT_EQ(test::read_file(dir.file("NOVA.SLV")), test::bytes_of("old"));
    EXPECT_EQ(con.unread_script(), "");
  }
}

TEST(LOT_QV2, ThroughTheProgramWithPipedInput) {
  SKIP_WITHOUT_SHARED_DATA();
  test::TempDir dir;
  const Bytes wks = test::load_shared(std::string("wks/") + kWorksheet);
  test::write_file(dir.file("PLANO.WKS"), wks);
  const std::string command = "cd '" + dir.path() + "' && '" SLVCONV_PROGRAM "' >saida.txt 2>&1";
  std::FILE* program = ::popen(command.c_str(), "w");
  ASSERT_NE(program, nullptr);
  const std::string input = script("PLANO", "NOVA", "0\n");
  std::fwrite(input.data(), 1, input.size(), program);
  EXPECT_EQ(::pclose(program), 0);
  EXPECT_TRUE(test::SameBytes(converted(wks), test::read_file(dir.file("NOVA.SLV"))));
}

}  // namespace
}  // namespace conv::menu
