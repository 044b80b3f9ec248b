#include "sheet/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <system_error>

namespace conv::sheet {

unsigned conversion_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, kMaxConversionThreads);
}

std::thread start_quiet_thread(std::function<void()> work) {
  sigset_t all, before;
  sigfillset(&all);
  if (::pthread_sigmask(SIG_SETMASK, &all, &before) != 0) return {};
  std::thread started;
  try {
    started = std::thread(std::move(work));
  } catch (const std::system_error&) {
    // none to be had
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned k = 1; k < threads; ++k) {
    std::thread t = start_quiet_thread([this, k] { serve(k); });
    if (!t.joinable()) break;  // the threads started so far share the work
    threads_.push_back(std::move(t));
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::run(const std::function<void(unsigned)>& task) {
  if (threads_.empty()) {
    task(0);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    task_ = &task;
    running_ = static_cast<unsigned>(threads_.size());
    ++round_;
  }
  start_.notify_all();
  task(0);
  std::unique_lock<std::mutex> hold(lock_);
  done_.wait(hold, [this] { return running_ == 0; });
  task_ = nullptr;
}

void WorkerPool::serve(unsigned k) {
  std::uint64_t served = 0;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    start_.wait(hold, [&] { return closing_ || round_ != served; });
    if (closing_) return;
    served = round_;
    const std::function<void(unsigned)>* task = task_;
    hold.unlock();
    (*task)(k);
    hold.lock();
    if (--running_ == 0) done_.notify_one();
  }
}

}  // namespace conv::sheet
