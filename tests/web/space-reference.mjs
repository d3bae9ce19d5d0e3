// Reference frames of the backdrop: each world at drive 0, 30 and 100, drawn by the
// driven frame loop from a fixed seed, with transients, the eye look of its circuit
// and a Destroy flash. The page test compares today's frames with the stored ones.
//
// The stored frames were drawn by the page of commit 640af95 with
//   node tests/web/space-reference.mjs 640af95
// which serves web/ as it was at that revision and writes tests/web/fixtures/space-ref/.
import { execFileSync } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { REPO_ROOT, startServer, launchBrowser } from './harness.mjs';
import { openBackdrop, step, setParams, waitForSheetLoad, pixels, WIN, WORLDS, EYE_LOOKS } from './space-driver.mjs';
import { encodePng } from './png.mjs';

export const REFERENCE_DIR = path.join(REPO_ROOT, 'tests', 'web', 'fixtures', 'space-ref');
export const DRIVES = [0, 30, 100];
export const CASES = WORLDS.flatMap((world, w) => DRIVES.map((drive, d) => ({ world, drive, seed: 100 + 3 * w + d })));
const FRAMES = 40;


// Transients every 9 frames, as music would give them, and a flash 5 frames before the end.
const EVERY_FRAME = `if (i % 9 === 0) window.setSpaceHit(0.8, 0.7); if (i === ${FRAMES - 5}) window.triggerPunishFlash();`;

export function referenceFile({ world, drive }) {
  return path.join(REFERENCE_DIR, `${world}-${drive}.png`);
}

// RGBA pixels of the character window after the case's frames.
export async function renderCase(browser, server, { world, drive, seed }) {
  const page = await openBackdrop(browser, server, { seed });
  await setParams(page, { mode: world, drive, eye: EYE_LOOKS[world] });
  await waitForSheetLoad(page);
  await step(page, FRAMES, { everyFrame: EVERY_FRAME });
  const px = await pixels(page, WIN);
  await page.close();
  return px;
}

async function writeReferences(revision) {
  const root = await mkdtemp(path.join(tmpdir(), 'sorvex-web-'));
  const archive = execFileSync('git', ['archive', revision, 'web'], { cwd: REPO_ROOT, maxBuffer: 1 << 28 });
  execFileSync('tar', ['-x', '-C', root], { input: archive });
  const server = await startServer(path.join(root, 'web'));
  const browser = await launchBrowser();
  try {
    await mkdir(REFERENCE_DIR, { recursive: true });
    for (const c of CASES) {
      await writeFile(referenceFile(c), encodePng(WIN.w, WIN.h, await renderCase(browser, server, c)));
      console.log(path.relative(REPO_ROOT, referenceFile(c)));
    }
  } finally {
    await browser.close();
    await server.close();
    await rm(root, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv.length !== 3) {
    console.error('usage: node tests/web/space-reference.mjs <git revision of the page>');
    process.exit(2);
  }
  await writeReferences(process.argv[2]);
}
