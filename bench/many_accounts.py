#!/usr/bin/python3
"""A back end with many accounts (20,000 by default) in the real window: how
soon the sidebar shows the first account, how long the window stops
answering while the user scrolls the sidebar to its end, and the interface
process's memory.

The program runs under Xvfb through WebKitWebDriver against the fake mail back
end. Figures of each run:

  sidebar shown   from the launch to the first account's section on screen
  longest pause   the longest gap between two ticks of a 10 ms page timer from
                  the sidebar shown to the end of the run (the page's main
                  thread was busy: no paint, no input)
  scroll answer   the slowest of the scroll steps: the sidebar is scrolled by
                  a page at a time (then dragged to the end) and each step
                  waits for the sections of the new place, which crosses the
                  page, the interface thread and back
  RSS shown/end   the interface process's resident memory when the sidebar is
                  shown and after the scrolling
  folder reads    list_folders_local calls the sidebar made (one per section
                  it mounted)

    /usr/bin/python3 bench/many_accounts.py [--accounts N] [--runs N] [--steps N] [--build DIR]
        [--verbose]

Goal: no pause over 100 ms at a time once the answer is decoded.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from harness import App, Xvfb, wait_for  # noqa: E402

FAKE = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"
SIDEBAR = "aside div.flex-1.overflow-y-auto"

SHOWN = """
const list = document.querySelector(arguments[0]);
if (!list) return [];
const box = list.getBoundingClientRect();
return [...list.querySelectorAll('div.py-2 span.uppercase')].filter(s => {
  const r = s.getBoundingClientRect();
  return r.bottom > box.top && r.top < box.bottom;
}).map(s => s.textContent);
"""

TICK = """
window.__pause = {gap: 0, last: performance.now()};
setInterval(() => {
  const now = performance.now();
  window.__pause.gap = Math.max(window.__pause.gap, now - window.__pause.last);
  window.__pause.last = now;
}, 10);
"""


def call(url, method, body):
    req = urllib.request.Request(url, data=None if body is None else json.dumps(body).encode(),
                                 method=method, headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=120) as resp:
        text = resp.read()
    return json.loads(text) if text else None


def rss_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def one_run(program, url, tmp, n, accounts, steps, verbose):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESSARIN_", "WEBKIT_", "GDK_"))}
    env.update({"DISPLAY": os.environ["DISPLAY"], "NO_COLOR": "1", "HOME": str(tmp / f"home{n}"),
                "NO_AT_BRIDGE": "1", "TESSARIN_DATA_DIR": str(tmp / f"data{n}"),
                "TESSARIN_SERVER_HOST": "127.0.0.1", "TESSARIN_SERVER_PORT": url.rsplit(":", 1)[1],
                "TESSARIN_E2E_RUN_DIR": str(tmp / f"app{n}" / "run")})
    call(f"{url}/_control/requests/clear", "POST", None)
    run = App(program, [], env, tmp / f"app{n}")
    t0 = time.monotonic()
    try:
        run.start(timeout=120)
        d = run.driver
        d.set_script_timeout(120)
        wait_for(lambda: "Account 1" in d.execute_script(SHOWN, SIDEBAR), timeout=120,
                 interval=0.01, what="the first account")
        shown = time.monotonic() - t0
        pid = run.program_pid()
        rss_shown = rss_mb(pid)
        d.execute_script(TICK)
        slowest = 0.0
        viewport = d.execute_script("return document.querySelector(arguments[0]).clientHeight",
                                    SIDEBAR)
        for step in range(steps + 1):
            last = step == steps
            before = d.execute_script(SHOWN, SIDEBAR)
            start = time.monotonic()
            d.execute_script(
                "const l = document.querySelector(arguments[0]);"
                "l.scrollTop = arguments[1] ? l.scrollHeight : l.scrollTop + arguments[2];",
                SIDEBAR, last, viewport)
            wait_for(lambda: (lambda now: now and now != before)(d.execute_script(SHOWN, SIDEBAR)),
                     timeout=60, interval=0.005, what="the sections of the new place")
            slowest = max(slowest, time.monotonic() - start)
            if verbose:
                print(f"  step {step}: {(time.monotonic() - start) * 1000:.0f} ms", flush=True)
        # The sections at the end are measured as they come; the end moves
        # until the last account is found.
        wait_for(lambda: d.execute_script(
            "const l = document.querySelector(arguments[0]); l.scrollTop = l.scrollHeight;"
            "return true;", SIDEBAR) and f"Account {accounts}" in d.execute_script(SHOWN, SIDEBAR),
                 timeout=60, interval=0.2, what="the last account")
        time.sleep(1.0)
        gap = d.execute_script("return window.__pause.gap")
        rss_end = rss_mb(pid)
        reads = sum(r["function"] == "list_folders_local"
                    for r in call(f"{url}/_control/requests", "GET", None))
    finally:
        run.stop()
    return {"shown": shown * 1000, "gap": gap, "scroll": slowest * 1000, "rss_shown": rss_shown,
            "rss_end": rss_end, "reads": reads}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--accounts", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--steps", type=int, default=20, help="page-sized scroll steps before the end")
    ap.add_argument("--build", default=str(REPO / "build"))
    ap.add_argument("--verbose", action="store_true", help="also each scroll step's time")
    args = ap.parse_args()
    program = Path(args.build).resolve() / "tessarin"

    tmp = Path(tempfile.mkdtemp(prefix="many_accounts."))
    xvfb = Xvfb(tmp / "xvfb.log")
    os.environ["DISPLAY"] = xvfb.display
    fake = subprocess.Popen([sys.executable, str(FAKE), "--port", "0", "--exit-on-stdin-eof"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(fake.stdout.readline().split()[1])
    url = f"http://127.0.0.1:{port}"
    call(f"{url}/_control/reset", "POST", {})
    call(f"{url}/_control/store/accounts", "PUT", [
        {"id": f"00000000-0000-4000-8000-{n:012d}", "name": f"Account {n}"}
        for n in range(1, args.accounts + 1)])
    results = []
    try:
        for n in range(args.runs):
            r = one_run(program, url, tmp, n, args.accounts, args.steps, args.verbose)
            print({k: round(v, 1) for k, v in r.items()}, flush=True)
            results.append(r)
    finally:
        fake.stdin.close()
        xvfb.stop()
    med = {k: statistics.median(r[k] for r in results) for k in results[0]}
    print()
    print(f"{args.accounts} accounts, median of {args.runs} runs:")
    print(f"  sidebar shown  {med['shown']:8.0f} ms from the launch")
    print(f"  longest pause  {med['gap']:8.0f} ms (page timer, sidebar shown to the end)")
    print(f"  scroll answer  {med['scroll']:8.0f} ms (slowest of {args.steps + 1} steps)")
    print(f"  RSS            {med['rss_shown']:8.0f} MB shown, {med['rss_end']:.0f} MB after scrolling")
    print(f"  folder reads   {med['reads']:8.0f}")


if __name__ == "__main__":
    main()
