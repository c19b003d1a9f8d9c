// The slice picture: the part of the shown slice that the view shows, at the screen's resolution,
// asked for again after each state whose slice, window or view is not the one the picture was
// asked for; one request at a time, and only the latest view is asked for after it. It is decoded
// off the page's thread (createImageBitmap). Until the next one comes, the last picture of the
// same slice is drawn where it belongs (its region names the columns and rows of the slice it
// shows), so that a zoom or a pan never leaves the slice empty.
import { draw } from './draw.js';

let shown = null;    // { bitmap, region: [columns, rows, left, top, right, bottom] }
let slice = '';      // the document, slice and window the page shows
let asked = '';      // the same and the view, of the picture last asked for
let asking = false;
let wanted = null;   // the state to ask for once the picture on its way has come

export function slicePicture() { return shown; }

function windowOf(next) {
  return next.image.window ? next.image.window.join(',') : 'range';
}

// Follows the state the page now shows.
export function followSlice(next) {
  const key = `${next.document}/${next.view.orientation}/${next.view.slice}/${windowOf(next)}`;
  if (key !== slice) {
    slice = key;
    if (shown) shown.bitmap.close();
    shown = null;
    asked = '';
  }
  if (!next.image.values) return;
  wanted = next;
  askForPicture();
}

function viewOf(next) {
  return `${slice}|${next.view.zoom},${next.view.pan},${next.view.viewport},${window.devicePixelRatio || 1}`;
}

async function askForPicture() {
  if (asking || !wanted) return;
  const next = wanted;
  wanted = null;
  const view = viewOf(next);
  if (view === asked) return;
  asked = view;
  asking = true;
  const forSlice = slice;
  try {
    const response = await fetch(`/api/slice.png?document=${next.document}&slice=${next.view.slice}`
      + `&window=${windowOf(next)}&scale=${window.devicePixelRatio || 1}`);
    // Read whole in any case, so that the request ends.
    const body = await response.blob();
    // A picture of another slice (the view moved on before it was made) is left for the next one.
    const region = (response.headers.get('X-Slice-Region') || '').split(',').map(Number);
    if (response.ok && forSlice === slice && region.length === 6
        && response.headers.get('X-Slice') === `${next.document}/${next.view.slice}`) {
      const bitmap = await createImageBitmap(body);
      if (forSlice === slice) {
        if (shown) shown.bitmap.close();
        shown = { bitmap, region };
        draw();
      } else {
        bitmap.close();
      }
    } else if (forSlice === slice) {
      asked = '';
    }
  } catch {
    if (forSlice === slice) asked = '';
  } finally {
    asking = false;
    askForPicture();
  }
}
