// The promises the processor makes after every event, checked from the outside:
//  - the notification of a call is the one of the mask table, sent at most once, and process()
//    returns whether it was sent;
//  - after every release no stroke is left in the list and the processor is idle;
//  - a call that announces no edit leaves every CSO of the list bit-identical (only the stroke it
//    draws may change);
//  - an applied edit leaves the target finite, planar, in the stroke's plane, with its closed state
//    kept and as many seed points as the spliced sequence has points.
//
// The checker also follows the stroke and the target by id, so it can tell them apart from CSOs
// that the scenario adds or removes behind the processor's back.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "CSO/CSOList.h"
#include "Framework/mlFields.h"
#include "ProcessorWorld.h"
#include "ReferenceSpliceRange.h"
#include "mlBRAXCSOPlaneProjection.h"
#include "mlBRAXCSOScreenMapping.h"

namespace ml {
namespace reliability {

inline constexpr int kEditMask = CSOList::NOTIFICATION_REPAINT |
                                 CSOList::NOTIFICATION_CSO_FINISHED |
                                 CSOList::NOTIFICATION_GROUP_FINISHED;

// Rotating into the stroke's plane and back loses a few units in the last place of the largest
// coordinate; a point counts as in the plane within this fraction of that scale.
inline constexpr double kPlaneRelativeTolerance = 1e-9;

struct EventStats {
  long events = 0;
  long releases = 0;
  long edits = 0;
};

class InvariantChecker {
 public:
  explicit InvariantChecker(ProcessorWorld& world) : _w(world) {}

  // Runs one event and checks it. Returns "" when every invariant holds, else what broke.
  std::string event(int phase, const Tvec3<double>& worldPos) {
    BRAXCSOProcessor& p = *_w.processor;
    CSOList& list = _w.list;

    // The state before the call.
    const bool wasEditing = Access::isEditing(p);
    CSO* const strokeBefore = Access::strokeCSO(p);
    CSO* const targetBefore = Access::targetCSO(p);
    const bool strokeLive = isLive(strokeBefore, _strokeId);
    const bool targetLive = isLive(targetBefore, _targetId);
    const int strokeIdBefore = strokeLive ? _strokeId : 0;
    std::map<int, CSOSnapshot> before;
    for (unsigned int i = 0; i < list.numCSO(); ++i)
      before.emplace(list.getCSOAt(i)->getId(), CSOSnapshot(list.getCSOAt(i)));
    // A press first ends the stroke in progress, which also takes it out of the selection.
    CSO* selected = nullptr;
    for (unsigned int i = 0; i < list.numSelectedCSOs() && !selected; ++i)
      if (!(strokeLive && list.getSelectedCSOAt(i) == strokeBefore))
        selected = list.getSelectedCSOAt(i);
    const bool selectedEditable = selected && selected->getEditableState();
    const std::size_t masksBefore = _w.masks.size();

    ExpectedEdit expected;
    if (phase == EVENT_RELEASE && wasEditing && strokeLive && targetLive &&
        strokeBefore->numSeedPoints() >= 3)
      expected = expectEdit(strokeBefore, targetBefore);

    const bool result = _w.event(phase, worldPos);
    ++stats.events;

    std::ostringstream breach;
    const std::size_t notifications = _w.masks.size() - masksBefore;
    const int mask = notifications ? _w.masks.back() : CSOList::NOTIFICATION_NONE;
    if (notifications > 1) breach << "notified " << notifications << " times; ";
    if (result != (notifications == 1)) breach << "result " << result << " but notified; ";
    if (!sameBits(Access::currentPosition(p), worldPos)) breach << "position not stored; ";
    if (Access::csoList(p) != &list) breach << "list not stored; ";

    // CSOs allowed to differ after the call; every other CSO must be untouched.
    std::set<int> mayChange;
    if (strokeIdBefore) mayChange.insert(strokeIdBefore);

    switch (phase) {
      case EVENT_PRESS: {
        if (notifications) breach << "press notified " << mask << "; ";
        if (strokeIdBefore && list.getCSOById(strokeIdBefore))
          breach << "press while drawing kept the old stroke; ";
        CSO* stroke = Access::strokeCSO(p);
        if (selectedEditable) {
          if (!Access::isEditing(p) || !stroke || !list.containsCSO(stroke)) {
            breach << "press on an editable CSO started no stroke; ";
            break;
          }
          if (Access::targetCSO(p) != selected) breach << "target is not the selection; ";
          if (before.count(stroke->getId())) breach << "stroke is an old CSO; ";
          if (list.numCSO() != before.size() + 1 - (strokeIdBefore ? 1 : 0))
            breach << "press added other than one CSO; ";
          if (stroke->numSeedPoints() != 2 ||
              !sameBits(stroke->getSeedPointAt(0)->worldPosition, worldPos) ||
              !sameBits(stroke->getSeedPointAt(1)->worldPosition, worldPos))
            breach << "stroke does not start with two seeds at the press; ";
          if (!sameBits(stroke->getColor(), selected->getColor()))
            breach << "stroke colour is not the target's; ";
          _strokeId = stroke->getId();
          _targetId = selected->getId();
        } else {
          if (Access::isEditing(p) || stroke) breach << "refused press left a stroke; ";
          if (Access::targetCSO(p)) breach << "refused press kept a target; ";
          if (list.numCSO() != before.size() - (strokeIdBefore ? 1 : 0))
            breach << "refused press changed the CSO count; ";
          _strokeId = 0;
          _targetId = 0;
        }
        break;
      }
      case EVENT_DRAG: {
        const int expectedMask =
            wasEditing ? CSOList::NOTIFICATION_REPAINT : CSOList::NOTIFICATION_NONE;
        if (mask != expectedMask) breach << "drag mask " << mask << "; ";
        if (list.numCSO() != before.size()) breach << "drag changed the CSO count; ";
        if (strokeLive) {
          const CSOSnapshot& old = before.at(strokeIdBefore);
          const unsigned int seeds = strokeBefore->numSeedPoints();
          if (seeds != old.numSeeds && seeds != old.numSeeds + 1)
            breach << "drag changed the stroke's seeds by more than one; ";
          if (seeds == old.numSeeds + 1 &&
              !sameBits(strokeBefore->getLastSeedPoint()->worldPosition, worldPos))
            breach << "drag seed is not at the event; ";
        }
        break;
      }
      case EVENT_RELEASE: {
        ++stats.releases;
        const bool edited = mask == kEditMask;
        if (mask != CSOList::NOTIFICATION_REPAINT && !edited)
          breach << "release mask " << mask << "; ";
        if (Access::isEditing(p) || Access::strokeCSO(p))
          breach << "release left the processor drawing; ";
        if (strokeIdBefore && list.getCSOById(strokeIdBefore))
          breach << "release left the stroke in the list; ";
        if (Access::targetCSO(p) != targetBefore) breach << "release changed the target pointer; ";
        if (list.numCSO() != before.size() - (strokeIdBefore ? 1 : 0))
          breach << "release changed the CSO count by other than the stroke; ";
        if (edited) {
          ++stats.edits;
          if (!expected.possible) {
            breach << "edit announced without a live stroke and target; ";
          } else {
            mayChange.insert(_targetId);
            checkEditedTarget(targetBefore, before.at(_targetId), expected, breach);
          }
        }
        _strokeId = 0;
        break;
      }
      default:
        if (notifications) breach << "phase " << phase << " notified; ";
        if (Access::isEditing(p) != wasEditing || Access::strokeCSO(p) != strokeBefore ||
            Access::targetCSO(p) != targetBefore)
          breach << "phase " << phase << " changed the interaction state; ";
        break;
    }

    // Idle and Drawing are the only states.
    if (Access::isEditing(p) != (Access::strokeCSO(p) != nullptr))
      breach << "editing flag and stroke disagree; ";

    for (const auto& [id, snapshot] : before) {
      if (mayChange.count(id)) continue;
      const CSO* cso = list.getCSOById(id);
      if (!cso) {
        breach << "CSO " << id << " vanished; ";
      } else if (CSOSnapshot(cso) != snapshot) {
        breach << "CSO " << id << " changed; ";
      }
    }

    std::string message = breach.str();
    if (!message.empty()) {
      std::ostringstream full;
      full << "phase " << phase << " at (" << worldPos[0] << ", " << worldPos[1] << ", "
           << worldPos[2] << "): " << message;
      return full.str();
    }
    return "";
  }

  // resetInteractionState from outside: the stroke goes, nothing is notified, nothing else
  // changes.
  std::string reset() {
    BRAXCSOProcessor& p = *_w.processor;
    const bool strokeLive = isLive(Access::strokeCSO(p), _strokeId);
    std::map<int, CSOSnapshot> before;
    for (unsigned int i = 0; i < _w.list.numCSO(); ++i)
      before.emplace(_w.list.getCSOAt(i)->getId(), CSOSnapshot(_w.list.getCSOAt(i)));
    const std::size_t masksBefore = _w.masks.size();
    p.resetInteractionState();
    std::ostringstream breach;
    if (_w.masks.size() != masksBefore) breach << "reset notified; ";
    if (Access::isEditing(p) || Access::strokeCSO(p)) breach << "reset left a stroke; ";
    for (const auto& [id, snapshot] : before) {
      const CSO* cso = _w.list.getCSOById(id);
      if (strokeLive && id == _strokeId) {
        if (cso) breach << "reset left the stroke in the list; ";
      } else if (!cso || CSOSnapshot(cso) != snapshot) {
        breach << "reset touched CSO " << id << "; ";
      }
    }
    _strokeId = 0;
    return breach.str();
  }

  // The stroke and target as this checker follows them; null when they are not in the list.
  CSO* liveStroke() const {
    CSO* stroke = Access::strokeCSO(*_w.processor);
    return isLive(stroke, _strokeId) ? stroke : nullptr;
  }
  CSO* liveTarget() const {
    CSO* target = Access::targetCSO(*_w.processor);
    return isLive(target, _targetId) ? target : nullptr;
  }

  EventStats stats;

 private:
  struct ExpectedEdit {
    bool possible = false;
    // The new target has at most seedCount seeds, and at least seedCount - nearPairs: a pair of
    // distinct points closer than the rounding of the way into the plane and back may meet.
    std::size_t seedCount = 0;
    std::size_t nearPairs = 0;
    Tvec3<double> planePoint;
    Tvec3<double> planeNormal;
    double planeTolerance = 0.0;
    double scale = 0.0;
  };

  // A pointer the processor holds is only looked at when the list still has that very CSO under
  // the id it had at the press: a removed CSO's storage may since hold another one.
  bool isLive(const CSO* cso, int id) const { return cso && id && _w.list.getCSOById(id) == cso; }

  // What an edit of this stroke and target must produce: the stroke sequence (filtered when the
  // option is on) and the target sequence, both turned into the stroke's plane about the stroke's
  // first point, give the replaced section; the new target has one seed for every target point
  // outside it and every stroke point.
  ExpectedEdit expectEdit(CSO* stroke, CSO* target) {
    BRAXCSOProcessor& p = *_w.processor;
    ExpectedEdit e;
    Tvec3<double> normal(0.0);
    if (!stroke->isInPlane(normal)) return e;
    Points strokePoints = flattened(stroke);
    BoolField* filteringOn = Access::filteringOnFld(p);
    if (filteringOn && filteringOn->getBoolValue()) {
      EnumField* mode = Access::filterModeFld(p);
      strokePoints =
          monotonicFilter(&_w.sliceList, strokePoints,
                          mode && mode->getEnumValue() == 1 ? BRAXCSOProcessor::FILTER_MODE_Y
                                                            : BRAXCSOProcessor::FILTER_MODE_X);
    }
    if (strokePoints.empty()) return e;
    Points targetPoints = flattened(target);
    const Tvec3<double> reference = strokePoints.front();
    Rotation toPlane(normal, Tvec3<double>(0.0, 0.0, 1.0));
    const Points strokeInPlane = projectPointsForward(strokePoints, reference, toPlane);
    const Points targetInPlane = projectPointsForward(targetPoints, reference, toPlane);
    const SpliceRange range = referenceSpliceRange(strokeInPlane, targetInPlane);
    e.possible = true;
    e.planePoint = reference;
    e.planeNormal = normal;
    for (const Points* points : {&strokePoints, &targetPoints})
      for (const Tvec3<double>& q : *points)
        for (int c = 0; c < 3; ++c) e.scale = std::max(e.scale, std::fabs(q[c]));
    // The way back into the world gives every point the reference's z narrowed to single
    // precision, which shifts the whole plane by that rounding.
    const double narrowedZ = static_cast<double>(static_cast<float>(reference[2]));
    e.planeTolerance = std::fabs(narrowedZ - reference[2]) + kPlaneRelativeTolerance * e.scale;
    const Points spliced =
        withoutRepeats(splicedInWorld(strokePoints, targetPoints, range), target->isClosed());
    e.seedCount = spliced.size();
    for (std::size_t i = 0; i + 1 < spliced.size(); ++i)
      if ((spliced[i + 1] - spliced[i]).length() <= e.planeTolerance) ++e.nearPairs;
    if (target->isClosed() && spliced.size() > 1 &&
        (spliced.back() - spliced.front()).length() <= e.planeTolerance)
      ++e.nearPairs;
    return e;
  }

  // The new target's points in the world, before they are turned into the plane and back: the
  // target points outside the removal set up to its last removed index, the stroke (reversed
  // where it runs against the target's order through the section), then the rest.
  static Points splicedInWorld(const Points& stroke, const Points& target, const SpliceRange& r) {
    const int lastRemoved = r.removalSet.empty() ? -1 : *r.removalSet.rbegin();
    Points out;
    for (int i = 0; i < static_cast<int>(target.size()) && i < lastRemoved; ++i)
      if (!r.removalSet.count(i)) out.push_back(target[static_cast<std::size_t>(i)]);
    const bool reversed =
        (r.wraps && r.endIndex > r.startIndex) || (!r.wraps && r.startIndex > r.endIndex);
    if (reversed)
      out.insert(out.end(), stroke.rbegin(), stroke.rend());
    else
      out.insert(out.end(), stroke.begin(), stroke.end());
    for (int i = std::max(lastRemoved + 1, 0); i < static_cast<int>(target.size()); ++i)
      out.push_back(target[static_cast<std::size_t>(i)]);
    return out;
  }

  // No point equal to the one before it, nor (closed) a last point equal to the first.
  static Points withoutRepeats(const Points& points, bool closed) {
    Points out;
    for (const Tvec3<double>& p : points)
      if (out.empty() || !(p == out.back())) out.push_back(p);
    if (closed && out.size() > 1 && out.back() == out.front()) out.pop_back();
    return out;
  }

  void checkEditedTarget(CSO* target, const CSOSnapshot& old, const ExpectedEdit& e,
                         std::ostringstream& breach) {
    if (!isLive(target, _targetId)) {
      breach << "edited target is gone; ";
      return;
    }
    if (target->isClosed() != old.closed) breach << "edit changed the closed state; ";
    const std::size_t seeds = target->numSeedPoints();
    if (seeds > e.seedCount || seeds + e.nearPairs < e.seedCount) {
      breach << "edit gave " << seeds << " seeds, expected " << e.seedCount;
      if (e.nearPairs) breach << " (or down to " << e.seedCount - e.nearPairs << ")";
      breach << "; ";
    }
    for (unsigned int i = 0; i < seeds && seeds > 1; ++i) {
      if (i + 1 == seeds && !target->isClosed()) break;
      if (target->getSeedPointAt(i)->worldPosition ==
          target->getSeedPointAt((i + 1) % seeds)->worldPosition) {
        breach << "edited seeds " << i << " and " << (i + 1) % seeds << " are equal; ";
        break;
      }
    }
    const Points path = flattened(target);
    if (path.size() != target->numSeedPoints())
      breach << "edited path is not its seeds joined straight; ";
    for (unsigned int i = 0; i < target->numSeedPoints(); ++i) {
      const Tvec3<double>& seed = target->getSeedPointAt(i)->worldPosition;
      if (!isFinitePoint(seed)) {
        breach << "edited seed " << i << " is not finite; ";
        return;
      }
      const double offPlane = std::fabs((seed - e.planePoint).dot(e.planeNormal));
      if (!(offPlane <= e.planeTolerance)) {
        breach << "edited seed " << i << " lies " << offPlane << " off the stroke's plane; ";
        return;
      }
    }
    Tvec3<double> normal(0.0);
    if (!target->isInPlane(normal)) breach << "edited target is not planar; ";
  }

  ProcessorWorld& _w;
  int _strokeId = 0;
  int _targetId = 0;
};

}  // namespace reliability
}  // namespace ml
