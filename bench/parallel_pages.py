#!/usr/bin/python3
"""What many page requests sent at once get from the listener.

    unshare -n sh -c 'ip link set lo up; exec /usr/bin/python3 bench/parallel_pages.py'
        [--requests 500] [--path /settings] [--rounds 3]

Starts the real program under Xvfb against the fake back end, then sends
`requests` GETs of `path`, each on a connection of its own, at once (the
threads are released together by a barrier, then each connects and sends)
and counts the answers by status, per round. Uses port 8080: run
it in a network namespace of its own."""
import argparse
import collections
import socket
import subprocess
import threading

from bench_harness import REPO, Bench, wait_for
from harness import LISTENER_PORT, port_in_use

PROGRAM = REPO / "build" / "tessarin"


def one(request, barrier, out):
    try:
        barrier.wait()
        with socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=60) as s:
            s.sendall(request)
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        out.append(answer.split(b" ", 2)[1].decode() if answer.startswith(b"HTTP/1.1 ")
                   else "no answer")
    except (OSError, threading.BrokenBarrierError) as e:
        out.append(type(e).__name__)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requests", type=int, default=500)
    parser.add_argument("--path", default="/settings")
    parser.add_argument("--rounds", type=int, default=3)
    opts = parser.parse_args()
    request = (f"GET {opts.path} HTTP/1.1\r\nHost: 127.0.0.1:{LISTENER_PORT}\r\n"
               "Connection: close\r\n\r\n").encode()
    with Bench("parallel_pages", quiet_fake=True, keep=False) as bench:
        program = subprocess.Popen([str(PROGRAM)], env=bench.env(TESSARIN_LOG="warn"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bench.defer(program.wait)
        bench.defer(program.kill)
        wait_for(lambda: port_in_use(LISTENER_PORT), timeout=30, what="the listener")
        for round_ in range(opts.rounds):
            barrier = threading.Barrier(opts.requests)
            out = []
            threads = [threading.Thread(target=one, args=(request, barrier, out))
                       for _ in range(opts.requests)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            counts = collections.Counter(out)
            print(f"round {round_ + 1}: {opts.requests} parallel GET {opts.path}: " +
                  ", ".join(f"{n} {status}" for status, n in sorted(counts.items())), flush=True)


if __name__ == "__main__":
    main()
