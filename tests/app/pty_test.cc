// The program as a person meets it: started on a terminal (a pseudo-terminal here), its screen
// read as the terminal receives it, keys typed at it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/pty.h"
#include "support/no_tmpfile.h"

namespace {

namespace fs = std::filesystem;

// The program under test, on a pseudo-terminal or on pipes.
class Session : public conv::test::Session {
 public:
  explicit Session(const fs::path& folder, conv::test::Start start = {})
      : conv::test::Session(SLVCONV_PROGRAM, folder, start) {}
};

constexpr std::string_view kMenuDrawn = "\x1b[20;18HArquivo destino: ";
constexpr std::string_view kAtOptionPrompt = "\x1b[18;35H";
constexpr std::string_view kClearedForTheNextChoice = "\x1b[21;1H\x1b[J";
constexpr std::string_view kScreenClearedAtTheEnd = "\x1b[2J\x1b[1;1H";

// The screen cleared, status 0, and the terminal as it was.
void ExpectCleanEnd(Session& s) {
  ASSERT_TRUE(s.shows(kScreenClearedAtTheEnd)) << s.rest();
  const int status = s.status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(s.modes_restored());
}

TEST(Program, InvalidKeyThenEnd) {
  conv::test::TempDir dir;
  Session s(dir.path());
  ASSERT_TRUE(s.shows("\x1b[2J")) << s.screen();
  ASSERT_TRUE(s.shows("\x1b[4;18HConversor de Formatos SOLVARO-PC     v: 1.1")) << s.screen();
  ASSERT_TRUE(s.shows("\x1b[8;29H0. Fim da Conversão")) << s.screen();
  ASSERT_TRUE(s.shows("\x1b[18;18HEscolha opção  : ")) << s.screen();
  ASSERT_TRUE(s.shows(kMenuDrawn)) << s.screen();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.screen();

  s.type("7");
  ASSERT_TRUE(s.shows("7\a\x1b[24;18HOpcão inválida       ")) << s.rest();
  ASSERT_TRUE(s.shows("\x1b[25;18HConversão não efetuada")) << s.rest();
  s.type("x");  // the key the message waits for
  ASSERT_TRUE(s.shows(kClearedForTheNextChoice)) << s.rest();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.rest();

  s.type("0");
  ExpectCleanEnd(s);
}

TEST(Program, FunctionKeysSecondCodeAnswersTheWait) {
  conv::test::TempDir dir;
  Session s(dir.path());
  ASSERT_TRUE(s.shows(kMenuDrawn)) << s.screen();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.screen();
  s.type("\x1bOP");  // F1
  ASSERT_TRUE(s.shows("Opcão inválida")) << s.rest();
  ASSERT_TRUE(s.shows(kClearedForTheNextChoice)) << s.rest();  // with no other key
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.rest();
  s.type("\r");  // Enter ends the program as 0 does
  ExpectCleanEnd(s);
}

TEST(Program, OneConversionWithBothNamesOnOneLine) {
  conv::test::TempDir dir;
  {
    std::ofstream csv(dir.file("dados.csv"), std::ios::binary);
    csv << "1,2\r\n\"a\",3\r\n";
  }
  Session s(dir.path());
  ASSERT_TRUE(s.shows(kMenuDrawn)) << s.screen();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.screen();
  s.type("3");
  ASSERT_TRUE(s.shows("\x1b[19;35H")) << s.rest();  // the source prompt
  s.type("dados.csv nova\r");
  ASSERT_TRUE(s.shows("dados.csv nova")) << s.rest();  // echoed as typed
  ASSERT_TRUE(s.shows("\x1b[25;18HConversão efetuada")) << s.rest();
  ASSERT_TRUE(s.shows(kClearedForTheNextChoice)) << s.rest();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.rest();
  EXPECT_GT(fs::file_size(dir.file("nova.SLV")), 128u);  // written and closed by now
  s.type("0");
  ExpectCleanEnd(s);
}

TEST(Program, CtrlCGivesTheTerminalBackAsItWas) {
  conv::test::TempDir dir;
  Session s(dir.path());
  ASSERT_TRUE(s.shows(kMenuDrawn)) << s.screen();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.screen();
  EXPECT_FALSE(s.modes_restored());  // waiting for a key in raw mode
  s.type("\x03");
  const int status = s.status();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(s.modes_restored());
}

// Whether a child here can have files without a name refused.
bool can_refuse_unnamed_files() {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(conv::test::refuse_unnamed_files() ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> listing(const conv::test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Option 3 from the fifo dados.csv to nova.SLV, which exists: until the test has written
// the source and closed it, the conversion waits in the middle.
void start_conversion_from_a_fifo(Session& s, const conv::test::TempDir& dir, bool terminal, int& writer) {
  if (terminal) {
    ASSERT_TRUE(s.shows(kMenuDrawn)) << s.rest();
    ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.rest();
    s.type("3");
    ASSERT_TRUE(s.shows("\x1b[19;35H")) << s.rest();
    s.type("dados.csv nova\r");
  } else {
    s.type("3dados.csv nova\nS\n");
  }
  writer = ::open(dir.file("dados.csv").c_str(), O_WRONLY);  // once the program reads it
  ASSERT_GE(writer, 0);
  if (terminal) {
    ASSERT_TRUE(s.shows("Sobrepõe ? (S/N) ")) << s.rest();
    s.type("S\r");
  }
  ASSERT_EQ(::write(writer, "1,2\r\n", 5), 5);
}

TEST(Program, TheWorkingMessageShowsWhileItWorks) {
  conv::test::TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("dados.csv").c_str(), 0666), 0);
  conv::test::write_file(dir.file("nova.SLV"), conv::test::bytes_of("old"));
  Session s(dir.path());
  int writer = -1;
  start_conversion_from_a_fifo(s, dir, true, writer);
  EXPECT_TRUE(s.shows("\x1b[25;18HAguarde, processando ...", 5)) << s.rest();
  ::close(writer);  // the end of the source
  ASSERT_TRUE(s.shows("\x1b[25;18HConversão efetuada")) << s.rest();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.rest();
  s.type("0");
  ExpectCleanEnd(s);
}

// Killed in the middle of a conversion, the program leaves the destination as it was and no
// file beside it; the named temporary file, where the kernel refuses nameless ones, goes with
// every signal but the one that cannot be caught. On a terminal its modes come back as well.
TEST(Program, AnInterruptedConversionLeavesNothingBehind) {
  const bool named_possible = can_refuse_unnamed_files();
  const struct {
    int signal;
    bool named;
    bool terminal;
  } cases[] = {
      {SIGKILL, false, false}, {SIGINT, false, false}, {SIGTERM, false, false}, {SIGHUP, false, false},
      {SIGKILL, true, false},  {SIGINT, true, false},  {SIGTERM, true, false},  {SIGHUP, true, false},
      {SIGTERM, true, true},   {SIGHUP, true, true},   {SIGINT, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.named ? ", named" : ", unnamed") +
                 (c.terminal ? ", on a terminal" : ", piped"));
    if (c.named && !named_possible) continue;
    conv::test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("dados.csv").c_str(), 0666), 0);
    conv::test::write_file(dir.file("nova.SLV"), conv::test::bytes_of("old"));
    Session s(dir.path(), {.terminal = c.terminal, .refuse_unnamed_files = c.named});
    int writer = -1;
    start_conversion_from_a_fifo(s, dir, c.terminal, writer);
    ASSERT_TRUE(s.shows("Aguarde, processando ...")) << s.rest();
    if (c.named) {
      EXPECT_EQ(listing(dir).size(), 3u);  // the named file is there meanwhile
    }
    ::kill(s.pid(), c.signal);
    const int status = s.status();
    ::close(writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::vector<std::string> left = listing(dir);
    if (c.named && c.signal == SIGKILL) {
      ASSERT_EQ(left.size(), 3u);
      EXPECT_EQ(left[0].rfind(".nova.SLV.", 0), 0u);
    } else {
      EXPECT_EQ(left, (std::vector<std::string>{"dados.csv", "nova.SLV"}));
    }
    EXPECT_EQ(conv::test::read_file(dir.file("nova.SLV")), conv::test::bytes_of("old"));
    if (c.terminal) {
      EXPECT_TRUE(s.modes_restored());
    }
  }
}

// Stopped and continued, the program draws its whole screen again and puts the cursor back.
TEST(Program, AStoppedProgramDrawsItsScreenAgain) {
  conv::test::TempDir dir;
  Session s(dir.path());
  ASSERT_TRUE(s.shows(kMenuDrawn)) << s.screen();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.screen();
  ::kill(s.pid(), SIGSTOP);
  int status = 0;
  ASSERT_EQ(::waitpid(s.pid(), &status, WUNTRACED), s.pid());
  ASSERT_TRUE(WIFSTOPPED(status));
  ::kill(s.pid(), SIGCONT);
  ASSERT_TRUE(s.shows("\x1b[2J", 5)) << s.rest();
  ASSERT_TRUE(s.shows("\x1b[4;1H                 Conversor de Formatos SOLVARO-PC     v: 1.1")) << s.rest();
  ASSERT_TRUE(s.shows("\x1b[20;1H                 Arquivo destino:")) << s.rest();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.rest();
  s.type("0");
  ExpectCleanEnd(s);
}

TEST(Program, ASmallTerminalIsToldOnce) {
  conv::test::TempDir dir;
  Session s(dir.path(), {.rows = 20, .columns = 60});
  ASSERT_TRUE(s.shows("A tela tem 60 x 20;", 5)) << s.screen();
  ASSERT_TRUE(s.shows("o conversor precisa de 80 x 25.")) << s.rest();
  ASSERT_TRUE(s.shows("Tecle algo para continuar.")) << s.rest();
  s.type("x");
  ASSERT_TRUE(s.shows(kMenuDrawn)) << s.rest();
  ASSERT_TRUE(s.shows(kAtOptionPrompt)) << s.rest();
  s.type("0");
  ExpectCleanEnd(s);
}

}  // namespace
