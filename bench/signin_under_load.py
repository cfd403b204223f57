#!/usr/bin/python3
"""How long the sign-in's requests wait while page requests hold the listener.

    unshare -n sh -c 'ip link set lo up; exec /usr/bin/python3 bench/signin_under_load.py'
        [--pages 8,16,100,300] [--rounds 5]

Launches the real program under Xvfb against the fake back end with
list_accounts stalled, so that every page render waits for the back end. For
each number of page GETs held open at once it then times, from outside, the
sign-in redirect (GET /oauth/callback) and check_oauth_result, and prints the
median and the worst of each; then the same beside 300 sockets that send
nothing and reconnect whenever the listener closes them. The goal is at most
one second whatever the number. Uses port 8080: run it in a network namespace
of its own."""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from harness import LISTENER_PORT, Xvfb, port_in_use, wait_for  # noqa: E402

FAKE = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"
PROGRAM = REPO / "build" / "tessarin"
HOST = f"Host: 127.0.0.1:{LISTENER_PORT}\r\n".encode()


def control(port, path, body):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        data = json.dumps(body).encode()
        s.sendall(b"POST /_control/%s HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (path.encode(), len(data))
                  + data)
        while s.recv(65536):
            pass


def timed(request):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=120) as s:
        s.sendall(request)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    elapsed = time.perf_counter() - start
    assert answer.startswith(b"HTTP/1.1 "), answer[:100]
    return elapsed * 1000


def measure_beside_idle_sockets(requests, rounds, count=300):
    stop = threading.Event()

    def hold_one():
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=60) as s:
                    s.recv(1)  # until the listener closes it
            except OSError:
                time.sleep(0.01)

    holders = [threading.Thread(target=hold_one, daemon=True) for _ in range(count)]
    for t in holders:
        t.start()
    time.sleep(1.0)
    for name, request in requests.items():
        times = sorted(timed(request) for _ in range(rounds))
        print(f"{count} idle reconnecting sockets, {name}: median "
              f"{statistics.median(times):.1f} ms, worst {times[-1]:.1f} ms ({rounds} rounds)")
    stop.set()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", default="8,16,100,300")
    parser.add_argument("--rounds", type=int, default=5)
    opts = parser.parse_args()
    check = b'{"state":"bench"}'
    requests = {
        "redirect": b"GET /oauth/callback?state=bench HTTP/1.1\r\n" + HOST +
                    b"Connection: close\r\n\r\n",
        "check_oauth_result": b"POST /api/check_oauth_result1024594664389460135 HTTP/1.1\r\n" +
                              HOST + b"X-Request-Client: tessarin-desktop\r\n"
                              b"Content-Type: application/json\r\nConnection: close\r\n"
                              b"Content-Length: %d\r\n\r\n" % len(check) + check,
    }
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        xvfb = Xvfb(tmp / "xvfb.log")
        fake = subprocess.Popen([sys.executable, str(FAKE), "--port", "0", "--exit-on-stdin-eof"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        fake_port = int(fake.stdout.readline().split()[1])
        env = {k: v for k, v in os.environ.items() if not k.startswith(("TESSARIN_", "GDK_"))}
        env.update(DISPLAY=xvfb.display, HOME=str(tmp), NO_AT_BRIDGE="1", TESSARIN_LOG="warn",
                   TESSARIN_DATA_DIR=str(tmp / "data"), TESSARIN_SERVER_HOST="127.0.0.1",
                   TESSARIN_SERVER_PORT=str(fake_port))
        program = subprocess.Popen([str(PROGRAM)], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: port_in_use(LISTENER_PORT), timeout=30, what="the listener")
            control(fake_port, "stall", {"function": "list_accounts"})
            for pages in (int(n) for n in opts.pages.split(",")):
                held = []
                for _ in range(pages):
                    s = socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=60)
                    s.sendall(b"GET /settings HTTP/1.1\r\n" + HOST + b"\r\n")
                    held.append(s)
                time.sleep(0.5)  # the renders reach the stalled back end
                for name, request in requests.items():
                    times = sorted(timed(request) for _ in range(opts.rounds))
                    print(f"{pages} page GETs held, {name}: median {statistics.median(times):.1f}"
                          f" ms, worst {times[-1]:.1f} ms ({opts.rounds} rounds)")
                for s in held:
                    s.close()
            measure_beside_idle_sockets(requests, opts.rounds)
        finally:
            control(fake_port, "release", {})
            program.kill()
            program.wait()
            fake.stdin.close()
            fake.wait(10)
            xvfb.stop()


if __name__ == "__main__":
    main()
