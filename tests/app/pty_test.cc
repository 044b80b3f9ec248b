// The program as a person meets it: started on a terminal (a pseudo-terminal here), its screen
// read as the terminal receives it, keys typed at it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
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

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;

// The program on the slave side of a pseudo-terminal of 80 x 25, which is its controlling
// terminal; the test holds the master and a descriptor of the slave, to see its modes.
class Session {
 public:
  explicit Session(const fs::path& folder) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    const std::string slave_name = ::ptsname(master_);
    slave_ = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::tcgetattr(slave_, &modes_before_);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int tty = ::open(slave_name.c_str(), O_RDWR);  // the controlling terminal
      if (tty < 0 || ::chdir(folder.c_str()) != 0) ::_exit(120);
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      ::dup2(tty, 2);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::setenv("TERM", "xterm", 1);
      ::execl(SLVCONV_PROGRAM, SLVCONV_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(121);
    }
  }
  ~Session() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  void type(std::string_view keys) const {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads what the program shows until `text` comes after what earlier calls found; false
  // when it has not come within a generous time (the program is then stuck or wrong).
  bool shows(std::string_view text) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > give_up) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char block[4096];
      const ssize_t n = ::read(master_, block, sizeof block);
      if (n <= 0) return false;  // the program has gone
      screen_.append(block, static_cast<std::size_t>(n));
    }
  }

  // The wait status once the program has ended.
  int status() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return status;
  }

  bool modes_restored() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now.c_iflag == modes_before_.c_iflag && now.c_oflag == modes_before_.c_oflag &&
           now.c_lflag == modes_before_.c_lflag &&
           std::memcmp(now.c_cc, modes_before_.c_cc, sizeof now.c_cc) == 0;
  }

  // What came so far, for failure messages.
  const std::string& screen() const { return screen_; }
  std::string rest() const { return screen_.substr(seen_); }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool waited_ = false;
  termios modes_before_{};
  std::string screen_;
  std::size_t seen_ = 0;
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

}  // namespace
