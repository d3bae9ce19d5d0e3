// Circuit chips, Bypass, Destroy and A/B, and the pushes that mirror them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './harness.mjs';
import { usePageSession, WITHOUT_BACKDROP, presetNameText, gestureCalls } from './page-session.mjs';

const session = usePageSession(WITHOUT_BACKDROP);

// Replaces the backdrop's functions with recorders, so the page's feed can be read.
function spyOnBackdrop(page) {
  return page.evaluate(() => {
    window.__backdrop = [];
    window.updateSpaceParams = (q) => window.__backdrop.push(['updateSpaceParams', q]);
    window.setSpaceHit = (h, f) => window.__backdrop.push(['setSpaceHit', h, f]);
    window.triggerPunishFlash = () => window.__backdrop.push(['triggerPunishFlash']);
  });
}

const backdropCalls = (page) => page.evaluate(() => window.__backdrop);
const activeChips = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.chip')].filter((c) => c.classList.contains('active')).map((c) => c.dataset.circuit));
const bodyBypassed = (page) => page.evaluate(() => document.body.classList.contains('bypassed'));
const waitForName = (page, text) => page.waitForFunction((t) =>
  document.getElementById('preset-name').textContent === t, text, { timeout: 3000 });

test('a chip click selects its circuit with one gesture and marks the preset changed', async () => {
  const page = await session.open();
  await spyOnBackdrop(page);
  await page.click('.chip[data-circuit="2"]');
  assert.deepEqual(await calls(page), gestureCalls('mode', 2));
  assert.deepEqual(await activeChips(page), ['2']);
  assert.equal(await presetNameText(page), 'Init *');
  const root = await page.evaluate(() => [
    document.documentElement.style.getPropertyValue('--accent'),
    document.documentElement.style.getPropertyValue('--accent-rgb')]);
  assert.deepEqual(root, ['rgb(255,184,74)', '255, 184, 74']);
  const fed = (await backdropCalls(page)).at(-1)[1];
  assert.deepEqual(fed, {
    drive: 0, tone: 0.5, filter: 0.5, mix: 1, mode: 'tape',
    eye: { halo: [255, 200, 110], hue: [255, 184, 74] },
  });
});

test('a click on the current circuit sends nothing and leaves the preset unmarked', async () => {
  const page = await session.open();
  await page.click('.chip[data-circuit="0"]');
  assert.deepEqual(await calls(page), []);
  assert.equal(await presetNameText(page), 'Init');
});

test('Retro keeps its painted eyes: no hue goes to the backdrop', async () => {
  const page = await session.open();
  await spyOnBackdrop(page);
  await page.click('.chip[data-circuit="4"]');
  await page.click('.chip[data-circuit="0"]');
  const last = (await backdropCalls(page)).at(-1)[1];
  assert.equal(last.mode, 'retro');
  assert.deepEqual(last.eye, { halo: [90, 255, 190], hue: null });
});

test('Bypass flips, flashes BYPASSED or ACTIVE and leaves the dirty marker alone', async () => {
  const page = await session.open();
  for (const [on, flash] of [[1, 'BYPASSED'], [0, 'ACTIVE']]) {
    await page.evaluate(() => { window.__invocations.length = 0; });
    await page.click('#bypass-btn');
    assert.deepEqual(await calls(page), gestureCalls('bypass', on));
    assert.equal(await bodyBypassed(page), on === 1);
    assert.equal(await presetNameText(page), flash);
    await waitForName(page, 'Init');
  }
});

test('Destroy latches, flashes the bar, marks the preset and flashes the backdrop only when switched on', async () => {
  const page = await session.open();
  await spyOnBackdrop(page);
  await page.click('#punish-btn');
  assert.deepEqual(await calls(page), gestureCalls('punish', 1));
  assert.equal(await page.evaluate(() => document.getElementById('punish-btn').classList.contains('active')), true);
  assert.equal(await presetNameText(page), 'DESTROY ON');
  assert.equal((await backdropCalls(page)).filter(([n]) => n === 'triggerPunishFlash').length, 1);
  await waitForName(page, 'Init *');

  await page.click('#punish-btn');
  assert.deepEqual((await calls(page)).slice(3), gestureCalls('punish', 0));
  assert.equal(await presetNameText(page), 'DESTROY OFF');
  assert.equal((await backdropCalls(page)).filter(([n]) => n === 'triggerPunishFlash').length, 1);
});

test('A/B asks the plug-in and changes nothing itself; setAB lights only the numbers 0 and 1', async () => {
  const page = await session.open();
  await page.click('#ab-btn');
  assert.deepEqual(await calls(page), [['toggleAB', []]]);
  const lit = (slot) => page.evaluate((s) => {
    window.setAB(s);
    return ['ab-a', 'ab-b'].map((id) => document.getElementById(id).classList.contains('on'));
  }, slot);
  assert.deepEqual(await page.evaluate(() =>
    ['ab-a', 'ab-b'].map((id) => document.getElementById(id).classList.contains('on'))), [true, false]);
  assert.deepEqual(await lit(1), [false, true]);
  assert.deepEqual(await lit(0), [true, false]);
  for (const slot of ['1', '0', null, true, 0.5, 2]) {
    assert.deepEqual(await lit(slot), [false, false], `setAB(${JSON.stringify(slot)})`);
  }
});

test('pushed circuits are rounded and clamped, and mark the preset changed', async () => {
  const page = await session.open();
  for (const [value, chip] of [[2.4, '2'], [7, '4'], [-3, '0'], [0.6, '1']]) {
    await page.evaluate((v) => window.updateParam('mode', v, ''), value);
    assert.deepEqual(await activeChips(page), [chip], `mode ${value}`);
  }
  assert.equal(await presetNameText(page), 'Init *');
  assert.deepEqual(await calls(page), [], 'pushes send nothing back');
});

test('a pushed Destroy marks the preset but flashes nothing; a pushed Bypass marks nothing', async () => {
  const page = await session.open();
  await spyOnBackdrop(page);
  await page.evaluate(() => window.updateParam('bypass', 0.5, 'On'));
  assert.equal(await bodyBypassed(page), true);
  assert.equal(await presetNameText(page), 'Init');
  await page.evaluate(() => window.updateParam('punish', 1, 'On'));
  assert.equal(await page.evaluate(() => document.getElementById('punish-btn').classList.contains('active')), true);
  assert.equal(await presetNameText(page), 'Init *');
  assert.equal((await backdropCalls(page)).filter(([n]) => n === 'triggerPunishFlash').length, 0);
  await page.evaluate(() => window.updateParam('nonsense', 1, 'x'));
  assert.deepEqual(session.errors(page), []);
});

test('the hit level rises at once, falls smoothed per call, and reads 0 while bypassed', async () => {
  const page = await session.open();
  await spyOnBackdrop(page);
  const hit = (h, g) => page.evaluate(([a, b]) => { window.setHit(a, b); return window.__backdrop.at(-1); }, [h, g]);
  assert.deepEqual(await hit(0.8, 0.6), ['setSpaceHit', 0.8, 0.6]);
  const [, h1, f1] = await hit(0, 0);
  assert.ok(Math.abs(h1 - 0.52) < 1e-12 && Math.abs(f1 - 0.3) < 1e-12, `${h1} ${f1}`);
  assert.deepEqual(await hit(3, -1), ['setSpaceHit', 1, 0.15]);
  await page.evaluate(() => window.updateParam('bypass', 1, 'On'));
  assert.deepEqual(await hit(1, 0.9), ['setSpaceHit', 0, 0.9]);
});

test('without the bridge the controls still work and nothing throws', async () => {
  const page = await session.open({ stubBackend: false });
  await page.click('.chip[data-circuit="3"]');
  await page.click('#punish-btn');
  assert.deepEqual(await activeChips(page), ['3']);
  assert.equal(await page.evaluate(() => window.__JUCE__), undefined);
  assert.deepEqual(session.errors(page), []);
});

test('with no backdrop loaded, every control and push works and nothing throws', async () => {
  const page = await session.open();
  assert.equal(await page.evaluate(() => typeof window.updateSpaceParams), 'undefined');
  await page.click('.chip[data-circuit="1"]');
  await page.click('#punish-btn');
  await page.click('#bypass-btn');
  await page.evaluate(() => {
    window.setHit(0.5, 0.5);
    window.updateParam('drive', 0.7, '7.0');
    window.updateParam('punish', 0, 'Off');
  });
  assert.deepEqual(await activeChips(page), ['1']);
  assert.deepEqual(session.errors(page), []);
});
