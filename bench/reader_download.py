#!/usr/bin/python3
"""A 25 MB attachment handed to the download while the user moves on.

Runs the real program under Xvfb against the fake mail back end, in split
mode: opens a message with a 25 MB attachment, clicks its chip and at once
clicks another message, then reports how long that click took to be patched
into the page (the pane leaves the big message: "Loading email..." or the
other one) and to show the other message, against the same click without a
download running, and how long the file took to be saved whole. WebDriver's
polling goes through the program's interface thread, so a busy thread shows
in every figure; the polling adds a few milliseconds of its own.

The other message needs an answer of the fake back end, which is slow to give
one while it writes out the 25 MB answer (a Python process): the last figure,
the fake's own get_email time with such a download running, measured without
the program, is the floor of "shown" that is not the program's.

    unshare -n sh -c 'ip link set lo up; exec /usr/bin/python3 bench/reader_download.py [--runs N]'
"""
import argparse
import base64
import json
import os
import statistics
import threading
import time
import urllib.request

from bench_harness import EMAILS_MODULE, Bench, time_until
from harness import PROGRAM
from reader_support import WORK, Fake, open_folder, open_message
from selenium.webdriver.common.by import By

SIZE = 25 * 1024 * 1024


def subject_is(d, text):
    return d.execute_script(
        "const h = document.querySelector('h1.text-xl'); return h ? h.textContent : null") == text


def leaves_big(d):
    return d.execute_script(
        "const h = document.querySelector('h1.text-xl'); return !h || h.textContent !== 'Big'")


def fake_alone(url):
    """The fake's get_email time while it answers the 25 MB attachment, and the time
    of that answer itself."""
    def call(fn, body):
        req = urllib.request.Request(f"{url}/api/{fn}{EMAILS_MODULE}",
                                     data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        t = time.monotonic()
        answer = urllib.request.urlopen(req, timeout=60).read()
        return (time.monotonic() - t) * 1000, answer
    attachment_id = json.loads(call("list_attachments", {"account_id": WORK, "email_id": 9401})[1])[0]["id"]
    answer = []
    th = threading.Thread(target=lambda: answer.append(call(
        "get_attachment_with_data", {"account_id": WORK, "attachment_id": attachment_id})[0]))
    th.start()
    time.sleep(0.15)
    took = call("get_email", {"account_id": WORK, "email_id": 9402})[0]
    th.join()
    return took, answer[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    blob = os.urandom(SIZE)
    switch_idle, switch_busy, patch_idle, patch_busy, saves, fake_only = [], [], [], [], [], []
    with Bench("reader_download") as bench:
        fake = Fake(bench.fake)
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
            app = bench.launch(PROGRAM, workdir=bench.tmp / f"run{run_no}")
            d = app.driver
            try:
                open_folder(d)
                open_message(d, 9402, ready="Close")
                open_message(d, 9401, ready="big")
                row = d.find_element(By.CSS_SELECTOR, '[data-email-id="9402"]')
                t = time.monotonic()
                row.click()
                patch_idle.append(time_until(lambda: leaves_big(d)))
                switch_idle.append((time.monotonic() - t) * 1000 +
                                   time_until(lambda: subject_is(d, "Other")))
                open_message(d, 9401, ready="big")
                chip = d.find_element(By.CSS_SELECTOR, "div.bg-gray-50 button")
                row = d.find_element(By.CSS_SELECTOR, '[data-email-id="9402"]')
                t = time.monotonic()
                chip.click()
                # The answer is on its way; the click lands while it is handed over.
                time.sleep(0.15)
                t_click = time.monotonic()
                row.click()
                patch_busy.append(time_until(lambda: leaves_big(d)))
                switch_busy.append((time.monotonic() - t_click) * 1000 +
                                   time_until(lambda: subject_is(d, "Other")))
                target = app.downloads / f"big{run_no}.bin"
                time_until(lambda: target.exists() and target.stat().st_size == SIZE,
                           step=0.02, limit=120)
                saves.append((time.monotonic() - t) * 1000)
                assert target.read_bytes() == blob
            finally:
                bench.stop_app(app)
            fake_only.append(fake_alone(bench.fake.url))
    med = statistics.median
    def line(what, xs):
        print(f"{what:<58} median {med(xs):5.0f} ms {[round(x) for x in xs]}")
    line("click on another message patched, idle:", patch_idle)
    line("click on another message patched, during the download:", patch_busy)
    line("other message shown, idle:", switch_idle)
    line("other message shown, during the download:", switch_busy)
    line("the fake's own get_email during the download (floor):", [x[0] for x in fake_only])
    line("the fake's own 25 MB answer, alone:", [x[1] for x in fake_only])
    line("25 MB attachment saved whole after the chip click:", saves)


if __name__ == "__main__":
    main()
