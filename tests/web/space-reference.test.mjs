// The backdrop draws the same pictures as the stored reference frames: every world
// at drive 0, 30 and 100, per channel within 2/255 on all but 0.1 % of the pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useServerAndBrowser } from './harness.mjs';
import { WIN } from './space-driver.mjs';
import { decodePng } from './png.mjs';
import { CASES, renderCase, referenceFile } from './space-reference.mjs';

const TOLERANCE = 2;
const MAX_OFF_SHARE = 0.001;
const shared = useServerAndBrowser();

// Pixels with any channel further than TOLERANCE from the reference.
function pixelsOff(got, want) {
  let off = 0;
  for (let i = 0; i < want.length; i += 4) {
    for (let c = 0; c < 4; c++) {
      if (Math.abs(got[i + c] - want[i + c]) > TOLERANCE) {
        off += 1;
        break;
      }
    }
  }
  return off;
}

for (const c of CASES) {
  test(`${c.world} at drive ${c.drive} draws the reference frame`, async () => {
    const want = decodePng(readFileSync(referenceFile(c)));
    assert.deepEqual([want.width, want.height], [WIN.w, WIN.h]);
    const got = await renderCase(shared.browser, shared.server, c);
    const off = pixelsOff(got, want.pixels);
    assert.ok(off <= MAX_OFF_SHARE * WIN.w * WIN.h, `${off} of ${WIN.w * WIN.h} pixels differ`);
  });
}
