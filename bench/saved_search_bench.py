#!/usr/bin/python3
"""The results page of a saved search that finds 5,000 messages, in the real
window: from the route's load to the painted rows (an upper bound of "after
the answer": it includes both back-end calls), and a keystroke in the refine
box to the painted, narrowed list. Medians of --runs repeats.

    /usr/bin/python3 bench/saved_search_bench.py [--runs N] [--build DIR]

The list is windowed: its size counts the rendered rows and the rows its two
spacers stand for.

Goals: 5,000 rows painted <= 200 ms after the answer; a refine keystroke <= 50 ms.
"""
import argparse
import statistics
import time
from pathlib import Path

from bench_harness import REPO, WORK, Bench, js, measure, wait_for
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

# The rows the result list stands for: rendered ones and those its spacers replace.
ROWS = """const c = document.querySelector('main div[tabindex] div.overflow-y-auto');
if (!c) return 0;
let n = c.querySelectorAll('[data-email-id]').length;
for (const s of c.querySelectorAll(':scope > .row-spacer')) n += Math.round(parseFloat(s.style.height) / 25);
return n;"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=str(REPO / "build"))
    args = ap.parse_args()
    loads, keys = [], []
    with Bench("saved_search_bench") as bench:
        bench.fake.control("POST", "reset", {"inbox_messages": 5000})
        # "all" without conditions selects every message of the account.
        bench.fake.control("PUT", "store/filters", {
            "account_id": WORK, "filters": [{"id": 50, "name": "Everything",
                                             "match_type": "all", "conditions": []}]})
        d = bench.launch(Path(args.build).resolve() / "tessarin").driver
        for _ in range(args.runs):
            d.get("tessarin://app/")
            wait_for(lambda: js(d, "return !!document.querySelector('aside')"), timeout=30)
            t = time.perf_counter()
            d.get(f"tessarin://app/account/{WORK}/filter/50")
            wait_for(lambda: js(d, ROWS) >= 5000, timeout=60, interval=0.005)
            js(d, "return new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)))")
            loads.append((time.perf_counter() - t) * 1000)
            box = d.find_element(By.CSS_SELECTOR, "main input[placeholder='Refine results...']")
            box.click()
            keys.append(measure(d, ROWS.replace("return n;", "return n > 0 && n < 5000;"), "keydown",
                                lambda: ActionChains(d).send_keys("7").perform()))
    print(f"saved search, 5,000 rows: route load to painted {statistics.median(loads):.0f} ms "
          f"(runs {', '.join(f'{x:.0f}' for x in loads)})")
    print(f"refine keystroke to painted: {statistics.median(keys):.1f} ms "
          f"(runs {', '.join(f'{x:.1f}' for x in keys)})")


if __name__ == "__main__":
    main()
