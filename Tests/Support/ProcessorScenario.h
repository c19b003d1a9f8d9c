// Random interaction scenarios for the processor, drawn from any source of choices (fuzzer bytes
// or a seeded generator): a view, option fields, a few contours, then strokes along the selected
// contour, single events anywhere, and changes of the list behind the processor's back. Every
// event goes through the InvariantChecker; run() stops at the first breach and describes it.
//
// A Source offers integral<T>(lo, hi), boolean(), realIn(lo, hi), rawDouble() and empty().
// Hostile scenarios add non-finite, huge and tiny coordinates, raw bit patterns, non-editable
// contours and changes of the view and the list between events.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "CSO/CSOGeneratePathPoints.h"
#include "ProcessorInvariants.h"

namespace ml {
namespace reliability {

// Bounds that keep one scenario quick: each drag refits the spline of the whole stroke.
inline constexpr int kMaxContoursAtStart = 4;
inline constexpr int kMaxContourPoints = 48;
inline constexpr int kMaxStrokeWaypoints = 10;
inline constexpr int kMaxSubstepsPerWaypoint = 3;
inline constexpr double kViewportCentre = kViewportPixels / 2.0;

template <typename Source>
class ScenarioRunner {
 public:
  ScenarioRunner(Source& source, bool hostile)
      : _s(source),
        _hostile(hostile),
        _orientation(
            static_cast<View2DSliceList::SliceOrientation>(_s.template integral<int>(0, 2))),
        _oblique(hostile ? _s.boolean() : _s.template integral<int>(0, 3) == 0),
        _world(_orientation, _oblique),
        _checker(_world) {}

  // Sets the scene up and runs up to maxSteps steps (fewer when the source runs dry). Returns ""
  // when every invariant held, else the first breach with the step it happened in.
  std::string run(int maxSteps) {
    setFields();
    const int numContours = _s.template integral<int>(1, kMaxContoursAtStart);
    for (int i = 0; i < numContours; ++i) {
      CSO* cso = addContour();
      if (i == 0) _world.list.selectCSO(cso, false);
    }
    for (_step = 0; _step < maxSteps && !_s.empty() && _breach.empty(); ++_step) step();
    return _breach;
  }

  const EventStats& stats() const { return _checker.stats; }

 private:
  void step() {
    const int op = _hostile ? _s.template integral<int>(0, 15) : _s.template integral<int>(0, 7);
    if (op <= 5) return strokeAlongSelection();
    switch (op) {
      case 6:
        return eventAnywhere(_s.template integral<int>(0, 2));
      case 7:
        return eventAnywhere(outOfRangePhase());
      default:
        return interfere();
    }
  }

  // One change of the list, the fields or the view, as other tools or the user may make it
  // between two events.
  void interfere() {
    CSOList& list = _world.list;
    switch (_s.template integral<int>(0, 9)) {
      case 0:
        if (CSO* target = _checker.liveTarget()) list.removeCSO(target, _s.boolean());
        return;
      case 1:
        if (CSO* stroke = _checker.liveStroke()) list.removeCSO(stroke, _s.boolean());
        return;
      case 2:
        if (CSO* cso = anyCSO()) list.removeCSO(cso, false);
        return;
      case 3:
        addContour();
        return;
      case 4: {
        CSO* cso = anyCSO();
        if (cso && _s.boolean()) {
          list.selectCSO(cso, _s.boolean());
        } else {
          list.clearSelection();
        }
        return;
      }
      case 5:
        if (CSO* cso = anyCSO()) cso->setEditableState(!cso->getEditableState());
        return;
      case 6:
        return setFields();
      case 7:
        return check(_checker.reset(), "reset");
      case 8:
        if (_s.boolean()) {
          _world.sliceList.setSlice(
              _s.template integral<int>(-2, _world.sliceList.getNumSlices() + 2));
        } else {
          _world.sliceList.setZoom(_s.realIn(0.25, 8.0));
          const double panX = _s.realIn(-200, 200);
          const double panY = _s.realIn(-200, 200);
          _world.sliceList.setPan(Tvec2<double>(panX, panY));
        }
        return;
      default:
        // The viewer may lose its image (or get it back) while a stroke is drawn.
        _world.sliceList.setInputImage(_world.sliceList.getInputImage() ? nullptr : &_world.image);
        return;
    }
  }

  void setFields() {
    BRAXCSOProcessor& p = *_world.processor;
    Access::filteringOnFld(p)->setBoolValue(_s.boolean());
    Access::filterModeFld(p)->setEnumValue(_s.template integral<int>(0, 1));
    Access::discardIntersectingContoursFld(p)->setBoolValue(_s.boolean());
  }

  // Press on a contour point of the selection, drag along the contour with a bulge over a run of
  // its points (either way round, across index 0 too), release at the end.
  void strokeAlongSelection() {
    CSO* selected = _world.list.getSelectedCSOAt(0);
    Points contour = selected ? flattened(selected) : Points();
    if (contour.empty()) contour.push_back(anywhere());

    Tvec3<double> centre(0.0);
    for (const Tvec3<double>& q : contour) centre = centre + q;
    centre = centre * (1.0 / static_cast<double>(contour.size()));

    const int n = static_cast<int>(contour.size());
    const int first = _s.template integral<int>(0, n - 1);
    const int span = _s.template integral<int>(1, n + 1);
    const int direction = _s.boolean() ? 1 : -1;
    const double bulge = _s.realIn(-0.4, 0.4);
    const int substeps = _s.template integral<int>(1, kMaxSubstepsPerWaypoint);

    // Waypoints on a subset of the run's points: each drag refits the spline of the whole stroke,
    // so a stroke of a few dozen drags keeps a scenario quick.
    const int numWaypoints = std::min(span, kMaxStrokeWaypoints);
    Points waypoints;
    for (int k = 0; k <= numWaypoints; ++k) {
      const int offset =
          static_cast<int>(std::lround(static_cast<double>(span) * k / numWaypoints));
      const int index = ((first + direction * offset) % n + n) % n;
      const double t = static_cast<double>(k) / numWaypoints;
      const double scale = 1.0 + bulge * std::sin(t * 3.14159265358979323846);
      waypoints.push_back(centre + (contour[static_cast<std::size_t>(index)] - centre) * scale);
    }

    event(EVENT_PRESS, waypoints.front());
    for (std::size_t k = 1; k < waypoints.size() && _breach.empty(); ++k) {
      for (int sub = 1; sub <= substeps && _breach.empty(); ++sub) {
        const double t = static_cast<double>(sub) / substeps;
        event(EVENT_DRAG, waypoints[k - 1] + (waypoints[k] - waypoints[k - 1]) * t);
      }
      // Now and then something happens in the middle of the stroke.
      if (_hostile && _s.template integral<int>(0, 15) == 0) {
        if (_s.boolean()) {
          interfere();
        } else {
          eventAnywhere(_s.template integral<int>(0, 2));
        }
      }
    }
    event(EVENT_RELEASE, _s.boolean() ? waypoints.back() : position());
  }

  // A new contour in the current slice plane; hostile ones may be degenerate in every way.
  CSO* addContour() {
    const int shape = _hostile ? _s.template integral<int>(0, 7) : _s.template integral<int>(0, 3);
    const bool closed = _s.template integral<int>(0, 3) != 0;
    Points points;
    switch (shape) {
      case 1:  // random polygon, possibly crossing itself
        for (int i = _s.template integral<int>(0, 16); i > 0; --i) points.push_back(anywhere());
        break;
      case 2: {  // collinear points
        const Tvec3<double> a = anywhere();
        const Tvec3<double> b = anywhere();
        const int count = _s.template integral<int>(2, 12);
        for (int i = 0; i < count; ++i) points.push_back(a + (b - a) * (i / (count - 1.0)));
        break;
      }
      case 3:  // circle with repeated points
        for (const Tvec3<double>& q : circle())
          for (int r = _s.template integral<int>(1, 3); r > 0; --r) points.push_back(q);
        break;
      case 4: {  // huge or tiny about the viewport centre, or with one point far out in the plane
        // The largest scales bring differences of coordinates close to overflow.
        static constexpr double kScales[] = {1e-12, 1e-300, 1e12, 1e150, 1e300, 1e306, 4e306};
        const int choice = _s.template integral<int>(0, 7);
        const Tvec3<double> c = deviceToWorld(kViewportCentre, kViewportCentre);
        points = circle();
        if (choice == 7) {
          Tvec3<double>& q = points[_s.template integral<std::size_t>(0, points.size() - 1)];
          q = c + (q - c) * kScales[_s.template integral<int>(2, 6)];
        } else {
          for (Tvec3<double>& q : points) q = c + (q - c) * kScales[choice];
        }
        break;
      }
      case 5:  // circle with non-finite coordinates
        points = circle();
        for (int i = _s.template integral<int>(1, 3); i > 0; --i) {
          Tvec3<double>& q = points[_s.template integral<std::size_t>(0, points.size() - 1)];
          const int component = _s.template integral<int>(0, 2);
          q[component] = specialValue();
        }
        break;
      case 6:  // raw bit patterns
        for (int i = _s.template integral<int>(0, 6); i > 0; --i) points.push_back(rawPoint());
        break;
      default:
        points = circle();
        break;
    }
    CSO* cso = _world.addContour(points, closed);
    if (shape == 7) CSOGeneratePathPoints::fillAllPathPointsSplineApproximation(cso, 2);
    if (_hostile) cso->setEditableState(_s.template integral<int>(0, 7) != 0);
    return cso;
  }

  // A possibly wobbly circle of 3 to kMaxContourPoints points in the current slice plane.
  Points circle() {
    const double cx = _s.realIn(100, 412);
    const double cy = _s.realIn(100, 412);
    const double radius = _s.realIn(4, 150);
    const double wobble = _s.realIn(0, 0.3);
    const int count = _s.template integral<int>(3, kMaxContourPoints);
    Points points;
    for (int i = 0; i < count; ++i) {
      const double angle = 2.0 * 3.14159265358979323846 * i / count;
      const double r = radius * (1.0 + wobble * std::sin(3.0 * angle));
      points.push_back(deviceToWorld(cx + r * std::cos(angle), cy + r * std::sin(angle)));
    }
    return points;
  }

  // A position for a single event.
  Tvec3<double> position() {
    const int kind = _hostile ? _s.template integral<int>(0, 8) : _s.template integral<int>(0, 4);
    switch (kind) {
      case 3: {  // close to a point of some contour
        CSO* cso = anyCSO();
        const Points points = cso ? flattened(cso) : Points();
        if (points.empty()) break;
        const Tvec3<double>& q = points[_s.template integral<std::size_t>(0, points.size() - 1)];
        const double dx = _s.realIn(-6, 6);
        const double dy = _s.realIn(-6, 6);
        return q + (deviceToWorld(kViewportCentre + dx, kViewportCentre + dy) -
                    deviceToWorld(kViewportCentre, kViewportCentre));
      }
      case 4:  // off the slice plane
      {
        const Tvec3<double> q = anywhere();
        return q + _world.sliceList.getWorldPlaneNormal() * _s.realIn(-4, 4);
      }
      case 5: {
        Tvec3<double> q = anywhere();
        const int component = _s.template integral<int>(0, 2);
        q[component] = specialValue();
        return q;
      }
      case 6:
        return rawPoint();
      case 7: {
        const Tvec3<double> c = deviceToWorld(kViewportCentre, kViewportCentre);
        return c + (anywhere() - c) * 1e200;
      }
      case 8:
        return _lastPosition;
      default:
        break;
    }
    return anywhere();
  }

  // A point of the slice plane under a random device position.
  Tvec3<double> anywhere() {
    const double deviceX = _s.realIn(0, kViewportPixels);
    const double deviceY = _s.realIn(0, kViewportPixels);
    return deviceToWorld(deviceX, deviceY);
  }

  Tvec3<double> rawPoint() {
    const double x = _s.rawDouble();
    const double y = _s.rawDouble();
    const double z = _s.rawDouble();
    return Tvec3<double>(x, y, z);
  }

  double specialValue() {
    static constexpr double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::denorm_min(),
                                          0.0,
                                          -1e300};
    return kSpecial[_s.template integral<int>(0, 6)];
  }

  int outOfRangePhase() {
    static constexpr int kPhases[] = {3, -1, 100, std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()};
    return kPhases[_s.template integral<int>(0, 4)];
  }

  CSO* anyCSO() {
    const unsigned int count = _world.list.numCSO();
    return count ? _world.list.getCSOAt(_s.template integral<unsigned int>(0, count - 1)) : nullptr;
  }

  // Scenarios place points through the image's mapping even while the viewer shows no image.
  Tvec3<double> deviceToWorld(double deviceX, double deviceY) {
    View2DSliceList& view = _world.sliceList;
    if (view.getInputImage()) return _world.deviceToWorld(deviceX, deviceY);
    view.setInputImage(&_world.image);
    const Tvec3<double> worldPos = _world.deviceToWorld(deviceX, deviceY);
    view.setInputImage(nullptr);
    return worldPos;
  }

  void eventAnywhere(int phase) {
    const Tvec3<double> worldPos = position();
    event(phase, worldPos);
  }

  void event(int phase, const Tvec3<double>& worldPos) {
    _lastPosition = worldPos;
    check(_checker.event(phase, worldPos), "event");
  }

  void check(const std::string& breach, const char* what) {
    if (breach.empty() || !_breach.empty()) return;
    std::ostringstream message;
    message << "step " << _step << " (" << what << "): " << breach;
    _breach = message.str();
  }

  // Declared in the order they read the source: a corpus file must mean the same scenario to
  // every compiler, so no two reads share one expression.
  Source& _s;
  bool _hostile;
  View2DSliceList::SliceOrientation _orientation;
  bool _oblique;
  ProcessorWorld _world;
  InvariantChecker _checker;
  Tvec3<double> _lastPosition;
  int _step = 0;
  std::string _breach;
};

}  // namespace reliability
}  // namespace ml
