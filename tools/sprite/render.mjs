// Renders the character's idle sheet in headless Chromium and writes
// web/assets/sorvex_idle.webp. Usage: node tools/sprite/render.mjs [quality]
// The eye centres come from web/space.js, so sheet and halos always agree.
import { readFile, writeFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const PAGE = path.join(ROOT, 'tools', 'sprite', 'sorvex.html');
const OUT = path.join(ROOT, 'web', 'assets', 'sorvex_idle.webp');
const quality = Number(process.argv[2] ?? 0.8);

async function eyeTable() {
  const source = await readFile(path.join(ROOT, 'web', 'space.js'), 'utf8');
  const match = source.match(/const EYES = (\[[\s\S]*?\]);/);
  if (!match) throw new Error('no EYES table in web/space.js');
  return JSON.parse(match[1].replace(/,\s*\]$/, ']'));
}

const userDataDir = await mkdtemp(path.join(tmpdir(), 'sorvex-sprite-'));
const browser = await chromium.launchPersistentContext(userDataDir, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(PAGE).href);
  const url = await page.evaluate(([eyes, q]) => window.renderSheet(eyes, q), [await eyeTable(), quality]);
  const bytes = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
  if (url.indexOf('data:image/webp') !== 0) throw new Error('the browser did not encode WebP');
  await writeFile(OUT, bytes);
  console.log(`${OUT}: ${bytes.length} bytes`);
} finally {
  await browser.close();
  await rm(userDataDir, { recursive: true, force: true });
}
