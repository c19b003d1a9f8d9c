// The picture of a replay: the view's slice with the contours before (faint) and after (solid)
// the events and the strokes as the mouse drew them, in device coordinates, with a legend.
#pragma once

#include <string>

#include "replay/Replay.h"

namespace braxcso {

// An SVG document. The view takes the left part, device pixel for pixel with y pointing up; the
// legend sits in a panel to its right. `title` names the scene.
std::string drawPicture(const Session& session, const ReplayRun& run, const std::string& title);

}  // namespace braxcso
