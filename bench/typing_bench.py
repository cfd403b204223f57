#!/usr/bin/python3
"""Typing into the interface's own fields with real X keys, beside the same
typing into a plain field of the same size, classes and text that a script
lays over ours on the same page, at several window sizes.

    /usr/bin/python3 bench/typing_bench.py [--runs N] [--chars N] [--rates 30,65]
        [--sizes 800x600,1280x800,1920x1080]
        [--fields body,reply,subject,address,settings,rule,search]
        [--clicks N] [--build DIR]

For each window size, field and typing rate, `chars` characters are typed
with real X keys and 0.3 s after the last one a real pointer click goes into
the next field. Reported, for our field and for the plain one:
  - the page's work per key: the key's own event handling (keydown to the end
    of its input event's listeners) plus the rendering update that shows it
    (from its animation frame to the first task after the frame), per key;
  - the last key's lag: from the moment the key went out to its keydown in the
    page;
  - the characters that stayed in the field and those the click moved into
    the next one, and how long after it went out the click reached the page
    (the window holds a click until the page has the keys typed before it);
  - for ours, the interface thread's work per input event (its handlers and
    the flush they cause, from the program's timing log).
Goal: ours at most 1.2 times the plain field.

With --clicks N (--fields "" for these alone), a new message at 1280x800
measures the delay of a real click into Subject, from the click to its
mousedown in the page, N times each, against the floor in the same run: the
same click with nothing before it that the page has not seen. On an idle
page the click comes 0.3 s after ten keys typed into the body; on a page
busy 0.5 s (a loop of its own) the keys are typed while it is busy, and the
delay counts from the moment the page could take the click (the loop's end,
for the held click the last key's input event). Goal: at most 5 ms extra on
an idle page.

The fields: the body of a new message, the body of a reply quoting 400 lines
(typed at its top, where a reply is written), the Subject of a new message,
the account form's address, the settings page's first text field, the names
in the rule and saved-search editors.
"""
import argparse
import os
import re
import statistics
import time
from pathlib import Path

from bench_harness import REPO, WORK, Bench, js, wait_for
from selenium.webdriver.common.by import By
from typing_support import XInput, keys_in_page

TEXT = ("Quarterly numbers for the northern region, and the southern one too; see sheet 4. "
        "The rest follows on Monday with the notes from the call. ")
REPLY_ID = 9501
QUOTED = "".join(f"Line {n:03d} of the earlier message, with enough words in it to fill a line.\n"
                 for n in range(400))
PAUSE = 0.3  # seconds between the last key and the click
EVENT = re.compile(r"tessarin::ui::timing: event type=(\w+) at=(\d+) us=(\d+)")
FLUSH = re.compile(r"tessarin::ui::timing: flush at=(\d+) us=(\d+)")

# Per key: its event handling, and its share of the rendering update that
# showed it. Keys that land in one frame share that frame's update.
PROBE = """
if (!window.__keyWork) {
  const w = window.__keyWork = {keys: 0, handling: 0, update: 0, frame: null, press: 0};
  document.addEventListener('mousedown', () => {
    w.press = performance.timeOrigin + performance.now();
  }, true);
  let down = 0;
  document.addEventListener('keydown', (e) => {
    if (e.key.length === 1) down = performance.now();
  }, true);
  window.addEventListener('input', () => {
    if (!down) return;
    w.handling += performance.now() - down;
    down = 0;
    w.keys++;
    if (w.frame) return;
    w.frame = true;
    requestAnimationFrame(() => {
      const start = performance.now();
      setTimeout(() => { w.update += performance.now() - start; w.frame = null; }, 0);
    });
  });
}
Object.assign(window.__keyWork, {keys: 0, handling: 0, update: 0, press: 0});
"""

# A plain field of our field's own size, place, classes and text, laid over
# it outside the interface's markup.
PLAIN = """
const [ours] = arguments;
ours.scrollIntoView({block: 'center'});
const r = ours.getBoundingClientRect();
const p = document.createElement(ours.tagName);
if (ours.tagName === 'INPUT') p.type = ours.type;
p.id = 'bench-plain';
p.className = ours.className;
p.placeholder = ours.placeholder;
p.style.cssText = `position:fixed;left:${r.left}px;top:${r.top}px;width:${r.width}px;` +
    `height:${r.height}px;margin:0;z-index:1000;background:white`;
p.value = ours.value;
document.body.appendChild(p);
return p;
"""

TEXT_INPUT = "main input[type=text]"
VALUE = "main input[placeholder='Value...']"
FIELDS = {
    # name: (page, (field, n-th match), (next field, n-th match), base text,
    #        caret at the start)
    "body": ("compose", ("main textarea", 0), ("main input[placeholder='Subject']", 0), "", False),
    "reply": ("reply", ("main textarea", 0), ("main input[placeholder='Subject']", 0), None, True),
    "subject": ("compose", ("main input[placeholder='Subject']", 0), ("main textarea", 0), "",
                False),
    "address": ("accounts/new", ("main input[placeholder='you@example.com']", 0),
                ("main input[placeholder='Your Name']", 0), "", False),
    "settings": ("settings", (TEXT_INPUT, 0), (TEXT_INPUT, 1), None, False),
    "rule": ("rules/new", (TEXT_INPUT, 0), (VALUE, 0), "", False),
    "search": ("filters/new", (TEXT_INPUT, 0), (VALUE, 0), "", False),
}
LABELS = {"body": "new message, body", "reply": "reply quoting 400 lines, body",
          "subject": "new message, Subject", "address": "account form, address",
          "settings": "settings, first text field", "rule": "rule editor, name",
          "search": "saved-search editor, name"}


def program_work(run, since_us):
    """The interface thread's work (ms) for each input event after
    `since_us`: its handlers and the flush they caused, from the program's
    timing log."""
    log = run.stdout()
    flushes = [(int(m.group(1)), int(m.group(2))) for m in FLUSH.finditer(log)]
    events = [(int(m.group(2)), int(m.group(3))) for m in EVENT.finditer(log)
              if m.group(1) == "input" and int(m.group(2)) >= since_us]
    out = []
    for k, (at, us) in enumerate(events):
        until = events[k + 1][0] if k + 1 < len(events) else float("inf")
        flush = next((f for f in flushes if at <= f[0] < until), (0, 0))
        out.append((us + flush[1]) / 1000)
    return out


def set_value(d, el, text):
    """Puts `text` into a field the way an edit does, so that the interface
    hears it."""
    js(d, "arguments[0].value = arguments[1];"
          "arguments[0].dispatchEvent(new Event('input', {bubbles: true}));", el, text)


def burst(d, x, run, field, nxt, base, at_start, chars, rate):
    """Types into `field` (holding `base`), clicks `nxt` PAUSE s after the
    last key; returns the figures of one run."""
    x.click(d, field)
    wait_for(lambda: js(d, "return document.activeElement === arguments[0]", field),
             what="the focus")
    js(d, "const f = arguments[0], at = arguments[1] ? 0 : f.value.length;"
          "f.setSelectionRange(at, at);", field, at_start)
    next_before = js(d, "return arguments[0].value || ''", nxt)
    js(d, PROBE)
    before = keys_in_page(d)
    start_us = int(time.monotonic() * 1e6)
    wall0, mono0 = time.time(), time.monotonic()
    last = x.type_at(TEXT[:chars], rate)
    time.sleep(max(0.0, last + PAUSE - time.monotonic()))
    x.click(d, nxt)
    clicked = time.monotonic()
    wait_for(lambda: keys_in_page(d) >= before + chars, timeout=60, what="the keys")
    # The last frame's update, and the click's own work, settle.
    d.execute_async_script("const done = arguments[arguments.length - 1];"
                           "requestAnimationFrame(() => setTimeout(done, 50));")
    at = js(d, "return window.__typedKeys.at[arguments[0]]", before + chars - 1)
    work = js(d, "return window.__keyWork")
    got = js(d, "return arguments[0].value", field)
    moved = len(js(d, "return arguments[0].value || ''", nxt)) - len(next_before)
    if moved:
        set_value(d, nxt, next_before)
    return {"work": (work["handling"] + work["update"]) / max(work["keys"], 1),
            "program": program_work(run, start_us)[:chars],
            "lag": ((at / 1000 - wall0) - (last - mono0)) * 1000,
            "click": ((work["press"] / 1000 - wall0) - (clicked - mono0)) * 1000,
            "kept": len(got) - len(base), "moved": moved}


CLICK_PROBE = """
if (!window.__clicks) {
  const c = window.__clicks = {};
  document.addEventListener('mousedown', () => {
    if (!c.down) c.down = performance.timeOrigin + performance.now();
  }, true);
  document.addEventListener('input', () => { c.input = performance.timeOrigin + performance.now(); },
                            true);
}
Object.assign(window.__clicks, {down: 0, input: 0, free: 0});
"""
BUSY = """
const ms = arguments[0];
setTimeout(() => {
  const end = performance.now() + ms;
  while (performance.now() < end);
  window.__clicks.free = performance.timeOrigin + performance.now();
}, 30);
"""
CLICK_KEYS = "Northwind"
CLICK_BUSY_MS = 500


def click_delay(d, x, body, at_body, at_subject, keys, busy_ms):
    """One click into Subject after `keys` typed into the body, on a page
    busy `busy_ms` (0: idle); the ms from when the page could take it to its
    mousedown."""
    x.click_at(at_body)
    wait_for(lambda: js(d, "return document.activeElement === arguments[0]", body),
             what="the focus")
    set_value(d, body, "")
    time.sleep(0.2)
    js(d, CLICK_PROBE)
    if busy_ms:
        js(d, BUSY, busy_ms)
        time.sleep(0.1)
    if keys:
        x.type_at(keys, 65)
    if not busy_ms:
        time.sleep(PAUSE)
    sent = time.time() * 1000
    x.click_at(at_subject)
    c = wait_for(lambda: (got := js(d, "return window.__clicks")) and got["down"] and got,
                 timeout=30, what="the click")
    ready = max(sent, c["free"], c["input"] if busy_ms and keys else 0)
    return c["down"] - ready


def click_rows(d, x, runs):
    """Rows of the click benchmark: (case, floor delays, held delays)."""
    d.get("tessarin://app/compose")
    body = wait_for(lambda: element(d, ("main textarea", 0)), timeout=20, what="compose")
    subject = element(d, ("main input[placeholder='Subject']", 0))
    x._offset = None
    at_body, at_subject = x.point(d, body), x.point(d, subject)
    rows = []
    for label, busy in (("idle page", 0), (f"page busy {CLICK_BUSY_MS / 1000:g} s", CLICK_BUSY_MS)):
        floor, ours = [], []
        for _ in range(runs):
            floor.append(click_delay(d, x, body, at_body, at_subject, "", busy))
            ours.append(click_delay(d, x, body, at_body, at_subject, CLICK_KEYS, busy))
        rows.append((label, floor, ours))
        print_click_row(rows[-1], flush=True)
    return rows


def print_click_row(row, flush=False):
    label, floor, ours = row
    fm, om = statistics.median(floor), statistics.median(ours)
    print(f"| {label} | {fm:.1f} / {max(floor):.1f} | {om:.1f} / {max(ours):.1f} | "
          f"{om - fm:+.1f} / {max(ours) - max(floor):+.1f} |", flush=flush)


def element(d, spec):
    selector, index = spec
    return d.find_elements(By.CSS_SELECTOR, selector)[index]


def open_page(d, page, spec):
    url = {"compose": "tessarin://app/compose", "accounts/new": "tessarin://app/accounts/new",
           "reply": f"tessarin://app/compose/{WORK}/{REPLY_ID}",
           "settings": "tessarin://app/settings",
           "rules/new": f"tessarin://app/account/{WORK}/rules/new",
           "filters/new": f"tessarin://app/account/{WORK}/filters/new"}[page]
    d.get(url)
    field = wait_for(lambda: element(d, spec), timeout=20, what=page)
    if page == "reply":
        wait_for(lambda: len(js(d, "return arguments[0].value", field)) > len(QUOTED),
                 timeout=20, what="the reply's quoted text")
    keys_in_page(d)
    return field


def resize(d, width, height):
    d.set_window_rect(0, 0, width, height)
    wait_for(lambda: js(d, "return innerWidth") == width, what=f"a {width} px wide view")
    d.execute_async_script("const done = arguments[arguments.length - 1];"
                           "requestAnimationFrame(() => requestAnimationFrame(done));")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--chars", type=int, default=60)
    ap.add_argument("--rates", default="30,65")
    ap.add_argument("--sizes", default="800x600,1280x800,1920x1080")
    ap.add_argument("--fields", default=",".join(FIELDS))
    ap.add_argument("--clicks", type=int, default=0)
    ap.add_argument("--build", default=str(REPO / "build"))
    args = ap.parse_args()
    rates = [float(r) for r in args.rates.split(",")]
    sizes = [tuple(int(v) for v in s.split("x")) for s in args.sizes.split(",")]
    fields = [f for f in args.fields.split(",") if f]
    rows = []
    clicks = []
    load = [os.getloadavg()[0]]
    with Bench("typing_bench", screen="1920x1200x24") as bench:
        bench.fake.control("PUT", "store/emails", {"folder_id": 1, "emails": [{
            "id": REPLY_ID, "subject": "The long thread", "date": "2026-12-01T09:00:00+01:00",
            "from": {"name": "Dana", "address": "dana@x.example"},
            "to": ["alex@x.example"], "body_text": QUOTED}]})
        run = bench.launch(Path(args.build).resolve() / "tessarin",
                           TESSARIN_LOG="warn,tessarin::ui::timing=trace")
        d = run.driver
        x = XInput(bench.xvfb.display)
        bench.defer(x.close)
        if args.clicks:
            resize(d, 1280, 800)
            clicks = click_rows(d, x, args.clicks)
            load.append(os.getloadavg()[0])
        for width, height in sizes if fields else []:
            resize(d, width, height)
            for name in fields:
                page, spec, next_spec, base, at_start = FIELDS[name]
                ours = open_page(d, page, spec)
                x._offset = None
                nxt = wait_for(lambda: element(d, next_spec), timeout=20, what="the next field")
                text = js(d, "return arguments[0].value", ours) if base is None else base
                for rate in rates:
                    row = {"size": f"{width}x{height}", "field": LABELS[name], "rate": rate,
                           "ours": [], "plain": []}
                    for _ in range(args.runs):
                        row["ours"].append(burst(d, x, run, ours, nxt, text, at_start, args.chars,
                                                 rate))
                        set_value(d, ours, text)
                        plain = js(d, PLAIN, ours)
                        row["plain"].append(burst(d, x, run, plain, nxt, text, at_start, args.chars,
                                                  rate))
                        js(d, "arguments[0].remove()", plain)
                    rows.append(row)
                    load.append(os.getloadavg()[0])
                    print_row(row, args.chars, flush=True)

    if clicks:
        print(f"\nA click into Subject, {args.clicks} each, new message at 1280x800; "
              f"load {min(load):.1f}-{max(load):.1f}")
        print("| page | floor, ms: median / worst | after keys: median / worst "
              "| extra: median / worst |")
        print("|---|---|---|---|")
        for row in clicks:
            print_click_row(row)
    if not rows:
        return
    print(f"\n{args.chars} characters per run, {args.runs} runs each, click {PAUSE} s after the "
          f"last key; load {min(load):.1f}-{max(load):.1f}")
    print("| window | field | keys/s | page work per key, ms: ours / plain (ratio) "
          "| last key's lag, ms: ours / plain (ratio) | kept of each run: ours / plain "
          "| click to the page, ms: ours / plain "
          "| interface thread per input event, ms: median / 90th pct |")
    print("|---|---|---|---|---|---|---|---|")
    for row in rows:
        print(table_row(row, args.chars))


def med(row, side, key):
    return statistics.median(r[key] for r in row[side])


def ratio(a, b):
    return f"{a / b:.2f}" if b > 0 else "-"


def table_row(row, chars):
    work = [med(row, s, "work") for s in ("ours", "plain")]
    lag = [med(row, s, "lag") for s in ("ours", "plain")]
    click = [med(row, s, "click") for s in ("ours", "plain")]
    kept = [", ".join(f"{r['kept']}" + (f" ({r['moved']} moved)" if r["moved"] else "")
                      for r in row[s]) for s in ("ours", "plain")]
    program = sorted(v for r in row["ours"] for v in r["program"]) or [0]
    return (f"| {row['size']} | {row['field']} | {row['rate']:g} | "
            f"{work[0]:.2f} / {work[1]:.2f} ({ratio(*work)}) | "
            f"{lag[0]:.0f} / {lag[1]:.0f} ({ratio(max(lag[0], 1), max(lag[1], 1))}) | "
            f"{kept[0]} / {kept[1]} of {chars} | {click[0]:.0f} / {click[1]:.0f} | "
            f"{statistics.median(program):.2f} / {program[int(len(program) * 0.9)]:.2f} |")


def print_row(row, chars, flush=False):
    print(table_row(row, chars), flush=flush)


if __name__ == "__main__":
    main()
