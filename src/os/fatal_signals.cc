#include "os/fatal_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace conv::os::fatal {
namespace {

// Conversions side by side each hold at most one entry (the command line runs up to 1,024 at
// once), and the terminal one.
constexpr int kSlots = 1024 + 8;

enum State : int { kFree, kFilling, kLive };
enum class Kind { kTerminal, kRemoval };

struct Slot {
  std::atomic<int> state{kFree};
  Kind kind = Kind::kRemoval;
  int fd = -1;      // the terminal, or the folder of the file
  int out_fd = -1;  // where the terminal's output goes
  termios modes{};
  const char* leave = nullptr;
  std::size_t leave_size = 0;
  char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

Slot g_slots[kSlots];
std::once_flag g_installed;  // several threads may open their first file at once

sigset_t fatal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kFatalSignals) sigaddset(&set, sig);
  return set;
}

void undo(bool at_signal) {
  for (Slot& slot : g_slots) {
    if (slot.state.load() != kLive) continue;
    if (slot.kind == Kind::kRemoval) {
      ::unlinkat(slot.fd, slot.name, 0);
    } else if (at_signal) {
      while (::tcsetattr(slot.fd, TCSANOW, &slot.modes) != 0 && errno == EINTR) {
      }
      [[maybe_unused]] const ssize_t n = ::write(slot.out_fd, slot.leave, slot.leave_size);
    }
  }
}

extern "C" void undo_and_die(int sig) { die_by(sig); }

void undo_at_exit() { undo(false); }

void install() {
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = undo_and_die;
    action.sa_mask = fatal_set();
    ::sigaction(sig, &action, nullptr);
  }
  std::atexit(undo_at_exit);
}

Slot* claim() {
  std::call_once(g_installed, install);
  for (Slot& slot : g_slots) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling)) return &slot;
  }
  return nullptr;
}

int index_of(const Slot* slot) { return static_cast<int>(slot - g_slots); }

}  // namespace

void take_default_action(int sig) {
  const int saved_errno = errno;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::raise(sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // taken here, with its default action
  errno = saved_errno;
}

void die_by(int sig) {
  undo(true);
  take_default_action(sig);
  ::_exit(128 + sig);  // a signal whose default action is not to end the program
}

int add_terminal(int in_fd, const termios& modes, int out_fd, std::string_view leave) {
  Slot* slot = claim();
  if (slot == nullptr) return kNoSlot;
  slot->kind = Kind::kTerminal;
  slot->fd = in_fd;
  slot->out_fd = out_fd;
  slot->modes = modes;
  slot->leave = leave.data();
  slot->leave_size = leave.size();
  slot->state.store(kLive);
  return index_of(slot);
}

int add_removal(int folder_fd, std::string_view name) {
  if (name.empty() || name.size() > NAME_MAX) return kNoSlot;
  Slot* slot = claim();
  if (slot == nullptr) return kNoSlot;
  slot->kind = Kind::kRemoval;
  slot->fd = folder_fd;
  std::memcpy(slot->name, name.data(), name.size());
  slot->name[name.size()] = '\0';
  slot->state.store(kLive);
  return index_of(slot);
}

void release(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].state.store(kFree);
}

Hold::Hold() {
  const sigset_t set = fatal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

Hold::~Hold() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace conv::os::fatal
