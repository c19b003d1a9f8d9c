/*
 * Draws a replayed session as one self-contained SVG: the view on the left, a legend panel on the
 * right. drawPicture writes to a single string stream from back to front, so the order of its
 * statements decides what covers what. The slice image comes first, then the contours before the
 * events, the stroke bands, the contours after them and the mouse dots. World points pass through
 * toDevice and pointsAttribute, which turn them into device coordinates with y pointing up; a
 * flipped group maps these to SVG's downward y, while images and text stay outside it and convert
 * y themselves.
 */
#include "SvgPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>

#include "PngEncoder.h"
#include "SliceRaster.h"
#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"

namespace braxcso {

namespace {

constexpr int kPanelWidthPixels = 320;
constexpr int kPanelMarginPixels = 16;
constexpr int kLineHeightPixels = 20;
// Together with the stroke limit below this bounds the height of the panel; further entries are
// summed up in an "... and N more" line.
constexpr int kMaxContoursListed = 10;
constexpr int kMaxStrokesListed = 6;
// The stroke and line constants from here on are in device pixels, opacities aside. The legend
// swatches in drawPicture repeat several of them as literals, so change both together.
constexpr double kBeforeOpacity = 0.6;
constexpr double kBeforeLineWidth = 1.6;
constexpr double kAfterLineWidth = 2.8;
constexpr double kStrokeBandWidth = 6.0;
constexpr double kStrokeBandOpacity = 0.45;
constexpr double kStrokeDotRadius = 1.5;
constexpr double kStrokeStartRadius = 4.5;
// The scale bar is given a round length that shows as at least this many device pixels.
constexpr double kMinScaleBarPixels = 50.0;
constexpr const char* kStrokeColor = "#ff3fd2";
// Written into a double-quoted attribute without escaping, so it must not contain a double quote,
// an ampersand or a less-than sign.
constexpr const char* kFont = "DejaVu Sans, Verdana, sans-serif";

// Works byte by byte. Bytes of multi-byte UTF-8 characters are 0x80 or more and pass through
// unchanged; the cast to unsigned char matters there, since a signed char would compare as
// negative and be dropped. Line breaks are dropped too.
std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        break;
    }
  }
  return out;
}

// Components are clamped to 0..1 before scaling, so each gives exactly two hex digits: (1, 0.5, 0)
// becomes #ff8000, as 127.5 rounds to 128. The width is set inside the loop because a stream
// forgets it after each output.
std::string colorOf(const Vec3& rgb) {
  std::ostringstream out;
  out << "#" << std::hex << std::setfill('0');
  for (double c : rgb)
    out << std::setw(2) << static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
  return out.str();
}

// Keeps at most two decimals: 12.50 gives "12.5" and 100.00 gives "100", as the stripping of zeros
// stops at the point. A tiny negative such as -0.001 is reduced to "-0" and returned as "0".
std::string number(double v) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << v;
  std::string s = out.str();
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// A point far outside the world (a scene may place one at 1e308 mm) maps to an infinite device
// position, which has no place in an SVG attribute.
bool isFinite(const ml::Tvec2<double>& devicePos) {
  return std::isfinite(devicePos[0]) && std::isfinite(devicePos[1]);
}

// Non-finite points are left out, so their neighbours are joined by a straight line. The result is
// empty when no point is left, which callers take as nothing to draw.
std::string pointsAttribute(const std::vector<ml::Tvec2<double>>& devicePoints) {
  std::string out;
  for (const auto& p : devicePoints) {
    if (!isFinite(p)) continue;
    out += (out.empty() ? "" : " ") + number(p[0]) + "," + number(p[1]);
  }
  return out;
}

std::vector<ml::Tvec2<double>> toDevice(const Session& session,
                                        const std::vector<Vec3>& worldPoints) {
  std::vector<ml::Tvec2<double>> out;
  out.reserve(worldPoints.size());
  for (const Vec3& w : worldPoints)
    out.push_back(session.devicePositionOf(ml::Tvec3<double>(w[0], w[1], w[2])));
  return out;
}

// The shown slice as an embedded grey PNG, placed over the slice's device rectangle.
void drawSlice(std::ostringstream& svg, const Session& session, int viewHeight) {
  const SliceRaster raster = rasterizeSlice(session);
  const double left = raster.leftDevice;
  // The raster gives its lower edge measured upwards, while SVG wants the upper edge measured
  // downwards. With a view height of 512, a bottom of 100 and a height of 300, top is 112.
  const double top = viewHeight - (raster.bottomDevice + raster.heightDevice);
  // Without pixels a plain dark grey rectangle marks where the slice would lie.
  if (raster.pixels.empty()) {
    svg << "<rect x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
        << number(raster.widthDevice) << "\" height=\"" << number(raster.heightDevice)
        << "\" fill=\"#2a2a2a\"/>\n";
    return;
  }
  // One raster pixel need not be one device pixel, nor square on screen, so the image is stretched
  // to the rectangle with its aspect ratio ignored.
  svg << "<image x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
      << number(raster.widthDevice) << "\" height=\"" << number(raster.heightDevice)
      << "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,"
      << base64(encodeGrayPng(raster.width, raster.height, raster.pixels)) << "\"/>\n";
}

void drawContour(std::ostringstream& svg, const Session& session, const ContourSnapshot& c,
                 bool before) {
  const std::string points = pointsAttribute(toDevice(session, c.pathPointsWorld));
  if (points.empty()) return;
  // A polygon joins its last point back to the first by itself; a polyline stays open.
  svg << "<" << (c.closed ? "polygon" : "polyline") << " points=\"" << points
      << "\" fill=\"none\" stroke=\"" << colorOf(c.color) << "\" stroke-linejoin=\"round\"";
  if (before) {
    svg << " stroke-width=\"" << kBeforeLineWidth << "\" stroke-opacity=\"" << kBeforeOpacity
        << "\" stroke-dasharray=\"6 4\"";
  } else {
    svg << " stroke-width=\"" << kAfterLineWidth << "\"";
  }
  svg << "/>\n";
}

const char* outcomeText(StrokeDrawing::Outcome outcome) {
  switch (outcome) {
    case StrokeDrawing::Outcome::Applied:
      return "edit applied";
    case StrokeDrawing::Outcome::Refused:
      return "edit refused";
    case StrokeDrawing::Outcome::NotStarted:
      return "no editable contour selected";
    // Leaves the switch for the return below. Having no default lets the compiler warn when a new
    // outcome is not handled.
    case StrokeDrawing::Outcome::InProgress:
      break;
  }
  return "not released";
}

// A round world length (1, 2 or 5 times a power of ten) that shows as a readable bar.
double scaleBarLength(double pixelsPerUnit) {
  // Written as a negation so that NaN is turned away along with zero and negative scales.
  if (!(pixelsPerUnit > 0.0)) return 0.0;
  // Candidates rise as 1, 2, 5, 10, 20, 50 and so on, so the first that is wide enough is the
  // shortest. At 2 pixels per unit, 20 gives only 40 pixels and 50 gives 100, so the result is 50.
  // If none is wide enough the result is 0, and the caller draws no bar.
  for (double decade = 1e-3; decade < 1e7; decade *= 10.0) {
    for (double step : {1.0, 2.0, 5.0}) {
      if (step * decade * pixelsPerUnit >= kMinScaleBarPixels) return step * decade;
    }
  }
  return 0.0;
}

}  // namespace

std::string drawPicture(const Session& session, const ReplayRun& run, const std::string& title) {
  const ml::View2DSliceList& view = session.sliceList();
  const int W = view.getViewportWidth();
  const int H = view.getViewportHeight();
  const std::size_t listedContours = std::min<std::size_t>(run.before.size(), kMaxContoursListed);
  const std::size_t listedStrokes = std::min<std::size_t>(run.strokes.size(), kMaxStrokesListed);
  // Nine fixed lines and four half-line gaps take eleven lines; the twelfth leaves room for a
  // "none" or "more" line. With 10 contours and 6 strokes listed this makes 28 lines, or 592
  // pixels with both margins. A new panel line needs this number raised.
  const int panelLines = 12 + static_cast<int>(listedContours + listedStrokes);
  const int totalHeight = std::max(H, 2 * kPanelMarginPixels + panelLines * kLineHeightPixels);
  const int totalWidth = W + kPanelWidthPixels;

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << totalWidth << "\" height=\""
      << totalHeight << "\" viewBox=\"0 0 " << totalWidth << " " << totalHeight
      << "\" font-family=\"" << kFont << "\">\n"
      << "<title>" << xmlEscape(title) << "</title>\n"
      << "<rect width=\"" << totalWidth << "\" height=\"" << totalHeight
      << "\" fill=\"#141414\"/>\n"
      << "<clipPath id=\"view\"><rect width=\"" << W << "\" height=\"" << H << "\"/></clipPath>\n"
      << "<g clip-path=\"url(#view)\">\n"
      << "<rect width=\"" << W << "\" height=\"" << H << "\" fill=\"#000000\"/>\n";
  // Drawn before the flipped group opens, as the image would be upside down inside it.
  drawSlice(svg, session, H);

  // Geometry in device coordinates: x right, y up from the lower left corner of the view.
  svg << "<g transform=\"translate(0 " << H << ") scale(1 -1)\">\n";
  // Contours marked as created are skipped here and in the pass over run.after.
  for (const ContourSnapshot& c : run.before)
    if (!c.created) drawContour(svg, session, c, true);
  // The stroke's path goes under the contours after the events, as a wide translucent band, so
  // that the edited contour can be seen following it; its mouse events go on top as dots.
  for (const StrokeDrawing& stroke : run.strokes) {
    const std::string points = pointsAttribute(stroke.devicePoints);
    if (points.empty()) continue;
    svg << "<polyline points=\"" << points << "\" fill=\"none\" stroke=\"" << kStrokeColor
        << "\" stroke-width=\"" << kStrokeBandWidth << "\" stroke-opacity=\"" << kStrokeBandOpacity
        << "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n";
  }
  for (const ContourSnapshot& c : run.after)
    if (!c.created) drawContour(svg, session, c, false);
  for (const StrokeDrawing& stroke : run.strokes) {
    if (stroke.devicePoints.empty()) continue;
    for (const auto& p : stroke.devicePoints) {
      if (!isFinite(p)) continue;
      svg << "<circle cx=\"" << number(p[0]) << "\" cy=\"" << number(p[1]) << "\" r=\""
          << kStrokeDotRadius << "\" fill=\"" << kStrokeColor << "\"/>\n";
    }
    // The ring marks the first mouse event and is wider than the dots, so it stays visible around
    // the first one.
    const auto& start = stroke.devicePoints.front();
    if (!isFinite(start)) continue;
    svg << "<circle cx=\"" << number(start[0]) << "\" cy=\"" << number(start[1]) << "\" r=\""
        << kStrokeStartRadius << "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.5\"/>\n";
  }
  svg << "</g>\n";
  // Stroke numbers beside each stroke's start (text outside the flipped group reads upright).
  for (const StrokeDrawing& stroke : run.strokes) {
    const auto& start = stroke.devicePoints.front();
    if (!isFinite(start)) continue;
    // Undoes the flip by hand: with H at 512 and a start at y 200 the baseline is 512 - 200 + 14 =
    // 326, slightly below and to the right of the start.
    svg << "<text x=\"" << number(start[0] + 7) << "\" y=\"" << number(H - start[1] + 14)
        << "\" font-size=\"13\" fill=\"#ffffff\">" << stroke.number << "</text>\n";
  }
  // Scale bar, lower left.
  const double unit = scaleBarLength(view.getDevicePixelsPerWorldUnitX());
  if (unit > 0.0) {
    const double barPixels = unit * view.getDevicePixelsPerWorldUnitX();
    svg << "<rect x=\"12\" y=\"" << H - 20 << "\" width=\"" << number(barPixels)
        << "\" height=\"4\" fill=\"#ffffff\"/>\n"
        << "<text x=\"12\" y=\"" << H - 26 << "\" font-size=\"12\" fill=\"#ffffff\">"
        << number(unit) << " mm</text>\n";
  }
  // Closes the clipped group, so the panel that follows is not cut off at the edge of the view.
  svg << "</g>\n";

  // Legend panel.
  const int x0 = W + kPanelMarginPixels;
  // The baseline of the next panel line, shared by the two lambdas below and by the shapes drawn
  // directly.
  int y = kPanelMarginPixels + 14;
  // Writes at the current y and then moves y down one line. Anything else on the same row, such as
  // a swatch or a colour square, must therefore be written before its text.
  auto text = [&](const std::string& content, int size, const char* color, int indent = 0) {
    svg << "<text x=\"" << x0 + indent << "\" y=\"" << y << "\" font-size=\"" << size
        << "\" fill=\"" << color << "\">" << xmlEscape(content) << "</text>\n";
    y += kLineHeightPixels;
  };
  // Leaves y alone; the line sits 5 pixels above the baseline, about the middle of the letters.
  auto swatchLine = [&](const std::string& attributes) {
    svg << "<line x1=\"" << x0 << "\" y1=\"" << y - 5 << "\" x2=\"" << x0 + 34 << "\" y2=\""
        << y - 5 << "\" " << attributes << "/>\n";
  };
  text(title, 15, "#ffffff");
  std::ostringstream viewLine;
  viewLine << orientationName(session.scene().view.orientation) << " slice " << view.getSlice()
           << ", " << W << " x " << H << " px, zoom " << number(view.getZoom());
  text(viewLine.str(), 12, "#bbbbbb");
  y += kLineHeightPixels / 2;

  swatchLine(
      "stroke=\"#dddddd\" stroke-width=\"1.6\" stroke-opacity=\"0.6\" stroke-dasharray=\"6 4\"");
  text("contour before the events", 13, "#eeeeee", 44);
  swatchLine("stroke=\"#dddddd\" stroke-width=\"2.8\"");
  text("contour after the events", 13, "#eeeeee", 44);
  swatchLine(std::string("stroke=\"") + kStrokeColor +
             "\" stroke-width=\"6\" stroke-opacity=\"0.45\"");
  svg << "<circle cx=\"" << x0 + 17 << "\" cy=\"" << y - 5 << "\" r=\"" << kStrokeDotRadius
      << "\" fill=\"" << kStrokeColor << "\"/>\n";
  text("stroke as drawn (dots: mouse events)", 13, "#eeeeee", 44);
  svg << "<circle cx=\"" << x0 + 17 << "\" cy=\"" << y - 5 << "\" r=\"" << kStrokeStartRadius
      << "\" fill=\"none\" stroke=\"#ffffff\" stroke-width=\"1.5\"/>\n";
  text("where the stroke starts", 13, "#eeeeee", 44);
  y += kLineHeightPixels / 2;

  text("Contours", 13, "#ffffff");
  for (std::size_t i = 0; i < listedContours; ++i) {
    const ContourSnapshot& before = run.before[i];
    const ContourSnapshot* after = nullptr;
    // Contours are matched by id, not by position, since events may have removed some. The pointer
    // stays null for a contour that is gone.
    for (const ContourSnapshot& c : run.after)
      if (c.id == before.id) after = &c;
    std::ostringstream line;
    // An edited contour reads, for example, "contour 3: 40 points → 52, edited", with the count
    // before and the count after.
    line << "contour " << before.id << ": " << before.pathPointsWorld.size() << " points";
    if (after && after->changed)
      line << " \u2192 " << after->pathPointsWorld.size() << ", edited";
    else if (after)
      line << ", unchanged";
    else
      line << ", removed";
    svg << "<rect x=\"" << x0 << "\" y=\"" << y - 11 << "\" width=\"12\" height=\"12\" fill=\""
        << colorOf(before.color) << "\"/>\n";
    text(line.str(), 13, "#eeeeee", 20);
  }
  // With 14 contours, 10 are listed and this line says "... and 4 more".
  if (run.before.size() > listedContours)
    text("... and " + std::to_string(run.before.size() - listedContours) + " more", 13, "#bbbbbb",
         20);
  y += kLineHeightPixels / 2;

  text("Strokes", 13, "#ffffff");
  if (run.strokes.empty()) text("none", 13, "#bbbbbb", 20);
  for (std::size_t i = 0; i < listedStrokes; ++i) {
    const StrokeDrawing& stroke = run.strokes[i];
    // Only an applied edit is shown in green; the other outcomes, an unreleased stroke included,
    // are pink.
    text(std::to_string(stroke.number) + ": " + std::to_string(stroke.devicePoints.size()) +
             " mouse events, " + outcomeText(stroke.outcome),
         13, stroke.outcome == StrokeDrawing::Outcome::Applied ? "#8dff8d" : "#ffb0b0", 20);
  }
  if (run.strokes.size() > listedStrokes)
    text("... and " + std::to_string(run.strokes.size() - listedStrokes) + " more", 13, "#bbbbbb",
         20);
  y += kLineHeightPixels / 2;

  const SceneFields& f = session.scene().fields;
  // The filter mode is named only while filtering is on.
  text(std::string("filter: ") + (f.filteringOn ? "on, along " + f.filterMode : "off") +
           "; refuse crossings: " + (f.discardIntersectingContours ? "on" : "off"),
       12, "#bbbbbb");
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace braxcso
