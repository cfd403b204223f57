#!/usr/bin/python3
"""10,000 new rows in the real window, from the click to painted, split.

Launches the UI demo (tests/programs/ui_demo) under Xvfb and clicks its
"Ten thousand rows" button, which creates 10,000 keyed rows of two spans in a
200 px scrolling box, all in one message. All times in ms from the click:

  arrival   the message reaches the page (C++ render and encode, WebKit IPC)
  parse     JSON.parse of the message (a duration)
  apply     the page's ops on the parsed message (a duration)
  ended     applying it is done
  applied   the first animation frame that sees the rows in the DOM
  painted   the second animation frame after that: WebKit's style, layout
            and paint are done
  in the page, warm: the same message parsed and applied again and again
            into the emptied box (PAGE_LOOP), the page's share alone
  floor     the page's own floor for the same rows: innerHTML of the same
            markup into the same box, then painted (from the assignment)

Each launch measures --clicks times (the rows shown, then hidden again); the
first click of a launch meets a cold JIT and is reported apart. Several
demo builds can be given (--build, repeatable): their launches alternate,
round after round, so that both meet the same load of the machine.

    unshare -n bash -c 'ip link set lo up; /usr/bin/python3 bench/ui_rows_split.py \
        [--rounds N] [--clicks N] [--build DIR ...]'
"""
import argparse
import statistics
import time
from pathlib import Path

from bench_harness import REPO, Bench, wait_for
from selenium.webdriver.common.by import By

MEASURE = """
const done = arguments[arguments.length - 1];
const big = document.getElementById('big');
const bridge = window.__tessarin;
const apply = bridge.apply;
const r = {};
let t0 = 0;
bridge.apply = (m) => {
  if (typeof m !== 'string' || m.length < 100000) return apply(m);
  const t = performance.now();
  r.arrival = t - t0;
  r.kb = m.length / 1000;
  const o = JSON.parse(m);
  const p = performance.now();
  r.parse = p - t;
  apply(o);
  r.apply = performance.now() - p;
  r.ended = performance.now() - t0;
};
function check() {
  if (big.children.length === 10000) {
    r.applied = performance.now() - t0;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      r.painted = performance.now() - t0;
      bridge.apply = apply;
      done(r);
    }));
  } else {
    requestAnimationFrame(check);
  }
}
t0 = performance.now();
document.getElementById('many').click();
check();
"""

HIDE = """
const done = arguments[arguments.length - 1];
const big = document.getElementById('big');
document.getElementById('many').click();
function check() {
  if (big.children.length === 0) requestAnimationFrame(() => done(1));
  else requestAnimationFrame(check);
}
check();
"""

FLOOR = """
const done = arguments[arguments.length - 1];
const big = document.getElementById('big');
let s = '';
for (let i = 0; i < 10000; i++) {
  s += '<div class="big-row" data-row="' + i + '"><span>Sender ' + i +
       '</span><span>Subject line number ' + i + '</span></div>';
}
const t0 = performance.now();
big.innerHTML = s;
requestAnimationFrame(() => requestAnimationFrame(() => {
  const t = performance.now() - t0;
  big.innerHTML = '';
  requestAnimationFrame(() => requestAnimationFrame(() => done(t)));
}));
"""

# The page's share alone, warm: the message of one more click is kept and
# applied again and again into the emptied box, each time after two frames.
PAGE_LOOP = """
const done = arguments[arguments.length - 1];
const big = document.getElementById('big');
const bridge = window.__tessarin;
const apply = bridge.apply;
let kept = null;
bridge.apply = (m) => {
  if (typeof m === 'string' && m.length >= 100000) kept = m;
  apply(m);
};
document.getElementById('many').click();
const frames = (f) => requestAnimationFrame(() => requestAnimationFrame(f));
const out = [];
function again() {
  if (out.length === 8) {
    bridge.apply = apply;
    done(out);
    return;
  }
  big.replaceChildren();
  frames(() => {
    const t = performance.now();
    const o = JSON.parse(kept);
    const p = performance.now();
    apply(o);
    out.push([p - t, performance.now() - p]);
    frames(again);
  });
}
function wait() {
  if (kept && big.children.length === 10000) frames(again);
  else requestAnimationFrame(wait);
}
wait();
"""

FIELDS = ("arrival", "parse", "apply", "ended", "applied", "painted")


def launch(build, clicks, floor):
    with Bench("rows-split", fake=False) as bench:
        d = bench.launch(Path(build) / "tests" / "programs" / "ui_demo" / "ui_demo").driver
        wait_for(lambda: d.find_element(By.ID, "widgets"), what="the demo to render")
        runs = []
        for _ in range(clicks):
            runs.append(d.execute_async_script(MEASURE))
            d.execute_async_script(HIDE)
            time.sleep(0.3)
        loop = d.execute_async_script(PAGE_LOOP)
        floors = []
        if floor:
            for _ in range(2):
                floors.append(d.execute_async_script(FLOOR))
                time.sleep(0.3)
        return runs, floors, loop


def summary(values):
    if not values:
        return "-"
    return f"{statistics.median(values):6.0f} ({min(values):.0f}-{max(values):.0f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--clicks", type=int, default=4)
    ap.add_argument("--build", action="append", help="build directory (default: build)")
    ap.add_argument("--no-floor", action="store_true")
    args = ap.parse_args()
    builds = [str(Path(b).resolve()) for b in args.build or [REPO / "build"]]
    first = {b: [] for b in builds}
    warm = {b: [] for b in builds}
    floors = {b: [] for b in builds}
    loops = {b: [] for b in builds}
    for r in range(args.rounds):
        order = builds if r % 2 == 0 else list(reversed(builds))
        for b in order:
            runs, fl, loop = launch(b, args.clicks, not args.no_floor)
            loops[b].extend(loop)
            first[b].append(runs[0])
            warm[b].extend(runs[1:])
            floors[b].extend(fl)
            print(f"round {r + 1} {b}: " + "; ".join(
                " ".join(f"{k}={run[k]:.0f}" for k in FIELDS) for run in runs), flush=True)
    for b in builds:
        kb = statistics.median(run["kb"] for run in first[b] + warm[b])
        print(f"\n{b}: message {kb:.0f} kB; medians (min-max), ms")
        for label, runs in (("first click", first[b]), ("later clicks", warm[b])):
            print(f"  {label} ({len(runs)} runs)")
            for k in FIELDS:
                print(f"    {k:8} {summary([run[k] for run in runs])}")
        print(f"  in the page, warm ({len(loops[b])} runs)")
        print(f"    parse    {summary([p for p, _ in loops[b]])}")
        print(f"    apply    {summary([a for _, a in loops[b]])}")
        if floors[b]:
            print(f"  floor    {summary(floors[b])}")


main()
