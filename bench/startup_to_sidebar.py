#!/usr/bin/python3
"""Start-up to the first sidebar with its folder trees, as the whole process.

Each run launches the real program under Xvfb through WebKitWebDriver against
the fake mail back end holding 2 accounts with 50 folders each, and measures
from the request that starts the program (the driver is already listening) to
the moment the page holds every folder link of both trees. The goal is under
600 ms; the figure is the median of the runs.

    /usr/bin/python3 bench/startup_to_sidebar.py [--runs N] [--build DIR]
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

from selenium import webdriver  # noqa: E402

from harness import (LAUNCHER, LISTENER_PORT, Xvfb, _RawCapabilities, free_port,  # noqa: E402
                     port_in_use, wait_for)

FAKE = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"
ACCOUNTS = ("3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10", "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47")
FOLDERS_PER_ACCOUNT = 50
GOAL_MS = 600

# Resolves once both trees show all their links; the page may still be
# loading when the session starts, so the caller retries on failure.
WAIT_FOR_TREES = """
const [want, done] = arguments;
const count = () => document.querySelectorAll('aside nav a').length;
// Answers the wall-clock times (ms since the epoch) of the page's navigation
// start and of the moment the trees were complete.
const stamp = () => [performance.timeOrigin, performance.timeOrigin + performance.now()];
if (count() >= want) { done(stamp()); return; }
new MutationObserver((_, obs) => {
    if (count() >= want) { obs.disconnect(); done(stamp()); }
}).observe(document, {subtree: true, childList: true});
"""


def control(url, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    headers = {"Content-Type": "application/json"} if data is not None else {}
    req = urllib.request.Request(f"{url}/_control/{path}", data=data, method=method,
                                 headers=headers)
    with urllib.request.urlopen(req, timeout=30) as resp:
        return resp.read()


def seed(url):
    control(url, "POST", "reset", {"accounts": 2})
    for account in ACCOUNTS:
        folders = []
        for n in range(FOLDERS_PER_ACCOUNT):
            # A mix of top-level folders and nested ones, as real accounts have.
            name = f"Projects/Project {n}" if n % 3 == 0 else f"Folder {n}"
            folders.append({"name": "INBOX" if n == 0 else name,
                            "folder_type": "Inbox" if n == 0 else "Custom",
                            "total_count": 3, "unread_count": n % 2})
        control(url, "PUT", "store/folders", {"account_id": account, "folders": folders})


def one_run(program, env, workdir):
    port = free_port()
    with open(workdir / "driver.log", "w") as log:
        driver_proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                                       cwd=workdir, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: port_in_use(port), timeout=10, what="WebKitWebDriver")
            caps = {"webkitgtk:browserOptions": {"binary": str(LAUNCHER),
                                                 "args": [str(program)]}}
            started = time.monotonic()
            started_wall = time.time() * 1000
            driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                      options=_RawCapabilities(caps))
            session = (time.monotonic() - started) * 1000
            try:
                driver.set_script_timeout(30)
                want = len(ACCOUNTS) * FOLDERS_PER_ACCOUNT
                deadline = started + 30
                while True:
                    try:
                        origin, trees = driver.execute_async_script(WAIT_FOR_TREES, want)
                        break
                    except Exception:  # noqa: BLE001 - the page was still loading
                        if time.monotonic() > deadline:
                            raise
                        time.sleep(0.005)
                elapsed = (time.monotonic() - started) * 1000
            finally:
                driver.quit()
        finally:
            driver_proc.terminate()
            driver_proc.wait(10)
    wait_for(lambda: not port_in_use(LISTENER_PORT), timeout=15, what="port 8080 to be free")
    # Where the time went: starting the program and the automation session,
    # then the page's own loading, then the interface reading its data.
    return {"total": elapsed, "session": session, "page_start": origin - started_wall,
            "trees_after_page_start": trees - origin}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", default=os.environ.get("TESSARIN_BUILD_DIR", REPO / "build"))
    args = parser.parse_args()
    program = Path(args.build).resolve() / "tessarin"
    if not program.exists():
        sys.exit(f"{program} is not built")

    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        xvfb = Xvfb(tmp / "xvfb.log")
        fake = subprocess.Popen([sys.executable, str(FAKE), "--port", "0", "--exit-on-stdin-eof"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            fake_port = int(fake.stdout.readline().split()[-1])
            url = f"http://127.0.0.1:{fake_port}"
            times = []
            for n in range(args.runs):
                seed(url)
                workdir = tmp / f"run{n}"
                (workdir / "run").mkdir(parents=True)
                env = {k: v for k, v in os.environ.items()
                       if not k.startswith(("TESSARIN_", "WEBKIT_", "GDK_"))}
                env.update(DISPLAY=xvfb.display, NO_COLOR="1", HOME=str(workdir),
                           NO_AT_BRIDGE="1", TESSARIN_DATA_DIR=str(workdir / "data"),
                           TESSARIN_E2E_RUN_DIR=str(workdir / "run"),
                           TESSARIN_SERVER_HOST="127.0.0.1", TESSARIN_SERVER_PORT=str(fake_port),
                           TESSARIN_LOG="warn")
                run = one_run(program, env, workdir)
                times.append(run["total"])
                print(f"run {n + 1}: {run['total']:.0f} ms (session ready {run['session']:.0f} ms, "
                      f"page navigation started {run['page_start']:.0f} ms, trees complete "
                      f"{run['trees_after_page_start']:.0f} ms after that)", flush=True)
        finally:
            fake.stdin.close()
            fake.wait(10)
            xvfb.stop()

    median = statistics.median(times)
    print(f"start to sidebar with {len(ACCOUNTS)} x {FOLDERS_PER_ACCOUNT} folders: "
          f"median {median:.0f} ms, min {min(times):.0f} ms, max {max(times):.0f} ms "
          f"(goal < {GOAL_MS} ms)")


if __name__ == "__main__":
    main()
