// The program as a person meets it: started in a folder on a pseudo-terminal (or on pipes),
// its screen read as the terminal receives it, keys typed at it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace conv::test {

// How the program is started: on a pseudo-terminal of the given size, which is its controlling
// terminal, or with its standard input and output on pipes; and whether the kernel refuses it
// files without a name.
struct Start {
  bool terminal = true;
  unsigned short rows = 25, columns = 80;
  bool refuse_unnamed_files = false;
};

// The program in its folder; the test holds the other ends (the pseudo-terminal's master and a
// descriptor of its slave, to see its modes, or the two pipes).
class Session {
 public:
  Session(const char* program, const std::filesystem::path& folder, Start start = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pid_t pid() const { return pid_; }

  void type(std::string_view keys) const;

  // Reads what the program shows until `text` comes after what earlier calls found; false
  // when it has not come within a generous time (the program is then stuck or wrong).
  bool shows(std::string_view text, int seconds = 20);

  // The wait status once the program has ended.
  int status();

  bool modes_restored() const;

  // What came so far, for failure messages.
  const std::string& screen() const { return screen_; }
  std::string rest() const { return screen_.substr(seen_); }

 private:
  int master_ = -1;
  int slave_ = -1;
  int to_ = -1, from_ = -1;  // the program's input and output
  pid_t pid_ = -1;
  bool waited_ = false;
  termios modes_before_{};
  std::string screen_;
  std::size_t seen_ = 0;
};

}  // namespace conv::test
