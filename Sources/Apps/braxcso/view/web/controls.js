// The buttons and settings of the toolbar and the panel: slice, zoom and reset, undo and redo,
// the tool settings, and opening a scene file.
import { $ } from './dom.js';
import { BUTTON_ZOOM_STEP, refreshReadout, zoomAbout } from './mouse.js';
import { showError, showStatus } from './panel.js';
import { api, enqueue, followStage, post, sendView } from './requests.js';
import {
  applyState, gesture, height, initialView, setInitialView, setView, state, width,
} from './state.js';
import { seriesEnds, sliceAfter } from './words.js';

// The slice asked for last, while its requests are on their way: steps that come faster than the
// answers (a spun wheel) add up from it rather than from the slice last shown.
let wantedSlice = null;
let sliceRequests = 0;
// Shows the slice with scene index `slice` (clamped into the image); false when nothing is sent.
export function goToSlice(slice) {
  if (!state || gesture) return false;
  const target = Math.min(state.view.slices - 1, Math.max(0, slice));
  if (target === (wantedSlice !== null ? wantedSlice : state.view.slice)) return false;
  wantedSlice = target;
  sliceRequests += 1;
  post('/api/view', { slice: target }).finally(() => {
    sliceRequests -= 1;
    if (sliceRequests === 0) wantedSlice = null;
    refreshReadout();
  });
  return true;
}
// `step` slices on in the series' own order (negative: back).
export function changeSlice(step) {
  if (!state) return false;
  return goToSlice(sliceAfter(state.slice, wantedSlice !== null ? wantedSlice : state.view.slice, step));
}
// The series' first (`end` 0) or last (1) slice.
export function goToEnd(end) {
  if (state) goToSlice(seriesEnds(state.slice)[end]);
}
$('sliceDown').addEventListener('click', () => changeSlice(-1));
$('sliceUp').addEventListener('click', () => changeSlice(1));
// Zooming moves the view, which the server refuses while a stroke is drawn: the page's view
// would then no longer be where the mouse events land.
$('zoomIn').addEventListener('click', () => { if (!gesture) zoomAbout(BUTTON_ZOOM_STEP, [width / 2, height / 2]); });
$('zoomOut').addEventListener('click', () => { if (!gesture) zoomAbout(1 / BUTTON_ZOOM_STEP, [width / 2, height / 2]); });
$('resetView').addEventListener('click', () => {
  if (!initialView || gesture) return;
  setView({ zoom: initialView.zoom, pan: initialView.pan.slice() });
  sendView();
});
$('undo').addEventListener('click', () => post('/api/undo', {}, 'Undone: the contours are back as they were before the last edit.'));
$('redo').addEventListener('click', () => post('/api/redo', {}, 'Redone.'));
for (const id of ['filteringOn', 'discardIntersectingContours']) {
  $(id).addEventListener('change', (event) => post('/api/fields', { [id]: event.target.checked }));
}
$('filterMode').addEventListener('change', (event) => post('/api/fields', { filterMode: event.target.value }));

$('openScene').addEventListener('click', () => $('sceneFile').click());
$('sceneFile').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  // The largest scene file the server opens, from its limits.
  const limit = state ? state.limits.maxSceneFileBytes : Infinity;
  if (file.size > limit) {
    const mib = Number((limit / (1024 * 1024)).toFixed(1));
    showStatus(`Error: ${file.name} is larger than a scene file may be (${mib} MiB).`, 'refused');
    return;
  }
  let text;
  try {
    text = await file.text();
  } catch (error) {
    showError(new Error(`${file.name} was not opened: it cannot be read (${error.message})`));
    return;
  }
  enqueue(() => api('POST', '/api/open', undefined, text))
    .then((next) => {
      setInitialView(null);
      applyState(next);
      showStatus(`Opened ${file.name}.`, 'note');
      followStage();
    })
    .catch((error) => showError(new Error(`${file.name} was not opened: ${error.message}`)));
});
