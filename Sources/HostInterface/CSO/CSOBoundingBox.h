// Axis-aligned box of a contour, in whatever coordinates its points were given in.
#pragma once

#include <algorithm>
#include <cstddef>

#include "LinearAlgebra/mlLinearAlgebra.h"

namespace ml {

class CSOBoundingBox {
 public:
  // An empty box, which contains and meets nothing.
  CSOBoundingBox() = default;
  // The box spanned by two corners, in any order.
  CSOBoundingBox(const Tvec3<double>& cornerA, const Tvec3<double>& cornerB);
  // The box with exactly these least and greatest corners, bit for bit (extending an empty box by
  // the two corners could swap a -0 and a +0 between them). Precondition: both finite, and
  // low[i] <= high[i] on every axis.
  static CSOBoundingBox fromExtremes(const Tvec3<double>& low, const Tvec3<double>& high) {
    CSOBoundingBox box;
    box._min = low;
    box._max = high;
    box._isEmpty = false;
    return box;
  }

  bool isEmpty() const { return _isEmpty; }
  // False once a non-finite point was added: such a box meets nothing.
  bool isValid() const { return _isValid; }
  void clear();
  // Grows the box to hold p. A point with a NaN or infinite component makes the box invalid.
  // Inline: boxes of whole contours call it once per point.
  void extend(const Tvec3<double>& p) {
    if (!isFinite(p)) {
      _isValid = false;
      return;
    }
    if (_isEmpty) {
      _min = p;
      _max = p;
      _isEmpty = false;
      return;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      _min[i] = std::min(_min[i], p[i]);
      _max[i] = std::max(_max[i], p[i]);
    }
  }
  // Widens a non-empty box by `amount` on every side (a negative amount shrinks it; a box that
  // shrinks past zero becomes empty).
  void augment(float amount);
  // True when both boxes are non-empty, valid and overlap; boxes that only touch meet.
  bool intersects(const CSOBoundingBox& other) const;
  bool contains(const Tvec3<double>& p) const;

  const Tvec3<double>& getMin() const { return _min; }
  const Tvec3<double>& getMax() const { return _max; }

 private:
  Tvec3<double> _min;
  Tvec3<double> _max;
  bool _isEmpty = true;
  bool _isValid = true;
};

}  // namespace ml
