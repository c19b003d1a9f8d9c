// What became of one interaction of the tool, press to release: decided once per event by the
// session and named here, for the summary, the result and trace files, the picture and the viewer.
#pragma once

#include <string>

#include "mlBRAXCSOSpliceOutcome.h"

namespace braxcso {

enum class EditResult {
  InProgress,   // pressed, not released yet
  Applied,      // the release rebuilt the contour
  Refused,      // the release left the contour as it was (see Refusal)
  NoSelection,  // the press found no selected contour, so no stroke began
  NotEditable   // the selected contour may not be edited, so no stroke began
};

// Why a release was refused: the plug-in's own reasons, with their names and phrases
// (mlBRAXCSOSpliceOutcome.h).
using Refusal = ml::SpliceRefusal;
using ml::refusalName;  // "stroke-too-short", "stroke-not-flat", ...; "" for Refusal::None

struct EditOutcome {
  EditResult result = EditResult::InProgress;
  Refusal refusal = Refusal::None;
  double angleDegrees = 0.0;  // StrokeInOtherPlane: the angle between the two planes
  int crossedContourId = 0;   // CrossesContour: the scene id of the contour crossed
  // Foreseen as Applied (CallRecord::foreseen): the stroke takes the place of the whole target.
  bool replacesWholeContour = false;
};

// "in-progress", "applied", "refused", "no-selection", "not-editable".
const char* editResultName(EditResult result);
// One phrase for the refusal: "stroke in another plane (12.5 degrees)", "crosses contour 2", ...;
// "" when the outcome is not a refusal.
std::string refusalText(const EditOutcome& outcome);
// The outcome for a person: "edit applied", "edit refused: stroke crosses itself", "no contour
// selected", ...
std::string outcomeText(const EditOutcome& outcome);

}  // namespace braxcso
