"""The self-updater of the real program against the release server stand-in.

Each test copies the program built for these tests (the shipped program with the update
task's waits shortened to half a second and one second, and its limits to 2 s for lookups,
3 s and 1 MiB for downloads) into a temporary directory, seeds the settings database with
the update keys, runs it in the window and watches its log and its directory.
"""
import base64
import os
import re
import shutil
import sqlite3
import json
import stat
import subprocess
import sys
import tempfile
import urllib.request
from pathlib import Path

import pytest

from harness import BUILD, LISTENER_PORT, REPO, pid_alive, port_bindable, wait_for

QUICK = BUILD / "tests" / "programs" / "quick_updates" / "tessarin_quick_updates"
RELEASE_SERVER = REPO / "tests" / "fakes" / "release_server" / "release_server.py"
FAIL_RENAME_SRC = REPO / "tests" / "fakes" / "release_server" / "fail_rename.c"
REFUSE_LINK_SRC = REPO / "tests" / "fakes" / "release_server" / "refuse_link.c"

pytestmark = pytest.mark.skipif(not QUICK.exists(), reason="tessarin_quick_updates not built")

ASSET = "tessarin-linux-x86_64"
NEW_BUILD = "#!/bin/sh\necho new build\n"
SECRET = "phrase of the updater tests"


class ReleaseServer:
    def __init__(self, log):
        self.proc = subprocess.Popen(
            [sys.executable, str(RELEASE_SERVER), "--port", "0", "--exit-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
        line = self.proc.stdout.readline()
        match = re.fullmatch(r"PORT (\d+)\s*", line)
        assert match, f"release server did not start: {line!r}"
        self.port = int(match.group(1))
        self.keys = self.call("GET", "keys")

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/_control/{path}",
                                     data=data, method=method)
        with urllib.request.urlopen(req, timeout=10) as resp:
            return json.loads(resp.read() or b"null")

    def scenario(self, **s):
        self.call("POST", "scenario", s)

    def requests(self):
        return self.call("GET", "requests")

    def repo_url(self, host="127.0.0.1"):
        return f"http://{host}:{self.port}/team/app"

    def stop(self):
        self.call("POST", "release", {})
        self.proc.stdin.close()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


@pytest.fixture(scope="module")
def release_server(tmp_path_factory):
    log = open(tmp_path_factory.mktemp("release") / "release_server.log", "w")
    server = ReleaseServer(log)
    yield server
    server.stop()
    log.close()


def build_shim(tmp_path_factory, source):
    out = tmp_path_factory.mktemp("shim") / (source.stem + ".so")
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", str(out), str(source), "-ldl"], check=True)
    return out


@pytest.fixture(scope="module")
def fail_rename_lib(tmp_path_factory):
    return build_shim(tmp_path_factory, FAIL_RENAME_SRC)


@pytest.fixture(scope="module")
def refuse_link_lib(tmp_path_factory):
    return build_shim(tmp_path_factory, REFUSE_LINK_SRC)


def encrypt_secret(text):
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    phrase = SECRET.encode()
    key = (phrase * (32 // len(phrase) + 1))[:32]
    nonce = os.urandom(12)
    return base64.b64encode(nonce + AESGCM(key).encrypt(nonce, text.encode(), None)).decode()


class Install:
    """One copied program in its own directory, with its data directory and log."""

    def __init__(self, root, xvfb, settings, env=None, user=None, read_only_dir=False,
                 exe_name="tessarin", plant=None, marks=None):
        self.root = root
        self.dir = root / "app"
        self.dir.mkdir()
        self.dir.chmod(0o755)
        self.exe = self.dir / exe_name
        # The copy leaves out the debug sections: a hundred megabytes that no test reads.
        subprocess.run(["objcopy", "--strip-debug", str(QUICK), str(self.exe)], check=True)
        self.exe.chmod(0o755)
        self.original = self.exe.read_bytes()
        for name, content in (plant or {}).items():
            (self.dir / name).write_bytes(content)
        for name, attrs in (marks or {}).items():
            for attr, value in attrs.items():
                os.setxattr(self.dir / name, attr, value)
        if read_only_dir:
            self.dir.chmod(0o555)
        self.data = root / "data"
        self.data.mkdir()
        db = sqlite3.connect(self.data / "settings.db")
        db.execute("CREATE TABLE IF NOT EXISTS app_settings "
                   "(key TEXT PRIMARY KEY, value TEXT NOT NULL)")
        db.executemany("INSERT INTO app_settings (key, value) VALUES (?, ?)", settings.items())
        db.commit()
        db.close()
        home = root / "home"
        home.mkdir()
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("TESSARIN_", "WEBKIT_", "GDK_"))}
        self.env.update({
            "DISPLAY": xvfb.display, "NO_COLOR": "1", "HOME": str(home),
            "XDG_CACHE_HOME": str(home / "cache"), "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_DATA_HOME": str(home / "share"), "NO_AT_BRIDGE": "1",
            "TESSARIN_DATA_DIR": str(self.data), "TESSARIN_SECRET": SECRET,
            # No back end: the window's calls fail, which the updater does not mind.
            "TESSARIN_SERVER_PORT": "9",
        })
        self.env.update(env or {})
        self.prefix = []
        if user is not None:
            for p in (self.data, home, self.data / "settings.db"):
                os.chown(p, user, user)
            self.prefix = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"]
        self.log_path = root / "stdout.log"
        self.proc = None

    def start(self):
        wait_for(lambda: port_bindable(LISTENER_PORT), timeout=15, what="port 8080 to be free")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(self.prefix + [str(self.exe)], env=self.env,
                                     cwd=self.root, stdout=self.log,
                                     stderr=open(self.root / "stderr.log", "w"))
        return self

    def output(self):
        return self.log_path.read_text(errors="replace")

    def wait_outcome(self, timeout=20):
        found = {}

        def outcome():
            text = self.output()
            if "auto-update applied; restart required" in text:
                found["ok"] = True
                return True
            m = re.search(r"auto-update tick failed.*?error=(.*)$", text, re.M)
            if m:
                found["error"] = m.group(1).strip()
                return True
            return False

        wait_for(outcome, timeout=timeout, what="the update tick's outcome")
        return found

    def wait_applied(self, count, timeout=20):
        """Waits for the count-th installation; a failed tick ends the wait."""
        def settled():
            text = self.output()
            return ("auto-update tick failed" in text
                    or text.count("auto-update applied; restart required") >= count)

        wait_for(settled, timeout=timeout, what=f"installation {count}")
        assert "auto-update tick failed" not in self.output(), self.output()

    def names(self):
        return sorted(p.name for p in self.dir.iterdir())

    def settings(self):
        db = sqlite3.connect(self.data / "settings.db")
        try:
            return dict(db.execute("SELECT key, value FROM app_settings"))
        finally:
            db.close()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        if self.proc:
            self.log.close()
        self.dir.chmod(0o755)


@pytest.fixture
def install(tmp_path, xvfb):
    made = []
    bases = []

    def make(settings, user=None, **kw):
        base = tmp_path
        if user is not None:
            # Another user must be able to reach the directory.
            base = Path(tempfile.mkdtemp(prefix="tessarin-upd-"))
            base.chmod(0o755)
            bases.append(base)
        root = base / f"i{len(made)}"
        root.mkdir()
        root.chmod(0o755)
        run = Install(root, xvfb, settings, user=user, **kw)
        made.append(run)
        return run.start()

    yield make
    for run in made:
        run.stop()
        # Even without its debug sections the copy is several megabytes, and the
        # suite makes dozens. The logs stay for a failure.
        shutil.rmtree(run.dir, ignore_errors=True)
    for base in bases:
        shutil.rmtree(base, ignore_errors=True)


def settings_for(server, **extra):
    s = {"updates.enabled": "true", "updates.auto_apply": "true",
         "updates.check_interval_hours": "0", "updates.base_url": server.repo_url(),
         "updates.public_key": server.keys["public_key"]}
    s.update(extra)
    return {k: v for k, v in s.items() if v is not None}


def release(tag="v0.2.0", **asset):
    a = {"name": ASSET, "content": NEW_BUILD, "sign": "valid"}
    a.update(asset)
    return {"tag_name": tag, "name": "Two", "published_at": "2026-12-01T10:00:00Z",
            "assets": [a]}


def latest_release(name, **asset):
    """The release tagged "latest" of the latest train, naming its build's version."""
    return dict(release("latest", **asset), name=name)


LATEST_TRAIN = {"updates.train": "latest"}


def dead_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def test_a_newer_signed_release_is_installed_beside_a_backup(release_server, install):
    release_server.scenario(releases=[{"tag_name": "latest"}, release()])
    # What an installation killed half-way by an earlier run left behind.
    leftover = f".tessarin.new.{dead_pid()}"
    run = install(settings_for(release_server), plant={leftover: b"x" * 100000})
    assert run.wait_outcome() == {"ok": True}, run.output()

    assert run.exe.read_text() == NEW_BUILD
    assert stat.S_IMODE(run.exe.stat().st_mode) == 0o755
    backup = run.dir / "tessarin.bak"
    assert backup.read_bytes() == run.original
    assert not list(run.dir.glob(".tessarin.new.*"))
    assert not (run.dir / leftover).exists()
    stored = run.settings()
    assert stored["updates.last_installed_tag"] == "v0.2.0"
    assert stored["updates.last_installed_published_at"] == "2026-12-01T10:00:00Z"
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3,9})?\+00:00",
                        stored["updates.last_checked_at"])
    assert "auto-update: applying tag=v0.2.0" in run.output()
    # The program goes on running the code it started with; the next ticks
    # find the release installed.
    wait_for(lambda: "auto-update: no new version tag=v0.2.0" in run.output(), timeout=10,
             what="the next tick")
    assert pid_alive(run.proc.pid) and run.proc.poll() is None


def test_the_latest_train_installs_a_newer_build_by_its_signed_version(release_server, install):
    release_server.scenario(releases=[release("v0.1.5")],
                            latest=latest_release("v0.2.0-dev.3"))
    run = install(settings_for(release_server, **LATEST_TRAIN))
    assert run.wait_outcome() == {"ok": True}, run.output()
    assert run.exe.read_text() == NEW_BUILD
    assert (run.dir / "tessarin.bak").read_bytes() == run.original
    assert run.settings()["updates.last_installed_tag"] == "v0.2.0-dev.3"
    wait_for(lambda: "auto-update: no new version tag=latest" in run.output(), timeout=10,
             what="the next tick")
    downloads = [r["path"] for r in release_server.requests() if r["path"].startswith("/dl/")]
    assert downloads and all(p.startswith("/dl/latest/") for p in downloads)


NOT_SIGNED = ("signature check failed: tessarin-linux-x86_64 is not signed by the configured key "
              "for release v0.2.0")

FAULTS = [
    ("tampered asset", dict(asset={"sign": "tampered"}), NOT_SIGNED),
    ("signed by another key", dict(asset={"sign": "other_key"}), NOT_SIGNED),
    # A genuine older build served as a newer release.
    ("signed for another tag", dict(asset={"signed_tag": "v0.0.1"}), NOT_SIGNED),
    ("signed under another name", dict(asset={"signed_name": "tessarin-linux-x86_64.old"}),
     NOT_SIGNED),
    ("no signature", dict(asset={"sign": "none"}),
     "release v0.2.0 has no signature tessarin-linux-x86_64.sig; nothing installed"),
    ("malformed signature", dict(asset={"sign": "garbage"}),
     "malformed signature tessarin-linux-x86_64.sig: not 64 bytes or their Base64"),
    ("no key configured", dict(settings={"updates.public_key": None}),
     "no update signing key configured (updates.public_key); nothing installed"),
    ("asset answered 404", dict(asset={"status": 404}),
     "download returned 404 Not Found: http://127.0.0.1:{port}/dl/v0.2.0/tessarin-linux-x86_64"),
    ("asset answered 409", dict(asset={"status": 409}),
     "download returned 409 Conflict: http://127.0.0.1:{port}/dl/v0.2.0/tessarin-linux-x86_64"),
    ("release list answered 404", dict(scenario={"list_status": 404}),
     "http://127.0.0.1:{port}/api/v1/repos/team/app/releases?limit=20 returned 404 Not Found"),
    ("stalled download", dict(asset={"stall": True}), "download timed out after 3 s"),
    ("stalled lookup", dict(scenario={"stall_lookup": True}),
     "release lookup timed out after 2 s"),
    ("oversized asset", dict(asset={"content": None, "size": 2 << 20}),
     "download exceeds the size limit of 1048576 bytes"),
    # An older "latest" build whose release was renamed to a newer version.
    ("latest build renamed after signing",
     dict(latest="v0.9.0", asset={"signed_version": "v0.2.0"}),
     "signature check failed: tessarin-linux-x86_64 is not signed by the configured key for "
     "release latest (v0.9.0)"),
    ("release build served as the latest one",
     dict(latest="v0.2.0", asset={"signed_tag": "v0.2.0"}),
     "signature check failed: tessarin-linux-x86_64 is not signed by the configured key for "
     "release latest (v0.2.0)"),
]


@pytest.mark.parametrize("what,change,error", FAULTS, ids=[f[0] for f in FAULTS])
def test_a_fault_leaves_the_old_executable_running_and_in_place(release_server, install, what,
                                                               change, error):
    asset = {k: v for k, v in change.get("asset", {}).items() if v is not None}
    settings = dict(change.get("settings", {}))
    if "latest" in change:
        release_server.scenario(latest=latest_release(change["latest"], **asset))
        settings.update(LATEST_TRAIN)
    else:
        r = release(**asset)
        if change.get("asset", {}).get("content", "") is None:
            r["assets"][0].pop("content")
        release_server.scenario(releases=[r], **change.get("scenario", {}))
    run = install(settings_for(release_server, **settings))
    outcome = run.wait_outcome()
    assert outcome == {"error": error.format(port=release_server.port)}, run.output()
    assert_untouched(run)


def assert_untouched(run, installed=None):
    assert run.exe.read_bytes() == run.original
    assert not (run.dir / "tessarin.bak").exists()
    assert run.settings().get("updates.last_installed_tag") == installed
    assert run.proc.poll() is None


def test_an_unwritable_directory_fails_at_the_temporary_file(release_server, install):
    release_server.scenario(releases=[release()])
    if os.geteuid() == 0:
        # Permission bits do not stop root: run the program as nobody.
        run = install(settings_for(release_server), user=65534)
    else:
        run = install(settings_for(release_server), read_only_dir=True)
    outcome = run.wait_outcome()
    assert outcome == {"error": "write tmp: Permission denied (os error 13)"}, run.output()
    assert_untouched(run)


def test_a_failing_final_rename_puts_the_executable_back(release_server, install,
                                                          fail_rename_lib, tmp_path):
    release_server.scenario(releases=[release()])
    exe = Path(os.path.realpath(tmp_path)) / "i0" / "app" / "tessarin"
    run = install(settings_for(release_server),
                  env={"LD_PRELOAD": str(fail_rename_lib), "FAIL_RENAME_TO": str(exe)})
    outcome = run.wait_outcome()
    assert outcome == {"error": "rename tmp -> exe: Device or resource busy (os error 16)"}, \
        run.output()
    assert_untouched(run)
    assert run.names() == ["tessarin"]


THIRD_BUILD = "#!/bin/sh\necho third build\n"


def test_without_hard_links_the_backup_is_a_copy_that_the_next_update_replaces(
        release_server, install, refuse_link_lib):
    release_server.scenario(releases=[release()])
    run = install(settings_for(release_server), env={"LD_PRELOAD": str(refuse_link_lib)})
    run.wait_applied(1)
    assert run.exe.read_text() == NEW_BUILD
    assert stat.S_IMODE(run.exe.stat().st_mode) == 0o755
    assert (run.dir / "tessarin.bak").read_bytes() == run.original
    assert run.names() == ["tessarin", "tessarin.bak"]

    release_server.scenario(releases=[release("v0.3.0", content=THIRD_BUILD)])
    run.wait_applied(2)
    assert run.exe.read_text() == THIRD_BUILD
    assert (run.dir / "tessarin.bak").read_text() == NEW_BUILD
    assert run.names() == ["tessarin", "tessarin.bak"]


def test_a_restored_file_at_the_backups_name_is_kept(release_server, install):
    release_server.scenario(releases=[release()])
    restored = b"#!/bin/sh\necho the user's own copy\n"
    # Restored with its attributes, among them the mark that an earlier version of the
    # updater set on its backups.
    run = install(settings_for(release_server), plant={"tessarin.bak": restored},
                  marks={"tessarin.bak": {"user.tessarin.update-backup": b"1"}})
    run.wait_applied(1)
    assert (run.dir / "tessarin.bak").read_bytes() == restored
    assert (run.dir / "tessarin.bak.1").read_bytes() == run.original

    # The backup that the updater made goes at the next installation; the user's file stays.
    release_server.scenario(releases=[release("v0.3.0", content=THIRD_BUILD)])
    run.wait_applied(2)
    assert run.exe.read_text() == THIRD_BUILD
    assert (run.dir / "tessarin.bak").read_bytes() == restored
    assert (run.dir / "tessarin.bak.1").read_text() == NEW_BUILD
    assert run.names() == ["tessarin", "tessarin.bak", "tessarin.bak.1"]


def test_the_token_goes_only_to_the_release_servers_origin(release_server, install):
    release_server.scenario(releases=[release(host="localhost")])
    run = install(settings_for(release_server,
                               **{"updates.forgejo_token": encrypt_secret("tok-e2e")}))
    assert run.wait_outcome() == {"ok": True}, run.output()
    seen = release_server.requests()
    lookups = [r for r in seen if r["path"].startswith("/api/")]
    downloads = [r for r in seen if r["path"].startswith("/dl/")]
    assert lookups and downloads
    assert all(r["authorization"] == "token tok-e2e" for r in lookups)
    assert all(r["authorization"] is None for r in downloads)
    assert all(r["user_agent"] == "tessarin/0.1.0" for r in seen)


def test_an_executable_named_like_a_backup_keeps_its_name(release_server, install):
    release_server.scenario(releases=[release()])
    run = install(settings_for(release_server), exe_name="tessarin.bak")
    assert run.wait_outcome() == {"ok": True}, run.output()
    assert run.exe.read_text() == NEW_BUILD
    assert (run.dir / "tessarin.bak.bak").read_bytes() == run.original


NOT_NEWER = [
    ("an older signed release", dict(releases=[release("v0.0.1")]), "v0.0.1"),
    ("the running version", dict(releases=[release("v0.1.0")]), "v0.1.0"),
    ("an older release listed first", dict(releases=[release("v0.0.9"), release("v0.3.0")]),
     "v0.0.9"),
    ("an older stable release beside a newer pre-release",
     dict(releases=[dict(release("v0.3.0-rc.1"), prerelease=True), release("v0.0.9")]),
     "v0.0.9"),
    ("a tag that is no version", dict(releases=[release("stable")]), "stable"),
    ("a latest release whose name is no version",
     dict(latest=latest_release("main build 512"), settings=LATEST_TRAIN), "latest"),
    ("an older latest build",
     dict(latest=latest_release("v0.0.9"), settings=LATEST_TRAIN), "latest"),
    # A genuine earlier build of the latest train, served again after a newer one went in.
    ("a latest build replayed",
     dict(latest=latest_release("v0.3.0-dev.1"),
          settings={**LATEST_TRAIN, "updates.last_installed_tag": "v0.3.0-dev.2",
                    "updates.last_installed_published_at": "2026-12-02T10:00:00Z"}),
     "latest"),
]


@pytest.mark.parametrize("what,scenario,tag", NOT_NEWER, ids=[c[0] for c in NOT_NEWER])
def test_a_release_that_is_not_newer_is_never_downloaded(release_server, install, what,
                                                        scenario, tag):
    scenario = dict(scenario)
    settings = scenario.pop("settings", {})
    release_server.scenario(**scenario)
    run = install(settings_for(release_server, **settings))
    wait_for(lambda: f"auto-update: no new version tag={tag}" in run.output(), timeout=20,
             what="the tick's verdict")
    assert not [r for r in release_server.requests() if r["path"].startswith("/dl/")]
    assert_untouched(run, settings.get("updates.last_installed_tag"))
