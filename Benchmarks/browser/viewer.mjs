// What the by-hand browser measurements share: `braxcso view` on a scene written to a temporary
// folder, and Debian's chromium driven by playwright-core (npm ci --prefix Tests/Apps/view/browser).
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../Tests/Apps/view/browser/package.json'));
const { chromium } = require('playwright-core');

// Serves `scene` (an object written as the scene file) with `braxcso`; resolves to the page's
// address, the browser, and `close()`, which ends both and removes the folder.
export async function openViewer(braxcso, scene) {
  const folder = mkdtempSync(join(tmpdir(), 'braxcso-browser-'));
  const scenePath = join(folder, 'scene.json');
  writeFileSync(scenePath, JSON.stringify(scene));
  const server = spawn(braxcso, ['view', scenePath, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/listening on (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (match) resolve(match[1]);
    });
  });
  const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium']).toString().trim();
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  const close = async () => {
    await browser.close();
    server.kill('SIGTERM');
    rmSync(folder, { recursive: true, force: true });
  };
  return { base, browser, close };
}
