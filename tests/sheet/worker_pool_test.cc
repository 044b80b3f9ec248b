#include "sheet/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

namespace conv::sheet {
namespace {

TEST(WorkerPool, EveryPartOnceARoundOnItsOwnThreadAndTheWorkersTakeNoSignal) {
  for (const unsigned threads : {0u, 1u, 2u, 4u}) {
    WorkerPool pool(threads);
    ASSERT_EQ(pool.size(), threads <= 1 ? 1u : threads);
    const std::thread::id caller = std::this_thread::get_id();
    for (int round = 0; round < 200; ++round) {
      std::vector<int> calls(pool.size(), 0);
      std::vector<std::thread::id> ids(pool.size());
      std::atomic<int> open_to_signals{0};
      pool.run([&](unsigned k) {
        ++calls[k];
        ids[k] = std::this_thread::get_id();
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        if (k > 0 && (sigismember(&mask, SIGINT) == 0 || sigismember(&mask, SIGTERM) == 0)) ++open_to_signals;
      });
      for (unsigned k = 0; k < pool.size(); ++k) ASSERT_EQ(calls[k], 1) << threads << " threads, part " << k;
      EXPECT_EQ(ids[0], caller);
      for (unsigned k = 1; k < pool.size(); ++k) EXPECT_NE(ids[k], caller);
      EXPECT_EQ(open_to_signals.load(), 0);
    }
  }
}

TEST(WorkerPool, ARunReturnsOnlyWhenTheSlowestPartIsDone) {
  WorkerPool pool(4);
  std::atomic<int> finished{0};
  pool.run([&](unsigned k) {
    if (k == pool.size() - 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++finished;
  });
  EXPECT_EQ(finished.load(), static_cast<int>(pool.size()));
}

TEST(WorkerPool, ConversionThreadsAreBounded) {
  EXPECT_GE(conversion_threads(), 1u);
  EXPECT_LE(conversion_threads(), kMaxConversionThreads);
}

}  // namespace
}  // namespace conv::sheet
