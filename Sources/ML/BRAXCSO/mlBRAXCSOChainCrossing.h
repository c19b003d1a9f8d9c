// Whether two chains of straight segments touch or cross, as a plain function. Internal to the
// plug-in; the splice uses it to refuse a stroke that crosses another contour.
#pragma once

#include "mlBRAXCSOPointSequence.h"

namespace ml {

// Two segments closer than this (world units, after the plane projection) count as meeting. It is
// absolute on purpose: a shared end point or a crossing gives a distance of exactly 0, and the
// threshold only absorbs the rounding of the segment-distance computation.
inline constexpr double kSegmentsMeetDistance = 1e-10;

// True when a segment of the open chain `first` comes closer than kSegmentsMeetDistance (strictly)
// to a segment of the open chain `second`, by the host's segment distance. Segments join points k
// and k + 1; no segment joins a chain's last point back to its first (see contourChain). A chain of
// fewer than two points has no segment and meets nothing. A NaN distance never meets. Symmetric
// in its two arguments and unchanged by reversing either chain, as far as the host's distance is.
bool chainsMeet(const PointSequence& first, const PointSequence& second);

// The chain of a contour's points: the points themselves for an open contour; for a closed one,
// the points followed by the first point again, so that the closing edge is a segment too. A
// closed contour of fewer than two points has no edge and comes back unchanged.
PointSequence contourChain(const PointSequence& points, bool closed);

}  // namespace ml
