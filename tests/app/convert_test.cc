// slvconv convert through the program itself: run with arguments in a temporary folder, its
// files, standard error and exit status read back.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <sys/mount.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using conv::test::Bytes;
using conv::test::finish_program;
using conv::test::names_in;
using conv::test::Outcome;
using conv::test::run_program;
using conv::test::start_program;
using conv::test::text_of;
using conv::test::load_fixture;
using conv::test::read_file;
using conv::test::SameBytes;
using conv::test::TempDir;
using conv::test::write_file;
using testing::HasSubstr;

// Copies the parts one after the other with nothing between them.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A native sheet of the given cell entries: the golden header, the marker, no graphs and the
// default settings.
Bytes sheet_of(const Bytes& cells) {
  return joined({load_fixture("sheet/header.hex"), cells, Bytes{0, 0, 0, 0, 0, 0, 0, 0},
                 load_fixture("sheet/default_settings.hex")});
}

// Loaded at the first use and then shared. The sheet holds three cells: 12.5 in A1, "abc" in C1
// and 7 in B3, with row 2 empty.
const Bytes& example_sheet() {
  static const Bytes b = load_fixture("dif/example_sheet.hex");
  return b;
}

TEST(Convert, EveryConversionGivesTheCoresBytes) {
  TempDir dir;
  write_file(dir.file("tabela.slv"), example_sheet());
  write_file(dir.file("tabela.dif"), load_fixture("dif/example.hex"));
  EXPECT_EQ(run_program(dir, {"convert", "tabela.slv", "saida.dif"}).status, 0);
  EXPECT_TRUE(SameBytes(load_fixture("dif/example.hex"), read_file(dir.file("saida.dif"))));
  EXPECT_EQ(run_program(dir, {"convert", "tabela.dif", "volta.slv"}).status, 0);
  EXPECT_TRUE(SameBytes(conv::test::trailer_of(example_sheet()), conv::test::trailer_of(read_file(dir.file("volta.slv")))));
  EXPECT_EQ(conv::test::entries_of(read_file(dir.file("volta.slv"))).size(), 3u);

  EXPECT_EQ(run_program(dir, {"convert", "tabela.slv", "saida.xlsx"}).status, 0);
  EXPECT_EQ(text_of(read_file(dir.file("saida.xlsx"))).substr(0, 2), "PK");  // a zip archive

  const Outcome to_csv = run_program(dir, {"convert", "tabela.slv", "saida.csv"});
  EXPECT_EQ(to_csv.status, 0);
  EXPECT_EQ(to_csv.err, "slvconv: 1 convertido, 0 recusados, 0 com falha\n");
  EXPECT_EQ(text_of(read_file(dir.file("saida.csv"))), "12.5,,\"abc\"\r\n\r\n,7\r\n");  // no byte 26
  EXPECT_EQ(run_program(dir, {"convert", "saida.csv"}).status, 0);  // beside it, the one target of csv
  EXPECT_EQ(conv::test::entries_of(read_file(dir.file("saida.slv"))).size(), 3u);
}

// With --dos, every conversion gives the bytes that the menu writes for its option.
TEST(Convert, DosGivesTheMenusBytesForEveryOption) {
  struct Case {
    char key;
    const char* source;  // in the folder
    std::vector<std::string> formats;
    const char* target_extension;
  };
  const Case cases[] = {
      {'1', "dados.slv", {}, "csv"},
      {'2', "dados.slv", {}, "dif"},
      {'3', "dados.csv", {}, "slv"},
      {'4', "dados.dif", {}, "slv"},
      {'5', "dados.wks", {}, "slv"},
      {'6', "velha.slv", {"--from", "slv1"}, "slv"},
  };
  TempDir dir;
  write_file(dir.file("dados.slv"), sheet_of(load_fixture("batch/accents_cells.hex")));
  write_file(dir.file("dados.csv"), load_fixture("batch/accents_cp860.hex"));
  write_file(dir.file("dados.dif"), load_fixture("dif/example.hex"));
  // A real worksheet where there is one, the small fixture otherwise.
  write_file(dir.file("dados.wks"), conv::test::have_shared() ? conv::test::load_shared("wks/123r1a-lesnb_1.wks")
                                                               : load_fixture("lotus/small.wks.hex"));
  write_file(dir.file("velha.slv"), load_fixture("oldsheet/settings_and_cells.SLV.hex"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string menu_name = std::string("menu_") + c.key + "." + c.target_extension;
    const std::string convert_name = std::string("convert_") + c.key + "." + c.target_extension;
    write_file(dir.file("script"), conv::test::bytes_of(std::string(1, c.key) + c.source + " " + menu_name + "\n0"));
    ASSERT_EQ(run_program(dir, {}, {.input = dir.file("script")}).status, 0);
    std::vector<std::string> args = {"convert", "--dos", c.source, convert_name};
    args.insert(args.end(), c.formats.begin(), c.formats.end());
    const Outcome r = run_program(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(read_file(dir.file(menu_name)).empty());
    EXPECT_TRUE(SameBytes(read_file(dir.file(menu_name)), read_file(dir.file(convert_name))));
  }
}

// The older edition's sheets: upgraded in place, and one that names an unknown function is
// refused with its line while the others go on (the menu ends the program there).
TEST(Convert, OlderEditionSheets) {
  TempDir dir;
  const Bytes old = load_fixture("oldsheet/settings_and_cells.SLV.hex");
  write_file(dir.file("velha.slv"), old);
  write_file(dir.file("copia.slv"), old);
  write_file(dir.file("estranha.slv"), read_file(std::string(SLVCONV_TEST_DATA) + "/oldsheet/seeds/unknown_function.SLV"));
  const Outcome r = run_program(dir, {"convert", "--from", "slv1", "--force", "estranha.slv", "velha.slv", "-o", "."});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("estranha.slv: Erro: fun\xC3\xA7\xC3\xA3o n\xC3\xA3o identificada (byte "));
  EXPECT_THAT(r.err, HasSubstr("slvconv: 1 convertido, 1 recusado, 0 com falha\n"));
  ASSERT_EQ(run_program(dir, {"convert", "--from", "slv1", "copia.slv", "nova.slv"}).status, 0);
  EXPECT_TRUE(SameBytes(read_file(dir.file("nova.slv")), read_file(dir.file("velha.slv"))));
  EXPECT_EQ(read_file(dir.file("estranha.slv")),
            read_file(std::string(SLVCONV_TEST_DATA) + "/oldsheet/seeds/unknown_function.SLV"));
  // A version-2 sheet is no sheet of the older edition.
  const Outcome again = run_program(dir, {"convert", "--from", "slv1", "nova.slv", "outra.slv"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("nova.slv: N\xC3\xA3o e' um arquivo Solvaro(KOR/M)"));
}

TEST(Convert, EncodingsRoundTripAccentedText) {
  struct Case {
    std::vector<std::string> options;
    const char* csv;  // the fixture the text is in
  };
  const Case cases[] = {
      {{}, "batch/accents_utf8.hex"},
      {{"--encoding", "utf-8"}, "batch/accents_utf8.hex"},
      {{"--encoding", "cp860"}, "batch/accents_cp860.hex"},
      {{"--encoding", "LATIN1"}, "batch/accents_latin1.hex"},
  };
  const Bytes native = sheet_of(load_fixture("batch/accents_cells.hex"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    TempDir dir;
    write_file(dir.file("dados.csv"), load_fixture(c.csv));
    std::vector<std::string> in = {"convert", "dados.csv", "dados.slv"}, out = {"convert", "dados.slv", "volta.csv"};
    in.insert(in.end(), c.options.begin(), c.options.end());
    out.insert(out.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run_program(dir, in).status, 0);
    EXPECT_TRUE(SameBytes(native, read_file(dir.file("dados.slv"))));
    const Outcome back = run_program(dir, out);
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.err, "slvconv: 1 convertido, 0 recusados, 0 com falha\n");
    EXPECT_TRUE(SameBytes(load_fixture(c.csv), read_file(dir.file("volta.csv"))));
  }
}

TEST(Convert, DifInUtf8BothWays) {
  TempDir dir;
  write_file(dir.file("dados.slv"), sheet_of(load_fixture("batch/accents_cells.hex")));
  EXPECT_EQ(run_program(dir, {"convert", "dados.slv", "dados.dif"}).status, 0);
  EXPECT_TRUE(SameBytes(load_fixture("batch/accents_utf8.dif.hex"), read_file(dir.file("dados.dif"))));
  EXPECT_EQ(run_program(dir, {"convert", "dados.dif", "volta.slv"}).status, 0);
  EXPECT_EQ(conv::test::entries_of(read_file(dir.file("volta.slv"))).size(), 4u);
  EXPECT_TRUE(SameBytes(read_file(dir.file("volta.slv")), sheet_of(load_fixture("batch/accents_cells.hex"))));
}

TEST(Convert, DosGivesTheMenusBytes) {
  TempDir dir;
  write_file(dir.file("dados.slv"), sheet_of(load_fixture("batch/accents_cells.hex")));
  EXPECT_EQ(run_program(dir, {"convert", "--dos", "dados.slv", "menu.csv"}).status, 0);
  EXPECT_TRUE(SameBytes(load_fixture("batch/accents_dos.hex"), read_file(dir.file("menu.csv"))));
  // And the import takes the bytes as they stand.
  write_file(dir.file("cp860.csv"), load_fixture("batch/accents_cp860.hex"));
  EXPECT_EQ(run_program(dir, {"convert", "--dos", "cp860.csv"}).status, 0);
  const auto cells = conv::test::entries_of(read_file(dir.file("cp860.slv")));
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].record[7], 0x87);
}

TEST(Convert, CharactersWithoutAPlaceAreCounted) {
  TempDir dir;
  // The euro sign has no byte in the sheet's set, and a broken UTF-8 sequence is no character.
  write_file(dir.file("dados.csv"), conv::test::bytes_of("\"1\xE2\x82\xAC\",\"x\xC3\"\r\n"));
  const Outcome r = run_program(dir, {"convert", "dados.csv"});
  EXPECT_EQ(r.status, 0);
  const std::string lost =
      "1 caractere sem lugar trocado por ?, 1 byte que n\xC3\xA3o \xC3\xA9 UTF-8 trocado por ? (o arquivo n\xC3\xA3o \xC3\xA9 UTF-8: "
      "leia-o com --encoding latin1 ou cp860)";
  EXPECT_EQ(r.err, "dados.csv: " + lost + "\nslvconv: 1 convertido, 0 recusados, 0 com falha; " + lost + "\n");
  const auto cells = conv::test::entries_of(read_file(dir.file("dados.slv")));
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(text_of(Bytes(cells[0].record.begin() + 6, cells[0].record.begin() + 8)), "1?");
  EXPECT_EQ(text_of(Bytes(cells[1].record.begin() + 6, cells[1].record.begin() + 8)), "x?");
}

TEST(Convert, WhatTheSheetsLimitsLeaveOutIsCounted) {
  TempDir dir;
  std::string csv;
  for (int field = 1; field <= 300; ++field) csv += std::to_string(field) + (field < 300 ? "," : "\r\n");  // 44 past 256
  csv += ",,,,\r\n";
  for (int line = 3; line <= 2100; ++line) csv += line % 2 ? "1\r\n" : "\r\n";  // 26 of the 52 past 2048 hold a value
  write_file(dir.file("larga.csv"), conv::test::bytes_of(csv));
  write_file(dir.file("longa.dif"), load_fixture("dif/past_row_2048.dif"));
  const Outcome r = run_program(dir, {"convert", "larga.csv", "longa.dif", "-o", "."});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("larga.csv: 26 linhas al\xC3\xA9m da 2048 deixadas de fora, 44 valores al\xC3\xA9m da coluna 256 "
                               "deixados de fora\n"));
  // A title, then 2050 tuples: rows 2049 to 2051 are left out.
  EXPECT_THAT(r.err, HasSubstr("longa.dif: 3 linhas al\xC3\xA9m da 2048 deixadas de fora\n"));
  EXPECT_THAT(r.err, HasSubstr("slvconv: 2 convertidos, 0 recusados, 0 com falha; 29 linhas al\xC3\xA9m da 2048 deixadas de fora, "
                               "44 valores al\xC3\xA9m da coluna 256 deixados de fora\n"));
  EXPECT_EQ(conv::test::entries_of(read_file(dir.file("larga.slv"))).size(), 256u + 1023u);
}

TEST(Convert, AByteOrderMarkIsNoCharacterOfTheText) {
  TempDir dir;
  write_file(dir.file("marca.csv"), conv::test::bytes_of("\xEF\xBB\xBF\"p\xC3\xA9\"\r\n"));
  const Outcome r = run_program(dir, {"convert", "marca.csv"});
  EXPECT_EQ(r.err, "slvconv: 1 convertido, 0 recusados, 0 com falha\n");
  const auto cells = conv::test::entries_of(read_file(dir.file("marca.slv")));
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(text_of(Bytes(cells[0].record.begin() + 6, cells[0].record.begin() + 9)), std::string("p\xE9\0", 3));
}

// A text with semicolons and decimal commas, as a spreadsheet set to Portuguese saves it: read
// in its dialect found or given (only the found one is told), and a sheet written in that
// dialect with a byte order mark is read back whatever the encoding said.
TEST(Convert, SemicolonsAndDecimalCommas) {
  TempDir dir;
  write_file(dir.file("vendas.csv"), load_fixture("asv/libreoffice_semicolon.csv"));
  const Outcome found = run_program(dir, {"convert", "vendas.csv", "achado.slv"});
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.err, "vendas.csv: separador \";\", decimal \",\" e ponto de milhar encontrados\n"
                       "slvconv: 1 convertido, 0 recusados, 0 com falha\n");
  const Outcome given = run_program(dir, {"convert", "--separator", ";", "--decimal", ",", "vendas.csv", "dado.slv"});
  EXPECT_EQ(given.err, "slvconv: 1 convertido, 0 recusados, 0 com falha\n");
  EXPECT_TRUE(SameBytes(read_file(dir.file("achado.slv")), read_file(dir.file("dado.slv"))));
  const auto cells = conv::test::entries_of(read_file(dir.file("dado.slv")));
  ASSERT_EQ(cells.size(), 20u);
  EXPECT_EQ(cells[9].record[0], 0);  // B3, 1.234,56: a number cell
  EXPECT_EQ(text_of(Bytes(cells[9].record.begin() + 17, cells[9].record.begin() + 24)), "1234.56");

  ASSERT_EQ(run_program(dir, {"convert", "dado.slv", "volta.csv", "--separator", ";", "--decimal", ",", "--bom"}).status, 0);
  const std::string back = text_of(read_file(dir.file("volta.csv")));
  EXPECT_THAT(back, testing::StartsWith("\xEF\xBB\xBF\"Produto\";\"Pre\xC3\xA7o\";\"Qtd\";\"Total\"\r\n\"Caf\xC3\xA9\";12,5;3;37,5\r\n"));
  EXPECT_EQ(run_program(dir, {"convert", "volta.csv", "--encoding", "latin1", "--separator", ";", "--decimal", ",", "lido.slv"}).status, 0);
  EXPECT_TRUE(SameBytes(conv::test::trailer_of(read_file(dir.file("dado.slv"))), conv::test::trailer_of(read_file(dir.file("lido.slv")))));
  const auto again = conv::test::entries_of(read_file(dir.file("lido.slv")));
  ASSERT_EQ(again.size(), cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(again[i].record[6], cells[i].record[6]) << i;
  // A decimal comma alone puts semicolons between the fields.
  ASSERT_EQ(run_program(dir, {"convert", "dado.slv", "so_decimal.csv", "--decimal", ","}).status, 0);
  EXPECT_THAT(text_of(read_file(dir.file("so_decimal.csv"))), HasSubstr("\"Caf\xC3\xA9\";12,5;3;37,5\r\n"));
}

TEST(Convert, ExistingDestinationNeedsForce) {
  TempDir dir;
  write_file(dir.file("a.slv"), example_sheet());
  write_file(dir.file("a.csv"), conv::test::bytes_of("antigo"));
  const Outcome kept = run_program(dir, {"convert", "a.slv", "a.csv"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_EQ(kept.err,
            "a.slv: Arquivo destino ja' existe (--force para substitu\xC3\xAD-lo)\n"
            "slvconv: 0 convertidos, 1 recusado, 0 com falha\n");
  EXPECT_EQ(text_of(read_file(dir.file("a.csv"))), "antigo");
  for (const char* force : {"--force", "-f"}) {
    write_file(dir.file("a.csv"), conv::test::bytes_of("antigo"));
    EXPECT_EQ(run_program(dir, {"convert", force, "a.slv", "a.csv"}).status, 0);
    EXPECT_EQ(text_of(read_file(dir.file("a.csv"))), "12.5,,\"abc\"\r\n\r\n,7\r\n");
  }
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.csv", "a.slv"}));
}

TEST(Convert, ManyIntoAFolder) {
  TempDir dir;
  write_file(dir.file("UM.CSV"), conv::test::bytes_of("1,2\r\n"));
  write_file(dir.file("dois.Csv"), conv::test::bytes_of("3\r\n"));
  write_file(dir.file("tres.dif"), load_fixture("dif/example.hex"));
  const Outcome r = run_program(dir, {"convert", "UM.CSV", "dois.Csv", "tres.dif", "-o", "novos/sub"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "slvconv: 3 convertidos, 0 recusados, 0 com falha\n");
  EXPECT_EQ(names_in(dir, "novos/sub"), (std::vector<std::string>{"novos/sub/UM.slv", "novos/sub/dois.slv", "novos/sub/tres.slv"}));
  // Native sources need the target said.
  const Outcome no_target = run_program(dir, {"convert", "novos/sub/UM.slv", "-o", "x"});
  EXPECT_EQ(no_target.status, 2);
  EXPECT_THAT(no_target.err, HasSubstr("--to"));
  EXPECT_EQ(run_program(dir, {"convert", "--to", "dif", "novos/sub/UM.slv", "novos/sub/dois.slv", "-o", "x"}).status, 0);
  EXPECT_EQ(run_program(dir, {"convert", "tres.dif", "x"}).status, 0);  // an existing folder as the destination
  EXPECT_EQ(names_in(dir, "x"), (std::vector<std::string>{"x/UM.dif", "x/dois.dif", "x/tres.slv"}));
}

TEST(Convert, TheOutputDoesNotDependOnThreads) {
  TempDir dir;
  std::vector<std::string> args = {"convert", "--force", "-o", "out"};
  for (int i = 0; i < 40; ++i) {
    const std::string name = std::string("f") + std::to_string(100 + i) + (i % 3 == 0 ? ".dif" : ".csv");
    if (i % 3 == 0) {
      write_file(dir.file(name), i % 2 == 0 ? load_fixture("dif/example.hex") : conv::test::bytes_of("no table"));
    } else {
      write_file(dir.file(name), conv::test::bytes_of("\"r" + std::to_string(i) + "\"," + std::to_string(i) + "\r\n"));
    }
    args.push_back(name);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  std::vector<std::pair<std::string, std::vector<Bytes>>> runs;
  for (const char* jobs : {"1", "8"}) {
    fs::remove_all(dir.file("out"));
    std::vector<std::string> with = args;
    with.insert(with.begin() + 1, {"-j", jobs});
    const Outcome r = run_program(dir, with);
    EXPECT_EQ(r.status, 1);
    std::vector<Bytes> outputs;
    for (const std::string& name : names_in(dir, "out")) {
      outputs.push_back(read_file(dir.file(name)));
      // Each new file gets the usual mode, however many are made at once.
      EXPECT_EQ(fs::status(dir.file(name)).permissions(), fs::perms(0666 & ~mask)) << name;
    }
    runs.emplace_back(r.err, outputs);
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, runs[1].first);
  EXPECT_EQ(runs[0].second, runs[1].second);
  EXPECT_EQ(runs[0].second.size(), 33u);
  EXPECT_THAT(runs[0].first, HasSubstr("f103.dif: N\xC3\xA3o e' um arquivo DIF (byte 8)\n"));
  EXPECT_THAT(runs[0].first, HasSubstr("slvconv: 33 convertidos, 7 recusados, 0 com falha\n"));
  // A native sheet to a native sheet is no conversion: skipped, as already in the target
  // format, and nothing is written. A format into itself is no way at all.
  const Outcome same = run_program(dir, {"convert", "--to", "slv", "out/f100.slv", "-o", "again"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.err, "slvconv: 0 convertidos, 0 recusados, 0 com falha, 1 ignorado\n");
  EXPECT_FALSE(fs::exists(dir.file("again")));
  const Outcome bad = run_program(dir, {"convert", "--to", "csv", "f101.csv", "again.csv"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("n\xC3\xA3o h\xC3\xA1 convers\xC3\xA3o de csv para csv"));
  EXPECT_FALSE(fs::exists(dir.file("again.csv")));
}

TEST(Convert, SourcesOfOneDestinationAreRefusedOneByOne) {
  TempDir dir;
  write_file(dir.file("a.csv"), conv::test::bytes_of("1\r\n"));
  write_file(dir.file("a.CSV"), conv::test::bytes_of("2\r\n"));
  write_file(dir.file("X.SLV"), example_sheet());
  write_file(dir.file("X.WKS"), load_fixture("lotus/small.wks.hex"));
  write_file(dir.file("b.dif"), load_fixture("dif/example.hex"));
  const Outcome r = run_program(dir, {"convert", "a.csv", "a.CSV", "X.SLV", "X.WKS", "b.dif", "-o", "out", "--to", "xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "a.csv: o mesmo destino que a.CSV (out/a.xlsx)\n"
            "a.CSV: o mesmo destino que a.csv (out/a.xlsx)\n"
            "X.SLV: o mesmo destino que X.WKS (out/X.xlsx)\n"
            "X.WKS: o mesmo destino que X.SLV (out/X.xlsx)\n"
            "slvconv: 1 convertido, 4 recusados, 0 com falha\n");
  EXPECT_EQ(names_in(dir, "out"), (std::vector<std::string>{"out/b.xlsx"}));
}

TEST(Convert, StandardInputAndOutput) {
  TempDir dir;
  write_file(dir.file("tabela.slv"), example_sheet());
  const Outcome out = run_program(dir, {"convert", "tabela.slv", "-", "--to", "dif"});
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(SameBytes(load_fixture("dif/example.hex"), out.out_bytes()));
  write_file(dir.file("in.dif"), load_fixture("dif/example.hex"));
  const Outcome through = run_program(dir, {"convert", "--from", "dif", "-", "--to", "slv"}, {.input = dir.file("in.dif")});
  EXPECT_EQ(through.status, 0);
  EXPECT_EQ(conv::test::entries_of(through.out_bytes()).size(), 3u);
  // A DIF export reads its source twice: standard input is read whole first.
  const Outcome piped = run_program(dir, {"convert", "--from", "slv", "-", "saida.dif"}, {.input = dir.file("tabela.slv")});
  EXPECT_EQ(piped.status, 0);
  EXPECT_TRUE(SameBytes(load_fixture("dif/example.hex"), read_file(dir.file("saida.dif"))));
  // A refused source writes nothing to the output.
  const Outcome refused = run_program(dir, {"convert", "--from", "slv", "--to", "csv", "-"}, {.input = dir.file("in.dif")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.empty());
  EXPECT_THAT(refused.err, HasSubstr("-: N\xC3\xA3o e' um arquivo Solvaro(KOR/DOS)\n"));
}

TEST(Convert, UsageErrorsWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"convert"},
      {"convert", "a.csv", "b.slv", "c.slv"},
      {"convert", "a.csv", "-o", "out", "--to", "xls"},
      {"convert", "a.txt", "b.slv"},
      {"convert", "a.csv", "./a.slv", "--bogus"},
      {"convert", "a.csv", "-j", "0"},
      {"convert", "a.csv", "--encoding", "ebcdic"},
      {"convert", "a.csv", "--dos", "--encoding", "cp860"},
      {"convert", "a.csv", "--separator", ":"},
      {"convert", "a.csv", "--separator", ";;"},
      {"convert", "a.csv", "--decimal", ";"},
      {"convert", "a.csv", "--separator", ",", "--decimal", ","},
      {"convert", "a.csv", "--separator", "tab", "--decimal"},
      {"convert", "a.csv", "--bom", "--dos"},
      {"convert", "a.csv", "--bom", "--encoding", "latin1"},
      {"convert", "-", "-", "-o", "out"},
      {"convert", "a.csv", "-o"},
      {"frobnicate"},
  };
  TempDir dir;
  write_file(dir.file("a.csv"), conv::test::bytes_of("1\r\n"));
  write_file(dir.file("a.CSV"), conv::test::bytes_of("2\r\n"));
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome r = run_program(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    EXPECT_THAT(r.err, testing::StartsWith("slvconv: "));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.CSV", "a.csv"}));
  }
}

TEST(Convert, SourcesThatFail) {
  TempDir dir;
  Bytes cut = example_sheet();
  cut.resize(128 + 20);
  write_file(dir.file("cortada.slv"), cut);
  write_file(dir.file("nada.dif"), conv::test::bytes_of("TABLE\r\n"));
  const Outcome r = run_program(dir, {"convert", "--to", "csv", "falta.slv", "cortada.slv", "-o", "."});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "falta.slv: Arquivo origem n\xC3\xA3o existe\n"
            "cortada.slv: Arquivo origem incompleto (byte 148)\n"
            "slvconv: 0 convertidos, 1 recusado, 1 com falha\n");
  const Outcome dif = run_program(dir, {"convert", "nada.dif"});
  EXPECT_EQ(dif.status, 1);
  EXPECT_THAT(dif.err, HasSubstr("nada.dif: N\xC3\xA3o e' um arquivo DIF"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"cortada.slv", "nada.dif"}));
}

// Cell entries of example_sheet.hex, for sheets put together out of order.
std::vector<conv::test::Entry> example_entries() { return conv::test::entries_of(example_sheet()); }

// Writes the entries back as a sheet stores them: row and column with the low byte first, then the
// record. Row 2049 (0x0801) becomes 01 08. Nothing is checked, so a test can put cells where no
// sheet has them.
Bytes cells_of(const std::vector<conv::test::Entry>& entries) {
  Bytes b;
  for (const auto& e : entries) {
    for (int v : {e.row, e.column}) {
      b.push_back(static_cast<std::uint8_t>(v & 0xFF));
      b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    b.insert(b.end(), e.record.begin(), e.record.end());
  }
  return b;
}

TEST(Convert, CellsOutOfOrderAreSortedOrRefused) {
  TempDir dir;
  auto entries = example_entries();
  std::reverse(entries.begin(), entries.end());
  write_file(dir.file("colunas.slv"), sheet_of(cells_of(entries)));
  for (const char* to : {"csv", "dif"}) {
    const Outcome r = run_program(dir, {"convert", "--to", to, "colunas.slv"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(text_of(read_file(dir.file("colunas.csv"))), "12.5,,\"abc\"\r\n\r\n,7\r\n");
  EXPECT_TRUE(SameBytes(load_fixture("dif/example.hex"), read_file(dir.file("colunas.dif"))));

  struct Case {
    int row, column;
    const char* problem;
  };
  const Case cases[] = {
      {3, 2, "duas c\xC3\xA9lulas em B3, a segunda no byte 164)"},
      {2049, 1, "c\xC3\xA9lula fora da planilha: A2049, byte 164; as c\xC3\xA9lulas v\xC3\xA3o de A1 a IV2048)"},
      {1, 257, "c\xC3\xA9lula fora da planilha: linha 1, coluna 257, byte 164"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    auto bad = example_entries();
    std::swap(bad[0], bad[2]);
    bad[1].row = c.row;
    bad[1].column = c.column;
    write_file(dir.file("ruim.slv"), sheet_of(cells_of(bad)));
    const Outcome r = run_program(dir, {"convert", "--to", "csv", "ruim.slv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("ruim.slv: N\xC3\xA3o e' um arquivo Solvaro(KOR/DOS) ("));
    EXPECT_THAT(r.err, HasSubstr(c.problem));
    EXPECT_FALSE(fs::exists(dir.file("ruim.csv")));
  }
}

TEST(Convert, EveryRealFileAndBack) {
  SKIP_WITHOUT_SHARED_DATA();
  TempDir dir;
  // The worksheets keep their cells in the order of their source, often column by column:
  // their way back to text goes through the sort.
  for (const char* folder : {"csv", "dif", "wks"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> args = {"convert", "-o", std::string("slv_") + folder};
    for (const std::string& path : conv::test::shared_files(folder)) {
      const std::string name = fs::path(path).filename().string();
      if (fs::path(name).extension() == ".wk1") continue;  // release 2, below
      write_file(dir.file(name), conv::test::load_shared(path));
      args.push_back(name);
    }
    const Outcome in = run_program(dir, args);
    EXPECT_EQ(in.status, 0) << in.err;
    for (const char* to : {"csv", "dif", "xlsx"}) {
      std::vector<std::string> back = {"convert", "--to", to, "-o", std::string("back_") + folder};
      for (const std::string& name : names_in(dir, std::string("slv_") + folder)) back.push_back(name);
      const Outcome out = run_program(dir, back);
      EXPECT_EQ(out.status, 0) << out.err;
    }
  }
  // A workbook straight from each worksheet, through the native sheet in memory: one for each,
  // as the way through a file gives.
  std::vector<std::string> direct = {"convert", "--to", "xlsx", "-o", "direct_wks"};
  for (const std::string& name : names_in(dir)) {
    if (fs::path(name).extension() == ".wks") direct.push_back(name);
  }
  const Outcome through = run_program(dir, direct);
  EXPECT_EQ(through.status, 0) << through.err;
  std::vector<std::string> workbooks, back;
  for (const std::string& name : names_in(dir, "direct_wks")) {
    workbooks.push_back(fs::path(name).filename().string());
    EXPECT_THAT(text_of(read_file(dir.file(name))), testing::StartsWith("PK\x03\x04")) << name;
  }
  for (const std::string& name : names_in(dir, "back_wks")) {
    if (fs::path(name).extension() == ".xlsx") back.push_back(fs::path(name).filename().string());
  }
  EXPECT_FALSE(workbooks.empty());
  EXPECT_EQ(workbooks, back);
  // Release-2 worksheets are refused, each with its line.
  std::vector<std::string> release2 = {"convert", "--from", "wks", "-o", "r2"};
  for (const std::string& path : conv::test::shared_files("wks")) {
    if (fs::path(path).extension() != ".wk1") continue;
    release2.push_back(fs::path(path).filename().string());
    write_file(dir.file(release2.back()), conv::test::load_shared(path));
  }
  ASSERT_GT(release2.size(), 5u);
  const Outcome refused = run_program(dir, release2);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr(": N\xC3\xA3o e' arquivo Lotus (byte 6)\n"));
  EXPECT_THAT(refused.err, HasSubstr("slvconv: 0 convertidos, " + std::to_string(release2.size() - 5) + " recusados"));
  EXPECT_FALSE(fs::exists(dir.file("r2")) && !fs::is_empty(dir.file("r2")));
}

// Each of the two workers is held in the middle of its first source, a fifo, when the signal
// comes. The two conversions under way are abandoned, the others are not started, and the
// summary says so; no destination appears and no temporary file is left.
TEST(Convert, InterruptedBatchLeavesEachDestinationAsItWas) {
  TempDir dir;
  std::string csv;
  for (int row = 1; row <= 200; ++row) {
    for (int column = 1; column <= 20; ++column) csv += std::to_string(row * column) + (column < 20 ? "," : "\r\n");
  }
  const Bytes sheet = conv::test::bytes_of(csv);
  std::vector<std::string> sources;
  for (int i = 0; i < 20; ++i) {
    sources.push_back(std::string("f") + std::to_string(10 + i) + ".csv");
    if (i >= 2) write_file(dir.file(sources.back()), sheet);
  }
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "files without a name");
    for (int i = 0; i < 2; ++i) {
      fs::remove(dir.file(sources[i]));
      ASSERT_EQ(::mkfifo(dir.file(sources[i]).c_str(), 0644), 0);
    }
    const std::string out = named ? "named" : "unnamed";
    std::vector<std::string> args = {"convert", "-j", "2", "-o", out};
    args.insert(args.end(), sources.begin(), sources.end());
    const pid_t pid = start_program(dir, args, {.named = named});
    const std::size_t half = sheet.size() / 2;
    std::vector<int> writers;
    for (int i = 0; i < 2; ++i) {
      const int fd = ::open(dir.file(sources[i]).c_str(), O_WRONLY);  // the worker has it open
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, sheet.data(), half), static_cast<ssize_t>(half));
      writers.push_back(fd);  // the rest never comes
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGINT);
    const Outcome r = finish_program(dir, pid);
    for (const int fd : writers) ::close(fd);
    if (r.status == 122) GTEST_SKIP() << "files without a name cannot be refused here";
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_THAT(r.err, HasSubstr("f10.csv: Convers\xC3\xA3o n\xC3\xA3o efetuada (interrompido)\n"));
    EXPECT_THAT(r.err, HasSubstr("f12.csv: Convers\xC3\xA3o n\xC3\xA3o efetuada (interrompido)\n"));
    EXPECT_THAT(r.err, HasSubstr("slvconv: 0 convertidos, 0 recusados, 0 com falha, 20 interrompidos"));
    EXPECT_EQ(names_in(dir, out), std::vector<std::string>{});
  }
}

// A second signal ends the batch at once, with the workers in the middle of their sheets: no
// temporary file is left and no destination appears.
TEST(Convert, ASecondSignalEndsAtOnceAndLeavesNoTemporaryFile) {
  TempDir dir;
  const Bytes part = conv::test::bytes_of("1,2,3\r\n4,5,6\r\n");
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary files" : "files without a name");
    std::vector<std::string> args = {"convert", "-j", "2", "-o", "out", "--force"};
    for (int i = 0; i < 2; ++i) {
      args.push_back(std::string("p") + std::to_string(i) + ".csv");
      fs::remove(dir.file(args.back()));
      ASSERT_EQ(::mkfifo(dir.file(args.back()).c_str(), 0644), 0);
    }
    const pid_t pid = start_program(dir, args, {.named = named});
    std::vector<int> writers;
    for (std::size_t i = args.size() - 2; i < args.size(); ++i) {
      const int fd = ::open(dir.file(args[i]).c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
      writers.push_back(fd);  // held open: the sheets never end
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    const Outcome r = finish_program(dir, pid);
    for (const int fd : writers) ::close(fd);
    if (r.status == 122) GTEST_SKIP() << "files without a name cannot be refused here";
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(names_in(dir, "out"), std::vector<std::string>{}) << "a destination or a temporary file was left";
  }
}

// Where the workbook library cannot be loaded, the other conversions still work and a
// workbook fails with its own line, not as a full disk. The program runs in a mount namespace
// of its own in which the library's file reads as empty.
TEST(Convert, AWorkbookWithoutItsLibraryFailsAndTheRestWork) {
  void* library = ::dlopen(XLSXWRITER_SONAME, RTLD_LAZY);
  link_map* map = nullptr;
  if (library == nullptr || ::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    GTEST_SKIP() << "the workbook library is not found here";
  }
  const std::string path = map->l_name;
  TempDir dir;
  write_file(dir.file("tabela.slv"), example_sheet());
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("/dev/null", path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(77);
    }
    // Both conversions in the namespace, one after the other; the exit status holds both.
    const auto convert_to = [&](const char* to, const std::string& err) {
      const pid_t one = ::fork();
      if (one == 0) {
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err_fd < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(120);
        ::dup2(err_fd, 2);
        ::alarm(60);
        ::execl(SLVCONV_PROGRAM, SLVCONV_PROGRAM, "convert", "tabela.slv", "-o", "out", "--to", to,
                static_cast<char*>(nullptr));
        ::_exit(121);
      }
      int st = 0;
      return ::waitpid(one, &st, 0) == one && WIFEXITED(st) ? WEXITSTATUS(st) : 9;
    };
    const int workbook = convert_to("xlsx", dir.file(".err_xlsx"));
    const int text = convert_to("csv", dir.file(".err_csv"));
    ::_exit(workbook * 10 + text);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 10) << "the workbook fails (1), the delimited text converts (0)";
  const std::string err = text_of(read_file(dir.file(".err_xlsx")));
  EXPECT_THAT(err, HasSubstr("tabela.slv: Biblioteca de XLSX indispon\xC3\xADvel (" + path));
  EXPECT_THAT(err, testing::Not(HasSubstr("Disco cheio")));
  EXPECT_THAT(err, HasSubstr("slvconv: 0 convertidos, 0 recusados, 1 com falha"));
  EXPECT_TRUE(fs::exists(dir.file("out/tabela.csv")));
  EXPECT_FALSE(fs::exists(dir.file("out/tabela.xlsx")));
}

TEST(Convert, NamedTemporaryFilesOnManyThreads) {
  TempDir dir;
  std::vector<std::string> args = {"convert", "-j", "16", "-o", "out"};
  for (int i = 0; i < 200; ++i) {
    args.push_back(std::string("f") + std::to_string(100 + i) + ".csv");
    write_file(dir.file(args.back()), conv::test::bytes_of(std::to_string(i) + "\r\n"));
  }
  const Outcome r = finish_program(dir, start_program(dir, args, {.named = true}));
  if (r.status == 122) GTEST_SKIP() << "files without a name cannot be refused here";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "slvconv: 200 convertidos, 0 recusados, 0 com falha\n");
  const auto made = names_in(dir, "out");
  EXPECT_EQ(made.size(), 200u);
  EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](const std::string& n) { return n.find("/.") == std::string::npos; }));
}

// Asks the shell, whose exit status is 0 when it finds the program on the path.
bool installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Today's spreadsheet programs read what convert writes: every real delimited text after its
// way through a native sheet, and accented text in UTF-8, with no last row for a byte 26.
TEST(Convert, ReadByGnumeric) {
  if (!installed("ssconvert")) GTEST_SKIP() << "ssconvert is not installed";
  TempDir dir;
  if (conv::test::have_shared()) {
    std::vector<std::string> args = {"convert", "-o", "slv"};
    for (const std::string& path : conv::test::shared_files("csv")) {
      args.push_back(fs::path(path).filename().string());
      write_file(dir.file(args.back()), conv::test::load_shared(path));
    }
    ASSERT_EQ(run_program(dir, args).status, 0);
    std::vector<std::string> back = {"convert", "--to", "csv", "-o", "back"};
    for (const std::string& name : names_in(dir, "slv")) back.push_back(name);
    ASSERT_EQ(run_program(dir, back).status, 0);
    for (const std::string& name : names_in(dir, "back")) {
      const std::string command = "ssconvert " + dir.file(name) + " " + dir.file("x.gnumeric") + " >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << name;
    }
  }
  write_file(dir.file("dados.slv"), sheet_of(load_fixture("batch/accents_cells.hex")));
  ASSERT_EQ(run_program(dir, {"convert", "dados.slv", "dados.csv"}).status, 0);
  const std::string command = "ssconvert " + dir.file("dados.csv") + " " + dir.file("lido.csv") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(text_of(read_file(dir.file("lido.csv"))), "A\xC3\xA7\xC3\xA3o,\"S\xC3\xA3o Paulo\",12.5\np\xC3\xA9,,\n");
  if (!conv::test::have_shared()) GTEST_SKIP() << "only the accented text was read: " << conv::test::kNoSharedData;
}

TEST(Convert, ReadByLibreOffice) {
  if (!installed("soffice")) GTEST_SKIP() << "soffice is not installed";
  TempDir dir;
  write_file(dir.file("dados.slv"), sheet_of(load_fixture("batch/accents_cells.hex")));
  ASSERT_EQ(run_program(dir, {"convert", "dados.slv", "dados.csv"}).status, 0);
  // Told the text is UTF-8 (its own default follows the system's character set).
  const std::string command = "soffice -env:UserInstallation=file://" + dir.file("profile") +
                              " --headless --infilter=CSV:44,34,76 --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76'"
                              " --outdir " + dir.file("out") + " " + dir.file("dados.csv") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(text_of(read_file(dir.file("out/dados.csv"))), "A\xC3\xA7\xC3\xA3o,S\xC3\xA3o Paulo,12.5\np\xC3\xA9,,\n");
}

// Told the dialect, LibreOffice reads every value of a sheet written with semicolons and decimal
// commas.
TEST(Convert, SemicolonsReadByLibreOffice) {
  if (!installed("soffice")) GTEST_SKIP() << "soffice is not installed";
  TempDir dir;
  write_file(dir.file("vendas.csv"), load_fixture("asv/gnumeric_semicolon.csv"));
  ASSERT_EQ(run_program(dir, {"convert", "vendas.csv"}).status, 0);
  ASSERT_EQ(run_program(dir, {"convert", "vendas.slv", "pt.csv", "--separator", ";", "--decimal", ",", "--bom"}).status, 0);
  // 1046: numbers read as in Portuguese (Brazil); written back with commas and points, every
  // line as wide as the widest (the source's last line has a field more).
  const std::string command = "soffice -env:UserInstallation=file://" + dir.file("profile") +
                              " --headless --infilter=CSV:59,34,76,1,,1046 --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76'"
                              " --outdir " + dir.file("out") + " " + dir.file("pt.csv") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(text_of(read_file(dir.file("out/pt.csv"))),
            "Produto,Pre\xC3\xA7o,Qtd,Total,\n"
            "Caf\xC3\xA9,12.5,3,37.5,\n"
            "\"A\xC3\xA7\xC3\xBA" "car, refinado\",1234.56,-2,-2469.12,\n"
            "\"P\xC3\xA3o \"\"franc\xC3\xAAs\"\"\",0.25,10,1000000,\n"
            "Local,\"37\xC2\xB0" "36'37.8\"\"N 121\xC2\xB0" "2'17.9\"\"W\",-3.75,a,b|c\n");
}

// On a terminal, standard error carries a progress line redrawn in place and removed at the end.
TEST(Convert, ProgressLineOnATerminal) {
  TempDir dir;
  std::string csv;
  for (int row = 1; row <= 2000; ++row) {
    for (int column = 1; column <= 40; ++column) csv += std::to_string(row * column) + (column < 40 ? "," : "\r\n");
  }
  // One thread and large files keep the batch going long enough for the progress line to be drawn.
  std::vector<std::string> args = {"convert", "-j", "1", "-o", "out"};
  for (int i = 0; i < 12; ++i) {
    args.push_back(std::string("f") + std::to_string(10 + i) + ".csv");
    write_file(dir.file(args.back()), conv::test::bytes_of(csv));
  }
  // The test plays the terminal: what the program writes to the other end is read from master.
  // O_NOCTTY keeps it from becoming the terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // Both calls must succeed before the other end can be opened.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a pointer to a buffer of its own, so the name is copied at once.
  const std::string slave = ::ptsname(master);
  std::vector<char*> argv = {const_cast<char*>(SLVCONV_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // Opened in the child alone. If the parent held this end too, its read below would not end
    // when the program does.
    const int tty = ::open(slave.c_str(), O_RDWR);
    if (tty < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(120);
    ::dup2(tty, 2);
    ::execv(SLVCONV_PROGRAM, argv.data());
    ::_exit(121);
  }
  std::string seen;
  char buf[4096];
  // Read until the end before the wait: a program that fills the terminal's buffer would block
  // while the test waited for it.
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    seen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // At least one progress line must have been seen, with the number of files in the batch.
  EXPECT_THAT(seen, HasSubstr(" de 12 arquivos, "));
  // The return and the erase sequence clear the progress line before the summary takes its place.
  // The line end is "\r\n" because the terminal puts the return before it.
  EXPECT_THAT(seen, testing::EndsWith("\r\x1b[Kslvconv: 12 convertidos, 0 recusados, 0 com falha\r\n"));
}

TEST(Convert, HelpNamesTheCommand) {
  TempDir dir;
  const Outcome help = run_program(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("slvconv convert [op\xC3\xA7\xC3\xB5" "es] ORIGEM... -o PASTA"));
  // The formats' lines, read from the table of conversions.
  EXPECT_THAT(help.out,
              HasSubstr("\nconvert converte planilhas: .csv, .dif, .wks e .xlsx em .slv, e .slv em .csv, .dif ou .xlsx\n"
                        "(de .csv, .dif, .wks e .xlsx tamb\xC3\xA9m em .csv, .dif ou .xlsx, por uma planilha .slv na mem\xC3\xB3ria).\n"));
  EXPECT_THAT(help.out,
              HasSubstr("\n  --from FORMATO    formato das origens: slv, slv1 (edi\xC3\xA7\xC3\xA3o anterior), csv, dif, wks, xlsx\n"
                        "  --to FORMATO      formato dos destinos: slv, csv, dif, xlsx\n"));
}

}  // namespace

namespace {

// The manual page as man shows it, with its warnings; skipped where man is missing.
TEST(ManualPage, ReadsCleanAndNamesEveryOption) {
  if (std::system("command -v man >/dev/null 2>&1") != 0) GTEST_SKIP() << "no man here";
  TempDir dir;
  const std::string command = "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " SLVCONV_MANPAGE " >" + dir.file("page") +
                              " 2>" + dir.file("warnings");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(text_of(read_file(dir.file("warnings"))), "");
  const std::string page = text_of(read_file(dir.file("page")));
  const Outcome help = run_program(dir, {"--help"});
  for (const char* option : {"-o PASTA", "--from", "--to", "--force", "-j N", "--encoding", "--dos", "--separator",
                             "--decimal", "--bom", "--quiet", "--strict", "--list-formats", "--sheet", "--recursive",
                             "--files-from", "--null", "--skip-existing", "--keep-times", "--report", "dump"}) {
    EXPECT_THAT(page, HasSubstr(option));
    if (std::string_view(option) != "dump") {
      EXPECT_THAT(help.out, HasSubstr(option));
    }
  }
}

}  // namespace
