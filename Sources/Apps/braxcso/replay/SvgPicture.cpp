/*
 * Builds one SVG text from a session and a finished replay by appending to a single string stream.
 * drawPicture sizes the canvas and writes the frame, then drawView fills the left part and
 * drawLegend the panel beside it. SVG paints in document order, so the order of the calls decides
 * what covers what. World points become device points through the session, are filtered for finite
 * values and are then printed with two decimals. Device y points up while SVG y points down, so
 * geometry goes into a flipped group, and text and the slice image are converted by hand outside
 * it.
 */
#include "replay/SvgPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>

#include "Viewer/SoSFMLImage.h"
#include "Viewer/View2DSliceList.h"
#include "image/PngEncoder.h"
#include "image/SliceRaster.h"

namespace braxcso {

namespace {

// Layout of the picture: the view, then a legend panel to its right.
constexpr int kPanelWidthPixels = 520;
constexpr int kPanelMarginPixels = 16;
constexpr int kLineHeightPixels = 20;
constexpr int kSwatchLengthPixels = 34;
// Must stay larger than kSwatchLengthPixels: 44 - 34 leaves 10 pixels between a line sample and
// its text.
constexpr int kSwatchTextIndentPixels = 44;
constexpr int kListIndentPixels = 20;
// Both limits are used twice, by drawLegend to cut its lists and by drawPicture to work out the
// height those lists need.
constexpr int kMaxContoursListed = 10;
constexpr int kMaxStrokesListed = 6;
// The scale bar is given a round length that shows as at least this many device pixels.
constexpr double kMinScaleBarPixels = 50.0;

// Text.
constexpr const char* kFont = "DejaVu Sans, Verdana, sans-serif";
constexpr int kTitleFontSize = 15;
constexpr int kTextFontSize = 13;
constexpr int kNoteFontSize = 12;
constexpr int kListFontSize = 11;
constexpr const char* kTitleColor = "#ffffff";
constexpr const char* kTextColor = "#eeeeee";
constexpr const char* kNoteColor = "#bbbbbb";
constexpr const char* kAppliedColor = "#8dff8d";
constexpr const char* kRefusedColor = "#ffb0b0";
constexpr const char* kPanelBackground = "#141414";
constexpr const char* kViewBackground = "#000000";
constexpr const char* kNoImageFill = "#2a2a2a";
constexpr const char* kSwatchContourColor = "#dddddd";

// A line style, written as SVG stroke attributes.
struct LineStyle {
  double width;
  double opacity;
  const char* dashes;  // "" for a solid line
};
// Thinner than kContourAfter and drawn earlier, so where a contour did not change the solid line
// covers the dashed one.
constexpr LineStyle kContourBefore{1.6, 0.6, "6 4"};
constexpr LineStyle kContourAfter{2.8, 1.0, ""};
// The stroke's path goes under the contours after the events, as a wide translucent band, so
// that the edited contour can be seen following it; its mouse events go on top as dots.
constexpr LineStyle kStrokeBand{6.0, 0.45, ""};
constexpr const char* kStrokeColor = "#ff3fd2";
constexpr double kStrokeDotRadius = 1.5;
constexpr double kStrokeStartRadius = 4.5;
constexpr double kStrokeStartLineWidth = 1.5;
constexpr const char* kStrokeStartColor = "#ffffff";

// Makes text fit for element content and for double-quoted attributes; the single quote is left as
// it is. Line breaks are dropped with the other control characters, and only the tab is kept.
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
      // The cast matters where char is signed: the bytes of a UTF-8 sequence would be negative
      // there, compare as below 0x20 and be lost.
      default:
        // Control characters are not allowed in XML 1.0 text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        break;
    }
  }
  return out;
}

// Gives "#rrggbb" from components in 0 to 1, clamping what lies outside. For example {1.0, 0.84,
// 0.0} becomes 255, 214, 0 and so "#ffd600".
std::string colorOf(const Vec3& rgb) {
  std::ostringstream out;
  out << "#" << std::hex << std::setfill('0');
  // The width applies to the next output only, so it is set again for each component; hex and the
  // fill character stay set. Without the padding a component below 16 would give one digit and
  // shift the rest.
  for (double c : rgb)
    out << std::setw(2) << static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
  return out.str();
}

std::string number(double v) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(2) << v;
  std::string s = out.str();
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The fixed format puts a point before the decimals, so the loop above stops there at the latest
  // and 100.00 becomes "100", not "1". A small negative such as -0.001 ends as "-0", which the
  // last line turns into "0".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// A point far outside the world (a scene may place one at 1e308 mm) maps to an infinite device
// position, which has no place in an SVG attribute: such points are left out (ml::isFinite).
using ml::isFinite;

// Writes "x,y x,y ..." for the finite points. The neighbours of a point left out are joined
// directly, and an empty result tells the caller that there is nothing to draw.
std::string pointsAttribute(const std::vector<ml::Tvec2<double>>& devicePoints) {
  std::string out;
  for (const auto& p : devicePoints) {
    if (!isFinite(p)) continue;
    out += (out.empty() ? "" : " ") + number(p[0]) + "," + number(p[1]);
  }
  return out;
}

// Keeps one device point for each world point, in order, including those that are not finite;
// pointsAttribute drops these later.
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
  // The raster's rectangle is measured from the bottom of the view, while SVG wants the distance
  // of its upper edge from the top. With a view height of 512, a bottom of 100 and a height of
  // 300, top is 112.
  const double top = viewHeight - (raster.bottomDevice + raster.heightDevice);
  // A raster without pixels still has its rectangle, so a plain grey area marks where the slice
  // would lie.
  if (raster.pixels.empty()) {
    svg << "<rect x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
        << number(raster.widthDevice) << "\" height=\"" << number(raster.heightDevice)
        << "\" fill=\"" << kNoImageFill << "\"/>\n";
    return;
  }
  // With preserveAspectRatio "none" the image is stretched to exactly the device rectangle, so it
  // stays aligned with the contours even when its pixels are not square there.
  svg << "<image x=\"" << number(left) << "\" y=\"" << number(top) << "\" width=\""
      << number(raster.widthDevice) << "\" height=\"" << number(raster.heightDevice)
      << "\" preserveAspectRatio=\"none\" href=\"data:image/png;base64,"
      << base64(encodeGrayPng(raster.width, raster.height, raster.pixels)) << "\"/>\n";
}

// Opacity and dashes are written only when they differ from the SVG defaults. `color` goes in
// unescaped, so it has to be a plain colour value.
std::string styleAttributes(const LineStyle& style, const std::string& color) {
  std::ostringstream out;
  out << "stroke=\"" << color << "\" stroke-width=\"" << style.width << "\"";
  if (style.opacity < 1.0) out << " stroke-opacity=\"" << style.opacity << "\"";
  if (*style.dashes) out << " stroke-dasharray=\"" << style.dashes << "\"";
  return out.str();
}

// A closed contour becomes a polygon, which SVG joins from the last point back to the first; an
// open one stays a polyline. A snapshot without path points draws nothing.
void drawContour(std::ostringstream& svg, const Session& session, const ContourSnapshot& c,
                 const LineStyle& style) {
  const std::string points = pointsAttribute(toDevice(session, c.pathPointsWorld));
  if (points.empty()) return;
  svg << "<" << (c.closed ? "polygon" : "polyline") << " points=\"" << points << "\" fill=\"none\" "
      << styleAttributes(style, colorOf(c.color)) << " stroke-linejoin=\"round\"/>\n";
}

// A round world length (1, 2 or 5 times a power of ten) that shows as a readable bar.
double scaleBarLength(double pixelsPerUnit) {
  // Written as a negation so that NaN is refused along with zero and negative scales.
  if (!(pixelsPerUnit > 0.0)) return 0.0;
  // Tries 0.001, 0.002, 0.005, 0.01 and so on, and takes the first that is long enough. At 4
  // pixels per unit, 10 gives 40 pixels, which is too short, and 20 gives 80, so the result is 20.
  // Neighbouring lengths differ by a factor of at most 2.5, so a bar stays under 125 pixels unless
  // the very first length is already longer.
  for (double decade = 1e-3; decade < 1e7; decade *= 10.0) {
    for (double step : {1.0, 2.0, 5.0}) {
      if (step * decade * pixelsPerUnit >= kMinScaleBarPixels) return step * decade;
    }
  }
  // Even the largest length tried is too short; drawView takes 0 as no bar.
  return 0.0;
}

// The strokes as drawn: a band along each path (under the contours after the events), and the
// mouse events as dots with the start ringed (over them).
void drawStrokeBands(std::ostringstream& svg, const std::vector<StrokeDrawing>& strokes) {
  for (const StrokeDrawing& stroke : strokes) {
    const std::string points = pointsAttribute(stroke.devicePoints);
    if (points.empty()) continue;
    svg << "<polyline points=\"" << points << "\" fill=\"none\" "
        << styleAttributes(kStrokeBand, kStrokeColor)
        << " stroke-linejoin=\"round\" stroke-linecap=\"round\"/>\n";
  }
}

// The position is in whatever coordinates are open in `svg`: the flipped group in the view, plain
// picture pixels in the legend. A circle looks the same in both.
void drawStrokeStart(std::ostringstream& svg, double x, double y) {
  svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(y) << "\" r=\"" << kStrokeStartRadius
      << "\" fill=\"none\" stroke=\"" << kStrokeStartColor << "\" stroke-width=\""
      << kStrokeStartLineWidth << "\"/>\n";
}

void drawStrokeDot(std::ostringstream& svg, double x, double y) {
  svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(y) << "\" r=\"" << kStrokeDotRadius
      << "\" fill=\"" << kStrokeColor << "\"/>\n";
}

void drawStrokeEvents(std::ostringstream& svg, const std::vector<StrokeDrawing>& strokes) {
  for (const StrokeDrawing& stroke : strokes) {
    for (const auto& p : stroke.devicePoints)
      if (isFinite(p)) drawStrokeDot(svg, p[0], p[1]);
    // The ring comes after the stroke's own dots, so it lies on top of them. When the first point
    // is not finite the ring is left out, not moved to the next point.
    if (!stroke.devicePoints.empty() && isFinite(stroke.devicePoints.front()))
      drawStrokeStart(svg, stroke.devicePoints.front()[0], stroke.devicePoints.front()[1]);
  }
}

// The view: the slice, the contours before and after, the strokes, their numbers and a scale bar,
// clipped to the viewport.
void drawView(std::ostringstream& svg, const Session& session, const ReplayRun& run) {
  const ml::View2DSliceList& view = session.sliceList();
  const int W = view.getViewportWidth();
  const int H = view.getViewportHeight();
  svg << "<clipPath id=\"view\"><rect width=\"" << W << "\" height=\"" << H << "\"/></clipPath>\n"
      << "<g clip-path=\"url(#view)\">\n"
      << "<rect width=\"" << W << "\" height=\"" << H << "\" fill=\"" << kViewBackground
      << "\"/>\n";
  // Has to stay outside the flipped group below: drawSlice has already converted its position, and
  // the flip would turn the image upside down.
  drawSlice(svg, session, H);

  // Geometry in device coordinates: x right, y up from the lower left corner of the view.
  svg << "<g transform=\"translate(0 " << H << ") scale(1 -1)\">\n";
  // Contours marked `created` are skipped here and in the loop over run.after, so neither list
  // draws them.
  for (const ContourSnapshot& c : run.before)
    if (!c.created) drawContour(svg, session, c, kContourBefore);
  drawStrokeBands(svg, run.strokes);
  for (const ContourSnapshot& c : run.after)
    if (!c.created) drawContour(svg, session, c, kContourAfter);
  drawStrokeEvents(svg, run.strokes);
  // Ends the flipped group only; the clipped group stays open for the numbers and the scale bar.
  svg << "</g>\n";
  // Stroke numbers beside each stroke's start (text outside the flipped group reads upright).
  for (const StrokeDrawing& stroke : run.strokes) {
    const auto& start = stroke.devicePoints.front();
    if (!isFinite(start)) continue;
    // Undoes the flip by hand and moves the number 7 pixels right and 14 down, clear of the ring.
    // With H = 512, a start at (200, 100) puts the text at (207, 426).
    svg << "<text x=\"" << number(start[0] + 7) << "\" y=\"" << number(H - start[1] + 14)
        << "\" font-size=\"" << kTextFontSize << "\" fill=\"" << kTitleColor << "\">"
        << stroke.number << "</text>\n";
  }
  // Scale bar, lower left.
  const double unit = scaleBarLength(view.getDevicePixelsPerWorldUnitX());
  if (unit > 0.0) {
    // The drawn length follows from the rounded unit, so bar and label agree: 20 units at 4 pixels
    // each give a bar of 80 pixels.
    const double barPixels = unit * view.getDevicePixelsPerWorldUnitX();
    svg << "<rect x=\"12\" y=\"" << H - 20 << "\" width=\"" << number(barPixels)
        << "\" height=\"4\" fill=\"" << kTitleColor << "\"/>\n"
        << "<text x=\"12\" y=\"" << H - 26 << "\" font-size=\"" << kNoteFontSize << "\" fill=\""
        << kTitleColor << "\">" << number(unit) << " mm</text>\n";
  }
  svg << "</g>\n";
}

// Lines of text in the legend panel, one below the other.
class Legend {
 public:
  // `_y` is the baseline of the next line of text, so the first one lies at 16 + 14 = 30 pixels
  // from the top.
  Legend(std::ostringstream& svg, int left) : _svg(svg), _x0(left), _y(kPanelMarginPixels + 14) {}

  // Moves down by one full line whatever the font size. Anything that belongs beside this text
  // must therefore be drawn before the call.
  void text(const std::string& content, int size, const char* color, int indent = 0) {
    _svg << "<text x=\"" << _x0 + indent << "\" y=\"" << _y << "\" font-size=\"" << size
         << "\" fill=\"" << color << "\">" << xmlEscape(content) << "</text>\n";
    _y += kLineHeightPixels;
  }
  // Half a line; drawPicture's line count relies on two gaps making one line.
  void gap() { _y += kLineHeightPixels / 2; }
  // A short line in `style` before the next line of text.
  void swatch(const LineStyle& style, const char* color) {
    // Raised 5 pixels above the baseline, so that the sample runs through the middle of the
    // letters.
    _svg << "<line x1=\"" << _x0 << "\" y1=\"" << _y - 5 << "\" x2=\"" << _x0 + kSwatchLengthPixels
         << "\" y2=\"" << _y - 5 << "\" " << styleAttributes(style, color) << "/>\n";
  }
  void colorBox(const Vec3& color) {
    _svg << "<rect x=\"" << _x0 << "\" y=\"" << _y - 11 << "\" width=\"12\" height=\"12\" fill=\""
         << colorOf(color) << "\"/>\n";
  }
  // For drawing on top of the current swatch. Read it and swatchY before the next text(), which
  // moves `_y` on to the following line.
  double swatchMiddleX() const { return _x0 + kSwatchLengthPixels / 2; }
  double swatchY() const { return _y - 5; }

 private:
  // The same stream that drawLegend writes its dot and ring to, so these land in the document
  // between the legend's own elements.
  std::ostringstream& _svg;
  int _x0;
  int _y;
};

void drawLegend(std::ostringstream& svg, const Session& session, const ReplayRun& run,
                const std::string& title) {
  const ml::View2DSliceList& view = session.sliceList();
  Legend legend(svg, view.getViewportWidth() + kPanelMarginPixels);
  legend.text(title, kTitleFontSize, kTitleColor);
  std::ostringstream viewLine;
  viewLine << orientationName(session.scene().view.orientation) << " slice " << view.getSlice()
           << ", " << view.getViewportWidth() << " x " << view.getViewportHeight() << " px, zoom "
           << number(view.getZoom());
  legend.text(viewLine.str(), kNoteFontSize, kNoteColor);
  legend.gap();

  legend.swatch(kContourBefore, kSwatchContourColor);
  legend.text("contour before the events", kTextFontSize, kTextColor, kSwatchTextIndentPixels);
  legend.swatch(kContourAfter, kSwatchContourColor);
  legend.text("contour after the events", kTextFontSize, kTextColor, kSwatchTextIndentPixels);
  legend.swatch(kStrokeBand, kStrokeColor);
  // Written after the band, so that the dot shows on top of it as it does in the view.
  drawStrokeDot(svg, legend.swatchMiddleX(), legend.swatchY());
  legend.text("stroke as drawn (dots: mouse events)", kTextFontSize, kTextColor,
              kSwatchTextIndentPixels);
  drawStrokeStart(svg, legend.swatchMiddleX(), legend.swatchY());
  legend.text("where the stroke starts", kTextFontSize, kTextColor, kSwatchTextIndentPixels);
  legend.gap();

  legend.text("Contours", kTextFontSize, kTitleColor);
  const std::size_t listedContours = std::min<std::size_t>(run.before.size(), kMaxContoursListed);
  for (std::size_t i = 0; i < listedContours; ++i) {
    const ContourSnapshot& before = run.before[i];
    legend.colorBox(before.color);
    // Matched by scene id, not by position, since the list after the events may have lost
    // contours. A missing one gives null, which contourChangeText words as "removed".
    legend.text(contourChangeText(before, findContour(run.after, before.id)), kListFontSize,
                kTextColor, kListIndentPixels);
  }
  // With 13 contours, 10 are listed and this line says "... and 3 more".
  if (run.before.size() > listedContours)
    legend.text("... and " + std::to_string(run.before.size() - listedContours) + " more",
                kTextFontSize, kNoteColor, kListIndentPixels);
  legend.gap();

  legend.text("Strokes", kTextFontSize, kTitleColor);
  if (run.strokes.empty()) legend.text("none", kTextFontSize, kNoteColor, kListIndentPixels);
  const std::size_t listedStrokes = std::min<std::size_t>(run.strokes.size(), kMaxStrokesListed);
  for (std::size_t i = 0; i < listedStrokes; ++i) {
    const StrokeDrawing& stroke = run.strokes[i];
    // Every result other than Applied gets the refused colour; outcomeText supplies the wording.
    legend.text(std::to_string(stroke.number) + ": " + std::to_string(stroke.devicePoints.size()) +
                    " mouse events, " + outcomeText(stroke.outcome),
                kTextFontSize,
                stroke.outcome.result == EditResult::Applied ? kAppliedColor : kRefusedColor,
                kListIndentPixels);
  }
  if (run.strokes.size() > listedStrokes)
    legend.text("... and " + std::to_string(run.strokes.size() - listedStrokes) + " more",
                kTextFontSize, kNoteColor, kListIndentPixels);
  legend.gap();

  const SceneFields& f = session.scene().fields;
  legend.text(std::string("filter: ") + (f.filteringOn ? "on, along " + f.filterMode : "off") +
                  "; refuse crossings: " + (f.discardIntersectingContours ? "on" : "off"),
              kNoteFontSize, kNoteColor);
}

}  // namespace

std::string drawPicture(const Session& session, const ReplayRun& run, const std::string& title) {
  const ml::View2DSliceList& view = session.sliceList();
  const std::size_t listedContours = std::min<std::size_t>(run.before.size(), kMaxContoursListed);
  const std::size_t listedStrokes = std::min<std::size_t>(run.strokes.size(), kMaxStrokesListed);
  // Must follow drawLegend. Title, view line, four samples, two headings and the filter line make
  // 9 lines, and four half-line gaps add 2; the twelfth leaves room for a "none" or "more" line.
  // Two contours and one stroke give 15 lines, or 332 pixels with the margins, so a view 512
  // pixels high decides the height.
  const int panelLines = 12 + static_cast<int>(listedContours + listedStrokes);
  const int totalHeight =
      std::max(view.getViewportHeight(), 2 * kPanelMarginPixels + panelLines * kLineHeightPixels);
  const int totalWidth = view.getViewportWidth() + kPanelWidthPixels;

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << totalWidth << "\" height=\""
      << totalHeight << "\" viewBox=\"0 0 " << totalWidth << " " << totalHeight
      << "\" font-family=\"" << kFont << "\">\n"
      << "<title>" << xmlEscape(title) << "</title>\n"
      << "<rect width=\"" << totalWidth << "\" height=\"" << totalHeight << "\" fill=\""
      << kPanelBackground << "\"/>\n";
  // The view paints its own background over the left part of the panel colour, and its clip keeps
  // long contours out of the legend.
  drawView(svg, session, run);
  drawLegend(svg, session, run, title);
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace braxcso
