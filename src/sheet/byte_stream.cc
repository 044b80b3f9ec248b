#include "sheet/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace conv::sheet {

int ByteSource::refill() {
  if (at_end_) return -1;
  base_ += end_;
  pos_ = 0;
  end_ = read_block(buf_);
  if (end_ == 0) {
    at_end_ = true;
    return -1;
  }
  return buf_[pos_++];
}

bool ByteSource::rewind() {
  if (!seek_start()) return false;
  pos_ = end_ = 0;
  base_ = 0;
  at_end_ = false;
  return true;
}

std::size_t MemorySource::read_block(std::span<std::uint8_t> into) {
  const std::size_t n = std::min(into.size(), bytes_.size() - at_);
  if (n > 0) std::memcpy(into.data(), bytes_.data() + at_, n);
  at_ += n;
  return n;
}

std::size_t FileSource::read_block(std::span<std::uint8_t> into) {
  const std::size_t n = std::fread(into.data(), 1, into.size(), f_);
  if (n == 0 && std::ferror(f_)) failed_ = true;
  return n;
}

bool FileSource::seek_start() {
  std::clearerr(f_);
  return std::fseek(f_, 0, SEEK_SET) == 0;
}

void ByteSink::drain() {
  if (pos_ > 0 && !failed_) {
    if (!write_block(std::span<const std::uint8_t>(buf_.data(), pos_))) failed_ = true;
  }
  base_ += pos_;
  pos_ = 0;
}

void ByteSink::write(std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    if (pos_ == buf_.size()) drain();
    const std::size_t n = std::min(bytes.size() - done, buf_.size() - pos_);
    std::memcpy(buf_.data() + pos_, bytes.data() + done, n);
    pos_ += n;
    done += n;
  }
}

bool ByteSink::flush() {
  drain();
  return !failed_;
}

bool FileSink::write_block(std::span<const std::uint8_t> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
}

}  // namespace conv::sheet
