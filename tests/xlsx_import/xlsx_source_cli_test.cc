// Workbooks as a source of `slvconv convert`, through the program itself: the round trip of the
// native sheets of the test data through the export and back, the worksheet picked with
// --sheet and told in the summary, and hostile workbooks refused with nothing written.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "xlsx_import/zip_of.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using conv::test::Bytes;
using conv::test::Outcome;
using conv::test::read_file;
using conv::test::run_program;
using conv::test::TempDir;
using conv::test::write_file;
using nlohmann::json;
using testing::HasSubstr;

std::string data(const std::string& relative) { return std::string(SLVCONV_TEST_DATA) + "/" + relative; }

// The cells of a native sheet as `slvconv dump --json` tells them, by name.
std::map<std::string, json> cells_of(const TempDir& folder, const std::string& sheet) {
  const Outcome r = run_program(folder, {"dump", "--json", sheet});
  std::map<std::string, json> cells;
  const json j = json::parse(r.out, nullptr, false);
  if (j.is_discarded()) {
    ADD_FAILURE() << sheet << ": dump gave no JSON: " << r.err;
    return cells;
  }
  for (const json& c : j["cells"]) cells[c["cell"].get<std::string>()] = c;
  return cells;
}

json settings_of(const TempDir& folder, const std::string& sheet) {
  return json::parse(run_program(folder, {"dump", "--json", sheet}).out, nullptr, false)["settings"];
}

// A number's value text as a double; the export keeps a double, so a stored value of more
// than 16 digits comes back as its nearest 16-digit decimal.
bool same_number(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char* end_a = nullptr;
  char* end_b = nullptr;
  const double x = std::strtod(a.c_str(), &end_a), y = std::strtod(b.c_str(), &end_b);
  if (*end_a != 0 || *end_b != 0) return false;
  return std::fabs(x - y) <= 1e-15 * std::max(std::fabs(x), std::fabs(y));
}

// The format kinds that mean the same display: general and none; an integer is fixed with no
// decimals (the export writes "0" for both).
std::string format_kind(const json& f) {
  if (f.is_null()) return "none";
  const std::string k = f["kind"].get<std::string>();
  if (k == "general") return "none";
  if (k == "integer") return "fixed";
  return k;
}

// What differs on the way native -> xlsx -> native, cell by cell, and why. Anything else that
// differs fails the test.
struct Known {
  const char* sheet;
  const char* cell;
  const char* field;
  const char* before;  // "" for any
  const char* after;
  const char* why;
};
const Known kKnown[] = {
    {"lo-testfiles-empty-cells-to-paste", "B2", "cell", "", "absent", "the export writes an empty text as a styled blank cell, which is no cell"},
    {"lo-testfiles-empty-cells-to-paste", "B3", "cell", "", "absent", "the same"},
    {"v1-every_function", "A4", "formula", "(!(A1>2))", "!A1>2", "parentheses that change nothing"},
    {"v1-every_function", "A5", "formula", "(A1|B1|C1)", "A1|B1|C1", "the same"},
    {"v1-every_function", "A6", "formula", "(A1>0&(B1|C1))", "A1>0&(B1|C1)", "the same"},
    {"v1-every_function", "A8", "formula", "SE((A1>0&B1<1),MAX(A1:A3)**2,-0.5)", "SE(A1>0&B1<1,MAX(A1:A3)**2,-0.5)", "the same"},
    {"v1-every_function", "A7", "formula", "INDIC(3,A1:B3,C1,1)", "ERRO()", "the export keeps it as its value (an error)"},
    {"v1-every_function", "A6", "format", "bar", "none", "the workbook has no bar format"},
    {"v1-every_function", "A12", "format", "bar", "none", "the same"},
    {"v1-every_function", "B1", "format", "none", "currency", "the export writes the window's format on a cell of none"},
    {"v1-corpus_1", "A1", "format", "none", "scientific", "the same"},
    {"sample", "B61", "formula", "!(A1>0)", "!A1>0", "parentheses that change nothing"},
    {"sample", "B77", "formula", "QDIA(A1)", "1", "the export keeps it as its value"},
};

const Known* known(const std::string& sheet, const std::string& cell, const std::string& field, const std::string& before,
                   const std::string& after, std::set<const Known*>& seen) {
  for (const Known& k : kKnown) {
    if (sheet == k.sheet && cell == k.cell && field == k.field && (*k.before == 0 || before == k.before) &&
        after == k.after) {
      seen.insert(&k);
      return &k;
    }
  }
  return nullptr;
}

std::string shown(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

TEST(XlsxSource, EveryNativeSheetOfTheTestDataAndBack) {
  TempDir folder;
  std::vector<std::string> sheets;
  for (const char* dir : {"sheet/seeds", "xlsx/seeds", "dump/seeds"}) {
    for (const auto& e : fs::directory_iterator(data(dir))) {
      const std::string base = e.path().stem().string();
      fs::copy_file(e.path(), folder.file(base + ".slv"));
      sheets.push_back(base);
    }
  }
  for (const auto& e : fs::directory_iterator(data("oldsheet/seeds"))) {
    const std::string base = "v1-" + e.path().stem().string();
    run_program(folder, {"convert", "--from", "slv1", "--to", "slv", e.path().string(), base + ".slv"});
    if (fs::exists(folder.file(base + ".slv"))) sheets.push_back(base);
  }
#ifdef SLVCONV_XLSX_DRIVER
  // A sheet of every function the export translates, with stored values worked out apart.
  ASSERT_EQ(run_program(folder, {"sample", "sample.slv", "sample.exp"}, {.program = SLVCONV_XLSX_DRIVER}).status, 0);
  sheets.push_back("sample");
#endif
  std::set<const Known*> seen;
  int compared = 0, formulas = 0;
  for (const std::string& base : sheets) {
    SCOPED_TRACE(base);
    const Outcome out = run_program(folder, {"convert", base + ".slv", base + ".xlsx"});
    if (out.status != 0) {
      // A damaged sheet the export refuses (the dump's fixture of a bad record) has no way back.
      EXPECT_THAT(out.err, HasSubstr("recusado")) << out.err;
      EXPECT_FALSE(fs::exists(folder.file(base + ".xlsx")));
      continue;
    }
    const Outcome back = run_program(folder, {"convert", base + ".xlsx", base + ".back.slv"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_THAT(back.err, testing::Not(HasSubstr("folha")));  // one worksheet: nothing to tell
    const auto a = cells_of(folder, base + ".slv");
    const auto b = cells_of(folder, base + ".back.slv");
    const auto differs = [&](const std::string& cell, const std::string& field, const std::string& before,
                             const std::string& after) {
      if (known(base, cell, field, before, after, seen) == nullptr) {
        ADD_FAILURE() << base << " " << cell << " " << field << ": " << before << " -> " << after;
      }
    };
    for (const auto& [name, x] : a) {
      const auto it = b.find(name);
      if (it == b.end()) {
        differs(name, "cell", x["kind"].get<std::string>(), "absent");
        continue;
      }
      const json& y = it->second;
      ++compared;
      if (x["kind"] != y["kind"]) differs(name, "kind", shown(x["kind"]), shown(y["kind"]));
      const std::string vx = shown(x["value"]), vy = shown(y["value"]);
      if (vx != vy && !(x["kind"] == "number" && same_number(vx, vy))) differs(name, "value", vx, vy);
      if (x["error"] != y["error"]) differs(name, "error", shown(x["error"]), shown(y["error"]));
      // A cell marked both in error and not available holds one error value in the workbook.
      if (x["not_available"] != y["not_available"] && !x["error"].get<bool>()) {
        differs(name, "not_available", shown(x["not_available"]), shown(y["not_available"]));
      }
      if (!x["formula"].is_null() && x["kind"] != "text") {
        ++formulas;
        if (x["formula"] != y["formula"]) differs(name, "formula", shown(x["formula"]), shown(y["formula"]));
      }
      // A text's own alignment is the left: the export writes nothing for it.
      const bool text_left = (x["kind"] == "text" || x["kind"] == "repeated_text") && x["alignment"] == "left" && y["alignment"] == "default";
      if (x["alignment"] != y["alignment"] && !text_left) {
        differs(name, "alignment", shown(x["alignment"]), shown(y["alignment"]));
      }
      const bool dated = x["kind"] == "date" || y["kind"] == "date";
      if (format_kind(x["format"]) != format_kind(y["format"]) && !dated) {
        differs(name, "format", format_kind(x["format"]), format_kind(y["format"]));
      }
    }
    for (const auto& [name, y] : b) {
      if (a.count(name) == 0) differs(name, "cell", "absent", y["kind"].get<std::string>());
    }
    // Widths come back as they were; a width of the default is no width of its own.
    const json sa = settings_of(folder, base + ".slv"), sb = settings_of(folder, base + ".back.slv");
    const int default_width = sa["windows"][0]["column_width"].get<int>();
    for (const auto& [column, width] : sa["column_widths"].items()) {
      const int w = width.get<int>();
      if (w == default_width || (default_width == 0 && w == 9)) continue;
      EXPECT_EQ(sb["column_widths"].value(column, json()), width) << "column " << column;
    }
  }
  EXPECT_GT(compared, 200);
  EXPECT_GT(formulas, 100);
  for (const Known& k : kKnown) {
#ifndef SLVCONV_XLSX_DRIVER
    if (std::string(k.sheet) == "sample") continue;
#endif
    EXPECT_EQ(seen.count(&k), 1u) << "a known difference no longer seen: " << k.sheet << " " << k.cell << " " << k.field;
  }
}

const char* const kThree = "xlsx_import/seeds/openpyxl_three_sheets.xlsx";

TEST(XlsxSource, TheSheetTakenByNameOrNumberIsTold) {
  TempDir folder;
  fs::copy_file(data(kThree), folder.file("livro.xlsx"));
  const struct {
    std::vector<std::string> option;
    const char* sheet;   // the name in the summary
    const char* first;   // the first cell's name and value
    const char* counted;  // words of the counts, or ""
  } cases[] = {
      {{}, "Resumo", "A1", "1 f\xC3\xB3rmula sem valor calculado escrita como erro"},
      {{"--sheet", "2"}, "Dados", "A1", "2 f\xC3\xB3rmulas sem valor calculado escritas como erro"},
      {{"--sheet", "Dados"}, "Dados", "A1", "2 f\xC3\xB3rmulas"},
      {{"--sheet", "3"}, "Notas", "C5", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sheet);
    std::vector<std::string> args = {"convert", "-f"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.insert(args.end(), {"livro.xlsx", "livro.slv"});
    const Outcome r = run_program(folder, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(std::string("livro.xlsx: ") + (*c.counted ? c.counted : "")));
    EXPECT_THAT(r.err, HasSubstr(std::string("folha ") + c.sheet));
    EXPECT_THAT(r.err, HasSubstr("1 convertido, 0 recusados, 0 com falha"));
    const auto cells = cells_of(folder, "livro.slv");
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.begin()->first, c.first);
  }
  // The first sheet: its texts, logical value and date; the formula on another sheet, without a
  // cached value, an error cell; the frozen pane as titles and the width.
  run_program(folder, {"convert", "-f", "livro.xlsx", "livro.slv"});
  const auto cells = cells_of(folder, "livro.slv");
  EXPECT_EQ(cells.at("A2")["value"], "A\xC3\xA7\xC3\xA3o");
  EXPECT_EQ(cells.at("B2")["kind"], "logical");
  EXPECT_EQ(cells.at("A3")["kind"], "date");
  EXPECT_EQ(cells.at("B1")["error"], true);
  const json s = settings_of(folder, "livro.slv");
  EXPECT_EQ(s["windows"][0]["title_rows"], json::parse(R"([1,1])"));
  EXPECT_EQ(s["column_widths"]["A"], 13);
  // The protected sheet's locks are in force.
  run_program(folder, {"convert", "-f", "--sheet", "Dados", "livro.xlsx", "dados.slv"});
  EXPECT_EQ(settings_of(folder, "dados.slv")["windows"][0]["locks_on"], true);
  EXPECT_EQ(cells_of(folder, "dados.slv").at("B1")["formula"], "ARRED(1,A1*A2)");

  // A worksheet the workbook does not have: refused, nothing written.
  for (const char* which : {"4", "0", "Outra", "dados"}) {
    const Outcome r = run_program(folder, {"convert", "--sheet", which, "livro.xlsx", "nada.slv"});
    EXPECT_EQ(r.status, 1) << which;
    EXPECT_THAT(r.err, HasSubstr("livro.xlsx: N\xC3\xA3o e' um arquivo XLSX")) << which;
    EXPECT_THAT(r.err, HasSubstr("0 convertidos, 1 recusado")) << which;
    EXPECT_FALSE(fs::exists(folder.file("nada.slv"))) << which;
  }
  // One worksheet: the summary names none.
  fs::copy_file(data("xlsx_import/seeds/xlsxwriter_formulas.xlsx"), folder.file("um.xlsx"));
  const Outcome one = run_program(folder, {"convert", "um.xlsx"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_THAT(one.err, testing::Not(HasSubstr("folha")));
  EXPECT_THAT(one.err, HasSubstr("um.xlsx: 1 f\xC3\xB3rmula sem forma nativa fiel mantida como valor"));
  const auto um = cells_of(folder, "um.slv");
  EXPECT_EQ(um.at("B1")["formula"], "SOM(A1:A2)");
  EXPECT_EQ(um.at("B4")["not_available"], true);
  EXPECT_EQ(um.at("B5")["formula"], "-3.5");  // VLOOKUP: its cached value
}

using Parts = conv::test::ZipParts;

using conv::test::zip_of;

Parts workbook_parts(const std::string& sheet) {
  return {
      {"_rels/.rels",
       R"(<Relationships><Relationship Id="r" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml", R"(<workbook><sheets><sheet name="S" r:id="r1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="r1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheet},
  };
}

TEST(XlsxSource, HostileWorkbooksWriteNothingAndSayWhy) {
  TempDir folder;
  const std::string rows = R"(<row r="1"><c r="A1"><v>1</v></c></row>)";
  const Bytes good = read_file(data(kThree));
  Parts doctype = workbook_parts("<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
  doctype["xl/workbook.xml"] = R"(<!DOCTYPE w [<!ENTITY a "aaaaaaaaaa">]><workbook>&a;</workbook>)";
  Parts bad_index = workbook_parts(R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>7</v></c></row></sheetData></worksheet>)");
  bad_index["xl/sharedStrings.xml"] = "<sst><si><t>um</t></si></sst>";
  const struct {
    const char* name;
    Bytes bytes;
    const char* why;  // in the message
  } cases[] = {
      {"texto.xlsx", conv::test::bytes_of("not a workbook\n"), "N\xC3\xA3o e' um arquivo XLSX"},
      {"cortado.xlsx", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
       "N\xC3\xA3o e' um arquivo XLSX"},
      {"doctype.xlsx", zip_of(doctype), "xl/workbook.xml"},
      {"malformado.xlsx", zip_of(workbook_parts("<worksheet><sheetData>" + rows)), "xl/worksheets/sheet1.xml"},
      {"indice.xlsx", zip_of(bad_index), "xl/worksheets/sheet1.xml"},
      {"vazio.xlsx", zip_of({{"a.txt", "a"}}), "N\xC3\xA3o e' um arquivo XLSX"},
  };
  const Bytes before = conv::test::bytes_of("a sheet that was here before");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder.file(c.name), c.bytes);
    const std::string target = std::string(c.name) + ".slv";
    const Outcome fresh = run_program(folder, {"convert", c.name, target});
    EXPECT_EQ(fresh.status, 1);
    EXPECT_THAT(fresh.err, HasSubstr(std::string(c.name) + ": N\xC3\xA3o e' um arquivo XLSX ("));
    EXPECT_THAT(fresh.err, HasSubstr(c.why));
    EXPECT_THAT(fresh.err, HasSubstr("0 convertidos, 1 recusado, 0 com falha"));
    EXPECT_FALSE(fs::exists(folder.file(target)));
    // An existing destination is left as it was.
    write_file(folder.file(target), before);
    const Outcome forced = run_program(folder, {"convert", "-f", c.name, target});
    EXPECT_EQ(forced.status, 1);
    EXPECT_EQ(read_file(folder.file(target)), before);
  }
  // Nothing but the sources and the kept destinations is in the folder: no temporary file left.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 2 * static_cast<int>(std::size(cases)));
}

}  // namespace
