"""What the window benchmarks share: the fake mail back end, Xvfb, the program
under WebKitWebDriver, its environment, and the clocks they read.

A benchmark of the real window reads:

    with Bench("folder_view_bench") as b:
        b.fake.control("POST", "reset", {"inbox_messages": 10000})
        d = b.launch(build / "tessarin").driver
        ...

Leaving the block stops what it started, the programs first, then the fake and
Xvfb. Importing this module puts tests/e2e on the module path, so the window
tests' helpers (harness, reader_support, typing_support) import as they do
there.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from fake_control import FakeControl  # noqa: E402
from harness import App, Xvfb, wait_for  # noqa: E402

FAKE_BACKEND = REPO / "tests" / "fakes" / "backend" / "fake_backend.py"
# The seeded accounts of the fake back end.
WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
PERSONAL = "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47"
# The module suffix of the mail functions' paths (/api/<function><module>).
EMAILS_MODULE = "1700402956567874211"
MB = 1024 * 1024


class FakeBackend(FakeControl):
    """tests/fakes/backend on a port of its own, for as long as this process
    keeps its standard input open; `control` drives it as the window tests do."""

    def __init__(self, quiet=False):
        self.proc = subprocess.Popen(
            [sys.executable, str(FAKE_BACKEND), "--port", "0", "--exit-on-stdin-eof"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL if quiet else None, text=True)
        self.port = int(self.proc.stdout.readline().split()[-1])
        self.url = f"http://127.0.0.1:{self.port}"
        super().__init__(self)

    def call(self, function, body, module=EMAILS_MODULE):
        """A back-end function, called as the program calls it."""
        return self._send("POST", f"/api/{function}{module}", body)

    def stop(self):
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class ScreenWatch:
    """bench/screen_watch: the times the screen changed, CLOCK_MONOTONIC ms
    (the clock of time.monotonic()); `env` names the display."""

    def __init__(self, program, env):
        self.proc = subprocess.Popen([str(program)], env=env, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline()
        if not line.startswith(b"ready"):
            raise RuntimeError("screen_watch did not start")
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.maps, self.damage = [], []
        self._partial = ""

    def poll(self):
        try:
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16).decode()
        except BlockingIOError:
            chunk = ""
        lines = (self._partial + chunk).split("\n")
        self._partial = lines.pop()
        for line in lines:
            kind, at = line.split()[:2]
            (self.maps if kind == "map" else self.damage).append(float(at))

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def program_env(display, workdir, port=None, **extra):
    """The environment of one run of the program: nothing of the caller's
    own TESSARIN_, WEBKIT_ or GDK_ settings, its files under `workdir`, the
    fake back end on `port`, and `extra` on top."""
    workdir = Path(workdir)
    (workdir / "run").mkdir(parents=True, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESSARIN_", "WEBKIT_", "GDK_"))}
    env.update({"DISPLAY": display, "NO_COLOR": "1", "HOME": str(workdir / "home"),
                "NO_AT_BRIDGE": "1", "TESSARIN_DATA_DIR": str(workdir / "data"),
                "TESSARIN_E2E_RUN_DIR": str(workdir / "run")})
    if port is not None:
        env.update({"TESSARIN_SERVER_HOST": "127.0.0.1", "TESSARIN_SERVER_PORT": str(port)})
    env.update(extra)
    return env


class Bench:
    """A scratch folder (kept for a look afterwards unless keep=False), an X
    server and (unless fake=False) the fake back end; `launch` adds runs of a
    program under WebDriver."""

    def __init__(self, prefix, fake=True, quiet_fake=False, keep=True, screen="1280x1024x24"):
        self.tmp = Path(tempfile.mkdtemp(prefix=f"{prefix}."))
        self.keep = keep
        self.xvfb = Xvfb(self.tmp / "xvfb.log", screen)
        self.apps, self._deferred = [], []
        try:
            self.fake = FakeBackend(quiet_fake) if fake else None
        except BaseException:
            self.xvfb.stop()
            raise

    def __enter__(self):
        return self

    def env(self, workdir=None, **extra):
        """program_env for this bench's display and fake back end."""
        return program_env(self.xvfb.display, workdir or self.tmp,
                           self.fake.port if self.fake else None, **extra)

    def launch(self, program, args=(), workdir=None, env=None, **extra):
        """Starts `program` under WebDriver with self.env(workdir, **extra)
        (or `env`); it is stopped with the bench, or earlier by `stop_app`."""
        workdir = Path(workdir or self.tmp)
        app = App(Path(program), list(args), env or self.env(workdir, **extra), workdir)
        self.apps.append(app)
        app.start()
        return app

    def defer(self, fn):
        """Calls `fn` on leaving, before the programs stop; returns `fn`."""
        self._deferred.append(fn)
        return fn

    def stop_app(self, app):
        self.apps.remove(app)
        app.stop()

    def __exit__(self, *exc):
        # Every step runs even when one before it fails: a program left
        # running would hold port 8080 and the display.
        steps = [*reversed(self._deferred), *(app.stop for app in reversed(self.apps)),
                 *([self.fake.stop] if self.fake else []), self.xvfb.stop]
        if not self.keep:
            steps.append(lambda: shutil.rmtree(self.tmp, ignore_errors=True))
        self._deferred, self.apps = [], []
        failure = None
        for step in steps:
            try:
                step()
            except Exception as e:  # noqa: BLE001 - raised once all steps ran
                failure = failure or e
        if failure:
            raise failure


def js(driver, body, *args):
    return driver.execute_script(body, *args)


# Installed in the page: t0 at the event's dispatch, t1 at the first task
# after the first frame that follows a DOM change meeting `cond`.
ARM = """
const cond = new Function(arguments[0]);
const kind = arguments[1];
window.__bench = {t0: 0, t1: 0, done: false, applies: []};
const b = window.__bench;
// Where the time goes: each message of DOM operations, when it came and how
// long applying it took.
if (!window.__tessarin.__timed) {
  const apply = window.__tessarin.apply;
  window.__tessarin.apply = (m) => {
    const s = performance.now();
    try { return apply(m); } finally {
      if (window.__bench) window.__bench.applies.push([s, performance.now(), typeof m === "string" ? m.length : JSON.stringify(m).length]);
    }
  };
  window.__tessarin.__timed = true;
}
const start = () => { if (!b.t0) b.t0 = performance.now(); };
document.addEventListener(kind, start, {capture: true, once: true});
const obs = new MutationObserver(() => {
  if (!b.t0 || !cond()) return;
  obs.disconnect();
  requestAnimationFrame(() => setTimeout(() => { b.t1 = performance.now(); b.done = true; }, 0));
});
obs.observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
"""


def measure(driver, cond, kind, act, timeout=60, breakdown=None):
    """Milliseconds from the dispatch of the next `kind` event that `act`
    causes to the painted frame after the DOM meets `cond` (a script body).
    Where the time went is appended to `breakdown`, a list, if one is given."""
    js(driver, ARM, cond, kind)
    act()
    wait_for(lambda: js(driver, "return window.__bench.done"), timeout=timeout, interval=0.01,
             what="the change to be painted")
    b = js(driver, "return window.__bench")
    applies = [a for a in b["applies"] if a[0] >= b["t0"]]
    if applies and breakdown is not None:
        breakdown.append({
            "to first message": applies[0][0] - b["t0"],
            "to first message applied": applies[0][1] - b["t0"],
            "applying": sum(a[1] - a[0] for a in applies),
            "messages": len(applies), "bytes": sum(a[2] for a in applies),
            "after last message to painted": b["t1"] - applies[-1][1],
            "last message to painted": b["t1"] - applies[-1][0]})
    return b["t1"] - b["t0"]


def time_until(predicate, step=0.002, limit=30):
    """Milliseconds until `predicate` holds, polled every `step` seconds."""
    start = time.monotonic()
    while not predicate():
        if time.monotonic() - start > limit:
            raise RuntimeError("timed out")
        time.sleep(step)
    return (time.monotonic() - start) * 1000


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def web_process(program_pid):
    """The pid of the program's WebKit web process."""
    out = subprocess.run(["ps", "-eo", "pid,ppid,comm"], capture_output=True, text=True).stdout
    for line in out.splitlines()[1:]:
        pid, ppid, comm = line.split(None, 2)
        if int(ppid) == program_pid and comm.startswith("WebKitWebProc"):
            return int(pid)
    raise RuntimeError("no web process found")


def paragraphs(size):
    """About `size` bytes of HTML paragraphs, ending in END-MARK."""
    line = "<p>Paragraph {:07d} of a long message, with <b>some</b> words in it.</p>\n"
    return "".join(line.format(n) for n in range(size // len(line.format(0)))) + "<p>END-MARK</p>"
