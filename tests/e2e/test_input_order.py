"""Keys, clicks and the wheel reach the page in the order they were made,
however busy the page is: real X input into a new message at 1280x800, the
page's thread held busy by a loop of its own, and every character ends in
the field that had the focus when it was typed."""
import time

import pytest
from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import fake  # noqa: F401
from typing_support import XInput, busy_page, keys_in_page

FAST = 65  # characters a second
STOOD_STILL = "its count of keys and clicks has stood still"


@pytest.fixture
def x(xvfb):
    kb = XInput(xvfb.display)
    yield kb
    kb.close()


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def field(driver, selector):
    return wait_for(lambda: driver.find_element(By.CSS_SELECTOR, selector), timeout=15,
                    what=selector)


@pytest.fixture
def compose(app, fake):
    """A new message at 1280x800: the program, its driver, Subject and the
    body, with the body focused."""
    run = app()
    d = run.driver
    d.set_window_rect(0, 0, 1280, 800)
    wait_for(lambda: js(d, "return innerWidth") == 1280, what="a 1280 px wide view")
    d.get("tessarin://app/compose")
    subject, body = field(d, "input[placeholder=Subject]"), field(d, "main textarea")
    return run, d, subject, body


def focus(driver, x, element):
    x.click(driver, element)
    wait_for(lambda: js(driver, "return document.activeElement === arguments[0]", element),
             what="the field to take the focus")


def settled(driver, before, typed):
    """Waits until the page is free again and has every typed character."""
    wait_for(lambda: keys_in_page(driver) >= before + typed, timeout=30,
             what="the keys to reach the page")


def texts(driver, subject, body):
    return js(driver, "return [arguments[0].value, arguments[1].value]", body, subject)


@pytest.mark.parametrize("busy_ms", [1500, 3000])
def test_keys_typed_before_a_click_stay_where_they_were_typed_on_a_busy_page(compose, x,
                                                                              busy_ms):
    run, d, subject, body = compose
    focus(d, x, body)
    at_subject = x.point(d, subject)
    before = keys_in_page(d)
    busy_page(d, busy_ms)
    x.type_at("abcd", FAST)
    x.click_at(at_subject)
    settled(d, before, 4)
    wait_for(lambda: js(d, "return document.activeElement === arguments[0]", subject),
             what="the click into Subject")
    assert texts(d, subject, body) == ["abcd", ""]


def test_keys_typed_right_after_a_click_go_to_the_clicked_field_on_a_busy_page(compose, x):
    run, d, subject, body = compose
    focus(d, x, body)
    at_subject = x.point(d, subject)
    before = keys_in_page(d)
    busy_page(d, 900)
    x.click_at(at_subject)
    time.sleep(0.08)
    x.type_at("wxyz", FAST)
    settled(d, before, 4)
    assert texts(d, subject, body) == ["", "wxyz"]


def test_a_key_two_ms_after_a_click_on_an_idle_page_goes_to_the_clicked_field(compose, x):
    run, d, subject, body = compose
    focus(d, x, body)
    spots = {"s": x.point(d, subject), "b": x.point(d, body)}
    before = keys_in_page(d)
    for ch in "sbsb":
        x.move(spots[ch])
        x.button(True)
        x.button(False)
        time.sleep(0.002)
        x.type_at(ch, FAST)
        time.sleep(0.15)
    settled(d, before, 4)
    assert texts(d, subject, body) == ["bb", "ss"]


def test_a_wheel_turn_after_a_held_click_reaches_the_page_after_it(compose, x):
    run, d, subject, body = compose
    focus(d, x, body)
    at_subject = x.point(d, subject)
    js(d, """window.__order = [];
             for (const type of ['keydown', 'mousedown', 'wheel']) {
               window.addEventListener(type, (e) => {
                 if (type !== 'keydown' || e.key.length === 1) window.__order.push(type);
               }, true);
             }""")
    before = keys_in_page(d)
    busy_page(d, 600)
    x.type_at("abc", FAST)
    x.click_at(at_subject)
    x.wheel(2)
    settled(d, before, 3)
    order = wait_for(lambda: (o := js(d, "return window.__order")) and
                     {"mousedown", "wheel"} <= set(o) and o, what="the click and the wheel")
    assert order[:4] == ["keydown"] * 3 + ["mousedown"] and set(order[4:]) == {"wheel"}
    assert texts(d, subject, body) == ["abc", ""]


def test_a_count_that_stands_still_holds_a_click_once_not_after_every_key(compose, x):
    run, d, subject, body = compose
    focus(d, x, body)
    at_subject, at_body = x.point(d, subject), x.point(d, body)
    # The page's count of keys stands still from here, as for keys an input
    # method takes, while it still counts clicks: the shell waits out its
    # patience once, then no more.
    js(d, """const count = window.__tessarin.inputs, [keys] = count();
             window.__tessarin.inputs = () => [keys, count()[1]];""")
    before = keys_in_page(d)
    for in_body, in_subject in ("ab", "cd"):
        x.type_at(in_body, FAST)
        time.sleep(0.1)
        x.click_at(at_subject)
        time.sleep(0.08)
        x.type_at(in_subject, FAST)
        wait_for(lambda: js(d, "return arguments[0].value", subject).endswith(in_subject),
                 what="the key typed after the click")
        x.click_at(at_body)
        wait_for(lambda: js(d, "return document.activeElement === arguments[0]", body),
                 what="the click back into the body")
    settled(d, before, 4)
    assert texts(d, subject, body) == ["ac", "bd"]
    assert run.stdout().count(STOOD_STILL) == 1
