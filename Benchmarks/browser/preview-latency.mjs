// By hand, not a test: the time from a pointer move to its preview drawn, in the page
// (performance.now()), on a closed contour of 100,000 points, in Debian's chromium.
//   node Benchmarks/browser/preview-latency.mjs BUILD/bin/braxcso [POINTS]
// Needs playwright-core (npm ci --prefix Tests/Apps/view/browser). Prints the median and the
// spread of the moves that got a preview.
import { openViewer } from './viewer.mjs';

const [braxcso, pointsArg] = process.argv.slice(2);
const points = Number(pointsArg || 100000);

// A closed circle of `points` seeds on a 512 x 512 slice, selected.
const seeds = [];
for (let i = 0; i < points; i += 1) {
  const a = (2 * Math.PI * i) / points;
  seeds.push([256 + 150 * Math.cos(a), 256 + 150 * Math.sin(a), 0.5]);
}
const { base, browser, close } = await openViewer(braxcso, {
  image: { size: [512, 512, 1] },
  contours: [{ id: 1, seeds, closed: true, selected: true }],
  events: [],
});
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  await page.goto(base);
  await page.waitForSelector('body[data-ready="1"]');
  const state = await (await fetch(base + 'api/state')).json();
  const box = await page.locator('#view').boundingBox();
  const path = state.contours[0].path;
  const n = path.length / 2;
  const toPage = (k, r) => {
    const cx = (path[0] + path[n]) / 2;
    const cy = (path[1] + path[n + 1]) / 2;
    const [x, y] = [path[2 * k], path[2 * k + 1]];
    return [box.x + cx + r * (x - cx), box.y + state.view.viewport[1] - (cy + r * (y - cy))];
  };
  // Out from the outline and back onto it an eighth of a turn on, one move every 30 ms.
  const steps = 60;
  await page.mouse.move(...toPage(0, 1));
  await page.mouse.down();
  for (let i = 1; i <= steps; i += 1) {
    const t = i / steps;
    await page.mouse.move(...toPage(Math.round((t * n) / 8), 1 + 0.2 * Math.sin(Math.PI * t)));
    await new Promise((resolve) => setTimeout(resolve, 30));
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  const times = (await page.evaluate(() => window.braxcsoPreviewTimes.slice())).sort((a, b) => a - b);
  await page.mouse.up();
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`${points} points: ${times.length} previews drawn; move to preview drawn: median ${at(0.5).toFixed(1)} ms, `
    + `10 % ${at(0.1).toFixed(1)} ms, 90 % ${at(0.9).toFixed(1)} ms`);
} finally {
  await close();
}
