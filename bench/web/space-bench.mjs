// Frame rate and smoothed draw time of the backdrop in headless Chromium, for
// each world at drive 0 and 100. Usage: node bench/web/space-bench.mjs [seconds]
// Headless Chromium without a GPU draws in software, so read the numbers
// relative to each other more than as the web view's own.
import path from 'node:path';
import { startServer, launchBrowser } from '../../tests/web/harness.mjs';
import { FIXTURE, WORLDS } from '../../tests/web/space-driver.mjs';

const seconds = Number(process.argv[2] ?? 3);

async function measure(page, world, drive) {
  await page.evaluate(([w, d]) => {
    window.updateSpaceParams({ mode: w });
    window.__forceDrive = d;
  }, [world, drive]);
  await page.waitForTimeout(1000);
  return page.evaluate((ms) => new Promise((resolve) => {
    const f0 = window.__spaceFrames;
    const t0 = performance.now();
    setTimeout(() => {
      const frames = window.__spaceFrames - f0;
      resolve({ fps: frames * 1000 / (performance.now() - t0), ms: window.__spaceMs });
    }, ms);
  }), seconds * 1000);
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.route('**/space-fixture.html', (route) => route.fulfill({ path: FIXTURE }));
  await page.goto(server.url + 'space-fixture.html', { waitUntil: 'load' });
  console.log(`backdrop ${path.basename(FIXTURE)}, ${seconds} s per case`);
  console.log('world  drive    fps  __spaceMs');
  for (const world of WORLDS) {
    for (const drive of [0, 100]) {
      const { fps, ms } = await measure(page, world, drive);
      console.log(`${world.padEnd(6)} ${String(drive).padStart(5)} ${fps.toFixed(1).padStart(6)} ${ms.toFixed(2).padStart(10)}`);
    }
  }
} finally {
  await browser.close();
  await server.close();
}
