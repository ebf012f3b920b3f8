#include "d3d9/pipeline/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <condition_variable>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELPIN_PAUSE() _mm_pause()
#else
#define VELPIN_PAUSE() std::atomic_signal_fence(std::memory_order_seq_cst)
#endif

namespace velpin::d3d9::pipeline {
namespace {

constexpr int kMaxThreads = 256;

int ReadDefaultCount() {
  if (const char* env = std::getenv("VELPIN_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1 && n <= kMaxThreads) return static_cast<int>(n);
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

// Sleeping on a 32-bit word until it no longer holds `expected`, and waking
// its sleepers: the futex itself on Linux (no mutex for the woken thread to
// queue on), a mutex and condition variable elsewhere.
#if defined(__linux__)
void WaitWhile(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void WakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#else
std::mutex g_parkMutex;
std::condition_variable g_park;
void WaitWhile(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  std::unique_lock lock(g_parkMutex);
  g_park.wait(lock, [&] { return word.load() != expected; });
}
void WakeAll(std::atomic<std::uint32_t>&) {
  { std::lock_guard lock(g_parkMutex); }
  g_park.notify_all();
}
#endif

template <typename Done>
bool SpinUntil(std::chrono::microseconds limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (int round = 1;; ++round) {
    if (done()) return true;
    VELPIN_PAUSE();
    if ((round & 63) == 0 && std::chrono::steady_clock::now() >= until) return done();
  }
}

// How long the caller waits for the last items of its job (in the hands of
// workers, a few microseconds from done) before it sleeps; it never yields.
// A worker without work never spins: it sleeps at once, so an idle or 60 Hz
// program costs processor time in proportion to its work.
constexpr auto kCallerSpin = std::chrono::microseconds(40);

// A job's items in the share of one participant: runs of `run` consecutive
// items, every P-th run (P participants, this one's runs first).
inline int ShareItem(int participant, std::uint32_t j, int run, int participants) {
  const long r = static_cast<long>(j / static_cast<std::uint32_t>(run)) * participants + participant;
  return static_cast<int>(r * run + static_cast<long>(j % static_cast<std::uint32_t>(run)));
}

inline std::uint32_t ShareSize(int participant, int count, int run, int participants) {
  const long cycle = static_cast<long>(run) * participants;
  const long full = count / cycle, rest = count - full * cycle;
  return static_cast<std::uint32_t>(full * run + std::clamp<long>(rest - static_cast<long>(participant) * run, 0, run));
}

class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: workers may outlive static destruction
    return *pool;
  }

  int count() const { return wanted_.load(std::memory_order_relaxed); }
  void SetCount(int n) { wanted_.store(n <= 0 ? DefaultCount() : std::min(n, kMaxThreads)); }

  void Run(int count, int run, int threads, JobRef fn) {
    std::lock_guard runLock(runMutex_);  // one job at a time; draws are serial anyway
    const int participants = std::min({wanted_.load(), count, threads > 0 ? threads : kMaxThreads});
    while (static_cast<int>(workers_.size()) < participants - 1) {
      const int participant = static_cast<int>(workers_.size()) + 1;
      // `seen`: the generation before this job's, so that a thread that
      // starts late still joins it.
      const std::uint32_t seen = generation_;
      slots_[participant].word.store(seen << 1, std::memory_order_relaxed);
      workers_.emplace_back([this, participant, seen] { WorkerLoop(participant, seen); });
    }
    job_ = &fn;
    run_ = std::max(1, run);
    participants_ = participants;
    for (int p = 0; p < participants; ++p)
      shares_[p].range.store(static_cast<std::uint64_t>(ShareSize(p, count, run_, participants)) << 32,
                             std::memory_order_relaxed);
    exited_.store(0, std::memory_order_relaxed);
    const std::uint32_t gen = generation_ = (generation_ + 1) & kGenerationMask;
    // Opens the job: a worker that enters sees everything above.
    entry_.store(static_cast<std::uint64_t>(gen) << 32, std::memory_order_release);
    WakeChildren(0, gen);
    Work(0);
    // Closes it: a worker that comes later finds it closed and leaves the
    // job alone, so nobody waits for a worker that was slow to wake. Every
    // item is taken; those that entered finish theirs.
    const std::uint32_t entered =
        static_cast<std::uint32_t>(entry_.fetch_or(kClosed, std::memory_order_acq_rel) & kEnteredMask);
    auto done = [&] { return (exited_.load(std::memory_order_acquire) & kExitedMask) == entered; };
    if (!SpinUntil(kCallerSpin, done)) {
      for (;;) {
        std::uint32_t v = exited_.load(std::memory_order_acquire);
        if ((v & kExitedMask) == entered) break;
        if ((v & kCallerAsleep) == 0 &&
            !exited_.compare_exchange_weak(v, v | kCallerAsleep, std::memory_order_acq_rel))
          continue;
        WaitWhile(exited_, v | kCallerAsleep);
      }
    }
    job_ = nullptr;
  }

 private:
  Pool() : wanted_(DefaultCount()) {}

  // Generations have 31 bits: a worker's word holds one beside its sleeping bit.
  static constexpr std::uint32_t kGenerationMask = 0x7FFFFFFFu;
  static constexpr std::uint64_t kClosed = 1ull << 31;
  static constexpr std::uint64_t kEnteredMask = kClosed - 1;
  static constexpr std::uint32_t kCallerAsleep = 1u << 31;
  static constexpr std::uint32_t kExitedMask = kCallerAsleep - 1;

  // The participants wake each other in a tree (participant p wakes 4p + 1
  // to 4p + 4): a wake-up costs the waker a system call of several
  // microseconds and the woken thread runs some 25 µs later, so the caller
  // pays for four, not for all of them, and 15 threads are all woken after
  // two steps. Only as many as the job has participants.
  static constexpr int kWakeFanOut = 4;
  void WakeChildren(int parent, std::uint32_t gen) {
    for (int child = kWakeFanOut * parent + 1; child <= kWakeFanOut * (parent + 1) && child < participants_; ++child) {
      Slot& s = slots_[child];
      const std::uint32_t old = s.word.exchange(gen << 1, std::memory_order_acq_rel);
      if (old & 1u) WakeAll(s.word);
    }
  }

  // Each participant first takes the items of its own share from the front
  // (the caller is participant 0, worker i is participant i): from call to
  // call the same thread draws the same tiles and finds their pixels in its
  // own caches. Then it takes what is left of the other shares from their
  // backs, so that a late or missing participant delays nothing and the
  // owners keep their front parts.
  // A thief takes up to this many items at once (half of what is left, at
  // most): the share's word is then contended by fewer compare-and-swaps
  // (each one a cache line crossing the machine, while the owner takes its
  // own items from the same word), and the thief's items are neighbours.
  static constexpr std::uint32_t kStealBatch = 8;
  void Work(int participant) {
    const JobRef& fn = *job_;
    const int run = run_, participants = participants_;
    std::atomic<std::uint64_t>& own = shares_[participant].range;
    for (;;) {
      const std::uint64_t v = own.fetch_add(1, std::memory_order_relaxed);
      const std::uint32_t front = static_cast<std::uint32_t>(v), back = static_cast<std::uint32_t>(v >> 32);
      if (front >= back) break;
      fn(ShareItem(participant, front, run, participants));
    }
    for (int i = 1; i < participants; ++i) {
      const int victim = (participant + i) % participants;
      std::atomic<std::uint64_t>& range = shares_[victim].range;
      std::uint64_t v = range.load(std::memory_order_relaxed);
      for (;;) {
        const std::uint32_t front = static_cast<std::uint32_t>(v), back = static_cast<std::uint32_t>(v >> 32);
        if (front >= back) break;
        const std::uint32_t take = std::clamp<std::uint32_t>((back - front) / 2, 1, kStealBatch);
        if (!range.compare_exchange_weak(v, v - (static_cast<std::uint64_t>(take) << 32), std::memory_order_relaxed))
          continue;
        for (std::uint32_t j = back - take; j < back; ++j) fn(ShareItem(victim, j, run, participants));
        v = range.load(std::memory_order_relaxed);
      }
    }
  }

  void WorkerLoop(int participant, std::uint32_t seen) {
    Slot& slot = slots_[participant];
    for (;;) {
      for (;;) {
        std::uint32_t v = slot.word.load(std::memory_order_acquire);
        if ((v >> 1) != seen) break;
        // The sleeping bit tells the waker to make the system call.
        if ((v & 1u) == 0 && !slot.word.compare_exchange_weak(v, v | 1u, std::memory_order_acq_rel)) continue;
        WaitWhile(slot.word, v | 1u);
      }
      const std::uint32_t gen = slot.word.load(std::memory_order_acquire) >> 1;
      seen = gen;
      std::uint64_t e = entry_.load(std::memory_order_acquire);
      bool entered = false;
      while (static_cast<std::uint32_t>(e >> 32) == gen && (e & kClosed) == 0) {
        if (entry_.compare_exchange_weak(e, e + 1, std::memory_order_acq_rel)) {
          entered = true;
          break;
        }
      }
      if (!entered) continue;  // that job is over (or a newer one has its own wake-up)
      if (participant < participants_) {
        WakeChildren(participant, gen);
        Work(participant);
      }
      const std::uint32_t before = exited_.fetch_add(1, std::memory_order_acq_rel);
      if (before & kCallerAsleep) WakeAll(exited_);
    }
  }

  struct alignas(64) Slot {
    // The generation of the job this worker is asked to join, shifted left
    // by one; bit 0: the worker sleeps (or is about to) on this word.
    std::atomic<std::uint32_t> word{0};
  };
  struct alignas(64) Share {
    std::atomic<std::uint64_t> range{0};  // front (low half) and back (high half) of the items left
  };

  std::mutex runMutex_;
  std::vector<std::thread> workers_;
  const JobRef* job_ = nullptr;
  int run_ = 1, participants_ = 1;
  std::uint32_t generation_ = 0;  // written by the caller only, under runMutex_
  Slot slots_[kMaxThreads];
  Share shares_[kMaxThreads];
  // The open job's generation (high half), whether it is closed, and how
  // many workers entered it.
  alignas(64) std::atomic<std::uint64_t> entry_{0};
  // Workers that left the open job; kCallerAsleep: the caller sleeps on it.
  alignas(64) std::atomic<std::uint32_t> exited_{0};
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

void ParallelFor(int count, JobRef fn, int run, int threads) {
  if (count <= 0) return;
  if (count == 1 || ThreadCount() <= 1 || threads == 1) {
    for (int i = 0; i < count; ++i) fn(i);
    return;
  }
  Pool::Get().Run(count, run, threads, fn);
}

}  // namespace velpin::d3d9::pipeline
