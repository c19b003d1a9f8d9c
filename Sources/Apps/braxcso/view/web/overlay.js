// What is drawn over the slice besides the contours: the patient directions at the edges, the
// legend of the preview's colours, the ROIs' fills and the preview itself. The preview's outline
// is white over a black halo, a style no ROI colour can take (a ROI is drawn in one colour), and
// lies above the stroke; the part a release replaces stays red.
import { $ } from './dom.js';
import { cssColor } from './draw.js';
import { preview, state, stroke } from './state.js';

const REPLACED_COLOR = 'rgba(255,92,92,0.8)';
const PREVIEW_LINE = '#ffffff';
const PREVIEW_HALO = '#000000';
export const STROKE_COLOR = '#ff3fd2';

const EDGES = ['left', 'right', 'top', 'bottom'];

// The edge letters and the legend, from the state and the preview.
export function updateOverlay() {
  const edges = state.edges;
  for (const edge of EDGES) {
    const box = $(`edge-${edge}`);
    box.textContent = edges ? edges[edge] : '';
  }
  $('legend').hidden = !(stroke && stroke.length > 0);
}

// The closed contours' fills, under their outlines: `contours` in drawing order, `fillOf` the
// opacity of each (0: none), `trace` the path tracer of draw.js (flat device coordinates to the
// canvas path it returns).
export function drawFills(ctx, contours, fillOf, trace) {
  for (const c of contours) {
    const fill = fillOf(c);
    if (!(fill > 0)) continue;
    const path = trace(c.path, true);
    ctx.globalAlpha = fill;
    ctx.fillStyle = cssColor(c.color);
    ctx.fill(path);
  }
  ctx.globalAlpha = 1;
}

// A contour of one point (a marker ROI) has no line to draw: a cross in its colour marks it.
const POINT_MARK_PIXELS = 6;
export function drawPointMarks(ctx, contours, toCanvas) {
  ctx.setLineDash([]);
  for (const c of contours) {
    if (c.path.length !== 2) continue;
    const [x, y] = toCanvas([c.path[0], c.path[1]]);
    ctx.beginPath();
    ctx.moveTo(x - POINT_MARK_PIXELS, y);
    ctx.lineTo(x + POINT_MARK_PIXELS, y);
    ctx.moveTo(x, y - POINT_MARK_PIXELS);
    ctx.lineTo(x, y + POINT_MARK_PIXELS);
    ctx.strokeStyle = cssColor(c.color);
    ctx.lineWidth = c.selected ? 2.6 : 1.8;
    ctx.stroke();
  }
}

// The preview: the part each contour loses in red, then the contour as a release would make it,
// white on a black halo. Drawn after the stroke, so that it lies above it. The replaced part is a
// wide red band with a dashed black centre line, so that a red ROI's outline is never taken for it.
// `trace` is draw.js's path tracer, `tracePreview` the one that gives a preview's new path.
export function drawPreview(ctx, trace, tracePreview) {
  updateOverlay();
  if (!preview || !preview.contours) return;
  ctx.setLineDash([]);
  for (const p of preview.contours) {
    for (const section of p.replaced) {
      const path = trace(section, false);
      ctx.strokeStyle = REPLACED_COLOR;
      ctx.lineWidth = 7;
      ctx.stroke(path);
      ctx.setLineDash([4, 4]);
      ctx.strokeStyle = PREVIEW_HALO;
      ctx.lineWidth = 1.5;
      ctx.stroke(path);
      ctx.setLineDash([]);
    }
  }
  for (const p of preview.contours) {
    const path = tracePreview(p);
    ctx.strokeStyle = PREVIEW_HALO;
    ctx.lineWidth = 4.5;
    ctx.stroke(path);
    ctx.strokeStyle = PREVIEW_LINE;
    ctx.lineWidth = 1.8;
    ctx.stroke(path);
  }
}
