// The preset bar, the preset menu, deleting and naming user presets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './harness.mjs';
import { usePageSession, WITHOUT_BACKDROP, presetNameText, knobPoint } from './page-session.mjs';

const session = usePageSession(WITHOUT_BACKDROP);

const FACTORY = [
  { name: 'Warm Tube', circuit: 0 },
  { name: 'Glass Rails', circuit: 1 },
  { name: 'Tape Sat', circuit: 2 },
  { name: 'Splatter', circuit: 3 },
];

const setState = (page, s) => page.evaluate((state) => window.setPresetState(state), s);
const menuState = (page) => page.evaluate(() => {
  const menu = document.getElementById('preset-menu');
  return {
    open: menu.classList.contains('open'),
    tab: [...menu.querySelectorAll('.tab')].findIndex((t) => t.classList.contains('on')),
    items: [...menu.querySelectorAll('.item .label')].map((l) => l.textContent),
    current: [...menu.querySelectorAll('.item.current .label')].map((l) => l.textContent),
    empty: menu.querySelector('.empty')?.textContent ?? null,
  };
});
const confirmOpen = (page) => page.evaluate(() => document.getElementById('confirm').classList.contains('open'));
const noteCalls = (page) => page.evaluate(() => { window.__invocations.length = 0; });

test('new preset state sets the name and the dirty marker', async () => {
  const page = await session.open();
  const cases = [
    [{ current: 'Init' }, 'Init *'],
    [{}, 'Init *'],
    [{ current: '', factory: FACTORY, user: [] }, 'Init *'],
    [{ current: 'Warm Tube', factory: FACTORY, user: [] }, 'Warm Tube'],
    [{ current: 'TAPE SAT', factory: FACTORY, user: [] }, 'TAPE SAT'],
    [{ current: 'mine', factory: FACTORY, user: ['Mine'] }, 'mine'],
    [{ current: 'Gone', factory: FACTORY, user: ['Mine'] }, 'Gone *'],
    [{ current: 'Hot', factory: ['Warm', 'Hot'] }, 'Hot'],
  ];
  for (const [state, shown] of cases) {
    await setState(page, state);
    assert.equal(await presetNameText(page), shown, JSON.stringify(state));
  }
});

test('parameter pushes of a load mark the preset, and the preset state after them clears it', async () => {
  const page = await session.open();
  await page.evaluate((factory) => {
    window.updateParam('drive', 0.4, '4.0');
    window.updateParam('mode', 2, 'Tape');
    window.setPresetState({ current: 'Tape Sat', factory, user: [], saved: false });
  }, FACTORY);
  assert.equal(await presetNameText(page), 'Tape Sat');
  await page.evaluate(() => window.updateParam('mix', 0.5, '50%'));
  assert.equal(await presetNameText(page), 'Tape Sat *');
});

test('the arrows step through the presets', async () => {
  const page = await session.open();
  await page.click('#preset-prev');
  await page.click('#preset-next');
  assert.deepEqual(await calls(page), [['stepPreset', [-1]], ['stepPreset', [1]]]);
});

test("the menu opens on the current preset's tab", async () => {
  const page = await session.open();
  const cases = [
    [{ current: 'tape sat', factory: FACTORY, user: ['Mine'] }, 2, ['Tape Sat'], ['Tape Sat']],
    [{ current: 'Mine', factory: FACTORY, user: ['Mine', 'Other'] }, 5, ['Mine', 'Other'], ['Mine']],
    [{ current: 'splatter', factory: FACTORY, user: ['SPLATTER'] }, 3, ['Splatter'], ['Splatter']],
    [{ current: 'Nowhere', factory: FACTORY, user: [] }, 1, ['Glass Rails'], []],
    [{ current: 'Hot', factory: ['Warm', 'Hot'], user: [] }, 0, ['Warm', 'Hot'], ['Hot']],
  ];
  await page.evaluate(() => window.updateParam('mode', 1, 'Alien'));
  for (const [state, tab, items, current] of cases) {
    await setState(page, state);
    await page.click('#preset-name');
    assert.deepEqual(await menuState(page), { open: true, tab, items, current, empty: null }, JSON.stringify(state));
    await page.click('#preset-name');
    assert.equal((await menuState(page)).open, false, 'a second click closes it');
  }
});

test('tabs switch the list without closing it; empty lists say so', async () => {
  const page = await session.open();
  await setState(page, { current: 'Warm Tube', factory: FACTORY, user: [] });
  await page.click('#preset-name');
  await page.click('.tab:nth-child(6)');
  assert.deepEqual(await menuState(page),
    { open: true, tab: 5, items: [], current: [], empty: 'No user presets yet. Press SAVE to store one.' });
  await page.click('.tab:nth-child(5)');
  assert.deepEqual(await menuState(page), { open: true, tab: 4, items: [], current: [], empty: 'none' });
  const tabColour = await page.evaluate(() => document.querySelector('.tab:nth-child(6)').style.getPropertyValue('--c-rgb'));
  assert.equal(tabColour, '223,234,234');
});

test('a click on an entry loads it and closes the menu; a press outside closes it too', async () => {
  const page = await session.open();
  await setState(page, { current: 'Warm Tube', factory: FACTORY, user: [] });
  await page.click('#preset-name');
  await page.click('.tab:nth-child(2)');
  await page.click('.item');
  assert.deepEqual(await calls(page), [['loadPreset', ['Glass Rails']]]);
  assert.equal((await menuState(page)).open, false);

  await page.click('#preset-name');
  await page.mouse.click(20, 300);
  assert.equal((await menuState(page)).open, false);
});

test('deleting asks first: NO, Escape and presses elsewhere delete nothing; YES deletes', async () => {
  const page = await session.open();
  const state = { current: 'Mine', factory: FACTORY, user: ['Mine', 'Other'] };
  await setState(page, state);
  await page.click('#preset-name');
  const askToDelete = () => page.click('.item:nth-child(1) .del');

  await askToDelete();
  assert.equal(await confirmOpen(page), true);
  assert.equal(await page.evaluate(() => document.getElementById('confirm-name').textContent), 'Mine');
  await page.click('#confirm-no');
  assert.equal(await confirmOpen(page), false);

  await askToDelete();
  await page.keyboard.press('Escape');
  assert.equal(await confirmOpen(page), false);

  await askToDelete();
  // The confirmation is modal: a press on the preset name changes nothing behind it.
  await page.mouse.click(360, 28);
  assert.equal(await confirmOpen(page), true);
  assert.equal((await menuState(page)).open, true, 'the menu stays open beneath');
  assert.deepEqual(await calls(page), [], 'nothing loaded or deleted so far');

  await page.click('#confirm-yes');
  assert.deepEqual(await calls(page), [['deletePreset', ['Mine']]]);
  assert.equal(await confirmOpen(page), false);

  await setState(page, { ...state, user: ['Other'] });
  assert.deepEqual((await menuState(page)).items, ['Other'], 'the open menu is rebuilt');
  assert.equal(await presetNameText(page), 'Mine *');
});

test('factory entries carry no delete mark', async () => {
  const page = await session.open();
  await setState(page, { current: 'Warm Tube', factory: FACTORY, user: ['Mine'] });
  await page.click('#preset-name');
  assert.equal(await page.locator('#preset-menu .del').count(), 0);
});

test('naming: the field opens with the current name selected and Enter saves the typed name', async () => {
  const page = await session.open();
  await setState(page, { current: 'Warm Tube', factory: FACTORY, user: [] });
  await page.click('#save-btn');
  const open = await page.evaluate(() => {
    const input = document.getElementById('preset-input');
    const save = document.getElementById('save-btn');
    return {
      open: input.classList.contains('open'),
      focused: document.activeElement === input,
      value: input.value,
      selected: [input.selectionStart, input.selectionEnd],
      save: [save.textContent, save.classList.contains('confirm')],
    };
  });
  assert.deepEqual(open, { open: true, focused: true, value: 'Warm Tube', selected: [0, 9], save: ['OK', true] });
  await page.keyboard.type('  Crunchy Lead ');
  await page.keyboard.press('Enter');
  assert.deepEqual(await calls(page), [['savePreset', ['Crunchy Lead']]]);
  assert.deepEqual(await page.evaluate(() => [
    document.getElementById('preset-input').classList.contains('open'),
    document.getElementById('save-btn').textContent]), [false, 'SAVE']);
});

test('naming ends without saving on Escape, on OK with only spaces, and on a press elsewhere', async () => {
  const page = await session.open();
  await page.evaluate(() => {
    window.__pageKeys = 0;
    document.addEventListener('keydown', () => { window.__pageKeys += 1; });
  });
  const fieldOpen = () => page.evaluate(() => document.getElementById('preset-input').classList.contains('open'));

  await page.click('#save-btn');
  await page.keyboard.type('abc');
  await page.keyboard.press('Escape');
  assert.equal(await fieldOpen(), false);

  await page.click('#save-btn');
  await page.fill('#preset-input', '    ');
  await page.click('#save-btn');
  assert.equal(await fieldOpen(), false);

  await page.click('#save-btn');
  const p = knobPoint('drive');
  await page.mouse.click(p.x, p.y);
  assert.equal(await fieldOpen(), false);

  assert.ok(!(await calls(page)).some(([n]) => n === 'savePreset'));
  assert.equal(await page.evaluate(() => window.__pageKeys), 0, 'keys in the field stay in the field');
  const maxLength = await page.evaluate(() => document.getElementById('preset-input').maxLength);
  assert.equal(maxLength, 32);
});

test('a successful save flashes SAVED, then the name returns', async () => {
  const page = await session.open();
  await setState(page, { current: 'Mine', factory: FACTORY, user: ['Mine'], saved: true });
  assert.equal(await presetNameText(page), 'SAVED');
  await page.waitForFunction(() => document.getElementById('preset-name').textContent === 'Mine', null, { timeout: 3000 });
  await setState(page, { current: 'Mine', factory: FACTORY, user: ['Mine'], saved: false });
  assert.equal(await presetNameText(page), 'Mine');
});
