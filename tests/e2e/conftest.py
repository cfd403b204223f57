import json
import os
import re
import signal
import subprocess
import sys
import urllib.error
import urllib.request
from pathlib import Path

import pytest

from harness import (ARTIFACTS, LISTENER_PORT, PROGRAM, REPO, App, XKeyboard, Xvfb,
                     port_bindable, wait_for)

FAKE_BACKEND = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"

# Variables of the outer shell that would change what the program under test
# does; each test sets what it needs.
_SCRUBBED_PREFIXES = ("TESSARIN_", "WEBKIT_", "GDK_")
_SCRUBBED = {"NO_COLOR", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY"}


# A test that runs longer than this has hung: it fails, and the app fixture
# saves the stuck program's thread stacks and the page's state (harness
# App.save_artifacts). `@pytest.mark.e2e_timeout(seconds)` sets another limit
# for one test; TESSARIN_E2E_TIMEOUT the default.
DEFAULT_TIMEOUT = float(os.environ.get("TESSARIN_E2E_TIMEOUT", "120"))


class E2ETimeout(BaseException):
    """Derives from BaseException so that no `except Exception` (wait_for's "not yet")
    swallows it."""


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "e2e_timeout(seconds): the limit after which the test counts as hung")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_call(item):
    marker = item.get_closest_marker("e2e_timeout")
    limit = float(marker.args[0]) if marker else DEFAULT_TIMEOUT

    def expire(_signum, _frame):
        raise E2ETimeout(f"{item.name} ran longer than {limit:g} s; the program's thread "
                           "stacks and the page are saved in tests/e2e/artifacts/")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, limit)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


@pytest.hookimpl(tryfirst=True, hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"rep_{report.when}", report)
    if report.when == "call" and report.failed and _session_backend:
        # What the program asked the fake back end, in order; saved before a fixture's
        # teardown resets the fake.
        try:
            log = json.dumps(_session_backend[0].requests(), indent=1)
        except Exception as e:  # noqa: BLE001 - best effort on a failing run
            log = f"the fake back end did not answer: {e!r}"
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / f"{item.name}.backend-requests.json").write_text(log)


@pytest.fixture(scope="session")
def xvfb(tmp_path_factory):
    server = Xvfb(tmp_path_factory.mktemp("xvfb") / "xvfb.log")
    yield server
    server.stop()


@pytest.fixture
def keyboard(xvfb):
    """Real X key presses (see harness.XKeyboard)."""
    kb = XKeyboard(xvfb.display)
    yield kb
    kb.close()


# The session's fake back end once it runs (for the artifacts of a failed test).
_session_backend = []


class FakeBackend:
    """The fake mail back end of tests/fakes (see its README) and its control API."""

    def __init__(self, proc, port):
        self.proc = proc
        self.host = "127.0.0.1"
        self.port = port

    @property
    def url(self):
        return f"http://{self.host}:{self.port}"

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"{self.url}/_control/{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=10) as resp:
                text = resp.read().decode()
        except urllib.error.HTTPError as e:
            raise AssertionError(f"fake back end refused {method} {path}: {e.read().decode()}")
        return json.loads(text) if text else None

    def reset(self, **knobs):
        return self.control("POST", "reset", knobs)

    def requests(self, function=None):
        got = self.control("GET", "requests")
        return [r for r in got if function is None or r["function"] == function]


def start_fake_backend(port, log):
    """Starts the fake back end on `port` (0: a free one) with its errors in
    `log`; returns the process and its port once it listens. It exits when
    its standard input closes, so it never outlives the tests."""
    proc = subprocess.Popen(
        [sys.executable, str(FAKE_BACKEND), "--port", str(port), "--exit-on-stdin-eof"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
    line = proc.stdout.readline()  # "PORT <n>" once it listens
    match = re.fullmatch(r"PORT (\d+)\s*", line)
    if not match:
        proc.kill()
        raise RuntimeError(f"fake back end did not announce its port: {line!r}")
    return proc, int(match.group(1))


def stop_fake_backend(proc):
    proc.stdin.close()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()


@pytest.fixture(scope="session")
def _backend_process(tmp_path_factory):
    if not FAKE_BACKEND.exists():
        yield None
        return
    log = open(tmp_path_factory.mktemp("backend") / "backend.log", "w")
    proc, port = start_fake_backend(0, log)
    fake = FakeBackend(proc, port)
    _session_backend.append(fake)
    yield fake
    _session_backend.clear()
    stop_fake_backend(proc)
    log.close()


@pytest.fixture
def backend(_backend_process):
    """The fake back end with its seeded store restored, or None while tests/fakes has none."""
    if _backend_process is not None:
        _backend_process.reset()
    return _backend_process


def _base_env(xvfb, workdir):
    env = {k: v for k, v in os.environ.items()
           if k not in _SCRUBBED and not k.startswith(_SCRUBBED_PREFIXES)}
    home = workdir / "home"
    env.update({
        "DISPLAY": xvfb.display,
        "NO_COLOR": "1",
        "HOME": str(home),
        "XDG_CONFIG_HOME": str(home / ".config"),
        "XDG_DATA_HOME": str(home / ".local" / "share"),
        "XDG_CACHE_HOME": str(home / ".cache"),
        "NO_AT_BRIDGE": "1",
        "TESSARIN_DATA_DIR": str(workdir / "data"),
        "TESSARIN_BROWSER_LOG": str(workdir / "browser.log"),
        "TESSARIN_E2E_RUN_DIR": str(workdir / "run"),
    })
    return env


@pytest.fixture
def app(request, xvfb, tmp_path):
    """Starts a program in the window: app(args=[...], env={...}).

    `binary` defaults to the real program, which also gets the fake back end
    (`backend=False` to leave it out). An env value of None unsets the
    variable. Starting a second program ends the first. Everything stops at
    teardown; a failing test leaves the program's output, its thread stacks, and the page's
    screenshot and source in tests/e2e/artifacts/.
    """
    runs = []

    def start(args=(), env=None, binary=PROGRAM, backend=None):
        for previous in runs:
            previous.stop()
        workdir = tmp_path / f"run{len(runs)}"
        workdir.mkdir()
        full_env = _base_env(xvfb, workdir)
        if backend is None:
            backend = Path(binary) == PROGRAM
        if backend:
            fake = request.getfixturevalue("backend")
            if fake is not None:
                full_env["TESSARIN_SERVER_HOST"] = fake.host
                full_env["TESSARIN_SERVER_PORT"] = str(fake.port)
        for key, value in (env or {}).items():
            if value is None:
                full_env.pop(key, None)
            else:
                full_env[key] = str(value)
        if Path(binary) == PROGRAM:
            wait_for(lambda: port_bindable(LISTENER_PORT), timeout=15,
                     what=f"127.0.0.1:{LISTENER_PORT} to be free")
        run = App(binary, args, full_env, workdir)
        runs.append(run)
        return run.start()

    yield start

    failed = getattr(request.node, "rep_call", None) is not None and request.node.rep_call.failed
    for i, run in enumerate(runs):
        if failed:
            run.save_artifacts(f"{request.node.name}-{i}")
        run.stop()

