// The list of contours a viewer shows: owns its CSOs, keeps a selection, and tells observers of
// changes.
//
// Threads: the list and its CSOs are used on the thread of the viewer that shows them, one call at
// a time; observers are called on the thread that calls notifyObservers, before it returns.
// Lifetimes: the viewer owns the list and hands it to a processor for one call; a processor that
// keeps the pointer past the call relies on the viewer keeping the same list while the tool is
// active. CSO pointers from addCSO, getCSOAt, getCSOById and getSelectedCSOAt are valid until that
// CSO is removed or the list destroyed; a CSO kept past a call is looked up again by its id. The
// reference getViewNormal returns is valid until the next setViewNormal or clearViewNormal.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSO;

class CSOList {
 public:
  // Notification flags, combined by bitwise or; every combination with a flag set is > NONE.
  static constexpr int NOTIFICATION_NONE = 0;
  static constexpr int NOTIFICATION_REPAINT = 1 << 0;
  static constexpr int NOTIFICATION_SELECTION = 1 << 1;
  static constexpr int NOTIFICATION_CSO_FINISHED = 1 << 2;
  static constexpr int NOTIFICATION_GROUP_FINISHED = 1 << 3;
  static constexpr int NOTIFICATION_CSO_REMOVED = 1 << 4;

  CSOList();
  ~CSOList();
  CSOList(const CSOList&) = delete;
  CSOList& operator=(const CSOList&) = delete;

  // A new empty open CSO at the end of the list, with the next free id (ids start at 1).
  CSO* addCSO();
  // Takes the CSO out of the list and its selection and destroys it. With `notify` the observers
  // hear NOTIFICATION_CSO_REMOVED at once. False when the CSO is not in this list.
  bool removeCSO(CSO* cso, bool notify);
  void removeAllCSOs();

  unsigned int numCSO() const { return static_cast<unsigned int>(_csos.size()); }
  CSO* getCSOAt(unsigned int index) const;  // null when out of range
  CSO* getCSOById(int id) const;            // null when there is none
  bool containsCSO(const CSO* cso) const;

  // Selection, in the order CSOs were selected.
  void selectCSO(CSO* cso, bool addToSelection);
  void deselectCSO(CSO* cso);
  void clearSelection();
  unsigned int numSelectedCSOs() const { return static_cast<unsigned int>(_selection.size()); }
  CSO* getSelectedCSOAt(unsigned int index) const;  // null when out of range
  bool isSelected(const CSO* cso) const;

  // Observers get the flags of every notifyObservers call, in the order they were added.
  using Observer = std::function<void(int flags)>;
  int addObserver(Observer observer);  // returns a handle for removeObserver
  void removeObserver(int handle);
  void notifyObservers(int flags);

  // The unit normal of the view plane the list is shown in, set by whoever shows it. A contour
  // whose points are collinear takes this normal as its plane's (see CSO::isInPlane). It is stored
  // scaled to unit length; a zero or non-finite normal clears it.
  void setViewNormal(const Tvec3<double>& normal);
  void clearViewNormal();
  bool hasViewNormal() const { return _hasViewNormal; }
  const Tvec3<double>& getViewNormal() const { return _viewNormal; }

 private:
  std::vector<std::unique_ptr<CSO>> _csos;
  std::vector<CSO*> _selection;
  std::vector<std::pair<int, Observer>> _observers;
  int _nextId = 1;
  int _nextObserverHandle = 1;
  bool _hasViewNormal = false;
  Tvec3<double> _viewNormal;
};

}  // namespace ml
