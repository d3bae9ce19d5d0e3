// The input and output level meters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePageSession, WITHOUT_BACKDROP } from './page-session.mjs';

const session = usePageSession(WITHOUT_BACKDROP);

function litCounts(page) {
  return page.evaluate(() => ['meter-in', 'meter-out'].map((id) =>
    document.querySelectorAll(`#${id} .segs i.on`).length));
}

const meters = (page, inLin, outLin) => page.evaluate(([a, b]) => window.setMeters(a, b), [inLin, outLin]);

test('each meter has 12 plain, 3 amber and 1 red segment', async () => {
  const page = await session.open();
  const classes = await page.evaluate(() => [...document.querySelectorAll('#meter-out .segs i')].map((i) => i.className));
  assert.deepEqual(classes, [...Array(12).fill(''), 'warn', 'warn', 'warn', 'over']);
});

test('levels light the segments from -42 dB in 3 dB steps; the red one needs +3 dB', async () => {
  const cases = [
    [0, 0],
    [1e-5, 0],
    [10 ** (-42.5 / 20), 0],
    [10 ** (-41.9 / 20), 1],
    [10 ** (-20 / 20), 8],
    [10 ** (-2.9 / 20), 14],
    [1, 15],
    [1.41, 15],
    [1.42, 16],
  ];
  // Rising levels show at once, so one page can take the cases in ascending order.
  const page = await session.open();
  for (const [lin, lit] of cases) {
    await meters(page, lin, 0);
    assert.deepEqual(await litCounts(page), [lit, 0], `input ${lin}`);
  }
});

test('a rise shows at once; a fall drops 1.6 dB per call, never below the new level', async () => {
  const page = await session.open();
  await meters(page, 1, 1);
  assert.deepEqual(await litCounts(page), [15, 15]);
  // From 0 dB: -1.6, -3.2, -4.8, -6.4, -8.0 (five calls), -9.6.
  const expected = [14, 13, 13, 12, 12, 11];
  for (const lit of expected) {
    await meters(page, 0, 1);
    assert.deepEqual(await litCounts(page), [lit, 15]);
  }
  // A fall to a level just below the shown one stops at that level.
  await meters(page, 10 ** (-10 / 20), 1);
  assert.deepEqual(await litCounts(page), [11, 15]);
  await meters(page, 10 ** (-10 / 20), 1);
  assert.deepEqual(await litCounts(page), [11, 15], 'holds at -10 dB');
});

test('a lit amber or red segment takes its own colour', async () => {
  const page = await session.open();
  await meters(page, 1.5, 0);
  const colours = await page.evaluate(() => {
    const segs = document.querySelectorAll('#meter-in .segs i');
    return [0, 12, 15].map((k) => getComputedStyle(segs[k]).backgroundColor);
  });
  assert.deepEqual(colours, ['rgb(42, 240, 208)', 'rgb(255, 190, 60)', 'rgb(255, 70, 90)']);
});
