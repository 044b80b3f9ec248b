#include "lotus/cell_workers.h"

#include <algorithm>
#include <cstring>

#include "sheet/worker_pool.h"

namespace conv::lotus {

void CellWorkers::Buffer::grow(std::size_t needed) {
  const std::size_t capacity_now = std::max(needed, std::max<std::size_t>(2 * capacity, std::size_t{1} << 16));
  // Not cleared: a page of fresh memory costs a fault when it is first touched, so only the
  // bytes written ever touch it.
  auto more = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_now);
  if (size != 0) std::memcpy(more.get(), bytes.get(), size);
  bytes = std::move(more);
  capacity = capacity_now;
}

CellWorkers::CellWorkers(unsigned threads) {
  // A batch for each worker, the one being filled, and one done and waiting to be written.
  slots_.resize(static_cast<std::size_t>(threads) + 2);
  // Each batch's input the size it fills up to once, so that it never grows by copies.
  for (Batch& b : slots_) b.input.grow(kBatchBytes + kItemHead + 0xFFFF);
  for (unsigned i = 0; i < threads; ++i) {
    std::thread t = sheet::start_quiet_thread([this] { run(); });
    if (!t.joinable()) break;  // no more to be had: the import goes on with those it has, or alone
    threads_.push_back(std::move(t));
  }
}

CellWorkers::~CellWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void CellWorkers::submit(sheet::ByteSink& out) {
  {
    const std::lock_guard lock(mutex_);
    slot(tail_).state = State::kQueued;
    ++tail_;
  }
  work_.notify_one();
  // The slot the loop fills next must be free.
  write_ready(out, slots_.size() - 1);
}

void CellWorkers::finish(sheet::ByteSink& out) {
  if (slot(tail_).cells != 0) submit(out);
  write_ready(out, 0);
}

void CellWorkers::write_ready(sheet::ByteSink& out, std::uint64_t keep) {
  std::unique_lock lock(mutex_);
  while (head_ < tail_) {
    Batch& b = slot(head_);
    if (b.state != State::kDone) {
      if (tail_ - head_ <= keep) return;
      done_.wait(lock, [&b] { return b.state == State::kDone; });
    }
    lock.unlock();
    out.write(std::span<const std::uint8_t>(b.output.bytes.get(), b.output.size));
    b.input.size = b.output.size = 0;
    b.cells = 0;
    lock.lock();
    b.state = State::kFree;
    ++head_;
  }
}

void CellWorkers::run() {
  pthread_setname_np(pthread_self(), "cells");
  const auto builder = std::make_unique<CellBuilder>();
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || take_ < tail_; });
    if (take_ == tail_) return;  // stopped, and nothing left to build
    Batch& b = slot(take_++);
    lock.unlock();
    build(*builder, b);
    lock.lock();
    b.state = State::kDone;
    done_.notify_one();
  }
}

void CellWorkers::build(CellBuilder& c, Batch& b) {
  // An entry is the row and column words and a record of at most kMaxRecord bytes.
  constexpr std::size_t kMaxEntry = 4 + sheet::kMaxRecord;
  const std::uint8_t* p = b.input.bytes.get();
  const std::uint8_t* const end = p + b.input.size;
  Buffer& out = b.output;
  if (out.capacity < b.cells * 64) out.grow(b.cells * 64);
  std::size_t size = 0;  // of the output, kept out of the batch until the end
  while (p < end) {
    const std::size_t length = static_cast<std::size_t>(p[3] | p[4] << 8);
    build_cell(c, p[0], p + kItemHead, length, p[1], p[2] != 0);
    p += kItemHead + length;
    if (size + kMaxEntry > out.capacity) {
      out.size = size;
      out.grow(size + kMaxEntry);
    }
    std::uint8_t* e = out.bytes.get() + size;
    const int row = c.LINHA, column = c.COLUNA;
    e[0] = static_cast<std::uint8_t>(row & 0xFF);
    e[1] = static_cast<std::uint8_t>(row >> 8);
    e[2] = static_cast<std::uint8_t>(column & 0xFF);
    e[3] = static_cast<std::uint8_t>(column >> 8);
    const std::size_t n = sheet::record_length(c.WORK);
    std::memcpy(e + 4, c.WORK.data(), n);
    size += 4 + n;
  }
  out.size = size;
}

}  // namespace conv::lotus
