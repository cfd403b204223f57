#!/usr/bin/python3
"""Fake mail back end for Tessarin's tests, benchmarks and demo run.

    python3 fake_backend.py --port N      (N = 0 picks a free port)

Listens on 127.0.0.1 only and prints "PORT <n>" once it listens. Answers the back-end functions
under /api/ from an in-memory store and offers a control API under /_control/ (see
tests/fakes/README.md). Standard library only."""

import argparse
import base64
import binascii
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import api  # noqa: E402
import args as arguments  # noqa: E402
import seed  # noqa: E402
import tables  # noqa: E402
from store import ApiError  # noqa: E402


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


class StallTicket:
    def __init__(self, function):
        self.function = function
        self.outcome = None  # "release" or "drop"


class State:
    """Everything the handlers share. `lock` guards the store, the faults and the log."""

    def __init__(self):
        self.lock = threading.Condition(threading.RLock())
        self.reset({})

    def reset(self, knobs):
        store = seed.build(knobs)
        with self.lock:
            self.store = store
            self.requests = []
            self.fails = {}
            self.delays = {}
            self.stalls = set()
            self.cookie = None
            for t in getattr(self, "tickets", []):
                t.outcome = "drop"
            self.tickets = []
            self.lock.notify_all()

    def record(self, entry):
        with self.lock:
            entry["seq"] = len(self.requests) + 1
            entry["received_at"] = time.time()
            self.requests.append(entry)

    @staticmethod
    def _take(table, name):
        rule = table.get(name)
        if rule is None:
            return None
        if rule.get("times") is not None:
            rule["times"] -= 1
            if rule["times"] <= 0:
                del table[name]
        return rule

    def take_fail(self, name):
        with self.lock:
            return self._take(self.fails, name)

    def take_delay(self, name):
        with self.lock:
            rule = self._take(self.delays, name)
            return rule["ms"] if rule else 0

    def take_cookie(self):
        with self.lock:
            cookie, self.cookie = self.cookie, None
            return cookie

    def wait_if_stalled(self, name):
        """False when the request must go unanswered (the fake was reset meanwhile)."""
        with self.lock:
            if name not in self.stalls:
                return True
            ticket = StallTicket(name)
            self.tickets.append(ticket)
            while ticket.outcome is None:
                self.lock.wait()
            return ticket.outcome == "release"

    def release(self, name):
        with self.lock:
            if name is None:
                self.stalls.clear()
            else:
                self.stalls.discard(name)
            for t in self.tickets:
                if name is None or t.function == name:
                    t.outcome = "release"
            self.tickets = [t for t in self.tickets if t.outcome is None]
            self.lock.notify_all()


def _function_name(body):
    name = body.get("function") if isinstance(body, dict) else None
    if name not in api.NAMES:
        raise tables.ControlError(f"unknown function {name!r}")
    return name


def _times(body):
    times = body.get("times")
    if times is not None and (not isinstance(times, int) or isinstance(times, bool)
                              or times < 1):
        raise tables.ControlError("times must be a positive integer")
    return times


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeMailBackend/1"
    state = None  # set by main()
    verbose = False
    # An answer's last segment must not wait for the client's ACK of the one
    # before (Nagle against a delayed ACK: about 40 ms per call on a reused
    # connection).
    disable_nagle_algorithm = True

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if self.verbose:
            sys.stderr.write("fake_backend: " + (format % args) + "\n")

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def do_PATCH(self):
        self.dispatch("PATCH")

    # -- plumbing ----------------------------------------------------------------------------

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            out = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(out)
                out += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, status, body=b"", content_type=None, cookie=None, extra=()):
        self.send_response(status)
        if body and content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if cookie is not None:
            self.send_header("Set-Cookie", f"{cookie['name']}={cookie['value']}; Path=/")
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers(body if self.command != "HEAD" else b"")

    def end_headers(self, body=b""):
        """Ends the head and sends it with `body` in one write, so that an answer leaves as
        one send and never in two segments."""
        self._headers_buffer.append(b"\r\n" + body)
        self.flush_headers()

    def dispatch(self, method):
        path = self.path.split("?", 1)[0]
        body = self.read_body()
        if path.startswith("/_control/"):
            self.control(method, path[len("/_control/"):], body)
        else:
            self.backend(method, path, body)

    # -- back-end functions ------------------------------------------------------------------

    def backend(self, method, path, body):
        entry = api.BY_PATH.get(path)
        name = entry[0] if entry else None
        headers = {}
        for k, v in self.headers.items():
            k = k.lower()
            headers[k] = f"{headers[k]}, {v}" if k in headers else v
        self.state.record({
            "method": method,
            "path": self.path,
            "function": name,
            "headers": headers,
            "body": body.decode("utf-8", errors="replace"),
            "body_base64": base64.b64encode(body).decode("ascii"),
        })
        if entry is None:
            self.answer(404, b"Not Found", "text/plain; charset=utf-8")
            return
        if method != "POST":
            self.answer(405, b"Method Not Allowed", "text/plain; charset=utf-8",
                        extra=[("Allow", "POST")])
            return
        if not self.state.wait_if_stalled(name):
            self.close_connection = True
            return
        ms = self.state.take_delay(name)
        if ms:
            time.sleep(ms / 1000)
        fault = self.state.take_fail(name)
        if fault is not None and fault.get("drop"):
            # No answer at all, as from a back end that went away.
            self.close_connection = True
            return
        if fault is not None:
            self.answer_fault(fault)
            return
        _name, schema, handler = entry
        try:
            with self.state.lock:
                # The sign-in calls pass the window's secret on to the listener.
                self.state.store.call_headers = headers
                result = handler(self.state.store, arguments.read(body, schema))
        except ApiError as e:
            self.answer_error(e.status, e.message, e.status, e.data)
            return
        cookie = self.state.take_cookie()
        if result is api.UNIT:
            self.answer(200, cookie=cookie)
        else:
            self.answer(200, compact(result), "application/json", cookie)

    def answer_error(self, status, message, code, data=ApiError.NO_DATA):
        reply = {"message": message, "code": code}
        if data is not ApiError.NO_DATA:
            reply["data"] = data
        self.answer(status, compact(reply), "application/json", self.state.take_cookie())

    def answer_fault(self, fault):
        cookie = self.state.take_cookie()
        if "raw_body_base64" in fault:
            self.answer(fault["status"], base64.b64decode(fault["raw_body_base64"]),
                        "text/plain", cookie)
        elif "raw_body" in fault:
            self.answer(fault["status"], fault["raw_body"].encode("utf-8"),
                        "text/plain; charset=utf-8", cookie)
        else:
            reply = {"message": fault.get("message", "injected failure"),
                     "code": fault.get("code", fault["status"])}
            if "data" in fault:
                reply["data"] = fault["data"]
            self.answer(fault["status"], compact(reply), "application/json", cookie)

    # -- control API -------------------------------------------------------------------------

    def control(self, method, path, raw):
        try:
            body = json.loads(raw.decode("utf-8")) if raw.strip() else None
        except ValueError as e:
            self.answer(400, compact({"error": f"body is not JSON: {e}"}), "application/json")
            return
        try:
            result = self.control_call(method, path, body)
        except tables.ControlError as e:
            self.answer(400, compact({"error": str(e)}), "application/json")
            return
        except ValueError as e:
            self.answer(400, compact({"error": str(e)}), "application/json")
            return
        except LookupError:
            self.answer(404, compact({"error": f"unknown control call {method} /_control/{path}"}),
                        "application/json")
            return
        self.answer(200, compact({"ok": True} if result is None else result), "application/json")

    def control_call(self, method, path, body):
        st = self.state
        if (method, path) == ("POST", "reset"):
            st.reset(tables.knobs(body))
            return None
        if (method, path) == ("GET", "requests"):
            with st.lock:
                return list(st.requests)
        if (method, path) in (("DELETE", "requests"), ("POST", "clear_requests"),
                              ("POST", "requests/clear")):
            with st.lock:
                st.requests = []
            return None
        if (method, path) == ("POST", "fail"):
            return self.control_fail(body or {})
        if (method, path) == ("POST", "delay"):
            body = body or {}
            name = _function_name(body)
            ms = body.get("ms")
            if not isinstance(ms, (int, float)) or isinstance(ms, bool) or ms < 0:
                raise tables.ControlError("ms must be a number >= 0")
            with st.lock:
                st.delays[name] = {"ms": ms, "times": _times(body)}
            return None
        if (method, path) == ("POST", "stall"):
            name = _function_name(body or {})
            with st.lock:
                st.stalls.add(name)
            return None
        if (method, path) == ("POST", "release"):
            body = body or {}
            st.release(_function_name(body) if body.get("function") is not None else None)
            return None
        if (method, path) == ("POST", "set_cookie"):
            body = body or {}
            if not isinstance(body.get("name"), str) or not isinstance(body.get("value"), str):
                raise tables.ControlError("set_cookie needs {\"name\": text, \"value\": text}")
            with st.lock:
                st.cookie = {"name": body["name"], "value": body["value"]}
            return None
        if (method, path) == ("POST", "complete_oauth"):
            body = body or {}
            with st.lock:
                return api.complete_oauth(st.store, body.get("state"), body.get("error"))
        if (method, path) == ("GET", "store"):
            with st.lock:
                return tables.dump(st.store)
        if method == "PUT" and path.startswith("store/") and path[6:] in tables.PUT:
            with st.lock:
                return tables.PUT[path[6:]](st.store, body)
        raise LookupError(path)

    def control_fail(self, body):
        name = _function_name(body)
        status = body.get("status", 500)
        if not isinstance(status, int) or isinstance(status, bool) or not 100 <= status <= 599:
            raise tables.ControlError("status must be an HTTP status number")
        rule = {"status": status, "times": _times(body)}
        for key in ("message", "code", "data", "raw_body", "raw_body_base64", "drop"):
            if key in body:
                rule[key] = body[key]
        if not isinstance(rule.get("drop", False), bool):
            raise tables.ControlError("drop must be true or false")
        if "raw_body" in rule and not isinstance(rule["raw_body"], str):
            raise tables.ControlError("raw_body must be a text")
        if "raw_body_base64" in rule:
            try:
                base64.b64decode(rule["raw_body_base64"], validate=True)
            except (binascii.Error, TypeError, ValueError):
                raise tables.ControlError("raw_body_base64 is not Base64") from None
        with self.state.lock:
            self.state.fails[name] = rule
        return None


def watch_stdin():
    """Ends the process when the launcher's pipe closes, even if the launcher was killed."""
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--exit-on-stdin-eof", action="store_true",
                        help="exit when standard input closes (used by the test launcher)")
    parser.add_argument("--verbose", action="store_true", help="log each request on stderr")
    opts = parser.parse_args()

    Handler.state = State()
    Handler.verbose = opts.verbose
    server = ThreadingHTTPServer(("127.0.0.1", opts.port), Handler)
    server.daemon_threads = True
    if opts.exit_on_stdin_eof:
        threading.Thread(target=watch_stdin, daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
