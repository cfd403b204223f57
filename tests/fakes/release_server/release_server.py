#!/usr/bin/env python3
"""A stand-in for a Forgejo release server: the release API of one repository and the
downloads of its assets, each asset signed with a key made at start-up.

    /usr/bin/python3 tests/fakes/release_server/release_server.py --port 0
    # prints "PORT <n>" once it listens

Control API (JSON):
    GET  /_control/keys       {"public_key": b64, "other_public_key": b64}
    POST /_control/scenario   the releases to serve (see Scenario below); forgets requests
    GET  /_control/requests   [{"path", "authorization", "user_agent"}, ...]
    POST /_control/release    lets stalled requests go

A scenario: {"repo": "team/app", "releases": [release...], "latest": release or null,
"list_status": 200, "stall_lookup": false}. A release: {"tag_name", "name", "body",
"published_at", "prerelease", "draft", "assets": [asset...]}; every key but tag_name may be
left out. An asset: {"name", "content" (text) or "size" (that many bytes of "x"),
"sign": "valid" | "base64" | "other_key" | "tampered" | "garbage" | "none", "signed_tag",
"signed_version" and "signed_name" (what the signature names, by default the release's tag, the
build's version and the asset's name; the version is the tag, or the release's name on the release
tagged "latest"),
"status": 200,
"stall": false, "host": "127.0.0.1" or another loopback name for downloads on another origin}.
Each signed asset gets a companion asset "{name}.sig" in its release, signed in the program's
form: Ed25519 over signed_text() below.
"""
import argparse
import base64
import hashlib
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

KEY = Ed25519PrivateKey.generate()
OTHER_KEY = Ed25519PrivateKey.generate()


def signed_text(tag, version, name, content):
    digest = hashlib.sha256(content).hexdigest()
    return (f"tessarin-release-signature-v2\ntag={tag}\nversion={version}\nasset={name}\n"
            f"sha256={digest}\n").encode()


def build_version(release):
    return release.get("name", "") if release["tag_name"] == "latest" else release["tag_name"]


def public_b64(key):
    raw = key.public_key().public_bytes(serialization.Encoding.Raw,
                                        serialization.PublicFormat.Raw)
    return base64.b64encode(raw).decode()


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.release_stalled = threading.Event()
        self.scenario = {"repo": "team/app", "releases": [], "latest": None}
        self.files = {}  # path -> (status, bytes, stall)
        self.requests = []

    def load(self, scenario, port):
        files = {}

        def build(release):
            out = {"tag_name": release["tag_name"]}
            for key in ("name", "body", "published_at", "prerelease", "draft"):
                if key in release:
                    out[key] = release[key]
            assets = []
            for asset in release.get("assets", []):
                content = (asset["content"].encode() if "content" in asset
                           else b"x" * asset.get("size", 0))
                host = asset.get("host", "127.0.0.1")
                path = f"/dl/{release['tag_name']}/{asset['name']}"
                url = f"http://{host}:{port}{path}"
                assets.append({"name": asset["name"], "browser_download_url": url, "size": len(content)})
                sign = asset.get("sign", "valid")
                served = content + b"!" if sign == "tampered" else content
                files[path] = (asset.get("status", 200), served, asset.get("stall", False))
                if sign == "none":
                    continue
                key = OTHER_KEY if sign == "other_key" else KEY
                signature = key.sign(signed_text(asset.get("signed_tag", release["tag_name"]),
                                                 asset.get("signed_version", build_version(release)),
                                                 asset.get("signed_name", asset["name"]),
                                                 content))
                if sign == "base64":
                    signature = base64.b64encode(signature) + b"\n"
                elif sign == "garbage":
                    signature = b"not a signature"
                sig_path = path + ".sig"
                files[sig_path] = (200, signature, False)
                assets.append({"name": asset["name"] + ".sig",
                               "browser_download_url": f"http://{host}:{port}{sig_path}",
                               "size": len(signature)})
            if "assets" in release or assets:
                out["assets"] = assets
            return out

        with self.lock:
            self.scenario = {"repo": "team/app", **scenario}
            self.scenario["releases"] = [build(r) for r in scenario.get("releases", [])]
            latest = scenario.get("latest")
            self.scenario["latest"] = build(latest) if latest else None
            self.files = files
            self.requests = []
            self.release_stalled.clear()


STATE = State()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass

    def json_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return json.loads(self.rfile.read(length) or b"null")

    def do_POST(self):
        path = urlsplit(self.path).path
        if path == "/_control/scenario":
            STATE.load(self.json_body(), self.server.server_address[1])
            self.send(200, b"{}")
        elif path == "/_control/release":
            self.json_body()
            STATE.release_stalled.set()
            self.send(200, b"{}")
        else:
            self.send(405, b"{}")

    def stall(self):
        # Holds the answer until the test lets it go (or a minute passes).
        STATE.release_stalled.wait(60)

    def do_GET(self):
        parts = urlsplit(self.path)
        path = parts.path
        if path == "/_control/keys":
            body = {"public_key": public_b64(KEY), "other_public_key": public_b64(OTHER_KEY)}
            return self.send(200, json.dumps(body).encode())
        if path == "/_control/requests":
            with STATE.lock:
                body = json.dumps(STATE.requests).encode()
            return self.send(200, body)

        with STATE.lock:
            STATE.requests.append({"path": self.path,
                                   "host": self.headers.get("Host"),
                                   "authorization": self.headers.get("Authorization"),
                                   "user_agent": self.headers.get("User-Agent")})
            scenario = STATE.scenario
            files = STATE.files
        base = f"/api/v1/repos/{scenario['repo']}"
        if path == base + "/releases":
            if scenario.get("stall_lookup"):
                self.stall()
            status = scenario.get("list_status", 200)
            if status != 200:
                return self.send(status, b'{"message":"not found"}')
            return self.send(200, json.dumps(scenario["releases"]).encode())
        if path == base + "/releases/tags/latest":
            if scenario.get("stall_lookup"):
                self.stall()
            if scenario["latest"] is None:
                return self.send(404, b'{"message":"not found"}')
            return self.send(200, json.dumps(scenario["latest"]).encode())
        if path in files:
            status, content, stall = files[path]
            if stall:
                self.stall()
            if status != 200:
                return self.send(status, b"", "text/plain")
            return self.send(200, content, "application/octet-stream")
        self.send(404, b'{"message":"not found"}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(f"PORT {server.server_address[1]}", flush=True)
    if args.exit_on_stdin_eof:
        def watch():
            sys.stdin.read()
            server.shutdown()
        threading.Thread(target=watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
