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
sys.path.insert(0, str(REPO / "bench"))

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

from folder_view_bench import js, measure, post  # noqa: E402
from harness import App, Xvfb, wait_for  # noqa: E402

FAKE = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"
WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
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
    tmp = Path(tempfile.mkdtemp(prefix="saved_search_bench."))
    xvfb = Xvfb(tmp / "xvfb.log")
    fake = subprocess.Popen([sys.executable, str(FAKE), "--port", "0", "--exit-on-stdin-eof"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    url = f"http://127.0.0.1:{int(fake.stdout.readline().split()[1])}"
    post(f"{url}/_control/reset", {"inbox_messages": 5000})
    # "all" without conditions selects every message of the account.
    req_body = {"account_id": WORK, "filters": [{"id": 50, "name": "Everything",
                                                 "match_type": "all", "conditions": []}]}
    urllib.request.urlopen(urllib.request.Request(
        f"{url}/_control/store/filters", data=json.dumps(req_body).encode(), method="PUT",
        headers={"Content-Type": "application/json"}), timeout=30).read()

    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESSARIN_", "WEBKIT_", "GDK_"))}
    env.update({"DISPLAY": xvfb.display, "NO_COLOR": "1", "HOME": str(tmp / "home"),
                "NO_AT_BRIDGE": "1", "TESSARIN_DATA_DIR": str(tmp / "data"),
                "TESSARIN_SERVER_HOST": "127.0.0.1", "TESSARIN_SERVER_PORT": url.rsplit(":", 1)[1],
                "TESSARIN_E2E_RUN_DIR": str(tmp / "run")})
    (tmp / "run").mkdir()
    run = App(Path(args.build).resolve() / "tessarin", [], env, tmp)
    loads, keys = [], []
    try:
        run.start()
        d = run.driver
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
    finally:
        run.stop()
        fake.kill()
        xvfb.stop()
    print(f"saved search, 5,000 rows: route load to painted {statistics.median(loads):.0f} ms "
          f"(runs {', '.join(f'{x:.0f}' for x in loads)})")
    print(f"refine keystroke to painted: {statistics.median(keys):.1f} ms "
          f"(runs {', '.join(f'{x:.1f}' for x in keys)})")


if __name__ == "__main__":
    main()
