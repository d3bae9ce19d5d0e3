// Sorvex page controls: knobs, circuit chips, switches, hover texts, window
// scale, preset bar and menu, and the level meters. Talks to the plug-in only
// through the native bridge; every value the plug-in pushes back is the truth.
(function () {
  'use strict';

  // ---- Geometry (layout tables are in shell-image pixels) ------------------

  const UI = window.SORVEX_UI;
  const SX = UI.w / UI.shellW;
  const SY = UI.h / UI.shellH;
  const sx = (v) => v * SX;
  const sy = (v) => v * SY;

  const SLOT_IN = { x0: 304, y0: 40, x1: 497, y1: 73 };
  const SLOT_PRESET = { x0: 526, y0: 37, x1: 772, y1: 75 };
  const SLOT_SAVE = { x0: 812, y0: 37, x1: 904, y1: 74 };
  const SLOT_OUT = { x0: 936, y0: 40, x1: 1129, y1: 72 };
  const SLOT_CHIPS = [
    { x0: 244, y0: 598, x1: 415, y1: 648 },
    { x0: 440, y0: 601, x1: 605, y1: 642 },
    { x0: 636, y0: 601, x1: 799, y1: 643 },
    { x0: 831, y0: 601, x1: 994, y1: 644 },
    { x0: 1023, y0: 600, x1: 1187, y1: 643 },
  ];
  const SLOT_AB = { x0: 123, y0: 720, x1: 228, y1: 760 };
  const SLOT_BYPASS = { x0: 250, y0: 717, x1: 335, y1: 763 };
  const SLOT_PUNISH = { x0: 1106, y0: 717, x1: 1311, y1: 763 };

  const HOLE_R = 75.5;
  const VALUE_BAND = { y0: 1068, y1: 1100 };
  // Panels reach a little past their cut-outs so the shell's bezel hides their edges.
  const PANEL_PAD = 3;
  const R_HIT = sx(HOLE_R) + 5;
  const MENU_WIDTH = 300;

  const SCALE_MIN = 0.75;
  const SCALE_MAX = 1.5;
  const TIP_DELAY_MS = 380;
  const FLASH_MS = 800;

  // ---- Tables ----------------------------------------------------------------

  const CIRCUITS = Object.freeze([
    { name: 'RETRO', accent: [42, 240, 208], halo: [90, 255, 190], recolour: false },
    { name: 'ALIEN', accent: [196, 125, 255], halo: [210, 140, 255], recolour: true },
    { name: 'TAPE', accent: [255, 184, 74], halo: [255, 200, 110], recolour: true },
    { name: 'FUZZ', accent: [255, 106, 61], halo: [255, 130, 80], recolour: true },
    { name: 'COLD', accent: [191, 233, 255], halo: [210, 240, 255], recolour: true },
  ]);
  const USER_TAB = 5;
  const USER_TAB_RGB = '223,234,234';

  const KNOB_HINT = 'Drag \u00b7 Shift = fine \u00b7 Double-click = reset \u00b7 Scroll = nudge';

  // Values are knob units: the plain value times 100, except Filter, which keeps its plain value.
  const KNOBS = Object.freeze([
    { id: 'drive', cx: 150, cy: 931, min: 0, max: 100, default: 0, title: 'Drive',
      body: 'How hard the circuit is hit. Low tightens peaks, the middle thickens, the top mangles.' },
    { id: 'react', cx: 377, cy: 931, min: -100, max: 100, default: 0, title: 'React',
      body: 'How your playing moves the drive. Right: loud hits get dirtier and quiet parts stay clean. Left: hits are tamed and sustains get dirtier.' },
    { id: 'tone', cx: 603, cy: 931, min: -100, max: 100, default: 0, title: 'Tone',
      body: 'Tilt EQ before the saturation. Dark or bright decides which frequencies distort.' },
    { id: 'filter', cx: 831, cy: 932, min: 0, max: 1, default: 0.5, title: 'Filter',
      body: 'Left half cuts lows before the saturation, right half cuts highs after it. Centre is off.' },
    { id: 'mix', cx: 1058, cy: 932, min: 0, max: 100, default: 100, title: 'Mix',
      body: 'Dry/wet blend. 100% is fully processed; lower it to bring the clean signal back in.' },
    { id: 'level', cx: 1285, cy: 931, min: 0, max: 100, default: 75, title: 'Level',
      body: 'Output gain, applied last. 75% is 0 dB, the top is +12 dB.' },
  ]);
  const KNOB_BY_ID = Object.fromEntries(KNOBS.map((k) => [k.id, k]));

  const SEGS = 16;
  const METER_FLOOR_DB = -90;
  const METER_FALL_DB = 1.6;

  // ---- Small helpers -----------------------------------------------------------

  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const byId = (id) => document.getElementById(id);
  const sameName = (a, b) => String(a).toLowerCase() === String(b).toLowerCase();

  // Fixed decimals with halves rounded away from zero, as the read-outs want.
  function fixed(v, decimals) {
    const m = Math.pow(10, decimals);
    return (Math.sign(v) * Math.round(Math.abs(v) * m) / m).toFixed(decimals);
  }

  function logMap(t, lo, hi) {
    return lo * Math.pow(hi / lo, clamp(t, 0, 1));
  }

  function levelDb(l) {
    return l <= 0.75 ? (l / 0.75 - 1) * 60 : (l - 0.75) / 0.25 * 12;
  }

  const toJuce = (id, v) => (id === 'filter' ? v : v / 100);
  const fromJuce = (id, v) => (id === 'filter' ? v : 100 * v);

  function display(id, v) {
    switch (id) {
      case 'drive':
        return fixed(v / 10, 1);
      case 'react': {
        const p = Math.round(v);
        if (p === 0) return 'Off';
        return p > 0 ? '+' + p : String(p);
      }
      case 'tone':
        if (v < -1) return 'Dark ' + fixed(-v, 0) + '%';
        if (v > 1) return 'Bright ' + fixed(v, 0) + '%';
        return 'Flat';
      case 'filter':
        if (v < 0.45) return 'Low Cut ' + fixed(logMap(1 - v / 0.45, 20, 2000), 0) + 'Hz';
        if (v > 0.55) return 'High Cut ' + fixed(logMap(1 - (v - 0.55) / 0.45, 500, 20000), 0) + 'Hz';
        return 'Bypass';
      case 'mix':
        return fixed(v, 0) + '%';
      case 'level':
        return v < 0.1 ? '-inf dB' : fixed(levelDb(v / 100), 1) + ' dB';
      default:
        return '';
    }
  }

  function zoneName(v) {
    if (v < 28) return 'TIGHTEN';
    return v < 62 ? 'BODY' : 'MANGLE';
  }

  // ---- State -------------------------------------------------------------------

  const values = { mode: 0, punish: 0, bypass: 0 };
  KNOBS.forEach((k) => { values[k.id] = k.default; });
  const hostText = {};
  let accentRgb = CIRCUITS[0].accent.join(',');
  let uiScale = 1;
  let presetState = { current: 'Init', factory: [], user: [] };
  let presetDirty = false;
  let flashTimer = null;

  let drag = null;
  let tipTimer = null;
  let tipKey = null;
  let resizing = false;
  let notifyQueued = false;
  let hitShown = 0;
  let flareShown = 0;
  let _rid = 0;

  let menuOpen = false;
  let menuTab = 0;
  let naming = false;
  let pendingDelete = null;
  const meterDb = [METER_FLOOR_DB, METER_FLOOR_DB];

  // Read once: the web view's pixel ratio does not change under us.
  const DPR = window.devicePixelRatio || 1;

  // ---- Elements ------------------------------------------------------------------

  const body = document.body;
  const ui = byId('ui');
  const knobCanvas = byId('knob-layer');
  const knobCtx = knobCanvas.getContext('2d');
  const meterIn = byId('meter-in');
  const meterOut = byId('meter-out');
  const presetBar = byId('preset-bar');
  const presetPrev = byId('preset-prev');
  const presetNameEl = byId('preset-name');
  const presetNext = byId('preset-next');
  const saveBtn = byId('save-btn');
  const chips = Array.from(document.querySelectorAll('.chip'));
  const abBtn = byId('ab-btn');
  const abA = byId('ab-a');
  const abB = byId('ab-b');
  const bypassBtn = byId('bypass-btn');
  const punishBtn = byId('punish-btn');
  const presetInput = byId('preset-input');
  const presetMenu = byId('preset-menu');
  const confirmBox = byId('confirm');
  const confirmName = byId('confirm-name');
  const confirmYes = byId('confirm-yes');
  const confirmNo = byId('confirm-no');
  const tooltip = byId('tooltip');
  const grip = byId('resize-grip');
  const readouts = Object.fromEntries(KNOBS.map((k) => [k.id, byId('val-' + k.id)]));
  let meterSegs = [[], []];

  // ---- Bridge --------------------------------------------------------------------

  function native(name, params) {
    try {
      const juce = window.__JUCE__;
      if (!juce || !juce.backend) return;
      juce.backend.emitEvent('__juce__invoke', { name: name, params: params, resultId: _rid });
      _rid += 1;
    } catch (e) {
      // The plug-in answers nothing we wait for; a failed call changes nothing here.
    }
  }

  function sendParam(id, value) {
    native('setParam', [id, value]);
  }

  function gestureSet(id, value) {
    native('beginGesture', [id]);
    sendParam(id, value);
    native('endGesture', [id]);
  }

  // ---- Placement -------------------------------------------------------------------

  function place(el, rect, pad) {
    el.style.left = sx(rect.x0 - pad) + 'px';
    el.style.top = sy(rect.y0 - pad) + 'px';
    el.style.width = sx(rect.x1 - rect.x0 + 2 * pad) + 'px';
    el.style.height = sy(rect.y1 - rect.y0 + 2 * pad) + 'px';
  }

  function placeElements() {
    place(meterIn, SLOT_IN, PANEL_PAD);
    place(presetBar, SLOT_PRESET, PANEL_PAD);
    place(saveBtn, SLOT_SAVE, PANEL_PAD);
    place(meterOut, SLOT_OUT, PANEL_PAD);
    chips.forEach((chip, i) => {
      place(chip, SLOT_CHIPS[i], PANEL_PAD);
      chip.style.setProperty('--c-rgb', CIRCUITS[i].accent.join(','));
    });
    place(abBtn, SLOT_AB, PANEL_PAD);
    place(bypassBtn, SLOT_BYPASS, PANEL_PAD);
    place(punishBtn, SLOT_PUNISH, PANEL_PAD);
    place(presetInput, SLOT_PRESET, 0);
    KNOBS.forEach((k) => {
      place(readouts[k.id], { x0: k.cx - 100, y0: VALUE_BAND.y0, x1: k.cx + 100, y1: VALUE_BAND.y1 }, 0);
    });
    presetMenu.style.left = (sx((SLOT_PRESET.x0 + SLOT_PRESET.x1) / 2) - MENU_WIDTH / 2) + 'px';
    presetMenu.style.top = (sy(SLOT_PRESET.y1) + 6) + 'px';
  }

  // ---- Knob drawing ----------------------------------------------------------------

  function setupKnobCanvas() {
    const k = DPR * uiScale;
    // Multiplied in this order: grouping dpr·scale first can put a size a hair off a half
    // and round it to the other pixel.
    knobCanvas.width = Math.round(UI.w * DPR * uiScale);
    knobCanvas.height = Math.round(UI.h * DPR * uiScale);
    knobCanvas.style.width = UI.w + 'px';
    knobCanvas.style.height = UI.h + 'px';
    knobCtx.setTransform(k, 0, 0, k, 0, 0);
  }

  function disc(ctx, x, y, radius, fill) {
    ctx.beginPath();
    ctx.arc(x, y, radius, 0, Math.PI * 2);
    ctx.fillStyle = fill;
    ctx.fill();
  }

  function ring(ctx, x, y, radius, width, stroke) {
    ctx.beginPath();
    ctx.arc(x, y, radius, 0, Math.PI * 2);
    ctx.lineWidth = width;
    ctx.strokeStyle = stroke;
    ctx.stroke();
  }

  function drawKnob(ctx, knob, value) {
    const cx = sx(knob.cx);
    const cy = sy(knob.cy);
    const r = sx(HOLE_R);
    const capR = r - 2;
    const norm = (value - knob.min) / (knob.max - knob.min);
    // 7:30 at the minimum, 12 o'clock in the middle, 4:30 at the maximum.
    const a = (135 + norm * 270) * Math.PI / 180;

    disc(ctx, cx, cy, r + 4, '#030508');

    const cap = ctx.createRadialGradient(cx - 0.30 * r, cy - 0.38 * r, 0.05 * r, cx, cy, 1.15 * r);
    cap.addColorStop(0, '#3d4249');
    cap.addColorStop(0.35, '#22262c');
    cap.addColorStop(0.75, '#111417');
    cap.addColorStop(1, '#07090c');
    disc(ctx, cx, cy, capR, cap);

    ring(ctx, cx, cy, capR - 0.75, 1.5, 'rgba(255,255,255,0.10)');
    ring(ctx, cx, cy, capR - 3.5, 3.5, 'rgba(0,0,0,0.38)');

    const sheen = ctx.createLinearGradient(cx, cy - capR, cx, cy + 0.2 * capR);
    sheen.addColorStop(0, 'rgba(255,255,255,0.07)');
    sheen.addColorStop(1, 'rgba(255,255,255,0)');
    disc(ctx, cx, cy, capR - 4, sheen);

    const px = cx + Math.cos(a) * 0.72 * r;
    const py = cy + Math.sin(a) * 0.72 * r;
    disc(ctx, px, py, 7, 'rgba(' + accentRgb + ',0.16)');
    ctx.save();
    ctx.shadowBlur = 9;
    ctx.shadowColor = 'rgba(' + accentRgb + ',0.95)';
    disc(ctx, px, py, 3.4, 'rgb(' + accentRgb + ')');
    ctx.restore();
    disc(ctx, px - 0.6, py - 0.6, 1.2, 'rgba(255,255,255,0.85)');
  }

  // The plug-in's own text wins while it still describes the knob's value.
  function displayFor(knob) {
    const pushed = hostText[knob.id];
    const value = values[knob.id];
    if (pushed && Math.abs(pushed.value - toJuce(knob.id, value)) <= 0.000001 && pushed.text !== '') {
      return pushed.text;
    }
    return display(knob.id, value);
  }

  function writeReadout(knob) {
    const el = readouts[knob.id];
    el.textContent = displayFor(knob);
    if (knob.id === 'drive') {
      const zone = document.createElement('span');
      zone.className = 'zone';
      zone.textContent = zoneName(values.drive);
      el.appendChild(zone);
    }
  }

  function drawAllKnobs() {
    knobCtx.save();
    knobCtx.setTransform(1, 0, 0, 1, 0, 0);
    knobCtx.clearRect(0, 0, knobCanvas.width, knobCanvas.height);
    knobCtx.restore();
    KNOBS.forEach((k) => drawKnob(knobCtx, k, values[k.id]));
    KNOBS.forEach(writeReadout);
  }

  // ---- Values and the backdrop -----------------------------------------------------

  function pushSpace() {
    if (typeof window.updateSpaceParams !== 'function') return;
    const circuit = CIRCUITS[values.mode];
    window.updateSpaceParams({
      drive: values.drive,
      tone: (values.tone / 100 + 1) * 0.5,
      filter: values.filter,
      mix: values.mix / 100,
      mode: circuit.name.toLowerCase(),
      eye: { halo: circuit.halo, hue: circuit.recolour ? circuit.accent : null },
    });
  }

  function setLocal(id, value) {
    values[id] = value;
    markDirty();
    drawAllKnobs();
    pushSpace();
  }

  function setCircuitLocal(index) {
    const rounded = Math.round(Number(index));
    const i = Number.isFinite(rounded) ? clamp(rounded, 0, CIRCUITS.length - 1) : 0;
    const accent = CIRCUITS[i].accent;
    values.mode = i;
    accentRgb = accent.join(',');
    document.documentElement.style.setProperty('--accent', 'rgb(' + accentRgb + ')');
    document.documentElement.style.setProperty('--accent-rgb', accent.join(', '));
    chips.forEach((chip, k) => chip.classList.toggle('active', k === i));
    drawAllKnobs();
    pushSpace();
  }

  function setBypassLocal(on) {
    values.bypass = on;
    body.classList.toggle('bypassed', on === 1);
  }

  function setPunishLocal(on) {
    values.punish = on;
    punishBtn.classList.toggle('active', on === 1);
  }

  // ---- Preset bar name display -------------------------------------------------------

  function renderPresetName() {
    if (flashTimer !== null) {
      clearTimeout(flashTimer);
      flashTimer = null;
    }
    presetNameEl.textContent = presetState.current + (presetDirty ? ' *' : '');
  }

  function markDirty() {
    if (presetDirty) return;
    presetDirty = true;
    renderPresetName();
  }

  function flashPresetBar(text, ms) {
    if (flashTimer !== null) clearTimeout(flashTimer);
    presetNameEl.textContent = text;
    flashTimer = setTimeout(() => {
      flashTimer = null;
      renderPresetName();
    }, ms);
  }

  // ---- Hover texts ---------------------------------------------------------------------

  function tipMarkup(title, bodyText, hint) {
    return '<b>' + title + '</b> ' + bodyText + (hint ? '<span class="hint">' + hint + '</span>' : '');
  }

  function elementAnchor(el) {
    const r = el.getBoundingClientRect();
    const b = body.getBoundingClientRect();
    return {
      left: (r.left - b.left) / uiScale,
      top: (r.top - b.top) / uiScale,
      width: r.width / uiScale,
      height: r.height / uiScale,
    };
  }

  function knobAnchor(knob) {
    const r = sx(HOLE_R);
    return { left: sx(knob.cx) - r, top: sy(knob.cy) - r, width: 2 * r, height: 2 * r };
  }

  function showTip(html, anchor, delay) {
    if (tipTimer !== null) clearTimeout(tipTimer);
    tipTimer = setTimeout(() => {
      tipTimer = null;
      tooltip.innerHTML = html;
      tooltip.classList.add('show');
      const tw = tooltip.offsetWidth;
      const th = tooltip.offsetHeight;
      let left = anchor.left + anchor.width / 2 - tw / 2;
      let top = anchor.top + anchor.height + 8;
      if (top + th > UI.h - 4) top = anchor.top - th - 8;
      left = clamp(left, 4, UI.w - tw - 4);
      top = clamp(top, 4, UI.h - th - 4);
      tooltip.style.left = left + 'px';
      tooltip.style.top = top + 'px';
    }, delay === undefined ? TIP_DELAY_MS : delay);
  }

  function hideTip() {
    if (tipTimer !== null) clearTimeout(tipTimer);
    tipTimer = null;
    tipKey = null;
    tooltip.classList.remove('show');
  }

  function attachHoverTexts() {
    document.querySelectorAll('[data-tip]').forEach((el) => {
      el.addEventListener('pointerenter', () => {
        tipKey = el;
        showTip(el.dataset.tip, elementAnchor(el));
      });
      el.addEventListener('pointerleave', hideTip);
      el.addEventListener('pointerdown', hideTip);
    });
  }

  // ---- Knob pointer input --------------------------------------------------------------

  function designPoint(e) {
    const rect = knobCanvas.getBoundingClientRect();
    const k = UI.w / rect.width;
    return { x: (e.clientX - rect.left) * k, y: (e.clientY - rect.top) * k };
  }

  function knobAt(p) {
    return KNOBS.find((k) => Math.hypot(p.x - sx(k.cx), p.y - sy(k.cy)) <= R_HIT) || null;
  }

  function onKnobPress(e) {
    const knob = knobAt(designPoint(e));
    if (!knob) return;
    hideTip();
    drag = { knob: knob, y: e.clientY, start: values[knob.id] };
    try {
      knobCanvas.setPointerCapture(e.pointerId);
    } catch (err) {
      // Dragging still works while the pointer stays over the canvas.
    }
    knobCanvas.style.cursor = 'ns-resize';
    native('beginGesture', [knob.id]);
    e.preventDefault();
  }

  function onKnobMove(e) {
    if (drag) {
      const knob = drag.knob;
      const fine = e.shiftKey ? 0.2 : 1.0;
      const delta = (drag.y - e.clientY) * 0.005 * fine / uiScale;
      const value = clamp(drag.start + delta * (knob.max - knob.min), knob.min, knob.max);
      setLocal(knob.id, value);
      sendParam(knob.id, toJuce(knob.id, value));
      return;
    }
    const knob = knobAt(designPoint(e));
    knobCanvas.style.cursor = knob ? 'ns-resize' : 'default';
    if (knob) {
      if (tipKey !== knob) {
        tipKey = knob;
        showTip(tipMarkup(knob.title, knob.body, KNOB_HINT), knobAnchor(knob));
      }
    } else if (tipKey !== null) {
      hideTip();
    }
  }

  function onKnobRelease() {
    if (!drag) return;
    const id = drag.knob.id;
    drag = null;
    knobCanvas.style.cursor = 'default';
    native('endGesture', [id]);
  }

  function onKnobDoubleClick(e) {
    const knob = knobAt(designPoint(e));
    if (!knob) return;
    native('beginGesture', [knob.id]);
    setLocal(knob.id, knob.default);
    sendParam(knob.id, toJuce(knob.id, knob.default));
    native('endGesture', [knob.id]);
  }

  function onKnobWheel(e) {
    const knob = knobAt(designPoint(e));
    if (!knob) return;
    e.preventDefault();
    hideTip();
    const value = clamp(values[knob.id] - e.deltaY * 0.0015 * (knob.max - knob.min), knob.min, knob.max);
    setLocal(knob.id, value);
    sendParam(knob.id, toJuce(knob.id, value));
  }

  function attachKnobHandlers() {
    knobCanvas.addEventListener('pointerdown', onKnobPress);
    knobCanvas.addEventListener('pointermove', onKnobMove);
    knobCanvas.addEventListener('pointerup', onKnobRelease);
    knobCanvas.addEventListener('pointercancel', onKnobRelease);
    knobCanvas.addEventListener('pointerleave', hideTip);
    knobCanvas.addEventListener('dblclick', onKnobDoubleClick);
    knobCanvas.addEventListener('wheel', onKnobWheel, { passive: false });
    knobCanvas.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  // ---- Chips, Bypass, Destroy, A/B ------------------------------------------------------

  function onChipClick(i) {
    if (i === values.mode) return;
    setCircuitLocal(i);
    markDirty();
    gestureSet('mode', i);
  }

  function onBypassClick() {
    const on = values.bypass >= 0.5 ? 0 : 1;
    setBypassLocal(on);
    gestureSet('bypass', on);
    flashPresetBar(on ? 'BYPASSED' : 'ACTIVE', FLASH_MS);
  }

  function onPunishClick() {
    const on = values.punish >= 0.5 ? 0 : 1;
    setPunishLocal(on);
    markDirty();
    gestureSet('punish', on);
    if (on && typeof window.triggerPunishFlash === 'function') window.triggerPunishFlash();
    flashPresetBar(on ? 'DESTROY ON' : 'DESTROY OFF', FLASH_MS);
  }

  function attachButtonHandlers() {
    chips.forEach((chip) => {
      chip.addEventListener('click', () => onChipClick(Number(chip.dataset.circuit)));
    });
    bypassBtn.addEventListener('click', onBypassClick);
    punishBtn.addEventListener('click', onPunishClick);
    abBtn.addEventListener('click', () => native('toggleAB', []));
  }

  // ---- Window scale ------------------------------------------------------------------------

  function applyScale(s) {
    uiScale = clamp(s, SCALE_MIN, SCALE_MAX);
    body.style.width = Math.round(UI.w * uiScale) + 'px';
    body.style.height = Math.round(UI.h * uiScale) + 'px';
    ui.style.transform = 'scale(' + uiScale + ')';
    setupKnobCanvas();
    drawAllKnobs();
  }

  // At most one size per displayed frame while the grip moves.
  function notifySize() {
    if (notifyQueued) return;
    notifyQueued = true;
    requestAnimationFrame(() => {
      notifyQueued = false;
      native('setSize', [uiScale]);
    });
  }

  function attachGripHandlers() {
    grip.addEventListener('pointerdown', (e) => {
      resizing = true;
      try {
        grip.setPointerCapture(e.pointerId);
      } catch (err) {
        // Without capture the resize follows the pointer only while it is over the grip.
      }
      hideTip();
      e.stopPropagation();
      e.preventDefault();
    });
    grip.addEventListener('pointermove', (e) => {
      if (!resizing) return;
      applyScale(e.clientX / UI.w);
      notifySize();
    });
    const endResize = () => {
      if (!resizing) return;
      resizing = false;
      native('setSize', [uiScale]);
    };
    grip.addEventListener('pointerup', endResize);
    grip.addEventListener('pointercancel', endResize);
    grip.addEventListener('dblclick', () => {
      applyScale(1);
      native('setSize', [1]);
    });
  }

  // ---- Preset menu -----------------------------------------------------------------------

  function tabOfCurrent() {
    const factory = presetState.factory.find((p) => sameName(p.name, presetState.current));
    if (factory) return factory.circuit;
    if (presetState.user.some((name) => sameName(name, presetState.current))) return USER_TAB;
    return values.mode;
  }

  function buildTabs() {
    const tabs = document.createElement('div');
    tabs.className = 'tabs';
    const labels = CIRCUITS.map((c) => c.name).concat('USER');
    labels.forEach((label, i) => {
      const tab = document.createElement('div');
      tab.className = 'tab' + (i === menuTab ? ' on' : '');
      tab.textContent = label;
      tab.style.setProperty('--c-rgb', i < USER_TAB ? CIRCUITS[i].accent.join(',') : USER_TAB_RGB);
      tab.addEventListener('click', (e) => {
        e.stopPropagation();
        menuTab = i;
        buildMenu();
      });
      tabs.appendChild(tab);
    });
    return tabs;
  }

  function buildEntry(name, deletable) {
    const item = document.createElement('div');
    item.className = 'item' + (sameName(name, presetState.current) ? ' current' : '');
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = name;
    item.appendChild(label);
    item.addEventListener('click', () => {
      native('loadPreset', [name]);
      closeMenu();
    });
    if (deletable) {
      const del = document.createElement('span');
      del.className = 'del';
      del.textContent = '\u00d7';
      del.addEventListener('click', (e) => {
        e.stopPropagation();
        askDelete(name);
      });
      item.appendChild(del);
    }
    return item;
  }

  function buildList() {
    const list = document.createElement('div');
    list.className = 'list';
    const onUserTab = menuTab === USER_TAB;
    const names = onUserTab
      ? presetState.user
      : presetState.factory.filter((p) => p.circuit === menuTab).map((p) => p.name);
    if (names.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = onUserTab ? 'No user presets yet. Press SAVE to store one.' : 'none';
      list.appendChild(empty);
    }
    names.forEach((name) => list.appendChild(buildEntry(name, onUserTab)));
    return list;
  }

  function buildMenu() {
    presetMenu.textContent = '';
    presetMenu.appendChild(buildTabs());
    presetMenu.appendChild(buildList());
  }

  function openMenu() {
    if (naming) endNaming();
    hideTip();
    menuTab = tabOfCurrent();
    buildMenu();
    presetMenu.classList.add('open');
    menuOpen = true;
  }

  function closeMenu() {
    presetMenu.classList.remove('open');
    menuOpen = false;
  }

  // ---- Deleting a user preset ---------------------------------------------------------------

  function askDelete(name) {
    pendingDelete = name;
    confirmName.textContent = name;
    confirmBox.classList.add('open');
    hideTip();
  }

  function closeConfirm() {
    pendingDelete = null;
    confirmBox.classList.remove('open');
  }

  function onConfirmYes() {
    const name = pendingDelete;
    closeConfirm();
    if (name !== null) native('deletePreset', [name]);
  }

  // ---- Saving a user preset -----------------------------------------------------------------

  function beginNaming() {
    closeMenu();
    hideTip();
    naming = true;
    presetInput.value = presetState.current;
    presetInput.classList.add('open');
    saveBtn.textContent = 'OK';
    saveBtn.classList.add('confirm');
    presetInput.focus();
    presetInput.select();
  }

  function endNaming() {
    naming = false;
    presetInput.classList.remove('open');
    presetInput.blur();
    saveBtn.textContent = 'SAVE';
    saveBtn.classList.remove('confirm');
  }

  function commitNaming() {
    const name = presetInput.value.trim();
    endNaming();
    if (name !== '') native('savePreset', [name]);
  }

  function onNameKey(e) {
    e.stopPropagation();
    if (e.type !== 'keydown') return;
    if (e.key === 'Enter') {
      e.preventDefault();
      commitNaming();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      endNaming();
    }
  }

  // Presses anywhere are seen here first, before the element under the pointer.
  function onPressAnywhere(e) {
    if (pendingDelete !== null) return;
    if (menuOpen && !presetMenu.contains(e.target) && !presetNameEl.contains(e.target)) closeMenu();
    if (naming && e.target !== presetInput && !saveBtn.contains(e.target)) endNaming();
  }

  function attachPresetHandlers() {
    presetPrev.addEventListener('click', () => native('stepPreset', [-1]));
    presetNext.addEventListener('click', () => native('stepPreset', [1]));
    presetNameEl.addEventListener('click', () => (menuOpen ? closeMenu() : openMenu()));
    saveBtn.addEventListener('click', () => (naming ? commitNaming() : beginNaming()));
    ['keydown', 'keypress', 'keyup'].forEach((type) => presetInput.addEventListener(type, onNameKey));
    confirmYes.addEventListener('click', onConfirmYes);
    confirmNo.addEventListener('click', closeConfirm);
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && pendingDelete !== null) closeConfirm();
    });
    document.addEventListener('pointerdown', onPressAnywhere, true);
  }

  // ---- Meters -------------------------------------------------------------------------------

  function buildMeterSegments(meter) {
    const row = meter.querySelector('.segs');
    const segs = [];
    for (let k = 0; k < SEGS; k++) {
      const seg = document.createElement('i');
      if (k === SEGS - 1) seg.className = 'over';
      else if (k >= SEGS - 4) seg.className = 'warn';
      row.appendChild(seg);
      segs.push(seg);
    }
    return segs;
  }

  function lightMeter(segs, db) {
    const lit = clamp(Math.floor((db + 45) / 3), 0, SEGS);
    segs.forEach((seg, k) => seg.classList.toggle('on', k < lit));
  }

  function showLevel(meter, lin) {
    const db = lin > 1e-5 ? 20 * Math.log10(lin) : METER_FLOOR_DB;
    meterDb[meter] = db > meterDb[meter] ? db : Math.max(db, meterDb[meter] - METER_FALL_DB);
    lightMeter(meterSegs[meter], meterDb[meter]);
  }

  // ---- Page functions the plug-in calls --------------------------------------------------------

  function updateParam(id, value, text) {
    if (id === 'mode') {
      setCircuitLocal(value);
      markDirty();
      return;
    }
    if (id === 'punish') {
      setPunishLocal(value >= 0.5 ? 1 : 0);
      markDirty();
      return;
    }
    if (id === 'bypass') {
      setBypassLocal(value >= 0.5 ? 1 : 0);
      return;
    }
    if (!KNOB_BY_ID[id]) return;
    const plain = Number(value);
    // A value that is no number would leave the knob undrawable.
    if (!Number.isFinite(plain)) return;
    if (typeof text === 'string') hostText[id] = { value: plain, text: text };
    setLocal(id, fromJuce(id, plain));
  }

  function setAB(slot) {
    abA.classList.toggle('on', slot === 0);
    abB.classList.toggle('on', slot === 1);
  }

  function setUIScale(s) {
    if (Math.abs(s - uiScale) > 0.0001) applyScale(s);
  }

  function setHit(hit, gate) {
    const h = clamp(Number(hit) || 0, 0, 1);
    const g = clamp(Number(gate) || 0, 0, 1);
    hitShown = h > hitShown ? h : hitShown + (h - hitShown) * 0.35;
    flareShown = g > flareShown ? g : flareShown + (g - flareShown) * 0.5;
    if (typeof window.setSpaceHit === 'function') {
      window.setSpaceHit(values.bypass >= 0.5 ? 0 : hitShown, flareShown);
    }
  }

  function setPresetState(s) {
    const state = s || {};
    const factory = (Array.isArray(state.factory) ? state.factory : [])
      .map((p) => (typeof p === 'string' ? { name: p, circuit: 0 } : p));
    presetState = {
      current: state.current ? String(state.current) : 'Init',
      factory: factory,
      user: Array.isArray(state.user) ? state.user : [],
    };
    const known = presetState.factory.some((p) => sameName(p.name, presetState.current))
      || presetState.user.some((name) => sameName(name, presetState.current));
    presetDirty = !known;
    renderPresetName();
    if (menuOpen) buildMenu();
    if (state.saved === true) flashPresetBar('SAVED', FLASH_MS);
  }

  function setMeters(inLin, outLin) {
    showLevel(0, Number(inLin));
    showLevel(1, Number(outLin));
  }

  function installPageFunctions() {
    window.updateParam = updateParam;
    window.setAB = setAB;
    window.setUIScale = setUIScale;
    window.setHit = setHit;
    window.setPresetState = setPresetState;
    window.setMeters = setMeters;
  }

  // ---- Start-up --------------------------------------------------------------------------------

  placeElements();
  meterSegs = [meterIn, meterOut].map(buildMeterSegments);
  setupKnobCanvas();
  attachHoverTexts();
  attachKnobHandlers();
  attachButtonHandlers();
  attachPresetHandlers();
  attachGripHandlers();
  installPageFunctions();
  setCircuitLocal(0);
  presetDirty = false;
  renderPresetName();
  native('pageReady', []);
})();
