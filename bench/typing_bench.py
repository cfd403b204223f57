#!/usr/bin/python3
"""Typing into the interface's own fields with real X keys, beside the same
typing into a plain field that a script adds to the same page.

    /usr/bin/python3 bench/typing_bench.py [--runs N] [--chars N] [--rate CPS] [--build DIR]

For the compose view's Subject and the account form's address field:
  - the interface thread's work per input event (its handlers and the flush
    they cause, from the program's timing log), median;
  - how long after the last key went out its input event reached the
    program, and its keydown the page (the plain field: the page only);
  - typing a subject at 65 characters a second followed at once by a real
    pointer click into the next field: the characters that stayed.

Goals: median work per input event <= 2 ms; at 100 characters a second the
last key's input event reaches the program <= 20 ms after the key.
"""
import argparse
import os
import re
import statistics
import time
from pathlib import Path

from bench_harness import REPO, Bench, js, wait_for
from selenium.webdriver.common.by import By
from typing_support import XInput, keys_in_page

TEXT = "Quarterly numbers for the northern region, and the southern one too; see sheet 4. "
EVENT = re.compile(r"tessarin::ui::timing: event type=(\w+) at=(\d+) us=(\d+)")
FLUSH = re.compile(r"tessarin::ui::timing: flush at=(\d+) us=(\d+)")
PLAIN = """const i = document.createElement('input'); i.id = 'bench-plain';
i.style.cssText = 'display:block;width:300px;border:1px solid #888';
arguments[0].after(i); return i;"""


def focus(d, x, el):
    """Clicks into `el` and empties it with real keys."""
    x.click(d, el)
    wait_for(lambda: js(d, "return document.activeElement === arguments[0]", el),
             what="the focus")
    x.press("ctrl+a", "BackSpace", pause=0.05)
    wait_for(lambda: js(d, "return arguments[0].value", el) == "", what="an empty field")


def timing(run, since_us):
    """The input events after `since_us` with the work each caused."""
    log = run.stdout()
    flushes = [(int(m.group(1)), int(m.group(2))) for m in FLUSH.finditer(log)]
    events = [(int(m.group(2)), int(m.group(3))) for m in EVENT.finditer(log)
              if m.group(1) == "input" and int(m.group(2)) >= since_us]
    out = []
    for k, (at, us) in enumerate(events):
        until = events[k + 1][0] if k + 1 < len(events) else float("inf")
        flush = next((f for f in flushes if at <= f[0] < until), (0, 0))
        out.append((at, us + flush[1]))
    return out


def type_burst(d, x, run, el, chars, rate, ours):
    """Types `chars` characters at `rate`; returns (work per event in ms,
    last key to the program in ms, last key to the page in ms)."""
    focus(d, x, el)
    before = keys_in_page(d)
    start_us = int(time.monotonic() * 1e6)
    wall0, mono0 = time.time(), time.monotonic()
    last = x.type_at(TEXT[:chars], rate)
    wait_for(lambda: keys_in_page(d) >= before + chars, timeout=30, what="the keys")
    page_last = js(d, "return window.__typedKeys.at[window.__typedKeys.at.length - 1]")
    to_page = (page_last / 1000 - wall0) - (last - mono0)
    if not ours:
        return [], None, to_page * 1000
    wait_for(lambda: len(timing(run, start_us)) >= chars, timeout=30, what="the input events")
    events = timing(run, start_us)
    to_program = (events[-1][0] / 1e6 - last) * 1000
    return [us / 1000 for _, us in events], to_program, to_page * 1000


def click_race(d, x, field, nxt, text):
    """Types `text` at 65 characters a second and clicks `nxt` at once;
    returns how many characters stayed in `field`."""
    focus(d, x, field)
    before = keys_in_page(d)
    x.type_at(text, 65)
    x.click(d, nxt)
    wait_for(lambda: keys_in_page(d) >= before + len(text), timeout=30, what="the keys")
    got = js(d, "return arguments[0].value", field)
    kept = len(got) if text.startswith(got) else len(os.path.commonprefix([got, text]))
    return kept


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--chars", type=int, default=60)
    ap.add_argument("--rate", type=float, default=100)
    ap.add_argument("--build", default=str(REPO / "build"))
    args = ap.parse_args()
    results = {}
    with Bench("typing_bench") as bench:
        run = bench.launch(Path(args.build).resolve() / "tessarin",
                           TESSARIN_LOG="warn,tessarin::ui::timing=trace")
        d = run.driver
        x = XInput(bench.xvfb.display)
        bench.defer(x.close)
        keys_in_page(d)
        pages = {
            "compose Subject": ("tessarin://app/compose", "main input[placeholder='Subject']"),
            "account form address": ("tessarin://app/accounts/new", "main input[type=email], "
                                     "main input[type=text]"),
        }
        for name, (url, selector) in pages.items():
            d.get(url)
            ours = wait_for(lambda: d.find_element(By.CSS_SELECTOR, selector), timeout=20,
                            what=name)
            keys_in_page(d)
            x._offset = None
            plain = js(d, PLAIN, ours)
            row = results.setdefault(name, {"work": [], "program": [], "page": [], "plain": []})
            for _ in range(args.runs):
                work, to_program, to_page = type_burst(d, x, run, ours, args.chars, args.rate,
                                                       True)
                row["work"] += work
                row["program"].append(to_program)
                row["page"].append(to_page)
                _, _, plain_page = type_burst(d, x, run, plain, args.chars, args.rate, False)
                row["plain"].append(plain_page)
            if name == "compose Subject":
                nxt = d.find_element(By.CSS_SELECTOR, "textarea")
                row["race"] = [click_race(d, x, ours, nxt, TEXT[:41]) for _ in range(args.runs)]
                row["race_plain"] = [click_race(d, x, plain, nxt, TEXT[:41])
                                     for _ in range(args.runs)]

    def ms(values):
        return ", ".join(f"{v:.1f}" for v in values)
    print(f"{args.chars} characters at {args.rate:g}/s, {args.runs} runs; load {os.getloadavg()[0]:.1f}")
    for name, row in results.items():
        print(f"{name}:")
        print(f"  interface thread per input event: median {statistics.median(row['work']):.2f} ms, "
              f"90th percentile {sorted(row['work'])[int(len(row['work']) * 0.9)]:.2f} ms "
              f"({len(row['work'])} events)")
        print(f"  last key to its input event in the program: {ms(row['program'])} ms")
        print(f"  last key to the page: ours {ms(row['page'])} ms; plain field {ms(row['plain'])} ms")
        if "race" in row:
            print(f"  41 characters at 65/s, then a click at once: kept ours {row['race']}, "
                  f"plain field {row['race_plain']}")


if __name__ == "__main__":
    main()
