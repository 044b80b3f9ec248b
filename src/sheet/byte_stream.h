// Buffered byte streams. Every binary format here moves through them a block at a time, so the
// per-byte routines cost a pointer bump. 16-bit integers are stored low byte first.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace conv::sheet {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  int get() { return pos_ < end_ ? buf_[pos_++] : refill(); }  // 0..255, -1 at the end
  std::uint64_t offset() const { return base_ + pos_; }        // bytes read so far
  // Back to the first byte; false when the stream cannot be rewound.
  bool rewind();

 protected:
  virtual std::size_t read_block(std::span<std::uint8_t> into) = 0;  // 0 at the end
  virtual bool seek_start() = 0;

 private:
  int refill();
  std::array<std::uint8_t, 8192> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::uint64_t base_ = 0;
  bool at_end_ = false;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override;
  bool seek_start() override { at_ = 0; return true; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Reads a FILE* opened "rb"; does not close it.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* f) : f_(f) {}
  bool failed() const { return failed_; }  // a read error (not the end) was seen

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override;
  bool seek_start() override;

 private:
  std::FILE* f_;
  bool failed_ = false;
};

// Buffered output that remembers its first failed write; later writes are dropped.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  void put(std::uint8_t b) {
    if (pos_ == buf_.size()) drain();
    buf_[pos_++] = b;
  }
  void write(std::span<const std::uint8_t> bytes);
  // Hands everything buffered to the device; false once any write has failed.
  bool flush();
  bool failed() const { return failed_; }
  std::uint64_t offset() const { return base_ + pos_; }  // bytes written so far

 protected:
  virtual bool write_block(std::span<const std::uint8_t> bytes) = 0;

 private:
  void drain();
  std::array<std::uint8_t, 8192> buf_;
  std::size_t pos_ = 0;
  std::uint64_t base_ = 0;
  bool failed_ = false;
};

class MemorySink final : public ByteSink {
 public:
  ~MemorySink() override { flush(); }
  // Everything written so far (flushes first).
  const std::vector<std::uint8_t>& bytes() { flush(); return bytes_; }

 protected:
  bool write_block(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Counts and drops: for fuzz targets and benchmarks.
class DiscardSink final : public ByteSink {
 protected:
  bool write_block(std::span<const std::uint8_t>) override { return true; }
};

// Writes a FILE* opened "wb"; does not close it.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  ~FileSink() override { flush(); }

 protected:
  bool write_block(std::span<const std::uint8_t> bytes) override;

 private:
  std::FILE* f_;
};

inline int LER_CAR(ByteSource& in) { return in.get(); }

// Low byte first. At the end both reads give -1, so the result is -257.
inline int LER_INT(ByteSource& in) {
  const int lo = in.get();  // two statements: the order of the reads matters
  const int hi = in.get();
  return static_cast<std::int16_t>(lo + 256 * hi);
}

inline void DESPREZA(ByteSource& in, int count) {
  for (int i = 0; i < count; ++i) in.get();
}

inline void GRV_CAR(ByteSink& out, int value) { out.put(static_cast<std::uint8_t>(value)); }

inline void GRV_INT(ByteSink& out, int value) {
  out.put(static_cast<std::uint8_t>(value & 0xFF));
  out.put(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace conv::sheet
