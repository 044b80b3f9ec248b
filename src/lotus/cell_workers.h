// The cells of a large worksheet built on a few threads while the record loop reads on. The
// loop stays the one reader and does everything that depends on the order of the records (the
// settings, the format tables, the counts); it queues each cell record that lands in the sheet
// (its body, its native format byte and whether it is locked) into batches. Each worker builds
// the entries of a whole batch with a CellBuilder of its own, and the batches reach the
// destination in the order they were queued: the bytes are those of building the cells one by
// one, since a cell's entry depends on its record and format byte alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lotus/lotus_cell.h"
#include "sheet/byte_stream.h"

namespace conv::lotus {

// Fills WORK with the cell of a record whose body (`length` bytes) holds the fixed part of its
// kind: the position from the body, the record with its value, code and size byte. `format`:
// the native format byte; `locked`: the lock of the Lotus format byte.
void build_cell(CellBuilder& c, int code, const std::uint8_t* body, std::size_t length, std::uint8_t format,
                bool locked);

class CellWorkers {
 public:
  // Large batches: each hand-over wakes a thread through the system, which costs the loop more
  // than it seems, and small batches made the loop the slower side.
  static constexpr std::size_t kBatchCells = 16384;
  static constexpr std::size_t kBatchBytes = std::size_t{1} << 19;  // of record bodies, for long formulas

  // Starts up to `threads` workers, each with every signal blocked; fewer when the system
  // gives no more (started() says how many; with none, nothing may be queued).
  explicit CellWorkers(unsigned threads);
  ~CellWorkers();  // lets the workers end what is queued, then joins them
  CellWorkers(const CellWorkers&) = delete;
  CellWorkers& operator=(const CellWorkers&) = delete;

  unsigned started() const { return static_cast<unsigned>(threads_.size()); }

  // Queues a cell record; the batches built by then are written to `out`.
  void add(int code, const std::uint8_t* body, std::size_t length, std::uint8_t format, bool locked,
           sheet::ByteSink& out) {
    Batch& b = slot(tail_);
    std::uint8_t* p = b.input.extend(kItemHead + length);
    p[0] = static_cast<std::uint8_t>(code);
    p[1] = format;
    p[2] = locked ? 1 : 0;
    p[3] = static_cast<std::uint8_t>(length & 0xFF);
    p[4] = static_cast<std::uint8_t>(length >> 8);
    sheet::copy_bytes(p + kItemHead, body, length);
    if (++b.cells == kBatchCells || b.input.size >= kBatchBytes) submit(out);
  }
  // Writes every cell queued to `out`, in order.
  void finish(sheet::ByteSink& out);

 private:
  static constexpr std::size_t kItemHead = 5;  // code, format, lock, length word

  struct Buffer {  // grows, never shrinks; its bytes are not cleared
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0, capacity = 0;
    std::uint8_t* extend(std::size_t n) {
      if (size + n > capacity) grow(size + n);
      std::uint8_t* p = bytes.get() + size;
      size += n;
      return p;
    }
    void grow(std::size_t needed);
  };
  enum class State : std::uint8_t { kFree, kQueued, kDone };
  // A line of the cache each, so that the loop filling one batch and a worker building the
  // next never write to the same line.
  struct alignas(64) Batch {
    Buffer input, output;
    std::size_t cells = 0;
    State state = State::kFree;
  };

  Batch& slot(std::uint64_t seq) { return slots_[seq % slots_.size()]; }
  void submit(sheet::ByteSink& out);
  // Writes the batches done at the head of the queue, waiting for them while more than
  // `keep` are still queued.
  void write_ready(sheet::ByteSink& out, std::uint64_t keep);
  void run();
  static void build(CellBuilder& c, Batch& b);

  std::vector<Batch> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  // Batches by their sequence: [head_, tail_) queued, not yet written; take_: the next for a
  // worker; tail_: the one the loop fills.
  std::uint64_t head_ = 0, take_ = 0, tail_ = 0;
  bool stop_ = false;
};

}  // namespace conv::lotus
