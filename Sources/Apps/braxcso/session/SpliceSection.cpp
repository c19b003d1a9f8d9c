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
  // The removed indices as spans of consecutive ones (inclusive), ascending; the walk goes
  // through them from the first (with wrap, on a closed outline, from the upper one, so that the
  // run across index 0 stays whole), so that it costs what is removed, not the whole path.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t k : removed) {
    if (!spans.empty() && k == spans.back().second + 1)
      spans.back().second = k;
    else
      spans.push_back({k, k});
  }
  if (splice.wraps && closed) {
    const auto upper = static_cast<std::size_t>(std::max(splice.start, splice.end));
    const auto from = std::find_if(spans.begin(), spans.end(),
                                   [&](const auto& span) { return span.first == upper; });
    if (from != spans.end()) std::rotate(spans.begin(), from, spans.end());
  }
  std::vector<std::size_t> run;
  std::size_t last = 0;
  auto close = [&]() {
    if (last + 1 < n || closed) run.push_back((last + 1) % n);
    runs.push_back(std::move(run));
    run.clear();
  };
  for (const auto& [low, high] : spans) {
    const bool follows = !run.empty() && low == (last + 1) % n && (closed || low > last);
    if (!run.empty() && !follows) close();
    if (run.empty() && (low > 0 || closed)) run.push_back((low + n - 1) % n);
    for (std::size_t k = low; k <= high; ++k) run.push_back(k);
    last = high;
  }
  if (!run.empty()) close();
  return runs;
}

}  // namespace braxcso
