// A source that hands over one byte per block, so that a reader never finds a run of bytes
// lying whole in its buffer and must take the way it uses for bytes one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "sheet/byte_stream.h"
#include "support/fixtures.h"

namespace conv::test {

class ByteAtATime final : public sheet::ByteSource {
 public:
  explicit ByteAtATime(const Bytes& bytes) : ByteSource(1), bytes_(bytes) {}

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override {
    if (at_ == bytes_.size() || into.empty()) return 0;
    into[0] = bytes_[at_++];
    return 1;
  }
  bool seek_start() override {
    at_ = 0;
    return true;
  }

 private:
  const Bytes& bytes_;
  std::size_t at_ = 0;
};

}  // namespace conv::test
