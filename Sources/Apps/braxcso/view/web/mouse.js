// The mouse on the canvas: a click selects, a left drag draws a stroke, a right, middle or
// Shift drag pans, a Ctrl drag sets window and level, the wheel turns the slices and Ctrl+wheel
// (or a pinch) zooms about the pointer.
import { changeSlice } from './controls.js';
import { $, canvas } from './dom.js';
import { select, showOutcome, showPreview } from './panel.js';
import { pickShown } from './rois.js';
import { followStage, noteMove, post, sendEvent, sendView } from './requests.js';
import {
  gesture, height, setGesture, setPreview, setStroke, state, view, width,
} from './state.js';
import { moveWindowGesture, readout, windowGesture } from './windowing.js';

// A left press that moves less than this (CSS pixels) before its release is a click, which
// selects; only a press that moves farther starts a stroke.
const CLICK_SLOP_PIXELS = 3;
// Zoom factor per wheel notch (100 units of deltaY); the zoom stays within the server's limits. A
// wheel notch turns one slice; a touchpad's small deltas add up to one from half a notch.
const WHEEL_ZOOM_STEP = 1.2;
export const BUTTON_ZOOM_STEP = 1.25;
const WHEEL_NOTCH = 100;
const WHEEL_LINE_PIXELS = 33;

// Where the pointer is over the canvas (device position), for the readout after a slice change.
let pointerAt = null;
export function refreshReadout() {
  if (pointerAt && !gesture) readout(pointerAt);
}

// Ends a pan or a window drag without a pointer release (Esc): the view stays where it went.
export function abandonPan() {
  setGesture(null);
  canvas.classList.remove('panning');
  followStage();
}

// Ends the stroke being drawn without an edit; the status line says `outcome` (see panel.js).
export function cancelStroke(outcome = 'cancelled') {
  setGesture(null);
  setStroke(null);
  setPreview(null);
  canvas.classList.remove('panning');
  post('/api/cancel', {}).then((next) => {
    if (next) showOutcome(outcome, null);
  });
}

// ---- Mouse.
function devicePosOf(event) {
  const rect = canvas.getBoundingClientRect();
  const x = (event.clientX - rect.left) * (width / rect.width);
  const y = (event.clientY - rect.top) * (height / rect.height);
  return [x, height - y];
}

canvas.addEventListener('pointerdown', (event) => {
  if (!state || gesture) return;
  canvas.setPointerCapture(event.pointerId);
  const at = devicePosOf(event);
  const client = [event.clientX, event.clientY];
  if (event.button === 0 && (event.ctrlKey || event.metaKey)) {
    // Ctrl+drag sets the window; without a window to start from it does nothing.
    const g = windowGesture(client);
    if (g) setGesture(g);
  } else if (event.button === 0 && !event.shiftKey && !event.altKey) {
    setGesture({ kind: 'pending', start: at, last: at, client });
  } else if (event.button <= 2) {
    setGesture({ kind: 'pan', client, pan: view.pan.slice() });
    canvas.classList.add('panning');
  }
  event.preventDefault();
});
canvas.addEventListener('pointermove', (event) => {
  const at = devicePosOf(event);
  pointerAt = at;
  if (!gesture) {
    readout(at);
    return;
  }
  if (gesture.kind === 'window') {
    moveWindowGesture(gesture, [event.clientX, event.clientY]);
    return;
  }
  if (gesture.kind === 'pan') {
    view.pan = [gesture.pan[0] + (event.clientX - gesture.client[0]),
      gesture.pan[1] - (event.clientY - gesture.client[1])];
    sendView();
    return;
  }
  if (gesture.kind === 'pending') {
    const moved = Math.hypot(event.clientX - gesture.client[0], event.clientY - gesture.client[1]);
    if (moved < CLICK_SLOP_PIXELS) return;
    gesture.kind = 'stroke';
    $('cursor').textContent = '';
    showPreview();
    sendEvent('press', gesture.start);
  }
  // Every position the pointer passed since the last event, not only the last one of the frame.
  const passed = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
  for (const e of passed.length > 0 ? passed : [event]) {
    gesture.last = devicePosOf(e);
    sendEvent('drag', gesture.last);
  }
  noteMove();
});
function endGesture(event, lost) {
  if (!gesture) return;
  const g = gesture;
  setGesture(null);
  canvas.classList.remove('panning');
  if (g.kind === 'stroke') {
    if (lost) return cancelStroke();
    // The release comes where the last drag was, so that it does what the preview showed.
    const at = devicePosOf(event);
    if (at[0] !== g.last[0] || at[1] !== g.last[1]) sendEvent('drag', at);
    sendEvent('release', at);
  } else if (g.kind === 'pending' && !lost) {
    const shown = pickShown(g.start);
    select(shown === undefined ? { device: g.start } : { id: shown });
  }
  // A window resized during a stroke is caught up once the stroke is released.
  if (g.kind === 'pan' || g.kind === 'stroke') followStage();
}
canvas.addEventListener('pointerup', (event) => endGesture(event, false));
canvas.addEventListener('pointercancel', (event) => endGesture(event, true));
canvas.addEventListener('lostpointercapture', (event) => endGesture(event, true));
canvas.addEventListener('pointerleave', () => {
  pointerAt = null;
  if (!gesture) $('cursor').textContent = '';
});
canvas.addEventListener('contextmenu', (event) => event.preventDefault());

export function zoomAbout(factor, devicePos) {
  if (!view || !state) return;
  const { minZoom, maxZoom } = state.limits;
  const zoom = Math.min(maxZoom, Math.max(minZoom, view.zoom * factor));
  // Keep the point under the pointer where it is: the view scales about the viewport centre
  // plus the pan.
  const k = zoom / view.zoom;
  const cx = width / 2;
  const cy = height / 2;
  view.pan = [devicePos[0] - cx - k * (devicePos[0] - cx - view.pan[0]),
    devicePos[1] - cy - k * (devicePos[1] - cy - view.pan[1])];
  view.zoom = zoom;
  sendView();
}
let wheelTurned = 0;
canvas.addEventListener('wheel', (event) => {
  event.preventDefault();
  if (!state || gesture) return;
  const delta = event.deltaMode === 1 ? event.deltaY * WHEEL_LINE_PIXELS
    : event.deltaMode === 2 ? event.deltaY * WHEEL_NOTCH : event.deltaY;
  if (event.ctrlKey || event.metaKey) {
    zoomAbout(Math.pow(WHEEL_ZOOM_STEP, -delta / WHEEL_NOTCH), devicePosOf(event));
    return;
  }
  wheelTurned += delta;
  if (Math.abs(wheelTurned) < WHEEL_NOTCH / 2) return;
  const notches = Math.sign(wheelTurned) * Math.max(1, Math.round(Math.abs(wheelTurned) / WHEEL_NOTCH));
  wheelTurned = 0;
  changeSlice(notches);
}, { passive: false });
