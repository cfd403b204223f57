#!/usr/bin/python3
"""Whether the interface process gives memory back after big payloads.

The program runs under Xvfb through WebKitWebDriver against the fake mail back
end. It goes through four pages one after the other, each with a big payload:
a 1 MB HTML message, a 20 MB attachment downloaded, a message with a 10 MB
attachment forwarded and sent, and a saved search of 5,000 rows. For each it
reports the program's RSS (the interface process, not the web process) before
the page, the highest RSS sampled while on it, and 10 s after leaving it for
the folder list.

    /usr/bin/python3 bench/large_mail_memory.py [--build DIR]
"""
import argparse
import base64
import os
import subprocess
import threading
import time
from pathlib import Path

from bench_harness import MB, REPO, WORK, Bench, paragraphs, rss_kib, wait_for
from selenium.webdriver.common.by import By

ARCHIVE = 6


def rss_mb(pid):
    return rss_kib(pid) / 1024


def resident_by_mapping(pid):
    """Resident KiB per mapping (start address and name) from /proc/PID/smaps."""
    out, key = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if "-" in parts[0] and not parts[0].endswith(":"):
                key = f"{parts[0].split('-')[0]} {parts[5] if len(parts) > 5 else '[anon]'}"
            elif parts[0] == "Rss:":
                out[key] = int(parts[1])
    return out


class Peak:
    """The highest RSS of `pid` while the block runs, sampled every 20 ms."""

    def __init__(self, pid):
        self.pid, self.peak, self._stop = pid, 0.0, threading.Event()

    def __enter__(self):
        def sample():
            while not self._stop.is_set():
                self.peak = max(self.peak, rss_mb(self.pid))
                time.sleep(0.02)
        self._thread = threading.Thread(target=sample, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


BODY_ENDED = """
const host = document.querySelector('[data-tessarin-shadow]');
if (!host || !host.shadowRoot) return false;
let n = host.shadowRoot;
for (;;) { let c = n.lastChild; while (c && c.nodeType === 8) c = c.previousSibling; if (!c) break; n = c; }
return n.textContent.includes('END-MARK');"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=str(REPO / "build"))
    ap.add_argument("--settle", type=float, default=10.0)
    ap.add_argument("--only", help="only the pages whose name holds this text")
    ap.add_argument("--maps", action="store_true",
                    help="also the mappings whose resident size grew most over each page")
    ap.add_argument("--heaptrack", metavar="FILE",
                    help="record the program's allocations with heaptrack into FILE.zst from the "
                         "first page on, and end the program (SIGKILL) right after the last page, "
                         "so that what heaptrack_print calls leaked is what the pages left behind")
    args = ap.parse_args()
    rows = []
    with Bench("large_mail_memory") as bench:
        control = bench.fake.control
        control("POST", "reset", {"inbox_messages": 5000})
        control("PUT", "store/filters", {"account_id": WORK, "filters": [
            {"id": 50, "name": "Everything", "match_type": "all", "conditions": []}]})
        control("PUT", "store/emails", {"folder_id": ARCHIVE, "emails": [
            {"id": 9701, "subject": "One megabyte", "from": "big@x.example",
             "body_html": paragraphs(1 * MB)},
            {"id": 9702, "subject": "Download", "from": "big@x.example", "body_text": "see attached",
             "attachments": [{"filename": "twenty.bin", "content_type": "application/octet-stream",
                              "content_base64": base64.b64encode(os.urandom(20 * MB)).decode()}]},
            {"id": 9703, "subject": "Forward me", "from": "big@x.example", "body_text": "see attached",
             "attachments": [{"filename": "ten.bin", "content_type": "application/octet-stream",
                              "content_base64": base64.b64encode(os.urandom(10 * MB)).decode()}]},
        ]})
        run = bench.launch(Path(args.build).resolve() / "tessarin")
        d = run.driver
        pid = run.program_pid()
        folder = f"aside a[href='/account/{WORK}/folder/{ARCHIVE}']"

        def to_folder():
            wait_for(lambda: d.find_elements(By.CSS_SELECTOR, folder), timeout=30)
            d.find_element(By.CSS_SELECTOR, folder).click()
            wait_for(lambda: d.find_elements(By.CSS_SELECTOR, '[data-email-id="9701"]'), timeout=60)

        def open_row(email_id, subject):
            d.find_element(By.CSS_SELECTOR, f'[data-email-id="{email_id}"]').click()
            wait_for(lambda: d.execute_script(
                "const h = document.querySelector('h1.text-xl'); return h && h.textContent")
                == subject, timeout=60)

        def button(label):
            return wait_for(lambda: d.find_element(
                By.XPATH, f"//button[normalize-space(.)='{label}']"), timeout=60)

        def step(name, act):
            if args.only and args.only not in name:
                return
            to_folder()
            time.sleep(args.settle)
            before = rss_mb(pid)
            maps_before = resident_by_mapping(pid)
            with Peak(pid) as peak:
                act()
                to_folder()
                time.sleep(args.settle)
            after = rss_mb(pid)
            rows.append((name, before, peak.peak, after))
            if args.maps:
                grown = resident_by_mapping(pid)
                for key in grown:
                    grown[key] -= maps_before.get(key, 0)
                for key, kib in sorted(grown.items(), key=lambda kv: -kv[1])[:5]:
                    print(f"  {kib / 1024:+8.1f} MB  {key}", flush=True)
            print(f"{name}: before {before:.0f} MB, peak {peak.peak:.0f} MB, "
                  f"{args.settle:g} s after leaving {after:.0f} MB", flush=True)

        to_folder()
        start = rss_mb(pid)
        if args.heaptrack:
            tracer = subprocess.Popen(["heaptrack", "-o", args.heaptrack, "-p", str(pid)])
            # heaptrack reports itself attached on its output; a few seconds cover it.
            time.sleep(5)

        def one_mb():
            open_row(9701, "One megabyte")
            wait_for(lambda: d.execute_script(BODY_ENDED), timeout=120)

        def download():
            open_row(9702, "Download")
            chip = wait_for(lambda: d.find_element(By.CSS_SELECTOR, "div.bg-gray-50 button"), timeout=30)
            chip.click()
            target = run.downloads / "twenty.bin"
            wait_for(lambda: target.exists() and target.stat().st_size == 20 * MB, timeout=120)

        def forward_and_send():
            open_row(9703, "Forward me")
            button("Forward").click()
            wait_for(lambda: "ten.bin" in d.find_element(By.TAG_NAME, "main").text, timeout=120)
            to = d.find_element(By.CSS_SELECTOR, "main input[type='text'], main input:not([type])")
            to.send_keys("someone@x.example")
            button("Send").click()
            wait_for(lambda: any(r["function"] == "send_email"
                                 for r in control("GET", "requests") or []), timeout=120)
            wait_for(lambda: not d.find_elements(By.XPATH, "//button[normalize-space(.)='Send']"),
                     timeout=60)

        def saved_search():
            d.get(f"tessarin://app/account/{WORK}/filter/50")
            wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, "main [data-email-id]")) > 20,
                     timeout=120)
            time.sleep(1)

        step("1 MB HTML message", one_mb)
        step("20 MB download", download)
        step("forward and send of a 10 MB attachment", forward_and_send)
        step("saved search of 5,000 rows", saved_search)
        end = rss_mb(pid)
        if args.heaptrack:
            os.kill(pid, 9)
            tracer.wait(120)
            print(f"heaptrack_print {args.heaptrack}.zst")
            return
        # What the allocator still keeps: the same process after one more trim,
        # made from outside. Close to `end`, what remains is memory in use.
        subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int) malloc_trim(0)"],
                       capture_output=True, timeout=120)
        trimmed = rss_mb(pid)
    print()
    print(f"folder list at the start: {start:.0f} MB; after all four pages: {end:.0f} MB; "
          f"after one more malloc_trim from outside: {trimmed:.0f} MB")
    print(f"{'page':42} {'before':>8} {'peak':>8} {'after':>8}  (RSS, MB)")
    for name, before, peak, after in rows:
        print(f"{name:42} {before:8.0f} {peak:8.0f} {after:8.0f}")


if __name__ == "__main__":
    main()
