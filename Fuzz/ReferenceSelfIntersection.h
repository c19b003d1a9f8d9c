// A plain all-pairs self-intersection test on integer grid points, exact in 64-bit integers, to
// compare CSOMath::isSelfIntersecting against. It follows the contour rules of the host:
// zero-length segments are dropped, neighbouring segments may share their joint but not fold back
// onto each other, a closed chain has its closing segment, and fewer than three distinct points
// never intersect.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace braxcso_fuzz {

struct GridPoint {
  std::int64_t u = 0;
  std::int64_t v = 0;
  bool operator==(const GridPoint& o) const { return u == o.u && v == o.v; }
  bool operator<(const GridPoint& o) const { return u < o.u || (u == o.u && v < o.v); }
};

inline std::int64_t cross(const GridPoint& o, const GridPoint& a, const GridPoint& b) {
  return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
}

// p on the closed segment a-b, given that the three are collinear.
inline bool onCollinearSegment(const GridPoint& p, const GridPoint& a, const GridPoint& b) {
  return std::min(a.u, b.u) <= p.u && p.u <= std::max(a.u, b.u) && std::min(a.v, b.v) <= p.v &&
         p.v <= std::max(a.v, b.v);
}

// Closed segments a-b and c-d share at least one point.
inline bool segmentsTouch(const GridPoint& a, const GridPoint& b, const GridPoint& c,
                          const GridPoint& d) {
  const std::int64_t d1 = cross(a, b, c);
  const std::int64_t d2 = cross(a, b, d);
  const std::int64_t d3 = cross(c, d, a);
  const std::int64_t d4 = cross(c, d, b);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  return (d1 == 0 && onCollinearSegment(c, a, b)) || (d2 == 0 && onCollinearSegment(d, a, b)) ||
         (d3 == 0 && onCollinearSegment(a, c, d)) || (d4 == 0 && onCollinearSegment(b, c, d));
}

// Segments a-b and b-c (a != b, b != c) meet beyond their joint b exactly when they run back along
// the same line.
inline bool foldsBack(const GridPoint& a, const GridPoint& b, const GridPoint& c) {
  const std::int64_t dot = (b.u - a.u) * (c.u - b.u) + (b.v - a.v) * (c.v - b.v);
  return cross(a, b, c) == 0 && dot < 0;
}

inline bool referenceIsSelfIntersecting(const std::vector<GridPoint>& points, bool closed) {
  std::vector<GridPoint> chain;
  for (const GridPoint& p : points)
    if (chain.empty() || !(chain.back() == p)) chain.push_back(p);
  if (closed && chain.size() > 1 && chain.back() == chain.front()) chain.pop_back();

  std::vector<GridPoint> distinct = chain;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() < 3) return false;

  const std::size_t n = chain.size();
  const std::size_t segments = closed ? n : n - 1;
  auto at = [&](std::size_t i) { return chain[i % n]; };
  for (std::size_t i = 0; i < segments; ++i) {
    for (std::size_t j = i + 1; j < segments; ++j) {
      if (j == i + 1) {
        if (foldsBack(at(i), at(i + 1), at(j + 1))) return true;
      } else if (closed && i == 0 && j == segments - 1) {
        if (foldsBack(at(j), at(j + 1), at(i + 1))) return true;
      } else if (segmentsTouch(at(i), at(i + 1), at(j), at(j + 1))) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace braxcso_fuzz
