// The backdrop's frame: where it draws, the nebula at rest, the static burst on
// a change of world, the Destroy flash, the debugging globals and the sprite clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { useServerAndBrowser, openPage, pageErrors } from './harness.mjs';
import {
  openBackdrop, backdropErrors, step, setParams, setGlobals, pixels, meanLevel, waitForSprite, WIN, WORLDS,
} from './space-driver.mjs';

const NO_PARTICLES = 1;
const NO_SPRITE = 32;
const NO_DAMAGE = 64;
// Only the static and the flash can light a black window then.
const BARE = NO_PARTICLES | NO_SPRITE | NO_DAMAGE;
const CENTRE = { x: WIN.x + WIN.w / 2 - 10, y: WIN.y + WIN.h / 2 - 10, w: 20, h: 20 };

const shared = useServerAndBrowser();

async function freshPage(seed = 1) {
  return openBackdrop(shared.browser, shared.server, { seed });
}

async function windowLevels(page, n, rect = WIN) {
  const levels = [];
  for (let i = 0; i < n; i++) {
    await step(page, 1);
    levels.push(await meanLevel(page, rect));
  }
  return levels;
}

test('only the character window is drawn, opaque, in every world at full drive', async () => {
  const page = await freshPage();
  await waitForSprite(page);
  const canvas = await page.evaluate(() => {
    const c = document.getElementById('space-bg');
    return [c.width, c.height];
  });
  assert.deepEqual(canvas, [718, 596]);
  for (const world of WORLDS) {
    await setParams(page, { mode: world, drive: 100, eye: { halo: [255, 130, 80], hue: [255, 106, 61] } });
    await page.evaluate(() => window.triggerPunishFlash());
    await step(page, 40, { everyFrame: 'window.setSpaceHit(1, 1)' });
    const px = await pixels(page);
    let outside = 0;
    let insideClear = 0;
    for (let y = 0; y < 596; y++) {
      for (let x = 0; x < 718; x++) {
        const a = px[4 * (y * 718 + x) + 3];
        const inWin = x >= WIN.x && x < WIN.x + WIN.w && y >= WIN.y && y < WIN.y + WIN.h;
        if (inWin && a !== 255) insideClear += 1;
        if (!inWin && a !== 0) outside += 1;
      }
    }
    assert.equal(outside, 0, `${world}: pixels drawn outside the window`);
    assert.equal(insideClear, 0, `${world}: window not opaque`);
  }
  assert.deepEqual(backdropErrors(page), []);
});

test('every world keeps to the frame budget rules: at most five gradients, no read-back, no filters', async () => {
  const page = await freshPage();
  await waitForSprite(page);
  for (const world of WORLDS) {
    await setParams(page, { mode: world, drive: 100, eye: { halo: [210, 140, 255], hue: [196, 125, 255] } });
    const frames = await step(page, 60, { everyFrame: 'window.setSpaceHit(1, 1)' });
    // A world's 36 glow textures are built on its first frame only.
    assert.ok(frames[0].gradients <= 5 + 36, `${world}: ${frames[0].gradients} gradients on its first frame`);
    for (const f of frames.slice(1)) {
      assert.ok(f.gradients <= 5, `${world}: ${f.gradients} gradients in a frame`);
      assert.equal(f.readBacks, 0, `${world}: pixel read-back`);
      assert.equal(f.filters, 0, `${world}: canvas filter`);
    }
    assert.equal(frames.at(-1).gradients, 5, `${world}: central glow and two gradients per eye`);
  }
});

test('at drive 0 no particle draws and the nebula fades to black', async () => {
  const page = await freshPage();
  await setGlobals(page, { __fxOff: NO_SPRITE | NO_DAMAGE });
  await setParams(page, { drive: 100 });
  const lit = await step(page, 30);
  assert.ok(lit.every((f) => f.puffs > 0));
  assert.ok(await meanLevel(page, WIN) > 10, 'nebula never lit');

  await setParams(page, { drive: 0 });
  const calm = await step(page, 40);
  assert.ok(calm.every((f) => f.puffs === 0), 'a particle drew at drive 0');
  assert.ok(calm.every((f) => f.gradients === 0), 'central glow at drive 0');
  assert.ok(await meanLevel(page, WIN) < 3, 'nebula did not fade');
});

test('at a steady drive most glows reach the trail without being scaled again', async () => {
  const page = await freshPage();
  await setGlobals(page, { __fxOff: NO_SPRITE | NO_DAMAGE });
  for (const drive of [30, 100]) {
    await setParams(page, { drive });
    await step(page, 60);
    const frames = await step(page, 30);
    const drawn = frames.reduce((sum, f) => sum + f.puffs, 0);
    const scaled = frames.reduce((sum, f) => sum + f.glowScalings, 0);
    assert.ok(drawn > 30 * 100, `drive ${drive}: ${drawn} glows in 30 frames`);
    assert.ok(scaled < 0.5 * drawn, `drive ${drive}: ${scaled} of ${drawn} glows scaled`);
  }
});

test('a drive that is not a number counts as 0', async () => {
  const page = await freshPage();
  await setGlobals(page, { __fxOff: NO_SPRITE | NO_DAMAGE });
  for (const drive of ['100', true, [100], 100]) {
    await setParams(page, { drive });
    const frames = await step(page, 5);
    const moving = typeof drive === 'number';
    assert.equal(frames.every((f) => f.puffs > 0), moving, `drive ${JSON.stringify(drive)}: particles`);
    assert.equal(frames.every((f) => f.puffs === 0), !moving, `drive ${JSON.stringify(drive)}: calm`);
  }
  assert.deepEqual(backdropErrors(page), []);
});

test('a change of world plays 12 frames of static; the same world or an unknown one on Retro plays none', async () => {
  const page = await freshPage();
  await setGlobals(page, { __fxOff: BARE });
  await step(page, 5);
  assert.equal(await meanLevel(page, WIN), 0, 'bare window should be black');

  const cases = [
    { mode: 'alien', staticFrames: 12 },
    { mode: 'alien', staticFrames: 0 },
    { mode: 'retro', staticFrames: 12 },
    { mode: 'no-such-world', staticFrames: 0 },
    { mode: 'cold', staticFrames: 12 },
    { mode: 'no-such-world', staticFrames: 12 },
  ];
  for (const { mode, staticFrames } of cases) {
    await setParams(page, { mode });
    const levels = await windowLevels(page, 16);
    const lit = levels.filter((v) => v > 0).length;
    assert.equal(lit, staticFrames, `mode ${mode}: ${levels.map((v) => v.toFixed(1)).join(' ')}`);
    assert.ok(levels.slice(0, staticFrames).every((v) => v > 0), `mode ${mode}: static not at the start`);
  }
});

test('triggerPunishFlash whitens the window for 15 frames and restarts a running flash', async () => {
  const page = await freshPage();
  await setGlobals(page, { __fxOff: BARE });
  await step(page, 3);
  await page.evaluate(() => window.triggerPunishFlash());
  const first = await windowLevels(page, 18, CENTRE);
  assert.equal(first.filter((v) => v > 0).length, 15, first.map((v) => v.toFixed(1)).join(' '));
  assert.ok(first[0] > 180, 'flash starts near white');
  assert.ok(first.slice(0, 15).every((v, i) => i === 0 || v < first[i - 1]), 'flash does not fall');
  assert.equal(await page.evaluate(() => window.spaceParams.punishFlash), 0);

  await page.evaluate(() => window.triggerPunishFlash());
  await step(page, 5);
  await page.evaluate(() => window.triggerPunishFlash());
  const restarted = await windowLevels(page, 17, CENTRE);
  assert.ok(restarted[0] > 180, 'restart not at full strength');
  assert.equal(restarted.filter((v) => v > 0).length, 15);
});

test('__fxOff bits switch off particles (1), sprite and halos (32), damage and grade (64); others do nothing', async () => {
  const page = await freshPage();
  await waitForSprite(page);
  await setParams(page, { mode: 'alien', drive: 100, eye: { halo: [210, 140, 255], hue: [196, 125, 255] } });
  await step(page, 1);
  const cases = [
    { bits: 0, puffs: true, sprite: true, damage: true },
    { bits: 1, puffs: false, sprite: true, damage: true },
    { bits: 32, puffs: true, sprite: false, damage: true },
    { bits: 64, puffs: true, sprite: true, damage: false },
    { bits: 2 | 4 | 8 | 16 | 128, puffs: true, sprite: true, damage: true },
    { bits: 97, puffs: false, sprite: false, damage: false },
  ];
  for (const c of cases) {
    await setGlobals(page, { __fxOff: c.bits });
    const frames = await step(page, 10);
    const label = `bits ${c.bits}`;
    assert.equal(frames.every((f) => f.puffs > 0), c.puffs, `${label}: particles`);
    assert.equal(frames.every((f) => f.sheet.length === 1), c.sprite, `${label}: sprite`);
    assert.equal(frames.every((f) => f.gradients === (c.sprite ? 5 : 1)), true, `${label}: eye gradients`);
    assert.equal(frames.every((f) => f.cleanCopies === (c.damage ? 0 : 1)), true, `${label}: clean copy`);
    assert.equal(frames.every((f) => f.mainOps.includes('multiply')), c.damage, `${label}: grade`);
  }
});

async function hashAfter(globals, drive) {
  const page = await freshPage(3);
  await setGlobals(page, { __fxOff: NO_SPRITE, ...globals });
  await setParams(page, { mode: 'fuzz', drive });
  await step(page, 30);
  const hash = createHash('sha256').update(await pixels(page, WIN)).digest('hex');
  await page.close();
  return hash;
}

test('__forceDrive overrides the drive and is clamped to 0..100', async () => {
  const full = await hashAfter({ __forceDrive: 100 }, 0);
  const calm = await hashAfter({ __forceDrive: 0 }, 100);
  assert.notEqual(full, calm);
  assert.equal(await hashAfter({ __forceDrive: 250 }, 0), full);
  assert.equal(await hashAfter({}, 100), full);
  assert.equal(await hashAfter({ __forceDrive: -40 }, 100), calm);
  assert.equal(await hashAfter({}, 0), calm);
});

function sheetFrame([sx, sy]) {
  return (sy / 452) * 4 + sx / 1098;
}

test('the sprite clock advances with time at 11 frames a second, at most 0.1 s per frame', async () => {
  const page = await freshPage();
  await waitForSprite(page);
  const cases = [
    { ms: 50, frames: 20, advance: 11 },     // 20 × 0.05 s × 11
    { ms: 1000, frames: 10, advance: 11 },   // pauses count as 0.1 s each
    { ms: 5000, frames: 20, advance: 22 },
  ];
  // The clock's fraction may carry one frame either way.
  const near = (moved, want) => Math.abs(((moved - want + 48) % 32) - 16) <= 1;
  for (const c of cases) {
    const [start] = await step(page, 1, { ms: c.ms });
    const run = await step(page, c.frames, { ms: c.ms });
    const moved = sheetFrame(run.at(-1).sheet[0]) - sheetFrame(start.sheet[0]);
    assert.ok(near(moved, c.advance), `${c.ms} ms frames moved the sprite ${moved}`);
  }

  // Hidden, the clock runs on; shown again, the sprite is where time has got to.
  const [shown] = await step(page, 1, { ms: 1000 });
  await setGlobals(page, { __fxOff: NO_SPRITE });
  const hidden = await step(page, 10, { ms: 1000 });
  assert.ok(hidden.every((f) => f.sheet.length === 0));
  await setGlobals(page, { __fxOff: 0 });
  const [back] = await step(page, 1, { ms: 1000 });
  const moved = sheetFrame(back.sheet[0]) - sheetFrame(shown.sheet[0]);
  assert.ok(near(moved, 12) || near(moved, 13), `moved ${moved} after hiding`);
});

test('profiling globals count frames and measure the rate once a second has passed', async () => {
  const page = await freshPage();
  const before = await page.evaluate(() => [window.__spaceFrames, window.__spaceFps]);
  assert.deepEqual(before, [1, undefined]);
  await step(page, 30, { ms: 20 });
  assert.equal(await page.evaluate(() => window.__spaceFps), undefined);
  await step(page, 30, { ms: 20 });
  const after = await page.evaluate(() => [window.__spaceFrames, window.__spaceFps, typeof window.__spaceMs]);
  // 51 frames, the one drawn at load included, within the first 1000 ms.
  assert.deepEqual(after, [61, 51, 'number']);

  const box = { x: WIN.x + 10, y: WIN.y + 10, w: 150, h: 20 };
  await setGlobals(page, { __fxOff: BARE, __showFps: true });
  await step(page, 3);
  const text = await pixels(page, box);
  let white = 0;
  for (let i = 0; i < text.length; i += 4) if (text[i] > 200) white += 1;
  assert.ok(white > 20, 'no readout text drawn');
});

test('on the real page the backdrop animates and the page controls feed it', async () => {
  const page = await openPage(shared.browser, shared.server.url);
  await page.waitForFunction(() => window.__spaceFrames > 5);
  const params = await page.evaluate(() => ({ ...window.spaceParams }));
  assert.equal(params.mode, 'retro');
  for (const key of ['drive', 'tone', 'filter', 'mix']) assert.equal(typeof params[key], 'number', key);
  assert.deepEqual(pageErrors(page), []);
  await page.close();
});
