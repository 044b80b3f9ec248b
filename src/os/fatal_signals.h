// What to undo when a fatal signal ends the program: the terminal's modes to set back and
// temporary files to remove. One fixed table for the whole program, so that neither undo hides
// the other; the handler walks it without allocating or locking, then the signal takes its
// default action. The handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE go in with the
// first entry and stay; a signal the program was started with ignored stays ignored.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace conv::os::fatal {

// Every list of signals the program treats alike, here so that no two lists drift apart.
// The signals that end the program and are undone for by the table below.
inline constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// Those a batch of conversions holds for its run, to end with after its summary (a broken pipe
// there is a failed write of one file, not the end of the run).
inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Stop and go on: the terminal console gives the shell its modes and takes them back.
inline constexpr int kJobControlSignals[] = {SIGTSTP, SIGCONT};

// `sig` taken here with its default action, whatever handler or mask it had: the program
// stops (and this returns when it goes on) or ends. Async-signal-safe.
void take_default_action(int sig);
// Restore and die: everything in the table undone, then `sig` with its default action.
// Async-signal-safe; the one way the program ends by a signal.
[[noreturn]] void die_by(int sig);

constexpr int kNoSlot = -1;

// At a fatal signal: `modes` set on the terminal `in_fd`, then `leave` written to `out_fd` (a
// string that outlives the entry). kNoSlot when the table is full.
int add_terminal(int in_fd, const termios& modes, int out_fd, std::string_view leave);
// At a fatal signal or at exit(): the file `name` of the folder open as `folder_fd` removed.
// kNoSlot when the table is full or the name is too long to be kept.
int add_removal(int folder_fd, std::string_view name);
// The entry is done with; kNoSlot is ignored.
void release(int slot);

// The fatal signals blocked for the life of the object: a file created and entered in the
// table under it is never left by a signal that comes in between.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace conv::os::fatal
