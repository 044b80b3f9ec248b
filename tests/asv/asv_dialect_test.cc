#include "asv/asv_dialect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "asv/asv_export.h"
#include "asv/asv_import.h"
#include "support/fixtures.h"

namespace conv::asv {
namespace {

using test::Bytes;

struct Dialect {
  char separator, decimal;
  bool thousands;
  bool operator==(const Dialect&) const = default;
};
void PrintTo(const Dialect& d, std::ostream* os) {
  *os << "'" << (d.separator == '\t' ? 'T' : d.separator) << "' '" << d.decimal << "'" << (d.thousands ? " thousands" : "");
}

Dialect found_in(const Bytes& text, DialectGiven given = {}) {
  const FoundDialect f = find_dialect(text, true, given);
  return {static_cast<char>(f.dialect.separator), static_cast<char>(f.dialect.decimal), f.dialect.thousands};
}

// The cells of the import of `text` in `dialect`, by name: "N:1234.56" for a number (its
// formula's text), "T:abc" for a text.
std::map<std::string, std::string> cells_of(const Bytes& text, const AsvDialect& dialect) {
  sheet::MemorySource in(text);
  sheet::MemorySink out;
  AsvImport cx(in, out);
  cx.dialect = dialect;
  EXPECT_TRUE(asv_to_native(cx).ok());
  std::map<std::string, std::string> cells;
  for (const test::Entry& e : test::entries_of(out.bytes())) {
    std::string name(1, static_cast<char>('A' + e.column - 1));
    name += std::to_string(e.row);
    const Bytes& r = e.record;
    if (r[0] == sheet::kText) {
      cells[name] = "T:" + std::string(reinterpret_cast<const char*>(r.data() + 6));
    } else {
      std::string code;
      for (std::size_t i = 17; i + 1 < r.size() && r[i] != 0xFF && r[i] != 0xBF; ++i) code += static_cast<char>(r[i]);
      cells[name] = std::string("N:") + ((r[6] & 0x80) ? "-" : "") + code;
    }
  }
  return cells;
}

std::map<std::string, std::string> cells_of(std::string_view text, const AsvDialect& dialect) {
  return cells_of(test::bytes_of(text), dialect);
}

// The same sheet (tests/data/asv/vendas.fods) as two spreadsheet programs set to Portuguese
// write it with each separator: found without being told, every value as the programs show
// it, the coordinates with both their quotes.
TEST(FindDialect, FilesOfSpreadsheetPrograms) {
  struct Case {
    const char* file;
    Dialect dialect;
  };
  const Case cases[] = {
      {"libreoffice_semicolon.csv", {';', ',', true}}, {"libreoffice_comma.csv", {',', ',', true}},
      {"libreoffice_tab.csv", {'\t', ',', true}},      {"gnumeric_semicolon.csv", {';', ',', true}},
      {"gnumeric_comma.csv", {',', ',', true}},        {"gnumeric_tab.csv", {'\t', ',', true}},
  };
  const std::map<std::string, std::string> shown = {
      {"A1", "T:Produto"},          {"B1", "T:Pre\xC3\xA7o"},   {"A2", "T:Caf\xC3\xA9"},
      {"B2", "N:12.5"},             {"C2", "N:3"},              {"D2", "N:37.5"},
      {"A3", "T:A\xC3\xA7\xC3\xBA" "car, refinado"},            {"B3", "N:1234.56"},
      {"C3", "N:-2"},               {"D3", "N:-2469.12"},       {"A4", "T:P\xC3\xA3o \"franc\xC3\xAAs\""},
      {"B4", "N:0.25"},             {"C4", "N:10"},             {"A5", "T:Local"},
      {"B5", "T:37\xC2\xB0" "36'37.8\"N 121\xC2\xB0" "2'17.9\"W"}, {"C5", "N:-3.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes text = test::load_fixture(std::string("asv/") + c.file);
    EXPECT_EQ(found_in(text), c.dialect);
    const FoundDialect f = find_dialect(text, true, {});
    const auto cells = cells_of(text, f.dialect);
    for (const auto& [name, value] : shown) EXPECT_EQ(cells.at(name), value) << name;
    EXPECT_THAT(cells.at("D4"), testing::StartsWith("N:1000000"));
    // Told the dialect, the import reads the same.
    const DialectGiven given{f.dialect.separator, f.dialect.decimal};
    EXPECT_EQ(found_in(text, given), c.dialect);
  }
  // This one leaves a field with its separator unquoted: two cells, as the programs read it.
  const auto gnumeric = cells_of(test::load_fixture("asv/gnumeric_semicolon.csv"),
                                 find_dialect(test::load_fixture("asv/gnumeric_semicolon.csv"), true, {}).dialect);
  EXPECT_EQ(gnumeric.at("D5"), "T:a");
  EXPECT_EQ(gnumeric.at("E5"), "T:b|c");
}

TEST(FindDialect, AmbiguousAndOddTexts) {
  struct Case {
    const char* what;
    std::string_view text;
    Dialect dialect;
  };
  const Case cases[] = {
      {"one column of texts", "Nome\r\nAna Maria\r\nJos\xC3\xA9\r\n", {',', '.', false}},
      {"a comma only inside quotes", "\"Silva, Ana\"\r\n\"Souza, Bia\"\r\n", {',', '.', false}},
      {"a comma inside quotes beside semicolons", "\"Silva, Ana\";12,5\r\n\"Souza, Bia\";3\r\n", {';', ',', true}},
      {"a header of texts, numbers below, semicolons", "Produto;Pre\xC3\xA7o\r\nCaf\xC3\xA9;12,50\r\nP\xC3\xA3o;0,25\r\n",
       {';', ',', true}},
      {"a header of texts, numbers below, commas", "Nome,Valor\r\nAna,12.5\r\nBia,3\r\n", {',', '.', false}},
      {"tabs with decimal points", "Nome\tValor\nAna\t12.5\nBia\t3\n", {'\t', '.', false}},
      {"a tie of counts goes to the semicolon", "1,5;2,5\r\n3,5;4,5\r\n", {';', ',', true}},
      {"lines that disagree", "a;b;c\r\n1,2\r\nx;y;z\r\n", {';', ',', true}},
      {"a dot that groups no thousands turns them off", "a;1.234,5\r\nb;12.5\r\nc;1,5\r\n", {';', ',', false}},
      {"thousands dots in every dotted number", "a;1.234,5\r\nb;2.000\r\nc;-12.345.678\r\n", {';', ',', true}},
      {"a byte order mark", "\xEF\xBB\xBF" "a;b\r\n1;2\r\n", {';', ',', true}},
      {"more points than commas", "a;1.5\r\nb;2.25\r\nc;3,5\r\n", {';', '.', false}},
      {"bars are never found", "a|b\r\nc|d\r\n", {',', '.', false}},
      {"empty", "", {',', '.', false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(found_in(test::bytes_of(c.text)), c.dialect);
  }
  // Only what the head holds counts: a last line cut by its end is left out unless the text
  // ends there.
  const Bytes cut = test::bytes_of("a;b\r\n1;2\r\n1.5;2.5");
  EXPECT_EQ(find_dialect(cut, false, {}).dialect.decimal, ',');
  EXPECT_EQ(find_dialect(cut, true, {}).dialect.decimal, '.');
  // Given, a separator is kept and the decimal mark is found for it.
  EXPECT_EQ(found_in(test::bytes_of("a,b\r\n1,5\r\n"), {';', 0}), (Dialect{';', ',', true}));
  EXPECT_EQ(found_in(test::bytes_of("a;b\r\n1;5\r\n"), {0, '.'}), (Dialect{';', '.', false}));
}

TEST(FindDialect, WordsForTheSummary) {
  const auto words = [](std::string_view text, DialectGiven given = {}) {
    return found_words(find_dialect(test::bytes_of(text), true, given));
  };
  EXPECT_EQ(words("a,b\r\n1.5,2\r\n"), "");  // the plain dialect goes unsaid
  EXPECT_EQ(words("a;b\r\n1,5;2\r\n"), "separador \";\" e decimal \",\" encontrados");
  EXPECT_EQ(words("a\tb\r\n1.234,5\t2\r\n"), "separador tabula\xC3\xA7\xC3\xA3o, decimal \",\" e ponto de milhar encontrados");
  EXPECT_EQ(words("a;b\r\n1,5;2\r\n", {';', 0}), "decimal \",\" encontrado");
  EXPECT_EQ(words("a;b\r\n1,5;2\r\n", {';', ','}), "");
}

TEST(NumberText, DecimalCommaAndThousands) {
  struct Case {
    std::string_view field;
    bool thousands;
    std::string_view number;  // empty: no number in the dialect
  };
  const Case cases[] = {
      {"12,50", false, "12.50"},       {"-0,5", false, "-0.5"},         {",25", false, ".25"},
      {"1,5E3", false, "1.5E3"},       {"1.234,56", true, "1234.56"},  {"1.234,56", false, ""},
      {"-12.345.678,9", true, "-12345678.9"}, {"1.234", true, "1234"}, {"12.5", true, ""},
      {"1234.567,8", true, ""},        {"1.23,4", true, ""},            {"1,234.5", true, ""},
      {".123", true, ""},              {"1.234,5.6", true, ""},         {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const AsvDialect d{.separator = ';', .decimal = ',', .thousands = c.thousands, .menu_quotes = false};
    std::string out(c.field.size(), '\0');
    out.resize(number_text_of(d, c.field, out.data()));
    EXPECT_EQ(out, c.number);
  }
}

// Quotes inside a field: by the menu's rule every quote outside quotes opens them; by the
// other only one that begins the field does, and the rest are characters of the field.
TEST(ImportDialect, QuotesAndNumbers) {
  constexpr AsvDialect kComma{.menu_quotes = false};
  constexpr AsvDialect kSemicolon{.separator = ';', .decimal = ',', .thousands = true, .menu_quotes = false};
  constexpr AsvDialect kTabs{.separator = kTab, .decimal = ',', .thousands = false, .menu_quotes = false};
  constexpr AsvDialect kBars{.separator = '|', .decimal = '.', .thousands = false, .menu_quotes = false};
  struct Case {
    const char* what;
    AsvDialect dialect;
    std::string_view text;
    std::map<std::string, std::string> cells;
  };
  const Case cases[] = {
      {"coordinates keep both quotes", kComma, "37\xC2\xB0" "36'37.8\"N 121\xC2\xB0" "2'17.9\"W,1",
       {{"A1", "T:37\xC2\xB0" "36'37.8\"N 121\xC2\xB0" "2'17.9\"W"}, {"B1", "N:1"}}},
      {"... where the menu's rule drops the second", kMenuDialect, "37'37.8\"N 121'17.9\"W,1",
       {{"A1", "T:37'37.8\"N 121'17.9W"}, {"B1", "N:1"}}},
      {"a separator after an odd quote ends the field", kComma, "ab\"c,d\"e\r\n2",
       {{"A1", "T:ab\"c"}, {"B1", "T:d\"e"}, {"A2", "N:2"}}},
      {"... which the menu's rule joins", kMenuDialect, "ab\"c,d\"e\r\n2", {{"A1", "T:ab\"c,de"}, {"A2", "N:2"}}},
      {"doubled quotes", kComma, "\"a\"\"b\",\"\"\"\"", {{"A1", "T:a\"b"}, {"B1", "T:\""}}},
      {"text after the closing quote, a quote in it", kComma, "\"ab\"c\"d", {{"A1", "T:abc\"d"}}},
      {"a quote after blanks begins the field", kComma, "  \"a,b\" ,c", {{"A1", "T:a,b"}, {"B1", "T:c"}}},
      {"semicolons and decimal commas", kSemicolon, "Caf\xC3\xA9;12,50;1.234,56;-3;1,5E2;12.5;1,2,3",
       {{"A1", "T:Caf\xC3\xA9"}, {"B1", "N:12.50"}, {"C1", "N:1234.56"}, {"D1", "N:-3"}, {"E1", "N:1.5E2"},
        {"F1", "T:12.5"}, {"G1", "T:1,2,3"}}},
      {"a quoted decimal comma number is a number", kSemicolon, "\"12,5\";\"1.234,5\";\"7\";\"12,5\"x;\"1,5 \"",
       {{"A1", "N:12.5"}, {"B1", "N:1234.5"}, {"C1", "T:7"}, {"D1", "T:12,5x"}, {"E1", "T:1,5 "}}},
      {"tabs", kTabs, "a b\t1,5\t\t\"x\ty\"\r\n1.234,5\t2", {{"A1", "T:a b"}, {"B1", "N:1.5"}, {"D1", "T:x\ty"},
                                                          {"A2", "T:1.234,5"}, {"B2", "N:2"}}},
      {"bars", kBars, "a,b|1.5|\"c|d\"", {{"A1", "T:a,b"}, {"B1", "N:1.5"}, {"C1", "T:c|d"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cells_of(c.text, c.dialect), c.cells);
  }
}

}  // namespace
}  // namespace conv::asv
