"""The fake back end as the window tests drive it: its control API (reset,
failures, delays) and direct calls of its functions. A test module subclasses
`FakeControl` for the look-ups of its own and makes its `fake` fixture with
`fake_fixture`."""
import json
import urllib.request

import pytest


class FakeControl:
    def __init__(self, backend):
        self.url = backend.url
        self.backend = backend

    def _send(self, method, path, body):
        data = None if body is None else json.dumps(body).encode()
        headers = {"Content-Type": "application/json"} if data is not None else {}
        req = urllib.request.Request(self.url + path, data=data, method=method, headers=headers)
        with urllib.request.urlopen(req, timeout=30) as resp:
            text = resp.read()
        return json.loads(text) if text else None

    def control(self, method, path, body=None):
        return self._send(method, "/_control/" + path, body)

    def reset(self, **knobs):
        self.control("POST", "reset", knobs)

    def fail(self, function, message="mailbox locked", status=500, times=None):
        body = {"function": function, "status": status, "message": message}
        if times is not None:
            body["times"] = times
        self.control("POST", "fail", body)

    def delay(self, function, ms, times=None):
        body = {"function": function, "ms": ms}
        if times is not None:
            body["times"] = times
        self.control("POST", "delay", body)


def fake_fixture(cls):
    """A `fake` fixture that hands out a `cls` on a freshly reset store."""

    @pytest.fixture
    def fake(backend):
        if backend is None:
            pytest.skip("the fake back end is not there")
        f = cls(backend)
        f.reset()
        yield f
        f.reset()

    return fake
