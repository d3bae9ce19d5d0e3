// The animated backdrop behind the character window: one nebula world per
// circuit, damaged by Drive in the circuit's own way, with the character
// sprite drawn in front of it.
(function () {
  'use strict';

  // ---------------------------------------------------------------- geometry

  const UI = window.SORVEX_UI;
  const canvas = document.getElementById('space-bg');
  canvas.width = UI.w;
  canvas.height = UI.h;
  const screen = canvas.getContext('2d');

  const kx = UI.w / UI.shellW;
  const ky = UI.h / UI.shellH;
  // The character window plus 8 shell pixels on each side, hidden by the bezel.
  const WIN = {
    x: Math.floor(151 * kx),
    y: Math.floor(80 * ky),
    w: Math.ceil(1132 * kx),
    h: Math.ceil(471 * ky),
  };
  const W = WIN.w;
  const H = WIN.h;

  // The window is drawn off-screen and reaches the canvas in one copy. The web view
  // repaints what a canvas call touches without regard to its clip, and the passes draw
  // well past the window's edges (grain at random offsets, rings, bloom), so drawn in
  // place every frame would repaint the whole page.
  const view = makeCanvas(W, H);
  const ctx = view.getContext('2d');

  if (!window.spaceParams) {
    window.spaceParams = { drive: 0, mode: 'retro', punishFlash: 0 };
  }
  const params = window.spaceParams;

  // ------------------------------------------------------------------ tables

  const LOOKS = {
    retro: { dom: [168, 174, 180, 162, 188], acc: [285, 320, 215, 45], domW: 0.74, sat: 100, light: 40,
      drift: 10, flow: 1.0, glow: '42,240,208', grade: 'rgb(190,255,244)', gradeA: 0.16, scan: 1.0 },
    alien: { dom: [268, 275, 282, 260, 290], acc: [140, 165, 320, 200], domW: 0.74, sat: 100, light: 42,
      drift: 10, flow: 1.9, glow: '196,125,255', grade: 'rgb(225,195,255)', gradeA: 0.18, scan: 0.5 },
    tape: { dom: [36, 40, 44, 32, 48], acc: [330, 350, 175, 18], domW: 0.76, sat: 100, light: 45,
      drift: 6, flow: 0.6, glow: '255,184,74', grade: 'rgb(255,226,170)', gradeA: 0.20, scan: 0.0 },
    fuzz: { dom: [10, 14, 18, 6, 22], acc: [48, 320, 340, 280], domW: 0.76, sat: 100, light: 46,
      drift: 6, flow: 1.4, glow: '255,106,61', grade: 'rgb(255,190,160)', gradeA: 0.22, scan: 1.3 },
    cold: { dom: [198, 202, 206, 194, 210], acc: [180, 250, 270, 165], domW: 0.76, sat: 85, light: 58,
      drift: 8, flow: 0.8, glow: '191,233,255', grade: 'rgb(200,232,255)', gradeA: 0.18, scan: 0.0 },
  };

  const NUM_P = 320;
  const SWITCH_FRAMES = 12;

  const SPRITE = { cols: 4, rows: 8, fw: 1098, fh: 452, frames: 32, originX: 169, originY: 102, eyeR: 50 };
  const SPR = {
    x: SPRITE.originX * kx - WIN.x,
    y: SPRITE.originY * ky - WIN.y,
    w: SPRITE.fw * kx,
    h: SPRITE.fh * ky,
    k: kx,
  };
  // Eye centres [lx, ly, rx, ry] per sheet frame, in sheet pixels.
  const EYES = [
    [433.5, 111.8, 633.2, 112.4], [432.8, 111.4, 632.8, 111.0], [433.2, 111.0, 632.8, 110.3],
    [433.7, 111.2, 632.1, 110.5], [433.0, 109.7, 632.6, 109.6], [434.0, 111.6, 632.3, 108.8],
    [435.1, 111.0, 632.5, 109.2], [434.3, 110.1, 632.4, 108.3], [435.1, 110.6, 632.5, 108.3],
    [435.2, 110.7, 632.2, 108.4], [435.5, 110.9, 632.4, 109.1], [435.0, 111.5, 632.3, 108.8],
    [434.6, 110.3, 632.2, 109.4], [436.0, 111.9, 632.3, 110.1], [436.4, 112.5, 632.2, 110.3],
    [435.4, 112.4, 632.3, 110.9], [436.2, 113.2, 632.4, 112.5], [434.7, 112.7, 632.6, 112.0],
    [435.9, 114.2, 632.3, 113.7], [433.9, 112.5, 632.6, 113.0], [434.7, 113.4, 632.5, 114.1],
    [434.5, 114.9, 632.3, 114.6], [434.1, 113.6, 632.2, 114.6], [433.3, 113.9, 632.3, 114.9],
    [432.7, 113.1, 632.7, 114.8], [432.5, 112.7, 632.9, 114.7], [433.5, 114.1, 632.7, 114.6],
    [433.9, 114.9, 632.7, 114.7], [432.3, 112.8, 632.9, 114.1], [432.3, 112.4, 632.7, 113.1],
    [433.2, 113.4, 633.1, 113.6], [432.2, 111.4, 633.0, 111.9],
  ];

  // 1.5 W with the half going to the even neighbour.
  const RING = 850;
  const RING_VIOLET = '200,130,255';
  const RING_GREEN = '120,255,170';

  const MAX_BURNS = 4;
  const MAX_SPARKS = 90;
  const MAX_BLOCKS = 60;

  // ------------------------------------------------------------------- state

  let hitLevel = 0;
  let flare = 0;
  let eyeLook = { halo: [90, 255, 190], hue: null };
  let frame = 0;
  let time = 0;
  let lookName = 'retro';
  let switchFrames = 0;
  let animT = 0;
  let lastT = performance.now();
  let spriteReady = false;
  let fpsCount = 0;
  let fpsT = lastT;
  let drawMs = 0;

  let tears = [];
  const bars = [{ y: 0.3 * H, v: 0.9 }, { y: 0.8 * H, v: 1.4 }];
  let rollY = 0;
  let rollV = 0;
  let rollLeft = 0;
  let lossFrames = 0;
  let shear = 0;
  let burns = [];
  let clipBars = [];
  let sparks = [];
  let blocks = [];
  let freeze = 0;

  // --------------------------------------------------------------- utilities

  function clamp01(v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;
  }

  function rnd(a, b) {
    return a + (b - a) * Math.random();
  }

  function chance(p) {
    return Math.random() < p;
  }

  function rgba(rgb, a, digits) {
    return 'rgba(' + rgb + ',' + a.toFixed(digits === undefined ? 3 : digits) + ')';
  }

  function makeCanvas(w, h) {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  }

  // Alpha outside 0..1 would be ignored by the context, keeping the old one.
  function paint(g, alpha, op) {
    g.globalAlpha = clamp01(alpha);
    g.globalCompositeOperation = op;
  }

  function fillRect(g, style, alpha, op, x, y, w, h) {
    paint(g, alpha, op);
    g.fillStyle = style;
    g.fillRect(x, y, w, h);
  }

  function fillWin(style, alpha, op) {
    fillRect(ctx, style, alpha, op, 0, 0, W, H);
  }

  function blit(src, alpha, op, x, y, w, h) {
    paint(ctx, alpha, op);
    ctx.drawImage(src, x, y, w === undefined ? src.width : w, h === undefined ? src.height : h);
  }

  function age(list) {
    let n = 0;
    for (const rec of list) {
      rec.life -= 1;
      if (rec.life > 0) list[n++] = rec;
    }
    list.length = n;
  }

  // --------------------------------------------------------------- textures

  function noiseTile(w, h, alphaMax, runLen, cell) {
    const c = cell || 1;
    const tw = Math.ceil(w / c);
    const th = Math.ceil(h / c);
    const tile = makeCanvas(tw, th);
    const tg = tile.getContext('2d');
    const img = tg.createImageData(tw, th);
    const px = img.data;
    for (let y = 0; y < th; y++) {
      let x = 0;
      while (x < tw) {
        const len = runLen > 1 ? 1 + Math.floor(Math.random() * runLen) : 1;
        const grey = 255 * Math.random();
        const alpha = Math.random() * Math.random() * alphaMax;
        for (const end = Math.min(tw, x + len); x < end; x++) {
          const i = 4 * (y * tw + x);
          px[i] = px[i + 1] = px[i + 2] = grey;
          px[i + 3] = alpha;
        }
      }
    }
    tg.putImageData(img, 0, 0);
    if (c === 1) return tile;
    const big = makeCanvas(w, h);
    const bg = big.getContext('2d');
    bg.imageSmoothingEnabled = false;
    bg.drawImage(tile, 0, 0, w, h);
    return big;
  }

  // Covers the rectangle with the tile at a fresh random offset.
  function tileFill(g, tile, alpha, op, x0, y0, w, h) {
    if (alpha <= 0.001) return;
    g.save();
    g.globalAlpha = Math.min(1, alpha);
    g.globalCompositeOperation = op || 'source-over';
    g.beginPath();
    g.rect(x0, y0, w, h);
    g.clip();
    const tw = tile.width;
    const th = tile.height;
    const ox = x0 - Math.floor(Math.random() * tw);
    const oy = y0 - Math.floor(Math.random() * th);
    for (let y = oy; y < y0 + h; y += th) {
      for (let x = ox; x < x0 + w; x += tw) g.drawImage(tile, x, y);
    }
    g.restore();
  }

  function tileWin(tile, alpha, op) {
    tileFill(ctx, tile, alpha, op, 0, 0, W, H);
  }

  function lineTexture(rgba, every) {
    const c = makeCanvas(W, H);
    const g = c.getContext('2d');
    g.fillStyle = rgba;
    for (let y = 0; y < H; y += every) g.fillRect(0, y, W, 1);
    return c;
  }

  function vignetteTexture() {
    const c = makeCanvas(W, H);
    const g = c.getContext('2d');
    const grad = g.createRadialGradient(W / 2, H / 2, 0.25 * H, W / 2, H / 2, 0.62 * W);
    grad.addColorStop(0, 'rgba(0,0,0,0)');
    grad.addColorStop(0.7, 'rgba(0,0,0,0.25)');
    grad.addColorStop(1, 'rgba(0,0,0,0.8)');
    g.fillStyle = grad;
    g.fillRect(0, 0, W, H);
    return c;
  }

  function chromaTexture() {
    const c = makeCanvas(512, 128);
    const g = c.getContext('2d');
    for (let y = 0; y < 128; y += 2) {
      let x = 0;
      while (x < 512) {
        const len = 20 + 120 * Math.random();
        const hue = Math.floor(360 * Math.random());
        const a = 0.5 * Math.random();
        g.fillStyle = 'hsla(' + hue + ',100%,55%,' + a.toFixed(2) + ')';
        g.fillRect(x, y, len, 2);
        x += len;
      }
    }
    return c;
  }

  // Every third ring green, the rest violet, for a moiré of two colours.
  function ringsTexture() {
    const c = makeCanvas(RING, RING);
    const g = c.getContext('2d');
    const half = RING / 2;
    g.lineWidth = 3;
    for (let r = 6, i = 0; r < half; r += 9, i++) {
      g.strokeStyle = rgba(i % 3 === 2 ? RING_GREEN : RING_VIOLET, 0.55 * (1 - r / half));
      g.beginPath();
      g.arc(half, half, r, 0, 2 * Math.PI);
      g.stroke();
    }
    return c;
  }

  function warmPuffTexture() {
    const c = makeCanvas(128, 128);
    const g = c.getContext('2d');
    const grad = g.createRadialGradient(64, 64, 0, 64, 64, 64);
    grad.addColorStop(0, 'rgba(255,200,95,1)');
    grad.addColorStop(0.35, 'rgba(255,150,40,0.75)');
    grad.addColorStop(1, 'rgba(140,40,0,0)');
    g.fillStyle = grad;
    g.fillRect(0, 0, 128, 128);
    return c;
  }

  const puffCache = {};

  // The 36 glow textures of a world, one per 10 degrees of hue.
  function puffsFor(name) {
    if (puffCache[name]) return puffCache[name];
    const look = LOOKS[name];
    const list = [];
    for (let i = 0; i < 36; i++) {
      const c = makeCanvas(64, 64);
      const g = c.getContext('2d');
      const hsl = 10 * i + ',' + look.sat + '%,' + look.light + '%';
      const grad = g.createRadialGradient(32, 32, 0, 32, 32, 32);
      grad.addColorStop(0, 'hsla(' + hsl + ',1)');
      grad.addColorStop(1, 'hsla(' + hsl + ',0)');
      g.fillStyle = grad;
      g.fillRect(0, 0, 64, 64);
      list.push(c);
    }
    puffCache[name] = list;
    return list;
  }

  // ----------------------------------------------------------- page function

  window.setSpaceHit = function (h, f) {
    hitLevel = h;
    flare = Math.max(flare, f);
  };

  const sheet = new Image();
  sheet.onload = function () {
    spriteReady = true;
  };
  sheet.src = 'assets/sorvex_idle.webp';

  // ---------------------------------------------------- buffers and textures

  const trail = makeCanvas(W, H);
  const trailG = trail.getContext('2d');
  const pic = makeCanvas(W, 2 * H);
  const picG = pic.getContext('2d');
  const torn = makeCanvas(W, H);
  const tornG = torn.getContext('2d');
  const torn2 = makeCanvas(W, H);
  const torn2G = torn2.getContext('2d');
  const small = makeCanvas(W, H);
  const smallG = small.getContext('2d');
  const chromaR = makeCanvas(W, H);
  const chromaRG = chromaR.getContext('2d');
  const chromaB = makeCanvas(W, H);
  const chromaBG = chromaB.getContext('2d');

  const grainTiles = [0, 1, 2, 3].map(() => noiseTile(256, 256, 210, 1));
  const streakTiles = [0, 1, 2].map(() => noiseTile(512, 128, 255, 40));
  const scan = lineTexture('rgba(0,0,0,0.10)', 3);
  const vig = vignetteTexture();
  const bitTiles = [0, 1].map(() => noiseTile(256, 256, 255, 1, 4));
  const chromaTile = chromaTexture();
  const lace = lineTexture('rgba(0,0,0,0.55)', 2);
  const rings = ringsTexture();
  const warmPuff = warmPuffTexture();

  // Fills a particle's fields afresh, in place, so renewing one allocates nothing.
  function makeP(p) {
    p.x = Math.random() * W;
    p.y = Math.random() * H;
    p.size = 7 + 11 * Math.random();
    p.speed = 0.3 + 0.5 * Math.random();
    p.life = Math.random();
    p.c = Math.random();
    p.v = Math.floor(12 * Math.random());
    return p;
  }

  const particles = [];
  for (let i = 0; i < NUM_P; i++) particles.push(makeP({}));

  // ------------------------------------------------------- shared damage code

  function resetDamage() {
    tears = [];
    blocks = [];
    clipBars = [];
    sparks = [];
    burns = [];
    freeze = 0;
    rollY = 0;
    rollV = 0;
    rollLeft = 0;
  }

  // Copies the clean picture into `torn` in bands of rows, each shifted across.
  function renderRows(D, dispX, srcOffY) {
    tornG.globalAlpha = 1;
    tornG.globalCompositeOperation = 'source-over';
    tornG.fillStyle = '#000';
    tornG.fillRect(0, 0, W, H);
    const whole = D <= 0.02;
    const bh = whole ? H : 3;
    for (let y = 0; y < H; y += bh) {
      let sy = y + srcOffY;
      if (sy < 0) sy += H;
      tornG.drawImage(pic, 0, sy, W, bh, whole ? 0 : dispX(y), y, W, bh);
    }
  }

  function tint(g, src, colour) {
    g.globalAlpha = 1;
    g.globalCompositeOperation = 'copy';
    g.drawImage(src, 0, 0);
    g.globalCompositeOperation = 'multiply';
    g.fillStyle = colour;
    g.fillRect(0, 0, W, H);
  }

  // Red ghost one way, blue the other.
  function chromaGhosts(src, ox, oy, stretch, alpha) {
    tint(chromaRG, src, '#ff2010');
    tint(chromaBG, src, '#1040ff');
    const gw = W * (1 + stretch);
    blit(chromaR, alpha, 'lighter', ox, oy, gw, H);
    blit(chromaB, alpha, 'lighter', -ox - W * stretch, -oy, gw, H);
    paint(ctx, 1, 'source-over');
  }

  function crush(src, alpha) {
    blit(src, alpha, 'multiply', 0, 0);
    paint(ctx, 1, 'source-over');
  }

  function wash(colour, alpha) {
    fillWin(colour, alpha, 'multiply');
    paint(ctx, 1, 'source-over');
  }

  function spawnTears(D, D2, maxDx) {
    age(tears);
    if (chance(0.35 * D + 0.35 * D2 + 0.6 * flare * D)) {
      tears.push({
        y: rnd(0, H),
        h: rnd(5, 14 + 70 * D),
        dx: (2 * Math.random() - 1) * (20 + maxDx * D2),
        skew: (2 * Math.random() - 1) * 0.8 * D,
        life: Math.floor(rnd(2, 12)),
      });
    }
  }

  function tearAt(y) {
    let dx = 0;
    for (const t of tears) {
      if (t.y <= y && y < t.y + t.h) dx += t.dx + 8 * t.skew * (y - t.y);
    }
    return dx;
  }

  function flicker(D, amt) {
    if (D <= 0.1) return;
    const u = Math.random();
    if (u < amt * D) {
      fillWin('#fff', 0.03 + 0.10 * D * Math.random(), 'source-over');
    } else if (u > 1 - amt * D) {
      fillWin('#000', 0.05 + 0.25 * D * Math.random(), 'source-over');
    }
    paint(ctx, 1, 'source-over');
  }

  // Moves the first n of `bars` down at the given speed, wrapping past the bottom.
  function moveBars(n, speed, height) {
    for (let i = 0; i < n; i++) {
      const bar = bars[i];
      bar.y += bar.v * speed;
      if (bar.y > H + height) bar.y = -height;
    }
  }

  // The bulge of the active bars at row y.
  function barBulge(y, n, height, amount) {
    let dx = 0;
    for (let i = 0; i < n; i++) {
      const k = (y - bars[i].y) / height;
      if (k >= 0 && k < 1) dx += Math.sin(3.1416 * k) * amount(i);
    }
    return dx;
  }

  // ---------------------------------------------------------------- Retro

  function advanceRoll(D, D2) {
    if (rollLeft > 0) {
      rollY = (rollY + rollV) % H;
      rollLeft -= rollV;
      if (rollLeft <= 0) rollY = rollV = 0;
    } else if (D > 0.92) {
      rollY = (rollY + H * (0.006 + 0.02 * (D - 0.92) / 0.08)) % H;
    } else if (chance(0.001 + 0.03 * D2 * D)) {
      rollV = H * rnd(0.05, 0.13);
      rollLeft = H;
    } else {
      rollY = 0;
    }
  }

  // Black bar with head noise at the seam of the stacked picture.
  function blankingBar(D) {
    if (!(rollLeft > 0 || D > 0.92)) return;
    const vb = Math.round(0.09 * H);
    fillRect(picG, '#000', 1, 'source-over', 0, H - vb, W, vb);
    tileFill(picG, streakTiles[frame % 3], 0.9, 'source-over', 0, H - vb, W, vb);
  }

  function spawnRetroTears(D, D2) {
    spawnTears(D, D2, 220);
    if (D > 0.5 && chance(0.45 * D)) {
      tears.push({ y: rnd(0, H), h: rnd(2, 10), dx: rnd(-0.6 * W, 0.6 * W) * D, skew: 0, life: 2 });
    }
  }

  function advanceSignalLoss(D) {
    const lost = lossFrames > 0;
    if (lost) {
      lossFrames -= 1;
    } else if (D > 0.7 && chance(0.012 * Math.pow((D - 0.7) / 0.3, 2))) {
      lossFrames = Math.floor(rnd(2, 7));
    }
    return lost;
  }

  function trackingBars(D, nBars, barH) {
    for (let i = 0; i < nBars; i++) {
      const y = bars[i].y;
      fillRect(ctx, rgba('0,0,0', 0.35 + 0.35 * D), 1, 'source-over', 0, y - 3, W, 4);
      fillRect(ctx, rgba('255,255,255', 0.06 + 0.12 * D), 1, 'source-over', 0, y, W, barH);
      tileFill(ctx, streakTiles[(frame + i) % 3], 0.6 + 0.4 * D, 'lighter', 0, y, W, barH);
      tileFill(ctx, grainTiles[(frame + i) % 4], 0.5, 'lighter', 0, y, W, barH);
    }
  }

  function dropouts(D) {
    const n = Math.floor(14 * D * Math.random() + 6 * flare * D);
    for (let i = 0; i < n; i++) {
      const x = rnd(-40, W);
      const y = Math.floor(rnd(0, H));
      const len = rnd(18, 60 + 200 * D);
      fillRect(ctx, rgba('255,255,255', rnd(0.35, 0.9), 2), 1, 'source-over', x, y, 0.35 * len, 1);
      fillRect(ctx, 'rgba(255,255,255,0.25)', 1, 'source-over', x + 0.35 * len, y, 0.65 * len, 1);
    }
  }

  function damageRetro(D, D2, tt) {
    advanceRoll(D, D2);
    blankingBar(D);
    const jx = (2 * Math.random() - 1) * 3 * D;
    const jy = chance(0.12 * D) ? Math.round(rnd(-4, 4) * D) : 0;
    spawnRetroTears(D, D2);
    if (D > 0.85 && chance(0.06)) shear = rnd(-0.9, 0.9) * (D - 0.85) / 0.15;
    shear *= 0.9;
    const nBars = D < 0.30 ? 0 : (D < 0.75 ? 1 : 2);
    const barH = 14 + 46 * D;
    moveBars(nBars, 0.6 + 1.6 * D, barH);
    const headH = D > 0.15 ? 6 + 16 * D : 0;
    const barAmount = (i) => (30 + 90 * D) * (0.6 + 0.4 * Math.sin(3 * tt + i));
    renderRows(D, (y) => {
      let dx = jx + shear * (y - H / 2) + 7 * D * Math.sin(0.021 * y + tt) +
        2.5 * D * Math.sin(0.13 * y + 2.9 * tt) + tearAt(y) + barBulge(y, nBars, barH, barAmount);
      if (headH > 0 && y > H - headH) dx += 14 * D + (y - (H - headH)) * (2 + 5 * D);
      return dx;
    }, rollY + jy);

    const lost = advanceSignalLoss(D);
    blit(torn, lost ? 0.25 : 1, 'source-over', 0, 0);
    if (D > 0.03) {
      chromaGhosts(torn, 2 + 16 * D, 0, 0.03 * D, 0.25 + 0.6 * D);
      blit(torn, 0.10 + 0.22 * D, 'lighter', 8 + 22 * D, 0);
      tileWin(chromaTile, 0.05 + 0.30 * D2, 'lighter');
      crush(torn, 0.65 * D);
    }
    trackingBars(D, nBars, barH);
    if (headH > 0) {
      tileFill(ctx, streakTiles[(frame + 1) % 3], 0.5 + 0.5 * D, 'lighter', 0, H - headH, W, headH);
    }
    dropouts(D);
    tileWin(grainTiles[frame % 4], 0.28 + 0.30 * D + (lost ? 0.4 : 0), 'lighter');
    if (D > 0.2 || lost) tileWin(streakTiles[frame % 3], lost ? 0.8 : 0.06 + 0.22 * D2, 'lighter');
    flicker(D, 0.25);
    paint(ctx, 1, 'source-over');
  }

  // ---------------------------------------------------------------- Alien

  function spawnColumnTears(D, D2) {
    age(tears);
    if (chance(0.30 * D + 0.5 * flare * D)) {
      tears.push({
        y: rnd(0, W),
        h: rnd(6, 20 + 60 * D),
        dx: (2 * Math.random() - 1) * (15 + 110 * D2),
        skew: 0,
        life: Math.floor(rnd(3, 14)),
      });
    }
  }

  function columnTearAt(x) {
    let dy = 0;
    for (const t of tears) {
      if (t.y <= x && x < t.y + t.h) dy += t.dx;
    }
    return dy;
  }

  // Copies `torn` into `torn2` in columns, each shifted down.
  function renderColumns(D, tt) {
    torn2G.globalAlpha = 1;
    torn2G.globalCompositeOperation = 'source-over';
    torn2G.fillStyle = '#000';
    torn2G.fillRect(0, 0, W, H);
    const whole = D <= 0.02;
    const cw = whole ? W : 4;
    for (let x = 0; x < W; x += cw) {
      const wave = whole ? 0 : 18 * D * Math.sin(0.02 * x + 0.9 * tt) + 5 * D * Math.sin(0.07 * x - 1.7 * tt);
      torn2G.drawImage(torn, x, 0, cw, H, x, wave + columnTearAt(x), cw, H);
    }
  }

  function interferenceRings(D) {
    const ra = 0.10 + 0.40 * D + 0.5 * flare;
    const cx = W / 2;
    const cy = 0.42 * H;
    for (let i = 0; i < 2; i++) {
      const ph = (6 * time + 0.5 * i) % 1;
      const sz = RING * (0.35 + 1.1 * ph) * (1 + 0.15 * flare);
      const left = cx - sz / 2;
      const top = cy - sz / 2;
      blit(rings, ra * (1 - ph), 'lighter', left, top, sz, sz);
      blit(rings, 0.7 * D * ra * (1 - ph), 'lighter', left + 6 + 10 * D, top + 3, 1.03 * sz, 1.03 * sz);
    }
  }

  function signalSweeps(D) {
    ctx.globalAlpha = 1;
    ctx.fillStyle = rgba('205,150,255', 0.10 + 0.30 * D);
    for (let i = 0; i < 3; i++) {
      const y = H - ((frame * (1.2 + 0.7 * i) + 90 * i) % (H + 40));
      ctx.fillRect(0, y, W, i === 0 ? 2 : 1);
    }
  }

  function damageAlien(D, D2, tt) {
    renderRows(D, (y) => 26 * D * Math.sin(0.018 * y + 1.1 * tt) + 8 * D * Math.sin(0.05 * y - 2.1 * tt), 0);
    spawnColumnTears(D, D2);
    renderColumns(D, tt);
    blit(torn2, 1, 'source-over', 0, 0);
    if (D > 0.03) chromaGhosts(torn2, 0, 2 + 12 * D, 0, 0.3 + 0.5 * D);
    interferenceRings(D);
    signalSweeps(D);
    crush(torn2, 0.5 * D);
    tileWin(grainTiles[frame % 4], 0.18 + 0.22 * D, 'lighter');
    if (D > 0.8 && chance(0.10)) wash('#2a0a40', 0.5 * (D - 0.8) / 0.2);
    paint(ctx, 1, 'source-over');
  }

  // ----------------------------------------------------------------- Tape

  function creases(D, nCrease, crH) {
    for (let i = 0; i < nCrease; i++) {
      const y = bars[i].y;
      fillRect(ctx, rgba('0,0,0', 0.18 + 0.22 * D), 1, 'source-over', 0, y, W, crH);
      fillRect(ctx, rgba('255,184,74', 0.10 + 0.14 * D), 1, 'source-over', 0, y + 0.35 * crH, W, 0.3 * crH);
    }
  }

  function dust(D) {
    const n = Math.floor((1 + 12 * D) * Math.random());
    ctx.fillStyle = 'rgba(20,8,0,0.65)';
    for (let i = 0; i < n; i++) {
      const x = rnd(0, W);
      const y = rnd(0, H);
      const s = rnd(1, 2 + 2 * D);
      ctx.fillRect(x, y, s, s * rnd(0.6, 2));
    }
  }

  function oxideLoss(D) {
    const n = Math.floor(7 * D * Math.random());
    for (let i = 0; i < n; i++) {
      const x = rnd(-30, W);
      const y = Math.floor(rnd(0, H));
      const len = rnd(20, 40 + 160 * D);
      const rows = chance(0.3) ? 2 : 1;
      fillRect(ctx, rgba('0,0,0', rnd(0.35, 0.8), 2), 1, 'source-over', x, y, len, rows);
    }
  }

  function amberBurns(D) {
    age(burns);
    if (D > 0.5 && burns.length < MAX_BURNS && chance(0.02 + 0.07 * (D - 0.5) / 0.5 + 0.3 * flare * D)) {
      burns.push({ x: rnd(0, W), y: rnd(0, H), r: rnd(24, 60), life: 46, max: 46 });
    }
    for (const b of burns) {
      const k = 1 - b.life / b.max;
      const side = 2 * b.r * (0.4 + 2.2 * k);
      blit(warmPuff, Math.sin(3.1416 * k) * (0.35 + 0.4 * D), 'lighter', b.x - side / 2, b.y - side / 2, side, side);
    }
    paint(ctx, 1, 'source-over');
  }

  function damageTape(D, D2, tt) {
    const wow = 16 * D * Math.sin(0.35 * tt) + 5 * D * Math.sin(0.9 * tt);
    const weave = 2.5 * D * Math.sin(0.6 * tt);
    const nCrease = D < 0.25 ? 0 : (D < 0.7 ? 1 : 2);
    const crH = 8 + 10 * D;
    moveBars(nCrease, 0.25 + 0.5 * D, crH);
    const creaseAmount = () => 14 + 30 * D;
    renderRows(D, (y) => wow + 3 * D * Math.sin(0.015 * y + 0.5 * tt) + barBulge(y, nCrease, crH, creaseAmount),
      Math.round(weave));
    blit(torn, 1, 'source-over', 0, 0);
    blit(torn, 0.10 + 0.20 * D, 'lighter', -(10 + 26 * D), 0);
    if (D > 0.03) chromaGhosts(torn, 1 + 6 * D, 0, 0.02 * D, 0.12 + 0.25 * D);
    creases(D, nCrease, crH);
    crush(torn, 0.25 + 0.35 * D);
    dust(D);
    oxideLoss(D);
    amberBurns(D);
    tileWin(grainTiles[frame % 4], 0.22 + 0.28 * D, 'lighter');
    const pump = 0.5 + 0.5 * Math.sin(1.3 * tt);
    fillWin(rgba('0,0,0', 0.22 * D * pump), 1, 'source-over');
    blit(vig, 0.5 * D, 'source-over', 0, 0);
    paint(ctx, 1, 'source-over');
  }

  // ----------------------------------------------------------------- Fuzz

  // `torn` scaled by z about the window's centre.
  function bloomLayer(z, alpha) {
    blit(torn, alpha, 'lighter', -W * (z - 1) / 2, -H * (z - 1) / 2, z * W, z * H);
  }

  function bloom(D) {
    const alpha = 0.20 + 0.35 * D;
    bloomLayer(1.05, alpha);
    bloomLayer(1.12, 0.7 * alpha);
  }

  function clippedBlocks(D, D2) {
    age(clipBars);
    const b = chance(0.5 * D) ? 1 : 0;
    const n = Math.floor((3 * D2 + 4 * flare * D) * Math.random() + b);
    for (let i = 0; i < n; i++) {
      clipBars.push({
        x: chance(0.5) ? 0 : rnd(0, 0.6 * W),
        y: Math.floor(rnd(0, H)),
        w: rnd(0.2 * W, W),
        h: rnd(3, 8 + 26 * D),
        g: Math.floor(rnd(40, 200)),
        life: Math.floor(rnd(1, 5)),
      });
    }
    for (const c of clipBars) {
      fillRect(ctx, rgba('255,' + c.g + ',10', 0.35 + 0.4 * D), 1, 'lighter', c.x, c.y, c.w, c.h);
    }
  }

  function throwSparks(D) {
    age(sparks);
    const born = Math.floor(5 * D * Math.random() + 10 * flare * D);
    for (let i = 0; i < born && sparks.length < MAX_SPARKS; i++) {
      const a = rnd(0, 6.2832);
      const s = rnd(2, 5 + 9 * D);
      sparks.push({
        x: W / 2 + rnd(-60, 60),
        y: 0.55 * H,
        vx: s * Math.cos(a),
        vy: s * Math.sin(a) - 2,
        life: Math.floor(rnd(8, 22)),
      });
    }
    paint(ctx, 1, 'lighter');
    ctx.lineWidth = 1.5;
    for (const s of sparks) {
      const green = Math.floor(150 + 100 * Math.random());
      ctx.strokeStyle = rgba('255,' + green + ',80', Math.min(1, s.life / 10), 2);
      ctx.beginPath();
      ctx.moveTo(s.x, s.y);
      s.x += s.vx;
      s.y += s.vy;
      ctx.lineTo(s.x, s.y);
      ctx.stroke();
      s.vy += 0.25;
    }
  }

  function damageFuzz(D, D2, tt) {
    const kick = 1 + 2.5 * flare;
    const jx = (2 * Math.random() - 1) * 12 * D * kick;
    const jy = (2 * Math.random() - 1) * 8 * D * kick;
    spawnTears(0.7 * D, 0.7 * D2, 160);
    renderRows(D, (y) => jx + (1 + 4 * D) * Math.sin(0.35 * y + 9 * tt) + tearAt(y), Math.round(jy));
    blit(torn, 1, 'source-over', 0, 0);
    crush(torn, 0.75 * D);
    bloom(D);
    wash('rgb(255,150,105)', 0.18 * D);
    clippedBlocks(D, D2);
    throwSparks(D);
    if (flare > 0.2 && D > 0.4) fillWin(rgba('255,225,180', 0.30 * flare * D), 1, 'lighter');
    paint(ctx, 1, 'source-over');
    tileWin(grainTiles[frame % 4], 0.25 + 0.40 * D, 'lighter');
    tileWin(streakTiles[frame % 3], 0.20 * D2, 'lighter');
    flicker(D, 0.35);
    paint(ctx, 1, 'source-over');
  }

  // ----------------------------------------------------------------- Cold

  function buildMosaic(D) {
    const blk = 1 + Math.floor(22 * Math.pow(D, 1.3));
    tornG.globalAlpha = 1;
    tornG.globalCompositeOperation = 'copy';
    if (blk <= 1) {
      tornG.drawImage(pic, 0, 0, W, H, 0, 0, W, H);
    } else {
      const sw = Math.ceil(W / blk);
      const sh = Math.ceil(H / blk);
      smallG.globalCompositeOperation = 'copy';
      smallG.imageSmoothingEnabled = true;
      smallG.drawImage(pic, 0, 0, W, H, 0, 0, sw, sh);
      tornG.imageSmoothingEnabled = false;
      tornG.drawImage(small, 0, 0, sw, sh, 0, 0, sw * blk, sh * blk);
      tornG.imageSmoothingEnabled = true;
    }
    tornG.globalCompositeOperation = 'source-over';
  }

  function gridCorner(w, h) {
    return [16 * Math.floor(rnd(0, (W - w) / 16)), 16 * Math.floor(rnd(0, (H - h) / 16))];
  }

  function macroblocks(D, D2) {
    age(blocks);
    const b = chance(0.6 * D) ? 1 : 0;
    const n = Math.floor((5 * D2 + 6 * flare * D) * Math.random() + b);
    for (let i = 0; i < n && blocks.length < MAX_BLOCKS; i++) {
      const w = 16 * Math.floor(rnd(1, 2 + 8 * D));
      const h = 16 * Math.floor(rnd(1, 2 + 3 * D));
      const [sx, sy] = gridCorner(w, h);
      const [dx, dy] = gridCorner(w, h);
      blocks.push({ sx, sy, dx, dy, w, h, life: Math.floor(rnd(2, 4 + 14 * D)), dead: chance(0.18 * D) });
    }
    for (const m of blocks) {
      if (m.dead) {
        fillRect(ctx, chance(0.5) ? '#000' : 'rgb(0,255,120)', 0.9, 'source-over', m.dx, m.dy, m.w, m.h);
      } else {
        paint(ctx, 1, 'source-over');
        ctx.drawImage(torn, m.sx, m.sy, m.w, m.h, m.dx, m.dy, m.w, m.h);
      }
    }
    paint(ctx, 1, 'source-over');
  }

  function bufferUnderrun(D) {
    const n = Math.floor(6 * D * Math.random());
    for (let i = 0; i < n; i++) {
      const y = Math.floor(rnd(0, H));
      const rows = Math.floor(rnd(3, 6 + 22 * D));
      ctx.drawImage(torn, 0, y, W, 1, 0, y, W, rows);
    }
  }

  function deadPixels(D) {
    const n = Math.floor(10 * D * Math.random());
    ctx.fillStyle = '#fff';
    for (let i = 0; i < n; i++) {
      ctx.fillRect(4 * Math.floor(rnd(0, W / 4)), 4 * Math.floor(rnd(0, H / 4)), 4, 4);
    }
  }

  function damageCold(D, D2, tt) {
    if (freeze > 0) {
      freeze -= 1;
    } else {
      if (D > 0.45 && chance(0.03 * D + 0.2 * flare * D)) freeze = Math.floor(rnd(3, 5 + 12 * D));
      buildMosaic(D);
    }
    blit(torn, 1, 'source-over', 0, 0);
    crush(torn, 0.4 * D);
    macroblocks(D, D2);
    bufferUnderrun(D);
    if (D > 0.03) chromaGhosts(torn, 2 + 12 * D, 0, 0, 0.35 + 0.45 * D);
    blit(lace, 0.25 + 0.55 * D, 'source-over', 0, D > 0.5 ? frame % 2 : 0);
    tileWin(bitTiles[frame % 2], 0.05 + 0.30 * D2, 'lighter');
    paint(ctx, 1, 'source-over');
    deadPixels(D);
  }

  const DAMAGE = { retro: damageRetro, alien: damageAlien, tape: damageTape, fuzz: damageFuzz, cold: damageCold };

  // ------------------------------------------------------------------ nebula

  function noise(x, y, t) {
    return Math.sin(1.4 * x + 0.8 * t) * Math.cos(1.1 * y - 0.6 * t) +
      0.5 * Math.sin(2.1 * x - 1.8 * y + 1.2 * t) +
      0.3 * Math.cos(0.8 * x + 2.3 * y - 0.9 * t);
  }

  function drawNebula(L, puffs, fx) {
    fillRect(trailG, '#000', 0.015 + 0.02 * fx.dc + 0.18 * (1 - fx.colorFade), 'source-over', 0, 0, W, H);
    const active = fx.colorFade * (0.15 + 0.85 * fx.dc);
    const alpha = clamp01((0.03 + 0.12 * fx.dc) * fx.colorFade * (1 + 0.35 * fx.D));
    paint(trailG, 1, 'source-over');
    for (const p of particles) {
      if ((fx.fxOff & 1) || Math.random() > active) continue;
      const a = noise(0.006 * p.x, 0.006 * p.y, time) * 3.5 * Math.PI;
      p.x += Math.cos(a) * p.speed * L.flow;
      p.y += Math.sin(a) * p.speed * L.flow;
      p.life += 0.004;
      if (p.x < -50 || p.x > W + 50 || p.y < -50 || p.y > H + 50 || p.life > 1) {
        makeP(p);
        continue;
      }
      const R = p.size * (2 + 2 * fx.dc);
      const base = p.c < L.domW ? L.dom[p.v % 5] : L.acc[p.v % 4];
      const h = ((base + fx.hueShift) % 360 + 360) % 360;
      drawGlow(p, puffs[Math.round(h / 10) % 36], R, alpha);
    }
  }

  // A particle's glow goes into the trail to the half pixel, copied unscaled from a
  // layer that holds it pre-scaled and faded at that offset: WebKitGTK scales an
  // image about three times slower than it copies one. The copy adds the layer's
  // pixels as the scaled draw would have; only the half pixel moves the glow.
  function drawGlow(p, puff, R, alpha) {
    const x = Math.round(2 * (p.x - R)) / 2;
    const y = Math.round(2 * (p.y - R)) / 2;
    const ix = Math.floor(x);
    const iy = Math.floor(y);
    trailG.drawImage(glowLayer(p, puff, R, alpha, x - ix, y - iy), ix - 1, iy - 1);
  }

  // The particle's layer for a glow offset (fx, fy), each 0 or 1/2 pixel, scaled on
  // first use and kept while the particle's texture, radius and fade stay the same.
  function glowLayer(p, puff, R, alpha, fx, fy) {
    if (!p.glow) p.glow = { puff: null, R: 0, alpha: 0, layers: [], scaled: 0 };
    const glow = p.glow;
    if (glow.puff !== puff || glow.R !== R || glow.alpha !== alpha) {
      glow.puff = puff;
      glow.R = R;
      glow.alpha = alpha;
      glow.scaled = 0;
    }
    const k = 2 * fx + 4 * fy;
    if (!glow.layers[k]) glow.layers[k] = makeCanvas(0, 0);
    const layer = glow.layers[k];
    if (!(glow.scaled & (1 << k))) {
      scaleGlow(layer, puff, R, alpha, fx, fy);
      glow.scaled |= 1 << k;
    }
    return layer;
  }

  // One pixel of margin on each side holds the offset and the glow's soft edge.
  function scaleGlow(layer, puff, R, alpha, fx, fy) {
    const side = Math.ceil(2 * R) + 2;
    const g = layer.getContext('2d');
    if (layer.width !== side) {
      layer.width = side;
      layer.height = side;
    } else {
      g.clearRect(0, 0, side, side);
    }
    g.globalAlpha = alpha;
    g.drawImage(puff, 1 + fx, 1 + fy, 2 * R, 2 * R);
  }

  // Only the top half is cleared: the opaque copy below replaces the bottom half whole.
  function drawCleanPicture(L, fx) {
    fillRect(picG, '#000', 1, 'source-over', 0, 0, W, H);
    picG.drawImage(trail, 0, 0);
    if (fx.dc > 0.01 && fx.colorFade > 0) {
      const ga = (0.1 + 0.5 * fx.dc) * fx.colorFade * (0.75 + 0.5 * hitLevel);
      const gR = 110 + 190 * fx.dc;
      const grad = picG.createRadialGradient(W / 2, H / 2, 0, W / 2, H / 2, gR);
      grad.addColorStop(0, rgba(L.glow, ga));
      grad.addColorStop(0.4, rgba(L.glow, 0.4 * ga));
      grad.addColorStop(1, 'rgba(0,0,0,0)');
      picG.fillStyle = grad;
      picG.fillRect(0, 0, W, H);
    }
    picG.drawImage(pic, 0, 0, W, H, 0, H, W, H);
  }

  // ------------------------------------------------------------------ sprite

  function eyeGradient(cx, cy, rr, stops) {
    const grad = ctx.createRadialGradient(cx, cy, 0, cx, cy, rr);
    for (const [at, colour] of stops) grad.addColorStop(at, colour);
    return grad;
  }

  function drawEye(ex, ey) {
    const cx = SPR.x + ex * SPR.k;
    const cy = SPR.y + ey * SPR.k;
    const rr = SPRITE.eyeR * SPR.k * (1 + 0.45 * Math.min(1, flare));
    if (eyeLook.hue) {
      const hue = eyeLook.hue.join(',');
      ctx.globalCompositeOperation = 'hue';
      ctx.fillStyle = eyeGradient(cx, cy, rr, [[0, rgba(hue, 1)], [0.45, rgba(hue, 1)], [0.72, rgba(hue, 0)]]);
      ctx.fillRect(cx - rr, cy - rr, 2 * rr, 2 * rr);
    }
    const halo = eyeLook.halo.join(',');
    const al = 0.08 + 0.92 * Math.pow(clamp01(hitLevel), 0.8);
    ctx.globalCompositeOperation = 'lighter';
    ctx.fillStyle = eyeGradient(cx, cy, rr,
      [[0, rgba(halo, 0.95 * al)], [0.34, rgba(halo, 0.35 * al)], [0.66, rgba(halo, 0)]]);
    ctx.fillRect(cx - rr, cy - rr, 2 * rr, 2 * rr);
  }

  const spriteLayers = [];

  // Sheet frame f scaled into its place in the window, drawn the first time it is
  // shown: a high-quality downscale of the sheet costs more than the rest of a calm frame.
  function spriteLayer(f) {
    if (spriteLayers[f]) return spriteLayers[f];
    const layer = makeCanvas(Math.ceil(SPR.x + SPR.w), Math.ceil(SPR.y + SPR.h));
    const g = layer.getContext('2d');
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'high';
    g.drawImage(sheet, (f % SPRITE.cols) * SPRITE.fw, Math.floor(f / SPRITE.cols) * SPRITE.fh,
      SPRITE.fw, SPRITE.fh, SPR.x, SPR.y, SPR.w, SPR.h);
    spriteLayers[f] = layer;
    return layer;
  }

  function drawSprite(start, drive, fxOff) {
    const dt = Math.min(0.1, (start - lastT) / 1000);
    lastT = start;
    animT += dt * (11 + 13 * drive + 10 * flare);
    if (!spriteReady || (fxOff & 32)) return;
    const f = Math.floor(animT) % SPRITE.frames;
    paint(ctx, 1, 'source-over');
    ctx.drawImage(spriteLayer(f), 0, 0);
    const eyes = EYES[f];
    drawEye(eyes[0], eyes[1]);
    drawEye(eyes[2], eyes[3]);
    ctx.globalCompositeOperation = 'source-over';
  }

  // ------------------------------------------------------------------- frame

  function worldFor(mode) {
    return Object.prototype.hasOwnProperty.call(LOOKS, mode) ? mode : 'retro';
  }

  // The frame's derived values, one record rewritten every frame.
  const fx = { fxOff: 0, dc: 0, colorFade: 0, D: 0, D2: 0, hueShift: 0 };

  function derive(drive, fxOff, L) {
    const dc = Math.pow(drive, 0.4);
    const D = Math.pow(clamp01((drive - 0.12) / 0.88), 1.5);
    flare = 0.85 * flare;
    time += (0.001 + 0.008 * dc) * L.flow;
    fx.fxOff = fxOff;
    fx.dc = dc;
    fx.colorFade = clamp01(drive / 0.10);
    fx.D = D;
    fx.D2 = D * D;
    fx.hueShift = Math.sin(frame * (0.011 + 0.02 * D)) * L.drift * (1 + 1.5 * D);
  }

  function staticBurst() {
    if (switchFrames <= 0) return;
    const k = switchFrames / SWITCH_FRAMES;
    switchFrames -= 1;
    tileWin(grainTiles[frame % 4], 0.9 * k, 'lighter');
    tileWin(streakTiles[frame % 3], 0.8 * k, 'lighter');
  }

  function punishFlash() {
    const pf = params.punishFlash || 0;
    if (pf <= 0) return;
    fillWin('#fff', 0.85 * pf, 'source-over');
    params.punishFlash = Math.max(0, pf - 0.07);
  }

  // Only a number moves the backdrop: a string or flag leaves it calm.
  function driveFrom(v) {
    return typeof v === 'number' ? clamp01(v / 100) : 0;
  }

  // Returns when the window is on the canvas, which is where the draw time ends.
  function drawWindow(L, fx, start, drive) {
    ctx.save();
    fillWin('#000', 1, 'source-over');
    if (fx.fxOff & 64) {
      ctx.drawImage(pic, 0, 0, W, H, 0, 0, W, H);
    } else {
      DAMAGE[lookName](fx.D, fx.D2, 0.11 * frame);
      fillWin(L.grade, L.gradeA, 'multiply');
    }
    staticBurst();
    punishFlash();
    if (L.scan > 0) blit(scan, Math.min(1, (0.7 + 0.3 * fx.D) * L.scan), 'source-over', 0, 0);
    blit(vig, 1, 'source-over', 0, 0);
    drawSprite(start, drive, fx.fxOff);
    ctx.restore();
    screen.drawImage(view, WIN.x, WIN.y);
    return performance.now();
  }

  function drawReadout() {
    screen.fillStyle = 'rgba(0,0,0,0.75)';
    screen.fillRect(WIN.x + 10, WIN.y + 10, 150, 20);
    screen.fillStyle = '#fff';
    screen.font = 'bold 12px Menlo, monospace';
    const fps = window.__spaceFps === undefined ? 0 : window.__spaceFps;
    screen.fillText(fps + ' fps  ' + drawMs.toFixed(1) + ' ms', WIN.x + 16, WIN.y + 24);
  }

  function profile(start, end) {
    drawMs = 0.9 * drawMs + 0.1 * (end - start);
    window.__spaceMs = drawMs;
    window.__spaceFrames = frame;
    fpsCount += 1;
    if (end - fpsT >= 1000) {
      window.__spaceFps = Math.round(fpsCount * 1000 / (end - fpsT));
      fpsCount = 0;
      fpsT = end;
    }
  }

  function draw() {
    const start = performance.now();
    frame += 1;
    const forced = window.__forceDrive;
    const drive = driveFrom(forced !== undefined ? forced : params.drive);
    const want = worldFor(params.mode);
    if (want !== lookName) {
      lookName = want;
      switchFrames = SWITCH_FRAMES;
      resetDamage();
    }
    const L = LOOKS[lookName];
    derive(drive, window.__fxOff | 0, L);
    drawNebula(L, puffsFor(lookName), fx);
    drawCleanPicture(L, fx);
    profile(start, drawWindow(L, fx, start, drive));
    if (window.__showFps) drawReadout();
    requestAnimationFrame(draw);
  }

  draw();

  window.updateSpaceParams = function (q) {
    for (const key of ['drive', 'tone', 'filter', 'mix', 'mode']) {
      if (q[key] !== undefined) params[key] = q[key];
    }
    if (q.eye !== undefined) eyeLook = q.eye;
  };

  window.triggerPunishFlash = function () {
    params.punishFlash = 1.0;
  };
})();
