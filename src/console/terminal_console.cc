#include "console/terminal_console.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "charset/cp860.h"
#include "os/fatal_signals.h"

namespace conv::console {
namespace {

// What the ways out need, kept where a signal handler can reach it. `g_live` is set only after
// the rest is filled in, and cleared before the console goes.
struct Terminal {
  int in_fd = -1;
  int out_fd = -1;
  int wake_fd = -1;  // a byte here wakes a wait for a key, to draw the screen again
  termios saved{};
  termios raw{};
};
Terminal g_terminal;
volatile std::sig_atomic_t g_live = 0;
TerminalConsole* g_console = nullptr;

constexpr int kStop = 0, kContinue = 1;
struct sigaction g_old_actions[2];
bool g_installed[2] = {};
volatile std::sig_atomic_t g_continued = 0;  // the screen is to be drawn again
int g_fatal_slot = os::fatal::kNoSlot;
std::terminate_handler g_old_terminate = nullptr;

// Below the screen, so that what the shell writes next does not land inside the menu.
constexpr std::string_view kLeave = "\x1b[25;1H\n";

void set_modes(const termios& t) {
  while (::tcsetattr(g_terminal.in_fd, TCSANOW, &t) != 0 && errno == EINTR) {
  }
}

// Whether the program's group has the terminal; one that is not its controlling terminal is its own.
bool in_foreground() {
  const pid_t group = ::tcgetpgrp(g_terminal.in_fd);
  return group < 0 || group == ::getpgrp();
}

void install(int slot, int sig, void (*handler)(int));

// Ctrl-Z: the shell gets its terminal as it was; when the program goes on, its mode is back.
extern "C" void on_stop_signal(int sig) {
  const int saved_errno = errno;
  if (g_live) set_modes(g_terminal.saved);
  os::fatal::take_default_action(sig);  // stops here until continued
  install(kStop, sig, on_stop_signal);
  if (g_live) set_modes(g_terminal.raw);
  errno = saved_errno;
}

// Going on after any stop: the shell has written over the screen, which the next read draws
// again; the modes are set again where the program has the terminal.
extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  if (g_live) {
    g_continued = 1;
    if (in_foreground()) set_modes(g_terminal.raw);
    [[maybe_unused]] const ssize_t n = ::write(g_terminal.wake_fd, "", 1);
  }
  errno = saved_errno;
}

void install(int slot, int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;  // no SA_RESTART: a read waiting for a key comes back to redraw
  sigemptyset(&action.sa_mask);
  // Every fatal and job-control signal but its own is blocked while a handler runs.
  for (int s : os::fatal::kFatalSignals) sigaddset(&action.sa_mask, s);
  for (int s : os::fatal::kJobControlSignals) {
    if (s != sig) sigaddset(&action.sa_mask, s);
  }
  ::sigaction(sig, &action, nullptr);
  g_installed[slot] = true;
}

void install_handlers() {
  ::sigaction(SIGTSTP, nullptr, &g_old_actions[kStop]);
  if (g_old_actions[kStop].sa_handler == SIG_DFL) install(kStop, SIGTSTP, on_stop_signal);
  ::sigaction(SIGCONT, nullptr, &g_old_actions[kContinue]);
  if (g_old_actions[kContinue].sa_handler == SIG_DFL) install(kContinue, SIGCONT, on_continue_signal);
}

void remove_handlers() {
  const int sigs[] = {SIGTSTP, SIGCONT};
  for (int slot = 0; slot < 2; ++slot) {
    if (g_installed[slot]) ::sigaction(sigs[slot], &g_old_actions[slot], nullptr);
    g_installed[slot] = false;
  }
}

void restore_at_exit() {
  if (g_console != nullptr) g_console->restore();
}

void restore_on_terminate() {
  if (g_console != nullptr) g_console->restore();
  if (g_old_terminate != nullptr) g_old_terminate();
  std::abort();
}

termios raw_of(termios t) {
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

constexpr int kBackspace = 8, kDelete = 0x7F, kKillLine = 0x15, kEndOfFile = 0x04, kTab = 9;

int letter_key(int final) {
  switch (final) {
    case 'A': return keys::kUp;
    case 'B': return keys::kDown;
    case 'C': return keys::kRight;
    case 'D': return keys::kLeft;
    case 'E': return keys::kCenter;
    case 'F': return keys::kEnd;
    case 'H': return keys::kHome;
    case 'P': case 'Q': case 'R': case 'S': return keys::kF1 + (final - 'P');
    case 'Z': return keys::kBackTab;
    default: return keys::kUnknown;
  }
}

// ESC [ n ~
int tilde_key(int n) {
  switch (n) {
    case 1: case 7: return keys::kHome;
    case 2: return keys::kInsert;
    case 3: return keys::kDelete;
    case 4: case 8: return keys::kEnd;
    case 5: return keys::kPageUp;
    case 6: return keys::kPageDown;
    case 11: case 12: case 13: case 14: case 15: return keys::kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return keys::kF1 + 5 + (n - 17);
    case 23: return keys::kF11;
    case 24: return keys::kF12;
    default: return keys::kUnknown;
  }
}

constexpr int kLongestSequence = 16;  // parameter and intermediate bytes of one sequence

}  // namespace

TerminalConsole::TerminalConsole(Options options)
    : options_(options),
      out_(options.out_fd),
      screen_(out_, options.charset),
      bytes_(options.in_fd),
      input_(edited_) {
  if (g_console != nullptr) throw std::logic_error("a terminal console is already there");
  if (::tcgetattr(options_.in_fd, &saved_) != 0) {
    throw std::system_error(errno, std::generic_category(), "terminal modes");
  }
  g_terminal.in_fd = options_.in_fd;
  g_terminal.out_fd = options_.out_fd;
  g_terminal.saved = saved_;
  g_terminal.raw = raw_of(saved_);
  g_live = 1;
  g_console = this;
  if (options_.handle_signals) {
    g_fatal_slot = os::fatal::add_terminal(options_.in_fd, saved_, options_.out_fd, kLeave);
    install_handlers();
  }
  g_old_terminate = std::set_terminate(restore_on_terminate);
  static const bool registered = std::atexit(restore_at_exit) == 0;
  static_cast<void>(registered);
  set_modes(g_terminal.raw);
  bytes_.interrupted = [this] { flush(); };
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_[0] = wake[0];
    wake_[1] = wake[1];
    bytes_.wake_fd = wake_[0];
    g_terminal.wake_fd = wake_[1];
  }
}

TerminalConsole::~TerminalConsole() {
  restore();
  g_terminal.wake_fd = -1;
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  remove_handlers();
  std::set_terminate(g_old_terminate);
  g_old_terminate = nullptr;
  g_console = nullptr;
}

void TerminalConsole::restore() {
  screen_.flush();
  if (!g_live) return;
  g_live = 0;
  os::fatal::release(g_fatal_slot);
  g_fatal_slot = os::fatal::kNoSlot;
  set_modes(saved_);
}

void TerminalConsole::flush() {
  if (g_continued && in_foreground()) {
    g_continued = 0;
    screen_.redraw();
  }
  screen_.flush();
}

void TerminalConsole::warn_if_small() {
  winsize size{};
  if (::ioctl(options_.out_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row >= kRows && size.ws_col >= kColumns) return;
  LIMP_TEL(0);
  POS_CUR(0, 0);
  write("A tela tem " + std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) + ";");
  POS_CUR(1, 0);
  write("o conversor precisa de 80 x 25.");
  POS_CUR(2, 0);
  write("Tecle algo para continuar.");
  read_key();
  second_code_ = -1;  // a function key is one key here too
}

int TerminalConsole::read_key() {
  if (second_code_ >= 0) {
    const int code = second_code_;
    second_code_ = -1;
    return code;
  }
  flush();
  const int c = bytes_.get();
  switch (c) {
    case 0x1B: return escape_sequence();
    case '\r': case '\n': return keys::kEnter;
    case 0x7F: return keys::kBackspace;
    default: return c >= 0x80 && options_.charset == Charset::kUtf8 ? utf8_key(c) : c;
  }
}

// The rest of a UTF-8 character whose first byte is `lead`, typed at once: its code page 860
// byte, or keys::kUnknown for a character the code page lacks or bytes that are no character.
int TerminalConsole::utf8_key(int lead) {
  const int extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
  if (extra == 0) return keys::kUnknown;
  std::string bytes(1, static_cast<char>(lead));
  for (int i = 0; i < extra; ++i) {
    const int c = bytes_.get_within(static_cast<int>(options_.escape_wait.count()));
    if (c < 0) return keys::kUnknown;
    if ((c & 0xC0) != 0x80) {
      bytes_.unget(static_cast<unsigned char>(c));  // the next key
      return keys::kUnknown;
    }
    bytes.push_back(static_cast<char>(c));
  }
  const std::string cp860 = charset::utf8_to_cp860(bytes);
  return cp860.size() == 1 && cp860[0] != '?' ? static_cast<unsigned char>(cp860[0]) : keys::kUnknown;
}

// After ESC: CSI (ESC [) and SS3 (ESC O) sequences of the keys of xterm, the Linux console and
// their kin. Modifiers (ESC [ 1 ; 5 A) are not told apart.
int TerminalConsole::escape_sequence() {
  const int wait = static_cast<int>(options_.escape_wait.count());
  const int lead = bytes_.get_within(wait);
  if (lead < 0) return keys::kEscape;
  int code = keys::kUnknown;
  if (lead == 'O') {
    const int final = bytes_.get_within(wait);
    if (final >= 0) code = letter_key(final);
  } else if (lead == '[') {
    int c = bytes_.get_within(wait);
    if (c == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
      c = bytes_.get_within(wait);
      if (c >= 'A' && c <= 'E') code = keys::kF1 + (c - 'A');
    } else {
      std::string middle;
      while (c >= 0x20 && c <= 0x3F && middle.size() < kLongestSequence) {
        middle.push_back(static_cast<char>(c));
        c = bytes_.get_within(wait);
      }
      if (c >= 0x40 && c <= 0x7E) {
        int first = 0;
        std::size_t i = 0;
        for (; i < middle.size() && middle[i] >= '0' && middle[i] <= '9'; ++i) {
          first = first * 10 + (middle[i] - '0');
          if (first > 1000) break;
        }
        const bool plain = i == middle.size() || middle[i] == ';';
        if (!plain) {
          code = keys::kUnknown;  // private sequences (ESC [ ? ..., ESC [ < ...)
        } else if (c == '~') {
          code = tilde_key(first);
        } else {
          code = letter_key(c);
        }
      }
    }
  } else {
    bytes_.unget(static_cast<unsigned char>(lead));  // ESC and a key (Alt and the key)
    return keys::kEscape;
  }
  second_code_ = code;
  return keys::kExtended;
}

bool TerminalConsole::edit_line(std::string& line) {
  flush();
  line.clear();
  struct Typed {
    std::size_t start;  // in `line`
    bool shown;         // echoed (not past column 79)
  };
  std::vector<Typed> typed;
  const auto take_back = [&] {
    if (typed.empty()) return;
    if (typed.back().shown) screen_.unecho(1);
    line.resize(typed.back().start);
    typed.pop_back();
  };
  for (;;) {
    int c = bytes_.get();
    if (c == kEndOfInput || (c == kEndOfFile && line.empty())) {
      screen_.flush();
      return !line.empty();
    }
    if (c == '\r' || c == '\n') break;
    if (c == kBackspace || c == kDelete) {
      take_back();
    } else if (c == kKillLine) {
      while (!typed.empty()) take_back();
    } else if (c == 0x1B) {
      escape_sequence();  // a cursor or function key means nothing in a name
      second_code_ = -1;
    } else if (c >= 0x20 || c == kTab) {
      if (c == kTab) c = ' ';
      const char byte = static_cast<char>(c);
      const bool continuation = options_.charset == Charset::kUtf8 && (c & 0xC0) == 0x80 && !typed.empty();
      if (continuation) {
        if (typed.back().shown) screen_.echo(std::string_view(&byte, 1), 0);
      } else {
        const bool shown = screen_.column() < kColumns;
        typed.push_back({line.size(), shown});
        if (shown) screen_.echo(std::string_view(&byte, 1), 1);
      }
      line.push_back(byte);
    }
    screen_.flush();
  }
  screen_.flush();
  return true;
}

bool TerminalConsole::read_word(std::string& word) {
  flush();
  return input_.word(word);
}

int TerminalConsole::read_answer() {
  flush();
  return input_.answer();
}

void TerminalConsole::pause() {
  flush();
  std::this_thread::sleep_for(options_.pause);
}

std::string TerminalConsole::screen_text_of(std::string_view typed) {
  if (options_.charset == Charset::kUtf8) return charset::utf8_to_cp860(typed);
  return std::string(typed);
}

}  // namespace conv::console
