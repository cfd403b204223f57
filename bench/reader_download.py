#!/usr/bin/python3
"""A 25 MB attachment handed to the download while the user moves on.

Runs the real program under Xvfb against the fake mail back end, in split
mode: opens a message with a 25 MB attachment, clicks its chip and at once
clicks another message, then reports how long that click took to show the
other message (against the same click without a download running) and how
long the file took to be saved whole. Times are taken by polling through
WebDriver, which adds a few milliseconds of its own.

    /work/tools/isolated /usr/bin/python3 bench/reader_download.py [--runs N]
"""
import argparse
import base64
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from selenium.webdriver.common.by import By  # noqa: E402

from harness import PROGRAM, App, Xvfb  # noqa: E402
from reader_support import Fake, open_folder, open_message  # noqa: E402

SIZE = 25 * 1024 * 1024


def start_backend():
    proc = subprocess.Popen(
        [sys.executable, str(REPO / "tests/fakes/backend/fake_backend.py"), "--port", "0",
         "--exit-on-stdin-eof"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline().split()[1])
    return proc, port


def time_until(predicate, step=0.002, limit=30):
    start = time.monotonic()
    while not predicate():
        if time.monotonic() - start > limit:
            raise RuntimeError("timed out")
        time.sleep(step)
    return (time.monotonic() - start) * 1000


def subject_is(d, text):
    return d.execute_script(
        "const h = document.querySelector('h1.text-xl'); return h ? h.textContent : null") == text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    proc, port = start_backend()

    class B:
        url = f"http://127.0.0.1:{port}"
    fake = Fake(B)
    blob = os.urandom(SIZE)
    tmp = Path(tempfile.mkdtemp())
    xvfb = Xvfb(tmp / "xvfb.log")
    switch_idle, switch_busy, saves = [], [], []
    try:
        for run_no in range(args.runs):
            fake.reset()
            fake.split("vertical")
            fake.emails([
                {"id": 9401, "subject": "Big", "from": "a@x.example", "body_text": "big",
                 "attachments": [{"filename": f"big{run_no}.bin",
                                  "content_type": "application/octet-stream",
                                  "content_base64": base64.b64encode(blob).decode()}]},
                {"id": 9402, "subject": "Other", "from": "b@x.example", "body_text": "other"},
            ])
            work = tmp / f"run{run_no}"
            work.mkdir()
            env = dict(os.environ, DISPLAY=xvfb.display, HOME=str(work / "home"),
                       TESSARIN_DATA_DIR=str(work / "data"), TESSARIN_SERVER_HOST="127.0.0.1",
                       TESSARIN_SERVER_PORT=str(port), TESSARIN_E2E_RUN_DIR=str(work / "run"),
                       NO_AT_BRIDGE="1")
            app = App(PROGRAM, [], env, work).start()
            d = app.driver
            try:
                open_folder(d)
                open_message(d, 9402, ready="Close")
                open_message(d, 9401, ready="big")
                row = d.find_element(By.CSS_SELECTOR, '[data-email-id="9402"]')
                t = time.monotonic()
                row.click()
                switch_idle.append(time_until(lambda: subject_is(d, "Other")))
                open_message(d, 9401, ready="big")
                chip = d.find_element(By.CSS_SELECTOR, "div.bg-gray-50 button")
                row = d.find_element(By.CSS_SELECTOR, '[data-email-id="9402"]')
                t = time.monotonic()
                chip.click()
                # The answer is on its way; the click lands while it is handed over.
                time.sleep(0.15)
                t_click = time.monotonic()
                row.click()
                switch_busy.append(time_until(lambda: subject_is(d, "Other")))
                target = app.downloads / f"big{run_no}.bin"
                time_until(lambda: target.exists() and target.stat().st_size == SIZE,
                           step=0.02, limit=120)
                saves.append((time.monotonic() - t) * 1000)
                assert target.read_bytes() == blob
                del t_click
            finally:
                app.stop()
    finally:
        xvfb.stop()
        proc.stdin.close()
        proc.wait(5)
    med = statistics.median
    print(f"switch to another message, idle:               median {med(switch_idle):.0f} ms "
          f"{[round(x) for x in switch_idle]}")
    print(f"switch to another message, download handed over: median {med(switch_busy):.0f} ms "
          f"{[round(x) for x in switch_busy]}")
    print(f"25 MB attachment saved whole after the chip click: median {med(saves):.0f} ms")


if __name__ == "__main__":
    main()
