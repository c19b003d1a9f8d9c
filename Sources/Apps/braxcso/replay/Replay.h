// Replaying a whole scene through a session, and the documents made from it: the result file,
// the trace and the printed summary.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session/Session.h"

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
  // The list before the first event; without its points when the replay was asked not to keep
  // them (only the picture draws them).
  std::vector<ContourSnapshot> before;
  std::vector<ContourSnapshot> after;
  std::vector<CallRecord> calls;
  std::vector<StrokeDrawing> strokes;
  ReplayCounts counts;
};

// Sees a replay as it goes: the list before the first event, then each event's call with the
// list after it. The lists are passed for the call only.
class ReplayObserver {
 public:
  virtual ~ReplayObserver() = default;
  virtual void initial(const std::vector<ContourSnapshot>& contours) = 0;
  virtual void step(const CallRecord& call, const std::vector<ContourSnapshot>& contours) = 0;
};

// Feeds every event of the session's scene to its processor, in order, telling `observer` (when
// there is one) after each. With `keepPointsBefore` false, ReplayRun::before keeps only how many
// points each contour had: a large list is then not held twice while the events run. With
// `keepPointsAfter` false, so does ReplayRun::after (for a summary alone).
ReplayRun replayScene(Session& session, ReplayObserver* observer = nullptr,
                      bool keepPointsBefore = true, bool keepPointsAfter = true);

// Writes the trace as the replay goes, in pieces handed to `write`: the list before the first
// event in full, then for each event its call with only what changed in the list: the contours
// that are new or changed (a changed one as the points it kept and the points after them, when it
// kept any), and the ids of those removed. Holds the previous list only.
class TraceWriter : public ReplayObserver {
 public:
  explicit TraceWriter(std::function<void(const std::string&)> write) : _write(std::move(write)) {}
  void initial(const std::vector<ContourSnapshot>& contours) override;
  void step(const CallRecord& call, const std::vector<ContourSnapshot>& contours) override;
  // Closes the document; call once, after the replay.
  void finish();

 private:
  std::function<void(const std::string&)> _write;
  std::vector<ContourSnapshot> _previous;
  std::size_t _steps = 0;
};

// The scene as it is after the events, each contour with its flattened path points, and for each
// event the phase, what process returned and the notification it sent.
nlohmann::ordered_json resultToJson(const Session& session, const ReplayRun& run);
// The same as dumpReadable(resultToJson(session, run)), handed to `write` in pieces of about
// 64 KiB as it is made, without the whole document in memory. A run whose list after the events
// was kept without its points (replayScene with keepPointsAfter false) gives the same: each
// contour's points are then read from the session as it is written, which must have had no event
// since the run.
void writeResult(Session& session, const ReplayRun& run,
                 const std::function<void(const std::string&)>& write);
// A few lines for the terminal.
std::string summaryText(const ReplayRun& run);
// "contour N: P path points (S seeds) before, P' (S' seeds) after, edited" (or "unchanged", or
// "removed" when `after` is null): the one line that says what became of a contour.
std::string contourChangeText(const ContourSnapshot& before, const ContourSnapshot* after);
// The contour of `contours` with scene id `id`, or null.
const ContourSnapshot* findContour(const std::vector<ContourSnapshot>& contours, int id);

nlohmann::ordered_json contourToJson(const ContourSnapshot& contour);
nlohmann::ordered_json callToJson(const CallRecord& call);
// {"edit": "applied" | "refused" | ..., "reason": ..., "angleDegrees" or "crossedContour" when the
// reason has one}: the outcome as the result, the trace and the viewer's state write it.
nlohmann::ordered_json outcomeToJson(const EditOutcome& outcome);

}  // namespace braxcso
