// Heap use of a stretch of code: the benchmark executable replaces the global operator new and
// delete, and while a HeapScope is alive counts the bytes they hand out and take back.
#pragma once

#include <cstdint>

namespace ml {
namespace bench {

struct HeapFigures {
  std::int64_t peakBytes = 0;    // most heap held at once above the level at the scope's start
  std::int64_t allocations = 0;  // calls of operator new
};

// Counts from construction to figures(); scopes do not nest. Only allocations through operator
// new count (the contour code allocates nothing else), as usable block sizes, bytes.
class HeapScope {
 public:
  HeapScope();
  ~HeapScope();
  HeapScope(const HeapScope&) = delete;
  HeapScope& operator=(const HeapScope&) = delete;
  HeapFigures figures() const;
};

}  // namespace bench
}  // namespace ml
