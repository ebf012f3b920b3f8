/* Counts the calls of malloc, calloc, realloc and aligned allocations of a
 * process (LD_PRELOAD) and writes the total, as one number, to the file named
 * by VELPIN_MALLOC_COUNT when the process ends. Used by bench/compare.sh. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

/* The allocating wrappers look up the next definition of their function with dlsym on first use,
   add one to this shared counter and forward the call. free forwards without counting, and report
   writes the total at the end. */
static atomic_ulong calls;
static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static int (*real_memalign)(void**, size_t, size_t);
static void* (*real_aligned_alloc)(size_t, size_t);

/* dlsym may call calloc before real_calloc is known: serve it from here. */
static char early[4096];
static size_t earlyUsed;

/* Blocks are never reused, so the static array's initial zeros serve as calloc's cleared memory. */
static void* early_alloc(size_t n) {
  /* Rounds up to a multiple of 16: 20 gives 35, then 32. */
  n = (n + 15) & ~(size_t)15;
  if (earlyUsed + n > sizeof early) return NULL;
  void* p = early + earlyUsed;
  earlyUsed += n;
  return p;
}

void* malloc(size_t n) {
  if (!real_malloc) real_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  /* Counted before forwarding, so a failed request counts too; relaxed order suffices because only
     the sum matters. */
  atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
  return real_malloc(n);
}

void* calloc(size_t a, size_t b) {
  if (!real_calloc) {
    static int resolving;
    /* A calloc made inside dlsym lands here, uncounted; without the flag it would call dlsym again
       and recurse. */
    if (resolving) return early_alloc(a * b);
    resolving = 1;
    real_calloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
    resolving = 0;
  }
  atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
  return real_calloc(a, b);
}

void* realloc(void* p, size_t n) {
  if (!real_realloc) real_realloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
  return real_realloc(p, n);
}

void free(void* p) {
  static void (*real_free)(void*);
  /* The real free never handed out these blocks and must not receive them. */
  if ((char*)p >= early && (char*)p < early + sizeof early) return;
  if (!real_free) real_free = (void (*)(void*))dlsym(RTLD_NEXT, "free");
  real_free(p);
}

int posix_memalign(void** out, size_t align, size_t n) {
  if (!real_memalign) real_memalign = (int (*)(void**, size_t, size_t))dlsym(RTLD_NEXT, "posix_memalign");
  atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
  return real_memalign(out, align, n);
}

void* aligned_alloc(size_t align, size_t n) {
  if (!real_aligned_alloc) real_aligned_alloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "aligned_alloc");
  atomic_fetch_add_explicit(&calls, 1, memory_order_relaxed);
  return real_aligned_alloc(align, n);
}

__attribute__((destructor)) static void report(void) {
  const char* path = getenv("VELPIN_MALLOC_COUNT");
  if (!path) return;
  FILE* f = fopen(path, "w");
  if (!f) return;
  /* Read after fopen, so allocations fopen makes through these wrappers are included. */
  fprintf(f, "%lu\n", (unsigned long)atomic_load(&calls));
  fclose(f);
}
