#include "d3d9/pipeline/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELPIN_PAUSE() _mm_pause()
#else
#define VELPIN_PAUSE() std::this_thread::yield()
#endif

namespace velpin::d3d9::pipeline {
namespace {

int ReadDefaultCount() {
  if (const char* env = std::getenv("VELPIN_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1 && n <= 256) return static_cast<int>(n);
    // Like every other setting of the harness: one line, a non-zero exit, nothing guessed.
    std::fprintf(stderr, "velpin: VELPIN_THREADS: '%s' is not a thread count from 1 to 256\n", env);
    std::exit(2);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min(hw, 64u));
}

int DefaultCount() {
  static const int count = ReadDefaultCount();  // read (and complained about) once
  return count;
}

// A frame issues several short jobs (clears, each draw's vertices and tiles),
// so waking sleeping threads for each would cost more than the work: workers
// spin for a while on the job counter before they sleep, and the caller spins
// for the stragglers.
// Workers wait this long after a job before they sleep: a frame's jobs come
// a few hundred microseconds apart, and a futex wake-up of every worker costs
// more than that. They spin briefly, then yield while they wait, so that a
// machine busy with other work still gets its time. The caller spins only
// briefly for stragglers.
constexpr auto kWorkerWait = std::chrono::microseconds(500);
constexpr int kPauseRounds = 256;
constexpr int kSpinRounds = 2000;

class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: workers may outlive static destruction
    return *pool;
  }

  int count() const { return wanted_.load(); }
  void SetCount(int n) { wanted_.store(n <= 0 ? DefaultCount() : std::min(n, 256)); }

  void Run(int count, const std::function<void(int)>& fn) {
    std::lock_guard runLock(runMutex_);  // one job at a time; draws are serial anyway
    const int helpers = std::min(wanted_.load(), count) - 1;
    while (static_cast<int>(workers_.size()) < helpers) {
      const std::uint64_t gen = generation_.load();
      workers_.emplace_back([this, gen] { WorkerLoop(gen); });
    }
    job_ = &fn;
    jobCount_ = count;
    next_.store(0);
    tickets_.store(helpers);
    active_.store(helpers);
    generation_.fetch_add(1);
    if (sleeping_.load() > 0) {
      std::lock_guard lock(mutex_);
      wake_.notify_all();
    }
    Work(fn, count);
    for (int spins = 0; spins < kSpinRounds && active_.load(std::memory_order_acquire) != 0; ++spins) VELPIN_PAUSE();
    if (active_.load(std::memory_order_acquire) != 0) {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return active_.load() == 0; });
    }
    job_ = nullptr;
  }

 private:
  Pool() : wanted_(DefaultCount()) {}

  void Work(const std::function<void(int)>& fn, int count) {
    for (;;) {
      int i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) break;
      fn(i);
    }
  }

  // `seen` starts at the generation before the job the worker was made for,
  // so a thread that starts late still joins that job.
  void WorkerLoop(std::uint64_t seen) {
    for (;;) {
      bool fresh = false;
      const auto until = std::chrono::steady_clock::now() + kWorkerWait;
      for (int spins = 0;; ++spins) {
        if (generation_.load(std::memory_order_acquire) != seen) {
          fresh = true;
          break;
        }
        if (spins < kPauseRounds) {
          VELPIN_PAUSE();
        } else {
          std::this_thread::yield();
          if ((spins & 15) == 15 && std::chrono::steady_clock::now() >= until) break;
        }
      }
      if (!fresh) {
        std::unique_lock lock(mutex_);
        sleeping_.fetch_add(1);
        wake_.wait(lock, [&] { return generation_.load() != seen; });
        sleeping_.fetch_sub(1);
      }
      seen = generation_.load();
      if (tickets_.fetch_sub(1) <= 0) continue;  // enough helpers joined already
      Work(*job_, jobCount_);
      if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard lock(mutex_);  // the caller may be about to sleep on done_
        done_.notify_one();
      }
    }
  }

  std::mutex runMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  const std::function<void(int)>* job_ = nullptr;
  int jobCount_ = 0;
  // Each counter on its own cache line: the spinning workers read
  // generation_ while the busy ones hammer next_ and active_.
  alignas(64) std::atomic<int> next_{0};
  alignas(64) std::atomic<int> tickets_{0};
  alignas(64) std::atomic<int> active_{0};
  alignas(64) std::atomic<int> sleeping_{0};
  alignas(64) std::atomic<std::uint64_t> generation_{0};
  alignas(64) std::atomic<int> wanted_;
};

}  // namespace

namespace {
std::atomic<std::uint64_t> g_pixelThreshold{4096};
}  // namespace

std::uint64_t ParallelPixelThreshold() { return g_pixelThreshold.load(std::memory_order_relaxed); }
void SetParallelPixelThreshold(std::uint64_t pixels) { g_pixelThreshold.store(pixels, std::memory_order_relaxed); }

int ThreadCount() { return Pool::Get().count(); }
void SetThreadCount(int count) { Pool::Get().SetCount(count); }

void ParallelFor(int count, const std::function<void(int)>& fn) {
  if (count <= 0) return;
  if (count == 1 || ThreadCount() <= 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  Pool::Get().Run(count, fn);
}

}  // namespace velpin::d3d9::pipeline
