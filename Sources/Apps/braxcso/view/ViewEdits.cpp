#include "view/ViewEdits.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "scene/Words.h"

namespace braxcso {

namespace {

bool sameGeometry(const std::vector<SceneContour>& a, const std::vector<SceneContour>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].closed != b[i].closed || a[i].seedsWorld != b[i].seedsWorld)
      return false;
  }
  return true;
}

std::vector<int> idsOf(const std::vector<SceneContour>& contours, bool selectedOnly) {
  std::vector<int> ids;
  for (const SceneContour& c : contours)
    if (!selectedOnly || c.selected) ids.push_back(c.id);
  return ids;
}

// Everything but the selection.
bool sameContour(const SceneContour& a, const SceneContour& b) {
  return a.id == b.id && a.closed == b.closed && a.editable == b.editable && a.color == b.color &&
         a.path == b.path && a.seedsWorld == b.seedsWorld;
}

std::string describeStep(const ViewEditStep& step) {
  auto seedsOf = [](const std::vector<SceneContour>& list, int id) -> std::optional<std::size_t> {
    for (const SceneContour& c : list)
      if (c.id == id) return c.seedsWorld.size();
    return std::nullopt;
  };
  std::string text;
  std::vector<int> ids = idsOf(step.after, false);
  for (const SceneContour& c : step.before)
    if (!seedsOf(step.after, c.id)) ids.push_back(c.id);
  for (int id : ids) {
    const auto was = seedsOf(step.before, id);
    const auto is = seedsOf(step.after, id);
    if (!text.empty()) text += "; ";
    if (was && is)
      text += "contour " + std::to_string(id) + " redrawn (" + std::to_string(*was) + " to " +
              counted(*is, "seed", "seeds") + ")";
    else if (is)
      text += "contour " + std::to_string(id) + " added";
    else
      text += "contour " + std::to_string(id) + " removed";
  }
  return text.empty() ? "contours reordered" : text;
}

// Distance of p from the segment ab (from a when a == b).
double distanceToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
  double ab2 = 0.0;
  double t = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    ab2 += (b[k] - a[k]) * (b[k] - a[k]);
    t += (p[k] - a[k]) * (b[k] - a[k]);
  }
  t = ab2 > 0.0 ? std::clamp(t / ab2, 0.0, 1.0) : 0.0;
  double d2 = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    const double q = a[k] + t * (b[k] - a[k]) - p[k];
    d2 += q * q;
  }
  return std::sqrt(d2);
}

}  // namespace

std::vector<std::vector<Vec3>> replacedSections(const SceneContour& before,
                                                const std::vector<Vec3>& afterSeeds,
                                                bool afterClosed) {
  const std::vector<Vec3>& seeds = before.seedsWorld;
  const std::size_t n = seeds.size();
  std::vector<std::vector<Vec3>> sections;
  if (n < 2) return sections;
  // Where each seed went: the index of a seed of `afterSeeds` within kSameSeedToleranceMm (an
  // edit passes kept seeds through the plane's coordinates and back, which may move their last
  // bits), found through the seeds sorted by x.
  const std::size_t m = afterSeeds.size();
  std::vector<std::size_t> byX(m);
  for (std::size_t j = 0; j < m; ++j) byX[j] = j;
  std::sort(byX.begin(), byX.end(),
            [&](std::size_t a, std::size_t b) { return afterSeeds[a][0] < afterSeeds[b][0]; });
  auto matchOf = [&](const Vec3& p) -> std::optional<std::size_t> {
    auto j = std::lower_bound(byX.begin(), byX.end(), p[0] - kSameSeedToleranceMm,
                              [&](std::size_t k, double x) { return afterSeeds[k][0] < x; });
    for (; j != byX.end() && afterSeeds[*j][0] <= p[0] + kSameSeedToleranceMm; ++j) {
      const Vec3& q = afterSeeds[*j];
      if (std::fabs(q[1] - p[1]) <= kSameSeedToleranceMm &&
          std::fabs(q[2] - p[2]) <= kSameSeedToleranceMm)
        return *j;
    }
    return std::nullopt;
  };
  std::vector<std::optional<std::size_t>> match(n);
  for (std::size_t i = 0; i < n; ++i) match[i] = matchOf(seeds[i]);
  const std::size_t edges = before.closed ? n : n - 1;
  // Whether the new seeds from one end of edge e to the other, one way or the other along the
  // new outline, all lie on the edge: an edit may put points along a part it keeps.
  auto kept = [&](std::size_t e) {
    const auto& from = match[e];
    const auto& to = match[(e + 1) % n];
    if (!from || !to || *from == *to) return false;
    const Vec3& a = seeds[e];
    const Vec3& b = seeds[(e + 1) % n];
    const double length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    const double tolerance =
        kSameSeedToleranceMm + length * (before.path == PathKind::Spline ? 0.25 : 1e-9);
    for (const bool forward : {true, false}) {
      std::size_t j = *from;
      for (std::size_t steps = 0; steps < m; ++steps) {
        const bool atEnd = forward ? j + 1 == m : j == 0;
        if (atEnd && !afterClosed) break;
        j = forward ? (j + 1) % m : (j + m - 1) % m;
        if (j == *to) return true;
        if (distanceToSegment(afterSeeds[j], a, b) > tolerance) break;
      }
    }
    return false;
  };
  // Start the walk just after a kept edge, so that a closed outline's run never splits in two.
  std::size_t start = 0;
  if (before.closed) {
    std::size_t k = 0;
    while (k < edges && !kept(k)) ++k;
    if (k == edges) {
      sections.push_back(seeds);
      sections.back().push_back(seeds.front());
      return sections;
    }
    start = k + 1;
  }
  std::vector<Vec3> run;
  for (std::size_t step = 0; step < edges; ++step) {
    const std::size_t e = (start + step) % edges;
    if (kept(e)) {
      if (!run.empty()) sections.push_back(std::move(run));
      run.clear();
      continue;
    }
    if (run.empty()) run.push_back(seeds[e]);
    run.push_back(seeds[(e + 1) % n]);
  }
  if (!run.empty()) sections.push_back(std::move(run));
  return sections;
}

std::optional<ViewEditStep> diffContourLists(const std::vector<SceneContour>& before,
                                             const std::vector<SceneContour>& after) {
  if (sameGeometry(before, after)) return std::nullopt;
  std::map<int, const SceneContour*> beforeById;
  for (const SceneContour& c : before) beforeById[c.id] = &c;
  std::map<int, const SceneContour*> afterById;
  for (const SceneContour& c : after) afterById[c.id] = &c;
  ViewEditStep step;
  for (const SceneContour& c : before) {
    const auto now = afterById.find(c.id);
    if (now == afterById.end() || !sameContour(c, *now->second)) step.before.push_back(c);
  }
  for (const SceneContour& c : after) {
    const auto was = beforeById.find(c.id);
    if (was == beforeById.end() || !sameContour(c, *was->second)) step.after.push_back(c);
  }
  step.orderBefore = idsOf(before, false);
  step.orderAfter = idsOf(after, false);
  step.selectedBefore = idsOf(before, true);
  step.selectedAfter = idsOf(after, true);
  step.what = describeStep(step);
  return step;
}

std::vector<SceneContour> applyEditStep(const std::vector<SceneContour>& current,
                                        const ViewEditStep& step, bool undo) {
  const std::vector<SceneContour>& leaving = undo ? step.after : step.before;
  const std::vector<SceneContour>& coming = undo ? step.before : step.after;
  std::map<int, const SceneContour*> byId;
  for (const SceneContour& c : current) byId[c.id] = &c;
  for (const SceneContour& c : leaving) byId.erase(c.id);
  for (const SceneContour& c : coming) byId[c.id] = &c;
  const std::vector<int>& selected = undo ? step.selectedBefore : step.selectedAfter;
  std::vector<SceneContour> result;
  for (int id : undo ? step.orderBefore : step.orderAfter) {
    const auto found = byId.find(id);
    if (found == byId.end()) continue;
    result.push_back(*found->second);
    result.back().selected = std::find(selected.begin(), selected.end(), id) != selected.end();
  }
  return result;
}

}  // namespace braxcso
