// A growable sequence that keeps every element at its address while it grows and shrinks at the
// end, stored in chunks of growing size that it keeps for reuse: a contour that is cleared and
// rebuilt to about its old size allocates nothing. Internal to the host library (the seeds and
// path-point lists of a CSO).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace ml {
namespace cso_detail {

template <typename T>
class ChunkedStore {
 public:
  ChunkedStore() = default;
  ~ChunkedStore() { clear(); }
  ChunkedStore(const ChunkedStore&) = delete;
  ChunkedStore& operator=(const ChunkedStore&) = delete;

  std::size_t size() const { return _size; }
  bool empty() const { return _size == 0; }
  T& operator[](std::size_t i) { return *slot(i); }
  const T& operator[](std::size_t i) const { return *slot(i); }
  T& back() { return (*this)[_size - 1]; }
  const T& back() const { return (*this)[_size - 1]; }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (_size == capacity()) {
      _chunks.push_back(std::make_unique<Slot[]>(kFirstChunkSize << _chunks.size()));
    }
    T* element = new (slot(_size)) T(std::forward<Args>(args)...);
    ++_size;
    return *element;
  }
  void pop_back() {
    --_size;
    slot(_size)->~T();
  }
  // Destroys every element; the chunks stay for the next elements.
  void clear() {
    while (_size > 0) pop_back();
  }

 private:
  // Chunk k holds kFirstChunkSize << k elements, so a short stroke holds little and a long contour
  // takes a logarithmic number of allocations, with at most as much room to spare as it uses.
  static constexpr std::size_t kFirstChunkSize = 16;
  struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
  };

  std::size_t capacity() const {
    return kFirstChunkSize * ((std::size_t{1} << _chunks.size()) - 1);
  }
  T* slot(std::size_t i) const {
    // Chunk k starts at element kFirstChunkSize * (2^k - 1).
    const unsigned long long scaled = i / kFirstChunkSize + 1;
    const std::size_t k = static_cast<std::size_t>(63 - __builtin_clzll(scaled));  // floor(log2)
    const std::size_t offset = i - kFirstChunkSize * ((std::size_t{1} << k) - 1);
    return std::launder(reinterpret_cast<T*>(_chunks[k][offset].bytes));
  }

  std::vector<std::unique_ptr<Slot[]>> _chunks;
  std::size_t _size = 0;
};

}  // namespace cso_detail
}  // namespace ml
