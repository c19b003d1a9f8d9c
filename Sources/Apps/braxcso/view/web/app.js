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
  // The largest scene file the server opens (its limit for scene files).
  const MAX_SCENE_FILE_BYTES = 16 * 1024 * 1024;
  const STROKE_COLOR = '#ff3fd2';
  const REFUSED_COLOR = '#ff5c5c';
  const REPLACED_COLOR = 'rgba(255,92,92,0.75)';
  const PREVIEW_COLOR = '#7fe0ff';
  const NO_IMAGE_COLOR = '#2a2d31';

  const $ = (id) => document.getElementById(id);
  const canvas = $('view');
  const stage = $('stage');
  const ctx = canvas.getContext('2d');
  const statusBox = $('status');
  const help = $('help');

  let state = null;       // the last state from the server
  let stroke = null;      // the processor's stroke, device points, while one is drawn
  let preview = null;     // what a release now would do, while a stroke is drawn
  let initialView = null; // zoom and pan as the scene had them, for "Reset view"
  let view = null;        // zoom and pan as the page wants them (may run ahead of the server)
  let sliceImage = null;
  let sliceKey = '';
  let gesture = null;
  let width = 0;          // the view's viewport, device pixels
  let height = 0;

  // ---- Requests: one chain, so the server sees them in the order they were made.
  let chain = Promise.resolve();
  function enqueue(job) {
    const done = chain.then(job);
    chain = done.catch(() => {});
    return done;
  }
  async function api(method, path, body, rawBody) {
    const init = { method, headers: {} };
    if (body !== undefined || rawBody !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = rawBody !== undefined ? rawBody : JSON.stringify(body);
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
        return next;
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
      preview = reply.drawing ? reply.preview : null;
      if (reply.state) applyState(reply.state);
      if ('outcome' in reply) showOutcome(reply.outcome, reply.reason);
      else if (reply.drawing) showPreview();
      draw();
    }).catch(showError);
  }

  // The same for the view: only the latest zoom, pan and viewport matter.
  let viewQueued = false;
  let wantedViewport = null;
  function sendView() {
    draw();
    if (viewQueued) return;
    viewQueued = true;
    enqueue(async () => {
      viewQueued = false;
      const body = { zoom: view.zoom, pan: view.pan };
      if (wantedViewport) body.viewport = wantedViewport;
      wantedViewport = null;
      applyState(await api('POST', '/api/view', body));
    }).catch(showError);
  }

  // Ends the stroke being drawn without an edit.
  function cancelStroke() {
    gesture = null;
    stroke = null;
    preview = null;
    canvas.classList.remove('panning');
    post('/api/cancel', {}).then((next) => {
      if (next) showOutcome('cancelled', null);
    });
  }

  // ---- Messages. The status line holds one line; the whole text is in its tooltip.
  const OUTCOMES = {
    applied: () => ['Edit applied: the contour now follows your stroke.', 'applied'],
    refused: (reason) => [`Edit refused: ${reason || 'the plug-in refused the stroke'}. `
      + 'The contour is unchanged.', 'refused'],
    'no-selection': () => ['Nothing selected: click a contour first, then draw on it.', 'note'],
    'not-editable': () => ['The selected contour is locked (not editable); select another one.', 'note'],
    cancelled: () => ['Stroke cancelled: nothing changed.', 'note'],
  };
  function showStatus(text, kind) {
    statusBox.textContent = text;
    statusBox.title = text;
    statusBox.className = 'status ' + (kind || '');
  }
  function showOutcome(outcome, reason) {
    const [text, kind] = OUTCOMES[outcome] ? OUTCOMES[outcome](reason) : ['Stroke ended.', ''];
    showStatus(text, kind);
    statusBox.dataset.outcome = outcome || '';
  }
  function showPreview() {
    statusBox.dataset.outcome = '';
    if (!preview) {
      showStatus('Drawing: drag along the part to redraw; release to apply, Esc to cancel.', '');
    } else if (preview.outcome === 'applied') {
      showStatus('Release now and the contour follows your stroke (the part it replaces in red); '
        + 'Esc cancels.', '');
    } else if (preview.outcome === 'refused') {
      showStatus(`Release now and the edit is refused: ${preview.reason}.`, 'refused');
    } else {
      showStatus(OUTCOMES[preview.outcome] ? OUTCOMES[preview.outcome]()[0] : 'Drawing.', 'note');
    }
    statusBox.dataset.preview = preview ? preview.outcome || '' : '';
  }
  function showError(error) {
    showStatus('Error: ' + error.message, 'refused');
  }

  // ---- State.
  function applyState(next) {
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

  // The canvas covers the viewport (device pixels are CSS pixels) with a backing store of the
  // screen's own pixels, so that it stays sharp on HiDPI screens.
  function sizeCanvas() {
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.round(width * dpr);
    canvas.height = Math.round(height * dpr);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    draw();
  }
  // The viewport follows the stage: when the window changes, the server's view gets the new size.
  function followStage() {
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
  new ResizeObserver(followStage).observe(stage);
  window.addEventListener('resize', followStage);

  function sliceText(c) {
    if (!c.slices) return 'no seeds';
    const [lo, hi] = c.slices;
    return lo === hi ? `slice ${lo}` : `slices ${lo}–${hi}`;
  }

  function updatePanel() {
    const v = state.view;
    $('sliceLabel').textContent = `slice ${v.slice} of 0–${v.slices - 1}`;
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
      if (c.path.length === 0) item.classList.add('off-slice');
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = cssColor(c.color);
      const name = document.createElement('span');
      name.textContent = c.label ? `${c.label} · ${c.id}` : `Contour ${c.id}`;
      const meta = document.createElement('span');
      meta.className = 'meta';
      meta.textContent = [`${c.seeds} seeds`, c.edited ? 'edited' : '', c.editable ? '' : 'locked',
        c.flat ? '' : 'not flat', c.onSlice ? '' : sliceText(c)].filter(Boolean).join(' · ');
      item.append(swatch, name, meta);
      item.addEventListener('click', () => chooseContour(c));
      list.append(item);
    }

    updateDicomPanel();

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
    $('readout').textContent = `${v.orientation} · zoom ${v.zoom.toFixed(2)} · `
      + `${state.contours.filter((c) => c.path.length > 0).length} contour(s) on this slice`;
  }

  // The window menu (the file's own window and, for CT, the usual presets) and the structure set's
  // ROIs, shown only for an image or contours read from DICOM files.
  function windowValue(w) {
    return w ? `${w[0]},${w[1]}` : 'range';
  }
  function updateDicomPanel() {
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
    if (!state || !width) return;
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
    const previewed = new Map(((preview && preview.contours) || []).map((p) => [p.id, p]));
    const shown = state.contours.filter((c) => c.path.length > 0);
    // Unselected first, the selected one on top; a contour not in one plane is dotted.
    for (const c of [...shown.filter((s) => !s.selected), ...shown.filter((s) => s.selected)]) {
      const dash = !c.flat ? [2, 5] : c.editable ? [] : [6, 4];
      ctx.globalAlpha = previewed.has(c.id) ? 0.35 : c.selected ? 1 : 0.8;
      if (c.selected) {
        ctx.setLineDash([]);
        tracePath(c.path, c.closed);
        ctx.strokeStyle = 'rgba(255,255,255,0.35)';
        ctx.lineWidth = 7;
        ctx.stroke();
      }
      ctx.setLineDash(dash);
      tracePath(c.path, c.closed);
      ctx.strokeStyle = cssColor(c.color);
      ctx.lineWidth = c.selected ? 2.6 : 1.6;
      ctx.stroke();
      ctx.globalAlpha = 1;
      if (!c.flat) {
        const [lx, ly] = toCanvas(c.path[0]);
        ctx.font = '11px "DejaVu Sans", sans-serif';
        ctx.fillStyle = cssColor(c.color);
        ctx.textAlign = 'left';
        ctx.fillText(`contour ${c.id}: not flat (${sliceText(c)})`, lx + 6, ly - 6);
      }
    }
    ctx.setLineDash([]);
    // The preview: the part a release would replace, and the contour as it would become.
    for (const p of previewed.values()) {
      for (const section of p.replaced) {
        tracePath(section, false);
        ctx.strokeStyle = REPLACED_COLOR;
        ctx.lineWidth = 6;
        ctx.stroke();
      }
      tracePath(p.path, p.closed);
      ctx.strokeStyle = PREVIEW_COLOR;
      ctx.lineWidth = 2.4;
      ctx.stroke();
    }
    if (stroke && stroke.length > 0) {
      const refused = preview && preview.outcome === 'refused';
      ctx.setLineDash(refused ? [5, 4] : []);
      tracePath(stroke, false);
      ctx.strokeStyle = refused ? REFUSED_COLOR : STROKE_COLOR;
      ctx.lineWidth = 2.5;
      ctx.stroke();
      ctx.setLineDash([]);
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

  // ---- Cursor readout: world position, voxel and value under the pointer, one request at a time
  // beside the chain (it changes nothing).
  let probeAt = null;
  let probing = false;
  function probe(devicePos) {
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

  // ---- Mouse.
  function devicePosOf(event) {
    const rect = canvas.getBoundingClientRect();
    const x = (event.clientX - rect.left) * (width / rect.width);
    const y = (event.clientY - rect.top) * (height / rect.height);
    return [x, height - y];
  }
  function select(body, message) {
    return post('/api/select', body, (next) => {
      const chosen = next.contours.find((c) => c.selected);
      if (!chosen) return 'No contour selected. Click a contour to select it.';
      if (message) return message(chosen, next);
      if (!chosen.editable) return `Contour ${chosen.id} selected; it is locked and cannot be edited.`;
      return `Contour ${chosen.id} selected. Now press on it and drag along the part to redraw.`;
    });
  }
  // A contour chosen from the list: on another slice, the view moves there first.
  function chooseContour(c) {
    if (!state || gesture) return;
    if (c.selected) return select({ id: null });
    const slices = state.view.slices;
    if (c.path.length === 0 && c.flat && c.slices && c.slices[0] >= 0 && c.slices[0] < slices) {
      const slice = c.slices[0];
      post('/api/view', { slice }).then(() => select({ id: c.id },
        (chosen) => `Contour ${chosen.id} selected; the view moved to slice ${slice}, where it lies.`));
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
    const at = devicePosOf(event);
    if (!gesture) {
      probe(at);
      return;
    }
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
      $('cursor').textContent = '';
      showPreview();
      sendEvent('press', gesture.start);
    }
    gesture.last = at;
    sendEvent('drag', at);
  });
  function endGesture(event, lost) {
    if (!gesture) return;
    const g = gesture;
    gesture = null;
    canvas.classList.remove('panning');
    if (g.kind === 'stroke') {
      if (lost) return cancelStroke();
      // The release comes where the last drag was, so that it does what the preview showed.
      const at = devicePosOf(event);
      if (at[0] !== g.last[0] || at[1] !== g.last[1]) sendEvent('drag', at);
      sendEvent('release', at);
    } else if (g.kind === 'pending' && !lost) {
      select({ device: g.start });
    }
    if (g.kind === 'pan') followStage();
  }
  canvas.addEventListener('pointerup', (event) => endGesture(event, false));
  canvas.addEventListener('pointercancel', (event) => endGesture(event, true));
  canvas.addEventListener('lostpointercapture', (event) => endGesture(event, true));
  canvas.addEventListener('pointerleave', () => { if (!gesture) $('cursor').textContent = ''; });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  function zoomAbout(factor, devicePos) {
    if (!view) return;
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
    if (!initialView) return;
    view = { zoom: initialView.zoom, pan: initialView.pan.slice() };
    sendView();
  });
  $('undo').addEventListener('click', () => post('/api/undo', {}, 'Undone: the contours are back as they were before the last edit.'));
  $('redo').addEventListener('click', () => post('/api/redo', {}, 'Redone.'));
  for (const id of ['filteringOn', 'discardIntersectingContours']) {
    $(id).addEventListener('change', (event) => post('/api/fields', { [id]: event.target.checked }));
  }
  $('filterMode').addEventListener('change', (event) => post('/api/fields', { filterMode: event.target.value }));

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
      const response = await fetch('/api/rtstruct');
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
        initialView = null;
        applyState(next);
        showStatus(`Opened ${file.name}.`, 'note');
        followStage();
      })
      .catch((error) => showError(new Error(`${file.name} was not opened: ${error.message}`)));
  });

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
      else if (gesture) gesture = null;
      else return;
    } else if (ctrl && key === 'z' && !event.shiftKey) {
      if (!gesture) $('undo').click();
    } else if (ctrl && (key === 'y' || (key === 'z' && event.shiftKey))) {
      if (!gesture) $('redo').click();
    } else if (ctrl || event.altKey || event.target instanceof HTMLSelectElement) {
      return;  // the browser's own shortcuts, and a menu's own keys
    } else if (event.key === '?') {
      toggleHelp();
    } else if (event.key === 'PageUp') {
      changeSlice(1);
    } else if (event.key === 'PageDown') {
      changeSlice(-1);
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

  // A stroke an earlier page left open (it was reloaded mid-stroke) ends here, without an edit.
  enqueue(() => api('POST', '/api/cancel', {}))
    .then((first) => {
      applyState(first);
      followStage();
      const chosen = first.contours.find((c) => c.selected);
      showStatus(chosen ? `Contour ${chosen.id} is selected. Drag along the part of it to redraw.`
        : 'Click a contour to select it.', '');
    })
    .catch(showError);
})();
