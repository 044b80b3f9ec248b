// slvconv convert over trees of folders, as an archive is migrated: the program itself run on a
// mixed tree, its report read back, run again to resume, and split over "machines" with GNU
// parallel where it is installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using conv::test::Bytes;
using conv::test::load_fixture;
using conv::test::Outcome;
using conv::test::read_file;
using conv::test::run_program;
using conv::test::RunOptions;
using conv::test::TempDir;
using conv::test::write_file;
using json = nlohmann::json;
using testing::HasSubstr;

// Trees are given twice the time of one file before a run that hangs is ended.
Outcome run(const TempDir& folder, const std::vector<std::string>& args, RunOptions o = {}) {
  o.timeout_seconds = 120;
  return run_program(folder, args, o);
}

const std::string kLongName = std::string(251, 'n') + ".csv";  // 255 bytes
const std::string kLatin1Name = "or\xE7" "amento.csv";           // not UTF-8

// A tree as an archive holds it: both editions under one extension, every format, the same
// names in two folders, names that a case-blind file system takes as one, damaged files, a
// link, a file of no known format, a name of 255 bytes and one that is not UTF-8.
void make_tree(const std::string& root, bool damaged) {
  const Bytes native = load_fixture("dif/example_sheet.hex");
  const Bytes old = load_fixture("oldsheet/settings_and_cells.SLV.hex");
  fs::create_directories(root + "/2019");
  write_file(root + "/2019/ORCAM.SLV", native);
  write_file(root + "/2019/VELHA.SLV", old);
  write_file(root + "/2019/dados.csv", conv::test::bytes_of("Nome,Valor\r\nCafe,12.5\r\n"));
  write_file(root + "/2019/plan.wks", load_fixture("lotus/small.wks.hex"));
  write_file(root + "/2019/tabela.dif", load_fixture("dif/example.hex"));
  write_file(root + "/2019/" + kLatin1Name, conv::test::bytes_of("1,2\r\n"));
  if (!damaged) return;
  fs::create_directories(root + "/2020");
  fs::create_directories(root + "/danificados");
  write_file(root + "/2020/A.CSV", conv::test::bytes_of("1\r\n"));
  write_file(root + "/2020/ORCAM.SLV", old);
  write_file(root + "/2020/ORCAM.wks", load_fixture("lotus/small.wks.hex"));
  write_file(root + "/2020/a.csv", conv::test::bytes_of("2\r\n"));
  write_file(root + "/danificados/cortada.slv", Bytes(native.begin(), native.begin() + 150));
  write_file(root + "/danificados/lixo.wks", conv::test::bytes_of("isto n\xC3\xA3o \xC3\xA9 planilha"));
  write_file(root + "/danificados/nada.slv", conv::test::bytes_of("nada"));
  write_file(root + "/danificados/vazia.csv", {});
  fs::create_symlink("2019/ORCAM.SLV", root + "/link.slv");
  write_file(root + "/" + kLongName, conv::test::bytes_of("3\r\n"));
  write_file(root + "/notas.txt", conv::test::bytes_of("notas"));
}

// What became of each source, by target: status and the format found.
struct Expected {
  std::string source;
  std::map<std::string, std::pair<std::string, std::string>> by_target;  // target -> status, format
};

std::vector<Expected> expected_records() {
  const auto all = [](const std::string& status, const std::string& format) {
    return std::map<std::string, std::pair<std::string, std::string>>{
        {"slv", {status, format}}, {"csv", {status, format}}, {"dif", {status, format}}, {"xlsx", {status, format}}};
  };
  const auto but = [&](const std::string& status, const std::string& format, const std::string& target,
                       const std::string& other) {
    auto m = all(status, format);
    m[target] = {other, format};
    return m;
  };
  return {
      {"arq/2019/ORCAM.SLV", but("converted", "slv", "slv", "skipped")},
      {"arq/2019/VELHA.SLV", all("converted", "slv1")},
      {"arq/2019/dados.csv", but("converted", "csv", "csv", "skipped")},
      {"arq/2019/" + kLatin1Name, but("converted", "csv", "csv", "skipped")},
      {"arq/2019/plan.wks", all("converted", "wks")},
      {"arq/2019/tabela.dif", but("converted", "dif", "dif", "skipped")},
      {"arq/2020/A.CSV", but("collision", "csv", "csv", "skipped")},
      {"arq/2020/ORCAM.SLV", all("collision", "slv")},
      {"arq/2020/ORCAM.wks", all("collision", "wks")},
      {"arq/2020/a.csv", but("collision", "csv", "csv", "skipped")},
      {"arq/danificados/cortada.slv", but("refused", "slv", "slv", "skipped")},
      {"arq/danificados/lixo.wks", all("refused", "wks")},
      {"arq/danificados/nada.slv", all("refused", "slv")},
      {"arq/danificados/vazia.csv", but("converted", "csv", "csv", "skipped")},
      {"arq/link.slv", all("skipped", "")},
      {"arq/" + kLongName, [&] {
         auto m = but("converted", "csv", "csv", "skipped");
         m["xlsx"] = {"refused", "csv"};  // 256 bytes as .xlsx
         return m;
       }()},
      {"arq/notas.txt", all("skipped", "")},
  };
}

std::vector<json> json_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// Every file below `root` with its bytes and modification time.
std::map<std::string, std::pair<Bytes, std::int64_t>> snapshot(const std::string& root) {
  std::map<std::string, std::pair<Bytes, std::int64_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files[e.path().string()] = {read_file(e.path().string()),
                                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return files;
}

std::size_t file_size(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::size_t>(n);
}

TEST(Tree, MixedTreeToEveryTargetWithItsReport) {
  TempDir dir;
  make_tree(dir.file("arq"), true);
  const std::vector<Expected> expected = expected_records();
  for (const std::string target : {"slv", "csv", "dif", "xlsx"}) {
    SCOPED_TRACE(target);
    fs::remove_all(dir.file("arq/novo"));
    const std::string report = "r-" + target + ".jsonl";
    const Outcome r = run(dir, {"convert", "-r", "arq", "-o", "arq/novo", "--to", target, "--report", report});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("arq/danificados/nada.slv: "));
    if (target != "csv") {
      EXPECT_THAT(r.err, HasSubstr("arq/2020/A.CSV: "));
      EXPECT_THAT(r.err, HasSubstr("arq/2020/a.csv"));
    }
    const std::vector<json> records = json_lines(dir.file(report));
    ASSERT_EQ(records.size(), expected.size()) << r.err;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const json& got = records[i];
      const std::string source = expected[i].source;
      SCOPED_TRACE(source);
      const bool utf8 = source.find('\xE7') == std::string::npos;
      if (utf8) {
        EXPECT_EQ(got["source"], source);
      } else {
        EXPECT_EQ(got["source_bytes"], "arq/2019/or%E7amento.csv");
      }
      const auto& [status, format] = expected[i].by_target.at(target);
      EXPECT_EQ(got["status"], status) << got.dump();
      EXPECT_EQ(got["format"], format == "slv" && source.find("VELHA") != std::string::npos ? "slv1" : format);
      if (status == "collision") {
        EXPECT_THAT(got["message"].get<std::string>(), HasSubstr("arq/2020/"));
      }
      if (status != "converted") continue;
      const std::string destination = got["destination"];
      EXPECT_TRUE(destination.starts_with("arq/novo/")) << destination;
      EXPECT_EQ(got["bytes_read"], file_size(dir.file(source)));
      if (utf8) {
        EXPECT_EQ(got["bytes_written"], file_size(dir.file(destination)));
      }
      if (source.ends_with("ORCAM.SLV") || source.ends_with("tabela.dif")) {
        EXPECT_GT(got["cells"], 0);
      }
      if (source.ends_with("vazia.csv")) {
        EXPECT_EQ(got["cells"], 0);
      }
    }
    // Nothing written outside the destination folder, and no temporary file anywhere.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
    }
    EXPECT_TRUE(fs::exists(dir.file("arq/novo/2019/ORCAM." + (target == "slv" ? std::string("slv") : target))) ||
                target == "slv");
  }
  // The destination inside the tree is not taken as sources the next time, and the same
  // command again with --skip-existing changes nothing.
  const auto before = snapshot(dir.file("arq"));
  const Outcome again =
      run(dir, {"convert", "-r", "arq", "-o", "arq/novo", "--to", "xlsx", "--skip-existing", "--report", "again.csv"});
  EXPECT_EQ(again.status, 1);  // the damaged files and the collisions are still there
  EXPECT_EQ(snapshot(dir.file("arq")), before);
  const std::string csv = dir.file("again.csv");
  const std::string rows =
      "import csv, sys; print(\"\\n\".join(r[3] for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"))))";
  const std::string command = std::string(SLVCONV_PYTHON) + " -c '" + rows + "' " + csv + " > " + dir.file("statuses");
  if (std::system(command.c_str()) == 0) {
    std::vector<std::string> statuses;
    std::ifstream in(dir.file("statuses"));
    for (std::string s; std::getline(in, s);) statuses.push_back(s);
    ASSERT_EQ(statuses.size(), expected.size() + 1);
    EXPECT_EQ(statuses[0], "status");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string first = expected[i].by_target.at("xlsx").first;
      EXPECT_EQ(statuses[i + 1], first == "converted" ? "exists" : first) << expected[i].source;
    }
  }
}

TEST(Tree, ResumedWithSkipExistingChangesNothingAndKeepTimes) {
  TempDir dir;
  make_tree(dir.file("arq"), false);
  // Sources a day old, so that a destination given its source's time is seen to have it.
  for (const auto& e : fs::recursive_directory_iterator(dir.file("arq"))) {
    if (e.is_regular_file()) fs::last_write_time(e.path(), fs::last_write_time(e.path()) - std::chrono::hours(24));
  }
  const Outcome first = run(dir, {"convert", "-r", "arq", "-o", "novo", "--to", "xlsx", "--keep-times"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(fs::last_write_time(dir.file("novo/2019/VELHA.xlsx")), fs::last_write_time(dir.file("arq/2019/VELHA.SLV")));
  EXPECT_EQ(fs::last_write_time(dir.file("novo/2019/plan.xlsx")), fs::last_write_time(dir.file("arq/2019/plan.wks")));
  const auto before = snapshot(dir.path());
  const Outcome again =
      run(dir, {"convert", "-r", "arq", "-o", "novo", "--to", "xlsx", "--keep-times", "--skip-existing"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.err, HasSubstr("0 convertidos"));
  EXPECT_EQ(snapshot(dir.path()), before);
  // Without it, nothing is replaced either, but each existing destination is refused.
  const Outcome refused = run(dir, {"convert", "-r", "arq", "-o", "novo", "--to", "xlsx"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(Tree, FilesFromAListEndedByNul) {
  TempDir dir;
  make_tree(dir.file("arq"), true);
  std::string list;
  for (const auto& e : fs::recursive_directory_iterator(dir.file("arq"))) {
    list += "./" + e.path().lexically_relative(dir.path()).string() + '\0';  // folders too, as find lists them
  }
  write_file(dir.file("lista"), Bytes(list.begin(), list.end()));
  const Outcome r = run(dir, {"convert", "--files-from", "-", "-0", "-o", "novo", "--to", "csv", "--report", "r.jsonl"},
                        {.input = dir.file("lista")});
  EXPECT_EQ(r.status, 1) << r.err;
  std::map<std::string, std::string> status;
  for (const json& j : json_lines(dir.file("r.jsonl"))) {
    status[j.contains("source_bytes") ? std::string("latin1") : j["source"].get<std::string>()] = j["status"];
  }
  for (const Expected& e : expected_records()) {
    if (e.source.find('\xE7') != std::string::npos) continue;
    EXPECT_EQ(status["./" + e.source], e.by_target.at("csv").first) << e.source;
  }
  EXPECT_TRUE(fs::exists(dir.file("novo/arq/2019/ORCAM.csv")));
  EXPECT_TRUE(fs::exists(dir.file("novo/arq/2019/plan.csv")));
}

// A single .slv of either edition, without --from; one of neither is refused in words that say so.
TEST(Tree, EditionByContentForSingleFiles) {
  TempDir dir;
  make_tree(dir.file("arq"), true);
  for (const std::string target : {"nova.xlsx", "nova.slv", "nova.csv"}) {
    SCOPED_TRACE(target);
    const Outcome r = run(dir, {"convert", "arq/2019/VELHA.SLV", target, "--report", "r.jsonl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(file_size(dir.file(target)), 0u);
    EXPECT_EQ(json_lines(dir.file("r.jsonl"))[0]["format"], "slv1");
  }
  const Outcome current = run(dir, {"convert", "arq/2019/ORCAM.SLV", "atual.csv"});
  EXPECT_EQ(current.status, 0) << current.err;
  const Outcome neither = run(dir, {"convert", "arq/danificados/nada.slv", "nada.csv"});
  EXPECT_EQ(neither.status, 1);
  EXPECT_THAT(neither.err, HasSubstr("arq/danificados/nada.slv: N\xC3\xA3o e' um arquivo Solvaro(KOR/DOS) (nem da edi\xC3\xA7\xC3\xA3o anterior)\n"));
  EXPECT_FALSE(fs::exists(dir.file("nada.csv")));
  // --from still forces: the current edition's sheet is no sheet of the older one.
  const Outcome forced = run(dir, {"convert", "--from", "slv1", "arq/2019/ORCAM.SLV", "forcada.slv"});
  EXPECT_EQ(forced.status, 1);
  EXPECT_THAT(forced.err, HasSubstr("N\xC3\xA3o e' um arquivo Solvaro(KOR/M)"));
}

// A destination folder that cannot be made: every source fails on its own line, nothing is
// made and nothing is left behind.
TEST(Tree, DestinationFolderThatCannotBeMade) {
  TempDir dir;
  make_tree(dir.file("arq"), false);
  const auto before = snapshot(dir.path());
  const Outcome r = run(dir, {"convert", "-r", "arq", "-o", "arq/2019/dados.csv/novo", "--to", "dif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("arq/2019/ORCAM.SLV: Destino n\xC3\xA3o gravado (um nome do caminho n\xC3\xA3o \xC3\xA9 uma pasta)\n"));
  EXPECT_THAT(r.err, HasSubstr("slvconv: 0 convertidos, 0 recusados, 5 com falha, 1 ignorado\n"));
  EXPECT_EQ(snapshot(dir.path()), before);
}

// A file and a folder the program may not read (mode 000, the program run as a user other
// than their owner): each is one problem line and a failed record, the rest of the tree
// converts, and no temporary file is left.
TEST(Tree, UnreadableFileAndFolderAreOneProblemEach) {
  TempDir dir;
  make_tree(dir.file("arq"), false);
  write_file(dir.file("arq/2019/trancada.csv"), conv::test::bytes_of("5\r\n"));
  fs::create_directory(dir.file("arq/fechada"));
  write_file(dir.file("arq/fechada/dentro.csv"), conv::test::bytes_of("4\r\n"));
  // The user nobody reaches the folder of the test and everything else in the tree.
  fs::permissions(dir.path(), fs::perms::all);
  for (const auto& e : fs::recursive_directory_iterator(dir.file("arq"))) {
    fs::permissions(e.path(), e.is_directory() ? fs::perms::others_read | fs::perms::others_exec : fs::perms::others_read,
                    fs::perm_options::add);
  }
  std::vector<std::string> expected = conv::test::names_in(dir);
  fs::permissions(dir.file("arq/2019/trancada.csv"), fs::perms::none);
  fs::permissions(dir.file("arq/fechada"), fs::perms::none);
  const auto reopen = [&] {
    fs::permissions(dir.file("arq/2019/trancada.csv"), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir.file("arq/fechada"), fs::perms::owner_all);
  };
  if (::geteuid() != 0 && ::access(dir.file("arq/2019/trancada.csv").c_str(), R_OK) == 0) {
    reopen();
    GTEST_SKIP() << "this user reads files of mode 000 and cannot run the program as another";
  }
  const Outcome r = run(dir, {"convert", "-r", "arq", "-o", "novo", "--to", "xlsx", "--report", "r.jsonl"},
                        {.unprivileged = true});
  reopen();
  if (r.status == 122) GTEST_SKIP() << "the program cannot be run as the user nobody here";
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string cannot = ": Erro de leitura no arquivo origem (sem permiss\xC3\xA3o)\n";
  EXPECT_THAT(r.err, HasSubstr("arq/2019/trancada.csv" + cannot));
  EXPECT_THAT(r.err, HasSubstr("arq/fechada" + cannot));
  EXPECT_THAT(r.err, testing::EndsWith("slvconv: 6 convertidos, 0 recusados, 2 com falha\n"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;  // two problems, the summary

  std::map<std::string, std::string> status;
  for (const json& j : json_lines(dir.file("r.jsonl"))) status[j["source"].get<std::string>()] = j["status"];
  EXPECT_EQ(status.size(), 8u);
  for (const auto& [source, s] : status) {
    const bool unreadable = source == "arq/2019/trancada.csv" || source == "arq/fechada";
    EXPECT_EQ(s, unreadable ? "failed" : "converted") << source;
  }

  // Only the destinations and the report are new: no temporary file is left.
  for (const std::string name : {"ORCAM", "VELHA", "dados", "plan", "tabela", "or\xE7" "amento"}) {
    expected.push_back("novo/2019/" + name + ".xlsx");
  }
  expected.insert(expected.end(), {"novo", "novo/2019", "r.jsonl"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(conv::test::names_in(dir), expected);
}

// Interrupted while a conversion waits for its source (a fifo with no writer): the report is
// still written, each source not done as such.
TEST(Tree, InterruptedRunStillWritesItsReport) {
  TempDir dir;
  make_tree(dir.file("arq"), false);
  ASSERT_EQ(::mkfifo(dir.file("fila.csv").c_str(), 0600), 0);
  const pid_t pid =
      conv::test::start_program(dir, {"convert", "-j", "1", "fila.csv", "arq/2019/dados.csv", "-o", "novo", "--report", "r.csv"});
  ::usleep(300 * 1000);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  const std::string rows =
      "import csv, sys; print(\"\\n\".join(r[0] + \" \" + r[3] for r in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\"))))";
  const std::string command = std::string(SLVCONV_PYTHON) + " -c '" + rows + "' " + dir.file("r.csv") + " > " + dir.file("rows");
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Bytes got = read_file(dir.file("rows"));
  EXPECT_EQ(std::string(got.begin(), got.end()), "source status\nfila.csv not-started\narq/2019/dados.csv not-started\n");
  EXPECT_FALSE(fs::exists(dir.file("novo")));
}

// The README's recipe for many machines, on this one: the list split in parts, each part
// converted by a slvconv of its own under GNU parallel, one destination, the reports joined.
TEST(Tree, ManyMachinesRecipeWithGnuParallel) {
  if (std::system("command -v parallel >/dev/null 2>&1") != 0) GTEST_SKIP() << "GNU parallel is not installed";
  TempDir dir;
  for (int i = 0; i < 6; ++i) make_tree(dir.file("arq/parte" + std::to_string(i)), false);
  const std::string program = SLVCONV_PROGRAM;
  const std::string recipe =
      "cd " + dir.path() + " && find arq -type f -print0 > lista && split -t '\\0' -n l/3 lista parte. && "
      "parallel -j1 --sshlogin : --workdir . " + program +
      " convert --files-from {} -0 -o novo --to xlsx --skip-existing --report {}.jsonl ::: parte.* && "
      "cat parte.*.jsonl > relatorio.jsonl";
  ASSERT_EQ(std::system(recipe.c_str()), 0);
  const std::vector<json> records = json_lines(dir.file("relatorio.jsonl"));
  EXPECT_EQ(records.size(), 36u);
  for (const json& j : records) EXPECT_EQ(j["status"], "converted") << j.dump();
  // The same destinations as one run on one machine.
  const Outcome one = run(dir, {"convert", "-r", "arq", "-o", "um", "--to", "xlsx"});
  ASSERT_EQ(one.status, 0) << one.err;
  std::vector<std::string> a, b;
  for (const auto& e : fs::recursive_directory_iterator(dir.file("novo/arq"))) a.push_back(fs::relative(e.path(), dir.file("novo/arq")));
  for (const auto& e : fs::recursive_directory_iterator(dir.file("um"))) b.push_back(fs::relative(e.path(), dir.file("um")));
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 36u + 12u);  // and the folders
}

}  // namespace
