#include "view/ViewText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "view/ViewPicking.h"

namespace braxcso {

namespace {

constexpr double kRoundingPixels = 0.001;
static_assert(kDevicePathDecimals == 3, "the rounding and the decimals written go together");

// std::round(x), to the bit, without a library call per point: truncated through an integer
// (exact below 2^52, where x minus its truncation is exact too), moved a whole step away from zero
// from a half on, with x's sign (so that -0.3 gives -0). From 2^52 on, and for NaN and infinities,
// x is already whole.
double roundedHalfAway(double x) {
  constexpr double kWholeFrom = 4503599627370496.0;  // 2^52
  if (!(std::fabs(x) < kWholeFrom)) return x;
  double whole = static_cast<double>(static_cast<long long>(x));
  const double rest = x - whole;
  if (rest >= 0.5) {
    whole += 1.0;
  } else if (rest <= -0.5) {
    whole -= 1.0;
  }
  return std::copysign(whole, x);
}

// Room for one number as appendNumber writes it: the longest fixed text of a double with three
// decimals ("-" 309 digits "." 3 digits), or "null".
constexpr std::size_t kNumberRoom = 320;

// `v` written to `at` (which has kNumberRoom chars): fixed with kDevicePathDecimals decimals, the
// trailing zeros and a trailing point dropped, "0" for a negative number that rounds to zero,
// "null" when not finite. Returns the end of the text.
char* writeNumber(char* at, double v) {
  if (!std::isfinite(v)) {
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  // The text is that of v's exact thousandths rounded to an integer, with the point three digits
  // from its end. Below 2^50 the rounded product v * 1000 is within an eighth of the exact one, so
  // when it is within a quarter of an integer, the exact one is within three eighths of it: that
  // integer is the one. Anything else (near a tie, or huge) is written from v itself.
  constexpr double kScale = 1000.0;
  constexpr double kSureBelow = 1125899906842624.0;  // 2^50
  const double scaled = v * kScale;
  const double nearest = std::nearbyint(scaled);
  if (std::fabs(scaled) < kSureBelow && std::fabs(scaled - nearest) < 0.25) {
    const auto thousandths = static_cast<long long>(nearest);
    const unsigned long long magnitude = thousandths < 0
                                             ? 0ULL - static_cast<unsigned long long>(thousandths)
                                             : static_cast<unsigned long long>(thousandths);
    if (thousandths < 0) *at++ = '-';
    at = std::to_chars(at, at + kNumberRoom - 1, magnitude / 1000).ptr;
    unsigned int fraction = static_cast<unsigned int>(magnitude % 1000);
    if (fraction != 0) {
      *at++ = '.';
      for (unsigned int unit = 100; fraction != 0; unit /= 10) {
        *at++ = static_cast<char>('0' + fraction / unit);
        fraction %= unit;
      }
    }
    return at;
  }
  const char* begin = at;
  const auto [end, ec] =
      std::to_chars(at, at + kNumberRoom, v, std::chars_format::fixed, kDevicePathDecimals);
  if (ec != std::errc()) {
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  char* last = end;
  while (last[-1] == '0') --last;
  if (last[-1] == '.') --last;
  if (std::string_view(begin, static_cast<std::size_t>(last - begin)) == "-0") {
    at[0] = '0';
    return at + 1;
  }
  return last;
}

}  // namespace

double roundedToDevicePath(double v) {
  return roundedHalfAway(v / kRoundingPixels) * kRoundingPixels;
}

DeviceMapping::DeviceMapping(const Session& session)
    : _session(session),
      _voxelX(session.image(), static_cast<std::size_t>(session.sliceList().getHorizontalAxis())),
      _voxelY(session.image(), static_cast<std::size_t>(session.sliceList().getVerticalAxis())) {
  const ml::View2DSliceList& view = session.sliceList();
  const ml::SoSFMLImage& image = session.image();
  if (view.getInputImage() != &image || !image.isValid()) return;
  const auto horizontal = static_cast<std::size_t>(view.getHorizontalAxis());
  const auto vertical = static_cast<std::size_t>(view.getVerticalAxis());
  const double pixelsPerWorldUnit = view.getDevicePixelsPerWorldUnitX();
  _pixelsPerVoxelX = pixelsPerWorldUnit * image.getVoxelSize()[horizontal];
  _pixelsPerVoxelY = pixelsPerWorldUnit * image.getVoxelSize()[vertical];
  _midVoxelX = 0.5 * image.getImageSize()[horizontal];
  _midVoxelY = 0.5 * image.getImageSize()[vertical];
  _centreX = 0.5 * view.getViewportWidth() + view.getPan()[0];
  _centreY = 0.5 * view.getViewportHeight() + view.getPan()[1];
  _placed = _pixelsPerVoxelX > 0.0 && _pixelsPerVoxelY > 0.0 && std::isfinite(_pixelsPerVoxelX) &&
            std::isfinite(_pixelsPerVoxelY);
}

ml::Tvec2<double> DeviceMapping::operator()(const ml::Tvec3<double>& world) const {
  if (!_placed) return _session.devicePositionOf(world);
  // The image's mapping of the two coordinates the view shows, as the image maps all three.
  return ml::Tvec2<double>(_centreX + (_voxelX(world) - _midVoxelX) * _pixelsPerVoxelX,
                           _centreY + (_voxelY(world) - _midVoxelY) * _pixelsPerVoxelY);
}

SlicePlane::SlicePlane(const ml::View2DSliceList& view) {
  const ml::SoSFMLImage* image = view.getInputImage();
  if (image == nullptr || !image->isValid()) return;
  ml::Tvec3<double> voxelOnPlane;
  voxelOnPlane[static_cast<std::size_t>(view.getSliceAxis())] = view.getSlice() + 0.5;
  _valid = true;
  _point = image->mapVoxelToWorld(voxelOnPlane);
  _normal = view.getWorldPlaneNormal();
}

double SlicePlane::distanceTo(const ml::Tvec3<double>& world) const {
  return _valid ? std::fabs((world - _point).dot(_normal))
                : std::numeric_limits<double>::quiet_NaN();
}

VoxelCoordinate::VoxelCoordinate(const ml::SoSFMLImage& image, std::size_t axis)
    : _valid(image.isValid()),
      _axis(static_cast<int>(axis)),
      _worldToVoxel(image.getWorldToVoxelMatrixD()) {}

std::vector<double> devicePoints(const Session& session, const std::vector<Vec3>& world) {
  const DeviceMapping toDevice(session);
  std::vector<double> flat;
  flat.reserve(2 * world.size());
  for (const Vec3& p : world) {
    const ml::Tvec2<double> d = toDevice(ml::Tvec3<double>(p[0], p[1], p[2]));
    flat.push_back(roundedToDevicePath(d[0]));
    flat.push_back(roundedToDevicePath(d[1]));
  }
  return flat;
}

namespace {

// Index i + k of a path of n points, round its end (i, k < n): no division per point.
std::size_t aroundEnd(std::size_t i, std::size_t k, std::size_t n) {
  const std::size_t j = i + k;
  return j >= n ? j - n : j;
}

// The same bits: a point taken from another path then maps to the same device position.
bool sameBits(const Vec3& a, const Vec3& b) {
  return std::memcmp(a.data(), b.data(), sizeof(Vec3)) == 0;
}

}  // namespace

std::vector<double> devicePointsAfter(const Session& session, const std::vector<Vec3>& world,
                                      const std::vector<Vec3>& before,
                                      const std::vector<double>& beforeDevice) {
  const std::size_t n = before.size();
  const std::size_t m = world.size();
  if (beforeDevice.size() != 2 * n || n == 0 || m == 0) return devicePoints(session, world);
  // Unturned: the common start, then the common end of what is left.
  std::size_t start = 0;
  while (start < n && start < m && sameBits(world[start], before[start])) ++start;
  std::size_t end = 0;
  while (end < n - start && end < m - start && sameBits(world[m - 1 - end], before[n - 1 - end]))
    ++end;
  // Turned: the longest run of world that goes along before (round its end) through world's first
  // point, or through one of a few points spread over before that no run found so far holds (one
  // of them lies in the part an edit of one section keeps). Which run is taken changes no number,
  // only how many points are mapped.
  std::size_t runWorld = 0, runBefore = 0, runLength = 0;
  auto runThrough = [&](std::size_t i, std::size_t anchor) {
    std::size_t back = 0;
    while (back < i && back + 1 < n &&
           sameBits(world[i - 1 - back], before[aroundEnd(anchor, n - 1 - back, n)]))
      ++back;
    std::size_t ahead = 1;
    while (i + ahead < m && back + ahead < n &&
           sameBits(world[i + ahead], before[aroundEnd(anchor, ahead, n)]))
      ++ahead;
    if (back + ahead > runLength) {
      runWorld = i - back;
      runBefore = aroundEnd(anchor, n - back, n);
      runLength = back + ahead;
    }
  };
  {
    std::size_t j = 0;
    while (j < n && !sameBits(before[j], world[0])) ++j;
    if (j < n) runThrough(0, j);
  }
  for (const std::size_t anchor : {std::size_t{0}, n / 4, n / 2, 3 * n / 4}) {
    if (aroundEnd(anchor, n - runBefore, n) < runLength) continue;  // in the run found
    std::size_t i = 0;
    while (i < m && !sameBits(world[i], before[anchor])) ++i;
    if (i < m) runThrough(i, anchor);
  }
  const bool turned = runLength > start + end;
  // World points [takeWorld, takeWorld + takeLength) are before's from takeBefore on (round its
  // end); the others are mapped.
  const std::size_t takeWorld = turned ? runWorld : 0;
  const std::size_t takeLength = turned ? runLength : start;
  const std::size_t takeBefore = turned ? runBefore : 0;
  const DeviceMapping toDevice(session);
  // Made in path order, each point once (nothing is cleared first).
  std::vector<double> flat;
  flat.reserve(2 * m);
  auto map = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const Vec3& p = world[i];
      const ml::Tvec2<double> d = toDevice(ml::Tvec3<double>(p[0], p[1], p[2]));
      flat.push_back(roundedToDevicePath(d[0]));
      flat.push_back(roundedToDevicePath(d[1]));
    }
  };
  auto take = [&](std::size_t from, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k, from = from + 1 == n ? 0 : from + 1) {
      flat.push_back(beforeDevice[2 * from]);
      flat.push_back(beforeDevice[2 * from + 1]);
    }
  };
  const std::size_t tail = turned ? 0 : end;
  map(0, takeWorld);
  take(takeBefore, takeLength);
  map(takeWorld + takeLength, m - tail);
  take(n - tail, tail);
  return flat;
}

std::vector<double> simplified(const std::vector<double>& flat, double pixels) {
  std::vector<double> kept;
  for (const std::size_t k : thinnedRun(flat, 0, flat.size() / 2, pixels)) {
    kept.push_back(flat[2 * k]);
    kept.push_back(flat[2 * k + 1]);
  }
  return kept;
}

void appendNumbers(std::string& out, const std::vector<double>& flat) {
  // Written into a block on the stack and appended a block at a time.
  constexpr std::size_t kBlock = 8192;
  char block[kBlock];
  char* at = block;
  *at++ = '[';
  for (std::size_t k = 0; k < flat.size(); ++k) {
    if (block + kBlock - at < static_cast<std::ptrdiff_t>(kNumberRoom + 1)) {
      out.append(block, static_cast<std::size_t>(at - block));
      at = block;
    }
    if (k) *at++ = ',';
    at = writeNumber(at, flat[k]);
  }
  *at++ = ']';
  out.append(block, static_cast<std::size_t>(at - block));
}

std::string numbersText(const std::vector<double>& flat) {
  std::string out;
  out.reserve(10 * flat.size() + 2);
  appendNumbers(out, flat);
  return out;
}

namespace {

// How many of the `count` points (x, y pairs) at `a` and at `b` are equal from the first on, each
// coordinate compared with ==. Compares a block of points at a time (a loop the compiler can
// vectorise), then point by point in the block that differs.
std::size_t pointsAlike(const double* a, const double* b, std::size_t count) {
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    bool alike = true;
    for (std::size_t j = 0; j < 2 * kBlock; ++j) alike &= a[2 * i + j] == b[2 * i + j];
    if (!alike) break;
  }
  while (i < count && a[2 * i] == b[2 * i] && a[2 * i + 1] == b[2 * i + 1]) ++i;
  return i;
}

// How much of `before` turned to start at its point `shift` and `after` turned to start at its
// point `unshift` the two share at their start, and after that at their end.
struct Shared {
  std::size_t start = 0;
  std::size_t end = 0;
};
Shared sharedBetween(const std::vector<double>& before, std::size_t shift,
                     const std::vector<double>& after, std::size_t unshift) {
  const std::size_t n = before.size() / 2;
  const std::size_t m = after.size() / 2;
  auto same = [&](std::size_t i, std::size_t j) {
    const std::size_t k = aroundEnd(i, shift, n);
    const std::size_t l = aroundEnd(j, unshift, m);
    return before[2 * k] == after[2 * l] && before[2 * k + 1] == after[2 * l + 1];
  };
  Shared shared;
  // Along stretches where neither path wraps round its end, a block of points at a time.
  const std::size_t most = std::min(n, m);
  while (shared.start < most) {
    const std::size_t k = aroundEnd(shared.start, shift, n);
    const std::size_t l = aroundEnd(shared.start, unshift, m);
    const std::size_t stretch = std::min({most - shared.start, n - k, m - l});
    const std::size_t kept = pointsAlike(&before[2 * k], &after[2 * l], stretch);
    shared.start += kept;
    if (kept < stretch) break;
  }
  while (shared.end < n - shared.start && shared.end < m - shared.start &&
         same(n - 1 - shared.end, m - 1 - shared.end))
    ++shared.end;
  return shared;
}

// The edit of `before` turned to start at its point `shift` into `after` turned to start at its
// point `unshift`, keeping what they share.
PathEdit editFrom(const std::vector<double>& before, std::size_t shift,
                  const std::vector<double>& after, std::size_t unshift, const Shared& shared) {
  const std::size_t n = before.size() / 2;
  const std::size_t m = after.size() / 2;
  PathEdit edit;
  edit.shift = shift;
  edit.unshift = unshift;
  edit.at = shared.start;
  edit.remove = n - shared.start - shared.end;
  edit.insert.reserve(2 * (m - shared.start - shared.end));
  for (std::size_t j = shared.start; j < m - shared.end; ++j) {
    const std::size_t l = aroundEnd(j, unshift, m);
    edit.insert.push_back(after[2 * l]);
    edit.insert.push_back(after[2 * l + 1]);
  }
  return edit;
}

// The first point of `path` equal to (x, y) after its first, or 0.
std::size_t findPoint(const std::vector<double>& path, double x, double y) {
  for (std::size_t k = 1; 2 * k + 1 < path.size(); ++k)
    if (path[2 * k] == x && path[2 * k + 1] == y) return k;
  return 0;
}

}  // namespace

PathEdit pathEditBetween(const std::vector<double>& before, const std::vector<double>& after) {
  // The turnings are compared by what they share, and only the one taken makes its points.
  const std::size_t m = after.size() / 2;
  auto inserted = [&](const Shared& shared) { return m - shared.start - shared.end; };
  std::size_t shift = 0, unshift = 0;
  Shared best = sharedBetween(before, 0, after, 0);
  if (inserted(best) > 0 && !after.empty() && !before.empty()) {
    // A closed outline spliced across its first point starts elsewhere; its undo ends elsewhere.
    for (const auto& [s, u] :
         {std::pair<std::size_t, std::size_t>{findPoint(before, after[0], after[1]), 0},
          {0, findPoint(after, before[0], before[1])}}) {
      if (s == 0 && u == 0) continue;
      const Shared turned = sharedBetween(before, s, after, u);
      if (inserted(turned) < inserted(best)) {
        best = turned;
        shift = s;
        unshift = u;
      }
    }
  }
  return editFrom(before, shift, after, unshift, best);
}

}  // namespace braxcso
