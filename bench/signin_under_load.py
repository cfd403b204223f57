#!/usr/bin/python3
"""Whether the user's own sign-in is answered while the listener is under load.

    unshare -n sh -c 'ip link set lo up; exec /usr/bin/python3 bench/signin_under_load.py'
        [--pages 8,16,100,300] [--rounds 30]

Launches the real program under Xvfb and WebDriver against the fake back end.
The window starts a sign-in from its account form, which gives the window's
secret as the back end sees it. Then, from outside, the sign-in redirect
(GET /oauth/callback) and the window's check_oauth_result (with that secret)
are sent `rounds` times each and counted as answered or not, with the median
and worst time of the answered ones: with page GETs held open by a stalled
back end, beside a local flood of idle connections (4 threads opening sockets
that send nothing), and beside 80 threads running foreign sign-ins (calls
without the secret). Goal: every request answered, within a second. Uses port
8080: run it in a network namespace of its own."""
import argparse
import collections
import socket
import statistics
import threading
import time

from bench_harness import REPO, Bench, wait_for
from harness import LISTENER_PORT, port_in_use

PROGRAM = REPO / "build" / "tessarin"
HOST = f"Host: 127.0.0.1:{LISTENER_PORT}\r\n".encode()
CHECK_PATH = b"/api/check_oauth_result1024594664389460135"
START_PATH = b"/api/start_oauth_flow1024594664389460135"


def post(path, body, extra=b""):
    return (b"POST " + path + b" HTTP/1.1\r\n" + HOST + b"X-Request-Client: tessarin-desktop\r\n"
            b"Content-Type: application/json\r\nConnection: close\r\n" + extra +
            b"Content-Length: %d\r\n\r\n" % len(body) + body)


def timed(request):
    """Milliseconds until the whole answer, or None when the connection failed or closed
    without one or the answer was a refusal (403, 503). The redirects of the state "bench"
    record an outcome that the first check then hands out as a 500: that is an answer."""
    start = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=30) as s:
            s.sendall(request)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
    except OSError:
        return None
    if not answer.startswith((b"HTTP/1.1 200 ", b"HTTP/1.1 500 ")):
        return None
    return (time.perf_counter() - start) * 1000


def report(label, requests, rounds):
    for name, request in requests.items():
        got = [timed(request) for _ in range(rounds)]
        ok = sorted(t for t in got if t is not None)
        times = (f"median {statistics.median(ok):.1f} ms, worst {ok[-1]:.1f} ms" if ok
                 else "no answer")
        print(f"{label}, {name}: {len(ok)} of {rounds} answered, {times}", flush=True)


def beside(threads, work):
    """Runs `work(stop)` on `threads` threads while the block runs."""
    stop = threading.Event()
    pool = [threading.Thread(target=work, args=(stop,), daemon=True) for _ in range(threads)]
    for t in pool:
        t.start()
    time.sleep(1.0)
    return stop, pool


def idle_flood(stop):
    """Opens sockets that send nothing, keeping the newest 100 of this thread open."""
    held = collections.deque()
    while not stop.is_set():
        try:
            held.append(socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=5))
        except OSError:
            time.sleep(0.01)
        while len(held) > 100:
            held.popleft().close()
    for s in held:
        s.close()


def foreign_sign_ins(stop):
    """start_oauth_flow calls of another local process: marker and JSON, no secret."""
    body = b'{"provider":"google","email":"m@example.org","display_name":"M"}'
    while not stop.is_set():
        timed(post(START_PATH, body))


def window_secret(bench, run):
    from test_signin import sign_in_from_the_form

    sign_in_from_the_form(run.driver, "robin@gmail.com")

    def started():
        return [r for r in bench.fake.control("GET", "requests")
                if r["function"] == "start_oauth_flow"]
    return wait_for(started, timeout=30, what="the window's start_oauth_flow")[0][
        "headers"]["x-sign-in-secret"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pages", default="8,16,100,300")
    parser.add_argument("--rounds", type=int, default=30)
    opts = parser.parse_args()
    with Bench("signin_under_load", quiet_fake=True, keep=False) as bench:
        run = bench.launch(PROGRAM, TESSARIN_LOG="warn")
        wait_for(lambda: port_in_use(LISTENER_PORT), timeout=30, what="the listener")
        secret = window_secret(bench, run).encode()
        requests = {
            "redirect": b"GET /oauth/callback?state=bench HTTP/1.1\r\n" + HOST +
                        b"Connection: close\r\n\r\n",
            "check_oauth_result": post(CHECK_PATH, b'{"state":"bench"}',
                                       b"X-Sign-In-Secret: " + secret + b"\r\n"),
        }
        report("quiet", requests, opts.rounds)

        stop, pool = beside(4, idle_flood)
        report("4 threads flooding idle connections", requests, opts.rounds)
        stop.set()
        for t in pool:
            t.join()

        stop, pool = beside(80, foreign_sign_ins)
        report("80 threads of foreign sign-ins", requests, opts.rounds)
        stop.set()
        for t in pool:
            t.join()

        bench.fake.control("POST", "stall", {"function": "list_accounts"})
        try:
            for pages in (int(n) for n in opts.pages.split(",") if n):
                held = []
                for _ in range(pages):
                    s = socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=60)
                    s.sendall(b"GET /settings HTTP/1.1\r\n" + HOST + b"\r\n")
                    held.append(s)
                time.sleep(0.5)  # the renders reach the stalled back end
                report(f"{pages} page GETs held", requests, opts.rounds)
                for s in held:
                    s.close()
        finally:
            bench.fake.control("POST", "release", {})


if __name__ == "__main__":
    main()
