#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "support/no_tmpfile.h"

namespace conv::test {

Session::Session(const char* program, const std::filesystem::path& folder, Start start) {
  int program_in = -1, program_out = -1;
  std::string slave_name;
  if (start.terminal) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slave_name = ::ptsname(master_);
    slave_ = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = start.rows;
    size.ws_col = start.columns;
    ::ioctl(master_, TIOCSWINSZ, &size);
    ::tcgetattr(slave_, &modes_before_);
    to_ = from_ = master_;
  } else {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
      ADD_FAILURE() << "no pipes";
      return;
    }
    program_in = in[0];
    to_ = in[1];
    from_ = out[0];
    program_out = out[1];
  }
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // setsid() leaves the child without a controlling terminal, so opening the slave without
    // O_NOCTTY can give it this one.
    if (start.terminal) {
      ::setsid();
      const int tty = ::open(slave_name.c_str(), O_RDWR);  // the controlling terminal
      if (tty < 0) ::_exit(120);
      program_in = program_out = tty;
    }
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    ::dup2(program_in, 0);
    ::dup2(program_out, 1);
    ::dup2(program_out, 2);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("TERM", "xterm", 1);
    // The exit codes tell setup failures apart in status(): 120 for the terminal or folder, 122
    // for the refusal, 121 for a failed exec.
    if (start.refuse_unnamed_files && !conv::test::refuse_unnamed_files()) ::_exit(122);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(121);
  }
  // If the parent kept its copy of the output pipe's write end, read() in shows() would not see
  // end of file after the program ends.
  if (!start.terminal) {
    ::close(program_in);
    ::close(program_out);
  }
}

Session::~Session() {
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  if (to_ >= 0 && to_ != master_) ::close(to_);
  if (from_ >= 0 && from_ != master_) ::close(from_);
}

void Session::type(std::string_view keys) const {
  ASSERT_EQ(::write(to_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// The unseen part is searched again after each read, so a text split between two blocks is still
// found. Polling in 100 ms slices lets a silent program reach the deadline.
bool Session::shows(std::string_view text, int seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const std::size_t at = screen_.find(text, seen_);
    if (at != std::string::npos) {
      seen_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > give_up) return false;
    pollfd p{from_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char block[4096];
    const ssize_t n = ::read(from_, block, sizeof block);
    if (n <= 0) return false;  // the program has gone
    screen_.append(block, static_cast<std::size_t>(n));
  }
}

int Session::status() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  return status;
}

// Compares input, output and local flags and the control characters; control flags and line speeds
// are not looked at.
bool Session::modes_restored() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now.c_iflag == modes_before_.c_iflag && now.c_oflag == modes_before_.c_oflag &&
         now.c_lflag == modes_before_.c_lflag &&
         std::memcmp(now.c_cc, modes_before_.c_cc, sizeof now.c_cc) == 0;
}

}  // namespace conv::test
