#include "view/ViewText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "view/ViewPicking.h"

namespace braxcso {

namespace {

constexpr double kRoundingPixels = 0.001;
static_assert(kDevicePathDecimals == 3, "the rounding and the decimals written go together");

double rounded(double v) {
  return std::round(v / kRoundingPixels) * kRoundingPixels;
}

void appendNumber(std::string& out, double v) {
  char buffer[64];
  const auto [end, ec] = std::isfinite(v)
                             ? std::to_chars(buffer, buffer + sizeof buffer, v,
                                             std::chars_format::fixed, kDevicePathDecimals)
                             : std::to_chars_result{buffer, std::errc::value_too_large};
  if (ec != std::errc()) {
    out += "null";
    return;
  }
  char* last = end;
  while (last[-1] == '0') --last;
  if (last[-1] == '.') --last;
  std::string_view text(buffer, static_cast<std::size_t>(last - buffer));
  if (text == "-0") text = "0";
  out += text;
}

}  // namespace

DeviceMapping::DeviceMapping(const Session& session) : _session(session) {
  const ml::View2DSliceList& view = session.sliceList();
  const ml::SoSFMLImage& image = session.image();
  if (view.getInputImage() != &image || !image.isValid()) return;
  _horizontal = static_cast<std::size_t>(view.getHorizontalAxis());
  _vertical = static_cast<std::size_t>(view.getVerticalAxis());
  const double pixelsPerWorldUnit = view.getDevicePixelsPerWorldUnitX();
  _pixelsPerVoxelX = pixelsPerWorldUnit * image.getVoxelSize()[_horizontal];
  _pixelsPerVoxelY = pixelsPerWorldUnit * image.getVoxelSize()[_vertical];
  _midVoxelX = 0.5 * image.getImageSize()[_horizontal];
  _midVoxelY = 0.5 * image.getImageSize()[_vertical];
  _centreX = 0.5 * view.getViewportWidth() + view.getPan()[0];
  _centreY = 0.5 * view.getViewportHeight() + view.getPan()[1];
  _placed = _pixelsPerVoxelX > 0.0 && _pixelsPerVoxelY > 0.0 && std::isfinite(_pixelsPerVoxelX) &&
            std::isfinite(_pixelsPerVoxelY);
}

ml::Tvec2<double> DeviceMapping::operator()(const ml::Tvec3<double>& world) const {
  if (!_placed) return _session.devicePositionOf(world);
  const ml::Tvec3<double> voxel = _session.image().mapWorldToVoxel(world);
  return ml::Tvec2<double>(_centreX + (voxel[_horizontal] - _midVoxelX) * _pixelsPerVoxelX,
                           _centreY + (voxel[_vertical] - _midVoxelY) * _pixelsPerVoxelY);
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

std::vector<double> devicePoints(const Session& session, const std::vector<Vec3>& world) {
  const DeviceMapping toDevice(session);
  std::vector<double> flat;
  flat.reserve(2 * world.size());
  for (const Vec3& p : world) {
    const ml::Tvec2<double> d = toDevice(ml::Tvec3<double>(p[0], p[1], p[2]));
    flat.push_back(rounded(d[0]));
    flat.push_back(rounded(d[1]));
  }
  return flat;
}

std::vector<double> devicePointsAfter(const Session& session, const std::vector<Vec3>& world,
                                      const std::vector<Vec3>& before,
                                      const std::vector<double>& beforeDevice) {
  const std::size_t n = before.size();
  const std::size_t m = world.size();
  if (beforeDevice.size() != 2 * n || n == 0 || m == 0) return devicePoints(session, world);
  // Unturned: the common start, then the common end of what is left.
  std::size_t start = 0;
  while (start < n && start < m && world[start] == before[start]) ++start;
  std::size_t end = 0;
  while (end < n - start && end < m - start && world[m - 1 - end] == before[n - 1 - end]) ++end;
  // Turned: the longest run of world that goes along before (round its end) through one of a few
  // points spread over before, one of which lies in the part an edit of one section keeps.
  std::size_t runWorld = 0, runBefore = 0, runLength = 0;
  for (const std::size_t anchor : {std::size_t{0}, n / 4, n / 2, 3 * n / 4}) {
    std::size_t i = 0;
    while (i < m && !(world[i] == before[anchor])) ++i;
    if (i == m) continue;
    std::size_t back = 0;
    while (back < i && back + 1 < n && world[i - 1 - back] == before[(anchor + n - 1 - back) % n])
      ++back;
    std::size_t ahead = 1;
    while (i + ahead < m && back + ahead < n && world[i + ahead] == before[(anchor + ahead) % n])
      ++ahead;
    if (back + ahead > runLength) {
      runWorld = i - back;
      runBefore = (anchor + n - back) % n;
      runLength = back + ahead;
    }
  }
  const bool turned = runLength > start + end;
  const DeviceMapping toDevice(session);
  std::vector<double> flat(2 * m);
  for (std::size_t i = 0; i < m; ++i) {
    // The point of before that is the same world point, n for none.
    std::size_t from = n;
    if (turned && i >= runWorld && i < runWorld + runLength)
      from = (runBefore + (i - runWorld)) % n;
    else if (!turned && i < start)
      from = i;
    else if (!turned && i >= m - end)
      from = n - (m - i);
    if (from < n) {
      flat[2 * i] = beforeDevice[2 * from];
      flat[2 * i + 1] = beforeDevice[2 * from + 1];
      continue;
    }
    const Vec3& p = world[i];
    const ml::Tvec2<double> d = toDevice(ml::Tvec3<double>(p[0], p[1], p[2]));
    flat[2 * i] = rounded(d[0]);
    flat[2 * i + 1] = rounded(d[1]);
  }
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
  out += '[';
  for (std::size_t k = 0; k < flat.size(); ++k) {
    if (k) out += ',';
    appendNumber(out, flat[k]);
  }
  out += ']';
}

std::string numbersText(const std::vector<double>& flat) {
  std::string out;
  out.reserve(10 * flat.size() + 2);
  appendNumbers(out, flat);
  return out;
}

namespace {

// The edit of `before` turned to start at its point `shift` into `after` turned to start at its
// point `unshift`.
PathEdit editFrom(const std::vector<double>& before, std::size_t shift,
                  const std::vector<double>& after, std::size_t unshift) {
  const std::size_t n = before.size() / 2;
  const std::size_t m = after.size() / 2;
  auto same = [&](std::size_t i, std::size_t j) {
    const std::size_t k = (i + shift) % n;
    const std::size_t l = (j + unshift) % m;
    return before[2 * k] == after[2 * l] && before[2 * k + 1] == after[2 * l + 1];
  };
  std::size_t start = 0;
  while (start < n && start < m && same(start, start)) ++start;
  std::size_t end = 0;
  while (end < n - start && end < m - start && same(n - 1 - end, m - 1 - end)) ++end;
  PathEdit edit;
  edit.shift = shift;
  edit.unshift = unshift;
  edit.at = start;
  edit.remove = n - start - end;
  for (std::size_t j = start; j < m - end; ++j) {
    const std::size_t l = (j + unshift) % m;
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
  PathEdit edit = editFrom(before, 0, after, 0);
  if (edit.insert.empty() || after.empty() || before.empty()) return edit;
  // A closed outline spliced across its first point starts elsewhere; its undo ends elsewhere.
  for (const auto& [shift, unshift] :
       {std::pair<std::size_t, std::size_t>{findPoint(before, after[0], after[1]), 0},
        {0, findPoint(after, before[0], before[1])}}) {
    if (shift == 0 && unshift == 0) continue;
    PathEdit turned = editFrom(before, shift, after, unshift);
    if (turned.insert.size() < edit.insert.size()) edit = std::move(turned);
  }
  return edit;
}

}  // namespace braxcso
