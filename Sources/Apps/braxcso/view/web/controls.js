// The buttons and settings of the toolbar and the panel: slice, zoom and reset, undo and redo,
// the tool settings, and opening a scene file.
import { $ } from './dom.js';
import { BUTTON_ZOOM_STEP, zoomAbout } from './mouse.js';
import { showError, showStatus } from './panel.js';
import { api, enqueue, followStage, post, sendView } from './requests.js';
import {
  applyState, gesture, height, initialView, setInitialView, setView, state, width,
} from './state.js';

// The largest scene file the server opens (its limit for scene files).
const MAX_SCENE_FILE_BYTES = 16 * 1024 * 1024;

export function changeSlice(step) {
  if (!state || gesture) return;
  const slice = state.view.slice + step;
  if (slice < 0 || slice >= state.view.slices) return;
  post('/api/view', { slice });
}
$('sliceDown').addEventListener('click', () => changeSlice(-1));
$('sliceUp').addEventListener('click', () => changeSlice(1));
$('zoomIn').addEventListener('click', () => zoomAbout(BUTTON_ZOOM_STEP, [width / 2, height / 2]));
$('zoomOut').addEventListener('click', () => zoomAbout(1 / BUTTON_ZOOM_STEP, [width / 2, height / 2]));
$('resetView').addEventListener('click', () => {
  if (!initialView) return;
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
  if (file.size > MAX_SCENE_FILE_BYTES) {
    showStatus(`Error: ${file.name} is larger than a scene file may be (16 MiB).`, 'refused');
    return;
  }
  const text = await file.text();
  enqueue(() => api('POST', '/api/open', undefined, text))
    .then((next) => {
      setInitialView(null);
      applyState(next);
      showStatus(`Opened ${file.name}.`, 'note');
      followStage();
    })
    .catch((error) => showError(new Error(`${file.name} was not opened: ${error.message}`)));
});
