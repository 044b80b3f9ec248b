// Option 6 on a terminal (a pseudo-terminal here): an unknown function in an old formula
// ends the program with status 2 and gives the terminal back in the modes it had.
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
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "oldsheet/old_sheet.h"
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

TEST(OldSheetTerminal, UnknownFunctionGivesTheTerminalBack) {
  namespace old = conv::test::old;
  conv::test::TempDir dir;
  conv::test::write_file(dir.file("VELHA.SLV"),
                         old::sheet({{1, 1, old::number(old::value(1, "1"), "@LOG(A1)")}}));
  Session s(dir.path());
  ASSERT_TRUE(s.shows("\x1b[18;35H")) << s.screen();  // the option prompt
  s.type("6");
  ASSERT_TRUE(s.shows("\x1b[19;35H")) << s.rest();
  s.type("VELHA NOVA\r");
  ASSERT_TRUE(s.shows("\x1b[25;18H\aErro: função não identificada     ")) << s.rest();
  s.type("x");  // the key the message waits for
  const int status = s.status();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(s.modes_restored());
  EXPECT_FALSE(std::filesystem::exists(dir.file("NOVA.SLV")));
}

}  // namespace
