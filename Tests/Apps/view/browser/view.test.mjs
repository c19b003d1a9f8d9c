// Browser test of `braxcso view`: opens the page in headless chromium, selects a contour with
// the mouse, cancels a stroke with Esc, draws a stroke and checks its live preview against what
// the release gives and what `braxcso replay` makes of the same mouse events, previews a refused
// stroke, uses the keyboard shortcuts with the focus in a control, reloads in the middle of a
// stroke, narrows the window (where the slice picture is the part in sight at the screen's
// density), and keeps screenshots of each. Then it opens the viewer on the DICOM
// tests' CT phantom and structure set, picks a ROI and a window, redraws part of a contour, saves
// the structure set from the page and checks the file with dciodvfy.
//   node view.test.mjs BRAXCSO ARTIFACT_DIR CHROMIUM DICOM_FIXTURE
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [braxcso, artifactDir, chromiumPath, dicomFixture] = process.argv.slice(2);
const STARTUP_TIMEOUT_MS = 20000;
const STEP_TIMEOUT_MS = 15000;
// Seeds written by the server and by replay come from the same double arithmetic; this allows
// only for the decimal round trip of the scene file.
const WORLD_TOLERANCE_MM = 1e-9;

let passed = 0;
let failed = 0;
function check(condition, what) {
  if (condition) {
    passed += 1;
    console.log(`ok: ${what}`);
  } else {
    failed += 1;
    console.log(`FAILED: ${what}`);
  }
}

function startServer(inputs = []) {
  const server = spawn(braxcso, ['view', ...inputs, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the server printed no address')), STARTUP_TIMEOUT_MS);
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    server.on('exit', (code) => reject(new Error(`the server exited early (${code})`)));
  });
  const exited = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
  return { server, address, exited };
}

// Points of a flat path [x0, y0, x1, y1, ...] as pairs.
function pairs(flat) {
  const out = [];
  for (let i = 0; i + 1 < flat.length; i += 2) out.push([flat[i], flat[i + 1]]);
  return out;
}
// The path a preview entry makes of a flat path, as the page makes it: the points before the
// section, the inserted ones, those after it; with wrap, those between its ends and the inserted.
function splicedPath(path, p) {
  const low = Math.min(p.start, p.end);
  const high = Math.max(p.start, p.end);
  if (p.wraps) return path.slice(2 * (low + 1), 2 * Math.max(low + 1, high)).concat(p.inserted);
  return path.slice(0, 2 * low).concat(p.inserted, path.slice(2 * (high + 1)));
}

async function getJson(base, path) {
  const response = await fetch(base + path.replace(/^\//, ''));
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.json();
}

function sameSeeds(a, b) {
  if (a.length !== b.length) return false;
  return a.every((p, i) => p.every((v, k) => Math.abs(v - b[i][k]) <= WORLD_TOLERANCE_MM));
}

// Requests of the page still on their way, counted per page.
const inFlight = new WeakMap();
function countRequests(page) {
  inFlight.set(page, { open: 0, replies: Promise.resolve() });
  page.on('request', () => { inFlight.get(page).open += 1; });
  const done = () => { inFlight.get(page).open -= 1; };
  page.on('requestfinished', done);
  page.on('requestfailed', done);
}
// Waits until the page has had an answer to every request it made (and has read it), and none
// followed for a moment.
async function settle(page) {
  const quiet = 100;
  for (let idle = 0; idle < quiet;) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    idle = inFlight.get(page).open === 0 ? idle + 20 : 0;
  }
  await inFlight.get(page).replies;
}

// The page in a browser context of its own, loaded and settled.
async function openPage(browser, base, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  countRequests(page);
  await page.goto(base);
  await page.waitForSelector('body[data-ready="1"]');
  await settle(page);
  return page;
}

async function main() {
  mkdirSync(artifactDir, { recursive: true });
  const { server, address, exited } = startServer();
  let browser;
  try {
    const base = await address;
    // The view as the scene sets it, before the page fits the viewport to the window.
    const sceneState = await getJson(base, '/api/state');
    browser = await chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
    const page = await context.newPage();
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const sentEvents = [];
    const eventReplies = [];
    let lastPictureAsked = null;
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/slice.png') lastPictureAsked = request.url();
    });
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/events') sentEvents.push(...JSON.parse(request.postData()).events);
    });
    countRequests(page);
    page.on('response', (response) => {
      if (new URL(response.url()).pathname !== '/api/events') return;
      const slot = eventReplies.length;
      eventReplies.push(null);
      const read = response.json().then((r) => { eventReplies[slot] = r; }, () => {});
      const counter = inFlight.get(page);
      counter.replies = counter.replies.then(() => read);
    });
    await page.goto(base);
    await page.waitForSelector('body[data-ready="1"]');
    await settle(page);

    const canvas = page.locator('#view');
    const box = await canvas.boundingBox();
    const stageBox = await page.locator('#stage').boundingBox();
    const state0 = await getJson(base, '/api/state');
    const [viewportWidth, viewportHeight] = state0.view.viewport;
    check(Math.abs(viewportWidth - Math.floor(stageBox.width - 2)) <= 1 && viewportWidth > 512,
      `the canvas fills its part of the window (${viewportWidth} x ${viewportHeight})`);
    const backing = await page.evaluate(() => document.querySelector('#view').width);
    check(backing === 2 * viewportWidth, `the canvas has the screen's pixels at 2x (${backing})`);
    // Page pixels of a device position (device y runs up from the lower edge).
    const toPage = ([x, y]) => [box.x + x, box.y + viewportHeight - y];
    // A device position of the scene's own view in the view the page shows now: both show the
    // same slice rectangle, scaled.
    const [l0, b0, w0, h0] = sceneState.image.rect;
    const [l1, b1, w1, h1] = state0.image.rect;
    const fromSceneView = ([x, y]) => [l1 + ((x - l0) / w0) * w1, b1 + ((y - b0) / h0) * h1];
    const pathOf = (state, id) => pairs(state.contours.find((c) => c.id === id).path);

    // The cursor readout names the world position, the voxel and its value.
    const [hx, hy] = toPage(fromSceneView([300, 300]));
    await page.mouse.move(hx, hy);
    await page.waitForFunction(() => /mm · voxel \(\d+, \d+, 0\) · value/.test(document.querySelector('#cursor').textContent));
    check(true, `the cursor readout reads "${await page.locator('#cursor').textContent()}"`);

    // Select the other contour, then the one to edit, by clicking on their outlines.
    for (const id of [2, 1]) {
      const [px, py] = toPage(pathOf(state0, id)[0]);
      await page.mouse.click(px, py);
      await page.waitForFunction((want) => document.querySelector('#contours li.selected')?.dataset.id === want, String(id));
      const selected = (await getJson(base, '/api/state')).contours.filter((c) => c.selected).map((c) => c.id);
      check(selected.length === 1 && selected[0] === id, `clicking contour ${id} selects it`);
    }

    // The stroke of the built-in example, drawn with the mouse.
    const example = JSON.parse(execFileSync(braxcso, ['example']).toString());
    const strokeDevice = example.events.filter((e) => e.phase !== 'release').map((e) => fromSceneView(e.device));
    const drawStroke = async (points, { release = true } = {}) => {
      const [sx, sy] = toPage(points[0]);
      await page.mouse.move(sx, sy);
      await page.mouse.down();
      for (const p of points.slice(1)) {
        const [x, y] = toPage(p);
        await page.mouse.move(x, y);
      }
      await settle(page);
      if (release) await page.mouse.up();
    };

    // Escape in the middle of a stroke: no edit, and the page is not stuck.
    const sceneBefore = await getJson(base, '/api/scene');
    await drawStroke(strokeDevice.slice(0, Math.ceil(strokeDevice.length / 2)), { release: false });
    check((await getJson(base, '/api/state')).drawing, 'a stroke is open while the button is down');
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await settle(page);
    const afterEscape = await getJson(base, '/api/state');
    check(!afterEscape.drawing && afterEscape.history.undo === 0, 'Esc ends the stroke without an edit');
    check(sameSeeds((await getJson(base, '/api/scene')).contours[0].seeds, sceneBefore.contours[0].seeds),
      'after Esc contour 1 is unchanged');
    check(await page.locator('#status').getAttribute('data-outcome') === 'cancelled', 'the page says the stroke was cancelled');

    // Ctrl+Z in the middle of a stroke cancels the stroke, says so, and undoes nothing else.
    await drawStroke(strokeDevice.slice(0, Math.ceil(strokeDevice.length / 2)), { release: false });
    await page.keyboard.press('Control+z');
    await page.mouse.up();
    await settle(page);
    const afterCtrlZ = await getJson(base, '/api/state');
    check(!afterCtrlZ.drawing && afterCtrlZ.history.undo === 0 && afterCtrlZ.history.redo === 0
      && await page.locator('#status').getAttribute('data-outcome') === 'stroke-undone',
    'Ctrl+Z mid-stroke cancels the stroke, says so, and undoes nothing');

    // Esc in the middle of a pan ends it: no grab cursor is left behind.
    await page.keyboard.down('Shift');
    await page.mouse.move(box.x + 40, box.y + 40);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y + 50);
    await page.keyboard.up('Shift');
    check(await canvas.evaluate((c) => c.classList.contains('panning')), 'a Shift drag pans');
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await settle(page);
    check(!(await canvas.evaluate((c) => c.classList.contains('panning'))), 'Esc ends the pan and its grab cursor');
    await page.keyboard.press('0');
    await settle(page);

    // The whole stroke, held before the release: the preview shows what the release will do.
    sentEvents.length = 0;
    eventReplies.length = 0;
    await drawStroke(strokeDevice, { release: false });
    const previews = eventReplies.filter((r) => r && r.preview).map((r) => r.preview);
    check(previews.length > 0 && previews.every((p) => p.outcome === 'applied'),
      `every drag reply carries a preview (${previews.length} of ${eventReplies.length})`);
    const lastPreview = previews[previews.length - 1];
    check(lastPreview && lastPreview.contours.length === 1 && lastPreview.contours[0].replaced.length > 0,
      'the preview shows contour 1 redrawn, with the part it replaces');
    check(/release now/i.test(await page.locator('#status').textContent()), 'the status line speaks of the release while drawing');
    // The zoom keys and Reset view do nothing mid-stroke: the server would refuse the change and
    // the page's view would no longer be where the mouse events land.
    const zoomBefore = (await getJson(base, '/api/state')).view.zoom;
    for (const key of ['+', '-', '=', '0']) await page.keyboard.press(key);
    await page.locator('#resetView').evaluate((b) => b.click());  // the mouse stays on the stroke
    await settle(page);
    check((await getJson(base, '/api/state')).view.zoom === zoomBefore
      && !/Error/.test(await page.locator('#status').textContent()),
    'the zoom keys and Reset view wait while a stroke is drawn');
    const previewShot = join(artifactDir, 'view-preview.png');
    await page.screenshot({ path: previewShot });
    console.log(`screenshot: ${previewShot}`);
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('#status').dataset.outcome);
    await settle(page);
    const outcome = await page.locator('#status').getAttribute('data-outcome');
    check(outcome === 'applied', `the page says the edit was applied (${outcome})`);
    const stateAfter = await getJson(base, '/api/state');
    const previewed = pairs(splicedPath(pathOf(afterEscape, 1).flat(), lastPreview.contours[0]));
    const released = pathOf(stateAfter, 1);
    check(released.length === previewed.length
      && released.every((p, i) => Math.hypot(p[0] - previewed[i][0], p[1] - previewed[i][1]) < 0.002),
    'the released contour is the last preview');

    check(stateAfter.history.done.length === 1 && /contour 1 redrawn/.test(stateAfter.history.done[0]),
      `the history lists the edit ("${stateAfter.history.done[0]}")`);
    check(await page.locator('#historyList li').count() === 1, 'the page lists the history step');

    // What replay makes of the same events on the scene as it was.
    const sceneAfter = await getJson(base, '/api/scene');
    const replayInput = { ...sceneBefore, events: sentEvents };
    const inputPath = join(artifactDir, 'browser-stroke-scene.json');
    const resultPath = join(artifactDir, 'browser-stroke-result.json');
    writeFileSync(inputPath, JSON.stringify(replayInput, null, 1));
    execFileSync(braxcso, ['replay', inputPath, '--out', resultPath]);
    const replayed = JSON.parse(readFileSync(resultPath, 'utf8'));
    const edited = (scene) => scene.contours.find((c) => c.id === 1);
    check(replayed.summary.editsApplied === 1, 'replay applies the same stroke');
    check(!sameSeeds(edited(sceneAfter).seeds, edited(sceneBefore).seeds), 'contour 1 changed');
    check(sameSeeds(edited(sceneAfter).seeds, edited(replayed).seeds),
      'contour 1 is what the plug-in makes of these events in a replay');
    check(sameSeeds(sceneAfter.contours[1].seeds, sceneBefore.contours[1].seeds), 'contour 2 is untouched');

    const screenshot = join(artifactDir, 'view-after-edit.png');
    await page.screenshot({ path: screenshot });
    console.log(`screenshot: ${screenshot}`);

    // A stroke far from the contour: the preview says it will be refused, with a reason.
    eventReplies.length = 0;
    await drawStroke(strokeDevice.map(([x, y]) => [x + 250, y + 220]).filter(([x, y]) => x < viewportWidth - 5 && y < viewportHeight - 5 && x > 5 && y > 5), { release: false });
    const refusedPreview = eventReplies.filter((r) => r && r.preview).pop();
    check(refusedPreview && refusedPreview.preview.outcome === 'refused' && refusedPreview.preview.reason,
      'a stroke off the contour is previewed as refused, with its reason');
    check(await page.locator('#status').getAttribute('data-preview') === 'refused', 'the page shows the refusal while drawing');
    const refusedShot = join(artifactDir, 'view-preview-refused.png');
    await page.screenshot({ path: refusedShot });
    console.log(`screenshot: ${refusedShot}`);
    await page.mouse.up();
    await settle(page);
    check(await page.locator('#status').getAttribute('data-outcome') === 'refused'
      && (await page.locator('#status').textContent()).includes(refusedPreview.preview.reason),
    'after the release the page gives the server\'s reason');

    // Shortcuts after clicking a control: focus stays in the checkbox, Ctrl+Z still undoes.
    await page.click('#discardIntersectingContours');
    await settle(page);
    await page.click('#discardIntersectingContours');
    await settle(page);
    await page.keyboard.press('Control+z');
    await page.waitForFunction(() => document.querySelector('#undo').disabled);
    const sceneUndone = await getJson(base, '/api/scene');
    check(sameSeeds(edited(sceneUndone).seeds, edited(sceneBefore).seeds), 'Ctrl+Z in a checkbox undoes the edit');
    await page.selectOption('#filterMode', 'Y');
    await settle(page);
    await page.keyboard.press('Control+y');
    await page.waitForFunction(() => document.querySelector('#redo').disabled);
    check(sameSeeds(edited(await getJson(base, '/api/scene')).seeds, edited(sceneAfter).seeds),
      'Ctrl+Y in the X/Y menu redoes it');
    await page.selectOption('#filterMode', 'X');
    await settle(page);
    await page.locator('#view').focus().catch(() => {});
    await page.keyboard.press('?');
    check(await page.locator('#help').evaluate((d) => d.open), '? opens the keyboard help');
    const helpShot = join(artifactDir, 'view-help.png');
    await page.screenshot({ path: helpShot });
    console.log(`screenshot: ${helpShot}`);
    await page.keyboard.press('Escape');
    check(!(await page.locator('#help').evaluate((d) => d.open)), 'Esc closes it');

    // A window resized during a stroke: the view follows it once the stroke is released.
    const undoBeforeResize = (await getJson(base, '/api/state')).history.undo;
    await drawStroke(strokeDevice.slice(0, 8), { release: false });
    await page.setViewportSize({ width: 1180, height: 800 });
    await page.mouse.up();
    await settle(page);
    const resized = await getJson(base, '/api/state');
    const resizedStage = await page.locator('#stage').boundingBox();
    check(Math.abs(resized.view.viewport[0] - Math.floor(resizedStage.width - 2)) <= 1,
      `a resize during a stroke is caught up after the release (${resized.view.viewport[0]})`);
    await page.setViewportSize({ width: 1280, height: 800 });
    await settle(page);
    if (resized.history.undo > undoBeforeResize) {
      await page.keyboard.press('Control+z');
      await settle(page);
    }

    // Reload in the middle of a stroke: the new page ends it, and nothing is refused afterwards.
    await drawStroke(strokeDevice.slice(0, 8), { release: false });
    check((await getJson(base, '/api/state')).drawing, 'a stroke is open before the reload');
    await page.reload();
    await page.waitForSelector('body[data-ready="1"]');
    await page.mouse.up();
    await settle(page);
    const reloaded = await getJson(base, '/api/state');
    check(!reloaded.drawing, 'the reloaded page ended the open stroke');
    const zoom = await fetch(base + 'api/view', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ zoom: reloaded.view.zoom }) });
    const undo = await fetch(base + 'api/undo', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
    check(zoom.status === 200 && undo.status === 200, `zoom and undo are accepted after the reload (${zoom.status}, ${undo.status})`);

    // Open a scene of three slices from the page: contour 2 lies on slice 2, contour 3 is not
    // flat. Choosing contour 2 in the list moves the view to its slice.
    const threeSlices = JSON.parse(JSON.stringify(example));
    threeSlices.image.size = [160, 160, 3];
    threeSlices.view.slice = 0;
    threeSlices.events = [];
    threeSlices.contours[1].seeds = threeSlices.contours[1].seeds.map(([x, y]) => [x, y, 6.25]);
    threeSlices.contours.push({ id: 3, seeds: threeSlices.contours[1].seeds.map(([x, y], i) => [x - 30, y - 30, i % 2 ? 1.0 : 6.0]) });
    const openedPath = join(artifactDir, 'browser-opened-scene.json');
    writeFileSync(openedPath, JSON.stringify(threeSlices, null, 1));
    const documentBefore = (await getJson(base, '/api/state')).document;
    await page.setInputFiles('#sceneFile', openedPath);
    await page.waitForFunction(() => /Opened/.test(document.querySelector('#status').textContent));
    const opened = await getJson(base, '/api/state');
    check(opened.document !== documentBefore && opened.view.slices === 3 && opened.contours.length === 3,
      'a scene file opened from the page replaces the scene');
    const slanted = opened.contours.find((c) => c.id === 3);
    check(!slanted.flat && slanted.path.length > 0, 'a contour that is not flat is drawn, marked');
    await page.click('#contours li[data-id="2"]');
    await page.waitForFunction(() => /slice 2 of 0–2/.test(document.querySelector('#sliceLabel').textContent)
      && document.querySelector('#contours li.selected')?.dataset.id === '2');
    check(/moved to slice 2/.test(await page.locator('#status').textContent()),
      'choosing a contour on another slice moves the view there and says so');
    // A click on the selected contour's entry goes to its slice again and keeps it selected.
    await page.click('#contours li[data-id="2"]');
    await settle(page);
    check((await getJson(base, '/api/state')).contours.find((c) => c.id === 2).selected,
      'a second click on a contour keeps it selected');

    // The wheel turns one slice a notch (down: on in the series), Ctrl+wheel zooms; Up, Down,
    // Page Up, Page Down, Home and End step and jump. The cursor readout follows the slice.
    const sliceNow = async () => (await getJson(base, '/api/state')).view.slice;
    const centre = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(...centre);
    const steps = [
      ['wheel up', () => page.mouse.wheel(0, -100), 1],
      ['wheel down', () => page.mouse.wheel(0, 100), 2],
      ['wheel down at the last slice', () => page.mouse.wheel(0, 100), 2],
      ['Home', () => page.keyboard.press('Home'), 0],
      ['Down', () => page.keyboard.press('ArrowDown'), 1],
      ['End', () => page.keyboard.press('End'), 2],
      ['Page Up', () => page.keyboard.press('PageUp'), 1],
      ['Up', () => page.keyboard.press('ArrowUp'), 0],
      ['Page Down', () => page.keyboard.press('PageDown'), 1],
    ];
    for (const [what, act, want] of steps) {
      await act();
      await settle(page);
      const slice = await sliceNow();
      check(slice === want, `${what} shows slice ${want} (${slice})`);
    }
    await page.waitForFunction(() => /voxel \(\d+, \d+, 1\)/.test(document.querySelector('#cursor').textContent));
    check(/slice 1 of 0–2 · z \d/.test(await page.locator('#sliceLabel').textContent()),
      `the cursor readout and the slice label follow the slice ("${await page.locator('#sliceLabel').textContent()}")`);
    const zoomed = (await getJson(base, '/api/state')).view.zoom;
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await settle(page);
    const afterCtrlWheel = await getJson(base, '/api/state');
    check(afterCtrlWheel.view.zoom > zoomed && afterCtrlWheel.view.slice === 1, 'Ctrl+wheel zooms and keeps the slice');

    // A failed slice change selects nothing: the error stays on the status line.
    const viewRequests = (url) => url.pathname === '/api/view';
    await page.route(viewRequests, (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"test refusal"}' }));
    await page.click('#contours li[data-id="1"]');
    await settle(page);
    await page.unroute(viewRequests);
    check(!(await getJson(base, '/api/state')).contours.find((c) => c.id === 1).selected
      && /test refusal/.test(await page.locator('#status').textContent()),
    'a contour on another slice is not selected when the view cannot move there');

    await page.click('#contours li[data-id="3"]');
    await page.waitForFunction(() => /not flat/.test(document.querySelector('#status').textContent));
    const openedShot = join(artifactDir, 'view-opened-scene.png');
    await page.screenshot({ path: openedShot });
    console.log(`screenshot: ${openedShot}`);

    // A narrow window: the panel wraps under the canvas, Undo and Download stay in sight.
    await page.setViewportSize({ width: 600, height: 800 });
    await settle(page);
    await page.waitForFunction(() => {
      const stage = document.querySelector('#stage');
      return document.querySelector('#view').clientWidth === Math.floor(stage.clientWidth);
    });
    for (const id of ['undo', 'download']) {
      const b = await page.locator('#' + id).boundingBox();
      check(b && b.x >= 0 && b.x + b.width <= 600 && b.y >= 0 && b.y + b.height <= 800, `${id} is visible at 600 px`);
    }
    const narrow = await getJson(base, '/api/state');
    check(narrow.view.viewport[0] < 600, `the view follows the window (${narrow.view.viewport.join(' x ')})`);
    const narrowShot = join(artifactDir, 'view-narrow.png');
    await page.screenshot({ path: narrowShot });
    console.log(`screenshot: ${narrowShot}`);

    // Zoomed past the window, the slice picture is the part in sight at the screen's density.
    const picture = await fetch(base + `api/slice.png?scale=2`);
    const [columns, rows, left, top, right, bottom] = picture.headers.get('X-Slice-Region').split(',').map(Number);
    check(picture.ok && right - left < columns && bottom - top <= rows && left >= 0 && top >= 0
      && right <= columns && bottom <= rows,
    `the slice picture is the part of the slice in sight (${left},${top} .. ${right},${bottom} of ${columns} x ${rows})`);
    check(lastPictureAsked && /[?&]scale=2(&|$)/.test(lastPictureAsked), `the page asks for its screen's pixels (${lastPictureAsked})`);
  } finally {
    if (browser) await browser.close();
    server.kill('SIGTERM');
  }
  const { code, signal } = await exited;
  check(code === 0, `the server stops cleanly on SIGTERM (code ${code}, signal ${signal})`);
}

// Draws, without releasing, a stroke from the first point of `ring` (a closed contour of `state`)
// out and round most of it and back to that point, so that a release replaces the whole contour.
async function drawWholeLoop(page, state, ring) {
  const box = await page.locator('#view').boundingBox();
  const toPage = ([x, y]) => [box.x + x, box.y + state.view.viewport[1] - y];
  const path = pairs(ring.path);
  const [cx, cy] = [0, 1].map((k) => path.reduce((sum, p) => sum + p[k], 0) / path.length);
  const p0 = path[0];
  const r0 = Math.hypot(p0[0] - cx, p0[1] - cy);
  const a0 = Math.atan2(p0[1] - cy, p0[0] - cx);
  await page.mouse.move(...toPage(p0));
  await page.mouse.down();
  for (let i = 1; i <= 30; i += 1) {
    const t = i / 30;
    const r = r0 * (1 + 0.4 * Math.sin(Math.PI * t));
    await page.mouse.move(...toPage([cx + r * Math.cos(a0 + 1.8 * Math.PI * t), cy + r * Math.sin(a0 + 1.8 * Math.PI * t)]));
  }
  await page.mouse.move(...toPage([p0[0] + 1, p0[1] + 1]));
  await settle(page);
}

// The viewer on a CT series and its structure set, as a person uses it on their own data.
async function dicomMain() {
  const input = join(artifactDir, 'dicom-input');
  rmSync(input, { recursive: true, force: true });
  execFileSync(dicomFixture, [input]);
  const structureSet = join(input, 'rs.dcm');
  const original = readFileSync(structureSet);
  const { server, address, exited } = startServer([join(input, 'ct'), structureSet]);
  let browser;
  try {
    const base = await address;
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--disable-gpu'] });
    const page = await openPage(browser, base, { acceptDownloads: true });
    check(await page.locator('#saveStructureSet').isVisible(), 'DICOM: "Save structure set" is offered');
    const rois = await page.locator('#roiList li .name').allTextContents();
    check(JSON.stringify(rois) === JSON.stringify(['1 Body', '2 Marker', '3 Line']),
      `DICOM: the ROI list names the structure set's ROIs by number and name (${rois.join(', ')})`);
    const bodyMeta = await page.locator('#roiList li[data-name="Body"] .meta').textContent();
    check(/^6 contours · \d+ mm³$/.test(bodyMeta) && await page.locator('#roiList li[data-name="Marker"] .meta').textContent() === '1 contour',
      `DICOM: each ROI says how many contours it has and its volume ("${bodyMeta}")`);
    const first = await getJson(base, '/api/state');
    const label = await page.locator('#sliceLabel').textContent();
    // The phantom numbers its slices 1, 2, ... in the series' order.
    const number = first.view.slices - first.view.slice;
    check(label === `slice ${number} of ${first.view.slices} · z ${first.slice.positionMm.toFixed(1)} mm · instance ${number}`,
      `DICOM: the slice label counts in the series' order and gives the position and Instance Number ("${label}")`);
    const edges = await Promise.all(['left', 'right', 'top', 'bottom'].map((e) => page.locator(`#edge-${e}`).textContent()));
    check(edges.join('') === 'RLAP', `DICOM: the edges name the patient's directions (${edges.join(' ')})`);

    // A CT preset, then the file's own window again.
    const windows = await page.locator('#window option').allTextContents();
    check(windows.some((w) => w.startsWith('lung')) && windows[0].startsWith('file'),
      `DICOM: the window menu has the file's window and the CT presets (${windows.join('; ')})`);
    await page.selectOption('#window', '-600,1500');
    await settle(page);
    check(JSON.stringify((await getJson(base, '/api/state')).image.window) === '[-600,1500]', 'DICOM: the lung window is applied');
    await page.selectOption('#window', { index: 0 });
    await settle(page);

    // Window and level by hand: typed, then a Ctrl+drag right (wider) and up (higher level).
    await page.fill('#windowCenter', '100');
    await page.fill('#windowWidth', '500');
    await page.locator('#windowWidth').press('Tab');
    await settle(page);
    check(JSON.stringify((await getJson(base, '/api/state')).image.window) === '[100,500]', 'DICOM: a typed window is applied');
    const viewBox = await page.locator('#view').boundingBox();
    const [wx, wy] = [viewBox.x + 60, viewBox.y + 200];
    await page.keyboard.down('Control');
    await page.mouse.move(wx, wy);
    await page.mouse.down();
    await page.mouse.move(wx + 80, wy - 40, { steps: 4 });
    await page.mouse.up();
    await page.keyboard.up('Control');
    await settle(page);
    const dragged = (await getJson(base, '/api/state'));
    check(dragged.image.window[0] > 100 && dragged.image.window[1] > 500 && !dragged.drawing && dragged.history.undo === 0,
      `DICOM: Ctrl+drag widens the window and raises the level, and draws nothing (${dragged.image.window.join(' / ')})`);
    await page.mouse.move(viewBox.x + viewBox.width / 2, viewBox.y + viewBox.height / 2);
    await page.waitForFunction(() => / HU$/.test(document.querySelector('#cursor').textContent));
    check(true, `DICOM: the cursor readout gives CT values in HU ("${await page.locator('#cursor').textContent()}")`);
    const fileWindow = await page.locator('#window option').evaluateAll((options) => options.find((o) => o.textContent.startsWith('file')).value);
    await page.selectOption('#window', fileWindow);
    await settle(page);

    // The Body ROI's contours, listed by slice: the one on the shown slice is chosen.
    await page.click('#roiList li[data-name="Body"] .name');
    const listed = await page.locator('#contours li').count();
    const onSlice = (await getJson(base, '/api/state')).contours.find((c) => c.label === 'Body' && c.onSlice);
    await page.click(`#contours li[data-id="${onSlice.id}"]`);
    await settle(page);
    const state = await getJson(base, '/api/state');
    const ring = state.contours.find((c) => c.selected);
    check(listed === 6 && ring && ring.id === onSlice.id, `DICOM: Body lists its 6 contours; choosing one selects it (slice ${state.view.slice})`);
    check(/^Contour \d+ · area \d+\.\d mm² · perimeter \d+\.\d mm$/.test(await page.locator('#measure').textContent()),
      `DICOM: the selected contour's area and perimeter ("${await page.locator('#measure').textContent()}")`);

    // A stroke whose two ends meet the ring at one point and whose middle runs round it: the
    // page says the whole contour will be replaced, and the history names it so.
    await page.locator('#roiList li[data-name="Line"] input.shown').uncheck();
    check(await page.locator('#roiList li[data-name="Line"]').evaluate((li) => li.classList.contains('hidden-roi')), 'DICOM: a ROI can be hidden');
    await page.locator('#roiList li[data-name="Body"] input.fill').fill('30');
    await drawWholeLoop(page, state, ring);
    check(await page.locator('#status').getAttribute('data-preview') === 'whole-contour'
      && /WHOLE contour/.test(await page.locator('#status').textContent()), 'DICOM: the preview warns that the whole contour will be replaced');
    check(await page.locator('#legend').isVisible(), 'DICOM: the legend shows while drawing');
    const wholeShot = join(artifactDir, 'view-dicom-whole-contour.png');
    await page.screenshot({ path: wholeShot });
    console.log(`screenshot: ${wholeShot}`);
    await page.mouse.up();
    await settle(page);
    const replaced = (await getJson(base, '/api/state')).history.done.pop();
    check(/^contour \d+ replaced whole by the stroke \(12 to \d+ seeds; area \d+\.\d mm² to \d+\.\d mm²\)$/.test(replaced),
      `DICOM: the history names the whole replacement with the areas ("${replaced}")`);
    await page.keyboard.press('Control+z');
    await settle(page);

    // A hidden ROI's outline is not picked by a click on it.
    await page.locator('#roiList li[data-name="Body"] input.shown').uncheck();
    {
      const viewBox = await page.locator('#view').boundingBox();
      await page.mouse.click(viewBox.x + ring.path[0], viewBox.y + state.view.viewport[1] - ring.path[1]);
      await settle(page);
    }
    check(!(await getJson(base, '/api/state')).contours.find((c) => c.id === ring.id).selected,
      'DICOM: a click on a hidden ROI\'s outline does not pick it');
    await page.locator('#roiList li[data-name="Body"] input.shown').check();
    await page.click('#roiList li[data-name="Body"] .name');
    await page.click(`#contours li[data-id="${ring.id}"]`);
    await settle(page);

    // Redraw a quarter of the ring: from one of its points out and back onto it 90 degrees on.
    const box = await page.locator('#view').boundingBox();
    const height = state.view.viewport[1];
    const toPage = ([x, y]) => [box.x + x, box.y + height - y];
    const path = pairs(ring.path);
    const centre = [0, 1].map((k) => path.reduce((sum, p) => sum + p[k], 0) / path.length);
    const polar = (p) => [Math.atan2(p[1] - centre[1], p[0] - centre[0]), Math.hypot(p[0] - centre[0], p[1] - centre[1])];
    const [a0, r0] = polar(path[0]);
    const [a1, r1] = polar(path[3]);
    const sweep = Math.atan2(Math.sin(a1 - a0), Math.cos(a1 - a0));
    const steps = 24;
    await page.mouse.move(...toPage(path[0]));
    await page.mouse.down();
    for (let i = 1; i <= steps; i += 1) {
      const t = i / steps;
      const r = (r0 + (r1 - r0) * t) * (1 + 0.35 * Math.sin(Math.PI * t));
      const a = a0 + sweep * t;
      await page.mouse.move(...toPage([centre[0] + r * Math.cos(a), centre[1] + r * Math.sin(a)]));
    }
    await settle(page);
    await page.mouse.up();
    await settle(page);
    check(await page.locator('#status').getAttribute('data-outcome') === 'applied', 'DICOM: the redrawn part is applied');

    // Save: the browser gets the file; the structure set opened is not touched.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#saveStructureSet')]);
    const saved = join(artifactDir, 'view-dicom-saved.dcm');
    await download.saveAs(saved);
    await settle(page);
    check(download.suggestedFilename() === 'rs-edited.dcm', `DICOM: the download is named ${download.suggestedFilename()}`);
    const status = await page.locator('#status').textContent();
    check(/Saved rs-edited\.dcm: 1 edited contour/.test(status), `DICOM: the page says "${status}"`);
    check(Buffer.compare(readFileSync(structureSet), original) === 0, 'DICOM: the structure set opened is unchanged');
    check(readFileSync(saved).subarray(128, 132).toString() === 'DICM', 'DICOM: the saved file is DICOM');
    let verified = null;
    try {
      verified = execFileSync('sh', ['-c', 'dciodvfy "$1" 2>&1', 'sh', saved]).toString();
    } catch (error) {
      verified = error.stdout ? error.stdout.toString() : null;
    }
    if (verified === null || /not found/.test(verified)) {
      check(process.env.CI !== 'true', 'DICOM: dciodvfy is missing (scripts/setup.sh installs it)');
    } else {
      console.log(`dciodvfy ${saved}:\n${verified.trim()}`);
      check(!/^Error/m.test(verified), 'DICOM: dciodvfy finds no error in the saved structure set');
    }
    const shot = join(artifactDir, 'view-dicom.png');
    await page.screenshot({ path: shot });
    console.log(`screenshot: ${shot}`);

    // The same warning in a narrow window: the canvas stays under the strip, the ROIs under it.
    await page.setViewportSize({ width: 600, height: 800 });
    await settle(page);
    await page.waitForFunction(() => document.querySelector('#view').clientWidth === Math.floor(document.querySelector('#stage').clientWidth));
    const guardBefore = await page.locator('#view').boundingBox();
    await page.click('#discardIntersectingContours');
    await settle(page);
    const guardAfter = await page.locator('#view').boundingBox();
    check(guardAfter.y === guardBefore.y && guardAfter.x === guardBefore.x, 'DICOM: at 600 px ticking the guard leaves the canvas where it is');
    await page.click('#discardIntersectingContours');
    await settle(page);
    const narrow = await getJson(base, '/api/state');
    await drawWholeLoop(page, narrow, narrow.contours.find((c) => c.selected));
    check(await page.locator('#status').getAttribute('data-preview') === 'whole-contour', 'DICOM: the warning at 600 px');
    for (const [name, scroll] of [['view-dicom-whole-contour-600.png', null], ['view-dicom-whole-contour-600-rois.png', '#roiList']]) {
      if (scroll) await page.locator(scroll).evaluate((e) => e.scrollIntoView());
      const narrowShot = join(artifactDir, name);
      await page.screenshot({ path: narrowShot });
      console.log(`screenshot: ${narrowShot}`);
    }
    await page.keyboard.press('Escape');
    await page.mouse.up();
    await settle(page);
  } finally {
    if (browser) await browser.close();
    server.kill('SIGTERM');
  }
  const { code } = await exited;
  check(code === 0, `DICOM: the server stops cleanly (code ${code})`);
}

// Two pages on one document: each has its own stroke, and an edit made on a revision another
// page has moved past is refused with the changes, which the page takes.
async function twoPagesMain() {
  const { server, address, exited } = startServer();
  let browser;
  try {
    const base = await address;
    browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--disable-gpu'] });
    // Each in a context of its own, as another tab with its own session storage.
    const a = await openPage(browser, base);
    const b = await openPage(browser, base);
    const state = await getJson(base, '/api/state');
    const box = await a.locator('#view').boundingBox();
    const toPage = ([x, y]) => [box.x + x, box.y + state.view.viewport[1] - y];
    const ring = pairs(state.contours.find((c) => c.selected).path);
    const centre = [0, 1].map((k) => ring.reduce((sum, p) => sum + p[k], 0) / ring.length);
    // Out from one point of the selected outline and back onto it a quarter turn on.
    const bulge = (page, from, to) => {
      const points = [];
      const [a0, a1] = [from, to].map((i) => Math.atan2(ring[i][1] - centre[1], ring[i][0] - centre[0]));
      const r0 = Math.hypot(ring[from][0] - centre[0], ring[from][1] - centre[1]);
      const sweep = Math.atan2(Math.sin(a1 - a0), Math.cos(a1 - a0));
      for (let i = 0; i <= 16; i += 1) {
        const t = i / 16;
        const r = r0 * (1 + 0.3 * Math.sin(Math.PI * t));
        points.push(toPage([centre[0] + r * Math.cos(a0 + sweep * t), centre[1] + r * Math.sin(a0 + sweep * t)]));
      }
      return points;
    };
    const strokeA = bulge(a, 0, Math.floor(ring.length / 4));
    await a.mouse.move(...strokeA[0]);
    await a.mouse.down();
    for (const p of strokeA.slice(1)) await a.mouse.move(...p);
    await settle(a);
    check((await getJson(base, '/api/state')).drawing, 'two pages: page A draws a stroke');

    // Page B presses while A draws: refused, and A's stroke goes on.
    const strokeB = bulge(b, Math.floor(ring.length / 2), Math.floor((3 * ring.length) / 4));
    await b.mouse.move(...strokeB[0]);
    await b.mouse.down();
    for (const p of strokeB.slice(1, 6)) await b.mouse.move(...p);
    await settle(b);
    await b.mouse.up();
    await settle(b);
    check(/another page is drawing/.test(await b.locator('#status').textContent()),
      'two pages: a press on page B while A draws is refused');
    check((await getJson(base, '/api/state')).drawing, 'two pages: A\'s stroke is still open');
    await a.mouse.up();
    await settle(a);
    check(await a.locator('#status').getAttribute('data-outcome') === 'applied', 'two pages: A\'s edit is applied');
    const edited = await getJson(base, '/api/state');
    check(edited.history.done.length === 1, 'two pages: one edit in the history, A\'s');

    // B takes the edit (a reload brings the whole state); then A edits again. B still holds the
    // revision before that edit: its undo is refused with the changes, which it takes, and its
    // next undo takes back A's second edit.
    await b.reload();
    await b.waitForSelector('body[data-ready="1"]');
    await settle(b);
    const strokeA2 = bulge(a, Math.floor(ring.length / 2), Math.floor((3 * ring.length) / 4));
    await a.mouse.move(...strokeA2[0]);
    await a.mouse.down();
    for (const p of strokeA2.slice(1)) await a.mouse.move(...p);
    await settle(a);
    await a.mouse.up();
    await settle(a);
    check((await getJson(base, '/api/state')).history.undo === 2, 'two pages: A edits again');
    const undoReplies = [];
    b.on('response', (r) => { if (new URL(r.url()).pathname === '/api/undo') undoReplies.push(r.status()); });
    await b.click('#undo');
    await settle(b);
    check(undoReplies[0] === 409, `two pages: B's undo on a stale revision gets 409 (${undoReplies[0]})`);
    check((await getJson(base, '/api/state')).history.undo === 2, 'two pages: the stale undo changed nothing');
    check((await b.locator('#historyList li').count()) === 2, 'two pages: page B took the changes and lists both edits');
    await b.click('#undo');
    await settle(b);
    check(undoReplies[1] === 200 && (await getJson(base, '/api/state')).history.undo === 1,
      'two pages: B\'s undo on the current revision takes back A\'s second edit');
  } finally {
    if (browser) await browser.close();
    server.kill('SIGTERM');
  }
  await exited;
}

main()
  .then(() => twoPagesMain())
  .then(() => dicomMain())
  .catch((error) => {
    failed += 1;
    console.log(`FAILED: ${error.stack || error}`);
  })
  .finally(() => {
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed === 0 ? 0 : 1;
  });
