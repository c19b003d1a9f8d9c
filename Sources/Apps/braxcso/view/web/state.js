// What the page knows: the last state from the server and what the page does with it. The other
// modules read these bindings; they change them only through the functions below.
import { draw, sizeCanvas } from './draw.js';
import { updatePanel } from './panel.js';
import { viewQueued } from './requests.js';

export let state = null;       // the last state from the server
export let stroke = null;      // the processor's stroke, device points, while one is drawn
export let preview = null;     // what a release now would do, while a stroke is drawn
export let initialView = null; // zoom and pan as the scene had them, for "Reset view"
export let view = null;        // zoom and pan as the page wants them (may run ahead of the server)
export let sliceImage = null;
let sliceKey = '';
export let gesture = null;
export let width = 0;          // the view's viewport, device pixels
export let height = 0;

export function setStroke(next) { stroke = next; }
export function setPreview(next) { preview = next; }
export function setInitialView(next) { initialView = next; }
export function setView(next) { view = next; }
export function setGesture(next) { gesture = next; }

// ---- State.
export function applyState(next) {
  state = next;
  stroke = next.stroke;
  if (!next.drawing) preview = null;
  if (!initialView) initialView = { zoom: next.view.zoom, pan: next.view.pan.slice() };
  if (!viewQueued) view = { zoom: next.view.zoom, pan: next.view.pan.slice() };
  const [w, h] = next.view.viewport;
  if (w !== width || h !== height) {
    width = w;
    height = h;
    sizeCanvas();
  }
  const windowKey = next.image.window ? next.image.window.join(',') : 'range';
  const key = `${next.document}/${next.view.orientation}/${next.view.slice}/${windowKey}`;
  if (key !== sliceKey) {
    sliceKey = key;
    sliceImage = null;
    if (next.image.values) {
      const image = new Image();
      image.onload = () => {
        if (sliceKey === key) {
          sliceImage = image;
          draw();
        }
      };
      image.src = `/api/slice.png?document=${next.document}&slice=${next.view.slice}&window=${windowKey}`;
    }
  }
  updatePanel();
  draw();
  document.body.dataset.ready = '1';
}
