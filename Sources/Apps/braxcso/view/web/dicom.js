// The controls for an image or contours read from DICOM files: the window menu, the structure
// set's name and counts, and saving the structure set. Its ROIs are listed by rois.js.
import { $ } from './dom.js';
import { showError, showStatus } from './panel.js';
import { enqueue, post } from './requests.js';
import { gesture, state } from './state.js';
import { updateWindowFields } from './windowing.js';
import { count } from './words.js';

// The window menu (the file's own window and, for CT, the usual presets), shown only for an image
// read from DICOM files.
function windowValue(w) {
  return w ? `${w[0]},${w[1]}` : 'range';
}
export function updateDicomPanel() {
  updateWindowFields();
  $('windowSection').hidden = !state.image.values;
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
  $('structureSetName').textContent = `${dicom.structureSet}: ${count(state.rois.length, 'ROI')}, `
    + `${count(state.contours.length, 'contour')}, `
    + `${state.contours.filter((c) => c.edited).length} edited. Saving downloads ${dicom.saveName}.`;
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
    showStatus(`Saved ${state.dicom.saveName}: ${count(Number(edited), 'edited contour')}, new SOP Instance UID `
      + `${response.headers.get('X-SOP-Instance-UID')}. The files opened are unchanged.`, 'note');
  }).catch((error) => showError(new Error(`The structure set was not saved: ${error.message}`)));
});
