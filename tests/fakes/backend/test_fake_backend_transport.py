"""How the fake mail back end writes its answers on the wire. An answer in two sends without
TCP_NODELAY stalls each call of a reused connection until the client's delayed ACK; its timing
is measured by bench/fake_backend_roundtrip.py, and this test checks the cause stays gone."""

import http.client
import json
import os
import socket
import sys
import threading
from http.server import ThreadingHTTPServer

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import api  # noqa: E402
import fake_backend  # noqa: E402


class _RecordingWriter:
    """Stands for the handler's unbuffered socket writer: each write is one send."""

    def __init__(self, inner, sends):
        self._inner = inner
        self._sends = sends

    def write(self, data):
        self._sends.append(bytes(data))
        return self._inner.write(data)

    def flush(self):
        self._inner.flush()


class _Recording(fake_backend.Handler):
    connections = []  # (TCP_NODELAY of the accepted socket, the sends on it)

    def setup(self):
        super().setup()
        sends = []
        nodelay = self.request.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY)
        _Recording.connections.append((nodelay, sends))
        self.wfile = _RecordingWriter(self.wfile, sends)


@pytest.fixture
def recorded():
    _Recording.state = fake_backend.State()
    _Recording.connections = []
    server = ThreadingHTTPServer(("127.0.0.1", 0), _Recording)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield server.server_address[1]
    server.shutdown()
    server.server_close()


def path_of(name):
    return next(p for p, (n, _s, _h) in api.BY_PATH.items() if n == name)


def test_answers_on_a_reused_connection_leave_in_one_send_without_nagle(recorded):
    conn = http.client.HTTPConnection("127.0.0.1", recorded, timeout=10)
    calls = [("POST", path_of("list_accounts"), b"{}"),            # JSON answer
             ("POST", path_of("list_accounts"), b"{}"),
             ("GET", path_of("list_accounts"), None),               # 405 with Allow
             ("POST", "/api/nowhere", b""),                          # 404
             ("POST", "/_control/reset", b"{}")]                     # control answer
    bodies = []
    for method, path, body in calls:
        conn.request(method, path, body=body)
        res = conn.getresponse()
        bodies.append(res.read())
        assert not res.will_close
    conn.close()

    assert len(_Recording.connections) == 1, "the connection was reused"
    nodelay, sends = _Recording.connections[0]
    assert nodelay != 0
    assert len(sends) == len(calls)
    for send, body in zip(sends, bodies):
        head, sep, rest = send.partition(b"\r\n\r\n")
        assert head.startswith(b"HTTP/1.1 ") and sep
        assert rest == body
    assert json.loads(bodies[0]) == json.loads(bodies[1])
