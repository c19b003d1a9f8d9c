// The ROIs in the panel: one row per ROI (number, name, colour, how many contours, volume) with
// show/hide and a fill opacity, and the contours of the chosen ROI by slice. A structure set of
// thousands of contours stays a short list: only the chosen ROI's contours are listed.
// The page keeps the ROIs' looks itself; the server knows nothing of them.
import { $ } from './dom.js';
import { cssColor, draw } from './draw.js';
import { chooseContour, sliceText } from './panel.js';
import { state } from './state.js';
import { areaText, count, lengthText, volumeText } from './words.js';

// Fill opacity a ROI starts with: outlines only.
const DEFAULT_FILL = 0;
// How each ROI is drawn, by a key that keeps ROIs of one name apart: { hidden, fill }.
const looks = new Map();
let chosenRoi = null;   // key of the ROI whose contours are listed
let lastSelected = null;
// The contour list's first rows are made at once, the rest in batches between frames, so that a
// ROI of thousands of contours does not hold up drawing; a newer list stops an older one's batches.
const ROWS_AT_ONCE = 200;
const ROWS_PER_BATCH = 500;
let listMade = 0;
function listContours(rows) {
  listMade += 1;
  const made = listMade;
  const list = $('contours');
  list.replaceChildren(...rows.slice(0, ROWS_AT_ONCE).map(contourRow));
  const addFrom = (first) => {
    if (made !== listMade || first >= rows.length) return;
    list.append(...rows.slice(first, first + ROWS_PER_BATCH).map(contourRow));
    setTimeout(() => addFrom(first + ROWS_PER_BATCH));
  };
  setTimeout(() => addFrom(ROWS_AT_ONCE));
}

function roiKey(roi) {
  return `${roi.number === null ? '-' : roi.number}/${roi.name}`;
}
function looksOf(roi) {
  const key = roiKey(roi);
  if (!looks.has(key)) looks.set(key, { hidden: false, fill: DEFAULT_FILL });
  return looks.get(key);
}
// A contour's ROI: the one of its ROI Number, else (a scene file's contour) the one of its label.
let roiIndexFor = null;
let roiIndexOf = new Map();
function roiOf(c) {
  if (roiIndexFor !== state.rois) {
    roiIndexFor = state.rois;
    roiIndexOf = new Map(state.rois.map((r) => [r.number === null ? `-/${r.name}` : r.number, r]));
  }
  return roiIndexOf.get(c.roi === null ? `-/${c.label}` : c.roi);
}
// Whether contour `c` is drawn, and the opacity of its fill (0: outline only).
export function isShown(c) {
  return !looksOf(roiOf(c)).hidden;
}
export function fillOf(c) {
  return c.closed ? looksOf(roiOf(c)).fill : 0;
}
export function roiName(roi) {
  if (roi.number === null && !roi.name) return 'Contours';
  return roi.number === null ? roi.name : `${roi.number} ${roi.name || '(no name)'}`;
}

// With a ROI hidden, a click picks among the contours shown only, as the server picks among all:
// the outline nearest the click within PICK_RADIUS_PIXELS, else the smallest closed contour
// around it. The id, or null; undefined when nothing is hidden (the server picks).
const PICK_RADIUS_PIXELS = 6;
function distanceToSegment([px, py], [ax, ay], [bx, by]) {
  const [dx, dy] = [bx - ax, by - ay];
  const l2 = dx * dx + dy * dy;
  const t = l2 > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / l2)) : 0;
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}
function encloses(path, [x, y]) {
  let inside = false;
  for (let i = 0, j = path.length - 1; i < path.length; j = i, i += 1) {
    const [xi, yi] = path[i];
    const [xj, yj] = path[j];
    if ((yi > y) !== (yj > y) && x < xj + ((y - yi) * (xi - xj)) / (yj - yi)) inside = !inside;
  }
  return inside;
}
function shoelace(path) {
  return Math.abs(path.reduce((sum, [x, y], i) => {
    const [nx, ny] = path[(i + 1) % path.length];
    return sum + x * ny - nx * y;
  }, 0)) / 2;
}
export function pickShown(at) {
  if (![...looks.values()].some((l) => l.hidden)) return undefined;
  const shown = state.contours.filter((c) => c.path.length > 0 && isShown(c));
  let best = null;
  let bestDistance = PICK_RADIUS_PIXELS;
  // Paths come flat ([x0, y0, x1, y1, ...]); here, on a click, as points.
  const points = new Map(shown.map((c) => [c, Array.from({ length: c.path.length / 2 },
    (_, i) => [c.path[2 * i], c.path[2 * i + 1]])]));
  for (const c of shown) {
    const path = points.get(c);
    const ends = c.closed ? path.length : path.length - 1;
    let d = path.length === 1 ? Math.hypot(at[0] - path[0][0], at[1] - path[0][1]) : Infinity;
    for (let i = 0; i < ends; i += 1) d = Math.min(d, distanceToSegment(at, path[i], path[(i + 1) % path.length]));
    if (d <= bestDistance && (best === null || d < bestDistance)) [best, bestDistance] = [c, d];
  }
  if (best) return best.id;
  const around = shown.filter((c) => c.closed && points.get(c).length >= 3 && encloses(points.get(c), at));
  around.sort((a, b) => shoelace(points.get(a)) - shoelace(points.get(b)));
  return around.length ? around[0].id : null;
}

function roiRow(roi, index) {
  const look = looksOf(roi);
  const row = document.createElement('li');
  row.dataset.roi = String(index);
  row.dataset.name = roi.name;
  if (roiKey(roi) === chosenRoi) row.classList.add('chosen');
  if (look.hidden) row.classList.add('hidden-roi');
  const shown = document.createElement('input');
  shown.type = 'checkbox';
  shown.className = 'shown';
  shown.checked = !look.hidden;
  shown.title = 'Show or hide this ROI';
  shown.addEventListener('click', (event) => event.stopPropagation());
  shown.addEventListener('change', () => {
    look.hidden = !shown.checked;
    row.classList.toggle('hidden-roi', look.hidden);
    draw();
  });
  const swatch = document.createElement('span');
  swatch.className = 'swatch';
  swatch.style.background = cssColor(roi.color);
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = roiName(roi);  // names come from files: text, never markup
  const meta = document.createElement('span');
  meta.className = 'meta';
  meta.textContent = [count(roi.contours, 'contour'), volumeText(roi.volumeMm3)].filter(Boolean).join(' · ');
  const fill = document.createElement('input');
  fill.type = 'range';
  fill.className = 'fill';
  fill.min = '0';
  fill.max = '100';
  fill.value = String(Math.round(look.fill * 100));
  fill.title = 'Fill opacity (0: outline only)';
  fill.setAttribute('aria-label', `Fill opacity of ${roiName(roi)}`);
  fill.addEventListener('click', (event) => event.stopPropagation());
  fill.addEventListener('input', () => {
    look.fill = Number(fill.value) / 100;
    draw();
  });
  row.append(shown, swatch, name, meta, fill);
  row.addEventListener('click', () => {
    chosenRoi = roiKey(roi);
    updateRois();
  });
  return row;
}

function contourRow(c) {
  const item = document.createElement('li');
  item.dataset.id = c.id;
  if (c.selected) item.classList.add('selected');
  if (c.path.length === 0) item.classList.add('off-slice');
  const name = document.createElement('span');
  name.textContent = c.label ? `${c.label} · ${c.id}` : `Contour ${c.id}`;
  const meta = document.createElement('span');
  meta.className = 'meta';
  meta.textContent = [sliceText(c), count(c.seeds, 'seed'), areaText(c.measure.areaMm2),
    c.edited ? 'edited' : '',
    c.editable ? '' : (c.lockReason ? `locked: ${c.lockReason}` : 'locked'), c.flat ? '' : 'not flat']
    .filter(Boolean).join(' · ');
  item.append(name, meta);
  item.addEventListener('click', () => chooseContour(c));
  return item;
}

// Redraws the ROI list and the chosen ROI's contours from the state.
export function updateRois() {
  const selected = state.contours.find((c) => c.selected);
  // A newly selected contour (a click on the canvas) brings its ROI into the list.
  if (selected && selected.id !== lastSelected) chosenRoi = roiKey(roiOf(selected));
  lastSelected = selected ? selected.id : null;
  if (!state.rois.some((r) => roiKey(r) === chosenRoi)) chosenRoi = state.rois.length ? roiKey(state.rois[0]) : null;

  $('roiList').replaceChildren(...state.rois.map(roiRow));
  const chosen = state.contours.filter((c) => roiKey(roiOf(c)) === chosenRoi);
  const order = state.slice.number !== null ? -1 : 1;
  const sliceOf = (c) => (c.slices ? c.slices[0] : Infinity);
  chosen.sort((a, b) => order * (sliceOf(a) - sliceOf(b)) || a.id - b.id);
  listContours(chosen);
  const roi = state.rois.find((r) => roiKey(r) === chosenRoi);
  $('contoursTitle').textContent = roi ? `Contours of ${roiName(roi)}, by slice` : 'Contours';
  updateMeasure(selected);
}

// The selected contour's measures.
function updateMeasure(c) {
  const box = $('measure');
  if (!c) {
    box.textContent = '';
    return;
  }
  const parts = [`Contour ${c.id}`];
  if (c.measure.areaMm2 !== null) parts.push(`area ${areaText(c.measure.areaMm2)}`);
  parts.push(`${c.closed ? 'perimeter' : 'length'} ${lengthText(c.measure.perimeterMm)}`);
  box.textContent = parts.join(' · ');
}
