// What the open editor costs: starts built standalone applications on a virtual X
// server of their own and prints, for each world at each drive, the CPU share of the
// application's process tree (helper and web processes included), the X server's share,
// and the backdrop's own frame rate and draw time as the editor reports them with
// SORVEX_SPACE_STATS. Builds are measured in turn for every case, so their numbers
// drift together. Run by hand:
//
//   node bench/editor-cost.mjs [options] label=path/to/standalone ...
//
// Options: --settle S (seconds before measuring, 8), --seconds S (measured, 15),
// --rounds N (2), --worlds retro,alien,... (all), --drives 0,30,100, --cpus LIST
// (taskset the X server and the applications), --hidden (adds a case with the window
// unmapped at drive 0).
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const WORLDS = ['retro', 'alien', 'tape', 'fuzz', 'cold'];
const SCREEN = '1400x1100x24';
const CLOCK_TICKS = 100;  // USER_HZ of /proc/<pid>/stat on Linux
const WINDOW_NAME = 'Quorvane Sorvex';

function parseArgs(argv) {
  const opts = { settle: 8, seconds: 15, rounds: 2, worlds: WORLDS, drives: [0, 30, 100], cpus: null, hidden: false,
    builds: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => argv[++i];
    if (arg === '--settle') opts.settle = Number(value());
    else if (arg === '--seconds') opts.seconds = Number(value());
    else if (arg === '--rounds') opts.rounds = Number(value());
    else if (arg === '--worlds') opts.worlds = value().split(',');
    else if (arg === '--drives') opts.drives = value().split(',').map(Number);
    else if (arg === '--cpus') opts.cpus = value();
    else if (arg === '--hidden') opts.hidden = true;
    else if (arg.includes('=')) {
      const at = arg.indexOf('=');
      opts.builds.push({ label: arg.slice(0, at), binary: path.resolve(arg.slice(at + 1)) });
    } else throw new Error(`unknown argument ${arg}`);
  }
  if (opts.builds.length === 0) throw new Error('name at least one build as label=path/to/standalone');
  return opts;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function pinned(opts, command, args) {
  return opts.cpus ? ['taskset', ['-c', opts.cpus, command, ...args]] : [command, args];
}

// Clock ticks of user and system time of one process, or 0 once it is gone.
function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

// The process and all its descendants alive now.
function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone while listing
    }
  }
  const tree = [];
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

// CPU ticks per process of the tree alive now.
function treeTicks(root) {
  return new Map(processTree(root).map((pid) => [pid, cpuTicks(pid)]));
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

// Ticks the tree used since `before`, in all and per process name; a process born
// since counts in full, one that ended since not at all.
function ticksSince(root, before) {
  const byName = {};
  let sum = 0;
  for (const [pid, ticks] of treeTicks(root)) {
    const used = ticks - (before.get(pid) ?? 0);
    const name = processName(pid);
    byName[name] = (byName[name] ?? 0) + used;
    sum += used;
  }
  return { sum, byName };
}

async function startXServer(opts) {
  const [command, args] = pinned(opts, 'Xvfb', ['-displayfd', '3', '-screen', '0', SCREEN, '-nolisten', 'tcp']);
  const server = spawn(command, args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    server.on('exit', () => reject(new Error('Xvfb exited')));
  });
  // taskset execs its command, so the pid is the server's either way.
  return { server, display, xPid: server.pid };
}

// Stats lines "backdrop fps F ms M frames N", each with the time it arrived.
function collectStats(app) {
  const lines = [];
  let pending = '';
  app.stdout.on('data', (chunk) => {
    pending += chunk;
    const parts = pending.split('\n');
    pending = parts.pop();
    for (const line of parts) {
      const m = /^backdrop fps (\d+) ms ([\d.]+) frames (\d+)/.exec(line);
      if (m) lines.push({ at: performance.now(), fps: Number(m[1]), ms: Number(m[2]), frames: Number(m[3]) });
    }
  });
  return lines;
}

function unmapWindow(display) {
  const ids = execFileSync('xdotool', ['search', '--name', WINDOW_NAME], { env: { ...process.env, DISPLAY: display } })
    .toString().trim().split('\n');
  for (const id of ids) execFileSync('xdotool', ['windowunmap', id], { env: { ...process.env, DISPLAY: display } });
}

async function stopApp(app) {
  const exited = new Promise((resolve) => app.once('exit', resolve));
  try {
    process.kill(-app.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timeout = sleep(3000).then(() => 'timeout');
  if (await Promise.race([exited, timeout]) === 'timeout') {
    try {
      process.kill(-app.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    await exited;
  }
}

async function measure(opts, x, build, c) {
  const home = mkdtempSync(path.join(tmpdir(), 'sorvex-bench-home-'));
  const env = {
    ...process.env, DISPLAY: x.display, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
    SORVEX_SPACE_STATS: '1', SORVEX_VIS_MODE: String(WORLDS.indexOf(c.world)), SORVEX_VIS_DRIVE: String(c.drive),
  };
  const [command, args] = pinned(opts, build.binary, []);
  const app = spawn(command, args, { env, detached: true, stdio: ['ignore', 'pipe', 'ignore'] });
  const stats = collectStats(app);
  try {
    await sleep(opts.settle * 1000);
    if (c.hidden) {
      unmapWindow(x.display);
      await sleep(1000);
    }
    const t0 = performance.now();
    const app0 = treeTicks(app.pid);
    const x0 = cpuTicks(x.xPid);
    await sleep(opts.seconds * 1000);
    const used = ticksSince(app.pid, app0);
    const elapsed = (performance.now() - t0) / 1000;
    const share = (ticks) => 100 * ticks / CLOCK_TICKS / elapsed;
    const measured = stats.filter((s) => s.at >= t0);
    const first = measured[0];
    const last = measured.at(-1);
    const fps = first && last !== first ? (last.frames - first.frames) * 1000 / (last.at - first.at) : NaN;
    const ms = measured.length > 0 ? measured.reduce((sum, s) => sum + s.ms, 0) / measured.length : NaN;
    const frames = first && last !== first ? last.frames - first.frames : NaN;
    return {
      cpu: share(used.sum), xcpu: share(cpuTicks(x.xPid) - x0), fps, ms,
      // CPU time per backdrop frame holds up better than either share on a busy machine.
      cpuPerFrame: 1000 * used.sum / CLOCK_TICKS / (frames * elapsed * 1000 / (last.at - first.at)),
      split: Object.entries(used.byName).map(([name, ticks]) => `${name} ${share(ticks).toFixed(0)}%`).join(', '),
    };
  } finally {
    await stopApp(app);
    rmSync(home, { recursive: true, force: true });
  }
}

function median(values) {
  const sorted = values.filter((v) => !Number.isNaN(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function cell(results) {
  const m = (key) => median(results.map((r) => r[key]));
  return `${m('cpu').toFixed(0).padStart(4)}% ${m('xcpu').toFixed(0).padStart(3)}% ` +
    `${m('fps').toFixed(1).padStart(5)} ${m('ms').toFixed(2).padStart(6)} ${m('cpuPerFrame').toFixed(1).padStart(5)}`;
}

const opts = parseArgs(process.argv.slice(2));
const cases = opts.worlds.flatMap((world) => opts.drives.map((drive) => ({ world, drive, hidden: false })));
if (opts.hidden) cases.push({ world: 'retro', drive: 0, hidden: true });

const x = await startXServer(opts);
const results = new Map();
try {
  for (let round = 1; round <= opts.rounds; round++) {
    for (const c of cases) {
      for (const build of opts.builds) {
        const r = await measure(opts, x, build, c);
        const key = `${c.world}/${c.drive}/${c.hidden}/${build.label}`;
        if (!results.has(key)) results.set(key, []);
        results.get(key).push(r);
        console.error(`round ${round} ${c.world} ${c.drive}${c.hidden ? ' hidden' : ''} ${build.label}: ` +
          `cpu ${r.cpu.toFixed(0)}% X ${r.xcpu.toFixed(0)}% fps ${r.fps.toFixed(1)} ms ${r.ms.toFixed(2)} ` +
          `cpu/frame ${r.cpuPerFrame.toFixed(1)} ms ` +
          `(${r.split})`);
      }
    }
  }
} finally {
  x.server.kill('SIGTERM');
}

console.log(`\n${SCREEN} Xvfb, ${opts.settle} s settle, ${opts.seconds} s measured, median of ${opts.rounds} ` +
  `round(s)${opts.cpus ? `, cpus ${opts.cpus}` : ''}; per build: app tree CPU, X server CPU, backdrop fps, ` +
  'draw ms per frame, app tree CPU ms per frame');
console.log('world  drive  ' + opts.builds.map((b) => b.label.padEnd(30)).join(' | '));
for (const c of cases) {
  const cells = opts.builds.map((b) => cell(results.get(`${c.world}/${c.drive}/${c.hidden}/${b.label}`)));
  console.log(`${c.world.padEnd(6)} ${String(c.drive).padStart(5)}${c.hidden ? 'h' : ' '} ` + cells.join(' | '));
}
