#!/usr/bin/python3
"""Start-up to the first sidebar with its folder trees, as the whole process.

Each run launches the real program under Xvfb against the fake mail back end
holding 2 accounts with 50 folders each. The goal is under 600 ms; the figure
is the median of the runs.

By default the program is started directly, as a user starts it, and the run
ends when both the interface page has loaded (the program's debug event
"interface page loaded") and the back end has been asked for both folder
lists; the sidebar's trees are drawn in the flush that follows the answers.

With --webdriver the program is started through WebKitWebDriver instead, and
the run ends when the page itself holds every folder link of both trees. The
automation session adds its own start-up (the view is created only when the
session asks for it), so this figure is higher.

    /usr/bin/python3 bench/startup_to_sidebar.py [--runs N] [--build DIR] [--webdriver]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime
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


def direct_run(program, env, workdir, url):
    """Milliseconds from launch to the page loaded and both folder lists asked for."""
    env = dict(env, TESSARIN_LOG="tessarin::main=debug")
    stdout = workdir / "stdout.log"
    with open(stdout, "w") as out:
        started = time.time()
        proc = subprocess.Popen([str(program)], env=env, cwd=workdir, stdout=out,
                                stderr=subprocess.DEVNULL)
        try:
            def done():
                if "interface page loaded" not in stdout.read_text():
                    return None
                asked = [r for r in json.loads(control(url, "GET", "requests"))
                         if r["function"] == "list_folders_local"]
                return asked if len(asked) >= len(ACCOUNTS) else None
            asked = wait_for(done, timeout=30, interval=0.005, what="the sidebar's folder reads")
        finally:
            proc.kill()
            proc.wait()
    loaded_line = next(line for line in stdout.read_text().splitlines() if "interface page loaded" in line)
    loaded = datetime.fromisoformat(loaded_line.split()[0].replace("Z", "+00:00")).timestamp()
    folders = max(r["received_at"] for r in asked[:len(ACCOUNTS)])
    wait_for(lambda: not port_in_use(LISTENER_PORT), timeout=15, what="port 8080 to be free")
    return {"total": (max(loaded, folders) - started) * 1000, "page": (loaded - started) * 1000,
            "folders": (folders - started) * 1000}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--build", default=os.environ.get("TESSARIN_BUILD_DIR", REPO / "build"))
    parser.add_argument("--webdriver", action="store_true")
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
                control(url, "POST", "requests/clear")
                if args.webdriver:
                    run = one_run(program, env, workdir)
                    print(f"run {n + 1}: {run['total']:.0f} ms (session ready {run['session']:.0f} ms, "
                          f"page navigation started {run['page_start']:.0f} ms, trees complete "
                          f"{run['trees_after_page_start']:.0f} ms after that)", flush=True)
                else:
                    run = direct_run(program, env, workdir, url)
                    print(f"run {n + 1}: {run['total']:.0f} ms (page loaded {run['page']:.0f} ms, "
                          f"folder lists asked for {run['folders']:.0f} ms)", flush=True)
                times.append(run["total"])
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
