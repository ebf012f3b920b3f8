// The worker pool HAL draws with. Sized to the machine; VELPIN_THREADS=N in
// the environment, or SetThreadCount, chooses another count (benchmarks
// measure 1, 2, 4 and all threads that way).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace velpin::d3d9::pipeline {

// Number of threads ParallelFor uses (the calling thread included).
int ThreadCount();

// Changes the count for later ParallelFor calls; 0 goes back to the default
// (VELPIN_THREADS, else the machine's core count).
void SetThreadCount(int count);

// Draws that cover fewer pixels than this run on the calling thread: waking
// the workers would cost more. Tests set 0 so that small scenes still take
// the threaded path.
std::uint64_t ParallelPixelThreshold();
void SetParallelPixelThreshold(std::uint64_t pixels);

// A borrowed reference to a callable taking the job index: unlike
// std::function it never allocates, so a frame's jobs cost no heap.
class JobRef {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, JobRef>>>
  JobRef(F&& f)  // NOLINT: implicit, like std::function
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, int i) { (*static_cast<std::remove_reference_t<F>*>(o))(i); }) {}
  void operator()(int i) const { call_(object_, i); }

 private:
  void* object_;
  void (*call_)(void*, int);
};

// Calls fn(i) for every i in [0, count), spread over the pool; returns when
// all are done. With one thread, or count 1, runs inline in order. Items are
// dealt in runs of `run` consecutive items, every P-th run to the same one of
// the P threads: the same item goes to the same thread from call to call
// (while count, run and the thread count stay), except for what a thread
// that finished early takes over from the others. `threads` > 0: at most
// that many threads (the caller's included) take part.
void ParallelFor(int count, JobRef fn, int run = 1, int threads = 0);

}  // namespace velpin::d3d9::pipeline
