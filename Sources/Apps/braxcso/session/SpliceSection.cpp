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

std::vector<PathRun> replacedRuns(const ReleaseSplice& splice, bool closed) {
  const std::size_t n = splice.targetPoints;
  std::vector<PathRun> runs;
  if (n == 0 || splice.start < 0 || splice.end < 0) return runs;
  const auto low = static_cast<std::size_t>(std::min(splice.start, splice.end));
  const auto high = static_cast<std::size_t>(std::max(splice.start, splice.end));
  const PathRun whole{0, closed ? n + 1 : n};
  // The removed indices from..to (to >= from, not the whole path) with their kept neighbours: the
  // one before where there is one (on a closed path always), likewise the one after.
  auto withNeighbours = [&](std::size_t from, std::size_t to) {
    const bool before = from > 0 || closed;
    const bool after = to + 1 < n || closed;
    runs.push_back(
        {before ? (from + n - 1) % n : from, to - from + 1 + (before ? 1 : 0) + (after ? 1 : 0)});
  };
  if (!splice.wraps) {
    if (low >= n) return runs;
    const std::size_t to = std::min(high, n - 1);
    if (low == 0 && to == n - 1)
      runs.push_back(whole);
    else
      withNeighbours(low, to);
    return runs;
  }
  // With wrap: 0 .. head and upper .. n - 1 (none when upper >= n), whole when they meet.
  const std::size_t head = std::min(low, n - 1);
  const std::size_t upper = std::max(high, low + 1);
  if (upper >= n ? head == n - 1 : upper == head + 1) {
    runs.push_back(whole);
  } else if (upper >= n) {
    withNeighbours(0, head);
  } else if (closed) {
    // One run across index 0: from the kept index before upper round to the one after head.
    runs.push_back({upper - 1, (n - upper) + (head + 1) + 2});
  } else {
    withNeighbours(0, head);
    withNeighbours(upper, n - 1);
  }
  return runs;
}

}  // namespace braxcso
