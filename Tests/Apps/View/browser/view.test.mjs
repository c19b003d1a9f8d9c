// Browser test of `braxcso view`: opens the page in headless chromium, selects a contour with
// the mouse, draws a stroke on it, checks through the server that the contour changed exactly
// as `braxcso replay` changes it for the same mouse events, undoes the edit, and keeps a
// screenshot.
//   node view.test.mjs BRAXCSO ARTIFACT_DIR CHROMIUM
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [braxcso, artifactDir, chromiumPath] = process.argv.slice(2);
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

function startServer() {
  const server = spawn(braxcso, ['view', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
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

async function getJson(base, path) {
  const response = await fetch(base + path.replace(/^\//, ''));
  if (!response.ok) throw new Error(`${path}: ${response.status}`);
  return response.json();
}

function sameSeeds(a, b) {
  if (a.length !== b.length) return false;
  return a.every((p, i) => p.every((v, k) => Math.abs(v - b[i][k]) <= WORLD_TOLERANCE_MM));
}

async function main() {
  mkdirSync(artifactDir, { recursive: true });
  const { server, address, exited } = startServer();
  let browser;
  try {
    const base = await address;
    browser = await chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    const sentEvents = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/api/events')) sentEvents.push(...JSON.parse(request.postData()).events);
    });
    await page.goto(base);
    await page.waitForSelector('body[data-ready="1"]');

    const canvas = page.locator('#view');
    const box = await canvas.boundingBox();
    const state0 = await getJson(base, '/api/state');
    const [, viewportHeight] = state0.view.viewport;
    // Page pixels of a device position (device y runs up from the lower edge).
    const toPage = ([x, y]) => [box.x + x, box.y + viewportHeight - y];
    const pathOf = (state, id) => state.contours.find((c) => c.id === id).path;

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
    const strokeDevice = example.events.filter((e) => e.phase !== 'release').map((e) => e.device);
    const sceneBefore = await getJson(base, '/api/scene');
    sentEvents.length = 0;
    const [sx, sy] = toPage(strokeDevice[0]);
    await page.mouse.move(sx, sy);
    await page.mouse.down();
    for (const p of strokeDevice.slice(1)) {
      const [x, y] = toPage(p);
      await page.mouse.move(x, y);
    }
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('#status').dataset.outcome);
    const outcome = await page.locator('#status').getAttribute('data-outcome');
    check(outcome === 'applied', `the page says the edit was applied (${outcome})`);
    const statusText = await page.locator('#status').textContent();
    check(/edit applied/i.test(statusText), `the status line reads "${statusText.trim()}"`);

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
    await page.screenshot({ path: screenshot, fullPage: true });
    console.log(`screenshot: ${screenshot}`);

    await page.click('#undo');
    await page.waitForFunction(() => document.querySelector('#undo').disabled);
    const sceneUndone = await getJson(base, '/api/scene');
    check(sameSeeds(edited(sceneUndone).seeds, edited(sceneBefore).seeds), 'undo brings contour 1 back');
    await page.click('#redo');
    await page.waitForFunction(() => document.querySelector('#redo').disabled);
    check(sameSeeds(edited(await getJson(base, '/api/scene')).seeds, edited(sceneAfter).seeds),
      'redo applies the edit again');
  } finally {
    if (browser) await browser.close();
    server.kill('SIGTERM');
  }
  const { code, signal } = await exited;
  check(code === 0, `the server stops cleanly on SIGTERM (code ${code}, signal ${signal})`);
}

main()
  .catch((error) => {
    failed += 1;
    console.log(`FAILED: ${error.stack || error}`);
  })
  .finally(() => {
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed === 0 ? 0 : 1;
  });
