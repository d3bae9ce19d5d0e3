// Draws the Sorvex instrument shell: a dark machined body whose cut-outs lie
// exactly on the page's control slots, knob holes and character window.
// All coordinates are shell-image pixels (1435 x 1192).
(function () {
  'use strict';

  const W = 1435;
  const H = 1192;

  const SLOTS = [
    { x0: 304, y0: 40, x1: 497, y1: 73 },    // input meter
    { x0: 526, y0: 37, x1: 772, y1: 75 },    // preset bar
    { x0: 812, y0: 37, x1: 904, y1: 74 },    // save
    { x0: 936, y0: 40, x1: 1129, y1: 72 },   // output meter
    { x0: 244, y0: 598, x1: 415, y1: 648 },  // circuit chips
    { x0: 440, y0: 601, x1: 605, y1: 642 },
    { x0: 636, y0: 601, x1: 799, y1: 643 },
    { x0: 831, y0: 601, x1: 994, y1: 644 },
    { x0: 1023, y0: 600, x1: 1187, y1: 643 },
    { x0: 123, y0: 720, x1: 228, y1: 760 },  // A/B
    { x0: 250, y0: 717, x1: 335, y1: 763 },  // bypass
    { x0: 1106, y0: 717, x1: 1311, y1: 763 }, // destroy
  ];
  const WINDOW = { x0: 159, y0: 88, x1: 1275, y1: 543 };
  const KNOBS = [
    { label: 'DRIVE', cx: 150, cy: 931 },
    { label: 'REACT', cx: 377, cy: 931 },
    { label: 'TONE', cx: 603, cy: 931 },
    { label: 'FILTER', cx: 831, cy: 932 },
    { label: 'MIX', cx: 1058, cy: 932 },
    { label: 'LEVEL', cx: 1285, cy: 931 },
  ];
  const HOLE_R = 75.5;
  const VALUE_BAND = { y0: 1068, y1: 1100 };

  const BODY_INSET = 3;
  const BODY_RADIUS = 118;
  const LABEL_Y = 1046;
  const TICK_R_IN = 91;
  const TICK_R_MAJOR = 102;
  const TICK_R_MINOR = 97;
  const SCREWS = [[66, 66], [W - 66, 66], [66, H - 58], [W - 66, H - 58]];
  const FONT = '"DejaVu Sans", "Helvetica Neue", Arial, sans-serif';

  // A fixed seed keeps the brushed texture identical from run to run.
  function seededRandom(seed) {
    let a = seed >>> 0;
    return function () {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = a;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function roundRectPath(ctx, x0, y0, x1, y1, r) {
    ctx.beginPath();
    ctx.roundRect(x0, y0, x1 - x0, y1 - y0, r);
  }

  function bodyPath(ctx) {
    roundRectPath(ctx, BODY_INSET, BODY_INSET, W - BODY_INSET, H - BODY_INSET, BODY_RADIUS);
  }

  function vertical(ctx, y0, y1, stops) {
    const g = ctx.createLinearGradient(0, y0, 0, y1);
    stops.forEach(([at, colour]) => g.addColorStop(at, colour));
    return g;
  }

  function drawBody(ctx) {
    bodyPath(ctx);
    ctx.fillStyle = vertical(ctx, 0, H, [[0, '#23272d'], [0.45, '#171a1e'], [1, '#0c0d10']]);
    ctx.fill();
  }

  function drawBrushing(ctx, random) {
    ctx.save();
    bodyPath(ctx);
    ctx.clip();
    ctx.lineWidth = 1;
    for (let i = 0; i < 4200; i++) {
      const y = Math.floor(random() * H) + 0.5;
      const x = random() * W - 200;
      const len = 150 + random() * 900;
      const light = random() < 0.5;
      ctx.strokeStyle = light
        ? 'rgba(255,255,255,' + (0.008 + random() * 0.03) + ')'
        : 'rgba(0,0,0,' + (0.02 + random() * 0.06) + ')';
      ctx.beginPath();
      ctx.moveTo(x, y);
      ctx.lineTo(x + len, y);
      ctx.stroke();
    }
    // Light falls from above: a soft sheen over the upper body.
    const sheen = ctx.createRadialGradient(W / 2, -260, 80, W / 2, -260, 1100);
    sheen.addColorStop(0, 'rgba(255,255,255,0.07)');
    sheen.addColorStop(1, 'rgba(255,255,255,0)');
    ctx.fillStyle = sheen;
    ctx.fillRect(0, 0, W, H);
    ctx.restore();
  }

  function drawGroove(ctx, y, x0, x1) {
    ctx.fillStyle = 'rgba(0,0,0,0.55)';
    ctx.fillRect(x0, y, x1 - x0, 2);
    ctx.fillStyle = 'rgba(255,255,255,0.06)';
    ctx.fillRect(x0, y + 2, x1 - x0, 1);
  }

  function drawEdge(ctx) {
    ctx.save();
    roundRectPath(ctx, BODY_INSET + 1.5, BODY_INSET + 1.5, W - BODY_INSET - 1.5, H - BODY_INSET - 1.5, BODY_RADIUS - 1.5);
    ctx.lineWidth = 3;
    ctx.strokeStyle = '#050607';
    ctx.stroke();
    roundRectPath(ctx, BODY_INSET + 4, BODY_INSET + 4, W - BODY_INSET - 4, H - BODY_INSET - 4, BODY_RADIUS - 4);
    ctx.lineWidth = 2;
    ctx.strokeStyle = vertical(ctx, 0, H, [[0, 'rgba(255,255,255,0.22)'], [0.5, 'rgba(255,255,255,0.06)'], [1, 'rgba(255,255,255,0.02)']]);
    ctx.stroke();
    ctx.restore();
  }

  // A recessed frame: the upper lip in shadow, the lower lip catching the light.
  function drawRectBezel(ctx, r, width, radius) {
    roundRectPath(ctx, r.x0 - width - 2, r.y0 - width - 2, r.x1 + width + 2, r.y1 + width + 2, radius + 2);
    ctx.fillStyle = vertical(ctx, r.y0 - width, r.y1 + width, [[0, 'rgba(0,0,0,0.7)'], [1, 'rgba(255,255,255,0.16)']]);
    ctx.fill();
    roundRectPath(ctx, r.x0 - width, r.y0 - width, r.x1 + width, r.y1 + width, radius);
    ctx.fillStyle = vertical(ctx, r.y0 - width, r.y1 + width, [[0, '#07080a'], [0.5, '#111317'], [1, '#2b3038']]);
    ctx.fill();
    roundRectPath(ctx, r.x0 - 3, r.y0 - 3, r.x1 + 3, r.y1 + 3, 2);
    ctx.fillStyle = '#030405';
    ctx.fill();
  }

  function drawHoleBezel(ctx, k) {
    const ring = (radius, fill) => {
      ctx.beginPath();
      ctx.arc(k.cx, k.cy, radius, 0, Math.PI * 2);
      ctx.fillStyle = fill;
      ctx.fill();
    };
    ring(HOLE_R + 14, vertical(ctx, k.cy - HOLE_R, k.cy + HOLE_R, [[0, 'rgba(0,0,0,0.7)'], [1, 'rgba(255,255,255,0.14)']]));
    ring(HOLE_R + 12, vertical(ctx, k.cy - HOLE_R, k.cy + HOLE_R, [[0, '#07080a'], [0.55, '#121418'], [1, '#2d323a']]));
    ring(HOLE_R + 4, '#030405');
  }

  // Ticks from 7:30 (minimum) round to 4:30 (maximum), as the knob pointer sweeps.
  function drawTickRing(ctx, k) {
    const steps = 20;
    ctx.save();
    ctx.lineCap = 'round';
    for (let i = 0; i <= steps; i++) {
      const a = (135 + (270 * i) / steps) * Math.PI / 180;
      const major = i % 2 === 0;
      const end = i === 0 || i === steps;
      const outer = major ? TICK_R_MAJOR : TICK_R_MINOR;
      ctx.lineWidth = major ? 3 : 2;
      ctx.strokeStyle = end ? 'rgba(226,236,242,0.85)' : major ? 'rgba(190,202,212,0.62)' : 'rgba(190,202,212,0.32)';
      ctx.beginPath();
      ctx.moveTo(k.cx + Math.cos(a) * TICK_R_IN, k.cy + Math.sin(a) * TICK_R_IN);
      ctx.lineTo(k.cx + Math.cos(a) * outer, k.cy + Math.sin(a) * outer);
      ctx.stroke();
    }
    ctx.restore();
  }

  function engrave(ctx, text, x, y, size, spacing, colour) {
    ctx.save();
    ctx.font = '700 ' + size + 'px ' + FONT;
    ctx.letterSpacing = spacing + 'px';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    // letter spacing also trails the last glyph; shift by half of it to stay centred
    const cx = x + spacing / 2;
    ctx.fillStyle = 'rgba(0,0,0,0.85)';
    ctx.fillText(text, cx, y - 1.5);
    ctx.fillStyle = colour;
    ctx.fillText(text, cx, y);
    ctx.restore();
  }

  function drawValueStrip(ctx, k) {
    const r = { x0: k.cx - 92, y0: VALUE_BAND.y0 - 2, x1: k.cx + 92, y1: VALUE_BAND.y1 + 2 };
    roundRectPath(ctx, r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 2, 9);
    ctx.fillStyle = 'rgba(255,255,255,0.07)';
    ctx.fill();
    roundRectPath(ctx, r.x0, r.y0, r.x1, r.y1, 8);
    ctx.fillStyle = vertical(ctx, r.y0, r.y1, [[0, '#040506'], [0.3, '#0a0c0f'], [1, '#0e1114']]);
    ctx.fill();
  }

  function drawScrew(ctx, x, y) {
    ctx.save();
    ctx.beginPath();
    ctx.arc(x, y + 1, 14, 0, Math.PI * 2);
    ctx.fillStyle = 'rgba(255,255,255,0.08)';
    ctx.fill();
    const head = ctx.createRadialGradient(x - 4, y - 5, 1, x, y, 14);
    head.addColorStop(0, '#6b727c');
    head.addColorStop(0.6, '#2d3137');
    head.addColorStop(1, '#121417');
    ctx.beginPath();
    ctx.arc(x, y, 13, 0, Math.PI * 2);
    ctx.fillStyle = head;
    ctx.fill();
    // hex socket
    ctx.beginPath();
    for (let i = 0; i < 6; i++) {
      const a = (Math.PI / 3) * i + Math.PI / 6;
      ctx.lineTo(x + Math.cos(a) * 5.5, y + Math.sin(a) * 5.5);
    }
    ctx.closePath();
    ctx.fillStyle = '#050607';
    ctx.fill();
    ctx.restore();
  }

  function drawWordmark(ctx) {
    const x = (335 + 1106) / 2;
    const y = 740;
    ctx.save();
    ctx.font = '700 46px ' + FONT;
    ctx.letterSpacing = '22px';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = 'rgba(0,0,0,0.8)';
    ctx.fillText('SORVEX', x + 11, y - 2);
    ctx.fillStyle = vertical(ctx, y - 24, y + 24, [[0, '#eef3f6'], [0.5, '#9aa5ae'], [1, '#5d666f']]);
    ctx.fillText('SORVEX', x + 11, y);
    ctx.restore();
    engrave(ctx, 'SATURATION  \u00b7  DISTORTION  \u00b7  TONE', x, y + 42, 13, 5, 'rgba(190,202,212,0.42)');
  }

  // Erases a shape with a slightly blurred edge, so the cut-out is fully clear
  // inside its outline and the bezel is solid a few pixels outside it.
  function cut(ctx, draw) {
    ctx.save();
    ctx.globalCompositeOperation = 'destination-out';
    ctx.filter = 'blur(0.75px)';
    ctx.fillStyle = '#000';
    draw();
    ctx.fill();
    ctx.restore();
  }

  function cutRect(ctx, r) {
    cut(ctx, () => {
      ctx.beginPath();
      ctx.rect(r.x0 - 1, r.y0 - 1, r.x1 - r.x0 + 2, r.y1 - r.y0 + 2);
    });
  }

  function cutHole(ctx, k) {
    cut(ctx, () => {
      ctx.beginPath();
      ctx.arc(k.cx, k.cy, HOLE_R + 1, 0, Math.PI * 2);
    });
  }

  // Fine grain over the metal, keeping the alpha channel as drawn.
  function addGrain(ctx, random) {
    const img = ctx.getImageData(0, 0, W, H);
    const d = img.data;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i + 3] === 0) continue;
      const n = (random() - 0.5) * 10;
      d[i] = Math.max(0, Math.min(255, d[i] + n));
      d[i + 1] = Math.max(0, Math.min(255, d[i + 1] + n));
      d[i + 2] = Math.max(0, Math.min(255, d[i + 2] + n));
    }
    ctx.putImageData(img, 0, 0);
  }

  function drawShell(canvas) {
    const ctx = canvas.getContext('2d');
    const random = seededRandom(0x50f7e1);
    ctx.clearRect(0, 0, W, H);

    drawBody(ctx);
    drawBrushing(ctx, random);
    addGrain(ctx, random);
    drawGroove(ctx, 578, 70, W - 70);
    drawGroove(ctx, 806, 70, W - 70);
    drawEdge(ctx);

    drawRectBezel(ctx, WINDOW, 11, 12);
    SLOTS.forEach((r) => drawRectBezel(ctx, r, 7, 6));
    engrave(ctx, 'CIRCUIT', 170, 623, 13, 4, 'rgba(190,202,212,0.5)');
    drawWordmark(ctx);

    KNOBS.forEach((k) => {
      drawHoleBezel(ctx, k);
      drawTickRing(ctx, k);
      engrave(ctx, k.label, k.cx, LABEL_Y, 22, 6, 'rgba(214,224,232,0.86)');
      drawValueStrip(ctx, k);
    });
    SCREWS.forEach(([x, y]) => drawScrew(ctx, x, y));
    engrave(ctx, 'QUORVANE', W / 2, H - 40, 14, 9, 'rgba(190,202,212,0.3)');

    cutRect(ctx, WINDOW);
    SLOTS.forEach((r) => cutRect(ctx, r));
    KNOBS.forEach((k) => cutHole(ctx, k));
  }

  try {
    drawShell(document.getElementById('shell'));
    window.shellReady = true;
  } catch (e) {
    window.shellError = String(e && e.stack || e);
  }
})();
