// DIF written by option 2, read by two other spreadsheet programs through their command-line
// converters to delimited text, and DIF that they write from delimited text read by option 4.
// Skipped where they are not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dif/dif_export.h"
#include "dif/dif_import.h"
#include "sheet/settings.h"
#include "support/fixtures.h"

namespace conv::dif {
namespace {

using test::Bytes;

bool installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The native sheet: numbers, texts (one with double quotes, one that reads EOD), logical values,
// an error, a not-available value, and empty cells before values, which must read as empty.
Bytes sample_sheet() {
  sheet::MemorySink out;
  sheet::NativeHeader header;
  header.GRV_HEAD(out);
  sheet::Work w{};
  const auto put = [&](int row, int column) {
    sheet::GRV_INT(out, row);
    sheet::GRV_INT(out, column);
    sheet::GRV_CEL(out, w);
  };
  const auto special = [&](std::uint8_t kind, std::uint8_t function, std::uint8_t value) {
    w.fill(0);
    w[sheet::kKindByte] = kind;
    w[sheet::kValueArea] = value;
    w[16] = 0xC1;
    w[17] = function;
    w[18] = w[19] = 0xFF;
    sheet::set_size(w, 20);
  };
  sheet::build_number_cell(w, "12.5");
  put(1, 1);
  sheet::build_text_cell(w, "abc");
  put(1, 3);
  sheet::build_text_cell(w, "diz \"oi\"");
  put(2, 1);
  sheet::build_number_cell(w, "-0.015625");
  put(2, 2);
  sheet::build_number_cell(w, "1234567890");
  put(2, 4);
  special(sheet::kLogical, 42, 1);
  put(3, 1);
  special(sheet::kLogical, 14, 0);
  put(3, 2);
  special(sheet::kErrorFlag, 12, 0);
  put(3, 3);
  special(sheet::kNotAvailableFlag, 24, 0);
  put(3, 4);
  sheet::build_text_cell(w, "EOD");
  put(4, 2);
  sheet::build_number_cell(w, "3E5");
  put(5, 5);
  sheet::GRV_INT(out, 0);
  sheet::GRV_INT(out, 0);
  sheet::Settings settings;
  sheet::INICIALI(settings);
  sheet::GRV_GRAF(out, settings);
  sheet::GRV_VAR(out, settings);
  return out.bytes();
}

std::string exported_file(const test::TempDir& dir) {
  const Bytes native = sample_sheet();
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  DifExport cx(in, out);
  EXPECT_TRUE(native_to_dif(cx).ok());
  const std::string path = dir.file("t.dif");
  test::write_file(path, out.bytes());
  return path;
}

// Delimited text as rows of fields; quotes around a field are removed and doubled ones undone.
std::vector<std::vector<std::string>> rows_of(const Bytes& csv) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < csv.size(); ++i) {
    const char c = static_cast<char>(csv[i]);
    if (quoted) {
      if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else if (c != '\r') {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

std::string at(const std::vector<std::vector<std::string>>& rows, std::size_t row, std::size_t column) {
  if (row < 1 || row > rows.size() || column < 1 || column > rows[row - 1].size()) return "(none)";
  return rows[row - 1][column - 1];
}

TEST(QV2_DIF, ReadByLibreOffice) {
  if (!installed("soffice")) GTEST_SKIP() << "soffice is not installed";
  test::TempDir dir;
  const std::string dif = exported_file(dir);
  const std::string command = "soffice -env:UserInstallation=file://" + dir.file("profile") +
                              " --headless --convert-to csv --outdir " + dir.file("out") + " " + dif + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto rows = rows_of(test::read_file(dir.file("out/t.csv")));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(at(rows, 1, 1), "12.5");
  EXPECT_EQ(at(rows, 1, 2), "");  // an empty cell, not a blank
  EXPECT_EQ(at(rows, 1, 3), "abc");
  EXPECT_EQ(at(rows, 2, 1), "diz \"oi\"");  // the doubled quotes read as one
  EXPECT_EQ(at(rows, 2, 2), "-0.015625");
  EXPECT_EQ(at(rows, 2, 4), "1234567890");
  EXPECT_EQ(at(rows, 3, 1), "1");  // logical values as 1 and 0
  EXPECT_EQ(at(rows, 3, 2), "0");
  EXPECT_EQ(at(rows, 3, 3), "ERROR");
  EXPECT_EQ(at(rows, 3, 4), "NA");
  EXPECT_EQ(at(rows, 4, 2), "EOD");
  EXPECT_EQ(at(rows, 5, 5), "300000");
}

TEST(QV2_DIF, ReadByGnumeric) {
  if (!installed("ssconvert")) GTEST_SKIP() << "ssconvert is not installed";
  test::TempDir dir;
  const std::string dif = exported_file(dir);
  const std::string command = "ssconvert " + dif + " " + dir.file("t.csv") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto rows = rows_of(test::read_file(dir.file("t.csv")));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(at(rows, 1, 1), "12.5");
  EXPECT_EQ(at(rows, 1, 2), "");  // an empty cell, not a blank
  EXPECT_EQ(at(rows, 1, 3), "abc");
  EXPECT_EQ(at(rows, 2, 2), "-0.015625");
  EXPECT_EQ(at(rows, 2, 4), "1234567890");
  EXPECT_EQ(at(rows, 3, 1), "TRUE");
  EXPECT_EQ(at(rows, 3, 4), "#N/A");
  EXPECT_EQ(at(rows, 4, 2), "EOD");
  EXPECT_EQ(at(rows, 5, 5), "300000");
  // Not compared: this reader keeps doubled quotes as two, and takes 0,0 FALSE for TRUE
  // (it does so with a table written by hand as well).
}

// Delimited text with a text over two lines, one with a doubled quote over two lines and an
// empty field, as the other programs take it in to write their DIF.
const char kLineBreaks[] = "a,\"two\nlines\",3\n\"12\"\" e\nfim\",,x\n,\"last\",7\n";

// The cells of a DIF table read by option 4, as row, column and text or number.
std::vector<std::string> imported_cells(const std::string& path) {
  const Bytes dif = test::read_file(path);
  sheet::MemorySource in(dif);
  sheet::MemorySink out;
  {
    DifImport cx(in, out);
    EXPECT_TRUE(dif_to_native(cx).ok());
  }
  std::vector<std::string> cells;
  for (const test::Entry& e : test::entries_of(out.bytes())) {
    std::string value = e.record[0] == sheet::kText ? reinterpret_cast<const char*>(e.record.data() + 6) : "number";
    cells.push_back(std::to_string(e.row) + "," + std::to_string(e.column) + " " + value);
  }
  return cells;
}

TEST(DIF_QV2, WrittenByLibreOffice) {
  if (!installed("soffice")) GTEST_SKIP() << "soffice is not installed";
  test::TempDir dir;
  test::write_file(dir.file("q.csv"), test::bytes_of(kLineBreaks));
  const std::string command = "soffice -env:UserInstallation=file://" + dir.file("profile") +
                              " --headless --convert-to dif --outdir " + dir.file("out") + " " + dir.file("q.csv") +
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_THAT(imported_cells(dir.file("out/q.dif")),
              testing::ElementsAre("1,2 q", "2,1 a", "2,2 two\nlines", "2,3 number", "3,1 12\" e\nfim", "3,3 x",
                                   "4,2 last", "4,3 number"));
}

TEST(DIF_QV2, WrittenByGnumeric) {
  if (!installed("ssconvert")) GTEST_SKIP() << "ssconvert is not installed";
  test::TempDir dir;
  test::write_file(dir.file("q.csv"), test::bytes_of(kLineBreaks));
  const std::string command = "ssconvert " + dir.file("q.csv") + " " + dir.file("q.dif") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // This writer leaves a quote inside a text alone, which ends the string on its first line;
  // the cells after it are still in their places.
  EXPECT_THAT(imported_cells(dir.file("q.dif")),
              testing::ElementsAre("1,2 GNUMERIC", "2,1 a", "2,2 two\nlines", "2,3 number", "3,1 12 e", "3,3 x",
                                   "4,2 last", "4,3 number"));
}

}  // namespace
}  // namespace conv::dif
