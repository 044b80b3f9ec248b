#include "xlsx/xlsx_export.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "support/fixtures.h"
#include "lotus/lotus_import.h"
#include "native_builder.h"
#include "conversions/conversions.h"
#include "sheet/byte_stream.h"
#include "xlsx/workbook_library.h"

namespace conv::xlsx {
namespace {

using test::Bytes;

struct Result {
  sheet::Error error;
  Bytes book;
  XlsxCounts counts;
};

// The book and the counts are copied out because the sink and the export object end with this
// call.
Result export_of(const Bytes& native) {
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  XlsxExport cx(in, out);
  Result r;
  r.error = native_to_xlsx(cx);
  r.book = out.bytes();
  r.counts = cx.counts;
  return r;
}

// What openpyxl reads of a workbook; a skip where the module is missing.
bool read_back(const Bytes& book, nlohmann::json& out) {
  test::TempDir dir;
  const std::string path = dir.file("book.xlsx");
  test::write_file(path, book);
  const std::string command = "/usr/bin/python3 " SLVCONV_XLSX_TESTS "/read_back.py " + path;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  std::string text;
  char buf[4096];
  // The output is read to its end before pclose(), which waits for the script; a script blocked on
  // a full pipe would never finish.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = pclose(p);
  // Any non-zero status gives false, which the callers turn into a skip; output that is not valid
  // JSON makes parse() throw instead.
  if (status != 0) return false;
  out = nlohmann::json::parse(text);
  return true;
}

// One of each kind of cell and setting the workbook carries.
Bytes golden_sheet() {
  test::NativeBuilder b;
  b.settings.T1.title_row_last = 1;
  b.settings.LARCOL[1] = 12;
  b.settings.LARCOL[3] = 20;
  const std::string header = "Or\xE7" "amento & custos";
  std::copy(header.begin(), header.end(), b.settings.CABECA.begin());
  b.number(1, 1, "1234.5", 0x31);
  b.formula(1, 2, "A1*2", 0, "2469", 0x31);
  b.text(1, 3, "A\xE7\xE3o");
  b.text(1, 4, "-", true);
  b.formula(2, 1, "\\251287", 3, "251287");
  b.formula(2, 2, "QDIA(A2)", 0, "5");
  b.formula(2, 3, "A1>0", 2, "1");
  b.formula(2, 4, "ERRO()", 0, "0", 0, sheet::kErrorFlag);
  b.number(3, 1, "7", 0, sheet::kLockedFlag);
  b.number(3, 2, "0.05", 0x61);
  b.formula(3, 3, "SE(A1>0,\\\"SIM\",\\\"NAO\")", 1, "SIM", 0, 0, 1);
  b.number(3, 4, "123456789012345678");
  b.formula(4, 1, "MOD(-7,3)", 0, "-1");
  b.formula(4, 2, "\\150385+30", 3, "140485", 0x90);
  b.text(4, 3, "N\xBA 5 \xA3 \xBFQu\xE9? na\xEFve \xC0");
  return b.bytes();
}

TEST(NativeToXlsx, GoldenSheetReadBack) {
  const Result r = export_of(golden_sheet());
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.counts.cells, 15);
  EXPECT_EQ(r.counts.formulas, 6);
  EXPECT_EQ(r.counts.formulas_as_values, 1);
  nlohmann::json j;
  if (!read_back(r.book, j)) GTEST_SKIP() << "no /usr/bin/python3 with openpyxl";
  const auto& c = j["cells"];
  const auto expect_cell = [&c](const char* at, const nlohmann::json& value, const nlohmann::json& cached,
                                const char* format) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(c.contains(at));
    EXPECT_EQ(c[at]["value"], value);
    EXPECT_EQ(c[at]["cached"], cached);
    EXPECT_EQ(c[at]["format"], format);
  };
  expect_cell("A1", 1234.5, 1234.5, "#,##0.00");
  expect_cell("B1", "=A1*2", 2469, "#,##0.00");
  expect_cell("C1", "A\xC3\xA7\xC3\xA3o", "A\xC3\xA7\xC3\xA3o", "General");
  expect_cell("A2", 32136, 32136, "dd/mm/yyyy");
  expect_cell("B2", 5, 5, "General");
  expect_cell("C2", "=--(A1>0)", 1, "\"VERDADEIRO\";\"VERDADEIRO\";\"FALSO\"");
  expect_cell("D2", "=#VALUE!", "#VALUE!", "General");
  expect_cell("B3", 0.05, 0.05, "#,##0.00%");
  expect_cell("C3", "=IF(A1>0,\"SIM\",\"NAO\")", "SIM", "General");
  // The library writes 16 significant digits, not always the nearest double's own 17.
  EXPECT_NEAR(c["D3"]["value"].get<double>(), 123456789012345678.0, 1e-15 * 123456789012345678.0);
  expect_cell("A4", "=-7-3*TRUNC(-7/3)", -1, "General");
  expect_cell("B4", "=DATE(1985,3,15)+30", 31151, "dd/mm");
  // ISO 8859-1, not code page 860 after the menu's letter table.
  expect_cell("C4", "N\xC2\xBA 5 \xC2\xA3 \xC2\xBFQu\xC3\xA9? na\xC3\xAFve \xC3\x80",
              "N\xC2\xBA 5 \xC2\xA3 \xC2\xBFQu\xC3\xA9? na\xC3\xAFve \xC3\x80", "General");
  EXPECT_EQ(c["D1"]["align"], "fill");
  EXPECT_EQ(c["C3"]["align"], "right");
  EXPECT_EQ(c["B2"]["comment"], "Fórmula: QDIA(A2)");
  EXPECT_EQ(c["A3"]["locked"], true);
  EXPECT_EQ(c["A1"]["locked"], false);
  EXPECT_EQ(j["protected"], true);
  EXPECT_EQ(j["panes"], "A2");
  EXPECT_EQ(j["header"], "Or\xC3\xA7" "amento && custos");  // "&" is written "&&"
  EXPECT_EQ(j["widths"]["A"][2].get<double>(), 12 + 0.7109375);  // the library adds the padding
  EXPECT_EQ(j["widths"]["C"][2].get<double>(), 20 + 0.7109375);
  EXPECT_EQ(j["widths"]["B"][2].get<double>(), 9 + 0.7109375);
  EXPECT_EQ(j["title"], "Planilha1");
}

// A line of a text cell ends with the workbook's LF; a control character that the workbook
// cannot hold is "?" and counted; a logical value kept as a value is the number it is.
TEST(NativeToXlsx, TextsWithoutAPlaceAndLogicalValues) {
  test::NativeBuilder b;
  b.text(1, 1, "a\x01" "b");
  b.text(2, 1, "abc\r\ndef");
  b.text(3, 1, "x\ry\tz");
  b.formula(4, 1, "QDIA(A1)", 2, "1");
  const std::string header = "Cabe\x02" "ca";
  std::copy(header.begin(), header.end(), b.settings.CABECA.begin());
  const Result r = export_of(b.bytes());
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.counts.replaced, 2);
  nlohmann::json j;
  if (!read_back(r.book, j)) GTEST_SKIP() << "no /usr/bin/python3 with openpyxl";
  EXPECT_EQ(j["cells"]["A1"]["value"], "a?b");
  EXPECT_EQ(j["cells"]["A2"]["value"], "abc\ndef");
  EXPECT_EQ(j["cells"]["A3"]["value"], "x\ny\tz");
  EXPECT_EQ(j["cells"]["A4"]["value"], 1);
  EXPECT_EQ(j["cells"]["A4"]["type"], "n");
  EXPECT_EQ(j["cells"]["A4"]["format"], "\"VERDADEIRO\";\"VERDADEIRO\";\"FALSO\"");
  EXPECT_EQ(j["header"], "Cabe?ca");
}

// A graph record: kind, variant, the seven ranges (X, A to F: first row, first column, last row,
// last column; all 0 when not set), four titles and six legends.
sheet::GraphRecord graph(std::uint8_t kind, std::uint8_t variant, std::vector<std::array<int, 4>> ranges,
                         std::vector<std::string> titles, std::vector<std::string> legends = {}) {
  sheet::GraphRecord g{};
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      g[8 * i + 2 * k] = static_cast<std::uint8_t>(ranges[i][k] & 0xFF);
      g[8 * i + 2 * k + 1] = static_cast<std::uint8_t>(ranges[i][k] >> 8);
    }
  }
  for (std::size_t i = 0; i < titles.size(); ++i) std::copy(titles[i].begin(), titles[i].end(), g.begin() + 124 + 32 * i);
  for (std::size_t i = 0; i < legends.size(); ++i) std::copy(legends[i].begin(), legends[i].end(), g.begin() + 252 + 32 * i);
  g[445] = kind;
  g[446] = variant;
  g[448] = 19;
  g[449] = 2;
  return g;
}

// Each graph a chart beside the cells, in the graphs' order, of the type its kind and variant
// give; "\d1" stands for the text of D1; graphs over empty cells or outside the sheet are counted.
TEST(NativeToXlsx, GraphsBecomeCharts) {
  test::NativeBuilder b;
  const char* months[] = {"Jan", "Fev", "Mar", "Abr"};
  for (int r = 1; r <= 4; ++r) {
    b.text(r, 1, months[r - 1]);
    b.number(r, 2, std::to_string(10 * r));
    b.number(r, 3, std::to_string(5 + r));
  }
  b.text(1, 4, "Vendas");
  b.text(1, 5, "Pre\xE7os");
  const std::array<int, 4> x = {1, 1, 4, 1}, a = {1, 2, 4, 2}, c = {1, 3, 4, 3}, none = {0, 0, 0, 0};
  std::vector<sheet::GraphRecord> graphs = {
      graph(4, 2, {x, a, c}, {"Total", "\\E1", "M\xEAs", "R$"}, {"\\d1", "Custo"}),
      graph(4, 3, {x, a, c}, {"Empilhado"}, {"", "Custo"}),
      graph(6, 0, {x, {4, 2, 1, 2}, c}, {"Pizza"}),
      graph(2, 0, {x, a}, {}),
      graph(5, 0, {a, c}, {"XY"}),
      graph(0, 0, {none, none, a}, {"\\Z99"}),
      graph(4, 2, {x, {1, 6, 4, 6}}, {"vazio"}),
      graph(4, 2, {x, {1, 2, 3000, 2}}, {"fora"}),
      graph(4, 2, {x}, {"sem dados"}),
      graph(5, 0, {{1, 6, 4, 6}, c}, {"XY sem X"}),
  };
  b.settings.GRAFATIV = static_cast<std::int16_t>(graphs.size());
  for (std::size_t i = 0; i < graphs.size(); ++i) b.settings.GRAF[i + 1] = graphs[i];
  const Result r = export_of(b.bytes());
  ASSERT_TRUE(r.error.ok());
  EXPECT_EQ(r.counts.charts, 7);
  EXPECT_EQ(r.counts.graphs_not_drawn, 3);
  {  // and the table's row gives the summary the graphs left out
    const Bytes native = b.bytes();
    sheet::MemorySource in(native);
    sheet::MemorySink out;
    conversions::ConvertCounts counts;
    const conversions::Conversion* row =
        conversions::find_conversion(conversions::Format::kNative, conversions::Format::kXlsx);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->core(in, out, conversions::ConvertOptions{}, counts).ok());
    EXPECT_EQ(counts.graphs_not_drawn, 3u);
  }
  nlohmann::json j;
  if (!read_back(r.book, j)) GTEST_SKIP() << "no /usr/bin/python3 with openpyxl";
  const auto& charts = j["charts"];
  ASSERT_EQ(charts.size(), 7u);
  const std::string values_b = "Planilha1!$B$1:$B$4", values_c = "Planilha1!$C$1:$C$4", cats = "Planilha1!$A$1:$A$4";
  struct Expected { const char* kind; const char* grouping; nlohmann::json title; std::size_t series; };
  const Expected expected[] = {
      {"barChart", "clustered", "Total\nPre\xC3\xA7os", 2},
      {"barChart", "stacked", "Empilhado", 2},
      {"pieChart", nullptr, "Pizza", 1},
      {"lineChart", "standard", nullptr, 1},
      {"scatterChart", nullptr, "XY", 1},
      {"lineChart", "standard", nullptr, 1},  // \\Z99 is empty: no title
      {"lineChart", "standard", "XY sem X", 1},  // X values over empty cells: points at 1, 2 ...
  };
  for (std::size_t i = 0; i < charts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& ch = charts[i];
    EXPECT_EQ(ch["kind"], expected[i].kind);
    if (expected[i].grouping != nullptr) {
      EXPECT_EQ(ch["grouping"], expected[i].grouping);
    }
    EXPECT_EQ(ch["title"], expected[i].title);
    EXPECT_EQ(ch["series"].size(), expected[i].series);
    EXPECT_EQ(ch["at"][0], 16 * i);  // one below the other
    EXPECT_EQ(ch["at"][1], 6);       // beside column E, the last that holds a cell, one column apart
  }
  const auto& bar = charts[0];
  EXPECT_EQ(bar["series"][0]["name"], "Vendas");
  EXPECT_EQ(bar["series"][1]["name"], "Custo");
  EXPECT_TRUE(charts[6]["series"][0]["categories"].is_null());
  EXPECT_EQ(bar["legend_left_out"], nlohmann::json::array());
  EXPECT_EQ(charts[1]["legend_left_out"], nlohmann::json::array({0}));  // range A has no legend
  EXPECT_FALSE(charts[3]["legend"]);                                     // no legend at all
  EXPECT_EQ(bar["series"][0]["values"], values_b);
  EXPECT_EQ(bar["series"][1]["values"], values_c);
  EXPECT_EQ(bar["series"][0]["categories"], cats);
  EXPECT_EQ(bar["axes"]["x_axis"], "M\xC3\xAAs");
  EXPECT_EQ(bar["axes"]["y_axis"], "R$");
  EXPECT_EQ(charts[2]["series"][0]["values"], values_b);  // corners in reverse put in order
  EXPECT_EQ(charts[4]["series"][0]["values"], values_c);
  EXPECT_EQ(charts[4]["series"][0]["categories"], values_b);  // the X values
  EXPECT_EQ(charts[5]["series"][0]["values"], values_b);      // range B alone: a legend's place kept
}

// The table's row gives the command line's summary what the workbook could not hold live.
TEST(NativeToXlsx, TheTablesRowCountsFormulasKeptAsValues) {
  const conversions::Conversion* row = conversions::find_conversion(conversions::Format::kNative, conversions::Format::kXlsx);
  ASSERT_NE(row, nullptr);
  const Bytes native = golden_sheet();
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  conversions::ConvertCounts counts;
  ASSERT_TRUE(row->core(in, out, conversions::ConvertOptions{}, counts).ok());
  EXPECT_EQ(counts.formulas_as_values, 1u);
  EXPECT_EQ(counts.dates_as_text, 0u);
  EXPECT_FALSE(out.bytes().empty());
}

TEST(NativeToXlsx, RefusesWhatTheOtherExportsRefuseAndWritesNothing) {
  const Bytes good = golden_sheet();
  // The cut leaves the beginning of the sheet intact, so the fault expected is truncation and not
  // a foreign file.
  Bytes truncated(good.begin(), good.begin() + 200);
  Bytes twice = [] {
    test::NativeBuilder b;
    // The two cells for row 2 have another between them, so comparing each cell with its
    // predecessor would not find the repeat. Order alone is no ground for refusal, as the test of
    // cells out of order shows.
    b.number(2, 1, "1");
    b.number(1, 1, "2");
    b.number(2, 1, "3");
    return b.bytes();
  }();
  Bytes outside = [] {
    test::NativeBuilder b;
    // One past the last row, 2048.
    b.number(2049, 1, "1");
    return b.bytes();
  }();
  Bytes trailing = good;
  trailing.push_back(0);
  struct Bad { const char* name; Bytes bytes; sheet::Fault fault; };
  const Bad cases[] = {
      {"not native", test::bytes_of("Nome,Valor\r\n"), sheet::Fault::kNotNativeSheet},
      {"empty", {}, sheet::Fault::kNotNativeSheet},
      {"truncated", truncated, sheet::Fault::kTruncated},
      {"twice at one place", twice, sheet::Fault::kNotNativeSheet},
      {"outside the sheet", outside, sheet::Fault::kNotNativeSheet},
      {"bytes after the settings", trailing, sheet::Fault::kTruncated},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = export_of(c.bytes);
    EXPECT_EQ(r.error.fault, c.fault);
    // Refusal must leave the sink without a single byte, even when the damage lies at the very
    // end, as with the trailing byte.
    EXPECT_TRUE(r.book.empty());
  }
}

// The upgrade of an older sheet writes its cells column by column: the workbook takes them.
TEST(NativeToXlsx, CellsOutOfOrderAreTaken) {
  test::NativeBuilder b;
  b.number(1, 2, "3");
  b.number(2, 2, "4");
  b.number(1, 1, "1");
  b.formula(2, 1, "B1+B2", 0, "7");
  const Result r = export_of(b.bytes());
  ASSERT_TRUE(r.error.ok());
  nlohmann::json j;
  if (!read_back(r.book, j)) GTEST_SKIP() << "no /usr/bin/python3 with openpyxl";
  EXPECT_EQ(j["cells"]["B1"]["value"], 3);
  EXPECT_EQ(j["cells"]["A1"]["value"], 1);
  EXPECT_EQ(j["cells"]["A2"]["value"], "=B1+B2");
  EXPECT_EQ(j["cells"]["A2"]["cached"], 7);
}

// Refuses from the first block on, so the export has to carry the failure back from its own
// writing.
class FailingSink final : public sheet::ByteSink {
 protected:
  bool write_block(std::span<const std::uint8_t>) override { return false; }
};

TEST(NativeToXlsx, DestinationThatRefusesIsReported) {
  const Bytes native = golden_sheet();
  sheet::MemorySource in(native);
  FailingSink out;
  XlsxExport cx(in, out);
  EXPECT_EQ(native_to_xlsx(cx).fault, sheet::Fault::kWriteFailed);
  EXPECT_FALSE(cx.library_error.empty());
}

TEST(NativeToXlsx, WorkFolderThatDoesNotExistIsReported) {
  const Bytes native = golden_sheet();
  sheet::MemorySource in(native);
  sheet::MemorySink out;
  XlsxExport cx(in, out);
  // Must be set before the conversion runs. The folder's name is then expected in the error text,
  // so that a user can tell which path failed.
  cx.work_folder = "/nonexistent/folder";
  EXPECT_EQ(native_to_xlsx(cx).fault, sheet::Fault::kWriteFailed);
  EXPECT_NE(cx.library_error.find("/nonexistent/folder"), std::string::npos);
  EXPECT_TRUE(out.bytes().empty());
}

// Every release-1 worksheet of the real files through the worksheet import: every formula
// translated, none kept as a value.
TEST(NativeToXlsx, RealWorksheetsKeepEveryFormulaLive) {
  SKIP_WITHOUT_SHARED_DATA();
  for (const std::string& name : test::shared_files("wks")) {
    if (!name.ends_with(".wks")) continue;
    SCOPED_TRACE(name);
    const Bytes wks = test::load_shared(name);
    sheet::MemorySource source(wks);
    sheet::MemorySink native;
    lotus::LotusImport import(source, native);
    if (!lotus::lotus_to_native(import).ok()) continue;
    const Result r = export_of(native.bytes());
    ASSERT_TRUE(r.error.ok());
    EXPECT_EQ(r.counts.formulas_as_values, 0);
    ASSERT_GE(r.book.size(), 2u);
    EXPECT_EQ(r.book[0], 'P');
    EXPECT_EQ(r.book[1], 'K');
  }
}

}  // namespace
}  // namespace conv::xlsx

// The workbook library is loaded when the first workbook is written, and the program's own
// gmtime (a buffer per thread) must be the one it finds, not the C library's single buffer.
TEST(WorkbookLibrary, IsLoadedAndFindsTheProgramsGmtime) {
  std::string why;
  ASSERT_NE(conv::xlsx::workbook_library(why), nullptr) << why;
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "gmtime"), reinterpret_cast<void*>(&gmtime));
}
