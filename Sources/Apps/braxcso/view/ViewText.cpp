#include "view/ViewText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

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

std::vector<double> devicePoints(const Session& session, const std::vector<Vec3>& world) {
  std::vector<double> flat;
  flat.reserve(2 * world.size());
  for (const Vec3& p : world) {
    const ml::Tvec2<double> d = session.devicePositionOf(ml::Tvec3<double>(p[0], p[1], p[2]));
    flat.push_back(rounded(d[0]));
    flat.push_back(rounded(d[1]));
  }
  return flat;
}

std::vector<double> decimated(const std::vector<double>& flat, double pixels) {
  const std::size_t n = flat.size() / 2;
  std::vector<double> kept;
  for (std::size_t k = 0; k < n; ++k) {
    const double x = flat[2 * k];
    const double y = flat[2 * k + 1];
    if (k > 0 && k + 1 < n && std::fabs(x - kept[kept.size() - 2]) < pixels &&
        std::fabs(y - kept.back()) < pixels)
      continue;
    kept.push_back(x);
    kept.push_back(y);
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
