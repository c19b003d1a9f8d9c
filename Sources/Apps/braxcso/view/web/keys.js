// The keyboard shortcuts and the help that lists them.
import { $ } from './dom.js';
import { changeSlice, goToEnd } from './controls.js';
import { abandonPan, cancelStroke } from './mouse.js';
import { gesture } from './state.js';

const help = $('help');

function toggleHelp() {
  if (help.open) help.close();
  else help.show();
}
$('helpButton').addEventListener('click', toggleHelp);
$('helpClose').addEventListener('click', () => help.close());

// Shortcuts work wherever the focus is, except where typing means text.
function isTextField(element) {
  if (element instanceof HTMLTextAreaElement || (element && element.isContentEditable)) return true;
  return element instanceof HTMLInputElement
    && !['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'range', 'color'].includes(element.type);
}
document.addEventListener('keydown', (event) => {
  if (isTextField(event.target)) return;
  const key = event.key.toLowerCase();
  const ctrl = event.ctrlKey || event.metaKey;
  if (event.key === 'Escape') {
    if (help.open) help.close();
    else if (gesture && gesture.kind === 'stroke') cancelStroke();
    else if (gesture) abandonPan();
    else return;
  } else if (ctrl && key === 'z' && !event.shiftKey) {
    // Mid-stroke, undo means the stroke: it goes, and the edits before it stay.
    if (gesture && gesture.kind === 'stroke') cancelStroke('stroke-undone');
    else if (!gesture) $('undo').click();
  } else if (ctrl && (key === 'y' || (key === 'z' && event.shiftKey))) {
    if (!gesture) $('redo').click();
  } else if (ctrl || event.altKey || event.target instanceof HTMLSelectElement
      || (event.target instanceof HTMLInputElement && event.target.type === 'range')) {
    return;  // the browser's own shortcuts, and a menu's or a slider's own keys
  } else if (event.key === '?') {
    toggleHelp();
  } else if (event.key === 'PageUp' || event.key === 'ArrowUp') {
    changeSlice(-1);
  } else if (event.key === 'PageDown' || event.key === 'ArrowDown') {
    changeSlice(1);
  } else if (event.key === 'Home' || event.key === 'End') {
    goToEnd(event.key === 'Home' ? 0 : 1);
  } else if (event.key === '+' || event.key === '=') {
    $('zoomIn').click();
  } else if (event.key === '-') {
    $('zoomOut').click();
  } else if (event.key === '0') {
    $('resetView').click();
  } else {
    return;
  }
  event.preventDefault();
});
