// What an edit changed, for the viewer: the undo step that turns one contour list into another
// and back, and the sections of a contour that an edit replaced (drawn in the live preview).
// Plain functions on scene contours; they touch no session and no plug-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scene/Scene.h"

namespace braxcso {

// Seeds this close (mm, per coordinate) count as one seed kept by an edit.
constexpr double kSameSeedToleranceMm = 1e-6;

// Sections of `before`'s seed polyline that `afterSeeds` no longer has, for showing what an edit
// replaces: maximal runs of edges (consecutive seeds, and the closing edge of a closed contour)
// that are not kept. An edge is kept when both its seeds are in `afterSeeds` (within
// kSameSeedToleranceMm) and the seeds between them there, one way or the other (round the
// closing edge when `afterClosed`), all lie on the edge: within kSameSeedToleranceMm plus a
// billionth of its length, or a quarter of it for a spline contour, whose new points follow the
// curve. Each section runs from a kept seed through the replaced ones to the next kept seed.
// Empty when every edge is kept, or `before` has fewer than two seeds; the whole outline,
// closed, when no edge of a closed one is.
std::vector<std::vector<Vec3>> replacedSections(const SceneContour& before,
                                                const std::vector<Vec3>& afterSeeds,
                                                bool afterClosed);

// What one edit changed, enough to take it back or make it again: the contours it changed, as
// they were and as they became, and the order and the selection of the whole list on either side.
// It holds only the changed contours' points, so a step costs what the edit touched.
struct ViewEditStep {
  std::vector<SceneContour> before;  // contours the edit changed or removed, as they were
  std::vector<SceneContour> after;   // contours the edit changed or added, as they became
  std::vector<int> orderBefore;      // every contour's id, in list order
  std::vector<int> orderAfter;
  std::vector<int> selectedBefore;  // ids of the selected contours
  std::vector<int> selectedAfter;
  std::string what;  // one line for the history list
};

// The step that turns `before` into `after`; nullopt when no contour's points or closedness
// changed and none came or went (a change of selection alone is no step). Ids must be unique
// within each list. A contour counts as changed when anything but its selection differs.
std::optional<ViewEditStep> diffContourLists(const std::vector<SceneContour>& before,
                                             const std::vector<SceneContour>& after);

// The list on the other side of `step` from `current`, which must be the list on its "after" side
// when `undo`, on its "before" side otherwise: applyEditStep(after, step, true) == before, and
// applyEditStep(before, step, false) == after.
std::vector<SceneContour> applyEditStep(const std::vector<SceneContour>& current,
                                        const ViewEditStep& step, bool undo);

}  // namespace braxcso
