// The panel beside the canvas: the status line, the slice, undo and tool settings, the list of
// contours (choosing one selects it) and the history.
import { updateDicomPanel } from './dicom.js';
import { $ } from './dom.js';
import { updateOverlay } from './overlay.js';
import { post } from './requests.js';
import { updateRois } from './rois.js';
import { gesture, preview, state } from './state.js';
import { contourSlices, count, orientationText, sliceLabel } from './words.js';

const statusBox = $('status');

// ---- Messages. The status line holds one line; the whole text is in its tooltip.
const OUTCOMES = {
  applied: () => ['Edit applied: the contour now follows your stroke.', 'applied'],
  refused: (reason) => [`Edit refused: ${reason || 'the plug-in refused the stroke'}. `
    + 'The contour is unchanged.', 'refused'],
  'no-selection': () => ['Nothing selected: click a contour first, then draw on it.', 'note'],
  'not-editable': () => ['The selected contour is locked (not editable); select another one.', 'note'],
  cancelled: () => ['Stroke cancelled: nothing changed.', 'note'],
  'stroke-undone': () => ['Ctrl+Z cancelled the stroke being drawn; the edits before it stay.', 'note'],
};
export function showStatus(text, kind) {
  statusBox.textContent = text;
  statusBox.title = text;
  statusBox.className = 'status ' + (kind || '');
}
export function showOutcome(outcome, reason) {
  const [text, kind] = OUTCOMES[outcome] ? OUTCOMES[outcome](reason) : ['Stroke ended.', ''];
  showStatus(text, kind);
  statusBox.dataset.outcome = outcome || '';
}
export function showPreview() {
  statusBox.dataset.outcome = '';
  if (!preview) {
    showStatus('Drawing: drag along the part to redraw; release to apply, Esc to cancel.', '');
  } else if (preview.outcome === 'applied' && preview.wholeContour) {
    showStatus('Release replaces the WHOLE contour by your stroke: its two ends meet the contour '
      + 'at one point. Esc cancels.', 'warning');
  } else if (preview.outcome === 'applied') {
    showStatus('Release now and the contour follows your stroke (the part it replaces in red); '
      + 'Esc cancels.', '');
  } else if (preview.outcome === 'refused') {
    showStatus(`Release now and the edit is refused: ${preview.reason}.`, 'refused');
  } else {
    showStatus(OUTCOMES[preview.outcome] ? OUTCOMES[preview.outcome]()[0] : 'Drawing.', 'note');
  }
  statusBox.dataset.preview = !preview ? '' : preview.wholeContour ? 'whole-contour'
    : preview.outcome || '';
}
export function showError(error) {
  showStatus('Error: ' + error.message, 'refused');
}

export function sliceText(c) {
  return contourSlices(c, state.slice);
}

export function updatePanel() {
  const v = state.view;
  $('sliceLabel').textContent = sliceLabel(state.slice);
  const [first, last] = [v.slice <= 0, v.slice >= v.slices - 1];
  // "Slice −" and "Slice +" step in the series' own order, which a DICOM series runs backwards.
  $('sliceDown').disabled = state.slice.number !== null ? last : first;
  $('sliceUp').disabled = state.slice.number !== null ? first : last;
  $('undo').disabled = state.history.undo === 0;
  $('redo').disabled = state.history.redo === 0;
  $('history').textContent = `${count(state.history.undo, 'edit')} to undo, ${state.history.redo} to redo`;
  $('filteringOn').checked = state.fields.filteringOn;
  $('filterMode').value = state.fields.filterMode;
  $('discardIntersectingContours').checked = state.fields.discardIntersectingContours;

  updateRois();
  updateDicomPanel();
  updateOverlay();

  const steps = $('historyList');
  steps.replaceChildren();
  state.history.done.forEach((what, i) => {
    const item = document.createElement('li');
    item.textContent = what;
    if (i === state.history.done.length - 1) item.classList.add('current');
    steps.append(item);
  });
  for (const what of state.history.undone) {
    const item = document.createElement('li');
    item.textContent = what;
    item.classList.add('undone');
    steps.append(item);
  }
  $('readout').textContent = `${orientationText(v.orientation, state.slice)} · zoom ${v.zoom.toFixed(2)} · `
    + `${count(state.contours.filter((c) => c.path.length > 0).length, 'contour')} on this slice`;
}

// ---- Selection.
export function select(body, message) {
  return post('/api/select', body, (next) => {
    const chosen = next.contours.find((c) => c.selected);
    if (!chosen) return 'No contour selected. Click a contour to select it.';
    if (message) return message(chosen, next);
    if (!chosen.editable) {
      return `Contour ${chosen.id} selected; it is locked and cannot be edited`
        + (chosen.lockReason ? `: ${chosen.lockReason}.` : '.');
    }
    return `Contour ${chosen.id} selected. Now press on it and drag along the part to redraw.`;
  });
}
// A contour chosen from the list: on another slice, the view moves there first.
// A contour already selected is chosen again (its slice shown), never deselected. When the slice
// change fails, nothing is selected: the error stays on the status line.
export function chooseContour(c) {
  if (!state || gesture) return;
  const slices = state.view.slices;
  if (c.path.length === 0 && c.flat && c.slices && c.slices[0] >= 0 && c.slices[0] < slices) {
    const where = sliceText(c);
    post('/api/view', { slice: c.slices[0] }).then((moved) => moved && select({ id: c.id },
      (chosen) => `Contour ${chosen.id} selected; the view moved to ${where}, where it lies.`));
    return;
  }
  select({ id: c.id }, (chosen) => {
    if (!chosen.flat) {
      return `Contour ${chosen.id} selected; it is not flat (${sliceText(chosen)}) and is drawn `
        + 'dotted on those slices.';
    }
    if (chosen.path.length === 0) {
      return `Contour ${chosen.id} selected; it lies on ${sliceText(chosen)}, outside the image's `
        + `slices 0–${slices - 1}.`;
    }
    return `Contour ${chosen.id} selected. Now press on it and drag along the part to redraw.`;
  });
}
