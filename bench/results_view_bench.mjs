// Benchmark, run by hand: does the results view keep up with 50,000 duplicate groups arriving in one scan?
// It drives the real app in its web view on a real Nextcloud scan (the DAV peer, a tree large enough that
// a deep scan runs for a while), and while that scan runs feeds "duplicate-found" events through the
// bridge's own delivery path, window.__qd_emit. In the page it times, with performance.now():
//   - each 500 ms merge: the timer's callback, and all the main-thread work it sets off (render, effects,
//     layout) until the page is idle again, also less the bench's own deliveries of events that fell in
//     that span, and the time until the next frame;
//   - the same span measured halfway between two merges, when none ran: the machine's own background;
//   - each delivery of a batch of events (the bridge's parsing and the view's buffering);
//   - in every frame, how long the page's rendering (style, layout, paint) held the main thread after the
//     rAF callbacks, which tells the page's own work from the display's pace;
//   - frame times while the list is long, scrolling as a wheel does and as a scrollbar drag does, and in
//     how many frames the position scrolled to in the frame before still had no row drawn at the view's
//     middle; against the frame times of the page at rest (the display's own pace: under Xvfb the web view
//     paints in software).
// Then it presses Stop Scan and prints the figures (also written to <build>/artifacts/results-view-bench.json).
//
// Run (a -DQD_TEST_SEAMS=ON build with qd-nimbrel and qd_x11_close built, the DAV peer running):
//   scripts/peers/dav start /tmp/qd-bench-peers > /tmp/qd-bench-peers/peers.env   (or scripts/peers/start-all)
//   set -a; . /tmp/qd-bench-peers/peers.env; set +a
//   QD_E2E_FILES=$PWD/bench/results_view_bench.mjs tests/e2e/run <build-dir>
//   scripts/peers/stop-all /tmp/qd-bench-peers
// Knobs: QD_BENCH_GROUPS (50000), QD_BENCH_BATCH (groups per delivery, 1000), QD_BENCH_BATCH_MS (pause
// between deliveries, 100), QD_BENCH_FOLDERS (folders of 30 files in the scanned tree, 300),
// QD_BENCH_REST_MS (how long the frames at rest are recorded, 6000: over 2 s, about 120 frames, their share
// of slow frames varies by several points from chance alone), QD_BENCH_DIAG=1 (also prints what the frames
// over budget while groups arrive had in them: a merge, a delivery, a change of the progress line; it
// watches the page's changes, which costs a little, so leave it off for the figures).
import { spawnSync } from 'node:child_process';
import { chownSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ARTIFACTS, WORK, startSession, waitFor } from '../tests/e2e/lib/app.mjs';
import { screens } from '../tests/e2e/lib/screens.mjs';

const knob = (name, fallback) => Number(process.env[name] ?? fallback);
const GROUPS = knob('QD_BENCH_GROUPS', 50000);
const BATCH = knob('QD_BENCH_BATCH', 1000);
const BATCH_MS = knob('QD_BENCH_BATCH_MS', 100);
const FOLDERS = knob('QD_BENCH_FOLDERS', 300);
const REST_MS = knob('QD_BENCH_REST_MS', 6000);
const DIAG = process.env.QD_BENCH_DIAG === '1';
const FRAME_BUDGET_MS = 16.7;
const TREE = 'bench-results-view';

const PEERS = ['QD_PEER_DAV_URL', 'QD_PEER_DAV_USER', 'QD_PEER_DAV_PASS', 'QD_PEER_DAV_ROOT'];
const missing = PEERS.filter((name) => !process.env[name]);
const skip = missing.length > 0 && `the DAV peer is not running (scripts/peers/dav start): ${missing.join(', ')}`;
const peer = (name) => process.env[name];

/**
 * A tree whose deep scan lasts: many folders of equal-sized files that all differ, so the scan lists every
 * folder and hashes every file, and finds no group of its own. Owned by the server's user.
 */
function plantTree() {
  const base = join(peer('QD_PEER_DAV_ROOT'), TREE);
  rmSync(base, { recursive: true, force: true });
  for (let i = 0; i < FOLDERS; i++) {
    // Two folders: a scan needs at least two ticked entries.
    const dir = join(base, i % 2 ? 'tree-b' : 'tree-a', `d${i}`);
    mkdirSync(dir, { recursive: true });
    for (let j = 0; j < 30; j++) writeFileSync(join(dir, `f${j}.bin`), Buffer.alloc(600, `${i}-${j}:`));
  }
  const id = (flag) => Number(spawnSync('id', [flag, 'www-data'], { encoding: 'utf8' }).stdout.trim());
  const [uid, gid] = [id('-u'), id('-g')];
  const own = (path) => {
    chownSync(path, uid, gid);
    if (statSync(path).isDirectory()) for (const entry of readdirSync(path)) own(join(path, entry));
  };
  own(base);
  return base;
}

// ---- in the page ----

/**
 * Installed before the results view mounts: the view's merge timer is the page's only 500 ms interval,
 * so wrapping setInterval reaches it. Each merge that had groups waiting is timed; a rAF loop records
 * every frame's time.
 */
const INSTRUMENT = `
  const bench = (window.__bench = { merges: [], quiet: [], frames: [], waiting: 0, pushed: 0, pushing: false, scroll: null });
  const plain = window.setInterval;
  // Main-thread work the merge set off is over once message round trips come back quickly again.
  const untilIdle = (done) => {
    let last = performance.now(), busyUntil = last, quick = 0;
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const now = performance.now();
      if (now - last > 1) { busyUntil = now; quick = 0; } else quick++;
      last = now;
      if (quick >= 5) { ch.port1.close(); done(busyUntil); } else ch.port2.postMessage(0);
    };
    ch.port2.postMessage(0);
  };
  window.setInterval = function (fn, ms, ...rest) {
    if (ms !== 500 || typeof fn !== 'function') return plain.call(window, fn, ms, ...rest);
    return plain.call(window, function () {
      const groups = bench.waiting;
      bench.waiting = 0;
      const start = performance.now();
      fn.apply(this, arguments);
      const callback = performance.now() - start;
      if (groups === 0) return;
      const merge = { start, groups, callback, work: null, toFrame: null };
      bench.merges.push(merge);
      untilIdle((end) => (merge.work = Math.max(end - start, callback)));
      // The same detector halfway to the next merge, when no merge ran: what the span counts of the
      // machine's own background (the scan, the shell, the frames' pace) rather than of the merge.
      setTimeout(() => {
        if (merge.work === null) return; // the merge's own work is still going on
        const quiet = { start: performance.now(), work: null };
        bench.quiet.push(quiet);
        untilIdle((end) => (quiet.work = end - quiet.start));
      }, ms / 2);
      requestAnimationFrame(() => (merge.toFrame = performance.now() - start));
    }, ms, ...rest);
  };
  // How long the frame's own rendering (style, layout, paint) holds the main thread after the rAF callbacks.
  bench.render = [];
  const after = new MessageChannel();
  let rafAt = 0;
  after.port1.onmessage = () => bench.render.push([rafAt, performance.now() - rafAt]);
  const frame = (t) => { rafAt = performance.now(); bench.frames.push(rafAt); after.port2.postMessage(0); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
`;

/** With QD_BENCH_DIAG: when the page's content changed, and where (1 the progress line, 2 the list, 4 elsewhere). */
const WATCH = `
  const bench = window.__bench;
  bench.changes = [];
  new MutationObserver((records) => {
    let where = 0;
    for (const r of records) {
      const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      if (el?.closest('[data-testid="results-summary"]')) where |= 1;
      else if (el?.closest('[data-testid="results-list"]')) where |= 2;
      else where |= 4;
    }
    bench.changes.push([performance.now(), where]);
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
`;

/** Delivers the groups in batches, as the shell does: one __qd_emit call with JSON text per event. */
const PUSH = `
  const [total, batch, pauseMs] = arguments;
  const bench = window.__bench;
  const exts = ['jpg', 'png', 'mp4', 'mp3', 'pdf', 'docx', 'zip', 'bin'];
  const groupText = (i) => {
    const name = 'file ' + i + '.' + exts[i % exts.length];
    const size_bytes = 1000 + ((i * 7919) % 5000000);
    const copies = 2 + (i % 3);
    const files = [];
    for (let k = 0; k < copies; k++) {
      const path = '/bench/folder ' + (i % 997) + '/copy ' + k + '/' + name;
      files.push({ id: path, path, date: '2024-05-01 12:00' });
    }
    return JSON.stringify({ hash: 'bench' + i.toString(16).padStart(12, '0'), name, size: size_bytes + ' B', size_bytes, files });
  };
  bench.pushing = true;
  bench.rows = 0;
  bench.pushStart = performance.now();
  let next = 0;
  bench.deliveries = [];
  const deliver = () => {
    const start = performance.now();
    const end = Math.min(next + batch, total);
    for (; next < end; next++) {
      bench.rows += 1 + 2 + (next % 3);
      window.__qd_emit('duplicate-found', groupText(next));
      bench.waiting++;
      bench.pushed++;
    }
    bench.deliveries.push([start, performance.now() - start]);
    if (next < total) setTimeout(deliver, pauseMs);
    else { bench.pushing = false; bench.pushEnd = performance.now(); }
  };
  deliver();
`;

/** Scrolls the list for `ms`, moving `step(el)` pixels each frame, and records that span's frames. */
const SCROLL = `
  const [name, ms, kind] = arguments;
  const bench = window.__bench;
  const el = document.querySelector('[data-testid="results-list"]');
  const step = kind === 'drag' ? Math.max(1, Math.round(el.scrollHeight / 240)) : 48;
  el.scrollTop = 0;
  const run = (bench.scroll = { name, from: performance.now(), to: null, top: 0, rowsInSight: 0, blank: 0, checked: 0 });
  const start = performance.now();
  // Whether a drawn row covers the middle of the view at the position the previous frame scrolled to.
  const rowAt = (y) => [...el.querySelectorAll('.result-row')].some((r) => {
    const top = parseFloat(r.style.top);
    return top <= y && y < top + 32;
  });
  let first = true;
  const move = () => {
    if (!first) {
      run.checked++;
      if (!rowAt(el.scrollTop + el.clientHeight / 2)) {
        run.blank++;
        if (!run.firstBlank) {
          const tops = [...el.querySelectorAll('.result-row')].map((r) => r.style.top);
          run.firstBlank = { scrollTop: el.scrollTop, clientHeight: el.clientHeight, first: tops[0], last: tops.at(-1), rows: tops.length };
        }
      }
    }
    first = false;
    if (performance.now() - start >= ms) {
      run.to = performance.now();
      run.top = el.scrollTop;
      // The rows drawn must be the ones in sight, or the figures measure an empty list.
      const view = el.getBoundingClientRect();
      run.rowsInSight = [...el.querySelectorAll('.result-row')].filter((r) => {
        const b = r.getBoundingClientRect();
        return b.bottom > view.top && b.top < view.bottom;
      }).length;
      return;
    }
    let top = el.scrollTop + step;
    if (top >= el.scrollHeight - el.clientHeight) top = 0;
    el.scrollTop = top;
    requestAnimationFrame(move);
  };
  requestAnimationFrame(move);
`;

// ---- figures ----

const median = (xs) => {
  if (xs.length === 0) return NaN;
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const ms = (x) => `${x.toFixed(1)} ms`;

/** Frame times (gaps between rAF callbacks) within [from, to]. */
function frameTimes(frames, from, to) {
  const inside = frames.filter((t) => t >= from && t <= to);
  return inside.slice(1).map((t, i) => t - inside[i]);
}

function frameFigures(times) {
  const over = times.filter((t) => t > FRAME_BUDGET_MS).length;
  return {
    frames: times.length,
    over_16_7ms: over,
    over_share: times.length ? over / times.length : NaN,
    // The page's clock runs in whole milliseconds here, so a frame on time may read 17 ms.
    over_25ms: times.filter((t) => t > 25).length,
    median_ms: median(times),
    p95_ms: pct(times, 95),
    max_ms: Math.max(...times),
  };
}

/** The main thread's time from the rAF callbacks to the end of the frame's rendering, within [from, to]. */
function renderFigures(render, from, to) {
  const inside = render.filter(([t]) => t >= from && t <= to).map(([, d]) => d);
  return { rendering_median_ms: median(inside), rendering_p95_ms: pct(inside, 95) };
}

/**
 * The main threads of the app's web processes (found by the app's own data folder): their CPU time is the
 * page's work whatever else the machine runs, where wall-clock spans also count the time the thread
 * waited for a core.
 */
function webProcesses(dataDir) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      if (!stat.includes('(WebKitWebProces')) continue;
      const ppid = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1];
      if (readFileSync(`/proc/${ppid}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataDir}`)) found.push(name);
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return found;
}
const TICK_MS = 1000 / Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim() || 100);
/** CPU time (user and system) of the main threads of `pids`, in ms. */
function mainThreadCpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks * TICK_MS;
}

// ---- the run ----

test('results view: 50,000 groups in one scan, merge and scroll times', { skip, timeout: 15 * 60 * 1000 }, async (t) => {
  const base = plantTree();
  t.after(() => rmSync(base, { recursive: true, force: true }));
  const data = join(WORK, 'bench-results-view');
  mkdirSync(data, { recursive: true, mode: 0o700 });
  const app = await startSession({ env: { XDG_DATA_HOME: data } });
  t.after(() => app.quit());
  const { driver } = app;
  const ui = screens(driver);
  await app.waitForConnectScreen();

  const outcome = await ui.connectWithForm('Nextcloud', {
    Username: peer('QD_PEER_DAV_USER'),
    'App Password': peer('QD_PEER_DAV_PASS'),
    'Server URL': peer('QD_PEER_DAV_URL'),
  });
  if (outcome !== 'connected') throw new Error(`Nextcloud did not connect: ${outcome}`);
  await (await ui.forwardButton()).click();
  await ui.heading('Nextcloud Files');
  await ui.listing();
  await ui.search(TREE);
  await waitFor(async () => (await ui.listing()).includes(TREE), { what: `${TREE} in the root listing` });
  await ui.openFolder(TREE);
  await waitFor(async () => (await ui.crumbs()).at(-1) === TREE, { what: `the breadcrumb to reach ${TREE}` });
  await ui.search('');
  await ui.waitForRows(['tree-a', 'tree-b']);
  await ui.tick('tree-a');
  await ui.tick('tree-b');
  await (await ui.forwardButton()).click();
  await ui.dialogTitled('Choose Scan Type');

  // Frames of the page at rest first: the display's own pace, to read the other frame times against.
  await driver.executeScript(INSTRUMENT);
  if (DIAG) await driver.executeScript(WATCH);
  const restFrom = await driver.executeScript('return performance.now()');
  await new Promise((resolve) => setTimeout(resolve, REST_MS));
  const restTo = await driver.executeScript('return performance.now()');
  await ui.startScan('Deep Scan');
  const scanning = async () => (await ui.scanState())?.heading?.startsWith('Scanning Duplicates');
  await waitFor(async () => / \| Files: [1-9]/.test((await ui.scanState())?.summary ?? ''), {
    timeoutMs: 60000,
    what: 'the scan to count files',
  });

  const pages = webProcesses(data);
  if (pages.length === 0) throw new Error('no web process of the app found');
  // Arrival: every group delivered, and the list as long as all of them.
  const arrivalCpuFrom = mainThreadCpuMs(pages);
  const arrivalFrom = await driver.executeScript('return performance.now()');
  await driver.executeScript(PUSH, GROUPS, BATCH, BATCH_MS);
  const expectedHeight = await waitFor(
    async () => {
      const s = await driver.executeScript(`
        const b = window.__bench, list = document.querySelector('[data-testid="results-list"]');
        return { pushing: b.pushing, rows: b.rows, height: list ? list.scrollHeight : 0,
                 settled: b.merges.length > 0 && b.merges.every((m) => m.work !== null && m.toFrame !== null) };`);
      if (!(await scanning())) throw new Error('the scan ended before the groups were all delivered: raise QD_BENCH_FOLDERS');
      return !s.pushing && s.settled && s.height === s.rows * 32 && s.height;
    },
    { timeoutMs: 300000, intervalMs: 250, what: 'every group to be merged into the list' },
  );
  const arrivalTo = await driver.executeScript('return performance.now()');
  const arrivalCpu = mainThreadCpuMs(pages) - arrivalCpuFrom;
  await app.screenshot('results-view-bench-long-list.png');

  // Scrolling the long list while the scan still runs.
  const scrolls = [];
  for (const [name, spanMs, kind] of [
    ['wheel (48 px a frame)', 4000, 'wheel'],
    ['scrollbar drag (1/240 of the list a frame)', 4000, 'drag'],
  ]) {
    const cpuFrom = mainThreadCpuMs(pages);
    await driver.executeScript(SCROLL, name, spanMs, kind);
    const run = await waitFor(() => driver.executeScript('const s = window.__bench.scroll; return s.to !== null && s;'), {
      timeoutMs: spanMs + 60000,
      what: `the ${name} scroll`,
    });
    // The scroll ends within the polling interval; the span's CPU is read right after.
    run.cpu = mainThreadCpuMs(pages) - cpuFrom;
    scrolls.push(run);
  }
  const stillScanning = await scanning();
  if (!stillScanning) throw new Error('the scan ended before the scrolling did: raise QD_BENCH_FOLDERS');

  const bench = await driver.executeScript(
    'const b = window.__bench; return { quiet: b.quiet, merges: b.merges, frames: b.frames, render: b.render, deliveries: b.deliveries, pushStart: b.pushStart, pushEnd: b.pushEnd, changes: b.changes };',
  );

  await ui.button('Stop Scan').click();
  const ended = await ui.scanEnded(120000);

  const merges = bench.merges;
  // The bench's own deliveries (parsing and buffering 1,000 events) run between a span's tasks; its own
  // work is what is left of it without them.
  const lessDeliveries = (span) =>
    span.work - bench.deliveries.filter(([t]) => t >= span.start && t < span.start + span.work).reduce((a, [, d]) => a + d, 0);
  for (const m of merges) m.own = lessDeliveries(m);
  const work = merges.map((m) => m.work);
  const own = merges.map((m) => m.own);
  const delivery = bench.deliveries.map(([, d]) => d);
  const toFrame = merges.map((m) => m.toFrame);
  const callback = merges.map((m) => m.callback);
  const quiet = bench.quiet.filter((q) => q.work !== null).map(lessDeliveries);
  const figures = {
    groups: GROUPS,
    batch: BATCH,
    batch_pause_ms: BATCH_MS,
    list_height_px: expectedHeight,
    delivery_ms: bench.pushEnd - bench.pushStart,
    merges: {
      count: merges.length,
      groups_per_merge_max: Math.max(...merges.map((m) => m.groups)),
      work_max_ms: Math.max(...work),
      work_median_ms: median(work),
      own_work_max_ms: Math.max(...own),
      own_work_median_ms: median(own),
      delivery_of_a_batch_median_ms: median(delivery),
      delivery_of_a_batch_max_ms: Math.max(...delivery),
      callback_max_ms: Math.max(...callback),
      quiet_span_median_ms: median(quiet),
      to_next_frame_max_ms: Math.max(...toFrame),
      to_next_frame_median_ms: median(toFrame),
      each: merges.map((m) => ({ groups: m.groups, work_ms: +m.work.toFixed(2), own_ms: +m.own.toFixed(2), to_frame_ms: +m.toFrame.toFixed(2) })),
    },
    frames_at_rest: { ...frameFigures(frameTimes(bench.frames, restFrom, restTo)), ...renderFigures(bench.render, restFrom, restTo) },
    // The web process's main-thread CPU while the groups arrived: every merge, the deliveries' parsing and
    // buffering, the scan's progress events and the frames' rendering.
    arrival_cpu_ms: arrivalCpu,
    arrival_cpu_per_merge_ms: arrivalCpu / merges.length,
    delivery_total_ms: delivery.reduce((a, b) => a + b, 0),
    frames_while_arriving: {
      ...frameFigures(frameTimes(bench.frames, arrivalFrom, arrivalTo)),
      ...renderFigures(bench.render, arrivalFrom, arrivalTo),
    },
    scrolling: scrolls.map((s) => ({
      name: s.name,
      rows_in_sight_at_end: s.rowsInSight,
      frames_not_drawn_yet: s.blank,
      frames_checked: s.checked,
      first_not_drawn: s.firstBlank ?? null,
      cpu_ms: s.cpu,
      ...frameFigures(frameTimes(bench.frames, s.from, s.to)),
      ...renderFigures(bench.render, s.from, s.to),
    })),
    ended_with: ended.summary,
  };
  if (DIAG) figures.diagnostics = diagnose(bench, [restFrom, restTo], [arrivalFrom, arrivalTo]);
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, 'results-view-bench.json'), `${JSON.stringify(figures, null, 2)}\n`);

  const lines = [
    `results view, ${GROUPS} groups in batches of ${BATCH} every ${BATCH_MS} ms (delivered in ${ms(figures.delivery_ms)}):`,
    `  merges with groups: ${merges.length}, up to ${figures.merges.groups_per_merge_max} groups each`,
    `  merge work (callback to idle): max ${ms(figures.merges.work_max_ms)}, median ${ms(figures.merges.work_median_ms)}` +
      ` (callback alone max ${ms(figures.merges.callback_max_ms)})`,
    `  merge work less the deliveries in its span: max ${ms(figures.merges.own_work_max_ms)}, median ${ms(figures.merges.own_work_median_ms)}` +
      ` (a delivery of ${BATCH} events: median ${ms(figures.merges.delivery_of_a_batch_median_ms)}, max ${ms(figures.merges.delivery_of_a_batch_max_ms)})`,
    `  the same span halfway between merges, with no merge, less the deliveries in it: median ${ms(figures.merges.quiet_span_median_ms)}`,
    `  merge to next frame: max ${ms(figures.merges.to_next_frame_max_ms)}, median ${ms(figures.merges.to_next_frame_median_ms)}`,
    `  per merge (groups: work / to frame): ${merges.map((m) => `${m.groups}: ${m.work.toFixed(0)}/${m.toFrame.toFixed(0)}`).join(', ')}`,
    `  frames at rest (before the scan): ${describe(figures.frames_at_rest)}`,
    `  web process main-thread CPU while arriving: ${ms(arrivalCpu)} over ${merges.length} merges (${ms(figures.arrival_cpu_per_merge_ms)} a merge),` +
      ` of which the deliveries took at most ${ms(figures.delivery_total_ms)} of wall time`,
    `  frames while arriving: ${describe(figures.frames_while_arriving)}`,
    ...figures.scrolling.map(
      (s) =>
        `  scrolling, ${s.name}: ${describe(s)}; main-thread CPU ${ms(s.cpu_ms / s.frames)} a frame;` +
        ` no row drawn yet at the last frame's position in ${s.frames_not_drawn_yet} of ${s.frames_checked} frames`,
    ),
    `  list height ${expectedHeight} px; after Stop Scan: ${ended.summary}`,
  ];
  if (DIAG) lines.push(...describeDiagnostics(figures.diagnostics));
  for (const line of lines) console.log(line);
  t.diagnostic(lines.join('\n'));
});

function describe(f) {
  return (
    `${f.over_16_7ms} of ${f.frames} frames over ${FRAME_BUDGET_MS} ms (${(100 * f.over_share).toFixed(1)}%), ` +
    `${f.over_25ms} over 25 ms, ` +
    `median ${ms(f.median_ms)}, p95 ${ms(f.p95_ms)}, max ${ms(f.max_ms)}; ` +
    `rendering after rAF median ${ms(f.rendering_median_ms)}, p95 ${ms(f.rendering_p95_ms)}`
  );
}

/**
 * What each frame while groups arrived had in it, from the frame's rAF to the next: a merge's start, a
 * delivery, or, in the frame before, a change of the progress line, of the list or of anything else
 * (drawn by this frame's rendering). Counts frames and those over budget per kind, the first that applies.
 */
function diagnose(bench, rest, arriving) {
  const gaps = (from, to) => {
    const inside = bench.frames.filter((t) => t >= from && t <= to);
    return inside.slice(1).map((t, i) => [inside[i], t]);
  };
  const histogram = (pairs) => {
    const bins = { '<=16': 0, 17: 0, 18: 0, '19-20': 0, '21-25': 0, '26-33': 0, '>33': 0 };
    for (const [a, b] of pairs) {
      const d = b - a;
      bins[d <= 16 ? '<=16' : d <= 17 ? 17 : d <= 18 ? 18 : d <= 20 ? '19-20' : d <= 25 ? '21-25' : d <= 33 ? '26-33' : '>33']++;
    }
    return bins;
  };
  const within = (list, from, to) => list.some(([t]) => t > from && t <= to);
  const changed = (bit, from, to) => bench.changes.some(([t, where]) => where & bit && t > from && t <= to);
  const render = new Map(bench.render);
  const kinds = {};
  const pairs = gaps(...arriving);
  for (let i = 0; i < pairs.length; i++) {
    const [a, b] = pairs[i];
    const before = i > 0 ? pairs[i - 1][0] : a - 16.7;
    const kind = within(bench.merges.map((m) => [m.start]), a, b)
      ? 'merge'
      : within(bench.deliveries, a, b)
        ? 'delivery'
        : changed(2, before, a)
          ? 'list changed'
          : changed(1, before, a)
            ? 'progress line changed'
            : changed(4, before, a)
              ? 'other change'
              : 'nothing';
    const k = (kinds[kind] ??= { frames: 0, over: 0, rendering: [] });
    k.frames++;
    if (b - a > FRAME_BUDGET_MS) k.over++;
    k.rendering.push(render.get(a) ?? NaN);
  }
  for (const k of Object.values(kinds)) {
    k.rendering_median_ms = median(k.rendering.filter((x) => !Number.isNaN(x)));
    delete k.rendering;
  }
  // Of each merge's span: the frames' rendering in it, and what is left (the merge's scripts).
  const spans = bench.merges.map((m) => {
    const end = m.start + m.work;
    const inside = bench.render.filter(([t]) => t >= m.start && t < end);
    const rendering = inside.reduce((a, [, d]) => a + d, 0);
    return { frames: inside.length, rendering, rest: m.own - rendering };
  });
  const merges = {
    frames_in_span_median: median(spans.map((x) => x.frames)),
    rendering_in_span_median_ms: median(spans.map((x) => x.rendering)),
    own_less_rendering_median_ms: median(spans.map((x) => x.rest)),
  };
  return { rest_gaps: histogram(gaps(...rest)), arriving_gaps: histogram(pairs), arriving_by_kind: kinds, merges };
}

function describeDiagnostics(d) {
  const bins = (h) => Object.entries(h).map(([k, v]) => `${k}: ${v}`).join(', ');
  return [
    `  diagnostics: frame gaps (ms) at rest: ${bins(d.rest_gaps)}`,
    `  diagnostics: frame gaps (ms) while arriving: ${bins(d.arriving_gaps)}`,
    ...Object.entries(d.arriving_by_kind).map(
      ([kind, k]) =>
        `  diagnostics: frames with ${kind}: ${k.over} of ${k.frames} over (${((100 * k.over) / k.frames).toFixed(1)}%),` +
        ` rendering median ${ms(k.rendering_median_ms)}`,
    ),
    `  diagnostics: a merge's span holds a median ${d.merges.frames_in_span_median} frames whose rendering takes` +
      ` ${ms(d.merges.rendering_in_span_median_ms)}; its work less deliveries and that rendering: median ${ms(d.merges.own_less_rendering_median_ms)}`,
  ];
}
