/*
 * Puts the outcome of an edit into words, with fixed names for files and phrases for people.
 * Refusals are looked up in a single table, while results go through switches. outcomeText relies
 * on refusalText, which adds the measured angle or the crossed contour's number to the table's
 * phrase.
 */
#include "EditOutcome.h"

#include <cstdio>

namespace braxcso {

namespace {

struct RefusalEntry {
  Refusal refusal;
  const char* name;
  const char* text;
};

// Every refusal's name (in files) and phrase (for people), once.
constexpr RefusalEntry kRefusals[] = {
    {Refusal::None, "", ""},
    {Refusal::StrokeTooShort, "stroke-too-short", "stroke too short"},
    {Refusal::StrokeNotFlat, "stroke-not-flat", "stroke not flat"},
    {Refusal::StrokeCrossesItself, "stroke-crosses-itself", "stroke crosses itself"},
    {Refusal::ContourNotFlat, "contour-not-flat", "contour not flat"},
    {Refusal::StrokeTooFar, "stroke-too-far", "stroke too far from the contour"},
    {Refusal::StrokeInOtherPlane, "stroke-in-another-plane", "stroke in another plane"},
    {Refusal::CrossesContour, "crosses-contour", "crosses contour"},
    {Refusal::NumbersOverflow, "numbers-overflow", "points too far out to compute with"},
};

// A linear search; a refusal without a row falls back to the first one, whose name and phrase are
// empty. The None row must therefore stay first, and a new refusal needs its own row or its text
// stays blank.
const RefusalEntry& entryOf(Refusal refusal) {
  for (const RefusalEntry& entry : kRefusals)
    if (entry.refusal == refusal) return entry;
  return kRefusals[0];
}

}  // namespace

const char* editResultName(EditResult result) {
  // There is no default label, so compilers that warn about unhandled enumerators can point out a
  // new one; InProgress shares the return after the switch.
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
      break;
  }
  return "in-progress";
}

const char* refusalName(Refusal refusal) {
  return entryOf(refusal).name;
}

std::string refusalText(const EditOutcome& outcome) {
  // The refusal field counts only when the result is Refused; otherwise the text is empty.
  if (outcome.result != EditResult::Refused) return "";
  std::string text = entryOf(outcome.refusal).text;
  if (outcome.refusal == Refusal::StrokeInOtherPlane) {
    char angle[32];
    // One decimal: 12.34 adds " (12.3 degrees)".
    std::snprintf(angle, sizeof angle, " (%.1f degrees)", outcome.angleDegrees);
    text += angle;
  } else if (outcome.refusal == Refusal::CrossesContour) {
    // For contour 7 the text becomes "crosses contour 7".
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
