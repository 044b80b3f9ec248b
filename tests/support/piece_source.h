// Sources that hand their bytes over in pieces, as a pipe or a slow file gives them, so that a
// reader meets every run of bytes cut at other places than a whole buffer would cut it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "sheet/byte_stream.h"
#include "support/fixtures.h"

namespace conv::test {

// At most `piece(offset)` bytes a read, in blocks of `block` bytes.
class PieceSource : public sheet::ByteSource {
 public:
  PieceSource(const Bytes& bytes, std::size_t block, std::function<std::size_t(std::size_t)> piece)
      : ByteSource(block), bytes_(bytes), piece_(std::move(piece)) {}

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min({into.size(), bytes_.size() - at_, piece_(at_)});
    std::copy_n(bytes_.begin() + static_cast<long>(at_), n, into.begin());
    at_ += n;
    return n;
  }
  bool seek_start() override {
    at_ = 0;
    return true;
  }

 private:
  const Bytes& bytes_;
  std::function<std::size_t(std::size_t)> piece_;
  std::size_t at_ = 0;
};

// One byte per block, so that a reader never finds a run of bytes lying whole in its buffer and
// must take the way it uses for bytes one at a time.
class ByteAtATime final : public PieceSource {
 public:
  explicit ByteAtATime(const Bytes& bytes) : PieceSource(bytes, 1, [](std::size_t) { return std::size_t{1}; }) {}
};

// Whole blocks of `block` bytes, as a file is read.
class BlockSource final : public PieceSource {
 public:
  BlockSource(const Bytes& bytes, std::size_t block) : PieceSource(bytes, block, [](std::size_t) { return SIZE_MAX; }) {}
};

}  // namespace conv::test
