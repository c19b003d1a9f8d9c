// By hand, not a test: how long the viewer page takes to load a structure set of 10,000 contours
// of 100 points on 100 slices, in Debian's chromium: from navigation to the first frame after the
// page has drawn the whole state (it then marks itself ready), and the longest main-thread task
// in that time (PerformanceObserver 'longtask', tasks over 50 ms; none means every one was
// shorter).
//   node Benchmarks/browser/page-load.mjs BUILD/bin/braxcso [RUNS]
// Needs playwright-core (npm ci --prefix Tests/Apps/view/browser). Prints each run and the median.
import { openViewer } from './viewer.mjs';

const [braxcso, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 5);

// 100 circles of 100 seeds on each of 100 slices of a 512 x 512 mm image, as the view benchmark's
// structure set.
const CONTOURS = 10000;
const POINTS = 100;
const SLICES = 100;
const perSlice = CONTOURS / SLICES;
const side = Math.ceil(Math.sqrt(perSlice));
const cell = 512 / side;
const contours = [];
for (let c = 0; c < CONTOURS; c += 1) {
  const k = c % perSlice;
  const [cx, cy, z] = [cell * ((k % side) + 0.5), cell * (Math.floor(k / side) + 0.5), Math.floor(c / perSlice) + 0.5];
  const seeds = [];
  for (let i = 0; i < POINTS; i += 1) {
    const a = (2 * Math.PI * i) / POINTS;
    seeds.push([cx + 0.35 * cell * Math.cos(a), cy + 0.35 * cell * Math.sin(a), z]);
  }
  contours.push({ id: c + 1, seeds, closed: true, selected: c === (SLICES / 2) * perSlice });
}
const { base, browser, close } = await openViewer(braxcso, {
  image: { size: [256, 256, SLICES], voxelSize: [2, 2, 1] },
  view: { slice: SLICES / 2, viewport: [1024, 1024] },
  contours,
  events: [],
});
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  // The server makes every contour's entry at its first answer; that one is not a page load.
  await (await fetch(base + 'api/state')).arrayBuffer();
  const drawn = [];
  const longest = [];
  for (let run = 0; run < runs; run += 1) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    await context.addInitScript(() => {
      window.braxcsoLongTasks = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.braxcsoLongTasks.push(e.duration);
      }).observe({ type: 'longtask', buffered: true });
      window.braxcsoDrawn = null;
      new MutationObserver((changes, observer) => {
        if (document.body.dataset.ready !== '1') return;
        observer.disconnect();
        requestAnimationFrame(() => { window.braxcsoDrawn = performance.now(); });
      }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
    });
    const page = await context.newPage();
    await page.goto(base);
    await page.waitForFunction(() => window.braxcsoDrawn !== null, null, { timeout: 60000 });
    // Long tasks are reported a little after they end.
    await new Promise((resolve) => setTimeout(resolve, 200));
    const figures = await page.evaluate(() => ({
      drawn: window.braxcsoDrawn,
      longest: Math.max(0, ...window.braxcsoLongTasks),
      tasks: window.braxcsoLongTasks.length,
    }));
    drawn.push(figures.drawn);
    longest.push(figures.longest);
    console.log(`run ${run + 1}: navigation to whole state drawn ${figures.drawn.toFixed(0)} ms; `
      + `${figures.tasks} long tasks, longest ${figures.longest.toFixed(0)} ms`);
    await context.close();
  }
  console.log(`${CONTOURS} contours x ${POINTS} points: navigation to whole state drawn, median `
    + `${median(drawn).toFixed(0)} ms; longest main-thread task, median ${median(longest).toFixed(0)} ms`);
} finally {
  await close();
}
