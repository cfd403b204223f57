#!/usr/bin/python3
"""Whether memory stays flat while the window is used.

The program runs under Xvfb through WebKitWebDriver against the fake mail back
end, and goes through mixed actions as a user would, one after the other, with
real clicks and keys through the X server: switching folders, opening a message
and going back, Flag and Unflag, a search and its clearing. After a warm-up it reports, every 100 actions, the resident
and anonymous memory of the interface process and of its web process, and at
the end the growth per 100 actions from a least-squares line through those
samples.

    /usr/bin/python3 bench/memory_in_use.py [--build DIR] [--actions 1000] [--warmup 50]

--census also prints the page bridge's maps at each sample (an entry whose node
left the page is memory the bridge keeps for nothing); --floor measures what
WebKit alone keeps when the page puts copies of message views in and out;
--floor-list the same for the list page, cloned or built by script node by node;
--only runs one kind of action; --trim-at-end shows what one malloc_trim, made
from outside at the end, gives back (what the allocator keeps that the program
no longer uses).
"""
import argparse
import os
import subprocess
import time
from pathlib import Path

from bench_harness import REPO, WORK, Bench, js, web_process, wait_for
from harness import child_pids, thread_stacks
from typing_support import XInput

INBOX, SENT = 1, 2
ROWS = "main [tabindex='0'] [data-email-id]"
SEARCH = "input[placeholder*='Search']"


# WebKit's own share: one of the message views taken from the window, put in
# a box of the page and taken out again by the page itself, each after a
# painted frame, with no message of the bridge in between.
FLOOR_STEP = """
const done = arguments[arguments.length - 1];
let box = document.getElementById('floor-box');
if (!box) {
  box = document.createElement('div');
  box.id = 'floor-box';
  box.style.cssText = 'position:fixed;left:260px;top:0;right:0;bottom:0;background:white;overflow:auto';
  document.body.appendChild(box);
}
const [html, shadow] = window.__floorViews[window.__floorShown++ % window.__floorViews.length];
box.innerHTML = html;
const host = box.querySelector('[data-tessarin-shadow]');
if (host && shadow !== null) (host.shadowRoot || host.attachShadow({mode: 'open'})).innerHTML = shadow;
const frame = (then) => requestAnimationFrame(() => setTimeout(then, 0));
frame(() => { box.replaceChildren(); frame(() => done(true)); });
"""


# The list page itself, copied in place of the window's own and taken out
# again by the page, each after a painted frame: as a clone, or built node by
# node with createElement, as the bridge builds it.
LIST_COPY_STEP = """
const done = arguments[arguments.length - 1];
const build = (src) => {
  if (src.nodeType === Node.TEXT_NODE) return document.createTextNode(src.data);
  if (src.nodeType !== Node.ELEMENT_NODE) return document.createComment('');
  const e = document.createElementNS(src.namespaceURI, src.localName);
  for (const a of src.attributes) e.setAttribute(a.name, a.value);
  for (const c of src.childNodes) e.appendChild(build(c));
  return e;
};
const main = document.querySelector('main');
const own = [...main.childNodes];
const copies = own.map((n) => arguments[0] ? build(n) : n.cloneNode(true));
for (const n of own) n.remove();
main.append(...copies);
const frame = (then) => requestAnimationFrame(() => setTimeout(then, 0));
frame(() => { for (const n of copies) n.remove(); main.append(...own); frame(() => done(true)); });
"""


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def memory(pid):
    """RSS and anonymous resident memory of `pid`, in MB."""
    return status_kib(pid, "VmRSS") / 1024, status_kib(pid, "RssAnon") / 1024


def slope(points):
    """Least-squares growth per 100 actions of (actions, MB) points."""
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    var = sum((x - mx) ** 2 for x, _ in points)
    return 100 * sum((x - mx) * (y - my) for x, y in points) / var if var else 0.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(REPO / "build"))
    ap.add_argument("--actions", type=int, default=1000)
    ap.add_argument("--warmup", type=int, default=50)
    ap.add_argument("--every", type=int, default=100, help="actions between two samples")
    ap.add_argument("--settle", type=float, default=1.0, help="seconds of rest before a sample")
    ap.add_argument("--only", action="append",
                    choices=["folders", "message", "search", "open", "reader"],
                    help="only these kinds of action (repeatable), to tell which one grows: "
                         "open is opening a message and Back alone; reader opens the rows one "
                         "after the other beside the list (split pane), so the list stays")
    ap.add_argument("--floor", action="store_true",
                    help="instead of the actions, the page itself puts copies of ten message "
                         "views in and out, each one action: what WebKit keeps of such pages")
    ap.add_argument("--floor-list", choices=["clone", "script"],
                    help="instead of the actions, the page puts a copy of the list page in place "
                         "of its own and takes it out, each one action: a clone, or built by "
                         "script node by node")
    ap.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable for the program (repeatable)")
    ap.add_argument("--census", action="store_true")
    ap.add_argument("--trim-at-end", action="store_true")
    ap.add_argument("--heaptrack", metavar="FILE",
                    help="record the interface's allocations from the end of the warm-up on "
                         "into FILE.zst; the program is killed at the end, so that what "
                         "heaptrack_print calls leaked is what the actions left behind")
    args = ap.parse_args()

    with Bench("memory_in_use") as bench:
        fake = bench.fake

        def calls(function):
            return sum(1 for r in fake.control("GET", "requests") or []
                       if r["function"] == function
                       and r["headers"].get("x-request-client") == "tessarin-desktop")

        beside = "reader" in (args.only or [])
        fake.control("POST", "reset", {"split_pane_mode": "vertical" if beside else "off"})
        run = bench.launch(Path(args.build).resolve() / "tessarin",
                           **dict(e.split("=", 1) for e in args.env))
        d = run.driver
        pid = run.program_pid()
        web = web_process(pid)

        def link(folder):
            return f"aside a[href='/account/{WORK}/folder/{folder}']"

        def listed(count=None):
            """The list shows its rows and its synchronisation has ended."""
            return js(d, """const rows = document.querySelectorAll(arguments[0]);
                const b = document.querySelector("main [data-part=toolbar] button");
                return rows.length > 0 && (arguments[1] === null || rows.length === arguments[1])
                    && !!b && b.textContent === 'Sync' && !b.disabled""", ROWS, count)

        # Real pointer clicks and keys through the X server. An element that
        # WebDriver hands out stays in its session's table of known elements
        # for good, removed from the page or not, and would count as the web
        # process's growth: the targets are found and measured by the page.
        x = XInput(bench.xvfb.display)
        bench.defer(x.close)
        x.page_offset(d)

        def click(find, *find_args):
            """A real click in the middle of the element that the script body `find` returns."""
            spot = wait_for(lambda: js(d, "const e = (() => {" + find + "})(); if (!e) return null;"
                                          "const r = e.getBoundingClientRect();"
                                          "return [Math.round(r.x + r.width / 2),"
                                          " Math.round(r.y + r.height / 2)]", *find_args),
                            timeout=60, what=f"something to click ({find})")
            dx, dy = x.page_offset(d)
            x._lib.xdo_move_mouse(x._xdo, spot[0] + dx, spot[1] + dy, 0)
            x._lib.xdo_click_window(x._xdo, 0, 1)

        BUTTON = """for (const b of document.querySelectorAll('main button'))
            if (b.textContent.trim() === arguments[0]) return b; return null"""

        def to_folder(folder):
            before = calls("list_emails")
            click("return document.querySelector(arguments[0])", link(folder))
            wait_for(lambda: calls("list_emails") > before and listed(), timeout=60,
                     what=f"folder {folder}")

        def toolbar_flag():
            return js(d, """for (const b of document.querySelectorAll('main button')) {
                const t = b.textContent.trim(); if (t === 'Flag' || t === 'Unflag') return t; }
                return null""")

        opened = [0]

        def open_message():
            click("const rows = document.querySelectorAll(arguments[0]);"
                  "return rows[arguments[1] % Math.min(rows.length, 10)]", ROWS, opened[0])
            opened[0] += 1
            wait_for(lambda: js(d, "return !!document.querySelector('main [data-part=subject]')")
                     and toolbar_flag(), timeout=60, what="the message")

        def subject():
            return js(d, "const s = document.querySelector('main [data-part=subject]');"
                         "return s ? s.textContent : null")

        def open_beside():
            """The next row's message beside the list, in place of the one shown."""
            was = subject()
            click("const rows = document.querySelectorAll(arguments[0]);"
                  "return rows[arguments[1] % Math.min(rows.length, 10)]", ROWS, opened[0])
            opened[0] += 1
            wait_for(lambda: subject() not in (None, was) and toolbar_flag(), timeout=60,
                     what="the next message beside the list")

        def toggle_flag():
            """Flag, or Unflag for a flagged message: the button then reads the other."""
            was = toolbar_flag()
            click(BUTTON, was)
            wait_for(lambda: toolbar_flag() not in (None, was), timeout=60,
                     what=f"the message's {was}")

        def back():
            click(BUTTON, "Back")
            wait_for(lambda: listed(), timeout=60, what="the list again")

        def search():
            before = calls("list_all_emails")
            click("return document.querySelector(arguments[0])", SEARCH)
            x.type_at("Heartbeat", 40)
            wait_for(lambda: calls("list_all_emails") > before and js(
                d, "return document.querySelectorAll(arguments[0]).length", ROWS) == 1,
                timeout=60, what="the search's results")

        def clear_search():
            x.press("ctrl+a", "BackSpace")
            wait_for(lambda: listed(50), timeout=60, what="page 1 again")

        # One round is eight actions; it starts and ends on the inbox's page 1.
        kinds = {"folders": [lambda: to_folder(SENT), lambda: to_folder(INBOX)],
                 "message": [open_message, toggle_flag, toggle_flag, back],
                 "search": [search, clear_search],
                 "open": [open_message, back],
                 "reader": [open_beside]}
        cycle = [step for kind in args.only or kinds for step in kinds[kind]]

        wait_for(lambda: js(d, "return !!window.__tessarin && document.readyState === 'complete'"
                               " && !!document.querySelector(arguments[0])", link(INBOX)),
                 timeout=60, what="the inbox's sidebar link")
        to_folder(INBOX)
        wait_for(lambda: listed(50), timeout=60, what="the inbox")

        if args.floor:
            # The first ten messages' views as the window drew them, each with
            # its body's shadow root.
            views = []
            for _ in range(10):
                open_message()
                views.append(js(d, """const m = document.querySelector('main');
                    const host = m.querySelector('[data-tessarin-shadow]');
                    return [m.innerHTML, host && host.shadowRoot ? host.shadowRoot.innerHTML : null]"""))
                back()
            js(d, "window.__floorViews = arguments[0]; window.__floorShown = 0;", views)

            def floor_step():
                d.execute_async_script(FLOOR_STEP)
            cycle = [floor_step]

        if args.floor_list:
            cycle = [lambda: d.execute_async_script(LIST_COPY_STEP, args.floor_list == "script")]

        def census():
            page = js(d, "return window.__tessarin.census()")
            return {k: page[k] for k in ("nodes", "stale", "listeners", "orphans")}

        samples = []

        def sample(done):
            time.sleep(args.settle)
            ui_rss, ui_anon = memory(pid)
            web_rss, web_anon = memory(web)
            samples.append((done, ui_rss, ui_anon, web_rss, web_anon))
            line = (f"{done:5d} actions: interface {ui_rss:7.1f} MB RSS {ui_anon:6.1f} MB anon;"
                    f"  web {web_rss:7.1f} MB RSS {web_anon:6.1f} MB anon")
            if args.census:
                line += f"  {census()}"
            print(line, flush=True)

        tracer = None
        started = time.monotonic()
        for done in range(args.warmup + args.actions):
            if done == args.warmup:
                if args.heaptrack:
                    tracer = subprocess.Popen(["heaptrack", "-o", args.heaptrack, "-p", str(pid)])
                    time.sleep(5)
                sample(0)
            elif done > args.warmup and (done - args.warmup) % args.every == 0:
                sample(done - args.warmup)
            try:
                cycle[done % len(cycle)]()
            except Exception:
                stacks = bench.tmp / "stuck.stacks"
                stacks.write_text(thread_stacks([pid, *child_pids(pid)]))
                print(f"action {done} failed; the thread stacks are in {stacks}", flush=True)
                raise
        sample(args.actions)
        elapsed = time.monotonic() - started
        if tracer:
            os.kill(pid, 9)
            tracer.wait(300)
            print(f"heaptrack_print {args.heaptrack}.zst")
        elif args.trim_at_end:
            subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int) malloc_trim(0)"],
                           capture_output=True, timeout=120)
            ui_rss, ui_anon = memory(pid)
            print(f"after one malloc_trim from outside: interface {ui_rss:.1f} MB RSS "
                  f"{ui_anon:.1f} MB anon")

    names = ["interface RSS", "interface anon", "web RSS", "web anon"]
    print(f"\n{args.actions} actions after {args.warmup} of warm-up, {elapsed:.0f} s; "
          "growth per 100 actions (least squares over the samples):")
    for k, name in enumerate(names, start=1):
        grow = slope([(s[0], s[k]) for s in samples])
        print(f"  {name:15} {grow:+6.2f} MB   ({samples[0][k]:.1f} -> {samples[-1][k]:.1f} MB)")


if __name__ == "__main__":
    main()
