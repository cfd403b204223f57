#!/usr/bin/python3
"""The message list of a big folder in the real window: a search over 10,000
loaded messages, ArrowDown in a 10,000-row list and a local re-sort.

The program runs under Xvfb through WebKitWebDriver against the fake mail back
end with a Work inbox of 10,000 messages. Each figure is measured in the page:
from the key (or click) event's dispatch to the first frame after the DOM
change that shows its result (a requestAnimationFrame callback and a task after
it, so the frame with the change has been painted). Medians of --runs repeats
where a step can repeat.

    /usr/bin/python3 bench/folder_view_bench.py [--runs N] [--build DIR] [--messages N]

Long lists are windowed: only the rows near the viewport are in the document,
between two spacers whose heights stand for the rest. A list's size is
therefore counted as its rendered rows plus the rows its spacers stand for,
and ArrowDown counts only once the new row is selected inside the viewport.

Goals: filter 10,000 -> ~100 rows <= 50 ms; clearing the search back to page 1
<= 30 ms after the answer; all 10,000 rows (a search of blanks) <= 300 ms to
painted and the web process <= 150 MB above the empty folder; ArrowDown <= 16 ms
with the row scrolled into view; a header click re-sorting 10,000 rows <= 100 ms.

ArrowDown is also timed to the first change of the screen's pixels
(bench/screen_watch, which reads the X server's damage), beside the time to
its patch applied in the page: the page's frame clock above says when a
frame was produced, the screen says when the user could see it.
"""
import argparse
import re
import statistics
import time
from pathlib import Path

from bench_harness import (REPO, WORK, Bench, ScreenWatch, js, measure, rss_kib, wait_for,
                           web_process)
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ROOT = "main [tabindex='0']"
SEARCH = "input[placeholder*='Search']"

BREAKDOWN = []

# The rows a list stands for: those rendered and those its spacers replace
# (read from their styles, so that the check forces no layout).
TOTAL = """const c = document.querySelector('main .email-scroll-container');
if (!c) return 0;
let n = c.querySelectorAll('[data-email-id]').length;
for (const s of c.querySelectorAll(':scope > .row-spacer')) n += Math.round(parseFloat(s.style.height) / 25);
return n;"""
RENDERED = "return document.querySelectorAll('main .email-scroll-container [data-email-id]').length"
IN_VIEW = """const r = document.querySelector('[data-email-id="TARGET"]');
const box = document.querySelector('main .email-scroll-container').getBoundingClientRect();
const b = r && r.getBoundingClientRect();
return !!r && r.classList.contains('bg-blue-100') && b.top >= box.top - 1 && b.bottom <= box.bottom + 1;"""


def pick_needle(emails):
    """A subject text found in about 100 messages, and how many have it."""
    best = None
    for e in emails:
        for m in re.finditer(r"#\d+|\d{3,}", e["subject"]):
            for n in range(2, len(m.group()) + 1):
                text = m.group()[:n]
                count = sum(1 for x in emails if text in x["subject"].lower())
                if best is None or abs(count - 100) < abs(best[1] - 100):
                    best = (text, count)
                if best and abs(best[1] - 100) <= 10:
                    return best
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=str(REPO / "build"))
    ap.add_argument("--messages", type=int, default=10000)
    args = ap.parse_args()
    program = Path(args.build).resolve() / "tessarin"

    results = {}
    with Bench("folder_view_bench") as bench:
        fake = bench.fake
        fake.control("POST", "reset", {"inbox_messages": args.messages})
        emails = fake.call("list_all_emails", {"account_id": WORK, "folder_id": 1})
        t = time.perf_counter()
        fake.call("list_all_emails", {"account_id": WORK, "folder_id": 1})
        answer_ms = (time.perf_counter() - t) * 1000
        needle, needle_count = pick_needle([dict(e, subject=e["subject"].lower()) for e in emails])
        run = bench.launch(program)
        d = run.driver

        def open_folder(folder):
            link = f"aside a[href='/account/{WORK}/folder/{folder}']"
            wait_for(lambda: js(d, "return !!window.__tessarin && document.readyState === 'complete' && "
                                   "!!document.querySelector(arguments[0])", link), timeout=30)
            d.find_element(By.CSS_SELECTOR, link).click()
            wait_for(lambda: js(d, """const b = document.querySelector("main div.p-3 button");
                                     return b && b.textContent === 'Sync' && !b.disabled"""),
                     timeout=60, what="the synchronisation to end")

        rows = TOTAL
        web = web_process(run.program_pid())
        open_folder(9)  # the empty folder
        time.sleep(1)
        rss_empty = rss_kib(web)
        open_folder(1)
        wait_for(lambda: js(d, rows) == 50, timeout=30)
        box = d.find_element(By.CSS_SELECTOR, SEARCH)
        box.click()

        BREAKDOWN.clear()
        results["all rows (blank search, incl. the back end's answer)"] = measure(
            d, f"{TOTAL.replace('return n;', '')} return n === {len(emails)};",
            "keydown", lambda: ActionChains(d).send_keys(" ").perform(), timeout=120,
            breakdown=BREAKDOWN)
        print("all rows:", BREAKDOWN, flush=True)
        print(f"rows in the document for {len(emails)}: {js(d, RENDERED)}", flush=True)
        time.sleep(1)
        results["web process RSS above the empty folder, MB"] = (rss_kib(web) - rss_empty) / 1024

        # The caret of the search box blinks: the screen would change anyway.
        js(d, f"document.querySelector(\"{ROOT}\").focus()")
        watch = ScreenWatch(Path(args.build).resolve() / "bench" / "screen_watch", bench.env())
        bench.defer(watch.stop)
        downs, down_patch, down_pixels = [], [], []
        for _ in range(args.runs):
            time.sleep(0.5)  # the rows' colour transition of the step before ends
            watch.poll()
            seen = len(watch.damage)
            # The page's clock and the screen's, both as milliseconds since the epoch.
            epoch_offset = time.time() * 1000 - time.monotonic() * 1000
            ids = js(d, "return [...document.querySelectorAll('[data-email-id]')].map(r => r.getAttribute('data-email-id'))")
            sel = js(d, "const s = document.querySelector('[data-email-id].bg-blue-100'); return s && s.getAttribute('data-email-id')")
            # The selected row is rendered, and the rows after it (the overscan).
            target = ids[0] if sel is None else ids[min(ids.index(sel) + 1, len(ids) - 1)]
            cond = IN_VIEW.replace("TARGET", target)
            downs.append(measure(
                d, cond, "keydown", lambda: ActionChains(d).send_keys(Keys.ARROW_DOWN).perform(),
                breakdown=BREAKDOWN))
            down_patch.append(BREAKDOWN[-1]["to first message applied"])
            key_at = js(d, "return performance.timeOrigin + window.__bench.t0")

            def after_key():
                watch.poll()
                return [c for c in (at + epoch_offset - key_at for at in watch.damage[seen:])
                        if c >= 0]
            wait_for(lambda: after_key(), timeout=10, what="the screen to change")
            down_pixels.append(min(after_key()))
        results["ArrowDown in the whole list (median)"] = statistics.median(downs)
        results["ArrowDown: key to its patch applied (median)"] = statistics.median(down_patch)
        results["ArrowDown: key to the first changed pixels (median)"] = statistics.median(down_pixels)
        print("ArrowDown:", BREAKDOWN[-1], flush=True)

        header = d.find_elements(By.CSS_SELECTOR, "main div.bg-gray-50 span.cursor-pointer")[2]
        sorts = []
        for _ in range(max(2, args.runs // 2 * 2)):
            first = js(d, "return document.querySelector('[data-email-id]').getAttribute('data-email-id')")
            sorts.append(measure(
                d, f"return document.querySelector('[data-email-id]').getAttribute('data-email-id') !== '{first}'",
                "click", lambda: header.click(), breakdown=BREAKDOWN))
        results["header click re-sorting all rows locally (median)"] = statistics.median(sorts)
        print("header click:", BREAKDOWN[-1], flush=True)

        filters = []
        clears = []
        clears_after = []
        for _ in range(args.runs):
            # The text without its last character, then the last key alone.
            js(d, "arguments[0].focus(); arguments[0].select()", box)
            ActionChains(d).send_keys(" ").perform()
            wait_for(lambda: js(d, rows) == len(emails), timeout=60)
            for ch in needle[:-1]:
                ActionChains(d).send_keys(ch).perform()
            time.sleep(0.5)
            filters.append(measure(
                d, f"{TOTAL.replace('return n;', '')} return n === {needle_count};",
                "keydown", lambda: ActionChains(d).send_keys(needle[-1]).perform(),
                breakdown=BREAKDOWN))
            js(d, "arguments[0].select()", box)
            clears.append(measure(
                d, f"{TOTAL.replace('return n;', '')} return n === 50 && "
                   "!!document.querySelector('main div.ml-2 span');",
                "keydown", lambda: ActionChains(d).send_keys(Keys.BACK_SPACE).perform(),
                breakdown=BREAKDOWN))
            print("filter:", BREAKDOWN[-2], "\nclear:", BREAKDOWN[-1], flush=True)
            # The page-1 answer reaches the page as the last message of the step.
            clears_after.append(BREAKDOWN[-1]["last message to painted"])
            ActionChains(d).send_keys("x").perform()  # a search again for the next round
            wait_for(lambda: js(d, "return !document.querySelector('main div.ml-2 span')"), timeout=30)
            time.sleep(1.5)
        results[f"keystroke filtering {len(emails)} -> {needle_count} rows (median)"] = statistics.median(filters)
        results["clearing the search to page 1, incl. the back end's answer (median)"] = statistics.median(clears)
        results["clearing the search: page 1's message to painted (median)"] = statistics.median(clears_after)
    print(f"list_all_emails answer of the fake back end alone: {answer_ms:.0f} ms")
    for name, value in results.items():
        unit = "" if "MB" in name else " ms"
        print(f"{name}: {value:.1f}{unit}")


if __name__ == "__main__":
    main()
