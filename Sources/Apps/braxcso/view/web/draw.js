// Canvas drawing: the slice, the contours, the stroke and its preview, and the scale bar, in the
// view the page shows (device coordinates: origin lower left, y up).
import { canvas } from './dom.js';
import {
  drawFills, drawPointMarks, drawPreview, STROKE_COLOR,
} from './overlay.js';
import { sliceText } from './panel.js';
import { fillOf, isShown } from './rois.js';
import { height, preview, sliceImage, state, stroke, view, width } from './state.js';

// The scale bar gets a round length that shows as at least this many pixels.
const MIN_SCALE_BAR_PIXELS = 60;
const REFUSED_COLOR = '#ff5c5c';
const NO_IMAGE_COLOR = '#2a2d31';

const ctx = canvas.getContext('2d');

// The canvas covers the viewport (device pixels are CSS pixels) with a backing store of the
// screen's own pixels, so that it stays sharp on HiDPI screens.
export function sizeCanvas() {
  const dpr = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * dpr);
  canvas.height = Math.round(height * dpr);
  canvas.style.width = width + 'px';
  canvas.style.height = height + 'px';
  draw();
}

export function cssColor(rgb) {
  return `rgb(${rgb.map((c) => Math.round(Math.min(1, Math.max(0, c)) * 255)).join(',')})`;
}
// Canvas pixels from device coordinates; while the page's view runs ahead of the server's,
// the difference is applied as the view would apply it.
export function toCanvas(p) {
  let [x, y] = p;
  if (view && state && (view.zoom !== state.view.zoom || view.pan[0] !== state.view.pan[0]
      || view.pan[1] !== state.view.pan[1])) {
    const k = view.zoom / state.view.zoom;
    const cx = width / 2;
    const cy = height / 2;
    x = cx + view.pan[0] + k * (x - cx - state.view.pan[0]);
    y = cy + view.pan[1] + k * (y - cy - state.view.pan[1]);
  }
  return [x, height - y];
}
// A path (flat device coordinates) as the canvas draws it, with the points that fall within
// DECIMATION_PIXELS of the last one kept left out: a contour of 100,000 points costs what the
// pixels it covers cost. Kept per path and view, so that a frame draws what it has made before.
const DECIMATION_PIXELS = 0.5;
const traced = new WeakMap();
function viewKey() {
  return view && state ? `${width},${height},${view.zoom},${view.pan},${state.view.zoom},${state.view.pan}`
    : '';
}
function pathOf(points, closed) {
  const key = `${viewKey()},${closed}`;
  const known = traced.get(points);
  if (known && known.key === key) return known.path;
  const path = new Path2D();
  const n = points.length / 2;
  let lastX = 0;
  let lastY = 0;
  for (let i = 0; i < n; i++) {
    const [x, y] = toCanvas([points[2 * i], points[2 * i + 1]]);
    if (i === 0) path.moveTo(x, y);
    else if (i === n - 1 || Math.abs(x - lastX) >= DECIMATION_PIXELS
      || Math.abs(y - lastY) >= DECIMATION_PIXELS) path.lineTo(x, y);
    else continue;
    lastX = x;
    lastY = y;
  }
  if (closed) path.closePath();
  traced.set(points, { key, path });
  return path;
}
let currentPath = null;
function tracePath(points, closed) {
  currentPath = pathOf(points, closed);
  return currentPath;
}
function strokePath() {
  ctx.stroke(currentPath);
}

// Drawing waits for the next frame, so that any number of changes in one frame cost one drawing.
let frameAsked = false;
export function draw() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(() => {
    frameAsked = false;
    drawNow();
  });
}

function drawNow() {
  if (!state || !width) return;
  const dpr = canvas.width / width;
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, width, height);

  const [left, bottom, w, h] = state.image.rect;
  const [x0, y0] = toCanvas([left, bottom + h]);
  const [x1, y1] = toCanvas([left + w, bottom]);
  if (state.image.values && sliceImage) {
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(sliceImage, x0, y0, x1 - x0, y1 - y0);
  } else {
    ctx.fillStyle = NO_IMAGE_COLOR;
    ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
  }

  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
  const previewed = new Map(((preview && preview.contours) || []).map((p) => [p.id, p]));
  const shown = state.contours.filter((c) => c.path.length > 0 && isShown(c));
  drawFills(ctx, shown, fillOf, tracePath);
  drawPointMarks(ctx, shown, toCanvas);
  // Unselected first, the selected one on top; a contour not in one plane is dotted.
  for (const c of [...shown.filter((s) => !s.selected), ...shown.filter((s) => s.selected)]) {
    const dash = !c.flat ? [2, 5] : c.editable ? [] : [6, 4];
    ctx.globalAlpha = previewed.has(c.id) ? 0.35 : c.selected ? 1 : 0.8;
    if (c.selected) {
      ctx.setLineDash([]);
      tracePath(c.path, c.closed);
      ctx.strokeStyle = 'rgba(255,255,255,0.35)';
      ctx.lineWidth = 7;
      strokePath();
    }
    ctx.setLineDash(dash);
    tracePath(c.path, c.closed);
    ctx.strokeStyle = cssColor(c.color);
    ctx.lineWidth = c.selected ? 2.6 : 1.6;
    strokePath();
    ctx.globalAlpha = 1;
    if (!c.flat) {
      const [lx, ly] = toCanvas([c.path[0], c.path[1]]);
      ctx.font = '11px "DejaVu Sans", sans-serif';
      ctx.fillStyle = cssColor(c.color);
      ctx.textAlign = 'left';
      ctx.fillText(`contour ${c.id}: not flat (${sliceText(c)})`, lx + 6, ly - 6);
    }
  }
  ctx.setLineDash([]);
  if (stroke && stroke.length > 0) {
    const refused = preview && preview.outcome === 'refused';
    ctx.setLineDash(refused ? [5, 4] : []);
    tracePath(stroke, false);
    ctx.strokeStyle = refused ? REFUSED_COLOR : STROKE_COLOR;
    ctx.lineWidth = 2.5;
    strokePath();
    ctx.setLineDash([]);
    const [sx, sy] = toCanvas([stroke[0], stroke[1]]);
    ctx.beginPath();
    ctx.arc(sx, sy, 4.5, 0, 2 * Math.PI);
    ctx.strokeStyle = '#fff';
    ctx.lineWidth = 1.5;
    ctx.stroke();
  }
  drawPreview(ctx, tracePath);
  drawScaleBar();
}

function drawScaleBar() {
  const pixelsPerMm = state.view.pixelsPerMm * (view ? view.zoom / state.view.zoom : 1);
  if (!(pixelsPerMm > 0)) return;
  let length = 0;
  for (let decade = 1e-3; decade < 1e7 && !length; decade *= 10) {
    for (const step of [1, 2, 5]) {
      if (step * decade * pixelsPerMm >= MIN_SCALE_BAR_PIXELS) {
        length = step * decade;
        break;
      }
    }
  }
  if (!length) return;
  const bar = length * pixelsPerMm;
  const x = width - bar - 14;
  const y = height - 16;
  ctx.fillStyle = '#fff';
  ctx.fillRect(x, y, bar, 3);
  ctx.font = '12px "DejaVu Sans", sans-serif';
  ctx.textAlign = 'center';
  ctx.fillText(`${+length.toPrecision(3)} mm`, x + bar / 2, y - 6);
}
