// The worker pool under bursts of small jobs: every item runs exactly once,
// and every job ends, whatever the thread count, the run length and how
// many workers are still asleep when the next job starts.
#include "d3d9/pipeline/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace pl = velpin::d3d9::pipeline;

namespace {

TEST(ThreadPool, EveryItemRunsOnceThroughBurstsOfJobs) {
  const int threadCounts[] = {2, 15, 3, 16, 1, 7, 4};
  const int counts[] = {2, 1, 17, 3, 300, 15, 16, 64, 5, 1000};
  const int runs[] = {1, 13, 2, 64};
  std::vector<std::atomic<int>> hits(1000);
  long jobs = 0;
  for (int round = 0; round < 3000; ++round) {
    if (round % 50 == 0) pl::SetThreadCount(threadCounts[(round / 50) % 7]);
    const int count = counts[round % 10], run = runs[(round / 10) % 4];
    for (int i = 0; i < count; ++i) hits[i].store(0, std::memory_order_relaxed);
    pl::ParallelFor(count, [&](int i) { hits[i].fetch_add(1, std::memory_order_relaxed); }, run);
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(hits[i].load(std::memory_order_relaxed), 1)
          << "item " << i << " of " << count << " (run " << run << ", " << pl::ThreadCount() << " threads)";
    ++jobs;
  }
  EXPECT_EQ(jobs, 3000);
  pl::SetThreadCount(0);
}

// An item's writes are seen by the caller once ParallelFor returns, and by
// the next job's items on other threads.
TEST(ThreadPool, ResultsOfOneJobAreSeenByTheNext) {
  pl::SetThreadCount(15);
  std::vector<int> a(4096, 0), b(4096, 0);
  for (int round = 0; round < 200; ++round) {
    pl::ParallelFor(4096, [&](int i) { a[i] = round + i; }, 7);
    pl::ParallelFor(4096, [&](int i) { b[(i * 31) % 4096] = a[(i * 31) % 4096] + 1; }, 3);
    for (int i = 0; i < 4096; i += 97) ASSERT_EQ(b[i], round + i + 1);
  }
  pl::SetThreadCount(0);
}

}  // namespace
