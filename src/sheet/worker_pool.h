// Threads that share the work of one conversion of a large sheet: the caller hands each of them
// a part, and takes one part itself. The threads belong to the conversion that made the pool
// and end with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace conv::sheet {

// At most this many threads work on one conversion, its own included: past four, the parts of
// a sheet are too small for the wait on the slowest of them to pay.
constexpr unsigned kMaxConversionThreads = 4;

// The threads a conversion may use when it runs alone: what the machine runs at once, up to
// kMaxConversionThreads; 1 where that is not known.
unsigned conversion_threads();

// Starts `work` on a thread of its own with every signal blocked, so that signals keep going
// to the program's own threads as they did before it started. A thread that is not joinable
// where the system gives none.
std::thread start_quiet_thread(std::function<void()> work);

class WorkerPool {
 public:
  // Starts `threads` - 1 threads, each with every signal blocked, so that signals keep going
  // to the program's own threads. Fewer start where the system refuses them.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads that take part in run(), the caller's included: 1 or more.
  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }
  // Calls task(k) for every k from 0 to size() - 1, each on its own thread (the caller takes 0),
  // and returns once all of them have returned. A task must not throw.
  void run(const std::function<void(unsigned)>& task);

 private:
  void serve(unsigned k);

  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable start_, done_;
  const std::function<void(unsigned)>* task_ = nullptr;
  std::uint64_t round_ = 0;  // the run() being served
  unsigned running_ = 0;     // threads of this round not yet done
  bool closing_ = false;
};

}  // namespace conv::sheet
