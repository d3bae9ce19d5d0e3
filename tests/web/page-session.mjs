// One server and one browser per test file; each test opens its own fresh page.

// The controls do not need the animated backdrop; leaving it out keeps the pages light.
export const WITHOUT_BACKDROP = { emptyScripts: ['space.js'] };
import { afterEach } from 'node:test';
import { useServerAndBrowser, openPage, clearInvocations, pageErrors } from './harness.mjs';

// defaults: options given to every open(), e.g. { emptyScripts: ['space.js'] }.
export function usePageSession(defaults = {}) {
  // Every open page keeps its backdrop animating: close each one after its test.
  const pages = [];
  afterEach(async () => {
    await Promise.all(pages.splice(0).map((page) => page.close()));
  });
  const shared = useServerAndBrowser();
  return {
    // A loaded page; unless keepStartup is set, its start-up calls are cleared from the record.
    async open(extra = {}) {
      const options = { ...defaults, ...extra };
      const page = await openPage(shared.browser, shared.server.url, options);
      pages.push(page);
      if (options.stubBackend !== false && !options.keepStartup) await clearInvocations(page);
      return page;
    },
    errors: pageErrors,
  };
}

// What calls() records for one complete gesture that sets `id` to `value`.
export const gestureCalls = (id, value) =>
  [['beginGesture', [id]], ['setParam', [id, value]], ['endGesture', [id]]];

// Shell pixels to design pixels, as the page converts them.
export const sx = (v) => v * 718 / 1435;
export const sy = (v) => v * 596 / 1192;

export const KNOB_CENTRES = {
  drive: [150, 931], react: [377, 931], tone: [603, 931],
  filter: [831, 932], mix: [1058, 932], level: [1285, 931],
};

// A knob's centre in viewport pixels at the given page scale.
export function knobPoint(id, scale = 1) {
  const [cx, cy] = KNOB_CENTRES[id];
  return { x: sx(cx) * scale, y: sy(cy) * scale };
}

export function readoutText(page, id) {
  return page.evaluate((knob) => {
    const el = document.getElementById('val-' + knob);
    return el.firstChild ? el.firstChild.textContent : '';
  }, id);
}

export function presetNameText(page) {
  return page.evaluate(() => document.getElementById('preset-name').textContent);
}
