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
import socket
import statistics
import subprocess
import threading
import time

from bench_harness import REPO, Bench, wait_for
from harness import LISTENER_PORT, port_in_use

PROGRAM = REPO / "build" / "tessarin"
HOST = f"Host: 127.0.0.1:{LISTENER_PORT}\r\n".encode()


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
    with Bench("signin_under_load", quiet_fake=True, keep=False) as bench:
        program = subprocess.Popen([str(PROGRAM)], env=bench.env(TESSARIN_LOG="warn"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bench.defer(program.wait)
        bench.defer(program.kill)
        try:
            wait_for(lambda: port_in_use(LISTENER_PORT), timeout=30, what="the listener")
            bench.fake.control("POST", "stall", {"function": "list_accounts"})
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
            bench.fake.control("POST", "release", {})


if __name__ == "__main__":
    main()
