#include "CSO/CSOBoundingBox.h"

#include <algorithm>
#include <cmath>

namespace ml {

CSOBoundingBox::CSOBoundingBox(const Tvec3<double>& cornerA, const Tvec3<double>& cornerB) {
  extend(cornerA);
  extend(cornerB);
}

void CSOBoundingBox::clear() {
  _min = Tvec3<double>();
  _max = Tvec3<double>();
  _isEmpty = true;
  _isValid = true;
}

void CSOBoundingBox::augment(float amount) {
  if (_isEmpty) return;
  const double widening = static_cast<double>(amount);
  for (std::size_t i = 0; i < 3; ++i) {
    _min[i] -= widening;
    _max[i] += widening;
  }
  // A box shrunk past zero size (or widened by NaN) holds nothing any more.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(_min[i] <= _max[i])) {
      clear();
      return;
    }
  }
}

bool CSOBoundingBox::intersects(const CSOBoundingBox& other) const {
  if (_isEmpty || other._isEmpty || !_isValid || !other._isValid) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    // Inclusive on both sides: boxes that share only a face, an edge or a corner meet.
    if (!(_min[i] <= other._max[i] && other._min[i] <= _max[i])) return false;
  }
  return true;
}

bool CSOBoundingBox::contains(const Tvec3<double>& p) const {
  if (_isEmpty || !_isValid) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!(_min[i] <= p[i] && p[i] <= _max[i])) return false;
  }
  return true;
}

}  // namespace ml
