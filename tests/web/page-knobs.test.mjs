// Knob input as a user gives it (drag, Shift, double-click, wheel) and the read-outs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './harness.mjs';
import { usePageSession, WITHOUT_BACKDROP, sx, knobPoint, readoutText, gestureCalls } from './page-session.mjs';

const session = usePageSession(WITHOUT_BACKDROP);

async function drag(page, id, dy, { scale = 1, steps = 10 } = {}) {
  const p = knobPoint(id, scale);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x, p.y - dy, { steps });
  await page.mouse.up();
}

const setParams = (list, id) => list.filter(([n, a]) => n === 'setParam' && a[0] === id).map(([, a]) => a[1]);

test('a 200-pixel upward drag takes Drive from 0 to 100 inside one gesture', async () => {
  const page = await session.open();
  await drag(page, 'drive', 200);
  const list = await calls(page);
  assert.deepEqual(list[0], ['beginGesture', ['drive']]);
  assert.deepEqual(list.at(-1), ['endGesture', ['drive']]);
  const sent = setParams(list, 'drive');
  assert.equal(sent.length, list.length - 2, 'only values between begin and end');
  assert.equal(sent.at(-1), 1);
  assert.ok(sent.every((v, i) => i === 0 || v >= sent[i - 1]), 'upward movement only raises');
  assert.equal(await readoutText(page, 'drive'), '10.0');
});

test('Shift makes the whole range take 1000 pixels and rescales the whole displacement', async () => {
  const page = await session.open();
  const p = knobPoint('mix');
  await page.evaluate(() => window.updateParam('mix', 0, '0%'));
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.keyboard.down('Shift');
  await page.mouse.move(p.x, p.y - 100, { steps: 4 });
  assert.ok(Math.abs(setParams(await calls(page), 'mix').at(-1) - 0.1) < 1e-9, '100 px with Shift is 10%');
  await page.keyboard.up('Shift');
  await page.mouse.move(p.x, p.y - 101);
  assert.ok(Math.abs(setParams(await calls(page), 'mix').at(-1) - 0.505) < 1e-9, 'releasing Shift rescales from the press');
  await page.mouse.up();
});

test('a drag covers the range in 200 design pixels at any scale and clamps past the end', async () => {
  const page = await session.open({ viewport: { width: 1077, height: 894 } });
  await page.evaluate(() => window.setUIScale(1.5));
  // 60 device pixels a step: 40 design pixels, a fifth of the range.
  await drag(page, 'drive', 420, { scale: 1.5, steps: 7 });
  const sent = setParams(await calls(page), 'drive');
  assert.equal(sent.length, 7);
  assert.ok(Math.abs(sent[3] - 0.8) < 1e-9, `after 240 device pixels: ${sent[3]}`);
  assert.deepEqual(sent.slice(4), [1, 1, 1], 'reaches the top after 300 and keeps sending it');
});

test('a press up to 5 design pixels outside a knob hole grabs it; farther out does not', async () => {
  const page = await session.open();
  const p = knobPoint('react');
  const r = sx(75.5);
  for (const [offset, grabbed] of [[r + 4.5, true], [r + 6, false]]) {
    await page.mouse.move(p.x + offset, p.y);
    await page.mouse.down();
    await page.mouse.up();
    const list = await calls(page);
    assert.equal(list.some(([n]) => n === 'beginGesture'), grabbed, `offset ${offset}`);
    await page.evaluate(() => { window.__invocations.length = 0; });
  }
});

test('a double-click resets Filter, Mix and Level with one gesture around one value', async () => {
  const page = await session.open();
  const cases = [
    ['filter', 0.2, 0.5, 'Bypass'],
    ['mix', 0.3, 1, '100%'],
    ['level', 0.2, 0.75, '0.0 dB'],
  ];
  for (const [id, start, reset, text] of cases) {
    await page.evaluate(([k, v]) => window.updateParam(k, v), [id, start]);
    await page.evaluate(() => { window.__invocations.length = 0; });
    const p = knobPoint(id);
    await page.mouse.dblclick(p.x, p.y);
    const list = await calls(page);
    assert.deepEqual(list.slice(-3), gestureCalls(id, reset), id);
    assert.equal(setParams(list, id).length, 1, id);
    assert.equal(await readoutText(page, id), text, id);
  }
});

test('the wheel nudges a knob without gestures; scrolling down lowers it', async () => {
  const page = await session.open();
  const p = knobPoint('mix');
  await page.mouse.move(p.x, p.y);
  await page.mouse.wheel(0, 100);
  await page.waitForFunction(() => window.__invocations.length > 0);
  const list = await calls(page);
  assert.deepEqual(list.map(([n]) => n), ['setParam']);
  assert.ok(Math.abs(list[0][1][1] - 0.85) < 1e-9, `mix after the wheel: ${list[0][1][1]}`);
  await page.mouse.wheel(0, -200);
  await page.waitForFunction(() => window.__invocations.length > 1);
  assert.equal((await calls(page)).at(-1)[1][1], 1, 'clamped at the top');
});

test("each knob's own read-out text", async () => {
  const page = await session.open();
  const cases = [
    ['level', 0.0005, '-inf dB'],
    ['level', 0.001, '-59.9 dB'],
    ['level', 0.75, '0.0 dB'],
    ['level', 1, '12.0 dB'],
    ['filter', 0.45, 'Bypass'],
    ['filter', 0.55, 'Bypass'],
    ['filter', 0, 'Low Cut 2000Hz'],
    ['filter', 0.2, 'Low Cut 258Hz'],
    ['filter', 1, 'High Cut 500Hz'],
    ['react', -0.005, 'Off'],
    ['react', 0.005, '+1'],
    ['react', -0.25, '-25'],
    ['tone', 0.01, 'Flat'],
    ['tone', -0.01, 'Flat'],
    ['tone', 0.5, 'Bright 50%'],
    ['tone', -1, 'Dark 100%'],
    ['mix', 0.125, '13%'],
    ['drive', 0.5, '5.0'],
  ];
  for (const [id, value, text] of cases) {
    await page.evaluate(([k, v]) => window.updateParam(k, v), [id, value]);
    assert.equal(await readoutText(page, id), text, `${id} ${value}`);
  }
});

test('the Drive read-out names its zone', async () => {
  const page = await session.open();
  for (const [value, zone] of [[0.2799, 'TIGHTEN'], [0.28, 'BODY'], [0.6199, 'BODY'], [0.62, 'MANGLE']]) {
    await page.evaluate((v) => window.updateParam('drive', v), value);
    const shown = await page.evaluate(() => document.querySelector('#val-drive .zone').textContent);
    assert.equal(shown, zone, `drive ${value}`);
  }
});

test("the plug-in's pushed text replaces the page's own while it matches the value", async () => {
  const page = await session.open();
  await page.evaluate(() => window.updateParam('tone', 0.125, 'Bright 12%'));
  assert.equal(await readoutText(page, 'tone'), 'Bright 12%');
  // A text that is no string keeps the stored one.
  await page.evaluate(() => window.updateParam('tone', 0.125, 42));
  assert.equal(await readoutText(page, 'tone'), 'Bright 12%');
  // Once the knob moves away, the page's own text shows.
  const p = knobPoint('tone');
  await page.mouse.move(p.x, p.y);
  await page.mouse.wheel(0, 10);
  await page.waitForFunction(() => window.__invocations.length > 0);
  assert.equal(await readoutText(page, 'tone'), 'Bright 10%');
  // An empty pushed text never replaces the page's text.
  await page.evaluate(() => window.updateParam('tone', 0.125, ''));
  assert.equal(await readoutText(page, 'tone'), 'Bright 13%');
});

test('pushed values are applied even during a drag, and the next move takes over again', async () => {
  const page = await session.open();
  const p = knobPoint('drive');
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await page.mouse.move(p.x, p.y - 20);
  await page.evaluate(() => window.updateParam('drive', 0.8, '8.0'));
  assert.equal(await readoutText(page, 'drive'), '8.0');
  await page.mouse.move(p.x, p.y - 40);
  assert.equal(await readoutText(page, 'drive'), '2.0');
  await page.mouse.up();
});
