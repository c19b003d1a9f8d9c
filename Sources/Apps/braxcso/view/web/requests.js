// The page's requests to the server: one chain, so that the server sees them in the order they
// were made, and the mouse events and view changes that gather while a request is on its way.
import { $, canvas, stage } from './dom.js';
import { draw, drawMoving, sizeCanvas } from './draw.js';
import { showError, showOutcome, showPreview, showStatus } from './panel.js';
import {
  applyState, clientQuery, gesture, height, setGesture, setPreview, setStroke, state, view, width,
} from './state.js';

// ---- Requests: one chain, so the server sees them in the order they were made.
let chain = Promise.resolve();
export function enqueue(job) {
  const done = chain.then(job);
  chain = done.catch(() => {});
  return done;
}
// Requests go out and their answers are read in a worker (answers.js); each gets its answer by
// its number.
const answers = new Worker('/answers.js', { type: 'module' });
const waiting = new Map();
let lastAsked = 0;
let broken = false;
answers.onmessage = ({ data }) => {
  const settle = waiting.get(data.id);
  waiting.delete(data.id);
  if (data.failure !== undefined) settle.reject(new Error(data.failure));
  else settle.resolve(data);
};
answers.onerror = (event) => {
  event.preventDefault();
  broken = true;
  for (const settle of waiting.values()) settle.reject(new Error('the page cannot make requests'));
  waiting.clear();
};
function ask(url, init = {}) {
  lastAsked += 1;
  const id = lastAsked;
  return new Promise((resolve, reject) => {
    if (broken) return reject(new Error('the page cannot make requests'));
    waiting.set(id, { resolve, reject });
    answers.postMessage({ id, url, init });
  });
}
// Each request names the revision the page holds (read when it goes out, so that it is the one
// the previous answer brought) and the page; an edit on a stale revision is answered 409 with
// the changes, which the page takes before it says why.
export async function api(method, path, body, rawBody) {
  const init = { method, headers: {} };
  if (method === 'POST') {
    init.headers['Content-Type'] = 'application/json';
    init.body = rawBody !== undefined ? rawBody : JSON.stringify(body === undefined ? {} : body);
  }
  const { ok, status, statusText, reply } = await ask(`${path}?${clientQuery()}`, init);
  if (!ok) {
    if (status === 409 && reply.state) takeState(reply.state);
    throw new Error(reply.error || `${status} ${statusText}`);
  }
  return reply;
}
// Applies a state or its changes; changes since a revision the page does not hold bring the whole
// state instead.
export async function takeState(next) {
  if (applyState(next)) return next;
  const whole = (await ask('/api/state')).reply;
  applyState(whole);
  return whole;
}
export function post(path, body, message) {
  return enqueue(() => api('POST', path, body))
    .then((next) => {
      takeState(next);
      if (message) showStatus(typeof message === 'function' ? message(next) : message, 'note');
      return next;
    })
    .catch(showError);
}

// Mouse events gather while the previous request is on its way and go out together.
let pendingEvents = [];
let eventsQueued = false;
export function sendEvent(phase, devicePos) {
  pendingEvents.push({ phase, device: devicePos });
  if (eventsQueued) return;
  eventsQueued = true;
  enqueue(async () => {
    eventsQueued = false;
    const events = pendingEvents;
    pendingEvents = [];
    // A refusal before this batch went out dropped the events it held: nothing to send.
    if (events.length === 0) return;
    let reply;
    try {
      reply = await api('POST', '/api/events', { events });
    } catch (error) {
      // Refused (another page draws, or this one was behind): this stroke ends here.
      pendingEvents = [];
      setGesture(null);
      setStroke(null);
      setPreview(null);
      draw();
      throw error;
    }
    setStroke(reply.stroke);
    setPreview(reply.drawing ? reply.preview : null);
    if (reply.state) await takeState(reply.state);
    if ('outcome' in reply) showOutcome(reply.outcome, reply.reason);
    else if (reply.drawing) showPreview();
    // While the stroke is drawn only it and its preview change.
    if (reply.state) draw();
    else drawMoving();
    if (reply.drawing && reply.preview) markPreviewDrawn();
  }).catch(showError);
}

// Times from a move to its preview drawn, for the by-hand measurement (Benchmarks/browser).
export const previewTimes = [];
let movedAt = null;
export function noteMove() { if (movedAt === null) movedAt = performance.now(); }
function markPreviewDrawn() {
  if (movedAt === null) return;
  const from = movedAt;
  movedAt = null;
  requestAnimationFrame(() => previewTimes.push(performance.now() - from));
}
window.braxcsoPreviewTimes = previewTimes;

// The same for the view: only the latest zoom, pan and viewport matter.
export let viewQueued = false;
let wantedViewport = null;
export function sendView() {
  draw();
  if (viewQueued) return;
  viewQueued = true;
  enqueue(async () => {
    viewQueued = false;
    const body = { zoom: view.zoom, pan: view.pan };
    if (wantedViewport) body.viewport = wantedViewport;
    wantedViewport = null;
    await takeState(await api('POST', '/api/view', body));
  }).catch(showError);
}

// The viewport follows the stage: when the window changes, the server's view gets the new size.
export function followStage() {
  const w = Math.max(1, Math.floor(stage.clientWidth));
  const h = Math.max(1, Math.floor(stage.clientHeight));
  if (!state || !view) return;
  if (gesture && gesture.kind === 'stroke') return;  // after the stroke
  if (w === width && h === height) {
    if (canvas.width !== Math.round(width * (window.devicePixelRatio || 1))) sizeCanvas();
    return;
  }
  wantedViewport = [w, h];
  sendView();
}

// ---- Cursor readout: world position, voxel and value under the pointer, one request at a time
// beside the chain (it changes nothing).
let probeAt = null;
let probing = false;
export function probe(devicePos) {
  probeAt = devicePos;
  if (probing) return;
  probing = true;
  const at = probeAt;
  probeAt = null;
  api('POST', '/api/probe', { device: at })
    .then((r) => {
      const mm = r.world.map((v) => v.toFixed(1)).join(', ');
      const voxel = r.voxel ? `voxel (${r.voxel.join(', ')})` : 'outside the image';
      const value = r.value === null ? '' : ` · value ${(+r.value).toPrecision(4)}`;
      $('cursor').textContent = `(${mm}) mm · ${voxel}${value}`;
    })
    .catch(() => {})
    .finally(() => {
      probing = false;
      if (probeAt) probe(probeAt);
    });
}
