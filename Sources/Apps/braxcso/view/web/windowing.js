// Window and level by hand: Ctrl+drag on the canvas (right: wider, up: higher level), typed centre
// and width, beside the presets menu (dicom.js). And the cursor readout, which says HU on CT and
// is asked again when the slice changes under a still pointer.
import { $ } from './dom.js';
import { showError } from './panel.js';
import { api, enqueue } from './requests.js';
import { applyState, gesture, state } from './state.js';

// A drag across this many pixels changes the window by its own width (and the level likewise).
const DRAG_PIXELS_PER_WIDTH = 400;
const MIN_WIDTH = 1e-6;

// The window to start from: the one shown, else the first preset; null when neither.
function currentWindow() {
  if (state.image.window) return state.image.window.slice();
  const preset = state.image.windows[0];
  return preset ? [preset.center, preset.width] : null;
}

// Calls `job` with the latest value only, one call at a time: values that come while a call is
// on its way wait, and only the last of them goes next.
function latestOnly(job) {
  let latest;
  let waiting = false;
  let running = false;
  const run = () => {
    running = true;
    waiting = false;
    Promise.resolve(job(latest)).catch(() => {}).finally(() => {
      running = false;
      if (waiting) run();
    });
  };
  return (value) => {
    latest = value;
    waiting = true;
    if (!running) run();
  };
}

// The windows of a drag go out in the request queue, the latest only.
export const sendWindow = latestOnly((window) => enqueue(() => api('POST', '/api/view', { window }))
  .then(applyState, showError));

// A Ctrl+drag: the gesture to start, or null when the image has no values or no window to start
// from.
export function windowGesture(client) {
  if (!state.image.values) return null;
  const from = currentWindow();
  return from ? { kind: 'window', client, from } : null;
}
export function moveWindowGesture(g, client) {
  const [center, width] = g.from;
  const dx = client[0] - g.client[0];
  const dy = g.client[1] - client[1];
  // Four digits are finer than a drag can tell, and read well in the menu.
  sendWindow([+(center + (dy * width) / DRAG_PIXELS_PER_WIDTH).toPrecision(4),
    +Math.max(MIN_WIDTH, width * Math.exp(dx / DRAG_PIXELS_PER_WIDTH)).toPrecision(4)]);
}

// The typed centre and width: shown from the state, sent on change.
export function updateWindowFields() {
  const shown = state.image.values;
  $('windowTyped').hidden = !shown;
  if (!shown) return;
  const w = state.image.window;
  for (const [id, k] of [['windowCenter', 0], ['windowWidth', 1]]) {
    if (document.activeElement !== $(id)) $(id).value = w ? String(+w[k].toPrecision(6)) : '';
  }
}
function typed() {
  const center = Number($('windowCenter').value);
  const width = Number($('windowWidth').value);
  if ($('windowCenter').value === '' || $('windowWidth').value === '' || !Number.isFinite(center)
      || !(width > 0)) {
    showError(new Error('a window needs a centre and a width above 0'));
    return;
  }
  if (!gesture) sendWindow([center, width]);
}
for (const id of ['windowCenter', 'windowWidth']) $(id).addEventListener('change', typed);

// ---- Cursor readout: beside the request queue (it changes nothing), the latest position only.
export const readout = latestOnly((devicePos) => api('POST', '/api/probe', { device: devicePos })
  .then((r) => { $('cursor').textContent = readoutText(r); }));
function readoutText(r) {
  const where = `(${r.world.map((v) => v.toFixed(1)).join(', ')}) mm`;
  if (!r.voxel) return `${where} · outside the image`;
  const ct = state && state.image.modality === 'CT';
  const value = r.value === null ? ''
    : ` · value ${ct ? `${Math.round(r.value)} HU` : (+r.value).toPrecision(4)}`;
  return `${where} · voxel (${r.voxel.join(', ')})${value}`;
}
