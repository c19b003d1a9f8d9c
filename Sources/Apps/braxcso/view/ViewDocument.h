// What the interactive viewer shows and edits: a session on the scene, the history of the contour
// list for undo and redo, and the state the page draws, in device coordinates (ViewState.cpp).
//
// Not thread-safe: the server calls it from its one worker thread only (ViewWorker.h), so that
// every call into the plug-in comes from that thread, one event at a time.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dicom/SceneDicom.h"
#include "image/SliceRaster.h"
#include "scene/Error.h"
#include "scene/Scene.h"
#include "session/Plugin.h"
#include "session/Session.h"
#include "view/ViewEdits.h"
#include "view/ViewRequests.h"

namespace braxcso {

// Why the plug-in refused an edit, in one line for the page.
std::string refusalReason(const CallRecord& release);

// Edits kept for undo; the oldest go first past this many.
constexpr std::size_t kMaxUndoSteps = 200;

class ViewDocument {
 public:
  // Sets up a session on `scene` without its events. Throws SessionError or PluginError.
  ViewDocument(std::shared_ptr<Plugin> plugin, const Scene& scene);
  ~ViewDocument();
  ViewDocument(const ViewDocument&) = delete;
  ViewDocument& operator=(const ViewDocument&) = delete;

  // Everything the page draws: view, image rectangle, fields, contours of the slice as device
  // point lists, the stroke while one is drawn, the history and the last edit's outcome.
  nlohmann::ordered_json state();

  // Hands the events to the processor in order, as a replay does. A press while a stroke is in
  // progress (its release got lost) first ends that stroke without an edit. Returns the stroke
  // as the processor holds it, whether a stroke is in progress and, when a release ended the
  // interaction, its outcome, the reason of a refusal and the whole state.
  //
  // While a stroke is open after at least one drag, the reply also holds the preview: what a
  // release at the last event's position would do, found by running the same events through
  // the plug-in on a scratch copy of the contour list (a second session), so it is exactly what
  // that release will give.
  nlohmann::ordered_json applyEvents(const std::vector<SceneEvent>& events);

  // Ends a stroke in progress without an edit (the processor's reset); without one, changes
  // nothing. Returns the state.
  nlohmann::ordered_json cancelStroke();

  // The world position under `devicePos` on the shown slice, the voxel there (null outside the
  // image) and its value (null without voxel values).
  nlohmann::ordered_json probe(const Vec2& devicePos);

  // These throw ViewConflict while a stroke is in progress, and RequestError for a value the
  // scene cannot take (select: an id no contour has); each returns the state after the change.
  nlohmann::ordered_json select(const SelectRequest& request);
  nlohmann::ordered_json setFields(const SceneFields& fields);
  nlohmann::ordered_json setView(const ViewRequest& request);
  // Also ViewConflict when there is no step to undo or redo.
  nlohmann::ordered_json undo();
  nlohmann::ordered_json redo();

  // The scene as it is now, without events, as a scene file `braxcso replay` reads.
  std::string sceneFileText();
  // The structure set the scene was made from, with the contours edited since it was read
  // (undone edits not counted), as a new file. Throws ViewConflict while a stroke is in
  // progress, SceneError when the scene comes from no structure set, dicom::DicomError when it
  // cannot be written. A `label` gives the file that Structure Set Label (see saveStructureSet).
  SavedStructureSet structureSetFile(const std::string& label = {});
  // The name a saved structure set is offered under ("" without one).
  std::string structureSetFileName() const;
  // Makes the current slice's grey picture (no pixels when the image has no voxel values) when
  // called, on any thread: it holds a copy of the view and reads the session's image, which
  // nothing changes, so it must be called before this document is destroyed. And a key that is
  // the same exactly when the picture is.
  std::function<SliceRaster()> sliceRasterJob() const;
  std::string sliceKey() const;

  bool isDrawing() const { return _session->isDrawing(); }
  // Seeds held by the undo and redo history, all steps together.
  std::size_t historySeedCount() const;
  const SceneFields& fields() const { return _session->scene().fields; }

 private:
  std::vector<SceneContour> currentContours();
  nlohmann::ordered_json preview();
  nlohmann::ordered_json devicePath(const Session& session, const std::vector<Vec3>& world) const;
  void requireIdle(const char* what) const;
  void restore(std::vector<SceneContour> contours);
  // Counts, and what each step did: "done" oldest first, "undone" next to redo first.
  nlohmann::ordered_json history() const;
  // null for "", else the text.
  static nlohmann::ordered_json outcomeOrNull(const std::string& outcome);

  std::shared_ptr<Plugin> _plugin;
  std::unique_ptr<Session> _session;
  // The scratch session for previews, made at the first one; its list is set back to
  // _beforeInteraction before each.
  std::unique_ptr<Session> _preview;
  // The current stroke's events from its press on (device positions).
  std::vector<SceneEvent> _strokeEvents;
  std::deque<ViewEditStep> _undo;   // oldest first
  std::vector<ViewEditStep> _redo;  // next to redo last
  // The list when the current interaction's press came.
  std::vector<SceneContour> _beforeInteraction;
  // Why the current interaction's press started no stroke ("" when it started one).
  std::string _pressOutcome;
  // The contours as the scene had them, for telling which ones were edited since.
  std::vector<SceneContour> _loadedContours;
  // "applied", "refused", "no-selection", "not-editable", "cancelled" or ""
  std::string _lastOutcome;
  std::string _lastReason;  // why the last edit was refused, "" otherwise
  // The window the slice is shown with; none shows each slice's whole range.
  std::optional<DisplayWindow> _window;
  // Tells the documents of one program apart (a scene opened from the page makes a new one), so
  // that a slice picture of one is never taken for another's.
  long long _serial = 0;
  long long _revision = 0;  // counts changes, so the page can tell a stale picture
};

}  // namespace braxcso
