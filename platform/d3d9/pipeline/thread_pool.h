// The worker pool HAL draws with. Sized to the machine; VELPIN_THREADS=N in
// the environment, or SetThreadCount, chooses another count (benchmarks
// measure 1, 2, 4 and all threads that way).
#pragma once

#include <cstdint>
#include <functional>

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

// Calls fn(i) for every i in [0, count), spread over the pool; returns when
// all are done. With one thread, or count 1, runs inline in order.
void ParallelFor(int count, const std::function<void(int)>& fn);

}  // namespace velpin::d3d9::pipeline
