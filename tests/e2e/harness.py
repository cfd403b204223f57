"""Driving the real window: Xvfb, WebKitWebDriver and the program under test."""
import ctypes
import os
import shutil
import signal
import socket
import struct
import subprocess
import threading
import time
import zlib
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.remote.remote_connection import RemoteConnection

# A program that stops answering must fail its test, not hang the suite.
RemoteConnection.set_timeout(60)

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("TESSARIN_BUILD_DIR", REPO / "build")).resolve()
PROGRAM = BUILD / "tessarin"
UI_DEMO = BUILD / "tests" / "programs" / "ui_demo" / "ui_demo"
ARTIFACTS = Path(__file__).resolve().parent / "artifacts"
LAUNCHER = Path(__file__).resolve().parent / "launch.py"

# The real program's listener; only one program that binds it may run.
LISTENER_PORT = 8080


def wait_for(predicate, timeout=10.0, interval=0.05, what=None):
    """Polls `predicate` until it returns something truthy and returns that.

    Exceptions raised by the predicate (an element not there yet, a stale
    element) count as "not yet"; the last one is reported on timeout.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Exception as e:  # noqa: BLE001 - any failure means "not yet"
            last_error = e
        if time.monotonic() >= deadline:
            detail = f"; last error: {last_error!r}" if last_error else ""
            raise AssertionError(
                f"timed out after {timeout}s waiting for {what or predicate}{detail}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_in_use(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def port_bindable(port):
    """Whether a new listener could bind 127.0.0.1:port now. Unlike a
    connection attempt, this also sees a listener that no longer accepts."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
        return True


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie has ended; only its parent has not collected it yet.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# How long saving a failed run's page may wait for the driver; a hung program
# answers nothing.
ARTIFACT_DRIVER_WAIT = 10.0


def run_with_deadline(fn, seconds):
    """Runs fn in a thread; True when it returned within `seconds`, else the reason."""
    outcome = {}

    def target():
        try:
            fn()
            outcome["ok"] = True
        except Exception as e:  # noqa: BLE001 - reported to the caller
            outcome["error"] = e

    worker = threading.Thread(target=target, daemon=True)
    worker.start()
    worker.join(seconds)
    if worker.is_alive():
        return f"the driver did not answer within {seconds:g} s"
    return True if "ok" in outcome else f"the driver failed: {outcome['error']!r}"


def child_pids(pid):
    """The direct children of a process (the web view's own processes)."""
    try:
        text = Path(f"/proc/{pid}/task/{pid}/children").read_text()
    except OSError:
        return []
    return [int(p) for p in text.split()]


def thread_stacks(pids, timeout=60):
    """The backtraces of every thread of each process, through gdb in batch mode."""
    out = []
    for pid in pids:
        try:
            comm = Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            continue
        out.append(f"===== pid {pid} ({comm})")
        try:
            got = subprocess.run(
                ["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "set pagination off",
                 "-ex", "thread apply all bt"],
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
            out.append(got.stdout)
            if got.returncode != 0:
                out.append(got.stderr)
        except FileNotFoundError:
            out.append("gdb is not installed (scripts/install-deps installs it)")
        except subprocess.TimeoutExpired:
            out.append(f"gdb did not finish within {timeout} s")
    return "\n".join(out)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def screen_png(display):
    """The whole X screen of `display` as PNG bytes, read with GetImage.

    WebDriver's screenshot waits for the web view's next frame, and with the
    renderer the program picks where there is no GPU an unchanging page draws
    none: the X server's copy of the screen is there at once.
    """
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    for name in ("XDefaultScreen", "XCloseDisplay"):
        getattr(x11, name).argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open X display {display}")
    try:
        screen = x11.XDefaultScreen(dpy)
        width, height = x11.XDisplayWidth(dpy, screen), x11.XDisplayHeight(dpy, screen)
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = x11.XGetImage(dpy, x11.XDefaultRootWindow(dpy), 0, 0, width, height,
                              all_planes, z_pixmap)
        if not image:
            raise RuntimeError("XGetImage gave no image")
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0:
                raise RuntimeError(f"unexpected X image: {im.bits_per_pixel} bits per pixel, "
                                   f"byte order {im.byte_order}")
            raw = ctypes.string_at(im.data, im.bytes_per_line * height)
            stride = im.bytes_per_line
        finally:
            x11.XDestroyImage(image)
    finally:
        x11.XCloseDisplay(dpy)
    # Least significant byte first: blue, green, red, unused.
    rows = bytearray()
    for y in range(height):
        line = raw[y * stride:y * stride + 4 * width]
        rgb = bytearray(3 * width)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows += b"\0" + rgb

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


class Xvfb:
    """A virtual X server on a display number it picks itself."""

    def __init__(self, log_path, screen="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self._log = open(log_path, "w")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen,
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=self._log, stderr=subprocess.STDOUT)
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError(f"Xvfb did not start; see {log_path}")
        self.display = f":{number}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()


class _RawCapabilities(ArgOptions):
    """Sends exactly the given capabilities.

    Selenium's WebKitGTK options add browserName "MiniBrowser", which no
    other program matches.
    """

    def __init__(self, capabilities):
        super().__init__()
        self._raw = capabilities

    def to_capabilities(self):
        return dict(self._raw)

    @property
    def default_capabilities(self):
        return {}


class App:
    """One run of a program in the window, driven through WebDriver.

    The program's environment is set on the driver process, which passes it
    on; the program's standard output and error go to files under `workdir`.
    """

    def __init__(self, binary, args, env, workdir):
        self.binary = Path(binary)
        self.args = [str(a) for a in args]
        self.workdir = Path(workdir)
        self.home = self.workdir / "home"
        self.data_dir = self.workdir / "data"
        self.run_dir = self.workdir / "run"
        for d in (self.home, self.run_dir):
            d.mkdir(parents=True, exist_ok=True)
        self.stdout_path = self.workdir / "stdout.log"
        self.stderr_path = self.workdir / "stderr.log"
        self.browser_log_path = self.workdir / "browser.log"
        self.start_stacks_path = self.workdir / "start.stacks"
        self.env = env
        self.driver = None
        self._driver_proc = None
        self._program_pid = None

    # -- starting and stopping ------------------------------------------------

    def start(self, timeout=30.0):
        if not self.binary.exists():
            raise RuntimeError(f"{self.binary} is not built")
        port = free_port()
        self._stdout = open(self.stdout_path, "w")
        self._stderr = open(self.stderr_path, "w")
        self._driver_proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}"], env=self.env, cwd=self.workdir,
            stdout=self._stdout, stderr=self._stderr)
        wait_for(lambda: port_in_use(port) or self._driver_proc.poll() is not None,
                 timeout=10, what="WebKitWebDriver to listen")
        if self._driver_proc.poll() is not None:
            raise RuntimeError(f"WebKitWebDriver exited: {self.stderr()}")
        capabilities = {"webkitgtk:browserOptions": {
            "binary": str(LAUNCHER), "args": [str(self.binary), *self.args]}}
        # The driver waits for a program that died before it connected for
        # as long as it is left to; watch the program instead.
        outcome = {}

        def connect():
            try:
                outcome["driver"] = webdriver.Remote(command_executor=f"http://127.0.0.1:{port}",
                                                     options=_RawCapabilities(capabilities))
            except Exception as e:  # noqa: BLE001 - reported below
                outcome["error"] = e

        connecting = threading.Thread(target=connect, daemon=True)
        connecting.start()
        deadline = time.monotonic() + timeout
        while connecting.is_alive() and not self.has_exited() and time.monotonic() < deadline:
            connecting.join(0.05)
        if "driver" not in outcome:
            reason = outcome.get("error") or (
                f"{self.binary.name} exited with status {self.exit_status(1)}"
                if self.has_exited() else f"no session after {timeout}s")
            # A start that stalls is stopped here, before the fixture could
            # ask for its stacks: keep them now.
            pid = self.program_pid()
            if pid is not None and pid_alive(pid):
                self.start_stacks_path.write_text(thread_stacks([pid, *child_pids(pid)]))
            self.stop()
            connecting.join(5)
            raise RuntimeError(f"no WebDriver session with {self.binary.name}: {reason}\n"
                               f"--- stdout\n{self.stdout()}\n--- stderr\n{self.stderr()}")
        self.driver = outcome["driver"]
        self.driver.set_script_timeout(timeout)
        self.wait_painted(timeout)
        return self

    def wait_painted(self, timeout=30.0):
        """Waits until the view has painted a frame. Input that WebDriver synthesizes before
        the first paint can be lost, and a user sees nothing to click before it either."""
        start = time.monotonic()
        try:
            self.driver.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        except Exception as e:  # noqa: BLE001 - reported with what it waited for
            raise AssertionError(f"the window painted no frame within {timeout:g} s "
                                 f"({time.monotonic() - start:.1f} s): {e!r}") from None

    def quit(self, timeout=10.0):
        """Ends the session (the window closes) and returns the exit status,
        or None when the program never started."""
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:  # noqa: BLE001 - the window may be gone already
                pass
            self.driver = None
        if self.program_pid() is None:
            return None
        return self.exit_status(timeout)

    def stop(self):
        """Ends everything this run started; safe to call more than once."""
        try:
            self.quit(timeout=10.0)
        except AssertionError:
            pass
        pid = self.program_pid()
        if pid is not None and pid_alive(pid):
            os.kill(pid, signal.SIGKILL)
            wait_for(lambda: not pid_alive(pid), timeout=5, what="the program to die")
        if self._driver_proc is not None and self._driver_proc.poll() is None:
            self._driver_proc.terminate()
            try:
                self._driver_proc.wait(5)
            except subprocess.TimeoutExpired:
                self._driver_proc.kill()
                self._driver_proc.wait()
        for f in (getattr(self, "_stdout", None), getattr(self, "_stderr", None)):
            if f is not None and not f.closed:
                f.close()

    # -- what the program did -------------------------------------------------

    def program_pid(self):
        if self._program_pid is None:
            try:
                self._program_pid = int((self.run_dir / "pid").read_text())
            except (OSError, ValueError):
                return None
        return self._program_pid

    def exit_status(self, timeout=10.0):
        """The program's exit status (negative: killed by that signal)."""
        status = self.run_dir / "status"
        wait_for(status.exists, timeout=timeout, what=f"{self.binary.name} to exit")
        return int(status.read_text())

    def has_exited(self):
        return (self.run_dir / "status").exists()

    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def browser_log(self):
        """The addresses handed to the default browser, in order."""
        if not self.browser_log_path.exists():
            return []
        return self.browser_log_path.read_text().splitlines()

    @property
    def downloads(self):
        return self.home / "Downloads"

    def save_artifacts(self, name):
        """Saves what a failed or stuck run leaves to read, under tests/e2e/artifacts/: the
        program's output, the stacks of every thread of the program and of its web processes
        while they still run (`{name}.stacks`, or `{name}.start` for a start that stalled), the
        screen as the X server holds it (`{name}.png`), and the page's source when the driver
        answers within a few seconds."""
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        missing = []
        try:
            (ARTIFACTS / f"{name}.png").write_bytes(screen_png(self.env["DISPLAY"]))
        except Exception as e:  # noqa: BLE001 - the other artifacts still count
            missing.append(f"screen: {e!r}")
        # The page before the stacks: gdb stops the processes it attaches to.
        if self.driver is not None:
            driver = self.driver
            done = run_with_deadline(
                lambda: (ARTIFACTS / f"{name}.html").write_text(driver.page_source),
                ARTIFACT_DRIVER_WAIT)
            if done is not True:
                missing.append(f"source: {done}")
        if missing:
            (ARTIFACTS / f"{name}.page-unavailable").write_text("\n".join(missing) + "\n")
        pid = self.program_pid()
        if pid is not None and pid_alive(pid):
            (ARTIFACTS / f"{name}.stacks").write_text(thread_stacks([pid, *child_pids(pid)]))
        for src in (self.stdout_path, self.stderr_path, self.start_stacks_path):
            if src.exists():
                shutil.copyfile(src, ARTIFACTS / f"{name}.{src.stem}")


class XKeyboard:
    """Real key presses on the X display, through libxdo.

    WebDriver's keys go straight to the page; these pass through the window's
    own key handling (menu bar, shortcuts) the way a user's do. Keyboard
    focus follows the pointer (Xvfb runs no window manager), so the pointer
    is moved over the window first.
    """

    def __init__(self, display):
        lib = ctypes.CDLL("libxdo.so.3")
        lib.xdo_new.restype = ctypes.c_void_p
        lib.xdo_new.argtypes = [ctypes.c_char_p]
        lib.xdo_free.argtypes = [ctypes.c_void_p]
        lib.xdo_move_mouse.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int]
        lib.xdo_send_keysequence_window.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_uint]
        lib.xdo_enter_text_window.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p, ctypes.c_uint]
        self._lib = lib
        self._xdo = lib.xdo_new(display.encode())
        if not self._xdo:
            raise RuntimeError(f"libxdo cannot open display {display}")

    def point_at(self, x, y):
        self._lib.xdo_move_mouse(self._xdo, x, y, 0)
        time.sleep(0.1)

    def press(self, *sequences, pause=0.1):
        """Each sequence is one chord in xdo's notation: "ctrl+z", "F10", "Return"."""
        for seq in sequences:
            self._lib.xdo_send_keysequence_window(self._xdo, 0, seq.encode(), 12000)
            time.sleep(pause)

    def type(self, text):
        self._lib.xdo_enter_text_window(self._xdo, 0, text.encode(), 12000)
        time.sleep(0.1)

    def close(self):
        if self._xdo:
            self._lib.xdo_free(self._xdo)
            self._xdo = None
