// A growable sequence that keeps every element at its address while it grows and shrinks at the
// end, stored in chunks that it keeps for reuse: a contour that is cleared and rebuilt to about its
// old size allocates nothing. Internal to the host library (the seeds and path-point lists of a
// CSO).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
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
      // Left uninitialised: every element is constructed in place before it is used.
      _chunks.emplace_back(new Slot[chunkSize(_chunks.size())]);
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
    if constexpr (!std::is_trivially_destructible_v<T>) {
      forEachOfFirst(_size, [](T& e) { e.~T(); });
    }
    _size = 0;
  }
  // Calls f(element) for elements 0 .. count-1 (count <= size()) in order, chunk by chunk rather
  // than looking each one up.
  template <typename F>
  void forEachOfFirst(std::size_t count, F&& f) const {
    for (std::size_t k = 0; count > 0; ++k) {
      const std::size_t inChunk = std::min(count, chunkSize(k));
      for (std::size_t i = 0; i < inChunk; ++i) f(*element(k, i));
      count -= inChunk;
    }
  }

 private:
  // Chunk k holds kFirstChunkSize << k elements up to kMaxChunkSize, and kMaxChunkSize after that:
  // a short stroke holds little, a long contour takes few allocations, and the room to spare stays
  // below one largest chunk (a few per cent of a large contour) rather than growing with it.
  static constexpr std::size_t kFirstChunkSize = 16;
  static constexpr std::size_t kGrowingChunks = 9;
  static constexpr std::size_t kMaxChunkSize = kFirstChunkSize << (kGrowingChunks - 1);  // 4096
  // Elements in the growing chunks together.
  static constexpr std::size_t kGrowingCapacity =
      kFirstChunkSize * ((std::size_t{1} << kGrowingChunks) - 1);
  struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
  };

  static std::size_t chunkSize(std::size_t k) {
    return k < kGrowingChunks ? kFirstChunkSize << k : kMaxChunkSize;
  }
  std::size_t capacity() const {
    const std::size_t chunks = _chunks.size();
    if (chunks <= kGrowingChunks) return kFirstChunkSize * ((std::size_t{1} << chunks) - 1);
    return kGrowingCapacity + (chunks - kGrowingChunks) * kMaxChunkSize;
  }
  T* element(std::size_t k, std::size_t offset) const {
    return std::launder(reinterpret_cast<T*>(_chunks[k][offset].bytes));
  }
  T* slot(std::size_t i) const {
    if (i >= kGrowingCapacity) {
      const std::size_t beyond = i - kGrowingCapacity;
      return element(kGrowingChunks + beyond / kMaxChunkSize, beyond % kMaxChunkSize);
    }
    // Growing chunk k starts at element kFirstChunkSize * (2^k - 1).
    const unsigned long long scaled = i / kFirstChunkSize + 1;
    const std::size_t k = static_cast<std::size_t>(63 - __builtin_clzll(scaled));  // floor(log2)
    return element(k, i - kFirstChunkSize * ((std::size_t{1} << k) - 1));
  }

  std::vector<std::unique_ptr<Slot[]>> _chunks;
  std::size_t _size = 0;
};

}  // namespace cso_detail
}  // namespace ml
