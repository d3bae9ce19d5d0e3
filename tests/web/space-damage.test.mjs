// The damage passes: list caps, the reset on a change of world, Retro's
// vertical roll and Cold's mosaic.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useServerAndBrowser } from './harness.mjs';
import { openBackdrop, backdropErrors, step, setParams } from './space-driver.mjs';

const H = 236;
const HOT = 'window.setSpaceHit(1, 1)';

const shared = useServerAndBrowser();

// What each world's list shows per frame, read from the frame records.
const LISTS = [
  { world: 'tape', list: 'burns', cap: 4, count: (f) => f.burns },
  { world: 'fuzz', list: 'sparks', cap: 90, count: (f) => f.strokes },
  { world: 'cold', list: 'macroblocks', cap: 60, count: (f) => f.blocks },
];

test('damage lists stay within their caps at full drive and flare, and reach them', async () => {
  const page = await openBackdrop(shared.browser, shared.server, { seed: 11 });
  for (const { world, list, cap, count } of LISTS) {
    await setParams(page, { mode: world, drive: 100 });
    const counts = (await step(page, 300, { everyFrame: HOT })).map(count);
    assert.equal(Math.max(...counts), cap, `${world}: most ${list} in a frame`);
  }
  assert.deepEqual(backdropErrors(page), []);
});

test('a change of world empties the damage lists', async () => {
  const page = await openBackdrop(shared.browser, shared.server, { seed: 5 });
  for (const { world, list, cap, count } of LISTS) {
    await setParams(page, { mode: world, drive: 100 });
    const full = (await step(page, 120, { everyFrame: HOT })).map(count);
    assert.ok(full.slice(-20).some((n) => n >= cap * 0.5), `${world}: ${list} never filled`);
    await setParams(page, { mode: 'alien' });
    await step(page, 1, { everyFrame: HOT });
    await setParams(page, { mode: world });
    const [first] = await step(page, 1, { everyFrame: HOT });
    // Only what one frame can add survives: a few records, never a full list.
    assert.ok(count(first) < cap * 0.25, `${world}: ${count(first)} ${list} right after the change`);
  }
});

// Source row of the picture's top band, per frame.
async function rollTrace(drive, frames) {
  const page = await openBackdrop(shared.browser, shared.server, { seed: 9 });
  await setParams(page, { mode: 'retro', drive });
  const trace = (await step(page, frames)).map((f) => f.rowSource[0]);
  await page.close();
  return trace;
}

test('Retro rolls without stopping above D 0.92 and only now and then below', async () => {
  const cases = [
    { drive: 100, step: H * 0.026, continuous: true },
    { drive: 90, continuous: false },
  ];
  for (const c of cases) {
    const trace = await rollTrace(c.drive, 80);
    const steps = trace.slice(1).map((y, i) => (y - trace[i] + 2 * H) % H);
    const rolling = steps.filter((d) => d > 0.5 && d < H - 0.5).length;
    if (c.continuous) {
      const exact = steps.filter((d) => Math.abs(d - c.step) < 1e-6).length;
      assert.ok(exact >= 0.7 * steps.length, `drive ${c.drive}: ${exact} of ${steps.length} frames rolled ${c.step}`);
      assert.ok(rolling >= 0.95 * steps.length, `drive ${c.drive}: the picture stood still`);
    } else {
      assert.ok(rolling <= 0.4 * steps.length, `drive ${c.drive}: rolled on ${rolling} frames`);
    }
  }
});

test("Cold's mosaic is full resolution at drive 30 and 23-pixel blocks at full drive", async () => {
  const cases = [
    { drive: 30, scales: [] },
    { drive: 100, scales: [23] },
  ];
  const page = await openBackdrop(shared.browser, shared.server, { seed: 2 });
  for (const c of cases) {
    await setParams(page, { mode: 'cold', drive: c.drive });
    const frames = await step(page, 40);
    const scales = [...new Set(frames.flatMap((f) => f.mosaic))];
    assert.deepEqual(scales, c.scales, `drive ${c.drive}`);
  }
});
