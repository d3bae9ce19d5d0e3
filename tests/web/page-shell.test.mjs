// The shell artwork must be clear exactly where the page puts its panels, knobs
// and backdrop, and solid on the bezels around them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { WEB_ROOT } from './harness.mjs';
import { decodePng } from './png.mjs';

const shell = decodePng(readFileSync(path.join(WEB_ROOT, 'assets', 'sorvex_shell.png')));

const RECTS = {
  'input meter': [304, 40, 497, 73],
  'preset bar': [526, 37, 772, 75],
  save: [812, 37, 904, 74],
  'output meter': [936, 40, 1129, 72],
  'chip 0': [244, 598, 415, 648],
  'chip 1': [440, 601, 605, 642],
  'chip 2': [636, 601, 799, 643],
  'chip 3': [831, 601, 994, 644],
  'chip 4': [1023, 600, 1187, 643],
  'A/B': [123, 720, 228, 760],
  bypass: [250, 717, 335, 763],
  destroy: [1106, 717, 1311, 763],
  'character window': [159, 88, 1275, 543],
};
const HOLES = {
  drive: [150, 931], react: [377, 931], tone: [603, 931],
  filter: [831, 932], mix: [1058, 932], level: [1285, 931],
};
const HOLE_R = 75.5;
const CLEAR_INSET = 2;   // shell pixels inside an outline that must be fully clear
const BEZEL_OFFSET = 4;  // shell pixels outside an outline that must be fully solid

function samplesAlong(a, b, count) {
  return Array.from({ length: count }, (_, i) => Math.round(a + ((b - a) * i) / (count - 1)));
}

function rectInside([x0, y0, x1, y1]) {
  const points = [];
  for (const x of samplesAlong(x0 + CLEAR_INSET, x1 - 1 - CLEAR_INSET, 9)) {
    for (const y of samplesAlong(y0 + CLEAR_INSET, y1 - 1 - CLEAR_INSET, 5)) points.push([x, y]);
  }
  return points;
}

function rectBezel([x0, y0, x1, y1]) {
  const points = [];
  for (const x of samplesAlong(x0, x1 - 1, 9)) {
    points.push([x, y0 - BEZEL_OFFSET], [x, y1 - 1 + BEZEL_OFFSET]);
  }
  for (const y of samplesAlong(y0, y1 - 1, 5)) {
    points.push([x0 - BEZEL_OFFSET, y], [x1 - 1 + BEZEL_OFFSET, y]);
  }
  return points;
}

function circle([cx, cy], radius, count = 48) {
  return Array.from({ length: count }, (_, i) => {
    const a = (2 * Math.PI * i) / count;
    return [Math.round(cx + radius * Math.cos(a)), Math.round(cy + radius * Math.sin(a))];
  });
}

function assertAlpha(points, expected, what) {
  const wrong = points.filter(([x, y]) => shell.alpha(x, y) !== expected);
  assert.deepEqual(wrong.map(([x, y]) => `${x},${y}=${shell.alpha(x, y)}`), [],
    `${what}: alpha should be ${expected}`);
}

test('the shell is a 1435 x 1192 RGBA image with transparent corners', () => {
  assert.equal(shell.width, 1435);
  assert.equal(shell.height, 1192);
  assertAlpha([[0, 0], [1434, 0], [0, 1191], [1434, 1191], [10, 10]], 0, 'corners');
  assertAlpha([[717, 3 + 20], [717, 1191 - 20], [30, 596], [1404, 596]], 255, 'body near its edge');
});

test('every control slot and the character window are cut out, with a solid bezel', () => {
  for (const [name, rect] of Object.entries(RECTS)) {
    assertAlpha(rectInside(rect), 0, `${name} inside`);
    assertAlpha(rectBezel(rect), 255, `${name} bezel`);
  }
});

test('every knob hole is cut out, with a solid bezel round it', () => {
  for (const [name, centre] of Object.entries(HOLES)) {
    assertAlpha([centre, ...circle(centre, HOLE_R - CLEAR_INSET), ...circle(centre, HOLE_R / 2)], 0, `${name} hole`);
    assertAlpha(circle(centre, HOLE_R + BEZEL_OFFSET), 255, `${name} bezel`);
  }
});

test('the read-out strip under each knob label is solid shell', () => {
  for (const [name, [cx]] of Object.entries(HOLES)) {
    const strip = [];
    for (const x of samplesAlong(cx - 90, cx + 90, 7)) strip.push([x, 1068], [x, 1084], [x, 1099]);
    assertAlpha(strip, 255, `${name} read-out strip`);
  }
});
