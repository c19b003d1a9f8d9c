// A viewer with the plug-in's processor: the scene's image, slice list and contour list, built as
// a viewer builds them, and mouse events handed to the processor one at a time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CSO/CSOBoundingBox.h"
#include "CSO/CSOList.h"
#include "LinearAlgebra/mlLinearAlgebra.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/SoView2D.h"
#include "Viewer/View2DSliceList.h"
#include "scene/Error.h"
#include "scene/Scene.h"
#include "session/EditOutcome.h"
#include "session/Plugin.h"
#include "session/ReleaseCheck.h"
#include "session/SpliceSection.h"
#include "session/StrokePlane.h"

namespace braxcso {

// What one process call did.
struct CallRecord {
  std::size_t eventIndex = 0;
  int phase = kPhasePress;
  ml::Tvec3<double> worldPos;                          // the position handed to the processor
  ml::Tvec2<double> devicePos;                         // the same in the view's device coordinates
  bool result = false;                                 // what process returned
  int notifiedFlags = ml::CSOList::NOTIFICATION_NONE;  // or of every flag the observers heard
  int notificationCount = 0;                           // notifyObservers calls seen
  bool wasDrawing = false;  // the processor was drawing a stroke when the event came
  // A release that ended a stroke: whether the contour edit was applied.
  bool endedStroke = false;
  bool editApplied = false;
  // What became of the interaction: set for a press (in progress, or why no stroke began) and for
  // a release that ended a stroke (applied, or refused and why).
  EditOutcome outcome;
  // For such a release: what the host's own checks foresaw before the plug-in decided: every
  // check but the crossing guard, which runs only once the plug-in has refused (every check with
  // Session::foreseeEveryRelease). The outcome names NumbersOverflow for a refusal they did not
  // foresee.
  EditOutcome foreseen;
};

// One contour of the list at one moment.
struct ContourSnapshot {
  int id = 0;            // the scene's id; contours the processor made get ids after the scene's
  bool created = false;  // made by the processor (the stroke), not by the scene
  bool closed = false;
  bool editable = false;
  bool selected = false;
  bool changed = false;  // its points were rebuilt since the scene was set up
  PathKind path = PathKind::Linear;
  Vec3 color{0.0, 0.0, 0.0};
  // How many seeds and path points it has, also in a snapshot taken without its points.
  std::size_t seedCount = 0;
  std::size_t pathPointCount = 0;
  std::vector<Vec3> seedsWorld;       // empty in a snapshot taken without points
  std::vector<Vec3> pathPointsWorld;  // the flattened path, every point once; likewise
  // The seeds were read from the path: seedsWorld holds pathPointsWorld's points, bit for bit
  // (a contour joined by straight path points, one list a seed), unless a reader moved them out
  // and let the path stand for them.
  bool seedsArePath = false;
  // The seeds, wherever they are held.
  const std::vector<Vec3>& seeds() const {
    return seedsArePath && seedsWorld.empty() ? pathPointsWorld : seedsWorld;
  }
};

// What tells one state of a contour of the list from another without reading its points: a
// contour whose version is unchanged has the same points, closedness and editability.
struct ContourVersion {
  int id = 0;
  int listId = 0;  // the CSO's id in the list; a contour put in again gets a new one
  bool created = false;
  bool selected = false;
  bool closed = false;
  bool editable = false;
  unsigned long pathChanges = 0;  // the CSO's path change count
  std::size_t seedCount = 0;

  bool operator==(const ContourVersion& o) const {
    return id == o.id && listId == o.listId && created == o.created && selected == o.selected &&
           closed == o.closed && editable == o.editable && pathChanges == o.pathChanges &&
           seedCount == o.seedCount;
  }
  bool operator!=(const ContourVersion& o) const { return !(*this == o); }
  // The same points and closedness, whatever the selection and editability.
  bool sameGeometry(const ContourVersion& o) const {
    return id == o.id && listId == o.listId && pathChanges == o.pathChanges && closed == o.closed &&
           seedCount == o.seedCount;
  }
};

// Names of the notification flags set in `flags`, lowest bit first; unknown bits as numbers.
std::vector<std::string> notificationFlagNames(int flags);

class Session {
 public:
  // Binds the image, sets up the view and the contours, creates the processor and sets its fields.
  // Throws SessionError (or PluginError) when the host or the plug-in refuses any of it. The
  // session keeps the scene (scene()): move a large one in rather than copy it.
  Session(std::shared_ptr<Plugin> plugin, Scene scene);
  // The same with `contours` in the list in place of the scene's, which are not kept (scene() has
  // none): for a caller that reads the contours through snapshot() and versions() alone, so that
  // a large scene is not copied.
  Session(std::shared_ptr<Plugin> plugin, Scene sceneWithoutContours,
          const std::vector<SceneContour>& contours);
  // The same with `contours` moved in, each contour's seeds let go of as soon as it is in the
  // list: a large scene's points are then never held twice.
  Session(std::shared_ptr<Plugin> plugin, Scene sceneWithoutContours,
          std::vector<SceneContour>&& contours);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Hands one event to the processor, with the session's slice list, and reports what it did.
  // A stroke given by device positions lies on the slice plane, or on the selected contour's own
  // plane where that contour lies parallel to the view within the displayed slice (strokePlaneFor),
  // decided at its press.
  CallRecord applyEvent(const SceneEvent& event);
  // Every contour of the list, in list order, the stroke included while it exists; with
  // `withPoints` false, without their seeds and path points (only how many there are).
  std::vector<ContourSnapshot> snapshot(bool withPoints = true);
  // Every contour's version, in list order, the stroke included while it exists: costs the
  // number of contours, not their points.
  std::vector<ContourVersion> versions();
  // The contour with id `id` with its points, as snapshot() gives it; nullopt when none has it.
  std::optional<ContourSnapshot> snapshotOf(int id);
  // The contour at `index` in list order (below the size of the last versions(), with no event
  // since), with its points unless `withPoints` is false. Costs that contour's points alone.
  ContourSnapshot snapshotAt(std::size_t index, bool withPoints = true);
  // The same contour's flattened path alone (ContourSnapshot::pathPointsWorld).
  std::vector<Vec3> pathPointsAt(std::size_t index);
  // The id of the contour a press would edit: the first selected one; nullopt without one.
  std::optional<int> firstSelectedId();
  bool isDrawing() const;
  // What a release now would do to the stroke in progress, found with the plug-in's decision
  // functions in its order (ReleaseCheck.h, the crossing guard included) on the list as it is,
  // and where the stroke would go into its target; changes nothing a snapshot shows. The outcome
  // is InProgress-free: Applied or Refused with its reason. nullopt without a stroke in progress
  // or a target.
  struct ForeseenRelease {
    EditOutcome outcome;
    std::optional<ReleaseSplice> splice;  // with an Applied outcome
  };
  std::optional<ForeseenRelease> foreseeRelease();
  // Runs the crossing guard's check before every release too, not only after a refused one, so
  // that CallRecord::foreseen is the whole prediction (for checking it against the plug-in).
  void foreseeEveryRelease(bool on) { _foreseeEveryGuard = on; }
  std::size_t eventsApplied() const { return _eventsApplied; }

  // The world position an event stands for: its world position, or its device position mapped
  // onto the slice plane.
  ml::Tvec3<double> worldPositionOf(const SceneEvent& event) const;
  // Device position of a world point in this view.
  ml::Tvec2<double> devicePositionOf(const ml::Tvec3<double>& worldPos) const;

  // Changes a viewer's user makes between two interactions. Each keeps scene() up to date and
  // expects that no stroke is in progress (see abandonStroke).
  //
  // Zoom (> 0, finite) and pan (device pixels) of the view; other values leave it as it was.
  void setViewPlacement(double zoom, const Vec2& panDevice);
  // Viewport size in device pixels, each 1 .. kMaxViewportPixels; other values leave it as it was.
  void setViewport(int width, int height);
  // Shows slice `slice`, which must lie inside the image (0 .. number of slices - 1).
  void setSlice(int slice);
  // Selects only the contour with scene id `id`; clears the selection for nullopt or an id that
  // is not in the list.
  void selectOnly(std::optional<int> id);
  // Sets the processor's three fields; throws SessionError as the constructor does.
  void setFields(const SceneFields& fields);
  // Ends a stroke in progress without an edit (the processor removes its stroke, silently).
  void abandonStroke();
  // Replaces every contour of the list by `contours`, put in as the constructor puts them. The
  // contours' ids must be unique and >= 1; "changed" is counted from here on.
  void replaceContours(const std::vector<SceneContour>& contours);
  // Puts each of `contours` in place of the contour of the list with its id, keeping its place
  // in the list, as replaceContours puts contours in ("changed" is counted from here on, and the
  // selection is left as it is). Expects no stroke in progress. False, with nothing changed, when
  // an id is not in the list or comes twice.
  bool rewriteContours(const std::vector<SceneContour>& contours);
  // Lets go of the scene's contours, which are in the list by now (scene().contours is empty
  // from here on): for a caller that reads the contours through snapshot() alone, so that a large
  // scene is not held beside the list.
  void dropSceneContours();

  // The image's binding: its geometry, and its values when they come from a file.
  const ml::SoSFMLImage& image() const { return _image; }
  const ml::View2DSliceList& sliceList() const { return _sliceList; }
  const Scene& scene() const { return _scene; }

 private:
  void setUp(const std::vector<SceneContour>& contours, bool letGoOfSeeds = false);
  void assignIdsToNewContours();
  int takeCreatedId();
  // With `letGoOfSeeds`, `contours` are the session's own to change (moved in).
  void addSceneContours(const std::vector<SceneContour>& contours, bool letGoOfSeeds = false);
  void fillContour(ml::CSO& cso, const SceneContour& contour);
  ContourSnapshot snapshotOfCso(const ml::CSO& cso, bool withPoints);
  void updateSliceVoxelBox();
  void noteNewStroke(const ml::CSO* pressed);
  std::optional<StrokePlane> selectedContourPlane() const;
  std::optional<ReleaseCheck> checkPendingRelease();
  // Lets go of what the stroke's checks kept (_keptCheck, _targetInPlane): at the stroke's end
  // and at every change made between strokes.
  void forgetStrokeChecks();
  EditOutcome finishPendingRelease(const ReleaseCheck& check, bool strokeInList,
                                   SpliceVerdict verdict = SpliceVerdict::Splice);

  // Declared first so that it is destroyed last: the processor's code lives in the library.
  std::shared_ptr<Plugin> _plugin;
  Scene _scene;
  ml::SoSFMLImage _image;
  ml::View2DSliceList _sliceList;
  ml::SoAction _action;
  ml::SoView2D _view2D;
  ml::CSOList _list;
  ml::CSOBoundingBox _sliceVoxelBox;
  ProcessorPtr _processor;
  int _observerHandle = 0;
  int _observedFlags = ml::CSOList::NOTIFICATION_NONE;
  int _observedCount = 0;
  int _interactionId = 0;
  std::size_t _eventsApplied = 0;
  // List id of a CSO -> its id in snapshots, and the path change count it had when set up.
  std::map<int, int> _idOfListId;
  std::map<int, PathKind> _pathOfListId;
  std::map<int, unsigned long> _initialChangeCountOfListId;
  // The id the next contour the processor makes gets: after the scene's largest, and, once past
  // the largest int, the lowest free one (takeCreatedId).
  long long _nextCreatedId = 1;
  // List ids of the stroke the processor draws and of the contour it was pressed on (0: none).
  int _strokeListId = 0;
  int _targetListId = 0;
  bool _foreseeEveryGuard = false;
  // The plane the stroke in progress is drawn on, when not the slice plane.
  std::optional<StrokePlane> _strokePlane;
  // The last release check of the stroke in progress and what it was made from: the check reads
  // nothing else (the view and the fields do not change while it is kept), so a release that
  // comes right after a preview of the same stroke takes it instead of checking the target again.
  struct KeptCheck {
    int interactionId = 0;
    int strokeListId = 0;
    std::size_t strokeSeeds = 0;
    std::vector<ml::Tvec3<double>> strokePath;
    int targetListId = 0;
    unsigned long targetChanges = 0;
    std::size_t targetSeeds = 0;
    ReleaseCheck check;
    bool sameSource(const KeptCheck& o) const {
      return interactionId == o.interactionId && strokeListId == o.strokeListId &&
             strokeSeeds == o.strokeSeeds && targetListId == o.targetListId &&
             targetChanges == o.targetChanges && targetSeeds == o.targetSeeds &&
             strokePath == o.strokePath;
    }
  };
  std::optional<KeptCheck> _keptCheck;
  TargetInPlane _targetInPlane;
  // Where a contour's flattened path is read into (snapshotOfCso, pathPointsAt): its storage is
  // kept between reads.
  std::vector<ml::Tvec3<double>> _flattened;
};

}  // namespace braxcso
