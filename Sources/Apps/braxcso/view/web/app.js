// The viewer page: draws the state the server sends (device coordinates: origin lower left,
// y up) and sends it the mouse events, one request at a time and in order. This module wires the
// others: the controls, the mouse and the keys hook themselves up as they load.
import './controls.js';
import './dicom.js';
import './keys.js';
import './mouse.js';
import { stage } from './dom.js';
import { showError, showStatus } from './panel.js';
import { api, enqueue, followStage, takeState } from './requests.js';
import { applyState } from './state.js';

new ResizeObserver(followStage).observe(stage);
window.addEventListener('resize', followStage);

// The whole state comes streamed from GET; then a stroke an earlier page left open (it was
// reloaded mid-stroke) ends here, without an edit, and its answer brings what that changed.
enqueue(async () => {
  applyState(await api('GET', '/api/state'));
  return takeState(await api('POST', '/api/cancel', {}));
})
  .then((first) => {
    followStage();
    const chosen = first.contours.find((c) => c.selected);
    if (first.dicom && first.dicom.valuesProblem) showError(new Error(first.dicom.valuesProblem));
    else showStatus(chosen ? `Contour ${chosen.id} is selected. Drag along the part of it to redraw.`
      : 'Click a contour to select it.', '');
  })
  .catch(showError);
