// Buffered byte streams. Every binary format here moves through them a block at a time, so the
// per-byte routines cost a pointer bump. 16-bit integers are stored low byte first.
//
// Files move in large blocks (kFileBlock) straight between the file descriptor and the
// stream's own buffer; a source held in memory is read where it lies, without a copy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace conv::sheet {

constexpr std::size_t kFileBlock = 256 * 1024;  // bytes a file stream reads or writes at once
constexpr std::size_t kSmallBlock = 8192;      // the buffer of the other streams

// Copies `n` bytes that do not overlap. A record or a value's text is a few dozen bytes: for
// those a few 16-byte moves beat both the call to memcpy and the string instructions that a
// compiler puts in its place when it knows the size is small.
inline void copy_bytes(void* to, const void* from, std::size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (n > 64) {
    std::memcpy(d, s, n);
  } else if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, s + i, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);  // the last 16, over what the loop copied
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  int get() { return cur_ < end_ ? *cur_++ : refill(); }  // 0..255, -1 at the end
  std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(cur_ - begin_); }  // bytes read so far
  // Back to the first byte; false when the stream cannot be rewound.
  bool rewind();
  // The next bytes into `into`, as many as it holds or the stream has left; returns how many.
  std::size_t read(std::span<std::uint8_t> into) {
    if (into.size() <= static_cast<std::size_t>(end_ - cur_)) {
      copy_bytes(into.data(), cur_, into.size());
      cur_ += into.size();
      return into.size();
    }
    return read_across(into);
  }
  // The bytes in the stream's buffer not yet read (none before the first read); skip passes
  // over those taken from here.
  std::span<const std::uint8_t> buffered() const { return {cur_, static_cast<std::size_t>(end_ - cur_)}; }
  // The next `count` bytes where they lie in the stream's buffer, not yet passed over (skip
  // does that); nullptr when fewer are buffered, and then they are to be read.
  const std::uint8_t* peek(std::size_t count) const {
    return count <= static_cast<std::size_t>(end_ - cur_) ? cur_ : nullptr;
  }
  // The bytes the whole stream holds, where that is known beforehand (a file's size); 0 when
  // it is not. Only a hint for the size of a buffer.
  virtual std::uint64_t size_hint() const { return 0; }
  // Passes over the next `count` bytes, or what is left; returns how many.
  std::size_t skip(std::size_t count) {
    if (count <= static_cast<std::size_t>(end_ - cur_)) {
      cur_ += count;
      return count;
    }
    return skip_across(count);
  }

 protected:
  // A source read through read_block, a block of `block` bytes at a time.
  explicit ByteSource(std::size_t block = kSmallBlock) : block_(block) {}
  // A source whose bytes all lie in memory for as long as it is read: they are its one block.
  explicit ByteSource(std::span<const std::uint8_t> whole);
  // A source that lends its blocks: each is taken from lend_block, bytes of the source's own
  // that stay as they are until lend_block is called again; none at the end.
  struct Lending {};
  explicit ByteSource(Lending) : block_(1), lends_(true) {}
  virtual std::span<const std::uint8_t> lend_block() { return {}; }

  virtual std::size_t read_block(std::span<std::uint8_t> into) = 0;  // 0 at the end
  virtual bool seek_start() = 0;

 private:
  int refill();
  bool next_block();  // false at the end
  std::size_t read_across(std::span<std::uint8_t> into);
  std::size_t skip_across(std::size_t count);

  const std::uint8_t* begin_ = nullptr;  // the block being read
  const std::uint8_t* cur_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t base_ = 0;  // bytes of the blocks before this one
  bool at_end_ = false;
  std::span<const std::uint8_t> whole_;  // a source in memory
  std::size_t block_ = 0;                // 0: a source in memory
  bool lends_ = false;                   // its blocks are lent by lend_block
  std::unique_ptr<std::uint8_t[]> buf_;  // made at the first read
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : ByteSource(bytes), size_(bytes.size()) {}
  std::uint64_t size_hint() const override { return size_; }

 protected:
  std::size_t read_block(std::span<std::uint8_t>) override { return 0; }  // all is one block
  bool seek_start() override { return true; }

 private:
  std::uint64_t size_;
};

// Reads a FILE* opened "rb"; does not close it. With a stop flag, a block asked for once the
// flag is set is a read error, so that a conversion on a source that never ends can be ended.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* f, const std::atomic<bool>* stop = nullptr) : ByteSource(kFileBlock), f_(f), stop_(stop) {}
  bool failed() const { return failed_; }  // a read error (not the end) was seen
  std::uint64_t size_hint() const override;  // of a regular file

 protected:
  std::size_t read_block(std::span<std::uint8_t> into) override;
  bool seek_start() override;

 private:
  std::FILE* f_;
  const std::atomic<bool>* stop_;
  bool failed_ = false;
};

// Buffered output that remembers its first failed write; later writes are dropped.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void put(std::uint8_t b) {
    if (cur_ == limit_) drain();
    *cur_++ = b;
  }
  void write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= static_cast<std::size_t>(limit_ - cur_)) {
      copy_bytes(cur_, bytes.data(), bytes.size());
      cur_ += bytes.size();
      return;
    }
    write_across(bytes);
  }
  // Hands everything buffered to the device; false once any write has failed.
  bool flush();
  bool failed() const { return failed_; }
  std::uint64_t offset() const { return base_ + static_cast<std::uint64_t>(cur_ - begin_); }  // bytes written so far

 protected:
  explicit ByteSink(std::size_t block = kSmallBlock) : block_(block) {}
  virtual bool write_block(std::span<const std::uint8_t> bytes) = 0;
  void set_failed() { failed_ = true; }

 private:
  void drain();  // empties the buffer, making it at the first write
  void write_across(std::span<const std::uint8_t> bytes);

  std::uint8_t* begin_ = nullptr;
  std::uint8_t* cur_ = nullptr;
  std::uint8_t* limit_ = nullptr;
  std::uint64_t base_ = 0;  // bytes handed to the device, or dropped after a failure
  bool failed_ = false;
  std::size_t block_;
  std::unique_ptr<std::uint8_t[]> buf_;
};

class MemorySink final : public ByteSink {
 public:
  // Room for `expected` bytes made at once.
  explicit MemorySink(std::size_t expected = 0) { bytes_.reserve(expected); }
  ~MemorySink() override { flush(); }
  // Everything written so far (flushes first).
  const std::vector<std::uint8_t>& bytes() { flush(); return bytes_; }
  // Drops what was written, keeping the room it took.
  void clear() {
    flush();
    bytes_.clear();
  }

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

// Writes a FILE* opened "wb"; does not close it. What the FILE holds buffered is written first;
// after that the sink writes to the file's descriptor itself, so while it is in use the FILE
// must not be written by other means. On its destruction the FILE is told where the file
// stands. On a regular file each block is sent on to the disk as soon as it is written, so
// that a sync at the end waits for the last blocks only. From the second block on, a thread of
// the sink's own does that sending (the system's work of mapping the blocks on the disk and
// starting their writes), while the conversion goes on with the next block; the blocks
// themselves are still written by the caller's thread, in order, where their bytes are.
//
// With a stop flag, a block written once the flag is set is a failed write (EINTR). error()
// is the errno of the first failed write.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(std::FILE* f, const std::atomic<bool>* stop = nullptr);
  ~FileSink() override;
  int error() const { return error_; }

 protected:
  bool write_block(std::span<const std::uint8_t> bytes) override;

 private:
  void send_on();      // the blocks written so far, to the disk: here, or by the thread
  void sender_loop();  // the thread's own

  std::FILE* f_;
  const std::atomic<bool>* stop_;
  int error_ = 0;
  int fd_;  // -1: a FILE with no descriptor, written with fwrite
  bool regular_ = false;  // a regular file: its blocks are sent on to the disk as they come
  std::size_t blocks_ = 0;  // written so far

  // The sending thread: told of each block written, it sends on all that is written.
  std::thread sender_;
  std::mutex lock_;
  std::condition_variable told_;
  std::uint64_t asked_ = 0;  // blocks it has been told of
  bool closing_ = false;
};

inline int LER_CAR(ByteSource& in) { return in.get(); }

// Low byte first. At the end both reads give -1, so the result is -257.
inline int LER_INT(ByteSource& in) {
  const int lo = in.get();  // two statements: the order of the reads matters
  const int hi = in.get();
  return static_cast<std::int16_t>(lo + 256 * hi);
}

inline void DESPREZA(ByteSource& in, int count) {
  if (count > 0) in.skip(static_cast<std::size_t>(count));
}

inline void GRV_CAR(ByteSink& out, int value) { out.put(static_cast<std::uint8_t>(value)); }

inline void GRV_INT(ByteSink& out, int value) {
  out.put(static_cast<std::uint8_t>(value & 0xFF));
  out.put(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace conv::sheet
