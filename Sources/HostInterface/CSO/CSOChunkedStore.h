// A growable sequence that keeps every element at its address while it grows and shrinks at the
// end, stored in chunks that it keeps for reuse: a contour that is cleared and rebuilt to about its
// old size allocates nothing, and one whose size is known beforehand (reserve) takes one chunk of
// exactly that size. Internal to the host library (the seeds and stored lists of a CSO).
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

// Which owner the elements of a store that names one lie with, found from an element's address
// (CSOSeedPoint::getCSO): each chunk of such a store is registered when it is made and let go of
// with the store. May be called from any thread (the registry is locked).
void registerOwnedChunk(const void* begin, std::size_t bytes, const void* owner);
void unregisterOwnedChunk(const void* begin);
// The owner of the chunk holding `address`; null when no registered chunk holds it.
const void* ownerOfAddress(const void* address);

template <typename T>
class ChunkedStore {
 public:
  ChunkedStore() = default;
  // A store whose elements name `owner` as theirs (ownerOfAddress).
  explicit ChunkedStore(const void* owner) : _owner(owner) {}
  ~ChunkedStore() {
    clear();
    if (_owner)
      for (const Chunk& chunk : _chunks) unregisterOwnedChunk(chunk.slots.get());
  }
  ChunkedStore(const ChunkedStore&) = delete;
  ChunkedStore& operator=(const ChunkedStore&) = delete;

  std::size_t size() const { return _size; }
  bool empty() const { return _size == 0; }
  T& operator[](std::size_t i) { return *slot(i); }
  const T& operator[](std::size_t i) const { return *slot(i); }
  T& back() { return *element(_chunks[_endChunk], _size - 1 - _chunks[_endChunk].begin); }
  const T& back() const {
    return *element(_chunks[_endChunk], _size - 1 - _chunks[_endChunk].begin);
  }

  // Appending and removing at the end find their chunk without a search: a contour rebuilt from
  // points appends once per point.
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (_size == _capacity) addChunk(growthChunkSize(_chunks.size()));
    if (_size == _chunks[_endChunk].begin + _chunks[_endChunk].size) ++_endChunk;
    const Chunk& chunk = _chunks[_endChunk];
    T* placed = new (element(chunk, _size - chunk.begin)) T(std::forward<Args>(args)...);
    ++_size;
    return *placed;
  }
  void pop_back() {
    back().~T();
    --_size;
    if (_endChunk > 0 && _size == _chunks[_endChunk].begin) --_endChunk;
  }
  // Destroys every element; the chunks stay for the next elements.
  void clear() {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      forEachOfFirst(_size, [](T& e) { e.~T(); });
    }
    _size = 0;
    _endChunk = 0;
  }
  // Makes room for `count` elements in all: when the chunks held fall short, adds one chunk of
  // exactly the missing size, so that appending up to `count` allocates nothing more.
  void reserve(std::size_t count) {
    if (count <= _capacity) return;
    addChunk(count - _capacity);
    _grownOnItsOwn = false;
  }
  std::size_t capacity() const { return _capacity; }
  // Calls f(element) for elements 0 .. count-1 (count <= size()) in order, chunk by chunk rather
  // than looking each one up.
  template <typename F>
  void forEachOfFirst(std::size_t count, F&& f) const {
    for (std::size_t k = 0; count > 0; ++k) {
      const Chunk& chunk = _chunks[k];
      const std::size_t inChunk = std::min(count, chunk.size);
      for (std::size_t i = 0; i < inChunk; ++i) f(*element(chunk, i));
      count -= inChunk;
    }
  }

 private:
  // Chunks the store grows by on its own: the k-th holds kFirstChunkSize << k elements up to
  // kMaxChunkSize, and kMaxChunkSize after that, so a short stroke holds little, a long contour
  // takes few allocations, and the room to spare stays below one largest chunk (a few per cent
  // of a large contour) rather than growing with it.
  static constexpr std::size_t kFirstChunkSize = 16;
  static constexpr std::size_t kGrowingChunks = 9;
  static constexpr std::size_t kMaxChunkSize = kFirstChunkSize << (kGrowingChunks - 1);  // 4096
  struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
  };
  struct Chunk {
    std::unique_ptr<Slot[]> slots;  // left uninitialised: each element is constructed in place
    std::size_t begin;              // index of its first element
    std::size_t size;
  };

  static std::size_t growthChunkSize(std::size_t chunksHeld) {
    return chunksHeld < kGrowingChunks ? kFirstChunkSize << chunksHeld : kMaxChunkSize;
  }
  void addChunk(std::size_t count) {
    _chunks.push_back(Chunk{std::unique_ptr<Slot[]>(new Slot[count]), _capacity, count});
    _capacity += count;
    if (_owner) registerOwnedChunk(_chunks.back().slots.get(), count * sizeof(Slot), _owner);
  }
  static T* element(const Chunk& chunk, std::size_t offset) {
    return std::launder(reinterpret_cast<T*>(chunk.slots[offset].bytes));
  }
  // Precondition: i < capacity().
  T* slot(std::size_t i) const {
    const Chunk& first = _chunks.front();
    if (i < first.size) return element(first, i);  // every element of a reserved contour
    if (_grownOnItsOwn) {
      // Chunk sizes as growthChunkSize gives them: chunk k of the growing ones starts at element
      // kFirstChunkSize * (2^k - 1), and every later one holds kMaxChunkSize.
      constexpr std::size_t kGrowingCapacity =
          kFirstChunkSize * ((std::size_t{1} << kGrowingChunks) - 1);
      if (i >= kGrowingCapacity) {
        const std::size_t beyond = i - kGrowingCapacity;
        return element(_chunks[kGrowingChunks + beyond / kMaxChunkSize], beyond % kMaxChunkSize);
      }
      const unsigned long long scaled = i / kFirstChunkSize + 1;
      const std::size_t k = static_cast<std::size_t>(63 - __builtin_clzll(scaled));  // floor(log2)
      return element(_chunks[k], i - kFirstChunkSize * ((std::size_t{1} << k) - 1));
    }
    // The last chunk that begins at or before i.
    const auto after =
        std::upper_bound(_chunks.begin() + 1, _chunks.end(), i,
                         [](std::size_t index, const Chunk& chunk) { return index < chunk.begin; });
    const Chunk& chunk = *(after - 1);
    return element(chunk, i - chunk.begin);
  }

  const void* _owner = nullptr;
  std::vector<Chunk> _chunks;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
  // The chunk that holds the last element (chunk 0 while there is none).
  std::size_t _endChunk = 0;
  // Every chunk is one the store grew by on its own (none was reserved), so an element's chunk
  // follows from its index.
  bool _grownOnItsOwn = true;
};

}  // namespace cso_detail
}  // namespace ml
