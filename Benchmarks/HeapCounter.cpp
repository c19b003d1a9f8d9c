#include "HeapCounter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace ml {
namespace bench {
namespace {

// Plain globals: the benchmarks run on one thread, and counting must cost next to nothing while
// no scope is open.
bool gCounting = false;
std::int64_t gCurrentBytes = 0;
std::int64_t gPeakBytes = 0;
std::int64_t gAllocations = 0;

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  if (gCounting) {
    gCurrentBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    if (gCurrentBytes > gPeakBytes) gPeakBytes = gCurrentBytes;
    ++gAllocations;
  }
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  // A block from before the scope lowers the level below its start, as it does for the process.
  if (gCounting) gCurrentBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

HeapScope::HeapScope() {
  gCurrentBytes = 0;
  gPeakBytes = 0;
  gAllocations = 0;
  gCounting = true;
}

HeapScope::~HeapScope() {
  gCounting = false;
}

HeapFigures HeapScope::figures() const {
  return {gPeakBytes, gAllocations};
}

}  // namespace bench
}  // namespace ml

void* operator new(std::size_t size) {
  return ml::bench::allocate(size);
}
void* operator new[](std::size_t size) {
  return ml::bench::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ml::bench::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ml::bench::allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  ml::bench::release(p);
}
void operator delete[](void* p) noexcept {
  ml::bench::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  ml::bench::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  ml::bench::release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  ml::bench::release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  ml::bench::release(p);
}
