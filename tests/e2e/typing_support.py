"""Real typing and real pointer clicks on the test display, for the window
tests and the typing benchmark: keys and clicks go through the X server, the
toolkit and the web view's own input queues, the way a user's do."""
import ctypes
import time

import pytest

from harness import XKeyboard, wait_for

# Counts the characters that reached the page (a capturing listener of the
# test's own, so it sees the keys of every field).
COUNT_KEYS = """
if (!window.__typedKeys) {
  window.__typedKeys = {n: 0, at: []};
  document.addEventListener('keydown', (e) => {
    if (e.key.length !== 1) return;
    window.__typedKeys.n++;
    window.__typedKeys.at.push(performance.timeOrigin + performance.now());
  }, true);
}
return window.__typedKeys.n;
"""


class XInput(XKeyboard):
    """XKeyboard with typing at a set rate and pointer clicks at page
    coordinates."""

    def __init__(self, display):
        super().__init__(display)
        for name in ("xdo_click_window", "xdo_mouse_down", "xdo_mouse_up"):
            getattr(self._lib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self._offset = None

    def type_at(self, text, chars_per_second):
        """Types `text` at the given rate, one key press and release per
        character; returns when the last key went out (time.monotonic)."""
        start = time.monotonic()
        sent = start
        for i, ch in enumerate(text):
            due = start + i / chars_per_second
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            sent = time.monotonic()
            self._lib.xdo_enter_text_window(self._xdo, 0, ch.encode(), 1000)
        return sent

    def page_offset(self, driver):
        """Where the page's (0, 0) is on the screen, found from a pointer move."""
        if self._offset is None:
            driver.execute_script(
                "window.__pointerOffset = null; document.addEventListener('mousemove', (e) => {"
                " window.__pointerOffset = [e.screenX - e.clientX, e.screenY - e.clientY]; });")
            spot = [200]

            def moved():
                spot[0] += 7
                self._lib.xdo_move_mouse(self._xdo, spot[0], 300, 0)
                return driver.execute_script("return window.__pointerOffset")
            self._offset = wait_for(moved, interval=0.1, what="a pointer move in the page")
        return self._offset

    def point(self, driver, element, scroll="nearest"):
        """Where on the screen a click into `element` goes, once it is
        scrolled into view as `scroll` says ("nearest", "center"); with
        scroll=None it is taken where it is drawn. Found ahead of a busy
        page, which answers no script."""
        x, y = driver.execute_script(
            "const e = arguments[0]; if (arguments[1]) e.scrollIntoView({block: arguments[1]});"
            "const r = e.getBoundingClientRect();"
            "return [Math.round(r.x + Math.min(r.width / 2, 30)), Math.round(r.y + r.height / 2)];",
            element, scroll)
        dx, dy = self.page_offset(driver)
        return x + dx, y + dy

    def at(self, driver, element, scroll="nearest"):
        """Moves the pointer into `element` (see point)."""
        self.move(self.point(driver, element, scroll))

    def move(self, spot):
        self._lib.xdo_move_mouse(self._xdo, spot[0], spot[1], 0)

    def button(self, down, button=1):
        """One half of a click, at the pointer."""
        (self._lib.xdo_mouse_down if down else self._lib.xdo_mouse_up)(self._xdo, 0, button)

    def click_at(self, spot, button=1):
        """A real click at a screen spot: the pointer moves there, then the
        press and the release."""
        self.move(spot)
        self._lib.xdo_click_window(self._xdo, 0, button)

    def wheel(self, notches=1):
        """Turns the wheel down at the pointer."""
        for _ in range(notches):
            self._lib.xdo_click_window(self._xdo, 0, 5)

    def left(self, driver, element, scroll="nearest"):
        """A real left click inside `element`."""
        self.at(driver, element, scroll)
        self._lib.xdo_click_window(self._xdo, 0, 1)

    def right(self, driver, element):
        """A real right click inside `element`."""
        self.at(driver, element)
        self._lib.xdo_click_window(self._xdo, 0, 3)

    def click(self, driver, element):
        """A real left click inside `element`, scrolled to the view's middle."""
        self.left(driver, element, scroll="center")


@pytest.fixture
def x(xvfb):
    """Real keys and clicks on the test's display (import it into the test module)."""
    kb = XInput(xvfb.display)
    yield kb
    kb.close()


def keys_in_page(driver):
    return driver.execute_script(COUNT_KEYS)


def type_fast(driver, x, text, rate):
    """Types `text` at `rate` characters a second and waits until its keys
    are in the page. The web view queues keys and pointer presses apart, so
    on a busy machine a click can overtake keys that the view still holds,
    for a plain field as much as for ours; past this wait a click meets the
    page and the interface in the state the typing left them."""
    before = keys_in_page(driver)
    x.type_at(text, rate)
    wait_for(lambda: keys_in_page(driver) >= before + len(text), timeout=30,
             what=f"the keys of {text!r} to reach the page")


def lag_interface(driver, ms):
    """Holds every message of the page to the program for `ms`, in order: the
    program then hears each key well after the next ones are in the field,
    as it does when its thread is busy."""
    driver.execute_script("""
        const h = window.webkit.messageHandlers.tessarin;
        const post = h.postMessage.bind(h);
        h.postMessage = (m) => setTimeout(() => post(m), arguments[0]);
    """, ms)


def busy_page(driver, ms, start_in=30):
    """Holds the page's thread busy for `ms` with a loop the page runs itself,
    from `start_in` ms on; returns once the loop has begun. No script is
    answered until it ends."""
    driver.execute_script("""
        const [ms, startIn] = arguments;
        setTimeout(() => { const end = performance.now() + ms; while (performance.now() < end); },
                   startIn);
    """, ms, start_in)
    time.sleep((start_in + 70) / 1000)
