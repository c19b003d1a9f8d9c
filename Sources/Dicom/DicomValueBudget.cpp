// The process's budget for decoded image values.
#include <atomic>
#include <memory>

#include "DicomError.h"
#include "DicomImageSeries.h"

namespace braxcso::dicom {

namespace {

// Image value memory is drawn from one process-wide total: claimValueBytes adds to it or throws,
// and destroying the claim it returns subtracts the same bytes.
std::atomic<std::size_t> claimedBytes{0};

struct Claim {
  std::size_t bytes;
  // A copied Claim would subtract its bytes twice, so share the pointer instead.
  ~Claim() { claimedBytes.fetch_sub(bytes); }
};

// Rounds up: 1048577 bytes read as 2 MiB.
std::string mebibytes(std::size_t bytes) {
  return std::to_string((bytes + (std::size_t(1) << 20) - 1) >> 20) + " MiB";
}

}  // namespace

ValueClaim claimValueBytes(std::size_t bytes, const std::string& what) {
  std::size_t held = claimedBytes.load();
  // A failed exchange reloads held, so the limit is tested again.
  do {
    // Testing bytes first keeps the subtraction from wrapping.
    if (bytes > kMaxValueBytes || held > kMaxValueBytes - bytes)
      throw DicomError(what + ": needs " + mebibytes(bytes) + " for its values, more than the " +
                       mebibytes(kMaxValueBytes) + " that image values may take in this process" +
                       (held > 0 ? " (" + mebibytes(held) + " already held)" : std::string()));
  } while (!claimedBytes.compare_exchange_weak(held, held + bytes));
  return std::shared_ptr<const Claim>(new Claim{bytes});
}

std::size_t claimedValueBytes() {
  return claimedBytes.load();
}

}  // namespace braxcso::dicom
