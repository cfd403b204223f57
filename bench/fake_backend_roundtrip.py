#!/usr/bin/python3
"""Round trips to the fake mail back end over one reused connection.

    /usr/bin/python3 bench/fake_backend_roundtrip.py [--calls N]

Starts tests/fakes/backend/fake_backend.py, sends N calls of list_accounts
(and N of list_folders) over one keep-alive connection, and prints the
median and 95th percentile of a call's round trip. A fake that sends an
answer's head and body in two segments without TCP_NODELAY stalls every
call on a reused connection by the peer's delayed ACK (about 40 ms)."""
import argparse
import http.client
import json
import statistics
import sys
import time

from bench_harness import FAKE_BACKEND, FakeBackend

sys.path.insert(0, str(FAKE_BACKEND.parent))

import api  # noqa: E402
import seed  # noqa: E402


def path_of(name):
    return next(p for p, (n, _s, _h) in api.BY_PATH.items() if n == name)


def measure(conn, path, body, calls):
    times = []
    data = json.dumps(body).encode()
    for _ in range(calls):
        start = time.perf_counter()
        conn.request("POST", path, body=data, headers={"Content-Type": "application/json"})
        res = conn.getresponse()
        res.read()
        times.append((time.perf_counter() - start) * 1000)
        assert res.status == 200, res.status
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.95) - 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", type=int, default=200)
    opts = parser.parse_args()
    fake = FakeBackend()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", fake.port, timeout=10)
        measure(conn, path_of("list_accounts"), {}, 5)  # warm up
        for name, body in (("list_accounts", {}), ("list_folders", {"account_id": seed.WORK_ID})):
            median, p95 = measure(conn, path_of(name), body, opts.calls)
            print(f"fake back end, reused connection, {name}: median {median:.2f} ms, "
                  f"p95 {p95:.2f} ms ({opts.calls} calls)")
        conn.close()
    finally:
        fake.stop()


if __name__ == "__main__":
    main()
