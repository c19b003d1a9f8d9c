/*
 * Runs a scene's events through a session one at a time, records what happened, and turns that
 * record into JSON documents and lines of text. replayScene fills a ReplayRun with the contour
 * list before and after, one record per call, the mouse strokes and the counts. The JSON and text
 * functions only read that ReplayRun, so they can be called in any order once the replay is done.
 * resultToJson also asks the session for its scene and current slice, so the session must still
 * exist then. JSON keys keep the order of insertion, because the json alias is the ordered type.
 */
#include "Replay.h"

#include <sstream>

#include "SceneWriter.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

json toJson3(const ml::Tvec3<double>& v) {
  return json::array({v[0], v[1], v[2]});
}
json toJson2(const ml::Tvec2<double>& v) {
  return json::array({v[0], v[1]});
}

}  // namespace

// The result points into `contours`, so it holds only while that vector lives and is not changed.
// The first match wins.
const ContourSnapshot* findContour(const std::vector<ContourSnapshot>& contours, int id) {
  for (const ContourSnapshot& c : contours)
    if (c.id == id) return &c;
  return nullptr;
}

ReplayRun replayScene(Session& session, bool keepTrace) {
  ReplayRun run;
  run.before = session.snapshot();
  for (const SceneEvent& event : session.scene().events) {
    const CallRecord call = session.applyEvent(event);
    // Taken before the switch changes the list, so it tells how earlier events left the newest
    // stroke. Drags and releases with no stroke in progress are still counted and recorded, but
    // add no point to a drawing.
    const bool drawing =
        !run.strokes.empty() && run.strokes.back().outcome.result == EditResult::InProgress;
    switch (call.phase) {
      case kPhasePress: {
        ++run.counts.press;
        // A press while a stroke is open leaves that stroke to the processor; its drawing ends.
        StrokeDrawing stroke;
        // The size is read before the push below, so the first press gets number 1.
        stroke.number = static_cast<int>(run.strokes.size()) + 1;
        stroke.devicePoints.push_back(call.devicePos);
        // If the press does not leave the stroke InProgress, the drawing stays at this one point,
        // because `drawing` is false for the next event.
        stroke.outcome = call.outcome;
        run.strokes.push_back(stroke);
        break;
      }
      case kPhaseDrag:
        ++run.counts.drag;
        if (drawing) run.strokes.back().devicePoints.push_back(call.devicePos);
        break;
      case kPhaseRelease:
        ++run.counts.release;
        // Edits are counted from the call itself, whether or not a drawing is open. An ended
        // stroke with any result but Applied counts as refused.
        if (call.endedStroke) {
          if (call.outcome.result == EditResult::Applied)
            ++run.counts.editsApplied;
          else
            ++run.counts.editsRefused;
        }
        if (drawing) {
          run.strokes.back().devicePoints.push_back(call.devicePos);
          // The outcome of the release replaces that of the press; summaryText takes its refusal
          // reasons from here.
          run.strokes.back().outcome = call.outcome;
        }
        break;
      default:
        ++run.counts.other;
        break;
    }
    run.calls.push_back(call);
    // Pushed once per call, so trace[i] is the list just after calls[i]; traceToJson relies on
    // that pairing.
    if (keepTrace) run.trace.push_back(session.snapshot());
  }
  run.after = session.snapshot();
  return run;
}

json contourToJson(const ContourSnapshot& c) {
  json seeds = json::array();
  for (const Vec3& s : c.seedsWorld) seeds.push_back(toJson(s));
  json pathPoints = json::array();
  for (const Vec3& p : c.pathPointsWorld) pathPoints.push_back(toJson(p));
  json out = {{"id", c.id},
              {"seeds", seeds},
              {"closed", c.closed},
              {"editable", c.editable},
              {"selected", c.selected},
              {"color", toJson(c.color)},
              {"path", pathKindName(c.path)}};
  // Written only when true, unlike the other flags, which appear with either value.
  if (c.created) out["created"] = true;
  out["changed"] = c.changed;
  out["pathPoints"] = pathPoints;
  return out;
}

json callToJson(const CallRecord& call) {
  json flags = json::array();
  for (const std::string& name : notificationFlagNames(call.notifiedFlags)) flags.push_back(name);
  json out = json::object();
  out["event"] = call.eventIndex;
  out["phase"] = phaseToJson(call.phase);
  out["world"] = toJson3(call.worldPos);
  out["device"] = toJson2(call.devicePos);
  out["result"] = call.result;
  out["notification"] = call.notifiedFlags;
  out["flags"] = flags;
  // A call that ended no stroke gets no "edit" key. A refused edit adds its reason, and two of the
  // reasons add the angle or the id of the contour concerned.
  if (call.endedStroke) {
    out["edit"] = editResultName(call.outcome.result);
    if (call.outcome.result == EditResult::Refused) {
      out["reason"] = refusalName(call.outcome.refusal);
      if (call.outcome.refusal == Refusal::StrokeInOtherPlane)
        out["angleDegrees"] = call.outcome.angleDegrees;
      if (call.outcome.refusal == Refusal::CrossesContour)
        out["crossedContour"] = call.outcome.crossedContourId;
    }
  }
  return out;
}

json resultToJson(const Session& session, const ReplayRun& run) {
  json scene = sceneToJson(session.scene());
  // Overwrites whatever slice the scene asked for with the one the session's slice list holds now.
  scene["view"]["slice"] = session.sliceList().getSlice();
  json contours = json::array();
  for (const ContourSnapshot& c : run.after) contours.push_back(contourToJson(c));
  json calls = json::array();
  for (const CallRecord& call : run.calls) calls.push_back(callToJson(call));
  // "events" equals press + drag + release + other, since each call goes through exactly one case
  // of the switch in replayScene.
  json summary = {{"events", run.calls.size()},
                  {"press", run.counts.press},
                  {"drag", run.counts.drag},
                  {"release", run.counts.release},
                  {"other", run.counts.other},
                  {"editsApplied", run.counts.editsApplied},
                  {"editsRefused", run.counts.editsRefused}};
  // The view with the slice actually shown; the events are replaced by what their calls did.
  json view = scene["view"];
  // Copied key by key to fix the order: had the view lacked a "slice", the assignment above would
  // have appended it last.
  json ordered_view = json::object();
  for (const char* key : {"orientation", "slice", "zoom", "pan", "viewport"})
    ordered_view[key] = view[key];
  return {{"image", scene["image"]}, {"view", ordered_view}, {"fields", scene["fields"]},
          {"contours", contours},    {"calls", calls},       {"summary", summary}};
}

json traceToJson(const ReplayRun& run) {
  auto contoursOf = [](const std::vector<ContourSnapshot>& list) {
    json contours = json::array();
    for (const ContourSnapshot& c : list) contours.push_back(contourToJson(c));
    return contours;
  };
  json steps = json::array();
  // Bounded by both lists, so a run without a trace gives an empty "steps" instead of reading past
  // the end of run.trace.
  for (std::size_t i = 0; i < run.calls.size() && i < run.trace.size(); ++i) {
    json step = callToJson(run.calls[i]);
    step["contours"] = contoursOf(run.trace[i]);
    steps.push_back(step);
  }
  return {{"initial", {{"contours", contoursOf(run.before)}}}, {"steps", steps}};
}

// For example, contour 3 going from 40 points and 4 seeds to 52 and 5 gives "contour 3: 40 path
// points (4 seeds) before, 52 (5 seeds) after, edited".
std::string contourChangeText(const ContourSnapshot& before, const ContourSnapshot* after) {
  std::ostringstream out;
  out << "contour " << before.id << ": " << before.pathPointsWorld.size() << " path points ("
      << before.seedsWorld.size() << " seeds) before, ";
  if (after) {
    out << after->pathPointsWorld.size() << " (" << after->seedsWorld.size() << " seeds) after"
        << (after->changed ? ", edited" : ", unchanged");
  } else {
    out << "removed";
  }
  return out.str();
}

std::string summaryText(const ReplayRun& run) {
  std::ostringstream out;
  out << "replayed " << run.calls.size() << " events (" << run.counts.press << " press, "
      << run.counts.drag << " drag, " << run.counts.release << " release";
  if (run.counts.other) out << ", " << run.counts.other << " other";
  out << ")\n";
  out << "edits: " << run.counts.editsApplied << " applied, " << run.counts.editsRefused
      << " refused";
  std::string reasons;
  for (const StrokeDrawing& stroke : run.strokes) {
    // Reasons follow stroke order, joined by "; " with none before the first.
    if (stroke.outcome.result == EditResult::Refused)
      reasons += (reasons.empty() ? "" : "; ") + refusalText(stroke.outcome);
  }
  if (!reasons.empty()) out << " (" << reasons << ")";
  out << "\n";
  // Matched by id, not by position, so a contour missing from the later list is reported as
  // removed. Contours flagged as created are listed separately below.
  for (const ContourSnapshot& before : run.before)
    out << contourChangeText(before, findContour(run.after, before.id)) << "\n";
  for (const ContourSnapshot& after : run.after) {
    if (after.created) {
      out << "contour " << after.id
          << " (made by the processor, still in the list): " << after.pathPointsWorld.size()
          << " path points\n";
    }
  }
  return out.str();
}

}  // namespace braxcso
