// The viewer page: draws the state the server sends (device coordinates: origin lower left,
// y up) and sends it the mouse events, one request at a time and in order.
'use strict';

(() => {
  // A left press that moves less than this (CSS pixels) before its release is a click, which
  // selects; only a press that moves farther starts a stroke.
  const CLICK_SLOP_PIXELS = 3;
  // Zoom factor per wheel notch (100 units of deltaY), and the limits a scene file accepts.
  const WHEEL_ZOOM_STEP = 1.2;
  const BUTTON_ZOOM_STEP = 1.25;
  const MIN_ZOOM = 0.001;
  const MAX_ZOOM = 1000;
  const WHEEL_NOTCH = 100;
  const WHEEL_LINE_PIXELS = 33;
  // The scale bar gets a round length that shows as at least this many pixels.
  const MIN_SCALE_BAR_PIXELS = 60;
  const STROKE_COLOR = '#ff3fd2';
  const NO_IMAGE_COLOR = '#2a2d31';

  const $ = (id) => document.getElementById(id);
  const canvas = $('view');
  const ctx = canvas.getContext('2d');
  const statusBox = $('status');

  let state = null;       // the last state from the server
  let stroke = null;      // the processor's stroke, device points, while one is drawn
  let initialView = null; // zoom and pan as the scene had them, for "Reset view"
  let view = null;        // zoom and pan as the page wants them (may run ahead of the server)
  let sliceImage = null;
  let sliceKey = '';
  let gesture = null;
  let width = 0;
  let height = 0;

  // ---- Requests: one chain, so the server sees them in the order they were made.
  let chain = Promise.resolve();
  function enqueue(job) {
    const done = chain.then(job);
    chain = done.catch(() => {});
    return done;
  }
  async function api(method, path, body) {
    const init = { method, headers: {} };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const response = await fetch(path, init);
    const reply = await response.json().catch(() => ({}));
    if (!response.ok) throw new Error(reply.error || `${response.status} ${response.statusText}`);
    return reply;
  }
  function post(path, body, message) {
    return enqueue(() => api('POST', path, body))
      .then((next) => {
        applyState(next);
        if (message) showStatus(typeof message === 'function' ? message(next) : message, 'note');
      })
      .catch(showError);
  }

  // Mouse events gather while the previous request is on its way and go out together.
  let pendingEvents = [];
  let eventsQueued = false;
  function sendEvent(phase, devicePos) {
    pendingEvents.push({ phase, device: devicePos });
    if (eventsQueued) return;
    eventsQueued = true;
    enqueue(async () => {
      eventsQueued = false;
      const events = pendingEvents;
      pendingEvents = [];
      const reply = await api('POST', '/api/events', { events });
      stroke = reply.stroke;
      if (reply.state) applyState(reply.state);
      if ('outcome' in reply) showOutcome(reply.outcome);
      draw();
    }).catch(showError);
  }

  // The same for the view: only the latest zoom and pan matter.
  let viewQueued = false;
  function sendView() {
    draw();
    if (viewQueued) return;
    viewQueued = true;
    enqueue(async () => {
      viewQueued = false;
      applyState(await api('POST', '/api/view', { zoom: view.zoom, pan: view.pan }));
    }).catch(showError);
  }

  // ---- Messages.
  const OUTCOMES = {
    applied: ['Edit applied: the contour now follows your stroke.', 'applied'],
    refused: ['Edit refused: the contour is unchanged. Draw close to the selected contour, '
      + 'without crossing the stroke itself (or, with that setting on, another contour).', 'refused'],
    'no-selection': ['Nothing selected: click a contour first, then draw on it.', 'note'],
    'not-editable': ['The selected contour is locked (not editable); select another one.', 'note'],
  };
  function showStatus(text, kind) {
    statusBox.textContent = text;
    statusBox.className = 'status ' + (kind || '');
  }
  function showOutcome(outcome) {
    const [text, kind] = OUTCOMES[outcome] || ['Stroke ended.', ''];
    showStatus(text, kind);
    statusBox.dataset.outcome = outcome || '';
  }
  function showError(error) {
    showStatus('Error: ' + error.message, 'refused');
  }

  // ---- State.
  function applyState(next) {
    state = next;
    stroke = next.stroke;
    if (!initialView) initialView = { zoom: next.view.zoom, pan: next.view.pan.slice() };
    if (!viewQueued) view = { zoom: next.view.zoom, pan: next.view.pan.slice() };
    const [w, h] = next.view.viewport;
    if (w !== width || h !== height) resizeCanvas(w, h);
    const key = `${next.view.orientation}/${next.view.slice}`;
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
        image.src = `/api/slice.png?slice=${next.view.slice}`;
      }
    }
    updatePanel();
    draw();
    document.body.dataset.ready = '1';
  }

  function resizeCanvas(w, h) {
    width = w;
    height = h;
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
  }

  function updatePanel() {
    const v = state.view;
    $('sliceLabel').textContent = `slice ${v.slice + 1} / ${v.slices}`;
    $('sliceDown').disabled = v.slice <= 0;
    $('sliceUp').disabled = v.slice >= v.slices - 1;
    $('undo').disabled = state.history.undo === 0;
    $('redo').disabled = state.history.redo === 0;
    $('history').textContent = `${state.history.undo} edit(s) to undo, ${state.history.redo} to redo`;
    $('filteringOn').checked = state.fields.filteringOn;
    $('filterMode').value = state.fields.filterMode;
    $('discardIntersectingContours').checked = state.fields.discardIntersectingContours;

    const list = $('contours');
    list.replaceChildren();
    for (const c of state.contours) {
      const item = document.createElement('li');
      item.dataset.id = c.id;
      if (c.selected) item.classList.add('selected');
      if (!c.onSlice) item.classList.add('off-slice');
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = cssColor(c.color);
      const name = document.createElement('span');
      name.textContent = `Contour ${c.id}`;
      const meta = document.createElement('span');
      meta.className = 'meta';
      meta.textContent = [`${c.pathPoints} points`, c.edited ? 'edited' : '', c.editable ? '' : 'locked',
        c.onSlice ? '' : 'other slice'].filter(Boolean).join(' · ');
      item.append(swatch, name, meta);
      item.addEventListener('click', () => select({ id: c.selected ? null : c.id }));
      list.append(item);
    }
    $('readout').textContent = `${v.orientation} · zoom ${v.zoom.toFixed(2)} · `
      + `${state.contours.filter((c) => c.onSlice).length} contour(s) on this slice`;
  }

  // ---- Drawing.
  function cssColor(rgb) {
    return `rgb(${rgb.map((c) => Math.round(Math.min(1, Math.max(0, c)) * 255)).join(',')})`;
  }
  // Canvas pixels from device coordinates; while the page's view runs ahead of the server's,
  // the difference is applied as the view would apply it.
  function toCanvas(p) {
    let [x, y] = p;
    if (view && state && (view.zoom !== state.view.zoom || view.pan[0] !== state.view.pan[0]
        || view.pan[1] !== state.view.pan[1])) {
      const k = view.zoom / state.view.zoom;
      const cx = width / 2;
      const cy = height / 2;
      x = cx + view.pan[0] + k * (x - cx - state.view.pan[0]);
      y = cy + view.pan[1] + k * (y - cy - state.view.pan[1]);
    }
    return [x, height - y];
  }
  function tracePath(points, closed) {
    ctx.beginPath();
    points.forEach((p, i) => {
      const [x, y] = toCanvas(p);
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    });
    if (closed) ctx.closePath();
  }

  function draw() {
    if (!state) return;
    const dpr = canvas.width / width;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, width, height);

    const [left, bottom, w, h] = state.image.rect;
    const [x0, y0] = toCanvas([left, bottom + h]);
    const [x1, y1] = toCanvas([left + w, bottom]);
    if (state.image.values && sliceImage) {
      ctx.imageSmoothingEnabled = true;
      ctx.drawImage(sliceImage, x0, y0, x1 - x0, y1 - y0);
    } else {
      ctx.fillStyle = NO_IMAGE_COLOR;
      ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
    }

    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    const shown = state.contours.filter((c) => c.onSlice && c.path.length > 0);
    for (const c of shown.filter((s) => !s.selected)) {
      ctx.setLineDash(c.editable ? [] : [6, 4]);
      tracePath(c.path, c.closed);
      ctx.strokeStyle = cssColor(c.color);
      ctx.globalAlpha = 0.8;
      ctx.lineWidth = 1.6;
      ctx.stroke();
      ctx.globalAlpha = 1;
    }
    for (const c of shown.filter((s) => s.selected)) {
      ctx.setLineDash([]);
      tracePath(c.path, c.closed);
      ctx.strokeStyle = 'rgba(255,255,255,0.35)';
      ctx.lineWidth = 7;
      ctx.stroke();
      ctx.setLineDash(c.editable ? [] : [6, 4]);
      ctx.strokeStyle = cssColor(c.color);
      ctx.lineWidth = 2.6;
      ctx.stroke();
    }
    ctx.setLineDash([]);
    if (stroke && stroke.length > 0) {
      tracePath(stroke, false);
      ctx.strokeStyle = STROKE_COLOR;
      ctx.lineWidth = 2.5;
      ctx.stroke();
      const [sx, sy] = toCanvas(stroke[0]);
      ctx.beginPath();
      ctx.arc(sx, sy, 4.5, 0, 2 * Math.PI);
      ctx.strokeStyle = '#fff';
      ctx.lineWidth = 1.5;
      ctx.stroke();
    }
    drawScaleBar();
  }

  function drawScaleBar() {
    const pixelsPerMm = state.view.pixelsPerMm * (view ? view.zoom / state.view.zoom : 1);
    if (!(pixelsPerMm > 0)) return;
    let length = 0;
    for (let decade = 1e-3; decade < 1e7 && !length; decade *= 10) {
      for (const step of [1, 2, 5]) {
        if (step * decade * pixelsPerMm >= MIN_SCALE_BAR_PIXELS) {
          length = step * decade;
          break;
        }
      }
    }
    if (!length) return;
    const bar = length * pixelsPerMm;
    const x = width - bar - 14;
    const y = height - 16;
    ctx.fillStyle = '#fff';
    ctx.fillRect(x, y, bar, 3);
    ctx.font = '12px "DejaVu Sans", sans-serif';
    ctx.textAlign = 'center';
    ctx.fillText(`${+length.toPrecision(3)} mm`, x + bar / 2, y - 6);
  }

  // ---- Mouse.
  function devicePosOf(event) {
    const rect = canvas.getBoundingClientRect();
    const x = (event.clientX - rect.left) * (width / rect.width);
    const y = (event.clientY - rect.top) * (height / rect.height);
    return [x, height - y];
  }
  function select(body) {
    post('/api/select', body, (next) => {
      const chosen = next.contours.find((c) => c.selected);
      if (!chosen) return 'No contour selected. Click a contour to select it.';
      if (!chosen.editable) return `Contour ${chosen.id} selected; it is locked and cannot be edited.`;
      return `Contour ${chosen.id} selected. Now press on it and drag along the part to redraw.`;
    });
  }

  canvas.addEventListener('pointerdown', (event) => {
    if (!state || gesture) return;
    canvas.setPointerCapture(event.pointerId);
    const at = devicePosOf(event);
    const client = [event.clientX, event.clientY];
    if (event.button === 0 && !event.shiftKey && !event.altKey) {
      gesture = { kind: 'pending', start: at, last: at, client };
    } else if (event.button <= 2) {
      gesture = { kind: 'pan', client, pan: view.pan.slice() };
      canvas.classList.add('panning');
    }
    event.preventDefault();
  });
  canvas.addEventListener('pointermove', (event) => {
    if (!gesture) return;
    const at = devicePosOf(event);
    if (gesture.kind === 'pan') {
      view.pan = [gesture.pan[0] + (event.clientX - gesture.client[0]),
        gesture.pan[1] - (event.clientY - gesture.client[1])];
      sendView();
      return;
    }
    if (gesture.kind === 'pending') {
      const moved = Math.hypot(event.clientX - gesture.client[0], event.clientY - gesture.client[1]);
      if (moved < CLICK_SLOP_PIXELS) return;
      gesture.kind = 'stroke';
      sendEvent('press', gesture.start);
    }
    gesture.last = at;
    sendEvent('drag', at);
  });
  function endGesture(event, cancelled) {
    if (!gesture) return;
    const g = gesture;
    gesture = null;
    canvas.classList.remove('panning');
    if (g.kind === 'stroke') sendEvent('release', cancelled ? g.last : devicePosOf(event));
    else if (g.kind === 'pending' && !cancelled) select({ device: g.start });
  }
  canvas.addEventListener('pointerup', (event) => endGesture(event, false));
  canvas.addEventListener('pointercancel', (event) => endGesture(event, true));
  canvas.addEventListener('lostpointercapture', (event) => endGesture(event, true));
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  function zoomAbout(factor, devicePos) {
    const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, view.zoom * factor));
    // Keep the point under the pointer where it is: the view scales about the viewport centre
    // plus the pan.
    const k = zoom / view.zoom;
    const cx = width / 2;
    const cy = height / 2;
    view.pan = [devicePos[0] - cx - k * (devicePos[0] - cx - view.pan[0]),
      devicePos[1] - cy - k * (devicePos[1] - cy - view.pan[1])];
    view.zoom = zoom;
    sendView();
  }
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    if (!state || gesture) return;
    const delta = event.deltaMode === 1 ? event.deltaY * WHEEL_LINE_PIXELS : event.deltaY;
    zoomAbout(Math.pow(WHEEL_ZOOM_STEP, -delta / WHEEL_NOTCH), devicePosOf(event));
  }, { passive: false });

  // ---- Controls.
  function changeSlice(step) {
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
    view = { zoom: initialView.zoom, pan: initialView.pan.slice() };
    sendView();
  });
  $('undo').addEventListener('click', () => post('/api/undo', {}, 'Undone: the contours are back as they were before the last edit.'));
  $('redo').addEventListener('click', () => post('/api/redo', {}, 'Redone.'));
  for (const id of ['filteringOn', 'discardIntersectingContours']) {
    $(id).addEventListener('change', (event) => post('/api/fields', { [id]: event.target.checked }));
  }
  $('filterMode').addEventListener('change', (event) => post('/api/fields', { filterMode: event.target.value }));

  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLSelectElement) return;
    const key = event.key.toLowerCase();
    const ctrl = event.ctrlKey || event.metaKey;
    if (ctrl && key === 'z' && !event.shiftKey) $('undo').click();
    else if (ctrl && (key === 'y' || (key === 'z' && event.shiftKey))) $('redo').click();
    else if (event.key === 'PageUp') changeSlice(1);
    else if (event.key === 'PageDown') changeSlice(-1);
    else if (event.key === '+' || event.key === '=') $('zoomIn').click();
    else if (event.key === '-') $('zoomOut').click();
    else if (event.key === '0') $('resetView').click();
    else return;
    event.preventDefault();
  });

  enqueue(() => api('GET', '/api/state'))
    .then((first) => {
      applyState(first);
      const chosen = first.contours.find((c) => c.selected);
      showStatus(chosen ? `Contour ${chosen.id} is selected. Drag along the part of it to redraw.`
        : 'Click a contour to select it.', '');
    })
    .catch(showError);
})();
