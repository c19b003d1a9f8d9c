/*
 * Turns an EditOutcome into words: a fixed result name, a refusal phrase and a full sentence for a
 * person. outcomeText builds on refusalText, which adds the angle or contour id that belongs to
 * the refusal.
 */
#include "session/EditOutcome.h"

#include <cstdio>

namespace braxcso {

const char* editResultName(EditResult result) {
  switch (result) {
    case EditResult::Applied:
      return "applied";
    case EditResult::Refused:
      return "refused";
    case EditResult::NoSelection:
      return "no-selection";
    case EditResult::NotEditable:
      return "not-editable";
    case EditResult::InProgress:
      // InProgress leaves the switch for the return below, which also gives a value outside the
      // enum a name.
      break;
  }
  return "in-progress";
}

std::string refusalText(const EditOutcome& outcome) {
  if (outcome.result != EditResult::Refused) return "";
  std::string text = ml::refusalPhrase(outcome.refusal);
  // Only these two reasons carry a detail; 12.54 degrees is appended as " (12.5 degrees)".
  if (outcome.refusal == Refusal::StrokeInOtherPlane) {
    char angle[32];
    std::snprintf(angle, sizeof angle, " (%.1f degrees)", outcome.angleDegrees);
    text += angle;
  } else if (outcome.refusal == Refusal::CrossesContour) {
    text += " " + std::to_string(outcome.crossedContourId);
  }
  return text;
}

std::string outcomeText(const EditOutcome& outcome) {
  switch (outcome.result) {
    case EditResult::Applied:
      return "edit applied";
    case EditResult::Refused:
      return "edit refused: " + refusalText(outcome);
    case EditResult::NoSelection:
      return "no contour selected";
    case EditResult::NotEditable:
      return "the selected contour is not editable";
    case EditResult::InProgress:
      break;
  }
  return "not released";
}

}  // namespace braxcso
