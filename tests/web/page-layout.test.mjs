// Where the face's elements sit, how they stack, and what the pointer reaches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { REPO_ROOT } from './harness.mjs';
import { usePageSession, sx, sy, knobPoint } from './page-session.mjs';

const session = usePageSession();

// [selector, shell rectangle, padding in shell pixels]
const PLACED = [
  ['#meter-in', [304, 40, 497, 73], 3],
  ['#preset-bar', [526, 37, 772, 75], 3],
  ['#save-btn', [812, 37, 904, 74], 3],
  ['#meter-out', [936, 40, 1129, 72], 3],
  ['.chip[data-circuit="0"]', [244, 598, 415, 648], 3],
  ['.chip[data-circuit="1"]', [440, 601, 605, 642], 3],
  ['.chip[data-circuit="2"]', [636, 601, 799, 643], 3],
  ['.chip[data-circuit="3"]', [831, 601, 994, 644], 3],
  ['.chip[data-circuit="4"]', [1023, 600, 1187, 643], 3],
  ['#ab-btn', [123, 720, 228, 760], 3],
  ['#bypass-btn', [250, 717, 335, 763], 3],
  ['#punish-btn', [1106, 717, 1311, 763], 3],
  ['#preset-input', [526, 37, 772, 75], 0],
  ['#val-drive', [50, 1068, 250, 1100], 0],
  ['#val-filter', [731, 1068, 931, 1100], 0],
  ['#val-level', [1185, 1068, 1385, 1100], 0],
];

function styleBox(page, selector) {
  return page.evaluate((sel) => {
    const s = document.querySelector(sel).style;
    return [s.left, s.top, s.width, s.height].map(parseFloat);
  }, selector);
}

test('panels, buttons and read-outs lie on their cut-outs', async () => {
  const page = await session.open();
  for (const [selector, [x0, y0, x1, y1], p] of PLACED) {
    const expected = [sx(x0 - p), sy(y0 - p), sx(x1 - x0 + 2 * p), sy(y1 - y0 + 2 * p)];
    const actual = await styleBox(page, selector);
    actual.forEach((v, i) => assert.ok(Math.abs(v - expected[i]) < 0.001,
      `${selector}: ${actual} should be ${expected}`));
  }
  // The worked example: the input meter at top 18.5, height 19.5.
  const [, top, , height] = await styleBox(page, '#meter-in');
  assert.equal(top, 18.5);
  assert.equal(height, 19.5);
  const menu = await styleBox(page, '#preset-menu');
  assert.ok(Math.abs(menu[0] - (sx(649) - 150)) < 0.001);
  assert.equal(menu[1], 43.5);
});

test('the page starts in its load state and calls pageReady once', async () => {
  const page = await session.open({ keepStartup: true });
  assert.deepEqual(await page.evaluate(() => window.__invocations),
    [{ event: '__juce__invoke', name: 'pageReady', params: [], resultId: 0 }]);
  const state = await page.evaluate(() => ({
    name: document.getElementById('preset-name').textContent,
    active: [...document.querySelectorAll('.chip')].map((c) => c.classList.contains('active')),
    chipColour: document.querySelector('.chip[data-circuit="3"]').style.getPropertyValue('--c-rgb'),
    accent: document.documentElement.style.getPropertyValue('--accent'),
    accentRgb: document.documentElement.style.getPropertyValue('--accent-rgb'),
    segs: document.querySelectorAll('#meter-in .segs i').length,
    readout: document.getElementById('val-level').textContent,
    driveZone: document.querySelector('#val-drive .zone').textContent,
    globals: ['updateParam', 'setAB', 'setUIScale', 'setHit', 'setPresetState', 'setMeters']
      .every((f) => typeof window[f] === 'function'),
  }));
  assert.deepEqual(state, {
    name: 'Init',
    active: [true, false, false, false, false],
    chipColour: '255,106,61',
    accent: 'rgb(42,240,208)',
    accentRgb: '42, 240, 208',
    segs: 16,
    readout: '0.0 dB',
    driveZone: 'TIGHTEN',
    globals: true,
  });
  assert.deepEqual(session.errors(page), []);
});

test('the stacking puts the shell above the panels and lets every press through it', async () => {
  const page = await session.open();
  const z = await page.evaluate(() => Object.fromEntries(
    ['space-bg', 'knob-layer', 'meter-in', 'plugin-shell', 'val-drive', 'preset-input',
      'preset-menu', 'tooltip', 'resize-grip', 'confirm']
      .map((id) => [id, getComputedStyle(document.getElementById(id)).zIndex])));
  assert.deepEqual(z, {
    'space-bg': '1', 'knob-layer': '2', 'meter-in': '3', 'plugin-shell': '4', 'val-drive': '5',
    'preset-input': '10', 'preset-menu': '11', tooltip: '12', 'resize-grip': '13', confirm: '20',
  });
  // Points on opaque shell: between two knobs, on the wordmark area, on a chip's bezel.
  const targets = await page.evaluate((points) => points.map(([x, y]) => {
    const el = document.elementFromPoint(x, y);
    return el.id || el.className;
  }), [[sx(490), sy(931)], [sx(720), sy(740)], [sx(244 - 6), sy(620)], [5, 300]]);
  assert.deepEqual(targets, ['knob-layer', 'knob-layer', 'knob-layer', 'knob-layer']);
  // Inside a chip's cut-out the chip takes the press.
  const chip = await page.evaluate(([x, y]) => document.elementFromPoint(x, y).dataset.circuit,
    [sx(330), sy(623)]);
  assert.equal(chip, '0');
});

test('a click on the shell over a knob grabs that knob', async () => {
  const page = await session.open();
  const p = knobPoint('tone');
  // The tick ring is printed on the shell; the press must still reach the knob canvas.
  await page.mouse.move(p.x, p.y - sy(75.5) - 2);
  await page.mouse.down();
  await page.mouse.up();
  const names = (await page.evaluate(() => window.__invocations)).map((c) => [c.name, c.params]);
  assert.deepEqual(names, [['beginGesture', ['tone']], ['endGesture', ['tone']]]);
});

test('hover texts show after the delay with an upper-case title, and hide on leaving', async () => {
  const page = await session.open();
  const box = await page.locator('#save-btn').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForFunction(() => document.getElementById('tooltip').classList.contains('show'));
  const tip = await page.evaluate(() => {
    const t = document.getElementById('tooltip');
    return {
      title: t.querySelector('b').textContent,
      transform: getComputedStyle(t.querySelector('b')).textTransform,
      hint: t.querySelector('.hint').textContent,
      top: parseFloat(t.style.top),
    };
  });
  assert.deepEqual(tip, {
    title: 'Save', transform: 'uppercase', hint: 'Type a name, then Enter or OK. Esc cancels.',
    top: sy(74 + 3) + 8,
  });
  await page.mouse.move(sx(720), sy(740));
  assert.equal(await page.evaluate(() => document.getElementById('tooltip').classList.contains('show')), false);

  // A knob's hover text carries the shared hint.
  const k = knobPoint('mix');
  await page.mouse.move(k.x, k.y);
  await page.waitForFunction(() => document.getElementById('tooltip').classList.contains('show'));
  const knobTip = await page.evaluate(() => document.getElementById('tooltip').innerHTML);
  assert.match(knobTip, /^<b>Mix<\/b> Dry\/wet blend\./);
  assert.match(knobTip, /<span class="hint">Drag · Shift = fine · Double-click = reset · Scroll = nudge<\/span>$/);
});

test('bypassed, the knobs dim and the power button drops its teal', async () => {
  const page = await session.open();
  await page.evaluate(() => window.updateParam('mode', 3, 'Fuzz'));
  const lit = await page.evaluate(() => getComputedStyle(document.getElementById('bypass-btn')).backgroundColor);
  assert.equal(lit, 'rgb(42, 240, 208)');
  await page.evaluate(() => window.updateParam('bypass', 1, 'On'));
  await page.waitForFunction(() => getComputedStyle(document.getElementById('knob-layer')).opacity === '0.45');
  const dim = await page.evaluate(() => getComputedStyle(document.getElementById('bypass-btn')).backgroundColor);
  assert.equal(dim, 'rgba(2, 10, 22, 0.86)');
});

test('screenshot of the whole page at scale 1', async () => {
  const page = await session.open();
  await page.evaluate(() => {
    window.setPresetState({ current: 'Warm Tube', factory: [{ name: 'Warm Tube', circuit: 0 }], user: [] });
    window.updateParam('drive', 0.46, '4.6');
    window.setMeters(0.5, 0.7);
  });
  const dir = path.join(REPO_ROOT, 'artifacts');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'page-scale1.png');
  await page.screenshot({ path: file });
  const size = await page.evaluate(() => [document.body.offsetWidth, document.body.offsetHeight]);
  assert.deepEqual(size, [718, 596]);
});
