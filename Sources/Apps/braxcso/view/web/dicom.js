// The controls for an image or contours read from DICOM files: the window menu, the structure
// set's ROIs, and saving the structure set.
import { $ } from './dom.js';
import { chooseContour, showError, showStatus } from './panel.js';
import { enqueue, post } from './requests.js';
import { gesture, state } from './state.js';

// The window menu (the file's own window and, for CT, the usual presets) and the structure set's
// ROIs, shown only for an image or contours read from DICOM files.
function windowValue(w) {
  return w ? `${w[0]},${w[1]}` : 'range';
}
export function updateDicomPanel() {
  const windows = state.image.windows;
  $('windowRow').hidden = windows.length === 0;
  const menu = $('window');
  menu.replaceChildren();
  for (const w of [...windows, null]) {
    const option = document.createElement('option');
    option.value = windowValue(w && [w.center, w.width]);
    option.textContent = w ? `${w.name} (${w.center} / ${w.width})` : 'whole range of the slice';
    menu.append(option);
  }
  menu.value = windowValue(state.image.window);
  if (menu.selectedIndex < 0) {
    const option = document.createElement('option');
    option.value = windowValue(state.image.window);
    option.textContent = `${state.image.window[0]} / ${state.image.window[1]}`;
    menu.prepend(option);
    menu.value = option.value;
  }

  const dicom = state.dicom;
  const hasSet = Boolean(dicom && dicom.structureSet);
  $('saveStructureSet').hidden = !hasSet;
  $('structureSetSection').hidden = !hasSet;
  if (!hasSet) return;
  $('structureSetName').textContent = `${dicom.structureSet}: ${state.contours.length} contour(s), `
    + `${state.contours.filter((c) => c.edited).length} edited. Saving downloads ${dicom.saveName}.`;
  const rois = $('roi');
  const labels = [...new Set(state.contours.map((c) => c.label))];
  const chosen = state.contours.find((c) => c.selected);
  rois.replaceChildren();
  for (const label of ['', ...labels]) {
    const option = document.createElement('option');
    option.value = label;
    option.textContent = label || '(choose a ROI)';
    rois.append(option);
  }
  rois.value = chosen ? chosen.label : '';
  const label = $('structureSetLabel');
  if (document.activeElement !== label && !label.dataset.changed) label.value = dicom.label || '';
}

$('structureSetLabel').addEventListener('input', (event) => {
  event.target.dataset.changed = 'yes';
});
$('window').addEventListener('change', (event) => {
  const value = event.target.value;
  post('/api/view', { window: value === 'range' ? null : value.split(',').map(Number) });
});
// A ROI chosen: its contour on the shown slice, else the one nearest to it.
$('roi').addEventListener('change', (event) => {
  if (!state || !event.target.value) return;
  const slice = state.view.slice;
  const distance = (c) => (c.slices ? Math.min(Math.abs(c.slices[0] - slice), Math.abs(c.slices[1] - slice)) : Infinity);
  const candidates = state.contours.filter((c) => c.label === event.target.value);
  candidates.sort((a, b) => distance(a) - distance(b));
  if (candidates.length > 0 && !candidates[0].selected) chooseContour(candidates[0]);
});
// The server makes the file in a temporary file of its own and sends it; the browser saves it
// where its user says. The page names no place on the server's machine.
$('saveStructureSet').addEventListener('click', () => {
  if (!state || !state.dicom || gesture) return;
  enqueue(async () => {
    const response = await fetch('/api/rtstruct', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ label: $('structureSetLabel').value }),
    });
    if (!response.ok) {
      const reply = await response.json().catch(() => ({}));
      throw new Error(reply.error || `${response.status} ${response.statusText}`);
    }
    const blob = await response.blob();
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = state.dicom.saveName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
    const edited = response.headers.get('X-Edited-Contours');
    showStatus(`Saved ${state.dicom.saveName}: ${edited} edited contour(s), new SOP Instance UID `
      + `${response.headers.get('X-SOP-Instance-UID')}. The files opened are unchanged.`, 'note');
  }).catch((error) => showError(new Error(`The structure set was not saved: ${error.message}`)));
});
