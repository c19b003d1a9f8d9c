// What the interactive viewer shows and edits: a session on the scene, the history of the contour
// list for undo and redo, and the state the page draws, in device coordinates.
//
// Not thread-safe: the server calls it from its one worker thread only (ViewWorker.h), so that
// every call into the plug-in comes from that thread, one event at a time.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Error.h"
#include "Plugin.h"
#include "Scene.h"
#include "Session.h"
#include "ViewRequests.h"

namespace braxcso {

// Earlier states of the contour list kept for undo; the oldest go first past this many.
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
  // interaction, its outcome and the whole state.
  nlohmann::ordered_json applyEvents(const std::vector<SceneEvent>& events);

  // These throw ViewConflict while a stroke is in progress, and RequestError for a value the
  // scene cannot take; each returns the state after the change.
  nlohmann::ordered_json select(const SelectRequest& request);
  nlohmann::ordered_json setFields(const SceneFields& fields);
  nlohmann::ordered_json setView(const ViewRequest& request);
  // Also ViewConflict when there is no step to undo or redo.
  nlohmann::ordered_json undo();
  nlohmann::ordered_json redo();

  // The scene as it is now, without events, as a scene file `braxcso replay` reads.
  std::string sceneFileText();
  // The current slice as a grey PNG; "" when the image has no voxel values.
  std::string slicePng();

  bool isDrawing() const { return _session->isDrawing(); }
  const SceneFields& fields() const { return _session->scene().fields; }

 private:
  std::vector<SceneContour> currentContours();
  void requireIdle(const char* what) const;
  void restore(std::vector<SceneContour> contours);

  std::unique_ptr<Session> _session;
  std::vector<std::vector<SceneContour>> _undo;
  std::vector<std::vector<SceneContour>> _redo;
  // The list when the current interaction's press came.
  std::vector<SceneContour> _beforeInteraction;
  // Why the current interaction's press started no stroke ("" when it started one).
  std::string _pressOutcome;
  // The contours as the scene had them, for telling which ones were edited since.
  std::vector<SceneContour> _loadedContours;
  std::string _lastOutcome;  // "applied", "refused", "no-selection", "not-editable" or ""
  long long _revision = 0;   // counts changes, so the page can tell a stale picture
};

}  // namespace braxcso
