#include "menu/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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

// A converter that keeps what its row gave it.
struct Seen {
  static inline std::vector<Option> options;
  static OptionResult convert(Console&, Files&, const Option& o, std::string&, std::string&) {
    options.push_back(o);
    return 0;
  }
};

// A converter that ends the program.
OptionResult ending(Console&, Files&, const Option&, std::string&, std::string&) {
  return sheet::Error{sheet::Fault::kUnknownOldFunction, 42};
}

// A converter that only records what it was given.
struct Recorded {
  static inline std::vector<std::pair<std::string, std::string>> calls;
  static OptionResult convert(Console&, Files&, const Option&, std::string& source, std::string& destination) {
    calls.emplace_back(source, destination);
    return 0;
  }
};

// The table's rows, each dialogue replaced by `dialogue`.
std::vector<Conversion> table_with(Converter dialogue) {
  std::vector<Conversion> t(conversions::conversions().begin(), conversions::conversions().end());
  for (Conversion& c : t) c.dialogue = c.key != 0 ? dialogue : nullptr;
  return t;
}

std::vector<Conversion> recording_table() { return table_with(&Recorded::convert); }

TEST(MSTR_MEN, TheMenu) {
  ScreenConsole con("0");
  MSTR_MEN(con);
  EXPECT_EQ(con.text_at(3, 17, text::kTitle.size()), text::kTitle);
  EXPECT_EQ(con.text_at(4, 17, 44), "--------------------------------     r:  02 ");
  EXPECT_EQ(con.text_at(7, 28, text::kOptionEnd.size()), text::kOptionEnd);
  const char* const options[] = {"1. SLV        -->   ASV", "2. SLV        -->   DIF", "3. ASV        -->   SLV",
                                 "4. DIF        -->   SLV", "5. LOTUS 1.0  -->   SLV", "6. SLV(KOR/M) -->   SLV"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(con.row_text(9 + i), std::string(28, ' ') + options[i]) << i;
  EXPECT_EQ(con.row_text(15), "");
  EXPECT_EQ(con.text_at(17, 17, 17), "Escolha op\x87\x84o  : ");
  EXPECT_EQ(con.text_at(18, 17, 17), "Arquivo origem : ");
  EXPECT_EQ(con.text_at(19, 17, 17), "Arquivo destino: ");
  EXPECT_EQ(con.row_text(8), "");
  EXPECT_EQ(con.clears().front(), 0);
}

TEST(MAIN, EndKeys) {
  for (const char* script : {"0", "\r", "\n", ""}) {
    SCOPED_TRACE(testing::PrintToString(std::string(script)));
    Recorded::calls.clear();
    ScreenConsole con(*script ? std::string(script) + "3a b\n" : "");
    MAIN(con, recording_table());
    EXPECT_TRUE(Recorded::calls.empty());
    for (int row = 0; row < 25; ++row) EXPECT_EQ(con.row_text(row), "") << row;
    EXPECT_EQ(con.cursor_row(), 0);
    EXPECT_EQ(con.cursor_column(), 0);
  }
}

TEST(MAIN, InvalidKeys) {
  for (const std::string key : {"7", "x", "9"}) {
    SCOPED_TRACE(key);
    ScreenConsole con(key + "k0");
    MAIN(con, recording_table());
    EXPECT_EQ(con.bells(), 1);
    EXPECT_EQ(con.waits(), 1);
    EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{17, 34, key}));
    EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{23, 17, padded(text::kInvalidOption, 37)}));
    EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kNotDone, 37)}));
    EXPECT_EQ(con.unread_script(), "");  // k answered the wait, 0 ended the menu
  }
}

// A function key's second code answers the wait at once.
TEST(MAIN, FunctionKey) {
  ScreenConsole con(ScreenConsole::extended(59) + "0");
  MAIN(con, recording_table());
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(con.waits(), 1);
  EXPECT_EQ(con.unread_script(), "");
}

TEST(MAIN, MessagesAreClearedBeforeTheNextKey) {
  ScreenConsole con("7k");
  MSTR_MEN(con);
  // Run one cycle and stop at the next key: the script ends there.
  MAIN(con, recording_table());
  const auto& clears = con.clears();
  EXPECT_THAT(clears, testing::Contains(20));
  const auto& w = con.writes();
  EXPECT_THAT(w, testing::Contains(ScreenConsole::Write{17, 34, std::string(12, ' ')}));
  EXPECT_THAT(w, testing::Contains(ScreenConsole::Write{18, 34, std::string(53, ' ')}));
  EXPECT_THAT(w, testing::Contains(ScreenConsole::Write{19, 34, std::string(53, ' ')}));
}

TEST(MAIN, TwoWordsOnTheSourceLine) {
  Recorded::calls.clear();
  ScreenConsole con("3A B\n4  C\n\nD\n0");
  MAIN(con, recording_table());
  EXPECT_THAT(Recorded::calls, testing::ElementsAre(std::pair<std::string, std::string>{"A", "B"},
                                                    std::pair<std::string, std::string>{"C", "D"}));
}

TEST(MAIN, OptionsWithoutAConverterAreRefused) {
  const std::vector<Conversion> none = table_with(nullptr);
  ScreenConsole con("5k6k0");
  MAIN(con, none);
  EXPECT_EQ(con.bells(), 2);
}

// Each key is the option of the row that has it, whatever the row's place in the table; a row
// without a key is reached by no key, not even the 0 of a function key.
TEST(MAIN, KeysAreTheRowsKeys) {
  Recorded::calls.clear();
  std::vector<Conversion> t = recording_table();
  for (Conversion& c : t) c.dialogue = &Recorded::convert;
  std::reverse(t.begin(), t.end());
  ScreenConsole con("2A B\n" + ScreenConsole::extended(59) + "0");
  EXPECT_EQ(MAIN(con, t), 0);
  EXPECT_THAT(Recorded::calls, testing::ElementsAre(std::pair<std::string, std::string>{"A", "B"}));
  EXPECT_EQ(con.bells(), 1);  // the function key
}

// What each dialogue is given comes from its rows: the extensions that complete the names, the
// width of the working message, the words for a source of another format.
TEST(MAIN, EachDialogueIsGivenItsRow) {
  Seen::options.clear();
  ScreenConsole con("1a b\n2a b\n3a b\n4a b\n5a b\n6a b\n0");
  MAIN(con, table_with(&Seen::convert));
  struct Expected {
    std::string_view source, destination;
    std::size_t width;
    std::string refusal;
  };
  const Expected expected[] = {
      {".SLV", ".CSV", 46, " N\x84o e' um arquivo Solvaro(KOR/DOS)"},
      {".SLV", ".DIF", 50, " N\x84o e' um arquivo Solvaro(KOR/DOS)"},
      {".CSV", ".SLV", 50, ""},
      {".DIF", ".SLV", 44, " N\x84o e' um arquivo DIF"},
      {".WKS", ".SLV", 54, " N\x84o e' arquivo Lotus" + std::string(22, ' ')},
      {".SLV", ".SLV", 44, " N\x84o e' um arquivo Solvaro(KOR/M)"},
  };
  ASSERT_EQ(Seen::options.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Seen::options[i].source_extension, expected[i].source);
    EXPECT_EQ(Seen::options[i].destination_extension, expected[i].destination);
    EXPECT_EQ(Seen::options[i].working_width, expected[i].width);
    EXPECT_EQ(Seen::options[i].not_this_format, expected[i].refusal);
  }
}

// A dialogue that gives back a fault ends the menu at once: the message at the status row with
// the bell and one key, the screen as it stands, status 2, the next key never read.
TEST(MAIN, AFaultEndsTheMenu) {
  ScreenConsole con("6a b\nk0");
  EXPECT_EQ(MAIN(con, table_with(&ending)), kUnknownFunctionStatus);
  ASSERT_FALSE(con.writes().empty());
  EXPECT_EQ(con.writes().back(), (ScreenConsole::Write{24, 17, "Erro: fun\x87\x84o n\x84o identificada     "}));
  EXPECT_EQ(con.bells(), 1);
  EXPECT_EQ(con.waits(), 1);
  EXPECT_EQ(con.unread_script(), "0");
  EXPECT_EQ(con.row_text(9), std::string(28, ' ') + "1. SLV        -->   ASV");  // not cleared
}

class MenuFiles : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::TempDir dir_;
  std::filesystem::path old_;
};

// The road of one conversion: option 3 with DADOS and NOVA, and back with option 1.
TEST_F(MenuFiles, DelimitedTextBothWays) {
  test::write_file("DADOS.CSV", test::bytes_of("\"Nome\",12.5,,-3\r\n\x1A"));
  ScreenConsole con("3DADOS NOVA\n");
  MAIN(con);
  EXPECT_EQ(con.pauses(), 1);
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kWorking, 50)}));
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kDone, 45)}));
  EXPECT_EQ(test::read_file("NOVA.SLV").size(), 128u + 20 + 36 + 36 + 4 + 4 + 5615);

  ScreenConsole back("1NOVA VOLTA\n0");
  MAIN(back);
  EXPECT_THAT(back.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kWorking, 46)}));
  EXPECT_EQ(test::read_file("VOLTA.CSV"), test::bytes_of("\"Nome\",12.5,,-3\r\n\x1A"));
  EXPECT_EQ(listing(), (std::vector<std::string>{"DADOS.CSV", "NOVA.SLV", "VOLTA.CSV"}));
}

TEST_F(MenuFiles, NotANativeSheetLeavesTheDestination) {
  test::write_file("DADOS.CSV", test::bytes_of("1,2\r\n"));
  test::write_file("OUT.CSV", test::bytes_of("keep"));
  ScreenConsole con("1DADOS.CSV OUT\nS\nk0");
  MAIN(con);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, "DADOS.CSV N\x84o e' um arquivo Solvaro(KOR/DOS)"}));
  EXPECT_EQ(con.pauses(), 0);
  EXPECT_EQ(test::read_file("OUT.CSV"), test::bytes_of("keep"));
  EXPECT_EQ(listing(), (std::vector<std::string>{"DADOS.CSV", "OUT.CSV"}));
}

TEST_F(MenuFiles, TruncatedNativeSource) {
  test::write_file("DADOS.CSV", test::bytes_of("1,2\r\n3\r\n"));
  ScreenConsole make("3DADOS NOVA\n0");
  MAIN(make);
  Bytes native = test::read_file("NOVA.SLV");
  native.resize(128 + 40);
  test::write_file("CURTA.SLV", native);
  ScreenConsole con("1CURTA OUT\nk0");
  MAIN(con);
  EXPECT_EQ(con.bells(), 1);
  EXPECT_THAT(con.writes(), testing::Contains(ScreenConsole::Write{24, 17, padded(text::kSourceTruncated, 58)}));
  EXPECT_FALSE(std::filesystem::exists("OUT.CSV"));
}

// One file as both source and destination: the conversion reads all of it first.
TEST_F(MenuFiles, SourceAsItsOwnDestination) {
  test::write_file("X.CSV", test::bytes_of("1,2\r\n"));
  ScreenConsole con("3X X.CSV\nS\n0");
  MAIN(con);
  const Bytes native = test::read_file("X.CSV");
  ASSERT_EQ(native.size(), 128u + 2 * 36 + 4 + 4 + 5615);
  EXPECT_EQ(test::entries_of(native).size(), 2u);
}

TEST_F(MenuFiles, LongNames) {
  const std::string name(200, 'n');
  test::write_file(name + ".CSV", test::bytes_of("1\r\n"));
  ScreenConsole con("3" + name + " " + name + "\n0");
  MAIN(con);
  EXPECT_TRUE(std::filesystem::exists(name + ".SLV"));
}

}  // namespace
}  // namespace conv::menu
