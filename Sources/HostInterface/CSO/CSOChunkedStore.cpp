#include "CSO/CSOChunkedStore.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>

namespace ml {
namespace cso_detail {

namespace {

struct OwnedChunk {
  std::uintptr_t end;
  const void* owner;
};

// Registered chunks by their first byte. CSOs of different lists may live on different threads,
// so the registry is locked; it is touched when a chunk is made or let go of, and by lookups.
struct Registry {
  std::mutex lock;
  std::map<std::uintptr_t, OwnedChunk> chunks;
};

Registry& registry() {
  static Registry* const kept = new Registry;  // never destroyed: stores may outlive statics
  return *kept;
}

}  // namespace

void registerOwnedChunk(const void* begin, std::size_t bytes, const void* owner) {
  Registry& r = registry();
  const auto at = reinterpret_cast<std::uintptr_t>(begin);
  const std::lock_guard<std::mutex> held(r.lock);
  r.chunks[at] = OwnedChunk{at + bytes, owner};
}

void unregisterOwnedChunk(const void* begin) {
  Registry& r = registry();
  const std::lock_guard<std::mutex> held(r.lock);
  r.chunks.erase(reinterpret_cast<std::uintptr_t>(begin));
}

const void* ownerOfAddress(const void* address) {
  Registry& r = registry();
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  const std::lock_guard<std::mutex> held(r.lock);
  auto after = r.chunks.upper_bound(at);
  if (after == r.chunks.begin()) return nullptr;
  const auto chunk = std::prev(after);
  return at < chunk->second.end ? chunk->second.owner : nullptr;
}

}  // namespace cso_detail
}  // namespace ml
