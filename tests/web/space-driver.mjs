// Opens the backdrop alone on a small page and drives its frame loop by hand:
// seeded Math.random, a fake clock, animation frames run on request, and a
// record of what each frame asked of the canvas API. A frame of the sprite sheet
// counts as drawn when the window gets it, straight or through a canvas holding it;
// a particle's glow when the nebula's trail gets it, the same two ways.
import path from 'node:path';
import { REPO_ROOT } from './harness.mjs';

export const FIXTURE = path.join(REPO_ROOT, 'tests', 'web', 'fixtures', 'space.html');
export const WIN = { x: 75, y: 40, w: 567, h: 236 };
export const WORLDS = ['retro', 'alien', 'tape', 'fuzz', 'cold'];

// The eye looks the page controls pass for each circuit.
export const EYE_LOOKS = {
  retro: { halo: [90, 255, 190], hue: null },
  alien: { halo: [210, 140, 255], hue: [196, 125, 255] },
  tape: { halo: [255, 200, 110], hue: [255, 184, 74] },
  fuzz: { halo: [255, 130, 80], hue: [255, 106, 61] },
  cold: { halo: [210, 240, 255], hue: [191, 233, 255] },
};

// Runs in the page before any of its scripts.
function installFrameDriver(seed) {
  let state = seed >>> 0;
  Math.random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };

  let now = 1000;
  Object.defineProperty(performance, 'now', { value: () => now, configurable: true });
  let pending = null;
  window.requestAnimationFrame = (cb) => { pending = cb; return 1; };

  // Counts images whose load handlers have all run, so a test can wait for the
  // sprite sheet without drawing frames.
  window.__imagesLoaded = 0;
  const RealImage = window.Image;
  window.Image = function (...args) {
    const img = new RealImage(...args);
    img.addEventListener('load', () => setTimeout(() => { window.__imagesLoaded += 1; }, 0));
    return img;
  };

  const W = 567;
  const H = 236;
  let rec = null;
  // The window's picture may be drawn off-screen and copied to the canvas whole, at the
  // window's corner: what is drawn on that buffer counts as drawn on the window.
  let windowBuffer = null;
  const isCanvas = (g) => g.canvas && g.canvas.id === 'space-bg';
  const isMain = (g) => g.canvas && (isCanvas(g) || g.canvas === windowBuffer);
  const proto = CanvasRenderingContext2D.prototype;
  const wrap = (name, spy) => {
    const real = proto[name];
    proto[name] = function (...args) {
      if (rec) spy(this, args);
      return real.apply(this, args);
    };
  };
  const realDrawImage = proto.drawImage;
  proto.drawImage = function (...args) {
    if (isCanvas(this) && args.length === 3 && args[0] instanceof HTMLCanvasElement &&
        args[0].width === W && args[0].height === H) windowBuffer = args[0];
    return realDrawImage.apply(this, args);
  };

  // Canvases holding a frame of the sprite sheet, with the frame's corner in the sheet.
  const sheetCopies = new Map();
  // Canvases holding a glow texture.
  const glowCopies = new Set();
  const isWindowSized = (c) => c.width === W && c.height === H;
  wrap('drawImage', (g, a) => {
    const src = a[0];
    if (g.filter && g.filter !== 'none') rec.filters += 1;
    if (isMain(g)) rec.mainOps.add(g.globalCompositeOperation);
    if (src instanceof HTMLImageElement) {
      if (isMain(g)) rec.sheet.push([a[1], a[2]]);
      else sheetCopies.set(g.canvas, [a[1], a[2]]);
      return;
    }
    if (isMain(g) && sheetCopies.has(src)) {
      rec.sheet.push(sheetCopies.get(src));
      return;
    }
    const glowTexture = src.width === 64 && src.height === 64;
    if (glowTexture) rec.glowScalings += 1;
    if (glowTexture || glowCopies.has(src)) {
      if (isWindowSized(g.canvas)) rec.puffs += 1;
      else glowCopies.add(g.canvas);
    } else if (src.width === 128 && src.height === 128) {
      rec.burns += 1;
    }
    if (a.length !== 9) return;
    const [, sx, sy, sw, sh, dx, dy, dw, dh] = a;
    if (src.width === W && src.height === 2 * H && dy === 0 && g.canvas.width === W) rec.rowSource.push(sy);
    if (src.width === W && src.height === H && sx === 0 && sy === 0 && dw !== sw) rec.mosaic.push(dw / sw);
    if (isMain(g) && src.width === W && src.height === H && sw === dw && sh === dh &&
        sw % 16 === 0 && sh % 16 === 0 && sw < W) rec.blocks += 1;
    if (isMain(g) && src.width === W && src.height === 2 * H) rec.cleanCopies += 1;
  });
  wrap('fillRect', (g, a) => {
    if (isMain(g)) rec.mainOps.add(g.globalCompositeOperation);
    if (isMain(g) && g.globalAlpha === 0.9 && a[2] % 16 === 0 && a[3] % 16 === 0) rec.blocks += 1;
  });
  wrap('stroke', (g) => { if (isMain(g)) rec.strokes += 1; });
  wrap('createRadialGradient', () => { rec.gradients += 1; });
  wrap('createLinearGradient', () => { rec.gradients += 1; });
  wrap('getImageData', () => { rec.readBacks += 1; });

  // Runs n animation frames, `ms` apart on the fake clock; `before(i)` runs
  // ahead of each. Returns what each frame did.
  window.__step = (n, ms = 1000 / 60, before = null) => {
    const frames = [];
    for (let i = 0; i < n; i++) {
      if (before) before(i);
      now += ms;
      rec = { puffs: 0, glowScalings: 0, burns: 0, sheet: [], rowSource: [], mosaic: [], blocks: 0, cleanCopies: 0,
        strokes: 0, gradients: 0, readBacks: 0, filters: 0, mainOps: new Set() };
      const cb = pending;
      pending = null;
      cb(now);
      rec.mainOps = [...rec.mainOps];
      frames.push(rec);
      rec = null;
    }
    return frames;
  };
}

const errorsByPage = new WeakMap();

// Uncaught exceptions a backdrop page has thrown so far.
export function backdropErrors(page) {
  return errorsByPage.get(page) ?? [];
}

// Opens the fixture page from the served web root; the backdrop has drawn its
// first frame when this resolves.
export async function openBackdrop(browser, server, { seed = 1 } = {}) {
  const page = await browser.newPage();
  const errors = [];
  errorsByPage.set(page, errors);
  page.on('pageerror', (err) => errors.push(err));
  await page.route('**/space-fixture.html', (route) => route.fulfill({ path: FIXTURE }));
  await page.addInitScript(installFrameDriver, seed);
  await page.goto(server.url + 'space-fixture.html', { waitUntil: 'load' });
  return page;
}

// Runs n frames; `everyFrame`, a statement with the frame index `i` in scope,
// runs in the page before each. Returns per-frame records.
export function step(page, n, { ms, everyFrame } = {}) {
  return page.evaluate(([count, dt, body]) => {
    const before = body ? new Function('i', body) : null;
    return window.__step(count, dt, before);
  }, [n, ms ?? 1000 / 60, everyFrame ?? null]);
}

export function setParams(page, q) {
  return page.evaluate((p) => window.updateSpaceParams(p), q);
}

export function setGlobals(page, globals) {
  return page.evaluate((g) => Object.assign(window, g), globals);
}

// RGBA pixels of the backdrop canvas inside (or over) a rectangle.
export async function pixels(page, rect = { x: 0, y: 0, w: 718, h: 596 }) {
  const encoded = await page.evaluate((r) => {
    const px = document.getElementById('space-bg').getContext('2d').getImageData(r.x, r.y, r.w, r.h).data;
    let text = '';
    for (let i = 0; i < px.length; i += 8192) text += String.fromCharCode.apply(null, px.subarray(i, i + 8192));
    return btoa(text);
  }, rect);
  return new Uint8Array(Buffer.from(encoded, 'base64'));
}

// Mean of the colour channels over a rectangle, 0 to 255.
export function meanLevel(page, rect) {
  return page.evaluate((r) => {
    const px = document.getElementById('space-bg').getContext('2d').getImageData(r.x, r.y, r.w, r.h).data;
    let sum = 0;
    for (let i = 0; i < px.length; i += 4) sum += px[i] + px[i + 1] + px[i + 2];
    return sum / (px.length / 4 * 3);
  }, rect);
}

// Waits until the sprite sheet has loaded without running a frame, so that what
// follows does not depend on how long the sheet took.
export function waitForSheetLoad(page) {
  return page.waitForFunction(() => window.__imagesLoaded > 0);
}

// Waits until the sprite sheet has loaded, shown by a frame that draws it.
export async function waitForSprite(page) {
  for (let tries = 0; tries < 100; tries++) {
    const [frame] = await step(page, 1);
    if (frame.sheet.length > 0) return;
    await page.waitForTimeout(50);
  }
  throw new Error('sprite sheet never drawn');
}

