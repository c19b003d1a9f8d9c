// Turning point sequences into the stroke's plane and back, as plain functions. Internal to the
// plug-in.
//
// With R the rotation that turns the plane's unit normal n onto (0, 0, 1) and q a point of the
// plane, forward takes every point p of that plane to (q.x + d.x, q.y + d.y, 0), d = R(p - q);
// backwards with the conjugate of R and z = q.z brings it back to p (within rounding). With any
// other z it comes back shifted along n by z - q.z. A point off the plane goes forward to the same
// place as its orthogonal projection onto the plane.
//
// R(v) is the host's Rotation::rotate, bit for bit: the projections apply the same operations on
// the quaternion's components in the same order, four points at a time where the machine has
// AVX2 (compiled without fused multiply-add), so the result does not depend on the machine.
#pragma once

#include "LinearAlgebra/mlLinearAlgebra.h"
#include "LinearAlgebra/mlRotation.h"
#include "mlBRAXCSOPointSequence.h"

namespace ml {

// Every point turned about `reference` by `rotation`, then its z dropped: R(p - q) + q with z set
// to 0 (the reference is added back before z is cleared). Points are independent of each other;
// length and order are kept, an empty sequence gives an empty one. The reference itself goes to
// (q.x, q.y, 0); with the identity rotation only z changes (x and y within rounding).
PointSequence projectPointsForward(const PointSequence& points, const Tvec3<double>& reference,
                                   const Rotation& rotation);

// Every point given the z value `z` (widened to double), then turned about `reference` by
// `rotation`, used as given: R((p.x, p.y, z) - q) + q. To undo projectPointsForward, pass the
// conjugated rotation. Length and order are kept; an empty sequence gives an empty one.
PointSequence projectPointsBackwards(const PointSequence& points, float z,
                                     const Tvec3<double>& reference, const Rotation& rotation);

// The same two projections applied to `points` where they are, for callers that turn large
// sequences and keep no copy. `reference` must not be an element of `points` (it is read again for
// every point). Each reports, from the same pass, whether the sequence came through finite: the
// forward turn whether every point was finite before it and is finite after it; the backward turn
// whether every point is finite after it. The points are turned either way; an empty sequence
// reports true.
bool projectPointsForwardInPlace(PointSequence& points, const Tvec3<double>& reference,
                                 const Rotation& rotation);
bool projectPointsBackwardsInPlace(PointSequence& points, float z, const Tvec3<double>& reference,
                                   const Rotation& rotation);

}  // namespace ml
