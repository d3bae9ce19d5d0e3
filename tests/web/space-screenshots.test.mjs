// Renders each world at drive 30 and 100 into artifacts/ for a person to look
// at, and checks that every picture shows a lit, varied window.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { useServerAndBrowser, REPO_ROOT } from './harness.mjs';
import { openBackdrop, backdropErrors, step, setParams, waitForSprite, pixels, WIN, WORLDS, EYE_LOOKS } from './space-driver.mjs';

const ARTIFACTS = path.join(REPO_ROOT, 'artifacts');
const shared = useServerAndBrowser();

before(async () => {
  await mkdir(ARTIFACTS, { recursive: true });
});

function spread(px) {
  let min = 255;
  let max = 0;
  for (let i = 0; i < px.length; i += 4) {
    const lum = (px[i] + px[i + 1] + px[i + 2]) / 3;
    min = Math.min(min, lum);
    max = Math.max(max, lum);
  }
  return max - min;
}

for (const world of WORLDS) {
  test(`${world} renders a varied window at drive 30 and 100`, async () => {
    const page = await openBackdrop(shared.browser, shared.server, { seed: 7 });
    await waitForSprite(page);
    for (const drive of [30, 100]) {
      await setParams(page, { mode: world, drive, eye: EYE_LOOKS[world] });
      // Transients now and then, as music would give them.
      await step(page, 90, { everyFrame: 'if (i % 25 === 0) window.setSpaceHit(0.8, 0.7)' });
      const file = path.join(ARTIFACTS, `space-${world}-${drive}.png`);
      await page.screenshot({ path: file, clip: { x: WIN.x, y: WIN.y, width: WIN.w, height: WIN.h } });
      assert.ok(spread(await pixels(page, WIN)) > 100, `window looks flat at drive ${drive}`);
    }
    assert.deepEqual(backdropErrors(page), []);
    await page.close();
  });
}
