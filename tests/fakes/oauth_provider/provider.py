#!/usr/bin/python3
"""Stand-in for the outside services of a sign-in, for the program's test build.

    python3 provider.py --port N      (0 picks a free port; prints "PORT <n>")

Serves on 127.0.0.1 only (standard library only):

- GET  /<google|microsoft>/authorize?...   the provider's authorization page: it approves at
       once and redirects the browser to the request's redirect_uri with a fresh code and the
       state (or with error/error_description after POST /_control/deny).
- POST /<google|microsoft>/token            the token endpoint: checks HTTP Basic client
       authentication, the code, the redirect address and the PKCE verifier against the S256
       challenge of the authorization request, then answers access and refresh tokens (or what
       POST /_control/token_fail set).
- GET  /ispdb/v1.1/<domain>                 an autoconfiguration document naming
       imap.<domain> and smtp.<domain> (404 for domains listed by POST /_control/ispdb_missing).

Control: POST /_control/reset, GET /_control/requests, POST /_control/token_fail {"status",
"body"}, POST /_control/deny {"error", "description"}, POST /_control/ispdb_missing {"domains"}.
The expected client credentials come from --client-id and --client-secret."""

import argparse
import base64
import hashlib
import json
import secrets
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

AUTOCONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <emailProvider id="{domain}">
    <incomingServer type="imap">
      <hostname>imap.{domain}</hostname>
      <port>993</port>
      <socketType>SSL</socketType>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.{domain}</hostname>
      <port>465</port>
      <socketType>SSL</socketType>
    </outgoingServer>
  </emailProvider>
</clientConfig>
"""


class State:
    def __init__(self, client_id, client_secret):
        self.lock = threading.Lock()
        self.client_id = client_id
        self.client_secret = client_secret
        self.reset()

    def reset(self):
        self.codes = {}  # code -> (challenge, method, client_id, redirect_uri)
        self.requests = []
        self.token_fail = None
        self.deny = None
        self.ispdb_missing = set()


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = None

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def answer(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        if body:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def record(self, body=""):
        with self.state.lock:
            self.state.requests.append({
                "method": self.command, "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body})

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        if url.path == "/_control/requests":
            with self.state.lock:
                self.answer(200, json.dumps(self.state.requests))
            return
        self.record()
        if len(parts) == 2 and parts[0] in ("google", "microsoft") and parts[1] == "authorize":
            self.authorize(urllib.parse.parse_qs(url.query))
        elif len(parts) == 3 and parts[:2] == ["ispdb", "v1.1"]:
            domain = parts[2]
            if domain in self.state.ispdb_missing:
                self.answer(404, "not found", "text/plain")
            else:
                self.answer(200, AUTOCONFIG.format(domain=domain), "application/xml")
        else:
            self.answer(404, "not found", "text/plain")

    def authorize(self, q):
        one = {k: v[0] for k, v in q.items()}
        redirect = one.get("redirect_uri")
        if not redirect or "state" not in one:
            self.answer(400, "redirect_uri and state are required", "text/plain")
            return
        with self.state.lock:
            deny = self.state.deny
            if deny is None:
                code = "code-" + secrets.token_urlsafe(12)
                self.state.codes[code] = (one.get("code_challenge"), one.get("code_challenge_method"),
                                          one.get("client_id"), redirect)
        if deny is not None:
            params = {"state": one["state"], "error": deny["error"]}
            if deny.get("description") is not None:
                params["error_description"] = deny["description"]
        else:
            params = {"code": code, "state": one["state"]}
        self.answer(302, headers=[("Location", redirect + "?" + urllib.parse.urlencode(params))])

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode("utf-8") if length else ""
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith("/_control/"):
            self.control(url.path[len("/_control/"):], json.loads(raw) if raw.strip() else {})
            return
        self.record(raw)
        parts = url.path.strip("/").split("/")
        if len(parts) == 2 and parts[0] in ("google", "microsoft") and parts[1] == "token":
            self.token(raw)
        else:
            self.answer(404, "not found", "text/plain")

    def token_error(self, error, description):
        self.answer(400, json.dumps({"error": error, "error_description": description}))

    def token(self, raw):
        with self.state.lock:
            fail = self.state.token_fail
        if fail is not None:
            self.answer(fail.get("status", 400), fail.get("body", ""),
                        fail.get("content_type", "application/json"))
            return
        expected = f"{urllib.parse.quote_plus(self.state.client_id)}:" \
                   f"{urllib.parse.quote_plus(self.state.client_secret)}"
        auth = self.headers.get("Authorization", "")
        if auth != "Basic " + base64.b64encode(expected.encode()).decode():
            self.token_error("invalid_client", "client authentication failed")
            return
        form = {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}
        with self.state.lock:
            grant = self.state.codes.pop(form.get("code"), None)
        if form.get("grant_type") != "authorization_code" or grant is None:
            self.token_error("invalid_grant", "unknown or used code")
            return
        challenge, method, client_id, redirect = grant
        if form.get("redirect_uri") != redirect or client_id != self.state.client_id:
            self.token_error("invalid_grant", "redirect_uri or client does not match")
            return
        if method != "S256" or s256(form.get("code_verifier", "")) != challenge:
            self.token_error("invalid_grant", "PKCE verification failed")
            return
        self.answer(200, json.dumps({
            "access_token": "at-" + secrets.token_urlsafe(16), "token_type": "Bearer",
            "expires_in": 3599, "refresh_token": "rt-" + secrets.token_urlsafe(16),
            "scope": "https://mail.google.com/"}))

    def control(self, path, body):
        with self.state.lock:
            if path == "reset":
                self.state.reset()
            elif path == "token_fail":
                self.state.token_fail = body or None
            elif path == "deny":
                self.state.deny = body or None
            elif path == "ispdb_missing":
                self.state.ispdb_missing = set(body.get("domains", []))
            else:
                self.answer(404, json.dumps({"error": f"unknown control call {path}"}))
                return
        self.answer(200, json.dumps({"ok": True}))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--client-id", default="test-client-id")
    parser.add_argument("--client-secret", default="test-client-secret")
    opts = parser.parse_args()
    Handler.state = State(opts.client_id, opts.client_secret)
    server = ThreadingHTTPServer(("127.0.0.1", opts.port), Handler)
    server.daemon_threads = True
    threading.Thread(target=lambda: (sys.stdin.buffer.read(), server.shutdown()),
                     daemon=True).start()
    print(f"PORT {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
