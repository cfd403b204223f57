"""What a failing window test leaves to look at: a picture of the screen, also
of a page at rest, where WebDriver's own screenshot waits for a frame that the
web view does not draw."""
import struct
import time
import zlib

import harness
import pytest
from selenium.webdriver.common.by import By

from reader_support import button, fake  # noqa: F401
from test_compose import open_compose
from typing_support import XInput


def decode_png(data):
    """Width, height and RGB rows of an 8-bit RGB PNG without filters, as the harness writes it."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + 3 * width
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def beside_window(d, dx, dy):
    """A point of the screen below and right of the window."""
    w, h = d.execute_script("return [window.innerWidth, window.innerHeight]")
    return dx + w + 50, dy + h + 50


@pytest.mark.e2e_timeout(240)
def test_a_failing_compose_test_leaves_a_picture_of_the_page(app, fake, xvfb, monkeypatch,
                                                              tmp_path):
    monkeypatch.setattr(harness, "ARTIFACTS", tmp_path)
    # Only the picture is under test; the stacks take long to gather.
    monkeypatch.setattr(harness, "thread_stacks", lambda pids, timeout=60: "")
    run = app()
    d = run.driver
    open_compose(d)
    send = button(d, "Send")
    body = d.find_element(By.TAG_NAME, "textarea")
    pointer = XInput(xvfb.display)
    try:
        dx, dy = pointer.page_offset(d)
        # Off the window, so that no hover draws a frame while the page rests.
        pointer.point_at(*beside_window(d, dx, dy))
    finally:
        pointer.close()
    # A test that looked at the page itself: WebDriver's screenshot answers
    # once for each frame that the view draws, and the page at rest draws no
    # other for the failure's one. The rests let the last hover's frames end.
    time.sleep(3)
    d.get_screenshot_as_png()
    time.sleep(3)

    run.save_artifacts("compose")

    unavailable = tmp_path / "compose.page-unavailable"
    assert not unavailable.exists(), unavailable.read_text()
    assert (tmp_path / "compose.html").exists()
    width, height, rows = decode_png((tmp_path / "compose.png").read_bytes())

    def pixel(x, y):
        x, y = round(x + dx), round(y + dy)
        assert 0 <= x < width and 0 <= y < height
        return tuple(rows[y][3 * x:3 * x + 3])

    def near(got, want):
        return all(abs(a - b) <= 3 for a, b in zip(got, want))

    r = send.rect
    assert near(pixel(r["x"] + 3, r["y"] + r["height"] / 2), (37, 99, 235)), "the blue Send button"
    r = body.rect
    assert near(pixel(r["x"] + r["width"] - 10, r["y"] + r["height"] - 10), (255, 255, 255)), \
        "the white body"
