// Console input as the dialogue reads it: single keys and words of line input from one stream
// of bytes. A line read for a word keeps the rest of the line in a line buffer, which answers
// the next word or answer read; key reads take the bytes after that line and leave the buffer
// as it is.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace conv::console {

// What is left of the last line read.
class LineBuffer {
 public:
  void assign(std::string line);
  // The next blank-delimited word; false when only blanks are left.
  bool take_word(std::string& word);
  // The first non-blank character (0 to 255), the rest kept; -1 when only blanks are left.
  int take_answer();
  std::string_view rest() const { return std::string_view(line_).substr(pos_); }

 private:
  void skip_blanks();
  std::string line_;
  std::size_t pos_ = 0;
};

// The bytes of console input in order.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // 0 to 255; kEndOfInput once the input has ended, and from then on.
  virtual int get() = 0;
  // The bytes up to the next line feed, which is dropped, or up to the end of the input;
  // false when the input has ended before any byte.
  virtual bool get_line(std::string& line);
};

// Input played from a string.
class StringInput final : public ByteInput {
 public:
  explicit StringInput(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  void append(std::string_view more) { bytes_.append(more); }
  int get() override;
  std::string_view rest() const { return std::string_view(bytes_).substr(pos_); }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// Input read from a file descriptor, a block at a time; what a read brings beyond the byte or
// line asked for waits for the next read. A failed read counts as the end of the input.
class FdInput final : public ByteInput {
 public:
  static constexpr int kNothing = -2;  // get_within: nothing came in time

  explicit FdInput(int fd) : fd_(fd) {}
  int get() override;
  bool get_line(std::string& line) override;
  // A byte that is there or arrives within `milliseconds`; kNothing when none does.
  int get_within(int milliseconds);
  // Puts a byte back in front of the input.
  void unget(unsigned char byte);
  int fd() const { return fd_; }

  // Called when a signal has interrupted a wait for input, or a byte has come on `wake_fd`
  // (which the wait watches too, when it is set), before it waits again.
  std::function<void()> interrupted;
  int wake_fd = -1;

 private:
  // Reads what is there, waiting for at least one byte; false at the end of the input.
  bool fill();
  // Waits up to `milliseconds` (-1: no limit) for input; 0 when none came in time.
  int wait(int milliseconds);
  int fd_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// Keys, words and answers from one ByteInput by the rules above.
class LineInput {
 public:
  explicit LineInput(ByteInput& in) : in_(in) {}
  // The next byte after the buffered line; a line feed reads as Enter.
  int key();
  bool word(std::string& word);
  int answer();
  std::string_view buffered() const { return buffer_.rest(); }

  std::function<void(std::string_view)> after_line;  // a new line was read (for its echo)

 private:
  bool next_line();
  ByteInput& in_;
  LineBuffer buffer_;
};

}  // namespace conv::console
