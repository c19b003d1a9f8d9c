/*
 * Compares two contour lists and keeps only the difference as a step that can be run either way.
 * diffContourLists stores the contours that differ, together with the ids in order and the
 * selected ids of both lists. applyEditStep swaps one side's contours for the other's and rebuilds
 * the list from the stored order, so unchanged contours must come from the caller's current list.
 */
#include "view/ViewEdits.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "scene/Words.h"

namespace braxcso {

namespace {

// Compares position by position, so the same contours in another order count as different. Colour,
// path and editability are not looked at here, so a change in those alone makes no step.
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
  // What is left only in the before list was removed. If 1, 2, 3 became 1, 3, 4 with 3 redrawn,
  // ids is 3, 4, 2 and the text tells of them in that order.
  for (const SceneContour& c : step.before)
    if (!seedsOf(step.after, c.id)) ids.push_back(c.id);
  for (int id : ids) {
    const auto was = seedsOf(step.before, id);
    const auto is = seedsOf(step.after, id);
    if (!text.empty()) text += "; ";
    if (was && is)
      text += redrawnWords(id, *was, *is);
    else if (is)
      text += "contour " + std::to_string(id) + " added";
    else
      text += "contour " + std::to_string(id) + " removed";
  }
  // Both lists of the step are empty when the contours only changed places.
  return text.empty() ? "contours reordered" : text;
}

}  // namespace

std::optional<ViewEditStep> diffContourLists(std::vector<SceneContour> before,
                                             std::vector<SceneContour> after) {
  if (sameGeometry(before, after)) return std::nullopt;
  std::map<int, const SceneContour*> beforeById;
  for (const SceneContour& c : before) beforeById[c.id] = &c;
  std::map<int, const SceneContour*> afterById;
  for (const SceneContour& c : after) afterById[c.id] = &c;
  // Which contours the step holds is decided on both lists whole; then they are moved into it.
  std::vector<bool> beforeChanged;
  for (const SceneContour& c : before) {
    const auto now = afterById.find(c.id);
    // Looked up by id, not position, so a contour that merely moved in the list is not stored.
    beforeChanged.push_back(now == afterById.end() || !sameContour(c, *now->second));
  }
  std::vector<bool> afterChanged;
  for (const SceneContour& c : after) {
    const auto was = beforeById.find(c.id);
    afterChanged.push_back(was == beforeById.end() || !sameContour(c, *was->second));
  }
  ViewEditStep step;
  step.orderBefore = idsOf(before, false);
  step.orderAfter = idsOf(after, false);
  step.selectedBefore = idsOf(before, true);
  step.selectedAfter = idsOf(after, true);
  for (std::size_t i = 0; i < before.size(); ++i)
    if (beforeChanged[i]) step.before.push_back(std::move(before[i]));
  for (std::size_t i = 0; i < after.size(); ++i)
    if (afterChanged[i]) step.after.push_back(std::move(after[i]));
  step.what = describeStep(step);
  return step;
}

std::vector<SceneContour> applyEditStep(const std::vector<SceneContour>& current,
                                        const ViewEditStep& step, bool undo) {
  const std::vector<SceneContour>& leaving = undo ? step.after : step.before;
  const std::vector<SceneContour>& coming = undo ? step.before : step.after;
  std::map<int, const SceneContour*> byId;
  for (const SceneContour& c : current) byId[c.id] = &c;
  // Erasing comes before adding, because a redrawn contour is in both lists and would otherwise be
  // lost. Undoing the step from 1, 2, 3 to 1, 3, 4 erases 3 and 4, then adds 2 and the old 3.
  for (const SceneContour& c : leaving) byId.erase(c.id);
  for (const SceneContour& c : coming) byId[c.id] = &c;
  const std::vector<int>& selected = undo ? step.selectedBefore : step.selectedAfter;
  std::vector<SceneContour> result;
  for (int id : undo ? step.orderBefore : step.orderAfter) {
    const auto found = byId.find(id);
    // An id that neither the current list nor the step supplies is skipped.
    if (found == byId.end()) continue;
    result.push_back(*found->second);
    // The flag is set anew for every contour, since an unchanged one still carries its selection
    // from the current list.
    result.back().selected = std::find(selected.begin(), selected.end(), id) != selected.end();
  }
  return result;
}

std::string redrawnWords(int id, std::size_t seedsBefore, std::size_t seedsAfter, bool whole,
                         const std::string& more) {
  return "contour " + std::to_string(id) +
         (whole ? " replaced whole by the stroke (" : " redrawn (") + std::to_string(seedsBefore) +
         " to " + counted(seedsAfter, "seed", "seeds") + (more.empty() ? "" : "; " + more) + ")";
}

}  // namespace braxcso
