// Canvas drawing: the slice, the contours, the stroke and its preview, and the scale bar, in the
// view the page shows (device coordinates: origin lower left, y up).
import { canvas } from './dom.js';
import {
  drawFills, drawPointMarks, drawPreview, STROKE_COLOR,
} from './overlay.js';
import { sliceText } from './panel.js';
import { fillOf, isShown } from './rois.js';
import { followSlice, slicePicture } from './picture.js';
import { height, preview, state, stroke, view, width } from './state.js';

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
  // A screen of another pixel density wants another picture.
  if (state) followSlice(state);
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
// pixels it covers cost. Kept per path and view, so that a frame draws what it has made before;
// with the indices and canvas positions of the points it keeps, from which a preview's path is
// made without going over the held path again.
const DECIMATION_PIXELS = 0.5;
const traced = new WeakMap();
function viewKey() {
  return view && state ? `${width},${height},${view.zoom},${view.pan},${state.view.zoom},${state.view.pan}`
    : '';
}
function tracedOf(points, closed) {
  const key = `${viewKey()},${closed}`;
  const known = traced.get(points);
  if (known && known.key === key) return known;
  const path = new Path2D();
  const n = points.length / 2;
  const kept = [];
  const xy = [];
  let lastX = 0;
  let lastY = 0;
  for (let i = 0; i < n; i++) {
    const [x, y] = toCanvas([points[2 * i], points[2 * i + 1]]);
    if (i === 0) path.moveTo(x, y);
    else if (i === n - 1 || Math.abs(x - lastX) >= DECIMATION_PIXELS
      || Math.abs(y - lastY) >= DECIMATION_PIXELS) path.lineTo(x, y);
    else continue;
    kept.push(i);
    xy.push(x, y);
    lastX = x;
    lastY = y;
  }
  if (closed) path.closePath();
  const made = { key, path, kept: Int32Array.from(kept), xy: Float64Array.from(xy) };
  traced.set(points, made);
  return made;
}
function pathOf(points, closed) {
  return tracedOf(points, closed).path;
}
let currentPath = null;
function tracePath(points, closed) {
  currentPath = pathOf(points, closed);
  return currentPath;
}
function strokePath() {
  ctx.stroke(currentPath);
}

// The first index in the ascending `kept` that is at least `index`.
function firstKeptFrom(kept, index) {
  let low = 0;
  let high = kept.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (kept[mid] < index) low = mid + 1;
    else high = mid;
  }
  return low;
}
// The canvas path of the contour a preview `p` would make (state.js: p.held, the path the page
// holds, and the section that goes, as indices into it): without wrap the held points before the
// section, the inserted ones, the held points after it; with wrap the held points between the
// section's ends, then the inserted ones. The held points come from the held path's drawing
// (those it keeps), so that a preview costs the pixels it covers and not the contour's points;
// the held points on either side of the section are drawn as they are.
function previewPathOf(p) {
  if (!p.held) return pathOf(p.inserted, p.closed);
  const { kept, xy } = tracedOf(p.held, p.closed);
  const n = p.held.length / 2;
  const path = new Path2D();
  let started = false;
  const to = (x, y) => {
    if (started) path.lineTo(x, y);
    else path.moveTo(x, y);
    started = true;
  };
  const heldPoint = (i) => to(...toCanvas([p.held[2 * i], p.held[2 * i + 1]]));
  // Held points first .. last, both drawn, and the kept ones between them.
  const heldRun = (first, last) => {
    if (first > last) return;
    heldPoint(first);
    for (let k = firstKeptFrom(kept, first + 1); k < kept.length && kept[k] < last; k++) {
      to(xy[2 * k], xy[2 * k + 1]);
    }
    if (last > first) heldPoint(last);
  };
  const inserted = () => {
    for (let i = 0; i < p.inserted.length / 2; i++) {
      to(...toCanvas([p.inserted[2 * i], p.inserted[2 * i + 1]]));
    }
  };
  const low = Math.min(p.start, p.end);
  const high = Math.max(p.start, p.end);
  if (p.wraps) {
    heldRun(low + 1, high - 1);
    inserted();
  } else {
    heldRun(0, low - 1);
    inserted();
    heldRun(high + 1, n - 1);
  }
  if (p.closed) path.closePath();
  return path;
}

// Drawing waits for the next frame, so that any number of changes in one frame cost one drawing.
// What lies under the stroke (the slice and the contours) is drawn into a layer of its own, and
// only again after a draw(): a frame that only the stroke and its preview changed (drawMoving)
// copies the layer and draws those over it.
let frameAsked = false;
let layerStale = true;
export function draw() {
  layerStale = true;
  drawMoving();
}
export function drawMoving() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(() => {
    frameAsked = false;
    drawNow();
  });
}

const layer = document.createElement('canvas');
const layerCtx = layer.getContext('2d');
let layerKey = '';

function drawNow() {
  if (!state || !width) return;
  const dpr = canvas.width / width;
  const previewed = new Map(((preview && preview.contours) || []).map((p) => [p.id, p]));
  const key = `${canvas.width},${canvas.height},${[...previewed.keys()]}`;
  if (layerStale || key !== layerKey) {
    layer.width = canvas.width;
    layer.height = canvas.height;
    layerCtx.setTransform(dpr, 0, 0, dpr, 0, 0);
    drawUnderStroke(layerCtx, previewed);
    layerStale = false;
    layerKey = key;
  }
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.drawImage(layer, 0, 0);
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.lineJoin = 'round';
  ctx.lineCap = 'round';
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
  drawPreview(ctx, tracePath, previewPathOf);
  drawScaleBar();
}

// The slice and the contours (those a preview changes faint), onto `c`.
function drawUnderStroke(c, previewed) {
  c.fillStyle = '#000';
  c.fillRect(0, 0, width, height);

  const [left, bottom, w, h] = state.image.rect;
  const picture = state.image.values ? slicePicture() : null;
  if (picture) {
    // The part of the slice the picture shows, in columns and rows of the whole slice.
    const [columns, rows, l, t, r, b] = picture.region;
    const [x0, y0] = toCanvas([left + (w * l) / columns, bottom + h - (h * t) / rows]);
    const [x1, y1] = toCanvas([left + (w * r) / columns, bottom + h - (h * b) / rows]);
    c.imageSmoothingEnabled = true;
    c.drawImage(picture.bitmap, x0, y0, x1 - x0, y1 - y0);
  } else {
    const [x0, y0] = toCanvas([left, bottom + h]);
    const [x1, y1] = toCanvas([left + w, bottom]);
    c.fillStyle = NO_IMAGE_COLOR;
    c.fillRect(x0, y0, x1 - x0, y1 - y0);
  }

  c.lineJoin = 'round';
  c.lineCap = 'round';
  const shown = state.contours.filter((k) => k.path.length > 0 && isShown(k));
  drawFills(c, shown, fillOf, tracePath);
  drawPointMarks(c, shown, toCanvas);
  // Unselected first, the selected one on top; a contour not in one plane is dotted.
  for (const k of [...shown.filter((s) => !s.selected), ...shown.filter((s) => s.selected)]) {
    const dash = !k.flat ? [2, 5] : k.editable ? [] : [6, 4];
    c.globalAlpha = previewed.has(k.id) ? 0.35 : k.selected ? 1 : 0.8;
    if (k.selected) {
      c.setLineDash([]);
      c.strokeStyle = 'rgba(255,255,255,0.35)';
      c.lineWidth = 7;
      c.stroke(pathOf(k.path, k.closed));
    }
    c.setLineDash(dash);
    c.strokeStyle = cssColor(k.color);
    c.lineWidth = k.selected ? 2.6 : 1.6;
    c.stroke(pathOf(k.path, k.closed));
    c.globalAlpha = 1;
    if (!k.flat) {
      const [lx, ly] = toCanvas([k.path[0], k.path[1]]);
      c.font = '11px "DejaVu Sans", sans-serif';
      c.fillStyle = cssColor(k.color);
      c.textAlign = 'left';
      c.fillText(`contour ${k.id}: not flat (${sliceText(k)})`, lx + 6, ly - 6);
    }
  }
  c.setLineDash([]);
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
