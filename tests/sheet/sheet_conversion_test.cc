// The native sheet module as the converters use it: number fields through both imports, and
// damaged native files through options 1 and 2 of the menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "asv/asv_import.h"
#include "dif/dif_import.h"
#include "menu/menu.h"
#include "console/screen_console.h"
#include "console/texts.h"
#include "sheet/header.h"
#include "support/fixtures.h"

namespace conv {
namespace {

using test::Bytes;
using test::Entry;

// "T:text", or "N:" and the value area in hex without its trailing zero bytes.
std::string shown(const Entry& e) {
  const Bytes& r = e.record;
  if (r[0] == sheet::kText) return "T:" + std::string(reinterpret_cast<const char*>(r.data() + 6));
  if (r[0] != sheet::kNumber) return "kind " + std::to_string(r[0]);
  std::size_t end = 16;
  while (end > 7 && r[end - 1] == 0) --end;
  std::string s = "N:";
  for (std::size_t i = 6; i < end; ++i) {
    static const char kHex[] = "0123456789ABCDEF";
    if (i > 6) s += ' ';
    s += kHex[r[i] >> 4];
    s += kHex[r[i] & 15];
  }
  return s;
}

std::vector<std::string> csv_cells(std::string_view text) {
  const Bytes bytes = test::bytes_of(text);
  sheet::MemorySource in(bytes);
  sheet::MemorySink out;
  asv::AsvImport cx(in, out);
  EXPECT_TRUE(asv::asv_to_native(cx).ok());
  std::vector<std::string> cells;
  for (const Entry& e : test::entries_of(out.bytes())) cells.push_back(shown(e));
  return cells;
}

std::vector<std::string> dif_cells(const std::vector<std::string>& numbers) {
  std::string text = "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";
  text += "-1,0\r\nBOT\r\n";
  for (const std::string& n : numbers) text += "0," + n + "\r\nV\r\n";
  text += "-1,0\r\nEOD\r\n";
  const Bytes bytes = test::bytes_of(text);
  sheet::MemorySource in(bytes);
  sheet::MemorySink out;
  std::vector<std::string> cells;
  {
    dif::DifImport cx(in, out);
    EXPECT_TRUE(dif::dif_to_native(cx).ok());
  }
  for (const Entry& e : test::entries_of(out.bytes())) cells.push_back(shown(e));
  return cells;
}

// A value that a packed decimal cannot hold stays the text it was; one with many leading
// zeros keeps its digits; the rest are stored as before.
TEST(NumberFields, OutOfRangeStayTextsAndLeadingZerosGiveWay) {
  const std::vector<std::string> numbers = {
      "1e63", "1e70", "-1e99", "1e-70", "1E-65", "1000000000000000000000000000000000000000000000000000000000000000",
      "0.000000000000000000001", "0.00000000000000000012345", "0999e60", "0.001e63", "9.99e62", "1e-64",
      "0.5", "0",
  };
  const std::vector<std::string> want = {
      "T:1e63", "T:1e70", "T:-1e99", "T:1e-70", "T:1E-65", "T:" + numbers[5],
      "N:2C 10", "N:2E 12 34 50", "N:7F 99 90", "N:7D 10", "N:7F 99 90", "N:01 10",
      "N:41 05", "N:41",
  };
  std::string line;
  for (const std::string& n : numbers) line += (line.empty() ? "" : ",") + n;
  EXPECT_THAT(csv_cells(line + "\r\n\x1A"), testing::ElementsAreArray(want));
  EXPECT_THAT(dif_cells(numbers), testing::ElementsAreArray(want));
  // Blanks in a field are no part of its number, and inner ones stay in its text.
  EXPECT_THAT(csv_cells(" 1e 70 , 1 e-3 \r\n"), testing::ElementsAre("T:1e 70", "N:3E 10"));
  EXPECT_THAT(dif_cells({" -1e70 "}), testing::ElementsAre("T:-1e70"));
}

using test::padded;

void put16(Bytes& b, int value) {
  b.push_back(static_cast<std::uint8_t>(value & 0xFF));
  b.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A native sheet of 400 rows, the row number in column 1 and a text in column 2, with no
// graphs and the default settings; `row_words` gets the offset of each row's first row word.
Bytes sheet_of_400_rows(std::vector<std::size_t>& row_words) {
  sheet::MemorySink header;
  sheet::NativeHeader().GRV_HEAD(header);
  Bytes b = header.bytes();
  row_words.assign(1, 0);
  for (int row = 1; row <= 400; ++row) {
    const std::string digits = std::to_string(row);
    row_words.push_back(b.size());
    put16(b, row);
    put16(b, 1);
    Bytes number = {sheet::kNumber, 0x10, 0, 0, 0, 0, static_cast<std::uint8_t>(0x40 + digits.size())};
    for (std::size_t i = 0; i < 18; i += 2) {
      const int hi = i < digits.size() ? digits[i] - '0' : 0;
      const int lo = i + 1 < digits.size() ? digits[i + 1] - '0' : 0;
      number.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    number.push_back(sheet::kNumberOperand);
    number.insert(number.end(), digits.begin(), digits.end());
    number.insert(number.end(), {0xFF, 0xFF});
    number.resize(32, 0);
    b.insert(b.end(), number.begin(), number.end());
    put16(b, row);
    put16(b, 2);
    b.insert(b.end(), {sheet::kText, 0x08, 0, 0, 0, sheet::kPlainPrefix, 'l', 'i', 'n', 'h', 'a', 0, 0, 0, 0, 0});
  }
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0});  // marker; no graphs
  const Bytes settings = test::load_fixture("sheet/default_settings.hex");
  b.insert(b.end(), settings.begin(), settings.end());
  return b;
}

struct Outcome {
  int bells;
  std::vector<console::ScreenConsole::Write> writes;
  std::vector<std::string> files;  // in the folder afterwards
};

// Option 1 or 2 on PLAN.SLV, to SAIDA; a key for a failure's wait when `fails`, then 0.
Outcome convert(const test::TempDir& dir, char option, const Bytes& native, bool existing_destination,
                bool fails) {
  test::write_file(dir.file("PLAN.SLV"), native);
  const std::string destination = option == '1' ? "SAIDA.CSV" : "SAIDA.DIF";
  if (existing_destination) test::write_file(dir.file(destination), test::bytes_of("old"));
  std::string script(1, option);
  script += dir.file("PLAN") + " " + dir.file("SAIDA") + "\n" + (existing_destination ? "S\n" : "") + (fails ? "k0" : "0");
  console::ScreenConsole con(script);
  menu::MAIN(con);
  Outcome r{con.bells(), con.writes(), {}};
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) r.files.push_back(f.path().filename());
  std::sort(r.files.begin(), r.files.end());
  EXPECT_EQ(con.unread_script(), "");
  return r;
}

TEST(DamagedSheet, WholeSheetConverts) {
  std::vector<std::size_t> rows;
  const Bytes native = sheet_of_400_rows(rows);
  for (char option : {'1', '2'}) {
    SCOPED_TRACE(option);
    test::TempDir dir;
    const Outcome r = convert(dir, option, native, false, false);
    EXPECT_EQ(r.bells, 0);
    EXPECT_THAT(r.writes, testing::Contains(console::ScreenConsole::Write{24, 17, padded(console::text::kDone, 45)}));
    const Bytes out = test::read_file(dir.file(option == '1' ? "SAIDA.CSV" : "SAIDA.DIF"));
    const std::string text(out.begin(), out.end());
    const std::string last = option == '1' ? "\r\n400,\"linha\"\r\n\x1A" : "0,400\r\nV\r\n1,0\r\n\"linha\"\r\n-1,0\r\nEOD\r\n";
    EXPECT_TRUE(text.ends_with(last));
  }
}

// A row word of 0 in the middle ends the cells early; a row word that goes back puts them out
// of order. Neither option writes anything, and an existing destination stays as it was.
TEST(DamagedSheet, NothingIsWritten) {
  std::vector<std::size_t> rows;
  const Bytes whole = sheet_of_400_rows(rows);
  Bytes lost_row = whole;
  lost_row[rows[200]] = 0;
  lost_row[rows[200] + 1] = 0;
  Bytes row_back = whole;
  row_back[rows[200]] = 150;
  Bytes cut = whole;
  cut.resize(whole.size() - 1);
  Bytes longer = whole;
  longer.push_back(0x1A);
  const std::string incomplete = padded(console::text::kSourceTruncated, 58);
  const struct {
    std::string_view name;
    const Bytes& native;
    bool not_native;  // reported as no native sheet, else as an incomplete source
  } cases[] = {
      {"row word 0 at row 200", lost_row, false},
      {"row 150 after row 199", row_back, true},
      {"last byte missing", cut, false},
      {"a byte after the settings", longer, false},
  };
  for (const auto& c : cases) {
    for (char option : {'1', '2'}) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", option " + option + (existing ? ", over a file" : ""));
        test::TempDir dir;
        const Outcome r = convert(dir, option, c.native, existing, true);
        EXPECT_EQ(r.bells, 1);
        const std::string message =
            c.not_native ? dir.file("PLAN.SLV") + std::string(console::text::kNotNative) : incomplete;
        EXPECT_THAT(r.writes, testing::Contains(console::ScreenConsole::Write{24, 17, message}));
        EXPECT_THAT(r.writes, testing::Not(testing::Contains(
                                  console::ScreenConsole::Write{24, 17, padded(console::text::kDone, 45)})));
        const std::string destination = option == '1' ? "SAIDA.CSV" : "SAIDA.DIF";
        if (existing) {
          EXPECT_THAT(r.files, testing::ElementsAre("PLAN.SLV", destination));
          EXPECT_EQ(test::read_file(dir.file(destination)), test::bytes_of("old"));
        } else {
          EXPECT_THAT(r.files, testing::ElementsAre("PLAN.SLV"));
        }
      }
    }
  }
}

}  // namespace
}  // namespace conv
