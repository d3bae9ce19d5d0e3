// Renders the instrument shell (shell.html + shell-art.js) in headless Chromium
// and writes it to web/assets/sorvex_shell.png.
//   node tools/shell/generate-shell.mjs [output.png]
import { writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const output = path.resolve(process.argv[2] ?? path.join(here, '..', '..', 'web', 'assets', 'sorvex_shell.png'));

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1435, height: 1192 }, deviceScaleFactor: 1 });
  const errors = [];
  page.on('pageerror', (err) => errors.push(err));
  await page.goto(pathToFileURL(path.join(here, 'shell.html')).href, { waitUntil: 'load' });
  await page.waitForFunction(() => window.shellReady === true || window.shellError !== undefined);
  const failure = await page.evaluate(() => window.shellError);
  if (failure !== undefined || errors.length) throw new Error(String(failure ?? errors[0]));
  const dataUrl = await page.evaluate(() => document.getElementById('shell').toDataURL('image/png'));
  await writeFile(output, Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64'));
  console.log('wrote', output);
} finally {
  await browser.close();
}
