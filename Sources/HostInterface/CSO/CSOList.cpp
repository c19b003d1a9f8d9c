#include "CSO/CSOList.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CSO/CSO.h"

namespace ml {

CSOList::CSOList() = default;

// CSOs are destroyed after the selection is dropped, so no dangling selection entry is ever seen.
CSOList::~CSOList() {
  removeAllCSOs();
}

CSO* CSOList::addCSO() {
  _csos.push_back(std::make_unique<CSO>(this, _nextId++));
  return _csos.back().get();
}

bool CSOList::removeCSO(CSO* cso, bool notify) {
  const auto it =
      std::find_if(_csos.begin(), _csos.end(),
                   [cso](const std::unique_ptr<CSO>& owned) { return owned.get() == cso; });
  if (cso == nullptr || it == _csos.end()) return false;
  _selection.erase(std::remove(_selection.begin(), _selection.end(), cso), _selection.end());
  // Keep the CSO alive until it has left the list, so nothing reaches it half-removed.
  std::unique_ptr<CSO> removed = std::move(*it);
  _csos.erase(it);
  removed.reset();
  if (notify) notifyObservers(NOTIFICATION_CSO_REMOVED);
  return true;
}

void CSOList::removeAllCSOs() {
  _selection.clear();
  _csos.clear();
}

CSO* CSOList::getCSOAt(unsigned int index) const {
  return index < _csos.size() ? _csos[index].get() : nullptr;
}

CSO* CSOList::getCSOById(int id) const {
  for (const auto& cso : _csos) {
    if (cso->getId() == id) return cso.get();
  }
  return nullptr;
}

bool CSOList::containsCSO(const CSO* cso) const {
  return cso != nullptr &&
         std::any_of(_csos.begin(), _csos.end(),
                     [cso](const std::unique_ptr<CSO>& owned) { return owned.get() == cso; });
}

void CSOList::selectCSO(CSO* cso, bool addToSelection) {
  if (!containsCSO(cso)) return;
  if (!addToSelection) _selection.clear();
  if (!isSelected(cso)) _selection.push_back(cso);
}

void CSOList::deselectCSO(CSO* cso) {
  _selection.erase(std::remove(_selection.begin(), _selection.end(), cso), _selection.end());
}

void CSOList::clearSelection() {
  _selection.clear();
}

CSO* CSOList::getSelectedCSOAt(unsigned int index) const {
  return index < _selection.size() ? _selection[index] : nullptr;
}

bool CSOList::isSelected(const CSO* cso) const {
  return cso != nullptr && std::find(_selection.begin(), _selection.end(), cso) != _selection.end();
}

int CSOList::addObserver(Observer observer) {
  const int handle = _nextObserverHandle++;
  _observers.emplace_back(handle, std::move(observer));
  return handle;
}

void CSOList::removeObserver(int handle) {
  _observers.erase(std::remove_if(_observers.begin(), _observers.end(),
                                  [handle](const std::pair<int, Observer>& entry) {
                                    return entry.first == handle;
                                  }),
                   _observers.end());
}

void CSOList::notifyObservers(int flags) {
  // Work on a copy: an observer may add or remove observers (itself included) while it is called.
  // One removed by an earlier observer of this round is not called any more; one added during the
  // round hears only later notifications.
  const std::vector<std::pair<int, Observer>> observers = _observers;
  for (const auto& [handle, observer] : observers) {
    const bool stillRegistered = std::any_of(
        _observers.begin(), _observers.end(),
        [h = handle](const std::pair<int, Observer>& entry) { return entry.first == h; });
    if (stillRegistered && observer) observer(flags);
  }
}

void CSOList::setViewNormal(const Tvec3<double>& normal) {
  const Tvec3<double> unit = normal.normalized();
  // A zero or non-finite normal names no plane; it would hand collinear contours a bogus normal.
  if (!isFinite(unit) || !(unit.lengthSquared() > 0.0)) {
    clearViewNormal();
    return;
  }
  _viewNormal = unit;
  _hasViewNormal = true;
}

void CSOList::clearViewNormal() {
  _viewNormal = Tvec3<double>();
  _hasViewNormal = false;
}

}  // namespace ml
