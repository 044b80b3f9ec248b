// The screen drawn on a terminal with ANSI escape sequences, and the output it goes through.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace conv::console {

// How the terminal shows the code page 860 bytes of the screen.
enum class Charset {
  kUtf8,   // translated to UTF-8
  kCp860,  // passed as they are
};

// From the first of LC_ALL, LC_CTYPE and LANG that is set and not empty: code page 860 when its
// codeset (after the ".", before any "@") is CP860, IBM860 or IBM-860 in any case, UTF-8
// otherwise, and UTF-8 when none is set.
Charset charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang);
// The same from the environment.
Charset terminal_charset();

// Bytes for a file descriptor, kept until flush. A failed write drops what was kept.
class FdOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;
  ~FdOutput() { flush(); }

  void append(std::string_view bytes) { buf_.append(bytes); }
  void flush();
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string buf_;
};

// The 80 x 25 screen on a terminal: POS_CUR is ESC[row+1;column+1H, the clear from a row is
// ESC[2J for the whole screen and ESC[row+1;1H ESC[J otherwise, after which the cursor is put
// back where it was. Text past column 79 is dropped, so the terminal never wraps or scrolls
// the screen. Control bytes in the text show their code page glyphs (on a UTF-8 terminal; "?"
// on a code page 860 one, 0 a blank on both), never act. What the terminal shows is kept, so
// that the screen can be drawn again after something else has written over it.
class AnsiScreen {
 public:
  AnsiScreen(FdOutput& out, Charset charset) : out_(out), charset_(charset) {}

  void move(int row, int column);
  void clear(int first_row);
  void text(std::string_view cp860);
  void bell();
  // The echo of typed bytes at the cursor, as the terminal shows them, `columns` wide.
  void echo(std::string_view typed, int columns);
  // Takes back the last `columns` columns of an echo.
  void unecho(int columns);
  int column() const { return column_; }
  void flush() { out_.flush(); }
  // The whole screen drawn again from what it shows, the cursor back where it was.
  void redraw();

 private:
  // The bytes the terminal was sent for one character cell; none for a blank.
  struct Cell {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
  };
  void place();
  void keep(int column, std::string_view bytes);
  std::array<std::array<Cell, 80>, 25> shown_{};
  FdOutput& out_;
  Charset charset_;
  int row_ = 0;
  int column_ = 0;
  bool placed_ = true;  // the terminal's cursor is at row_, column_
};

}  // namespace conv::console
