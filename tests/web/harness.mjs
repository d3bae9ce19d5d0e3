// Shared fixture for the page tests: serves web/ on loopback and drives Debian's
// Chromium through playwright-core, with a recording stand-in for the native bridge.
import http from 'node:http';
import { readFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WEB_ROOT = path.join(REPO_ROOT, 'web');
export const DESIGN = { w: 718, h: 596 };

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.json': 'application/json',
};

// Serves `root` on 127.0.0.1 at a free port. Resolves to { url, close() }.
export async function startServer(root = WEB_ROOT) {
  const server = http.createServer(async (req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const rel = urlPath === '/' ? 'index.html' : urlPath.replace(/^\/+/, '');
    const file = path.resolve(root, rel);
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': MIME[path.extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Headless Chromium in a fresh profile directory that is removed on close.
// Resolves to a browser context: use newPage() through openPage(), and close().
export async function launchBrowser() {
  const userDataDir = await mkdtemp(path.join(tmpdir(), 'sorvex-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: DESIGN.w, height: DESIGN.h },
    deviceScaleFactor: 1,
  });
  const closeContext = context.close.bind(context);
  context.close = async (options) => {
    await closeContext(options);
    await rm(userDataDir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  };
  return context;
}

// One server and one browser for the calling test file: started before its first test,
// closed after its last. Read them from the returned object once the tests run.
export function useServerAndBrowser() {
  const session = { server: null, browser: null };
  before(async () => {
    session.server = await startServer();
    session.browser = await launchBrowser();
  });
  after(async () => {
    await session.browser?.close();
    await session.server?.close();
  });
  return session;
}

// Stands in for the web view's native bridge: every emitted event is recorded
// as { event, name, params, resultId } in window.__invocations.
function installBackendStub() {
  window.__invocations = [];
  window.__JUCE__ = {
    backend: {
      emitEvent(event, payload) {
        const copy = JSON.parse(JSON.stringify(payload ?? null));
        window.__invocations.push({ event, ...(copy ?? {}) });
      },
      addEventListener() { return null; },
      removeEventListener() {},
    },
  };
}

const errorsByPage = new WeakMap();

// Opens url in a new page. With stubBackend the page sees a recording
// window.__JUCE__.backend before any of its own scripts run. Scripts named in
// emptyScripts (e.g. ['space.js']) are served empty, for tests that do not need them.
export async function openPage(browser, url, { stubBackend = true, viewport, emptyScripts = [] } = {}) {
  const page = await browser.newPage();
  for (const name of emptyScripts) {
    await page.route((u) => u.pathname.endsWith('/' + name),
      (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: '' }));
  }
  const errors = [];
  errorsByPage.set(page, errors);
  page.on('pageerror', (err) => errors.push(err));
  if (viewport) await page.setViewportSize(viewport);
  if (stubBackend) await page.addInitScript(installBackendStub);
  await page.goto(url, { waitUntil: 'load' });
  return page;
}

// Uncaught exceptions the page has thrown so far.
export function pageErrors(page) {
  return errorsByPage.get(page) ?? [];
}

// Native calls recorded by the stub, as [{ event, name, params, resultId }].
export function invocations(page) {
  return page.evaluate(() => window.__invocations.slice());
}

// The recorded calls reduced to [name, params] pairs, oldest first.
export async function calls(page) {
  return (await invocations(page)).map((c) => [c.name, c.params]);
}

export function clearInvocations(page) {
  return page.evaluate(() => { window.__invocations.length = 0; });
}
