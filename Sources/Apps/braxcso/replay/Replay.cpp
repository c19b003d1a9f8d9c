/*
 * Applies a scene's events to a session one at a time, records what they did, and writes the
 * record as a JSON result, a step-by-step trace or plain text. replayScene fills a ReplayRun: the
 * contours before and after, a record per call, the strokes drawn and the counts. The output
 * functions read that run, and some read the session too. The result can be built as one JSON
 * value or streamed in pieces, so the two paths have to agree on keys and layout. TraceWriter
 * keeps the previous contour list between calls and needs initial, then the steps, then finish.
 */
#include "replay/Replay.h"

#include <optional>
#include <sstream>

#include "scene/SceneWriter.h"
#include "scene/Words.h"

namespace braxcso {

using json = nlohmann::ordered_json;

namespace {

json toJson3(const ml::Tvec3<double>& v) {
  return json::array({v[0], v[1], v[2]});
}
json toJson2(const ml::Tvec2<double>& v) {
  return json::array({v[0], v[1]});
}

json summaryToJson(const ReplayRun& run) {
  return {{"events", run.calls.size()},
          {"press", run.counts.press},
          {"drag", run.counts.drag},
          {"release", run.counts.release},
          {"other", run.counts.other},
          {"editsApplied", run.counts.editsApplied},
          {"editsRefused", run.counts.editsRefused}};
}

// A contour's keys, in order; with `withPoints` false its seeds and path points are empty arrays.
json contourMembersToJson(const ContourSnapshot& c, bool withPoints) {
  // Keys come out in the order they are inserted, so the order of these assignments is the order
  // in the output. The point arrays are present even when left empty, which lets writeContour find
  // the place where it has to write them itself.
  json seeds = json::array();
  json pathPoints = json::array();
  if (withPoints) {
    for (const Vec3& s : c.seedsWorld) seeds.push_back(toJson(s));
    for (const Vec3& p : c.pathPointsWorld) pathPoints.push_back(toJson(p));
  }
  json out = json::object();
  out["id"] = c.id;
  out["seeds"] = std::move(seeds);
  out["closed"] = c.closed;
  out["editable"] = c.editable;
  out["selected"] = c.selected;
  out["color"] = toJson(c.color);
  out["path"] = pathKindName(c.path);
  // Written when true and otherwise absent, so a missing "created" means false.
  if (c.created) out["created"] = true;
  out["changed"] = c.changed;
  out["pathPoints"] = std::move(pathPoints);
  return out;
}

}  // namespace

// Linear search by id; the first match wins and null means the id is not in the list. The pointer
// leads into `contours`, so it is good only while that vector lives and is not changed.
const ContourSnapshot* findContour(const std::vector<ContourSnapshot>& contours, int id) {
  for (const ContourSnapshot& c : contours)
    if (c.id == id) return &c;
  return nullptr;
}

// Applies the scene's events in order and collects the run. An observer gets the starting contours
// once, then a full snapshot after each event, whatever the two keep flags say. The flags decide
// only whether the returned run holds the points, which can be large.
ReplayRun replayScene(Session& session, ReplayObserver* observer, bool keepPointsBefore,
                      bool keepPointsAfter) {
  ReplayRun run;
  // The observer needs the points even when the run is not to keep them, so they are taken here
  // and dropped below once it has seen them.
  run.before = session.snapshot(keepPointsBefore || observer);
  if (observer) observer->initial(run.before);
  if (!keepPointsBefore) {
    for (ContourSnapshot& c : run.before) {
      // Only the point vectors are emptied. The seed and path point counts stay, and
      // contourChangeText reads those.
      c.seedsWorld = {};
      c.pathPointsWorld = {};
    }
  }
  for (const SceneEvent& event : session.scene().events) {
    const CallRecord call = session.applyEvent(event);
    // Looks at the last stroke as the earlier events left it, before the switch touches it.
    // Example: a press whose outcome is InProgress, two drags and a release give four device
    // points. The release also replaces the outcome, so once that is no longer InProgress, later
    // drags add nothing. A press that was refused at once collects no drag points either.
    const bool drawing =
        !run.strokes.empty() && run.strokes.back().outcome.result == EditResult::InProgress;
    switch (call.phase) {
      case kPhasePress: {
        ++run.counts.press;
        // A press while a stroke is open leaves that stroke to the processor; its drawing ends.
        StrokeDrawing stroke;
        // Numbers start at 1 and count presses, including those that were refused.
        stroke.number = static_cast<int>(run.strokes.size()) + 1;
        stroke.devicePoints.push_back(call.devicePos);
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
        // The edit counts follow the call's own endedStroke flag, not `drawing`, so a release that
        // ended no stroke counts as neither applied nor refused. Any outcome other than Applied
        // counts as refused.
        if (call.endedStroke) {
          if (call.outcome.result == EditResult::Applied)
            ++run.counts.editsApplied;
          else
            ++run.counts.editsRefused;
        }
        if (drawing) {
          run.strokes.back().devicePoints.push_back(call.devicePos);
          run.strokes.back().outcome = call.outcome;
        }
        break;
      default:
        ++run.counts.other;
        break;
    }
    run.calls.push_back(call);
    if (observer) observer->step(call, session.snapshot());
  }
  // Without points here, writeResult fetches them from the session later, so the session must
  // still be as the last event left it.
  run.after = session.snapshot(keepPointsAfter);
  return run;
}

json contourToJson(const ContourSnapshot& c) {
  return contourMembersToJson(c, true);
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
  if (call.endedStroke) {
    // The outcome's keys are merged into the call's own object rather than nested, and they appear
    // only on calls that ended a stroke.
    const json outcome = outcomeToJson(call.outcome);
    for (auto it = outcome.begin(); it != outcome.end(); ++it) out[it.key()] = it.value();
  }
  return out;
}

json outcomeToJson(const EditOutcome& outcome) {
  json out = {{"edit", editResultName(outcome.result)}};
  // A reason is given for refusals alone, and the angle or the crossed contour only for the
  // refusal it belongs to, so readers must treat these keys as optional.
  if (outcome.result == EditResult::Refused) {
    out["reason"] = refusalName(outcome.refusal);
    if (outcome.refusal == Refusal::StrokeInOtherPlane) out["angleDegrees"] = outcome.angleDegrees;
    if (outcome.refusal == Refusal::CrossesContour)
      out["crossedContour"] = outcome.crossedContourId;
  }
  return out;
}

// Builds the whole result in memory from the points held in run.after, so the run must have been
// made with keepPointsAfter. writeResult writes the same keys in the same order; a key added to
// one has to be added to the other.
json resultToJson(const Session& session, const ReplayRun& run) {
  // The view with the slice actually shown; the events are replaced by what their calls did.
  SceneView shown = session.scene().view;
  shown.slice = session.sliceList().getSlice();
  json contours = json::array();
  for (const ContourSnapshot& c : run.after) contours.push_back(contourToJson(c));
  json calls = json::array();
  for (const CallRecord& call : run.calls) calls.push_back(callToJson(call));
  json summary = summaryToJson(run);
  json result = json::object();
  result["image"] = imageToJson(session.scene().image);
  result["view"] = viewToJson(shown);
  result["fields"] = fieldsToJson(session.scene().fields);
  result["contours"] = std::move(contours);
  result["calls"] = std::move(calls);
  result["summary"] = std::move(summary);
  return result;
}

namespace {

// An array of at least this many elements, each of at least two characters ("[]", a point),
// never fits on one line after its key; written element by element, it gives what the readable
// layout gives, without the array in memory.
constexpr std::size_t kMinElementsNeverInline = kMaxInlineLineLength / 2;
// The result is handed on in pieces of about this size.
constexpr std::size_t kResultPieceBytes = 1 << 16;

using Write = std::function<void(const std::string&)>;

// The result's text as it is made, handed to `write` whenever a piece is full.
class ResultText {
 public:
  // Text is handed on after an append has passed the limit, so a piece can be longer than
  // kResultPieceBytes. The double reserve leaves room for that overshoot without reallocating in
  // the usual case.
  explicit ResultText(const Write& write) : _write(write) { _text.reserve(2 * kResultPieceBytes); }
  std::string& text() { return _text; }
  ResultText& operator<<(const std::string& text) {
    _text += text;
    return handOnFullPiece();
  }
  // Appends made through text() skip the size check, so code that uses text() calls this after
  // each element to keep the buffer from growing with the whole array.
  ResultText& handOnFullPiece() {
    if (_text.size() >= kResultPieceBytes) finish();
    return *this;
  }
  // Hands on what is left.
  void finish() {
    if (!_text.empty()) _write(_text);
    _text.clear();
  }

 private:
  // Held by reference: the function given to the constructor must outlive this object.
  const Write& _write;
  std::string _text;
};

// `count` elements at `indent`, as the readable layout writes a long array: one per line, each
// appended by `element(i, elementIndent, text)`.
template <class AppendElement>
void writeLongArray(ResultText& out, std::size_t indent, std::size_t count,
                    const AppendElement& element) {
  const std::string inner(indent + 2, ' ');
  // With a count of 0 this would put the brackets on two lines instead of giving "[]", so callers
  // deal with an empty array before coming here.
  out << "[\n";
  for (std::size_t i = 0; i < count; ++i) {
    out.text() += inner;
    element(i, indent + 2, out.text());
    out.text() += i + 1 < count ? ",\n" : "\n";
    out.handOnFullPiece();
  }
  out << std::string(indent, ' ') + "]";
}

// `prefixLength` is the length of the key text already on the line. It matters for short arrays,
// where dumpReadable decides whether the array still fits behind the key; a long one is broken
// into lines regardless.
void writePoints(ResultText& out, std::size_t indent, std::size_t prefixLength,
                 const std::vector<Vec3>& points) {
  if (points.size() < kMinElementsNeverInline) {
    json array = json::array();
    for (const Vec3& p : points) array.push_back(toJson(p));
    out << dumpReadable(array, indent, prefixLength);
    return;
  }
  writeLongArray(out, indent, points.size(), [&](std::size_t i, std::size_t at, std::string& text) {
    appendReadable(points[i], at, text);
  });
}

// A contour at `indent`, as contourToJson and the readable layout would write it.
void writeContour(ResultText& out, std::size_t indent, const ContourSnapshot& c) {
  // A contour with few points may still fit on one line, so the choice is left to dumpReadable.
  // Past the limit, the seeds and path points together are already too long for one line, so the
  // object can be opened across lines at once. Either array alone may still be short, which
  // writePoints checks again.
  if (c.seedsWorld.size() + c.pathPointsWorld.size() < kMinElementsNeverInline) {
    out << dumpReadable(contourToJson(c), indent);
    return;
  }
  // The contour's keys in their order, the points left out (they are written below).
  const json members = contourMembersToJson(c, false);
  const std::string inner(indent + 2, ' ');
  out << "{\n";
  std::size_t i = 0;
  for (auto it = members.begin(); it != members.end(); ++it, ++i) {
    // Dumping the key as JSON adds its quotes, so key.size() is the width really used: for
    // "seeds", 7 characters with the quotes and 2 for the colon and space, 9 in all.
    const std::string key = json(it.key()).dump() + ": ";
    out << inner + key;
    if (it.key() == "seeds")
      writePoints(out, indent + 2, key.size(), c.seedsWorld);
    else if (it.key() == "pathPoints")
      writePoints(out, indent + 2, key.size(), c.pathPointsWorld);
    else
      out << dumpReadable(it.value(), indent + 2, key.size());
    out << (i + 1 < members.size() ? ",\n" : "\n");
  }
  out << std::string(indent, ' ') + "}";
}

}  // namespace

// Streams the result through `write`, holding about one piece of text and at most one fetched
// contour besides the run itself. The session must not have moved on since the replay, because the
// shown slice and any points left out of the run are read from it.
void writeResult(Session& session, const ReplayRun& run, const Write& write) {
  ResultText out(write);
  SceneView shown = session.scene().view;
  shown.slice = session.sliceList().getSlice();
  std::size_t points = 0;
  // Adds up the stored counts, not the vector sizes, since the vectors are empty when the run left
  // the points out.
  for (const ContourSnapshot& c : run.after) points += c.seedCount + c.pathPointCount;
  // Contour `i` after the events with its points: from the session when the run left them out.
  std::optional<ContourSnapshot> fetched;
  auto after = [&](std::size_t i) -> const ContourSnapshot& {
    const ContourSnapshot& c = run.after[i];
    // Sizes that match the counts mean the points are here, which also covers a contour that has
    // none.
    if (c.seedsWorld.size() == c.seedCount && c.pathPointsWorld.size() == c.pathPointCount)
      return c;
    // Overwrites the contour fetched before, so a reference returned by `after` must be used up
    // before the next call.
    fetched = session.snapshotAt(i);
    return *fetched;
  };
  out << "{\n  \"image\": " + dumpReadable(imageToJson(session.scene().image), 2, 10) + ",\n";
  out << "  \"view\": " + dumpReadable(viewToJson(shown), 2, 9) + ",\n";
  out << "  \"fields\": " + dumpReadable(fieldsToJson(session.scene().fields), 2, 11) + ",\n";
  out << "  \"contours\": ";
  // Small lists are built whole because they might fit on one line. Many contours, or many points
  // inside a few, rule that out, and then the contours are written one by one.
  if (points < kMinElementsNeverInline && run.after.size() < kMinElementsNeverInline) {
    json contours = json::array();
    for (std::size_t i = 0; i < run.after.size(); ++i) contours.push_back(contourToJson(after(i)));
    out << dumpReadable(contours, 2, 13);
  } else {
    out << "[\n";
    for (std::size_t i = 0; i < run.after.size(); ++i) {
      out << "    ";
      writeContour(out, 4, after(i));
      out << (i + 1 < run.after.size() ? ",\n" : "\n");
    }
    out << "  ]";
  }
  out << ",\n  \"calls\": ";
  if (run.calls.empty())
    out << "[]";
  else  // one call alone is longer than a line
    writeLongArray(out, 2, run.calls.size(), [&](std::size_t i, std::size_t at, std::string& text) {
      text += dumpReadable(callToJson(run.calls[i]), at);
    });
  out << ",\n  \"summary\": " + dumpReadable(summaryToJson(run), 2, 13) + "\n}\n";
  // The destructor does not hand on the remaining text, so without this call the end of the
  // document would be lost.
  out.finish();
}

namespace {

// The format of the trace: the list in full once, then what each event changed.
constexpr const char* kTraceFormat = "braxcso-trace-2";

// Leaves out the points, which samePoints compares, and the id, by which the two were matched. A
// field added to the contour's JSON must be compared here too, or a change in that field alone
// would not reach the trace.
bool sameScalars(const ContourSnapshot& a, const ContourSnapshot& b) {
  return a.closed == b.closed && a.editable == b.editable && a.selected == b.selected &&
         a.changed == b.changed && a.created == b.created && a.path == b.path && a.color == b.color;
}

bool samePoints(const ContourSnapshot& a, const ContourSnapshot& b) {
  return a.seedsWorld == b.seedsWorld && a.pathPointsWorld == b.pathPointsWorld;
}

// The number of equal points at the start of both lists: A, B, C against A, B, D, E gives 2. It
// never exceeds the shorter list.
std::size_t commonPrefix(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

json pointsFrom(const std::vector<Vec3>& points, std::size_t first) {
  json out = json::array();
  for (std::size_t i = first; i < points.size(); ++i) out.push_back(toJson(points[i]));
  return out;
}

// A contour that was in the previous list: its kept points and what follows them.
json contourChangeToJson(const ContourSnapshot& before, const ContourSnapshot& now) {
  const std::size_t seedsKept = commonPrefix(before.seedsWorld, now.seedsWorld);
  const std::size_t pathKept = commonPrefix(before.pathPointsWorld, now.pathPointsWorld);
  // With nothing kept the contour is written in full, without the "Kept" keys, so their absence
  // tells a reader that the lists are complete.
  if (seedsKept == 0 && pathKept == 0) return contourToJson(now);
  json out = contourToJson(now);
  // Erasing and adding again moves the point keys to the end, each count ahead of the points that
  // follow it. Example: seeds A, B, C becoming A, B, D give seedsKept 2 and seeds [D]; becoming A,
  // B they give seedsKept 2 and an empty array. A reader keeps that many of the earlier points and
  // appends the rest.
  out.erase("seeds");
  out.erase("pathPoints");
  out["seedsKept"] = seedsKept;
  out["seeds"] = pointsFrom(now.seedsWorld, seedsKept);
  out["pathPointsKept"] = pathKept;
  out["pathPoints"] = pointsFrom(now.pathPointsWorld, pathKept);
  return out;
}

}  // namespace

void TraceWriter::initial(const std::vector<ContourSnapshot>& contours) {
  json contoursJson = json::array();
  for (const ContourSnapshot& c : contours) contoursJson.push_back(contourToJson(c));
  json head = {{"format", kTraceFormat}, {"initial", {{"contours", contoursJson}}}};
  std::string text = dumpReadable(head);
  // Leave the object open for the steps: drop the closing brace and the newline.
  text.resize(text.rfind('}'));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  _write(text + ",\n  \"steps\": [");
  // The first step is compared with this list, so initial has to run before step.
  _previous = contours;
}

// Compares the list with the one from the previous step, matching contours by id rather than by
// position. "changed" holds new contours in full and altered ones as a difference, "removed" holds
// the ids that are gone, and an untouched contour appears in neither.
void TraceWriter::step(const CallRecord& call, const std::vector<ContourSnapshot>& contours) {
  json changed = json::array();
  for (const ContourSnapshot& now : contours) {
    const ContourSnapshot* before = findContour(_previous, now.id);
    if (!before)
      changed.push_back(contourToJson(now));
    else if (!samePoints(*before, now) || !sameScalars(*before, now))
      changed.push_back(contourChangeToJson(*before, now));
  }
  json removed = json::array();
  for (const ContourSnapshot& before : _previous)
    if (!findContour(contours, before.id)) removed.push_back(before.id);
  json entry = callToJson(call);
  entry["changed"] = changed;
  entry["removed"] = removed;
  // The comma goes in front of an entry because it is not known here whether another will follow.
  // The test sees the count before it is raised, so the first entry gets no comma.
  _write(std::string(_steps++ ? ",\n    " : "\n    ") + dumpReadable(entry, 4));
  _previous = contours;
}

void TraceWriter::finish() {
  // Closes the array and the object that initial left open; until then the trace is not complete
  // JSON. With no steps the bracket closes on the same line, giving "[]".
  _write(_steps ? "\n  ]\n}\n" : "]\n}\n");
}

// A null `after` means the contour is gone. Works from the counts, so it needs no points in either
// snapshot.
std::string contourChangeText(const ContourSnapshot& before, const ContourSnapshot* after) {
  std::ostringstream out;
  out << "contour " << before.id << ": "
      << counted(before.pathPointCount, "path point", "path points") << " ("
      << counted(before.seedCount, "seed", "seeds") << ") before, ";
  if (after) {
    out << after->pathPointCount << " (" << counted(after->seedCount, "seed", "seeds")
        << ") after" << (after->changed ? ", edited" : ", unchanged");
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
  // The reasons come from the strokes in the order drawn, while the counts above come from the
  // releases that ended a stroke.
  for (const StrokeDrawing& stroke : run.strokes) {
    if (stroke.outcome.result == EditResult::Refused)
      reasons += (reasons.empty() ? "" : "; ") + refusalText(stroke.outcome);
  }
  if (!reasons.empty()) out << " (" << reasons << ")";
  out << "\n";
  for (const ContourSnapshot& before : run.before)
    out << contourChangeText(before, findContour(run.after, before.id)) << "\n";
  for (const ContourSnapshot& after : run.after) {
    // These are looked for in the final list, so a contour that was made and removed again during
    // the replay is not mentioned.
    if (after.created) {
      out << "contour " << after.id
          << " (made by the processor, still in the list): "
          << counted(after.pathPointCount, "path point", "path points") << "\n";
    }
  }
  return out.str();
}

}  // namespace braxcso
