#include "d3d9/pipeline/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace velpin::d3d9::pipeline {
namespace {

int DefaultCount() {
  if (const char* env = std::getenv("VELPIN_THREADS")) {
    char* end = nullptr;
    long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1 && n <= 256) return static_cast<int>(n);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min(hw, 64u));
}

// Workers sleep on a generation counter; a job is a function and an atomic
// index that every participant pulls from until it runs out.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;  // never destroyed: workers may outlive static destruction
    return *pool;
  }

  int count() {
    std::lock_guard lock(mutex_);
    return wanted_;
  }

  void SetCount(int n) {
    std::lock_guard lock(mutex_);
    wanted_ = n <= 0 ? DefaultCount() : std::min(n, 256);
  }

  void Run(int count, const std::function<void(int)>& fn) {
    std::unique_lock runLock(runMutex_);  // one job at a time; draws are serial anyway
    int helpers;
    {
      std::unique_lock lock(mutex_);
      helpers = std::min(wanted_, count) - 1;
      while (static_cast<int>(workers_.size()) < helpers) {
        workers_.emplace_back([this, gen = generation_] { WorkerLoop(gen); });
      }
      job_ = &fn;
      jobCount_ = count;
      next_.store(0, std::memory_order_relaxed);
      active_ = helpers;
      participants_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    Work(fn, count);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return active_ == 0; });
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
      const std::function<void(int)>* job;
      int count;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen && participants_ > 0; });
        seen = generation_;
        --participants_;
        job = job_;
        count = jobCount_;
      }
      Work(*job, count);
      std::lock_guard lock(mutex_);
      if (--active_ == 0) done_.notify_one();
    }
  }

  std::mutex runMutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  const std::function<void(int)>* job_ = nullptr;
  int jobCount_ = 0;
  std::atomic<int> next_{0};
  int active_ = 0;
  int participants_ = 0;
  std::uint64_t generation_ = 0;
  int wanted_;
};

}  // namespace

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
