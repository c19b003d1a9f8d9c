#include "session/SpliceSection.h"

#include <algorithm>

#include "mlBRAXCSOPlaneProjection.h"
#include "mlBRAXCSOSpliceGeometry.h"

namespace braxcso {

std::optional<ReleaseSplice> findReleaseSplice(const ReleaseCheck& check) {
  if (check.outcome.result != EditResult::Applied || !check.stroke || !check.section ||
      check.targetPoints == 0)
    return std::nullopt;
  const ml::StrokeInPlane& stroke = *check.stroke;
  const ml::SpliceSection& section = *check.section;
  if (section.start < 0 || section.middle < 0 || section.end < 0) return std::nullopt;
  ml::Rotation rotation = stroke.toPlane;
  ml::PointSequence inserted = stroke.points;
  if (ml::strokeRunsAgainstSection(section)) std::reverse(inserted.begin(), inserted.end());
  rotation.conjugate();
  if (!ml::projectPointsBackwardsInPlace(inserted, stroke.referenceZ, stroke.reference, rotation))
    return std::nullopt;
  // The rebuilt target holds no point twice in a row (the press puts two equal seeds at the
  // stroke's start): the stroke goes in as the release puts it. A repeat across a junction with a
  // kept point, which needs a stroke point exactly on one, is not looked for here.
  inserted = ml::withoutRepeatedPoints(std::move(inserted), false);
  ReleaseSplice splice;
  splice.start = section.start;
  splice.end = section.end;
  splice.wraps = section.wraps;
  splice.targetPoints = check.targetPoints;
  splice.insertedWorld.reserve(inserted.size());
  for (const auto& p : inserted) splice.insertedWorld.push_back({p[0], p[1], p[2]});
  return splice;
}

std::vector<std::size_t> removedIndices(const ReleaseSplice& splice) {
  std::vector<std::size_t> removed;
  if (splice.targetPoints == 0 || splice.start < 0 || splice.end < 0) return removed;
  const auto low = static_cast<std::size_t>(std::min(splice.start, splice.end));
  const auto high = static_cast<std::size_t>(std::max(splice.start, splice.end));
  if (!splice.wraps) {
    for (std::size_t i = low; i <= high && i < splice.targetPoints; ++i) removed.push_back(i);
    return removed;
  }
  for (std::size_t i = 0; i <= low && i < splice.targetPoints; ++i) removed.push_back(i);
  for (std::size_t i = std::max(high, low + 1); i < splice.targetPoints; ++i) removed.push_back(i);
  return removed;
}

// The runs of path indices a splice removes, each with the kept index on either side where there
// is one, walked in the path's order; the whole outline once round (its first index again at the
// end) when every index goes.
std::vector<std::vector<std::size_t>> replacedRuns(const ReleaseSplice& splice, bool closed) {
  const std::size_t n = splice.targetPoints;
  const std::vector<std::size_t> removed = removedIndices(splice);
  std::vector<std::vector<std::size_t>> runs;
  if (removed.empty()) return runs;
  if (removed.size() == n) {
    std::vector<std::size_t> whole(removed);
    if (closed) whole.push_back(removed.front());
    runs.push_back(std::move(whole));
    return runs;
  }
  // With wrap the walk starts at the upper end, so that a closed outline's run stays whole.
  const std::size_t first = splice.wraps && closed
                                ? static_cast<std::size_t>(std::max(splice.start, splice.end))
                                : removed.front();
  std::vector<bool> gone(n, false);
  for (std::size_t k : removed) gone[k] = true;
  std::vector<std::size_t> run;
  auto close = [&](std::size_t last) {
    if (last + 1 < n || closed) run.push_back((last + 1) % n);
    runs.push_back(std::move(run));
    run.clear();
  };
  std::size_t last = 0;
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t k = (first + step) % n;
    if (!gone[k]) continue;
    const bool follows = !run.empty() && k == (last + 1) % n && (closed || k > last);
    if (!run.empty() && !follows) close(last);
    if (run.empty() && (k > 0 || closed)) run.push_back((k + n - 1) % n);
    run.push_back(k);
    last = k;
  }
  if (!run.empty()) close(last);
  return runs;
}

}  // namespace braxcso
