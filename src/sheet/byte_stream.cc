#include "sheet/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sheet/worker_pool.h"

namespace conv::sheet {

ByteSource::ByteSource(std::span<const std::uint8_t> whole)
    : begin_(whole.data()), cur_(whole.data()), end_(whole.data() + whole.size()), at_end_(true), whole_(whole) {}

bool ByteSource::next_block() {
  if (at_end_) return false;
  base_ += static_cast<std::uint64_t>(end_ - begin_);
  if (lends_) {
    const std::span<const std::uint8_t> lent = lend_block();
    begin_ = cur_ = lent.data();
    end_ = lent.data() + lent.size();
    if (lent.empty()) at_end_ = true;
    return !lent.empty();
  }
  if (!buf_) buf_ = std::make_unique_for_overwrite<std::uint8_t[]>(block_);  // filled before it is read
  const std::size_t n = read_block(std::span<std::uint8_t>(buf_.get(), block_));
  begin_ = cur_ = buf_.get();
  end_ = begin_ + n;
  if (n == 0) at_end_ = true;
  return n > 0;
}

int ByteSource::refill() { return next_block() ? *cur_++ : -1; }

std::size_t ByteSource::read_across(std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    if (cur_ == end_ && !next_block()) break;
    const std::size_t n = std::min(into.size() - done, static_cast<std::size_t>(end_ - cur_));
    std::memcpy(into.data() + done, cur_, n);
    cur_ += n;
    done += n;
  }
  return done;
}

std::size_t ByteSource::skip_across(std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (cur_ == end_ && !next_block()) break;
    const std::size_t n = std::min(count - done, static_cast<std::size_t>(end_ - cur_));
    cur_ += n;
    done += n;
  }
  return done;
}

bool ByteSource::rewind() {
  if (!seek_start()) return false;
  base_ = 0;
  if (block_ == 0) {
    cur_ = begin_ = whole_.data();
    return true;
  }
  begin_ = cur_ = end_ = buf_.get();
  at_end_ = false;
  return true;
}

std::size_t FileSource::read_block(std::span<std::uint8_t> into) {
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
    failed_ = true;
    return 0;
  }
  // A block at a time: fread hands a request this large to the descriptor directly.
  const std::size_t n = std::fread(into.data(), 1, into.size(), f_);
  if (n < into.size() && std::ferror(f_)) failed_ = true;
  return n;
}

std::uint64_t FileSource::size_hint() const {
  struct stat st;
  const int fd = ::fileno(f_);
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool FileSource::seek_start() {
  std::clearerr(f_);
  return std::fseek(f_, 0, SEEK_SET) == 0;
}

void ByteSink::drain() {
  if (!buf_) {
    buf_ = std::make_unique_for_overwrite<std::uint8_t[]>(block_);  // filled before it is read
    begin_ = cur_ = buf_.get();
    limit_ = begin_ + block_;
    return;
  }
  const std::size_t n = static_cast<std::size_t>(cur_ - begin_);
  if (n > 0 && !failed_) {
    if (!write_block(std::span<const std::uint8_t>(begin_, n))) failed_ = true;
  }
  base_ += n;
  cur_ = begin_;
}

void ByteSink::write_across(std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    if (cur_ == limit_) drain();
    const std::size_t n = std::min(bytes.size() - done, static_cast<std::size_t>(limit_ - cur_));
    std::memcpy(cur_, bytes.data() + done, n);
    cur_ += n;
    done += n;
  }
}

bool ByteSink::flush() {
  if (cur_ != begin_) drain();
  return !failed_;
}

FileSink::FileSink(std::FILE* f, const std::atomic<bool>* stop) : ByteSink(kFileBlock), f_(f), stop_(stop), fd_(::fileno(f)) {
  // What the FILE holds goes first; a FILE whose buffer cannot be written is a failed sink.
  if (std::fflush(f_) != 0) {
    error_ = errno;
    set_failed();
  }
  struct stat st;
  regular_ = fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

FileSink::~FileSink() {
  flush();
  if (sender_.joinable()) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
    }
    told_.notify_one();
    sender_.join();
  }
  if (fd_ >= 0) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0) (void)::fseeko(f_, at, SEEK_SET);  // the FILE keeps its own idea of the offset
  }
}

bool FileSink::write_block(std::span<const std::uint8_t> bytes) {
  const auto stopped = [this] { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); };
  const auto failure = [this](int error) {
    error_ = error;
    return false;
  };
  if (stopped()) return failure(EINTR);
  if (fd_ < 0) return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size() || failure(errno);
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR && !stopped()) continue;
    if (n < 0) return failure(errno);
    if (n == 0) return failure(EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ++blocks_;
  if (regular_) send_on();
  return true;
}

void FileSink::send_on() {
#ifdef SYNC_FILE_RANGE_WRITE
  // The disk starts on the block now, while the next one is made, rather than all at once when
  // the file is synced or the kernel gets round to it. Only a hint: a failure changes nothing.
  // A file of one block is sent on here; a larger one by the sink's thread.
  if (blocks_ == 2 && !sender_.joinable()) sender_ = start_quiet_thread([this] { sender_loop(); });
  if (!sender_.joinable()) {
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    ++asked_;
  }
  told_.notify_one();
#endif
}

void FileSink::sender_loop() {
  std::uint64_t sent = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    told_.wait(hold, [&] { return closing_ || asked_ != sent; });
    if (asked_ == sent) return;  // closing, and all sent
    sent = asked_;
    hold.unlock();
    (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // every block written so far
    hold.lock();
  }
}

}  // namespace conv::sheet
