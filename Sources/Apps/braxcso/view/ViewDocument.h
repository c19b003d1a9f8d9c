// What the interactive viewer shows and edits: a session on the scene, the history of the contour
// list for undo and redo, and the state the page draws, in device coordinates (ViewState.cpp).
//
// Not thread-safe: the server calls it from its one worker thread only (ViewWorker.h), so that
// every call into the plug-in comes from that thread, one event at a time.
#pragma once

#include <deque>
#include <functional>
#include <map>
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
#include "view/ViewPicking.h"
#include "view/ViewRequests.h"
#include "view/ViewText.h"

namespace braxcso {

// Why the plug-in refused an edit, in one line for the page.
std::string refusalReason(const CallRecord& release);

// Edits kept for undo; the oldest go first past this many.
constexpr std::size_t kMaxUndoSteps = 200;

// Who asks: the revision of the last answer the page took (none: it holds nothing and gets the
// whole state), and which page it is ("" for the one caller of a document used in process). A
// stroke belongs to the page that pressed.
struct ViewClient {
  std::optional<long long> document;  // the document the revision is of (ViewState's "document")
  std::optional<long long> since;
  std::string page;
};

// An edit, undo or redo made on a revision the document has moved past (another page changed
// it): refused with what changed since, so that the page catches up.
class ViewStale : public ViewConflict {
 public:
  ViewStale(const std::string& message, std::string changes)
      : ViewConflict(message), _changes(std::move(changes)) {}
  const std::string& changes() const { return _changes; }

 private:
  std::string _changes;
};

// What the page holds of one contour: the version it was made from, its entry in the state
// (ViewState.cpp) and its device path, with the edit from the path of the version before.
struct ShownContour {
  ContourVersion version;
  long long revision = 0;           // the revision the entry last changed in
  long long previousRevision = -1;  // when the entry before came (-1: there was none)
  // The slices its seeds lie in (the entry's "slices"; empty seeds give an empty range).
  int lowestSlice = 0;
  int highestSlice = -1;
  // Every seed within half a slice of the shown slice; the seeds on one slice (the entry's
  // "onSlice" and "flat").
  bool onSlice = false;
  bool flat = true;
  bool edited = false;  // the entry's "edited"
  std::string fields;   // the entry's members but the path, as JSON without its '}'
  // What the ROI list is made from (ViewRois.h roiSummaries): roi, label, color, closed, measure.
  nlohmann::ordered_json roiFacts;
  std::vector<double> devicePath;  // x, y pairs; empty when it is not drawn
  // What turns the previous entry's path into this one's, when it is smaller than the path.
  std::optional<PathEdit> edit;
  std::shared_ptr<const std::string> text;  // the whole entry, made when first needed
};

// A contour's entry as the page was shown it in one view (viewKey() and slice), kept with an
// undo step for the side of the step the list has left: going back to that side takes its device
// path, measures and placement from here instead of making them again.
struct KeptShown {
  std::string viewKey;
  int slice = 0;
  ShownContour shown;
};

// An undo step, with what the page was shown of the side the list is not on (none when it is not
// known). It costs 16 bytes a drawn point beside the 48 of the step's two sides, and holds no
// entry text.
struct ViewHistoryStep : ViewEditStep {
  std::optional<KeptShown> left;
};

class ViewDocument {
 public:
  // Sets up a session on `scene` without its events. Throws SessionError or PluginError.
  ViewDocument(std::shared_ptr<Plugin> plugin, const Scene& scene);
  // The same with `contours` in place of the scene's own (which are not read), each contour's
  // seeds let go of as soon as the list holds it: a large scene's points are never held twice.
  ViewDocument(std::shared_ptr<Plugin> plugin, const Scene& scene,
               std::vector<SceneContour>&& contours);
  ~ViewDocument();
  ViewDocument(const ViewDocument&) = delete;
  ViewDocument& operator=(const ViewDocument&) = delete;

  // Every answer below is JSON text: the state the page draws (view, image rectangle, fields,
  // stroke, history, last outcome) with the contours of the list as device point lists, all of
  // them for a client without a revision ("since": null), else only those added or changed since
  // the client's revision with the ids of those removed (and the list's order when it changed).
  // Points are flat [x0, y0, x1, y1, ...] arrays written straight into the text.
  std::string state(const ViewClient& client = {});
  // Receives an answer's text in pieces, in order; the pieces joined are the whole text.
  using TextSink = std::function<void(std::string&& piece)>;
  // The same state handed to `sink` as it is made: the part before the contours first, then the
  // contours in pieces of about 64 KiB, all of one revision.
  void state(const ViewClient& client, const TextSink& sink);

  // Hands the events to the processor in order, as a replay does. A press while a stroke is in
  // progress (its release got lost) first ends that stroke without an edit. Returns the stroke
  // as the processor holds it, whether a stroke is in progress and, when a release ended the
  // interaction, its outcome, the reason of a refusal and the state ("state").
  //
  // While a stroke is open after at least one drag, the reply also holds the preview: what a
  // release at the last event's position would do, found with the plug-in's own decision
  // functions in its order on the list as it is (Session::foreseeRelease), so it is what that
  // release will give, without a second copy of the list: for the contour it would change, the
  // section of its path that goes ("start", "end", "wraps": indices into its path, the plug-in's
  // splice range), the points put in its place ("inserted") and the replaced sections as device
  // polylines (thinned to the screen's pixels).
  //
  // Throws ViewConflict for events of another page while a stroke is in progress, and ViewStale
  // for a press made on a stale revision.
  std::string applyEvents(const std::vector<SceneEvent>& events, const ViewClient& client = {});

  // Ends the client's stroke in progress without an edit (the processor's reset); without one,
  // or for another page's stroke, changes nothing. Returns the state.
  std::string cancelStroke(const ViewClient& client = {});

  // The world position under `devicePos` on the shown slice, the voxel there (null outside the
  // image) and its value (null without voxel values).
  nlohmann::ordered_json probe(const Vec2& devicePos);

  // These throw ViewConflict while a stroke is in progress, and RequestError for a value the
  // scene cannot take (select: an id no contour has); each returns the state after the change.
  std::string select(const SelectRequest& request, const ViewClient& client = {});
  std::string setFields(const SceneFields& fields, const ViewClient& client = {});
  std::string setView(const ViewRequest& request, const ViewClient& client = {});
  // Also ViewConflict when there is no step to undo or redo, and ViewStale on a stale revision.
  std::string undo(const ViewClient& client = {});
  std::string redo(const ViewClient& client = {});

  // The scene as it is now, without events, as a scene file `braxcso replay` reads.
  std::string sceneFileText();
  // The structure set the scene was made from, with the contours edited since it was read
  // (undone edits not counted), as a new file. Throws ViewConflict while a stroke is in
  // progress, SceneError when the scene comes from no structure set, dicom::DicomError when it
  // cannot be written. A `label` gives the file that Structure Set Label (see saveStructureSet).
  SavedStructureSet structureSetFile(const std::string& label = {});
  // The name a saved structure set is offered under ("" without one).
  std::string structureSetFileName() const;
  // The current slice, to make its grey pictures from on any thread: it holds a copy of the view
  // and points to the session's image, which nothing changes, so it must be used before this
  // document is destroyed. And a key that is the same exactly when the slice's pictures are.
  SliceSource sliceSource() const;
  // The number the state's "document" gives: another for each document made.
  long long serial() const { return _serial; }
  std::string sliceKey() const;

  bool isDrawing() const { return _session->isDrawing(); }
  long long revision() const { return _revision; }
  // Seeds held by the undo and redo history, all steps together.
  std::size_t historySeedCount() const;
  const SceneFields& fields() const { return _session->scene().fields; }

 private:
  // The constructors' parts: the document's serial and what it shows of each contour beside its
  // points (labels, ROIs, lock reasons), read before the list takes the contours; then what the
  // page is first shown.
  void takeContourFacts(const std::vector<SceneContour>& contours);
  void finishSetUp(const Scene& scene);
  std::vector<SceneContour> currentContours();
  std::string preview();
  // What a preview draws the target's replaced part from: its device path (the one shown, when
  // that was made from the target's points in this view, else its own) and its outline's
  // thinnings, made at a stroke's first preview and kept while the target and the
  // view stay as they are.
  struct PreviewOutline {
    ContourVersion version;
    std::string viewKey;
    int slice = 0;
    std::size_t points = 0;
    // The shown path, or null for ownDevice; set on every call, for that call's use alone.
    const std::vector<double>* device = nullptr;
    std::vector<double> ownDevice;
    ThinnedPath thinned;
  };
  const PreviewOutline& previewOutline();
  std::string strokeText();
  void requireIdle(const char* what) const;
  void requireCurrent(const ViewClient& client, const char* what);
  // Ends the interaction: the edit, if the release made one, becomes an undo step (`replacedWhole`:
  // the stroke took the place of the whole contour, as its history entry says).
  void finishInteraction(bool replacedWhole);
  void restore(ViewHistoryStep& step, bool undo);
  // Gives `kept` to the step on top of the redo side (or the undo side) as the side the list has
  // left, when that step changed contour `id`.
  void keepLeftSide(bool onRedoSide, int id, KeptShown kept);
  // Counts, and what each step did: "done" oldest first, "undone" next to redo first.
  nlohmann::ordered_json history() const;
  // null for "", else the text.
  static nlohmann::ordered_json outcomeOrNull(const std::string& outcome);

  // ViewState.cpp: brings _shown up to the session's list, marking what changed with the
  // current revision; the state's text for `client`; a contour's entry and its fields.
  void refreshShown();
  // `measure`: the contour's measures when they are known (its points did not change), else null.
  // `before`, when given, is what `s` was shown from before: its world path and device path.
  // `kept`, when given, is `s` as it was shown in this view: its placement, device path, measures
  // and "edited" are taken from it (its device path moved out), and `s` may be without points.
  ShownContour shownContour(const ContourSnapshot& s, const nlohmann::ordered_json* measure,
                            const std::vector<Vec3>* before = nullptr,
                            const std::vector<double>* beforeDevice = nullptr,
                            ShownContour* kept = nullptr) const;
  struct ContourPlacement {
    bool onSlice = false;
    bool flat = true;
    int lowestSlice = 0;
    int highestSlice = 0;
  };
  // `edited`, when given, is the entry's "edited" (else worked out from the seeds).
  nlohmann::ordered_json contourFields(const ContourSnapshot& s, const ContourPlacement& placed,
                                       const nlohmann::ordered_json& measure,
                                       const bool* edited = nullptr) const;
  // The state's text, returned whole or, with `sink`, handed to it in pieces (and "" returned).
  std::string stateText(const ViewClient& client, const TextSink* sink = nullptr);
  static const std::string& entryText(ShownContour& shown);
  std::string viewKey() const;

  std::shared_ptr<Plugin> _plugin;
  std::unique_ptr<Session> _session;
  // The current stroke's events from its press on (device positions), and the page drawing it.
  std::vector<SceneEvent> _strokeEvents;
  std::string _strokePage;
  std::deque<ViewHistoryStep> _undo;   // oldest first
  std::vector<ViewHistoryStep> _redo;  // next to redo last
  // The contour an edit, undo or redo just changed, for the state that follows: the version it
  // had before, so that its entry shown then goes with the step (on the redo side or the undo
  // side) as the side left; and the entry kept for the side it came to, if any.
  struct SteppedContour {
    int id = 0;
    ContourVersion leaving;
    bool stepOnRedoSide = false;
    std::optional<KeptShown> coming;
  };
  std::optional<SteppedContour> _stepped;
  // When the current interaction's press came: every contour's version, and the contour it was
  // pressed on with its points (the one contour the processor edits).
  std::vector<ContourVersion> _versionsAtPress;
  std::optional<ContourSnapshot> _targetAtPress;
  std::optional<PreviewOutline> _previewOutline;
  // A contour read from the session since its last change, with the version it was read at, for
  // the state that follows to take rather than read it again.
  // Its measures come with it when they were worked out already.
  struct FreshSnapshot {
    ContourVersion version;
    ContourSnapshot snapshot;
    std::optional<nlohmann::ordered_json> measure;
  };
  std::optional<FreshSnapshot> _freshSnapshot;
  // The path a contour had before an edit, undo or redo changed it, with the version it had, so
  // that its new device path takes the points the two share from the one shown.
  struct PathBefore {
    ContourVersion version;
    std::vector<Vec3> world;
  };
  std::optional<PathBefore> _pathBefore;
  // Why the current interaction's press started no stroke ("" when it started one).
  std::string _pressOutcome;
  // The contours as the scene had them: label, and seeds of those edited since (kept at the
  // first edit), for telling which ones were edited.
  std::map<int, std::string> _labels;
  // The ROI Number and the reason it is locked of each contour read from the scene.
  std::map<int, std::optional<long>> _rois;
  std::map<int, std::string> _lockReasons;
  nlohmann::ordered_json roiOf(int id) const;
  std::string lockReasonOf(int id) const;
  std::map<int, std::vector<Vec3>> _loadedSeedsOfEdited;
  // "applied", "refused", "no-selection", "not-editable", "cancelled" or ""
  std::string _lastOutcome;
  std::string _lastReason;  // why the last edit was refused, "" otherwise
  // The window the slice is shown with; none shows each slice's whole range.
  std::optional<DisplayWindow> _window;
  // Tells the documents of one program apart (a scene opened from the page makes a new one), so
  // that a slice picture of one is never taken for another's.
  long long _serial = 0;
  long long _revision = 0;  // counts changes; answers carry it, pages name it back
  // What the page is shown: per contour id, and the list's order, with the revisions they last
  // changed in; the ids removed, with the revision each went in; the view they were made for.
  std::map<int, ShownContour> _shown;
  std::vector<int> _order;
  long long _orderRevision = 0;
  std::map<int, long long> _removed;
  std::string _shownViewKey;
  int _shownSlice = 0;
};

}  // namespace braxcso
