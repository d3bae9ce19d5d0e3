// The window scale: the resize grip, the plug-in's setUIScale and the knob canvas.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './harness.mjs';
import { usePageSession, WITHOUT_BACKDROP } from './page-session.mjs';

const session = usePageSession(WITHOUT_BACKDROP);
const BIG = { width: 1100, height: 920 };

function scaleState(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('knob-layer');
    return {
      body: [document.body.style.width, document.body.style.height],
      transform: document.getElementById('ui').style.transform,
      backing: [canvas.width, canvas.height],
      shown: [canvas.style.width, canvas.style.height],
    };
  });
}

const sizes = async (page) => (await calls(page)).filter(([n]) => n === 'setSize').map(([, a]) => a[0]);
const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));

test('setUIScale scales the page, clamps to 0.75..1.5 and ignores changes within 0.0001', async () => {
  const page = await session.open({ viewport: BIG });
  const cases = [
    [2, { body: ['1077px', '894px'], transform: 'scale(1.5)', backing: [1077, 894], shown: ['718px', '596px'] }],
    [0.5, { body: ['539px', '447px'], transform: 'scale(0.75)', backing: [539, 447], shown: ['718px', '596px'] }],
    [1.2, { body: ['862px', '715px'], transform: 'scale(1.2)', backing: [862, 715], shown: ['718px', '596px'] }],
    [1.20005, { body: ['862px', '715px'], transform: 'scale(1.2)', backing: [862, 715], shown: ['718px', '596px'] }],
    ['not a number', { body: ['862px', '715px'], transform: 'scale(1.2)', backing: [862, 715], shown: ['718px', '596px'] }],
  ];
  for (const [s, expected] of cases) {
    await page.evaluate((v) => window.setUIScale(v), s);
    assert.deepEqual(await scaleState(page), expected, `setUIScale(${s})`);
  }
  assert.deepEqual(await calls(page), [], 'a pushed scale is not sent back');
});

test('grip moves send at most one size per frame, with the scale of that frame', async () => {
  const page = await session.open({ viewport: BIG });
  const afterMoves = await page.evaluate(() => {
    const grip = document.getElementById('resize-grip');
    const fire = (type, x) => grip.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: 580, pointerId: 1, bubbles: true }));
    fire('pointerdown', 710);
    for (const x of [720, 760, 800, 840, 861.6]) fire('pointermove', x);
    return window.__invocations.length;
  });
  assert.equal(afterMoves, 0, 'nothing is sent before the next frame');
  await nextFrame(page);
  await nextFrame(page);
  assert.deepEqual(await sizes(page), [861.6 / 718]);
  assert.equal((await scaleState(page)).transform, `scale(${861.6 / 718})`);
  await page.evaluate(() => document.getElementById('resize-grip')
    .dispatchEvent(new PointerEvent('pointerup', { clientX: 861.6, pointerId: 1, bubbles: true })));
  assert.deepEqual(await sizes(page), [861.6 / 718, 861.6 / 718], 'one more on release');
});

test('dragging the grip with the mouse follows the pointer and reports the final scale', async () => {
  const page = await session.open({ viewport: BIG });
  await page.mouse.move(706, 584);
  await page.mouse.down();
  await page.mouse.move(900, 700, { steps: 6 });
  await page.mouse.move(2000, 700, { steps: 2 });
  await page.mouse.up();
  const sent = await sizes(page);
  assert.equal(sent.at(-1), 1.5, 'clamped at the largest scale');
  assert.ok(sent.length >= 2 && sent.length <= 10, `sent ${sent.length} sizes`);
  assert.deepEqual((await scaleState(page)).body, ['1077px', '894px']);
  assert.ok(!(await calls(page)).some(([n]) => n === 'beginGesture'), 'the grip press reaches no knob');
});

test('a double-click on the grip returns to scale 1 and sends it', async () => {
  const page = await session.open({ viewport: BIG });
  await page.evaluate(() => window.setUIScale(1.4));
  const grip = await page.locator('#resize-grip').boundingBox();
  await page.mouse.dblclick(grip.x + grip.width / 2, grip.y + grip.height / 2);
  assert.equal((await sizes(page)).at(-1), 1);
  assert.deepEqual((await scaleState(page)).body, ['718px', '596px']);
});

test('at another scale the hover text still sits under its anchor in design pixels', async () => {
  const page = await session.open({ viewport: BIG });
  await page.evaluate(() => window.setUIScale(1.5));
  const box = await page.locator('#ab-btn').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForFunction(() => document.getElementById('tooltip').classList.contains('show'));
  const top = await page.evaluate(() => parseFloat(document.getElementById('tooltip').style.top));
  assert.ok(Math.abs(top - ((box.y + box.height) / 1.5 + 8)) < 0.01, `tooltip top ${top}`);
});

test('the knob canvas backing size is 718·dpr·scale and 596·dpr·scale, multiplied in that order', async () => {
  const page = await session.open({ viewport: BIG });
  // A pixel ratio of 1.2 at scale 0.9375 puts 596·1.2·0.9375 just below a half,
  // while 596·(1.2·0.9375) lands exactly on it.
  await page.addInitScript(() => {
    Object.defineProperty(window, 'devicePixelRatio', { get: () => 1.2, configurable: true });
  });
  await page.reload({ waitUntil: 'load' });
  await page.evaluate(() => window.setUIScale(0.9375));
  const { backing } = await scaleState(page);
  assert.deepEqual(backing, [Math.round(718 * 1.2 * 0.9375), Math.round(596 * 1.2 * 0.9375)]);
  assert.notEqual(Math.round(596 * 1.2 * 0.9375), Math.round(596 * (1.2 * 0.9375)), 'the case tells the orders apart');
});
