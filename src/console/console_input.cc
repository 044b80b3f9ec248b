#include "console/console_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace conv::console {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr std::size_t kBlock = 4096;

}  // namespace

void LineBuffer::assign(std::string line) {
  line_ = std::move(line);
  pos_ = 0;
}

void LineBuffer::skip_blanks() {
  while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
}

bool LineBuffer::take_word(std::string& word) {
  skip_blanks();
  if (pos_ == line_.size()) return false;
  const std::size_t start = pos_;
  while (pos_ < line_.size() && !is_blank(line_[pos_])) ++pos_;
  word.assign(line_, start, pos_ - start);
  return true;
}

int LineBuffer::take_answer() {
  skip_blanks();
  if (pos_ == line_.size()) return -1;
  return static_cast<unsigned char>(line_[pos_++]);
}

bool ByteInput::get_line(std::string& line) {
  line.clear();
  int c = get();
  if (c == kEndOfInput) return false;
  while (c != kEndOfInput && c != '\n') {
    line.push_back(static_cast<char>(c));
    c = get();
  }
  return true;
}

int StringInput::get() {
  if (pos_ == bytes_.size()) return kEndOfInput;
  return static_cast<unsigned char>(bytes_[pos_++]);
}

bool FdInput::fill() {
  if (ended_) return false;
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  char block[kBlock];
  for (;;) {
    if (wake_fd >= 0) wait(-1);
    const ssize_t n = ::read(fd_, block, sizeof block);
    if (n > 0) {
      buf_.append(block, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) {
      if (interrupted) interrupted();
      continue;
    }
    ended_ = true;  // the end, a hang-up or a failed read
    return false;
  }
}

int FdInput::get() {
  if (pos_ == buf_.size() && !fill()) return kEndOfInput;
  return static_cast<unsigned char>(buf_[pos_++]);
}

bool FdInput::get_line(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    const std::size_t lf = buf_.find('\n', pos_);
    if (lf != std::string::npos) {
      line.append(buf_, pos_, lf - pos_);
      pos_ = lf + 1;
      return true;
    }
    if (pos_ < buf_.size()) {
      line.append(buf_, pos_, std::string::npos);
      pos_ = buf_.size();
      any = true;
    }
    if (!fill()) return any;
  }
}

int FdInput::get_within(int milliseconds) {
  if (pos_ < buf_.size()) return static_cast<unsigned char>(buf_[pos_++]);
  if (ended_) return kEndOfInput;
  if (wait(milliseconds) == 0) return kNothing;
  return get();  // ready, hung up or failed: the read tells which
}

int FdInput::wait(int milliseconds) {
  pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  for (;;) {
    const int r = ::poll(p, wake_fd >= 0 ? 2 : 1, milliseconds);
    if (r < 0 && errno == EINTR) {
      if (interrupted) interrupted();
      continue;
    }
    if (r > 0 && wake_fd >= 0 && (p[1].revents & POLLIN)) {
      char drained[64];
      while (::read(wake_fd, drained, sizeof drained) > 0) {
      }
      if (interrupted) interrupted();
      if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    }
    return r;
  }
}

void FdInput::unget(unsigned char byte) {
  if (pos_ > 0) {
    buf_[--pos_] = static_cast<char>(byte);
  } else {
    buf_.insert(buf_.begin(), static_cast<char>(byte));
  }
}

int LineInput::key() {
  const int c = in_.get();
  return c == '\n' ? keys::kEnter : c;
}

bool LineInput::next_line() {
  std::string line;
  if (!in_.get_line(line)) return false;
  if (after_line) after_line(line);
  buffer_.assign(std::move(line));
  return true;
}

bool LineInput::word(std::string& word) {
  while (!buffer_.take_word(word)) {
    if (!next_line()) return false;
  }
  return true;
}

int LineInput::answer() {
  for (;;) {
    const int c = buffer_.take_answer();
    if (c >= 0) return c;
    if (!next_line()) return kEndOfInput;
  }
}

}  // namespace conv::console
