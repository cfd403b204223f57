#!/usr/bin/python3
"""Large message bodies in the real window: how soon the first screen of a
body is painted, how soon the whole, and the longest time the page stopped
answering meanwhile.

The program runs under Xvfb through WebKitWebDriver against the fake mail back
end. For each body it clicks the message's row in the list and measures in
the page, from the click's dispatch: the first frame painted with the body's
beginning, the first frame painted with the body's end, the longest gap
between two ticks of a 10 ms page timer in that time (the page's main thread
was busy: no paint, no input), and the time from a click on Flag, made once
the beginning is painted, to the frame that shows "Unflag" (the click crosses
the page, the interface thread and the back end, and comes back as a patch).
Medians of --runs.

    /usr/bin/python3 bench/large_mail_bench.py [--runs N] [--build DIR]

Goals: the first screen of a 1 MB HTML message painted within 300 ms of the
click; no body freezes the window for more than 100 ms at a time.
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

from selenium.webdriver.common.by import By  # noqa: E402

from harness import App, Xvfb, wait_for  # noqa: E402

from startup_to_sidebar import process_tree  # noqa: E402

FAKE = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"
WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
MB = 1024 * 1024


def paragraphs(size):
    line = "<p>Paragraph {:07d} of a long message, with <b>some</b> words in it.</p>\n"
    return "".join(line.format(n) for n in range(size // len(line.format(0)))) + "<p>END-MARK</p>"


def one_table(rows):
    return "<div><table><tbody>" + "".join(
        f"<tr><td>row {n}</td><td>some text of the row</td></tr>" for n in range(rows)) \
        + "</tbody></table></div><p>END-MARK</p>"


BODIES = [
    ("1 MB HTML paragraphs", {"body_html": paragraphs(1 * MB)}),
    ("1 MB HTML in one table", {"body_html": one_table(20000)}),
    ("10 MB HTML paragraphs", {"body_html": paragraphs(10 * MB)}),
    ("10 MB HTML in one table", {"body_html": one_table(200000)}),
    ("10 MB HTML in a wrapper div", {"body_html": '<div dir="ltr">' + paragraphs(10 * MB) + "</div>"}),
    ("10 MB HTML in a <font>", {"body_html": '<font face="Arial">' + paragraphs(10 * MB) + "</font>"}),
    ("10 MB plain text", {"body_text": "A line of plain text in a long message.\n" * (10 * MB // 40)
                          + "END-MARK"}),
    ("one 10 MB text node", {"body_html": "<p>" + "word " * (2 * MB) + "END-MARK</p>"}),
    ("17 MB plain text (notice)", {"body_text": "x" * (17 * MB)}),
    ("100,000 nested <div>", {"body_html": "<div>" * 100_000 + "END-MARK"}),
    ("1,000,000 nested <div>", {"body_html": "<div>" * 1_000_000 + "END-MARK"}),
]

# t0 at the click's dispatch; `first` at the first task after the first frame
# that shows the body's beginning (or the notice), `whole` after the first
# frame that shows its end; `gap` the longest pause of a 10 ms timer.
ARM = """
window.__bench = {t0: 0, first: 0, whole: 0, gap: 0, last: 0, applies: [], frames: []};
const b = window.__bench;
// Where the time goes: each message of DOM operations and how long applying it took.
if (!window.__tessarin.__timed) {
  const apply = window.__tessarin.apply;
  window.__tessarin.apply = (m) => {
    const s = performance.now();
    try { return apply(m); } finally {
      const o = typeof m === 'string' ? JSON.parse(m) : m;
      const kinds = o.ops.map(op => op[0] === 'a' || op[0] === 'd' ? op[0] + ':' + op[2] : op[0]).join(' ');
      if (window.__bench) window.__bench.applies.push([s, performance.now() - s, kinds.slice(0, 200), typeof m === 'string' ? m.length : 0, typeof m === 'string' && m.includes('tessarin-group')]);
    }
  };
  window.__tessarin.__timed = true;
}
function box() {
  const host = document.querySelector('[data-tessarin-shadow]');
  if (host && host.shadowRoot) return host.shadowRoot;
  return document.querySelector('div.px-6.py-4.overflow-y-auto > pre')
      || document.querySelector('div.px-6.py-4.overflow-y-auto > p.italic');
}
function lastLeaf(n) {
  for (;;) {
    let c = n.lastChild;
    while (c && c.nodeType === 8) c = c.previousSibling;
    if (!c) return n;
    n = c;
  }
}
document.addEventListener('click', () => {
  if (b.t0) return;
  b.t0 = b.last = performance.now();
  const tick = setInterval(() => {
    const now = performance.now();
    if (now - b.last > b.gap) { b.gap = now - b.last; b.gapAt = b.last - b.t0; }
    b.last = now;
  }, 10);
  const frame = () => {
    const r0 = performance.now();
    setTimeout(() => {
      const d = performance.now() - r0;
      b.frames.push([Math.round(r0 - b.t0), Math.round(d)]);
    }, 0);
    const bx = box();
    const started = bx && bx.childNodes.length > 0;
    const ended = started && (bx.tagName === 'P' || lastLeaf(bx).textContent.includes('END-MARK'));
    setTimeout(() => {
      const now = performance.now();
      if (started && !b.first) b.first = now;
      if (ended && !b.whole) { b.whole = now; clearInterval(tick); return; }
      requestAnimationFrame(frame);
    }, 0);
  };
  requestAnimationFrame(frame);
}, {capture: true, once: true});
"""

# Style sheets to try without rebuilding: one for the page, one adopted by
# every shadow root made from now on.
EXPERIMENT = """
const [pageCss, shadowCss] = arguments;
if (!window.__experiment) {
  window.__experiment = true;
  if (pageCss) { const s = document.createElement('style'); s.textContent = pageCss; document.head.append(s); }
  if (shadowCss) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(shadowCss);
    const attach = Element.prototype.attachShadow;
    Element.prototype.attachShadow = function (init) {
      const root = attach.call(this, init);
      root.adoptedStyleSheets = [sheet];
      return root;
    };
  }
}
"""

FLAG = """
const b = window.__bench;
b.flag0 = 0; b.flag1 = 0;
const button = [...document.querySelectorAll('button')].find(x => x.textContent === 'Flag');
button.addEventListener('click', () => { b.flag0 = performance.now(); }, {capture: true, once: true});
const obs = new MutationObserver(() => {
  if (![...document.querySelectorAll('button')].some(x => x.textContent === 'Unflag')) return;
  obs.disconnect();
  requestAnimationFrame(() => setTimeout(() => { b.flag1 = performance.now(); }, 0));
});
obs.observe(document.body, {subtree: true, childList: true, characterData: true});
"""


def post(url, body):
    req = urllib.request.Request(url, data=json.dumps(body).encode(), method="POST" if body is not None else "GET",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=120) as resp:
        text = resp.read()
    return json.loads(text) if text else None


def put(url, body):
    req = urllib.request.Request(url, data=json.dumps(body).encode(), method="PUT",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=120) as resp:
        resp.read()


def cpu_ms(pids):
    """CPU time of the processes so far: less moved by other load than wall time."""
    total = 0
    for pid in pids:
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total * 1000 / os.sysconf("SC_CLK_TCK")


def web_processes(root):
    return [p for p in process_tree(root)
            if Path(f"/proc/{p}/comm").exists()
            and Path(f"/proc/{p}/comm").read_text().startswith("WebKitWebProc")]


def where_the_time_went(b):
    """For --verbose: the page's messages of DOM operations and its frames,
    above all around the longest pause."""
    t0, at = b["t0"], b.get("gapAt", 0)
    # (start, ms to apply, the operations, bytes, whether it starts a new group of blocks)
    applies = [(round(a[0] - t0), round(a[1]), a[2], a[3], a[4]) for a in b["applies"] if a[0] >= t0]

    def near(t):
        return at - 150 < t <= at + b["gap"] + 20

    print(f"  {len(applies)} messages applied, {sum(a[1] for a in applies)} ms in all, "
          f"the longest {max((a[1] for a in applies), default=0)} ms")
    print(f"  the longest pause: {b['gap']:.0f} ms from {at:.0f} ms; messages near it "
          "(start, ms, operations, bytes):", [a[:4] for a in applies if near(a[0])])
    print("  frames near it (start, ms from the frame's callbacks to the next task):",
          [f for f in b["frames"] if near(f[0])])
    print("  messages that start a new group of blocks:", [a[0] for a in applies if a[4]], flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--build", default=str(REPO / "build"))
    ap.add_argument("--only", help="only the bodies whose name holds this text")
    ap.add_argument("--verbose", action="store_true", help="also where the page's time went")
    ap.add_argument("--page-css", default="", help="experiment: a style sheet added to the page")
    ap.add_argument("--shadow-css", default="", help="experiment: a style sheet added to each shadow root")
    args = ap.parse_args()
    program = Path(args.build).resolve() / "tessarin"

    tmp = Path(tempfile.mkdtemp(prefix="large_mail_bench."))
    xvfb = Xvfb(tmp / "xvfb.log")
    fake = subprocess.Popen([sys.executable, str(FAKE), "--port", "0", "--exit-on-stdin-eof"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(fake.stdout.readline().split()[1])
    url = f"http://127.0.0.1:{port}"
    post(f"{url}/_control/reset", {})
    put(f"{url}/_control/store/emails", {"folder_id": 1, "emails": [
        dict({"id": 9600 + n, "subject": name, "from": "big@x.example", "to": []}, **body)
        for n, (name, body) in enumerate(BODIES)]})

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
        d.set_script_timeout(120)
        link = f"aside a[href='/account/{WORK}/folder/1']"
        wait_for(lambda: d.find_elements(By.CSS_SELECTOR, link), timeout=30)
        d.find_element(By.CSS_SELECTOR, link).click()
        for n, (name, _) in enumerate(BODIES):
            if args.only and args.only not in name:
                continue
            figures = {"first": [], "whole": [], "gap": [], "flag": [], "page_cpu": []}
            pages = web_processes(run._driver_proc.pid)
            for _ in range(args.runs):
                row = f'[data-email-id="{9600 + n}"]'
                wait_for(lambda: d.find_elements(By.CSS_SELECTOR, row), timeout=60, what="the row")
                time.sleep(0.5)
                d.execute_script(ARM)
                if args.page_css or args.shadow_css:
                    d.execute_script(EXPERIMENT, args.page_css, args.shadow_css)
                cpu0 = cpu_ms(pages)
                d.find_element(By.CSS_SELECTOR, row).click()
                wait_for(lambda: d.execute_script("return window.__bench.first"), timeout=120,
                         interval=0.01, what="the beginning")
                d.execute_script(FLAG)
                d.find_element(By.XPATH, "//button[normalize-space(.)='Flag']").click()
                wait_for(lambda: d.execute_script("return window.__bench.whole && window.__bench.flag1"),
                         timeout=300, interval=0.05, what="the whole body")
                figures["page_cpu"].append(cpu_ms(pages) - cpu0)
                b = d.execute_script("return window.__bench")
                figures["first"].append(b["first"] - b["t0"])
                figures["whole"].append(b["whole"] - b["t0"])
                figures["gap"].append(b["gap"])
                figures["flag"].append(b["flag1"] - b["flag0"])
                if args.verbose:
                    where_the_time_went(b)
                # Unflag again so that the next run starts alike, then back to the list.
                d.find_element(By.XPATH, "//button[normalize-space(.)='Unflag']").click()
                wait_for(lambda: d.find_elements(By.XPATH, "//button[normalize-space(.)='Flag']"))
                d.find_element(By.XPATH, "//button[normalize-space(.)='Back']").click()
            results[name] = {k: round(statistics.median(v), 1) for k, v in figures.items()}
            print(name, results[name], flush=True)
    finally:
        run.stop()
        fake.stdin.close()
        xvfb.stop()
    print()
    print(f"{'body':32} {'first painted':>14} {'whole painted':>14} {'longest pause':>14} {'Flag answered':>14} {'page CPU':>10}  (ms, median of {args.runs})")
    for name, r in results.items():
        print(f"{name:32} {r['first']:14.1f} {r['whole']:14.1f} {r['gap']:14.1f} {r['flag']:14.1f} {r['page_cpu']:10.0f}")
    print(f"load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
