// The command line through the program itself: run with arguments in a temporary folder, its
// standard output, standard error and exit status read back.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "support/run_program.h"

namespace {

using conv::test::Bytes;
using conv::test::Outcome;
using conv::test::run_program;
using conv::test::text_of;
using testing::HasSubstr;

// Counts line ends, so a last line without one is not counted.
std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// A sheet put together from the golden fixtures: header, cells, marker, no graphs, settings.
Bytes golden_sheet() {
  Bytes b = conv::test::load_fixture("sheet/header.hex");
  for (const Bytes& part : {conv::test::load_fixture("dump/cells.hex"), Bytes{0, 0, 0, 0, 0, 0, 0, 0},
                            conv::test::load_fixture("sheet/default_settings.hex")}) {
    b.insert(b.end(), part.begin(), part.end());
  }
  return b;
}

TEST(CommandLine, HelpAndVersion) {
  conv::test::TempDir dir;
  const Outcome help = run_program(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("slvconv dump [--json] ARQ"));
  EXPECT_EQ(help.err, "");
  const Outcome version = run_program(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "slvconv 1.1\n");
}

// A usage error is exit status 2 and one line on standard error, before anything is read.
TEST(CommandLine, UsageErrors) {
  conv::test::TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {"--nothing"}, {"nothing"}, {"dump"}, {"dump", "--json"}, {"dump", "a.slv", "b.slv"},
      {"dump", "--xml", "a.slv"}, {""},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome r = run_program(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(r.err), 1u);
    EXPECT_THAT(r.err, testing::StartsWith("slvconv: "));
  }
}

TEST(Dump, MissingFile) {
  conv::test::TempDir dir;
  const Outcome r = run_program(dir, {"dump", "NADA.SLV"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, testing::StartsWith("NADA.SLV: Arquivo origem não existe"));
  EXPECT_EQ(lines(r.err), 1u);
}

TEST(Dump, GoldenSheetForPeople) {
  conv::test::TempDir dir;
  conv::test::write_file(dir.file("CELLS.SLV"), golden_sheet());
  const Outcome r = run_program(dir, {"dump", "CELLS.SLV"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text_of(conv::test::load_fixture("dump/cells.txt")));
}

// Standard input is "-"; the JSON names every cell of the file in its order.
TEST(Dump, JsonParsesBack) {
  conv::test::TempDir dir;
  conv::test::write_file(dir.file("CELLS.SLV"), golden_sheet());
  const Outcome r = run_program(dir, {"dump", "--json", "-"}, {.input = dir.file("CELLS.SLV")});
  EXPECT_EQ(r.status, 0);
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["file"], "-");
  ASSERT_EQ(j["cells"].size(), 10u);
  EXPECT_EQ(j["cells"][0]["cell"], "A1");
  EXPECT_EQ(j["cells"][0]["formula"], "A1+2*B3");
  EXPECT_EQ(j["cells"][9]["cell"], "IV2048");
  EXPECT_EQ(j["settings"]["windows"][0]["column_width"], 9);
  EXPECT_TRUE(j["problems"].empty());
}

// Sheets that other programs' files became: every cell is listed, nothing is wrong.
TEST(Dump, SeedSheets) {
  conv::test::TempDir dir;
  for (const char* name : {"lo-testfiles-empty-cells-to-paste.SLV", "sheetjs-quattro-write.SLV"}) {
    SCOPED_TRACE(name);
    const Bytes file = conv::test::load_fixture(std::string("sheet/seeds/") + name);
    conv::test::write_file(dir.file(name), file);
    const Outcome r = run_program(dir, {"dump", "--json", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const nlohmann::json j = nlohmann::json::parse(r.out);
    const auto entries = conv::test::entries_of(file);
    ASSERT_EQ(j["cells"].size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(j["cells"][i]["row"], entries[i].row);
      EXPECT_EQ(j["cells"][i]["column"], entries[i].column);
      EXPECT_FALSE(j["cells"][i]["value"].is_null());
    }
    const Outcome text = run_program(dir, {"dump", name});
    EXPECT_EQ(text.status, 0);
    EXPECT_THAT(text.out, HasSubstr("problemas: nenhum\n"));
  }
}

// A damaged sheet is still shown; each problem is one line on standard error too, and the
// exit status says that something was wrong.
TEST(Dump, ProblemsGiveStatusOne) {
  conv::test::TempDir dir;
  Bytes file = golden_sheet();
  file[3] = '0';                        // checksum
  file.erase(file.end() - 100, file.end());  // settings cut short
  conv::test::write_file(dir.file("BAD.SLV"), file);
  const Outcome r = run_program(dir, {"dump", "BAD.SLV"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("problemas: 2\n"));
  EXPECT_THAT(r.out, HasSubstr("  A1: número"));
  EXPECT_EQ(lines(r.err), 2u);
  EXPECT_THAT(r.err, HasSubstr("BAD.SLV: Soma de verificação do cabeçalho errada (byte 0: "));
  EXPECT_THAT(r.err, HasSubstr("BAD.SLV: Arquivo origem incompleto (byte " + std::to_string(file.size())));

  const Outcome j = run_program(dir, {"dump", "--json", "BAD.SLV"});
  EXPECT_EQ(j.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(j.out);
  ASSERT_EQ(doc["problems"].size(), 2u);
  EXPECT_EQ(doc["problems"][0]["problem"], "bad_checksum");
  EXPECT_EQ(doc["problems"][1]["problem"], "truncated");
  EXPECT_EQ(doc["problems"][1]["offset"], file.size());
}

TEST(Dump, NotASheet) {
  conv::test::TempDir dir;
  conv::test::write_file(dir.file("DADOS.CSV"), conv::test::bytes_of("1,2,3\r\n"));
  const Outcome r = run_program(dir, {"dump", "DADOS.CSV"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("DADOS.CSV: Não e' um arquivo Solvaro(KOR/DOS) (byte 4)"));
  EXPECT_THAT(r.out, HasSubstr("células: 0\n"));
}

}  // namespace
