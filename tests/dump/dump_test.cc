#include "dump/sheet_dump.h"

#include <cctype>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dump/render.h"
#include "sheet/header.h"
#include "sheet/settings.h"
#include "support/fixtures.h"

namespace conv::dump {
namespace {

using test::Bytes;

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace. That is why the unnamed namespace is closed before this function and opened again
// after it. Inside it, a failed check on a list of problems would not use this form.
void PrintTo(const Problem& p, std::ostream* os) {
  *os << problem_name(p.kind) << " at " << p.offset << " (" << p.detail << ")";
}

namespace {

// Joins the parts in the order given, without padding or separators, so the offset of a part is
// the sum of the sizes before it.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes header() { return test::load_fixture("sheet/header.hex"); }
Bytes settings() { return test::load_fixture("sheet/default_settings.hex"); }
// Stands where the next entry's row and column would be, both 0, and ends the cells. Column 0
// alone does not end them: an entry at row 1, column 0 is reported as a bad position.
Bytes marker() { return {0, 0, 0, 0}; }
// A count of 0 in two bytes, then two more zero bytes where the number of a first graph would
// stand.
Bytes no_graphs() { return {0, 0, 0, 0}; }

// A whole sheet around some cell entries.
Bytes sheet_of(const Bytes& entries) { return cat({header(), entries, marker(), no_graphs(), settings()}); }

// One entry: row, column, and a number record 1 whose code is `code` (FF FF included).
Bytes number_entry(int row, int column, Bytes code = {0x04, '1', 0xFF, 0xFF}) {
  // Row and column are stored low byte first, so row 2049 (0x0801) becomes 01 08. Positions
  // outside the sheet are written unchecked, which the bad-position cases rely on.
  Bytes e = {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(row >> 8),
             static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(column >> 8)};
  // The code starts at byte 16 of the record, after this fixed part, and so at byte 20 of the
  // entry.
  Bytes r(16, 0);
  r[6] = 0x41;
  r[7] = 0x10;
  r.insert(r.end(), code.begin(), code.end());
  // Records are whole multiples of 16 bytes. The default code of 4 bytes makes 20, rounded up to
  // 32; the five-byte code used below also gives 32.
  r.resize((r.size() + 15) / 16 * 16, 0);
  // Half the size goes into one byte: 32 gives 0x10. As the size is a multiple of 16, the low
  // three bits stay 0, which leaves them free for the alignment. The byte cannot hold the size of
  // a record of 512 bytes or more.
  r[1] = static_cast<std::uint8_t>(r.size() / 2);
  e.insert(e.end(), r.begin(), r.end());
  return e;
}

// The source, and in some calls the bytes as well, are gone once the caller uses the result, so a
// Sheet must not refer back to its input.
Sheet read(const Bytes& b) {
  sheet::MemorySource in(b);
  return read_sheet(in);
}

TEST(ReadSheet, EveryKindAndMark) {
  const Bytes file = sheet_of(test::load_fixture("dump/cells.hex"));
  const Sheet s = read(file);
  EXPECT_TRUE(s.native);
  EXPECT_THAT(s.problems, testing::IsEmpty());
  EXPECT_EQ(s.cells.size(), 10u);
  ASSERT_TRUE(s.settings.has_value());
  EXPECT_EQ(s.settings->T1.column_width, 9);

  const nlohmann::json j = nlohmann::json::parse(render_json(s, "cells.slv"));
  struct Expect {
    const char* cell;
    const char* kind;
    nlohmann::json value, formula;
  };
  const Expect expect[] = {
      {"A1", "number", "12.5", "A1+2*B3"},
      {"B1", "text_value", "sim", "\\\"sim\""},
      {"C1", "logical", "VERD", "VERD()"},
      {"A2", "date", "25/12/87", "\\25/12/87"},
      {"B2", "number", "ERRO", "ERRO()"},
      {"C2", "number", "ND", "ND()"},
      {"A3", "text", "a\xC3\xA7o", nullptr},
      {"B3", "repeated_text", "-", nullptr},
      {"C3", "number", "-0.5", "-0.5"},
      {"IV2048", "number", "0", "SOM(A1:C3)"},
  };
  ASSERT_EQ(j["cells"].size(), std::size(expect));
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    const nlohmann::json& c = j["cells"][i];
    SCOPED_TRACE(expect[i].cell);
    EXPECT_EQ(c["cell"], expect[i].cell);
    EXPECT_EQ(c["kind"], expect[i].kind);
    // A number is a JSON number, its decimal text beside it; any other value is its text.
    const std::string text = expect[i].value.is_string() ? expect[i].value.get<std::string>() : "";
    const bool number = std::string_view(expect[i].kind) == "number" && !text.empty() && std::isdigit(static_cast<unsigned char>(text.back()));
    EXPECT_EQ(c.contains("value_text"), number);
    if (number) {
      EXPECT_TRUE(c["value"].is_number());
      EXPECT_EQ(c["value_text"], expect[i].value);
      EXPECT_EQ(c["value"].get<double>(), std::stod(text));
    } else {
      EXPECT_EQ(c["value"], expect[i].value);
    }
    EXPECT_EQ(c["formula"], expect[i].formula);
  }
  EXPECT_EQ(j["cells"][0]["locked"], true);
  EXPECT_EQ(j["cells"][0]["alignment"], "right");
  EXPECT_EQ(j["cells"][0]["format"]["kind"], "fixed");
  EXPECT_EQ(j["cells"][0]["format"]["entry"], 1);
  EXPECT_EQ(j["cells"][3]["format"]["kind"], "date");
  EXPECT_EQ(j["cells"][4]["error"], true);
  EXPECT_EQ(j["cells"][5]["not_available"], true);
  EXPECT_EQ(j["cells"][6]["alignment"], "center");
  EXPECT_EQ(j["cells"][0]["offset"], 128);
  EXPECT_TRUE(j["problems"].empty());

  // The text for people: one line per cell, the same facts.
  const std::string text = render_text(s, "cells.slv");
  EXPECT_THAT(text, testing::HasSubstr(
      "  A1: número; protegida; formato fixo, tabela 1; alinhamento à direita; valor 12.5; "
      "fórmula A1+2*B3\n"));
  EXPECT_THAT(text, testing::HasSubstr("  A3: texto; alinhamento centrado; valor \"a\xC3\xA7o\"\n"));
  EXPECT_THAT(text, testing::HasSubstr("  B2: número; erro; valor ERRO; fórmula ERRO()\n"));
  EXPECT_THAT(text, testing::HasSubstr("problemas: nenhum\n"));
}

// What GRV_GRAF and GRV_VAR write is read back field by field, the second window included.
TEST(ReadSheet, SettingsAndGraphsAsWritten) {
  // Starts from the defaults and gives many fields values of their own, different between the two
  // windows where both are set, so that a field read from the wrong place shows up. LRGF is left
  // alone and checked below as a default that survives the trip.
  sheet::Settings st;
  sheet::INICIALI(st);
  st.SM = 1;
  st.SMSINC = 1;
  st.AUTOM = 1;
  st.CDIR = 1;
  st.NINT = 3;
  st.T1.height = 9;
  st.T1.title_row_first = 1;
  st.T1.title_row_last = 2;
  st.T1.cursor_row = 5;
  st.T1.cursor_column = 3;
  st.T2.top = 9;
  st.T2.height = 9;
  st.T2.width = 78;
  st.T2.cursor_row = 40;
  st.T2.cursor_column = 27;
  st.T2.title_column_first = 1;
  st.T2.title_column_last = 1;
  st.T2.column_width = 12;
  st.T2.format = 0x31;
  st.T2.b22 = 7;
  st.LARCOL[1] = 20;
  // The tables are indexed by column or row number from 1. 256 is the last column, IV, and 2048
  // the last row, so both ends of a table are exercised.
  st.LARCOL[256] = 3;
  st.FMTC[2] = 0x52;
  st.FMTL[2048] = 0x10;
  st.TABFORM[1] = 0x8D;
  st.TABDECI[1] = 4;
  st.LIHL = 1; st.CIHL = 2; st.LFHL = 3; st.CFHL = 4;
  st.CABECA[0] = 'T';
  st.CABECA[1] = 0xC9;  // E acute
  sheet::GraphRecord g{};
  // A range is four two-byte numbers: first row, first column, last row, last column. Here 1, 1,
  // 5, 1 reads as A1:A5. Only the low bytes are set, since g starts zeroed.
  g[0] = 1; g[2] = 1; g[4] = 5; g[6] = 1;  // X: A1:A5
  g[8] = 1; g[10] = 2; g[12] = 5; g[14] = 2;  // A: B1:B5
  g[124] = 'V';
  g[252] = 'L';
  g[445] = 2;
  g[448] = 19;
  g[449] = 2;
  st.GRAF[1] = g;
  st.GRAFATIV = 1;
  sheet::MemorySink trailer;
  // The graphs must be written before the settings, the order in which the reader expects them.
  sheet::GRV_GRAF(trailer, st);
  sheet::GRV_VAR(trailer, st);

  const Sheet s = read(cat({header(), marker(), trailer.bytes()}));
  EXPECT_THAT(s.problems, testing::IsEmpty());
  ASSERT_EQ(s.graphs.size(), 1u);
  EXPECT_EQ(s.graphs[0].bytes, g);
  // 134 is where the graph's own number stands, after the header, the marker and the two-byte
  // count.
  EXPECT_EQ(s.graphs[0].offset, 128u + 4 + 2);
  ASSERT_TRUE(s.settings.has_value());
  const sheet::Settings& r = *s.settings;
  EXPECT_EQ(r.SM, 1);
  EXPECT_EQ(r.SMSINC, 1);
  EXPECT_EQ(r.AUTOM, 1);
  EXPECT_EQ(r.CDIR, 1);
  EXPECT_EQ(r.NINT, 3);
  EXPECT_EQ(r.T1.height, 9);
  EXPECT_EQ(r.T1.title_row_last, 2);
  EXPECT_EQ(r.T1.cursor_row, 5);
  EXPECT_EQ(r.T2.top, 9);
  EXPECT_EQ(r.T2.cursor_row, 40);
  EXPECT_EQ(r.T2.cursor_column, 27);
  EXPECT_EQ(r.T2.title_column_first, 1);
  EXPECT_EQ(r.T2.column_width, 12);
  EXPECT_EQ(r.T2.format, 0x31);
  EXPECT_EQ(r.T2.b22, 7);
  EXPECT_EQ(r.LARCOL, st.LARCOL);
  EXPECT_EQ(r.FMTC, st.FMTC);
  EXPECT_EQ(r.FMTL, st.FMTL);
  EXPECT_EQ(r.TABFORM, st.TABFORM);
  EXPECT_EQ(r.TABDECI, st.TABDECI);
  EXPECT_EQ(r.CFHL, 4);
  EXPECT_EQ(r.CABECA, st.CABECA);
  EXPECT_EQ(r.LRGF, 132);

  const nlohmann::json j = nlohmann::json::parse(render_json(s, "x.slv"));
  const nlohmann::json& js = j["settings"];
  EXPECT_EQ(js["windows"].size(), 2u);
  EXPECT_EQ(js["windows"][0]["cursor"], "C5");
  // Row 40 and column 27: the letters go on after Z, so 27 is AA.
  EXPECT_EQ(js["windows"][1]["cursor"], "AA40");
  EXPECT_EQ(js["windows"][0]["title_rows"], nlohmann::json({1, 2}));
  EXPECT_TRUE(js["windows"][0]["title_columns"].is_null());
  // A list of pairs that each begin with a string becomes a JSON object, not an array, so this
  // expects the keys A and IV and no other column. The {1, 2} above stays an array.
  EXPECT_EQ(js["column_widths"], nlohmann::json({{"A", 20}, {"IV", 3}}));
  EXPECT_EQ(js["recalculation"]["automatic"], true);
  EXPECT_EQ(js["page"]["header"], "T\xC3\x89");
  EXPECT_EQ(j["graphs"][0]["ranges"], nlohmann::json({{"X", "A1:A5"}, {"A", "B1:B5"}}));
  EXPECT_EQ(j["graphs"][0]["titles"][0], "V");
  EXPECT_EQ(j["graphs"][0]["legends"][0], "L");

  const std::string text = render_text(s, "x.slv");
  EXPECT_THAT(text, testing::HasSubstr("janelas: divisão horizontal, rolam juntas\n"));
  EXPECT_THAT(text, testing::HasSubstr("larguras de coluna: A 20, IV 3\n"));
  EXPECT_THAT(text, testing::HasSubstr("recálculo: automático, por colunas, iterações 3\n"));
  EXPECT_THAT(text, testing::HasSubstr("  gráfico 1: tipo 2, variante 0; X A1:A5; A B1:B5; título 1 V; legenda A L\n"));
}

struct ProblemCase {
  const char* name;
  Bytes file;
  ProblemKind kind;
  std::uint64_t offset;
  std::size_t cells;  // cells listed all the same
};

// Each file has one thing wrong and must give exactly one problem; a cut, for example, must not
// also be reported as missing settings. Where the file is cut short, the expected offset is the
// length of the file.
TEST(ReadSheet, ProblemsWithTheirOffsets) {
  const Bytes a1 = number_entry(1, 1);
  const Bytes b1 = number_entry(1, 2);
  const std::size_t e = a1.size();  // 36: 4 + a record of 32
  Bytes bad_sum = sheet_of(a1);
  // Lies in the first four bytes, ahead of the identification at offset 4. A wrong checksum does
  // not stop the reading, so the cell is still listed, while a wrong identification leaves no
  // cells.
  bad_sum[3] = '7';
  Bytes not_native = sheet_of(a1);
  not_native[10] = 'X';
  const Bytes whole = sheet_of(cat({a1, b1}));
  // Ends ten bytes into the second entry, at 128 + 36 + 10 = 174: four of position and six of the
  // record. The incomplete cell is not listed, hence one cell.
  const Bytes cut_in_record(whole.begin(), whole.begin() + 128 + e + 10);
  const Bytes cut_before_marker(whole.begin(), whole.begin() + 128 + 2 * e);
  const Bytes head = header();
  // The size byte 0x08 means 16 bytes: six before the text and ten of text, which fill the record
  // and leave no room for a NUL. The expected offset is that of the text, 128 + 4 + 6.
  Bytes text_no_nul = {1, 0, 1, 0, 0x05, 0x08, 0, 0, 0, 0x22};
  text_no_nul.insert(text_no_nul.end(), 10, 'x');
  Bytes no_end_mark = number_entry(1, 1);
  no_end_mark[4 + 18] = 0;  // the second FF of the code
  // A size byte of 0 gives no length by which to find the next entry. The cell is still counted,
  // and the offset is that of its record.
  Bytes size_zero = {1, 0, 1, 0, 0x00, 0x00};
  Bytes kind_seven = number_entry(1, 1);
  kind_seven[4] = 0x07;

  const ProblemCase cases[] = {
      {"checksum", bad_sum, ProblemKind::kBadChecksum, 0, 1},
      {"identification", not_native, ProblemKind::kNotNative, 4, 0},
      {"short header", Bytes(head.begin(), head.begin() + 60), ProblemKind::kTruncated, 60, 0},
      {"cut in a record", cut_in_record, ProblemKind::kTruncated, 128 + e + 10, 1},
      {"cut before the marker", cut_before_marker, ProblemKind::kTruncated, 128 + 2 * e, 2},
      {"cut in the graphs", cat({header(), a1, marker(), {0, 0}}), ProblemKind::kTruncated, 128 + e + 6, 1},
      {"cut in the settings", cat({header(), a1, marker(), no_graphs(), Bytes(100, 0)}),
       ProblemKind::kTruncated, 128 + e + 8 + 100, 1},
      {"out of order", sheet_of(cat({b1, a1})), ProblemKind::kOutOfOrder, 128 + e, 2},
      {"duplicate", sheet_of(cat({a1, b1, a1})), ProblemKind::kDuplicate, 128 + 2 * e, 3},
      {"row past the sheet", sheet_of(number_entry(2049, 1)), ProblemKind::kBadPosition, 128, 1},
      {"column 0", sheet_of(number_entry(1, 0)), ProblemKind::kBadPosition, 128, 1},
      {"formula", sheet_of(number_entry(1, 1, {0x04, '1', 0x80, 0xFF, 0xFF})), ProblemKind::kBadFormula,
       128 + 4 + 16 + 2, 1},
      {"no end mark", sheet_of(no_end_mark), ProblemKind::kBadRecord, 128 + 4 + 16, 1},
      {"text without NUL", sheet_of(text_no_nul), ProblemKind::kBadRecord, 128 + 4 + 6, 1},
      {"size of no length", sheet_of(size_zero), ProblemKind::kBadRecord, 128 + 4, 1},
      {"unknown kind", sheet_of(kind_seven), ProblemKind::kBadRecord, 128 + 4, 1},
      {"graph count", cat({header(), marker(), {1, 0, 0, 0}, settings()}), ProblemKind::kBadGraphs, 132, 0},
      {"graph number", cat({header(), marker(), {1, 0, 3, 0}, Bytes(460, 0), settings()}),
       ProblemKind::kBadGraphs, 134, 0},
      {"bytes after the settings", cat({sheet_of(a1), {0x1A}}), ProblemKind::kTrailingBytes,
       128 + e + 8 + 5615, 1},
  };
  for (const ProblemCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sheet s = read(c.file);
    // Must hold before problems[0] is used. The text rendering is added so that a failure shows
    // what was reported instead.
    ASSERT_EQ(s.problems.size(), 1u) << render_text(s, c.name);
    EXPECT_EQ(s.problems[0].kind, c.kind);
    EXPECT_EQ(s.problems[0].offset, c.offset);
    EXPECT_EQ(s.cells.size(), c.cells);
    // Both renderings name it with its offset.
    const nlohmann::json j = nlohmann::json::parse(render_json(s, c.name));
    EXPECT_EQ(j["problems"][0]["problem"], problem_name(c.kind));
    EXPECT_EQ(j["problems"][0]["offset"], c.offset);
    EXPECT_THAT(render_text(s, c.name),
                testing::HasSubstr("  byte " + std::to_string(c.offset) + ": " + problem_text(c.kind)));
  }
}

// A code that does not decompile is shown as bytes; the cell is still there.
TEST(ReadSheet, CodeThatDoesNotDecompileIsShownAsBytes) {
  const Sheet s = read(sheet_of(number_entry(1, 1, {0x04, '1', 0x80, 0xFF, 0xFF})));
  const nlohmann::json j = nlohmann::json::parse(render_json(s, "x"));
  EXPECT_TRUE(j["cells"][0]["formula"].is_null());
  EXPECT_EQ(j["cells"][0]["code"], "04 31 80 FF FF");
  EXPECT_EQ(j["cells"][0]["value"], 1);
  EXPECT_EQ(j["cells"][0]["value_text"], "1");
}

// The size byte's three alignment bits hold 4 to 7 as well; they are shown, not looked up.
TEST(ReadSheet, AlignmentCodesPastThree) {
  Bytes e = number_entry(1, 1);
  // Byte 5 of the entry is the record's size byte. 0x10 becomes 0x16: the size is still 32, and
  // the low three bits now hold 6.
  e[5] |= 0x06;
  const Sheet s = read(sheet_of(e));
  const nlohmann::json j = nlohmann::json::parse(render_json(s, "x"));
  EXPECT_EQ(j["cells"][0]["alignment"], "unknown_6");
  EXPECT_THAT(render_text(s, "x"), testing::HasSubstr("; alinhamento desconhecido 6;"));
}

}  // namespace
}  // namespace conv::dump
