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
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

import harness  # noqa: E402
from harness import App, Xvfb, wait_for  # noqa: E402

FAKE = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"
WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
EMAILS_MODULE = "1700402956567874211"
ROOT = "main [tabindex='0']"
SEARCH = "input[placeholder*='Search']"

# Installed in the page: t0 at the event's dispatch, t1 at the first task
# after the first frame that follows a DOM change meeting `cond`.
ARM = """
const cond = new Function(arguments[0]);
const kind = arguments[1];
window.__bench = {t0: 0, t1: 0, done: false, applies: []};
const b = window.__bench;
// Where the time goes: each message of DOM operations, when it came and how
// long applying it took.
if (!window.__tessarin.__timed) {
  const apply = window.__tessarin.apply;
  window.__tessarin.apply = (m) => {
    const s = performance.now();
    try { return apply(m); } finally {
      if (window.__bench) window.__bench.applies.push([s, performance.now(), typeof m === "string" ? m.length : JSON.stringify(m).length]);
    }
  };
  window.__tessarin.__timed = true;
}
const start = () => { if (!b.t0) b.t0 = performance.now(); };
document.addEventListener(kind, start, {capture: true, once: true});
const obs = new MutationObserver(() => {
  if (!b.t0 || !cond()) return;
  obs.disconnect();
  requestAnimationFrame(() => setTimeout(() => { b.t1 = performance.now(); b.done = true; }, 0));
});
obs.observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
"""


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


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def measure(driver, cond, kind, act, timeout=60):
    js(driver, ARM, cond, kind)
    act()
    wait_for(lambda: js(driver, "return window.__bench.done"), timeout=timeout, interval=0.01,
             what="the change to be painted")
    b = js(driver, "return window.__bench")
    applies = [a for a in b["applies"] if a[0] >= b["t0"]]
    if applies:
        BREAKDOWN.append({
            "to first message": applies[0][0] - b["t0"],
            "applying": sum(a[1] - a[0] for a in applies),
            "messages": len(applies), "bytes": sum(a[2] for a in applies),
            "after last message to painted": b["t1"] - applies[-1][1],
            "last message to painted": b["t1"] - applies[-1][0]})
    return b["t1"] - b["t0"]


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def web_process(program_pid):
    out = subprocess.run(["ps", "-eo", "pid,ppid,comm"], capture_output=True, text=True).stdout
    for line in out.splitlines()[1:]:
        pid, ppid, comm = line.split(None, 2)
        if int(ppid) == program_pid and comm.startswith("WebKitWebProc"):
            return int(pid)
    raise RuntimeError("no web process found")


def post(url, body):
    req = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as resp:
        text = resp.read()
    return json.loads(text) if text else None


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

    tmp = Path(tempfile.mkdtemp(prefix="folder_view_bench."))
    xvfb = Xvfb(tmp / "xvfb.log")
    fake = subprocess.Popen([sys.executable, str(FAKE), "--port", "0", "--exit-on-stdin-eof"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(fake.stdout.readline().split()[1])
    url = f"http://127.0.0.1:{port}"
    post(f"{url}/_control/reset", {"inbox_messages": args.messages})
    emails = post(f"{url}/api/list_all_emails{EMAILS_MODULE}", {"account_id": WORK, "folder_id": 1})
    t = time.perf_counter()
    post(f"{url}/api/list_all_emails{EMAILS_MODULE}", {"account_id": WORK, "folder_id": 1})
    answer_ms = (time.perf_counter() - t) * 1000
    needle, needle_count = pick_needle([dict(e, subject=e["subject"].lower()) for e in emails])

    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESSARIN_", "WEBKIT_", "GDK_"))}
    env.update({"DISPLAY": xvfb.display, "NO_COLOR": "1", "HOME": str(tmp / "home"),
                "NO_AT_BRIDGE": "1", "TESSARIN_DATA_DIR": str(tmp / "data"),
                "TESSARIN_SERVER_HOST": "127.0.0.1", "TESSARIN_SERVER_PORT": str(port),
                "TESSARIN_E2E_RUN_DIR": str(tmp / "run")})
    (tmp / "run").mkdir()
    run = App(program, [], env, tmp)
    results = {}
    try:
        run.start()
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
            "keydown", lambda: ActionChains(d).send_keys(" ").perform(), timeout=120)
        print("all rows:", BREAKDOWN, flush=True)
        print(f"rows in the document for {len(emails)}: {js(d, RENDERED)}", flush=True)
        time.sleep(1)
        results["web process RSS above the empty folder, MB"] = (rss_kib(web) - rss_empty) / 1024

        downs = []
        for _ in range(args.runs):
            ids = js(d, "return [...document.querySelectorAll('[data-email-id]')].map(r => r.getAttribute('data-email-id'))")
            sel = js(d, "const s = document.querySelector('[data-email-id].bg-blue-100'); return s && s.getAttribute('data-email-id')")
            # The selected row is rendered, and the rows after it (the overscan).
            target = ids[0] if sel is None else ids[min(ids.index(sel) + 1, len(ids) - 1)]
            cond = IN_VIEW.replace("TARGET", target)
            downs.append(measure(
                d, cond, "keydown", lambda: ActionChains(d).send_keys(Keys.ARROW_DOWN).perform()))
        results["ArrowDown in the whole list (median)"] = statistics.median(downs)
        print("ArrowDown:", BREAKDOWN[-1], flush=True)

        header = d.find_elements(By.CSS_SELECTOR, "main div.bg-gray-50 span.cursor-pointer")[2]
        sorts = []
        for _ in range(max(2, args.runs // 2 * 2)):
            first = js(d, "return document.querySelector('[data-email-id]').getAttribute('data-email-id')")
            sorts.append(measure(
                d, f"return document.querySelector('[data-email-id]').getAttribute('data-email-id') !== '{first}'",
                "click", lambda: header.click()))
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
                "keydown", lambda: ActionChains(d).send_keys(needle[-1]).perform()))
            js(d, "arguments[0].select()", box)
            clears.append(measure(
                d, f"{TOTAL.replace('return n;', '')} return n === 50 && "
                   "!!document.querySelector('main div.ml-2 span');",
                "keydown", lambda: ActionChains(d).send_keys(Keys.BACK_SPACE).perform()))
            print("filter:", BREAKDOWN[-2], "\nclear:", BREAKDOWN[-1], flush=True)
            # The page-1 answer reaches the page as the last message of the step.
            clears_after.append(BREAKDOWN[-1]["last message to painted"])
            ActionChains(d).send_keys("x").perform()  # a search again for the next round
            wait_for(lambda: js(d, "return !document.querySelector('main div.ml-2 span')"), timeout=30)
            time.sleep(1.5)
        results[f"keystroke filtering {len(emails)} -> {needle_count} rows (median)"] = statistics.median(filters)
        results["clearing the search to page 1, incl. the back end's answer (median)"] = statistics.median(clears)
        results["clearing the search: page 1's message to painted (median)"] = statistics.median(clears_after)
    finally:
        run.stop()
        fake.stdin.close()
        xvfb.stop()
    print(f"list_all_emails answer of the fake back end alone: {answer_ms:.0f} ms")
    for name, value in results.items():
        unit = "" if "MB" in name else " ms"
        print(f"{name}: {value:.1f}{unit}")


if __name__ == "__main__":
    main()
