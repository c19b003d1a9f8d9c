// Replaying a whole scene through a session, and the documents made from it: the result file,
// the trace and the printed summary.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Session.h"

namespace braxcso {

// The mouse path of one interaction, press to release, as the user drew it.
struct StrokeDrawing {
  int number = 0;  // 1 for the first press of the replay
  std::vector<ml::Tvec2<double>> devicePoints;
  EditOutcome outcome;
};

struct ReplayCounts {
  std::size_t press = 0, drag = 0, release = 0, other = 0;
  std::size_t editsApplied = 0, editsRefused = 0;
};

struct ReplayRun {
  std::vector<ContourSnapshot> before;
  std::vector<ContourSnapshot> after;
  std::vector<CallRecord> calls;
  // The list after each event; filled only when a trace was asked for.
  std::vector<std::vector<ContourSnapshot>> trace;
  std::vector<StrokeDrawing> strokes;
  ReplayCounts counts;
};

// Feeds every event of the session's scene to its processor, in order.
ReplayRun replayScene(Session& session, bool keepTrace);

// The scene as it is after the events, each contour with its flattened path points, and for each
// event the phase, what process returned and the notification it sent.
nlohmann::ordered_json resultToJson(const Session& session, const ReplayRun& run);
// The list before the events and after each one.
nlohmann::ordered_json traceToJson(const ReplayRun& run);
// A few lines for the terminal.
std::string summaryText(const ReplayRun& run);
// "contour N: P path points (S seeds) before, P' (S' seeds) after, edited" (or "unchanged", or
// "removed" when `after` is null): the one line that says what became of a contour.
std::string contourChangeText(const ContourSnapshot& before, const ContourSnapshot* after);
// The contour of `contours` with scene id `id`, or null.
const ContourSnapshot* findContour(const std::vector<ContourSnapshot>& contours, int id);

nlohmann::ordered_json contourToJson(const ContourSnapshot& contour);
nlohmann::ordered_json callToJson(const CallRecord& call);

}  // namespace braxcso
