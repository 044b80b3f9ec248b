// slvconv convert, dump and --help under faults and hostile input: names that cannot be looked
// at, signals, names taken while a conversion runs, full disks, closed streams. Each run is
// the program itself, with real files, fifos, permissions and file systems.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/run_program.h"
#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using conv::test::Bytes;
using conv::test::bytes_of;
using conv::test::finish_program;
using conv::test::names_in;
using conv::test::Outcome;
using conv::test::read_file;
using conv::test::run_program;
using conv::test::RunOptions;
using conv::test::start_program;
using conv::test::TempDir;
using conv::test::write_file;
using testing::HasSubstr;
using testing::Not;

const Bytes kCsv = bytes_of("1,2\r\n\"tres\",4\r\n");

// A destination that cannot be looked at is one problem line and status 1, never a crash.
TEST(CommandLineFaults, DestinationsThatCannotBeLookedAt) {
  TempDir dir;
  write_file(dir.file("a.csv"), kCsv);
  fs::create_symlink("loop", dir.file("loop"));
  fs::create_directory(dir.file("fechada"));
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.file("fechada"), fs::perms::none);
  fs::permissions(dir.file("a.csv"), fs::perms::all);
  const std::string long_name = std::string(252, 'n') + ".slv";
  struct Case {
    std::vector<std::string> args;
    bool unprivileged;
  };
  const Case cases[] = {
      {{"convert", "a.csv", long_name}, false},
      {{"convert", "a.csv", "loop/x.slv"}, false},
      {{"convert", "a.csv", "loop"}, false},
      {{"convert", "a.csv", "fechada/x.slv"}, true},
      {{"convert", "a.csv", "-o", "fechada/sub"}, true},
      {{"convert", "a.csv", "-o", "loop/sub"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunOptions o;
    o.unprivileged = c.unprivileged;
    const Outcome r = run_program(dir, c.args, o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("terminate")));
    EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;  // the problem, the summary
    EXPECT_THAT(r.err, Not(HasSubstr("convertido,")));
  }
  fs::permissions(dir.file("fechada"), fs::perms::owner_all);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.csv", "fechada", "loop"}));
}

// A name that something else takes while the conversion runs is kept, and the new file
// dropped, unless --force; with files without a name and with named temporary files.
TEST(CommandLineFaults, ANameTakenDuringTheConversionIsKept) {
  for (const bool named : {false, true}) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") + (force ? ", --force" : ""));
      TempDir dir;
      ASSERT_EQ(::mkfifo(dir.file("src.csv").c_str(), 0644), 0);
      std::vector<std::string> args = {"convert", "--from", "csv", "src.csv", "toc.slv"};
      if (force) args.push_back("--force");
      RunOptions o;
      o.named = named;
      const pid_t pid = start_program(dir, args, o);
      const int fd = ::open(dir.file("src.csv").c_str(), O_WRONLY);  // the program has it open
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, kCsv.data(), 4), 4);
      write_file(dir.file("toc.slv"), bytes_of("outro programa"));
      ASSERT_EQ(::write(fd, kCsv.data() + 4, kCsv.size() - 4), static_cast<ssize_t>(kCsv.size() - 4));
      ::close(fd);
      const Outcome r = finish_program(dir, pid);
      if (r.status == 122) GTEST_SKIP() << "files without a name cannot be refused here";
      if (force) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(conv::test::text_of(read_file(dir.file("toc.slv"))), "outro programa");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("src.csv: Arquivo destino ja' existe"));
        EXPECT_THAT(r.err, HasSubstr("slvconv: 0 convertidos, 1 recusado"));
        EXPECT_EQ(conv::test::text_of(read_file(dir.file("toc.slv"))), "outro programa");
      }
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"src.csv", "toc.slv"})) << "a temporary file was left";
    }
  }
}

// Many runs to one name, each held in the middle of its source (a fifo) until all have
// started with the name free: one converts, the others find the name taken.
TEST(CommandLineFaults, ParallelRunsToOneNameConvertOnce) {
  TempDir dir;
  constexpr int kRuns = 20;
  std::vector<pid_t> pids;
  std::vector<int> writers;
  for (int i = 0; i < kRuns; ++i) {
    const std::string source = "s" + std::to_string(100 + i).append(".csv");
    ASSERT_EQ(::mkfifo(dir.file(source).c_str(), 0644), 0);
    pids.push_back(start_program(dir, {"convert", source, "um.slv"}));
    writers.push_back(::open(dir.file(source).c_str(), O_WRONLY));
    ASSERT_GE(writers.back(), 0);
    ASSERT_EQ(::write(writers.back(), kCsv.data(), 4), 4);
  }
  for (const int fd : writers) {
    ASSERT_EQ(::write(fd, kCsv.data() + 4, kCsv.size() - 4), static_cast<ssize_t>(kCsv.size() - 4));
    ::close(fd);
  }
  int converted = 0;
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    converted += WEXITSTATUS(status) == 0 ? 1 : 0;
  }
  EXPECT_EQ(converted, 1);
}

// A link that leads nowhere is a name taken: refused without --force, followed with it.
TEST(CommandLineFaults, ADanglingLinkIsATakenName) {
  TempDir dir;
  write_file(dir.file("a.csv"), kCsv);
  fs::create_symlink("alvo.slv", dir.file("d.slv"));
  Outcome r = run_program(dir, {"convert", "a.csv", "d.slv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("a.csv: Arquivo destino ja' existe"));
  EXPECT_FALSE(fs::exists(dir.file("alvo.slv")));
  r = run_program(dir, {"convert", "a.csv", "d.slv", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.file("d.slv")));
  EXPECT_TRUE(fs::is_regular_file(dir.file("alvo.slv")));
}

}  // namespace

namespace {

// Options as getopt_long takes them: joined values, clustered letters, "--" before names that
// look like options; -o twice is a usage error, with nothing written.
TEST(CommandLineOptions, ParsedAsUsersTypeThem) {
  TempDir dir;
  write_file(dir.file("a.csv"), kCsv);
  write_file(dir.file("-b.csv"), kCsv);
  Outcome r = run_program(dir, {"convert", "--to=slv", "-fj2", "a.csv", "--output=um"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.file("um/a.slv")));
  r = run_program(dir, {"convert", "-q", "--", "-b.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "--quiet: no summary when nothing went wrong";
  EXPECT_TRUE(fs::exists(dir.file("-b.slv")));
  r = run_program(dir, {"convert", "--quiet", "-b.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "slvconv: op\xC3\xA7\xC3\xA3o desconhecida: -b (veja slvconv --help)\n");
  r = run_program(dir, {"convert", "-q", "a.csv", "nada.csv", "-o", "dois"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("slvconv: 1 convertido, 0 recusados, 1 com falha")) << "--quiet keeps a summary with a problem";
  r = run_program(dir, {"convert", "a.csv", "-o", "tres", "-o", "quatro"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("-o aparece duas vezes"));
  EXPECT_FALSE(fs::exists(dir.file("tres")) || fs::exists(dir.file("quatro")));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--list-formats"},
                                               std::vector<std::string>{"convert", "--list-formats"}}) {
    r = run_program(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("csv .csv: slv dif xlsx\n"));
    EXPECT_THAT(r.out, HasSubstr("slv .slv: csv dif xlsx\n"));
  }
}

}  // namespace

namespace {

// The first SIGTERM ends a run whose conversion never ends of itself: a source fed without
// end (a CSV of short lines, a DIF of tuples), a fifo or a pipe whose writer never writes, a
// fifo destination that nothing reads. The conversion is abandoned, the destination stays as
// it was, nothing is left beside it, the summary names it and the program ends by the signal.
// (A run that did not end would be ended by its alarm, and give another status.)
TEST(CommandLineSignals, TheFirstSignalEndsTheRun) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string endless;  // written to the fifo over and over, after `head`
    std::string head;
    bool input_fifo = false;
  };
  const Case cases[] = {
      {"a CSV fed without end", {"convert", "--force", "--from", "csv", "fonte", "z.slv"}, "1,2\r\n", ""},
      {"a DIF fed without end", {"convert", "--force", "--from", "dif", "fonte", "z.slv"}, "-1,0\r\nBOT\r\n0,1\r\nV\r\n",
       "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"},
      {"a fifo that never ends", {"convert", "--force", "--from", "csv", "fonte", "z.slv"}, "", ""},
      {"a pipe on standard input", {"convert", "--force", "--from", "csv", "-", "z.slv"}, "", "", true},
      {"a fifo destination without a reader", {"convert", "--force", "a.csv", "destino"}, "", ""},
  };
  ::signal(SIGPIPE, SIG_IGN);  // the feeder's writes fail once the program has gone
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("a.csv"), kCsv);
    write_file(dir.file("z.slv"), bytes_of("antes"));
    ASSERT_EQ(::mkfifo(dir.file("fonte").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(dir.file("destino").c_str(), 0644), 0);
    // Held open for writing and never written, where nothing feeds it: opening it to read does
    // not wait, reading does.
    const int writer = c.endless.empty() ? ::open(dir.file("fonte").c_str(), O_RDWR) : -1;
    RunOptions o;
    if (c.input_fifo) o.input = dir.file("fonte");
    const pid_t pid = start_program(dir, c.args, o);
    std::thread feeder;
    if (!c.endless.empty()) {
      // Fed until the program has gone and the fifo has no reader.
      feeder = std::thread([&] {
        const int fd = ::open(dir.file("fonte").c_str(), O_WRONLY);
        std::string block;
        while (block.size() < 65536) block += c.endless;
        if (fd >= 0 && ::write(fd, c.head.data(), c.head.size()) >= 0) {
          while (::write(fd, block.data(), block.size()) > 0) {
          }
        }
        if (fd >= 0) ::close(fd);
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    const Outcome r = finish_program(dir, pid);
    if (feeder.joinable()) feeder.join();
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_THAT(r.err, HasSubstr(": Convers\xC3\xA3o n\xC3\xA3o efetuada (interrompido)\n"));
    EXPECT_THAT(r.err, HasSubstr("slvconv: 0 convertidos, 0 recusados, 0 com falha, 1 interrompido\n"));
    EXPECT_EQ(conv::test::text_of(read_file(dir.file("z.slv"))), "antes");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.csv", "destino", "fonte", "z.slv"}));
  }
}

}  // namespace

namespace {

// A delimited text or DIF source with a line longer than any row of a sheet ends with its own
// message, nothing written, in a bounded time: no signal is needed.
TEST(CommandLineBounds, ALineLongerThanAnyRowEndsTheImport) {
  TempDir dir;
  write_file(dir.file("z.slv"), bytes_of("antes"));
  for (const char* format : {"csv", "dif"}) {
    SCOPED_TRACE(format);
    const Outcome r = run_program(dir, {"convert", "--force", "--from", format, "/dev/zero", "z.slv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(std::string(format) == "csv" ? "/dev/zero: Arquivo origem n\xC3\xA3o cabe numa planilha (uma linha de mais de 8 MB"
                                                               : "/dev/zero: N\xC3\xA3o e' um arquivo DIF"));
    EXPECT_THAT(r.err, HasSubstr("slvconv: 0 convertidos, 1 recusado"));
    EXPECT_EQ(conv::test::text_of(read_file(dir.file("z.slv"))), "antes");
  }
  // In the data of a DIF table, past its header.
  Bytes dif = bytes_of("TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n-1,0\r\nBOT\r\n0,");
  dif.resize(dif.size() + (9u << 20), '1');
  write_file(dir.file("longa.dif"), dif);
  const Outcome r = run_program(dir, {"convert", "longa.dif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("longa.dif: Arquivo origem n\xC3\xA3o cabe numa planilha"));
  EXPECT_FALSE(fs::exists(dir.file("longa.slv")));
}

}  // namespace

namespace {

// What was asked for and could not be written is a failure; a binary sheet is not written to
// a terminal; -o makes its folder only for a destination; a name with control characters is
// quoted in its problem line, which stays one line.
TEST(CommandLineStreams, StatusAndStreams) {
  TempDir dir;
  write_file(dir.file("a.csv"), kCsv);
  ASSERT_EQ(run_program(dir, {"convert", "a.csv"}).status, 0);
  RunOptions full;
  full.output = "/dev/full";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"dump", "a.slv"}, std::vector<std::string>{"--help"},
                                               std::vector<std::string>{"--list-formats"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome r = run_program(dir, args, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("slvconv: erro de escrita na sa\xC3\xAD" "da (disco cheio)\n"));
  }

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  RunOptions terminal;
  terminal.output = ::ptsname(master);
  Outcome r = run_program(dir, {"convert", "a.csv", "-"}, terminal);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("uma planilha .slv n\xC3\xA3o vai para o terminal"));
  r = run_program(dir, {"convert", "a.slv", "--to", "csv", "-"}, terminal);
  EXPECT_EQ(r.status, 0) << "a text goes to a terminal: " << r.err;
  ::close(master);

  r = run_program(dir, {"convert", "falta.csv", "-o", "novo/mais"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir.file("novo"))) << "-o made a folder for nothing";
  r = run_program(dir, {"convert", "a.csv", "-o", "novo/mais"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(fs::exists(dir.file("novo/mais/a.slv")));

  r = run_program(dir, {"convert", "a\nb\x1b[31m.csv", "c.slv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\"a\\nb\\x1b[31m.csv\": Arquivo origem n\xC3\xA3o existe\nslvconv: 0 convertidos, 0 recusados, 1 com falha\n");
}

// Every failure of a destination is told by what happened, in Portuguese: a folder without
// permission, a name under a file, a folder in the name's place, a full file system (a real
// tmpfs, in a mount namespace of the test's own; where none can be made, a file-size limit).
TEST(CommandLineWords, DestinationFailuresSayWhatHappened) {
  TempDir dir;
  write_file(dir.file("a.csv"), kCsv);
  write_file(dir.file("arquivo"), kCsv);
  fs::create_directory(dir.file("fechada"));
  fs::create_directory(dir.file("pasta.slv"));
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.file("a.csv"), fs::perms::all);
  fs::permissions(dir.file("fechada"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                           fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  struct Case {
    std::vector<std::string> args;
    bool unprivileged;
    std::string words;
  };
  const Case cases[] = {
      {{"convert", "a.csv", "fechada/x.slv"}, true, "a.csv: Destino n\xC3\xA3o gravado (sem permiss\xC3\xA3o)\n"},
      {{"convert", "a.csv", "arquivo/x.slv"}, false, "a.csv: Destino n\xC3\xA3o gravado (um nome do caminho n\xC3\xA3o \xC3\xA9 uma pasta)\n"},
      {{"convert", "a.csv", "pasta.slv", "--force"}, false, ""},  // a folder given as the destination is the folder to write in
      {{"convert", "a.csv", "-o", "arquivo"}, false, "arquivo: Destino n\xC3\xA3o gravado (um nome do caminho n\xC3\xA3o \xC3\xA9 uma pasta)\n"},
      {{"convert", "a.csv", "falta/x.slv"}, false, "a.csv: Destino n\xC3\xA3o gravado (a pasta n\xC3\xA3o existe)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    RunOptions o;
    o.unprivileged = c.unprivileged;
    const Outcome r = run_program(dir, c.args, o);
    if (c.words.empty()) continue;
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.words));
    EXPECT_THAT(r.err, Not(HasSubstr("Disco cheio")));
  }
  // A full disk: a sheet larger than a small tmpfs.
  std::string big;
  for (int row = 0; row < 2000; ++row) big += "\"" + std::string(200, 'x') + "\",1,2,3\r\n";
  write_file(dir.file("grande.csv"), bytes_of(big));
  fs::permissions(dir.file("grande.csv"), fs::perms::all);
  fs::create_directory(dir.file("pequeno"));
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.file("pequeno").c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(77);
    }
    const Outcome r = run_program(dir, {"convert", "grande.csv", "-o", "pequeno"});
    write_file(dir.file(".tmpfs_err"), bytes_of(r.err));
    const bool left = !fs::is_empty(dir.file("pequeno"));
    ::_exit(r.status == 1 && !left ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  std::string err;
  if (WEXITSTATUS(status) == 77) {
    // No mount namespace here: the same through a limit on the size of the files written.
    RunOptions limited;
    limited.file_size_limit = 64 * 1024;
    ::signal(SIGXFSZ, SIG_IGN);  // inherited: the write fails with EFBIG instead of ending the program
    const Outcome r = run_program(dir, {"convert", "grande.csv", "-o", "pequeno"}, limited);
    ::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("grande.csv: Destino n\xC3\xA3o gravado (arquivo maior do que o permitido)\n"));
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the full tmpfs gave another status, or a file was left";
    EXPECT_THAT(conv::test::text_of(read_file(dir.file(".tmpfs_err"))), HasSubstr("grande.csv: Disco cheio\n"));
  }
}

}  // namespace

namespace {

using conv::test::load_fixture;

// The words of the command line for what the menu tells in its own way, or not at all.
TEST(CommandLineWords, SourcesAreToldForWhatTheyAre) {
  TempDir dir;
  // A delimited text in ISO 8859-1: found not to be UTF-8, read as such and said so; asked
  // for as UTF-8, the bytes that are none are counted and the encoding that reads them named.
  write_file(dir.file("latin.csv"), bytes_of("Jos\xE9,Ma\xE7\xE3\r\n1,2\r\n"));
  Outcome r = run_program(dir, {"convert", "latin.csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("latin.csv: n\xC3\xA3o \xC3\xA9 UTF-8: lido como latin1"));
  EXPECT_THAT(run_program(dir, {"dump", "latin.slv"}).out, HasSubstr("\"Jos\xC3\xA9\""));
  r = run_program(dir, {"convert", "--force", "--encoding", "utf-8", "latin.csv"});
  EXPECT_THAT(r.err, HasSubstr("latin.csv: 3 bytes que n\xC3\xA3o s\xC3\xA3o UTF-8 trocados por ? (o arquivo n\xC3\xA3o \xC3\xA9 UTF-8: "
                               "leia-o com --encoding latin1 ou cp860)"));
  EXPECT_THAT(r.err, Not(HasSubstr("caracteres sem lugar")));

  // Bytes past the end of a DIF table reach no cell: nothing is counted for them.
  write_file(dir.file("fim.dif"), bytes_of("TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
                                           "-1,0\r\nBOT\r\n1,0\r\n\"a\"\r\n-1,0\r\nEOD\r\n\xFF\xFF\xFF\xFF"));
  r = run_program(dir, {"convert", "fim.dif"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "slvconv: 1 convertido, 0 recusados, 0 com falha\n");

  // A worksheet of a later release among others: refused alone.
  write_file(dir.file("nova.wk1"), bytes_of("\x00\x00\x02\x00\x06\x04"));
  write_file(dir.file("a.csv"), kCsv);
  r = run_program(dir, {"convert", "nova.wk1", "a.csv", "-o", "saida"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("nova.wk1: planilha do Lotus 1-2-3 release 2 ou posterior (.wk1)"));
  EXPECT_THAT(r.err, HasSubstr("slvconv: 1 convertido, 1 recusado, 0 com falha"));
  EXPECT_TRUE(fs::exists(dir.file("saida/a.slv")));

  // A sheet of the older edition cut among its cells is incomplete, not another kind of file.
  Bytes old = load_fixture("oldsheet/settings_and_cells.SLV.hex");
  old.resize(old.size() - std::string_view("junk after the end byte").size() - 1 - 5);  // the last cell without its end
  write_file(dir.file("velha.slv"), old);
  r = run_program(dir, {"convert", "--from", "slv1", "velha.slv", "nova.slv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("velha.slv: Arquivo origem incompleto (byte "));
  EXPECT_FALSE(fs::exists(dir.file("nova.slv")));
}

}  // namespace

namespace {

// A line break inside a text goes out inside the quotes of its DIF string, and the import reads
// it back; --dos keeps the menu's blank.
TEST(CommandLineDif, ALineBreakStaysInsideTheQuotes) {
  TempDir dir;
  write_file(dir.file("q.csv"), bytes_of("\"e\nf\",1\r\n"));
  ASSERT_EQ(run_program(dir, {"convert", "q.csv"}).status, 0);
  ASSERT_EQ(run_program(dir, {"convert", "q.slv", "q.dif"}).status, 0);
  EXPECT_THAT(conv::test::text_of(read_file(dir.file("q.dif"))), HasSubstr("1,0\r\n\"e\nf\"\r\n0,1\r\nV\r\n"));
  ASSERT_EQ(run_program(dir, {"convert", "q.dif", "volta.slv"}).status, 0);
  EXPECT_EQ(read_file(dir.file("volta.slv")), read_file(dir.file("q.slv")));
  ASSERT_EQ(run_program(dir, {"convert", "--dos", "q.slv", "menu.dif"}).status, 0);
  EXPECT_THAT(conv::test::text_of(read_file(dir.file("menu.dif"))), HasSubstr("1,0\r\n\"e f\"\r\n"));
}

}  // namespace

namespace {

// Every number the command line's imports take has a constant that the formula compiler reads
// back; --dos keeps the menu's code. dump --json gives a number as a JSON number with its text.
TEST(CommandLineNumbers, ConstantsTheCompilerReads) {
  TempDir dir;
  write_file(dir.file("n.csv"), bytes_of("5.,.5,-.5,5.e2\r\n"));
  write_file(dir.file("n.dif"), bytes_of("TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,1\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
                                         "-1,0\r\nBOT\r\n0,.5\r\nV\r\n0,5.\r\nV\r\n-1,0\r\nEOD\r\n"));
  ASSERT_EQ(run_program(dir, {"convert", "n.csv"}).status, 0);
  ASSERT_EQ(run_program(dir, {"convert", "n.dif", "d.slv"}).status, 0);
  for (const char* sheet : {"n.slv", "d.slv"}) {
    SCOPED_TRACE(sheet);
    const Outcome dump = run_program(dir, {"dump", "--json", sheet});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const nlohmann::json j = nlohmann::json::parse(dump.out);
    for (const nlohmann::json& c : j["cells"]) {
      EXPECT_TRUE(c["value"].is_number()) << c.dump();
      EXPECT_TRUE(c["formula"].is_string()) << c.dump();
      EXPECT_FALSE(c.contains("code")) << "a constant the decompiler refuses: " << c.dump();
    }
    const Outcome workbook = run_program(dir, {"convert", sheet, "--to", "xlsx", "-o", "x"});
    EXPECT_THAT(workbook.err, Not(HasSubstr("sem tradu\xC3\xA7\xC3\xA3o fiel")));
  }
  const nlohmann::json j = nlohmann::json::parse(run_program(dir, {"dump", "--json", "n.slv"}).out);
  EXPECT_EQ(j["cells"][1]["formula"], "0.5");
  EXPECT_EQ(j["cells"][1]["value"], 0.5);
  EXPECT_EQ(j["cells"][1]["value_text"], "0.5");
  EXPECT_EQ(j["cells"][3]["formula"], "5e2");
  ASSERT_EQ(run_program(dir, {"convert", "--dos", "n.csv", "menu.slv"}).status, 0);
  EXPECT_THAT(run_program(dir, {"dump", "menu.slv"}).out, HasSubstr("c\xC3\xB3" "digo 04 2E 35 FF FF"));
}

}  // namespace

namespace {

Bytes joined_bytes(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Every loss is counted on the file's line and in the summary, and --strict makes it a
// failure; --dos keeps the menu's ways where they differ.
TEST(CommandLineLosses, EveryLossIsCountedAndStrictFails) {
  TempDir dir;
  const std::string header = "TABLE\r\n0,1\r\n\"\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,1\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n";
  write_file(dir.file("meio.csv"), bytes_of("a,b\r\nc\x1A" "d,e\r\n\x1A\r\n\x1A"));
  write_file(dir.file("longo.csv"), bytes_of("\"" + std::string(1000, 'x') + "\"," + std::string(700, '9') + "\r\n"));
  write_file(dir.file("cortado.dif"), bytes_of(header + "-1,0\r\nBOT\r\n0,1\r\nV\r\n"));
  write_file(dir.file("erros.dif"), bytes_of(header + "-1,0\r\nBOT\r\n0,0\r\nERROR\r\n0,0\r\nNA\r\n-1,0\r\nEOD\r\n"));
  // A worksheet: BOF, a label at column 300 (outside the sheet) and one at A1, EOF.
  write_file(dir.file("fora.wks"), joined_bytes({bytes_of(std::string("\x00\x00\x02\x00\x04\x04", 6)),
                                                 bytes_of(std::string("\x0F\x00\x07\x00\xFF\x2B\x01\x00\x00'x\x00", 11)),
                                                 bytes_of(std::string("\x0F\x00\x07\x00\xFF\x00\x00\x00\x00'y\x00", 11)),
                                                 bytes_of(std::string("\x01\x00\x00\x00", 4))}));
  ASSERT_EQ(run_program(dir, {"convert", "erros.dif"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string line;  // of the file, and in the summary but for a DIF cut short
  };
  const Case cases[] = {
      {{"convert", "meio.csv"}, "meio.csv: 1 caractere sem lugar trocado por ?\n"},
      {{"convert", "longo.csv"}, "longo.csv: 2 textos cortados em 489 caracteres, 1 n\xC3\xBAmero fora da faixa da planilha mantido como texto\n"},
      {{"convert", "cortado.dif"}, "cortado.dif: Arquivo origem incompleto (a tabela DIF acaba sem EOD)\n"},
      {{"convert", "erros.slv", "--to", "csv"}, "erros.slv: 2 c\xC3\xA9lulas de erro ou n\xC3\xA3o dispon\xC3\xADveis escritas como #VALUE! ou #N/A\n"},
      {{"convert", "fora.wks"}, "fora.wks: 1 c\xC3\xA9lula fora de A1:IV2048 deixada de fora\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    args.push_back("--force");
    Outcome r = run_program(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.line));
    EXPECT_THAT(r.err, HasSubstr("slvconv: 1 convertido, 0 recusados, 0 com falha; "));
    args.push_back("--strict");
    r = run_program(dir, args);
    EXPECT_EQ(r.status, 1) << "--strict";
  }
  Outcome r = run_program(dir, {"dump", "meio.slv"});
  EXPECT_THAT(r.out, HasSubstr("A2: texto; valor \"c?d\""));
  EXPECT_THAT(r.out, HasSubstr("B2: texto; valor \"e\""));
  EXPECT_EQ(conv::test::text_of(read_file(dir.file("erros.csv"))), "#VALUE!,#N/A\r\n");
  // --dos: the byte 26 ends the text, errors are 0, as the menu writes them.
  ASSERT_EQ(run_program(dir, {"convert", "--dos", "meio.csv", "dos.slv"}).status, 0);
  r = run_program(dir, {"dump", "dos.slv"});
  EXPECT_THAT(r.out, HasSubstr("A2: texto; valor \"c\""));
  EXPECT_THAT(r.out, Not(HasSubstr("B2")));
  ASSERT_EQ(run_program(dir, {"convert", "--dos", "erros.slv", "dos.csv"}).status, 0);
  EXPECT_EQ(conv::test::text_of(read_file(dir.file("dos.csv"))), "0,0\r\n\x1A");
  // Nothing lost: --strict changes nothing.
  write_file(dir.file("bom.csv"), kCsv);
  EXPECT_EQ(run_program(dir, {"convert", "--strict", "bom.csv"}).status, 0);
}

// The real worksheet whose "Formula" label lies outside the sheet.
TEST(CommandLineLosses, ARealWorksheetsCellOutsideTheSheetIsCounted) {
  const std::string shared = SLVCONV_SHARED_DATA;
  if (shared.empty() || !fs::exists(shared + "/wks/sheetjs-crlfw4_3.wks")) GTEST_SKIP() << "the real files are not here";
  TempDir dir;
  write_file(dir.file("w.wks"), read_file(shared + "/wks/sheetjs-crlfw4_3.wks"));
  const Outcome r = run_program(dir, {"convert", "w.wks"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("w.wks: 1 c\xC3\xA9lula fora de A1:IV2048 deixada de fora\n"));
}

}  // namespace
