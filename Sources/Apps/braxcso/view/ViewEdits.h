// What an edit changed, for the viewer: the undo step that turns one contour list into another
// and back.
// Plain functions on scene contours; they touch no session and no plug-in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "scene/Scene.h"

namespace braxcso {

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
// The changed contours are moved into the step: pass the lists by rvalue when they are not needed
// afterwards, so that a large contour is not copied.
std::optional<ViewEditStep> diffContourLists(std::vector<SceneContour> before,
                                             std::vector<SceneContour> after);

// The list on the other side of `step` from `current`, which must be the list on its "after" side
// when `undo`, on its "before" side otherwise: applyEditStep(after, step, true) == before, and
// applyEditStep(before, step, false) == after.
std::vector<SceneContour> applyEditStep(const std::vector<SceneContour>& current,
                                        const ViewEditStep& step, bool undo);

// The history's words for contour `id` redrawn from `seedsBefore` to `seedsAfter` seeds: "contour 3
// redrawn (12 to 30 seeds)", or "contour 3 replaced whole by the stroke (...)" when `whole`;
// `more` (say, the areas) goes inside the brackets after "; ".
std::string redrawnWords(int id, std::size_t seedsBefore, std::size_t seedsAfter,
                         bool whole = false, const std::string& more = "");

}  // namespace braxcso
