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
#define VELPIN_PAUSE() std::atomic_signal_fence(std::memory_order_seq_cst)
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

// HAL records a frame's draws and runs them in one job over the tiles, so a
// worker that has finished a job rarely finds another right away: it spins
// a few microseconds on the job counter (a burst of vertex jobs), then
// sleeps on the condition variable. It never yields, so an idle program
// costs no processor time. The caller spins a little longer for the
// stragglers of its own job, which are a few microseconds away.
constexpr auto kWorkerSpin = std::chrono::microseconds(5);
constexpr auto kCallerSpin = std::chrono::microseconds(40);

template <typename Done>
bool SpinUntil(std::chrono::microseconds limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (int round = 1;; ++round) {
    if (done()) return true;
    VELPIN_PAUSE();
    if ((round & 63) == 0 && std::chrono::steady_clock::now() >= until) return done();
  }
}

class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: workers may outlive static destruction
    return *pool;
  }

  int count() const { return wanted_.load(std::memory_order_relaxed); }
  void SetCount(int n) { wanted_.store(n <= 0 ? DefaultCount() : std::min(n, 256)); }

  void Run(int count, JobRef fn) {
    std::lock_guard runLock(runMutex_);  // one job at a time; draws are serial anyway
    const int helpers = std::min(wanted_.load(), count) - 1;
    while (static_cast<int>(workers_.size()) < helpers) {
      const std::uint32_t gen = generation_.load();
      const int participant = static_cast<int>(workers_.size()) + 1;
      workers_.emplace_back([this, gen, participant] { WorkerLoop(gen, participant); });
    }
    job_ = &fn;
    jobCount_ = count;
    stripes_ = helpers + 1;
    for (int k = 0; k < stripes_; ++k) stripeNext_[k].next.store(0, std::memory_order_relaxed);
    tickets_.store(helpers, std::memory_order_relaxed);
    active_.store(helpers, std::memory_order_relaxed);
    int sleepers;
    {
      // Under the lock: a worker about to sleep sees the new generation.
      std::lock_guard lock(mutex_);
      generation_.fetch_add(1, std::memory_order_release);
      sleepers = sleeping_;
    }
    // All of them: a burst of notify_one calls can leave a sleeper asleep
    // with this C library, and a job that waits for a ticket nobody takes
    // would never end.
    if (sleepers > 0) wake_.notify_all();
    Work(fn, count, 0);
    if (!SpinUntil(kCallerSpin, [&] { return active_.load(std::memory_order_acquire) == 0; })) {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return active_.load(std::memory_order_acquire) == 0; });
    }
    job_ = nullptr;
  }

 private:
  Pool() : wanted_(DefaultCount()) {}

  // Items are dealt out in stripes: participant p (the caller is 0, worker i
  // is i + 1) takes p, p + P, p + 2P, ... first, so that from frame to frame
  // the same thread draws the same tiles and finds them in its own caches;
  // then it takes what is left of the other stripes, so that a late or
  // missing participant delays nothing.
  void Work(const JobRef& fn, int count, int participant) {
    const int stripes = stripes_;
    auto stripe = [&](int st) {
      for (;;) {
        const int j = stripeNext_[st].next.fetch_add(1, std::memory_order_relaxed);
        const long k = st + static_cast<long>(j) * stripes;
        if (k >= count) return;
        fn(static_cast<int>(k));
      }
    };
    const int own = participant < stripes ? participant : participant % stripes;
    for (int i = 0; i < stripes; ++i) stripe((own + i) % stripes);
  }

  // `seen` starts at the generation before the job the worker was made for,
  // so a thread that starts late still joins that job.
  void WorkerLoop(std::uint32_t seen, int participant) {
    for (;;) {
      auto fresh = [&] { return generation_.load(std::memory_order_acquire) != seen; };
      if (!SpinUntil(kWorkerSpin, fresh)) {
        std::unique_lock lock(mutex_);
        ++sleeping_;
        wake_.wait(lock, fresh);
        --sleeping_;
      }
      seen = generation_.load(std::memory_order_acquire);
      if (tickets_.fetch_sub(1, std::memory_order_acq_rel) <= 0) continue;  // enough helpers joined already
      Work(*job_, jobCount_, participant);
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
  int sleeping_ = 0;  // guarded by mutex_
  std::vector<std::thread> workers_;
  const JobRef* job_ = nullptr;
  int jobCount_ = 0;
  // Each counter on its own cache line: the spinning workers read
  // generation_ while the busy ones hammer the stripes and active_.
  struct alignas(64) Stripe {
    std::atomic<int> next{0};
  };
  Stripe stripeNext_[257];
  int stripes_ = 1;
  alignas(64) std::atomic<int> tickets_{0};
  alignas(64) std::atomic<int> active_{0};
  alignas(64) std::atomic<std::uint32_t> generation_{0};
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

void ParallelFor(int count, JobRef fn) {
  if (count <= 0) return;
  if (count == 1 || ThreadCount() <= 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  Pool::Get().Run(count, fn);
}

}  // namespace velpin::d3d9::pipeline
