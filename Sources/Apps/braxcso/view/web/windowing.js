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

// Only the latest window of a drag goes out, one request at a time.
let wanted = null;
let queued = false;
export function sendWindow(window) {
  wanted = window;
  if (queued) return;
  queued = true;
  enqueue(async () => {
    queued = false;
    applyState(await api('POST', '/api/view', { window: wanted }));
  }).catch(showError);
}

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

// ---- Cursor readout: one request at a time; a position that comes meanwhile waits for it.
let asked = null;
let busy = false;
export function readout(devicePos) {
  asked = devicePos;
  if (busy) return;
  busy = true;
  const at = asked;
  asked = null;
  api('POST', '/api/probe', { device: at })
    .then((r) => { $('cursor').textContent = readoutText(r); })
    .catch(() => {})
    .finally(() => {
      busy = false;
      if (asked) readout(asked);
    });
}
function readoutText(r) {
  const where = `(${r.world.map((v) => v.toFixed(1)).join(', ')}) mm`;
  if (!r.voxel) return `${where} · outside the image`;
  const ct = state && state.image.modality === 'CT';
  const value = r.value === null ? ''
    : ` · value ${ct ? `${Math.round(r.value)} HU` : (+r.value).toPrecision(4)}`;
  return `${where} · voxel (${r.voxel.join(', ')})${value}`;
}
