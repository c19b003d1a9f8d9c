// What the page knows: the state from the server, kept up to date from the changes each answer
// carries, and what the page does with it. The other modules read these bindings; they change
// them only through the functions below. Paths are Float64Arrays of device coordinates:
// [x0, y0, x1, y1, ...], never changed in place (draw.js keeps each one's drawing).
import { draw, sizeCanvas } from './draw.js';
import { updatePanel } from './panel.js';
import { followSlice } from './picture.js';
import { viewQueued } from './requests.js';

export let state = null;       // the last state from the server
export let stroke = null;      // the processor's stroke, device points, while one is drawn
export let preview = null;     // what a release now would do, while a stroke is drawn
export let initialView = null; // zoom and pan as the scene had them, for "Reset view"
export let view = null;        // zoom and pan as the page wants them (may run ahead of the server)
export let gesture = null;
export let width = 0;          // the view's viewport, device pixels
export let height = 0;

export function setStroke(next) { stroke = next; }
// A preview names, per contour it would change, the section of its path that goes (start, end,
// wraps, as the plug-in's splice finds it) and the points put in its place; the path it would
// get is the held path (`held`, the page's own, not copied) with the section's points replaced
// by the inserted ones, which draw.js traces from the held path's drawing.
export function setPreview(next) {
  preview = next;
  if (!next || !state) return;
  for (const p of next.contours || []) {
    const c = state.contours.find((k) => k.id === p.id);
    p.closed = c ? c.closed : false;
    p.held = c ? c.path : null;
  }
}

// `pieces` (flat arrays, read as one) cut at flat position `offset`: the pieces before it and
// those after it, a piece that straddles it split into two views of itself.
function cut(pieces, offset) {
  const before = [];
  const after = [];
  let seen = 0;
  for (const p of pieces) {
    if (seen + p.length <= offset) before.push(p);
    else if (seen >= offset) after.push(p);
    else {
      before.push(p.subarray(0, offset - seen));
      after.push(p.subarray(offset - seen));
    }
    seen += p.length;
  }
  return [before, after];
}
// `pieces` turned so that flat position `offset` comes first.
function turned(pieces, offset) {
  const [before, after] = cut(pieces, offset);
  return after.concat(before);
}
// What a path edit makes of `path`: turned by `shift` points, `remove` points at `at` replaced by
// `insert`, then turned back so that its last `unshift` points come first; the turns and the
// splice are worked out on views of the two arrays, and the result is copied once.
function editedPath(path, { shift, unshift, at, remove, insert }) {
  const n = path.length / 2;
  const from = shift && shift < n ? turned([path], 2 * shift) : [path];
  const [head, rest] = cut(from, 2 * at);
  const inserted = insert instanceof Float64Array ? insert : Float64Array.from(insert);
  let pieces = head.concat([inserted], cut(rest, 2 * remove)[1]);
  const m = n - remove + inserted.length / 2;
  if (unshift && unshift < m) pieces = turned(pieces, 2 * (m - unshift));
  const out = new Float64Array(2 * m);
  let filled = 0;
  for (const p of pieces) {
    out.set(p, filled);
    filled += p.length;
  }
  return out;
}

// Brings the contours up to `next`: all of them when it is a whole state, else the page's own
// with those it names changed, added or removed (and put in its order when it gives one). False
// when `next` holds the changes since a revision the page does not hold.
function mergeContours(next) {
  if (next.since === null) return true;
  if (!state || state.document !== next.document || state.revision !== next.since) return false;
  const byId = new Map(state.contours.map((c) => [c.id, c]));
  for (const id of next.removed) byId.delete(id);
  const added = [];
  for (const c of next.contours) {
    const was = byId.get(c.id);
    if (!was) added.push(c.id);
    // A contour whose path changed in part comes with what changed of it.
    if (c.pathEdit) {
      if (!was) return false;
      c.path = editedPath(was.path, c.pathEdit);
      delete c.pathEdit;
    }
    byId.set(c.id, c);
  }
  const order = next.order || state.contours.map((c) => c.id).concat(added);
  next.contours = order.filter((id) => byId.has(id)).map((id) => byId.get(id));
  return true;
}

// What the page must tell the server with each request: the revision it holds and who it is.
// A page keeps its name over a reload (sessionStorage), so that it can end its own stroke.
export const pageName = (() => {
  let name = sessionStorage.getItem('braxcso-page');
  if (!name) {
    name = Array.from(crypto.getRandomValues(new Uint8Array(12)),
      (b) => b.toString(16).padStart(2, '0')).join('');
    sessionStorage.setItem('braxcso-page', name);
  }
  return name;
})();
export function clientQuery() {
  const held = state ? `document=${state.document}&since=${state.revision}&` : '';
  return `${held}page=${pageName}`;
}
export function setInitialView(next) { initialView = next; }
export function setView(next) { view = next; }
export function setGesture(next) { gesture = next; }

// ---- State.
// Returns false, changing nothing, when `next` holds changes the page cannot apply (the caller
// then asks for the whole state).
export function applyState(next) {
  if (!mergeContours(next)) return false;
  // The ROI list comes only with changed contours; between those it stays as it was.
  if (next.rois === null && state) next.rois = state.rois;
  // The server's limits come with the whole state only.
  if (next.limits === null && state) next.limits = state.limits;
  state = next;
  stroke = next.stroke;
  if (!next.drawing) preview = null;
  if (!initialView) initialView = { zoom: next.view.zoom, pan: next.view.pan.slice() };
  if (!viewQueued) view = { zoom: next.view.zoom, pan: next.view.pan.slice() };
  const [w, h] = next.view.viewport;
  if (w !== width || h !== height) {
    width = w;
    height = h;
    sizeCanvas();
  }
  followSlice(next);
  updatePanel();
  draw();
  document.body.dataset.ready = '1';
  return true;
}
