"""The UI layer in the real window: events travel to C++ and the DOM
changes travel back, through the UI demo program."""
import re

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import UI_DEMO, wait_for


@pytest.fixture
def demo(app):
    run = app(binary=UI_DEMO)
    wait_for(lambda: run.driver.find_element(By.ID, "widgets"), what="the demo to render")
    return run


def text_of(driver, el_id):
    return driver.find_element(By.ID, el_id).text


def wait_text(driver, el_id, expected, timeout=10):
    wait_for(lambda: text_of(driver, el_id) == expected, timeout=timeout,
             what=f"#{el_id} to read {expected!r} (it reads {text_of(driver, el_id)!r})")


def js(driver, script, *args):
    return driver.execute_script(script, *args)


def test_a_click_updates_text(demo):
    d = demo.driver
    assert text_of(d, "clicks") == "Clicked 0 times"
    d.find_element(By.ID, "increment").click()
    wait_text(d, "clicks", "Clicked 1 times")
    d.find_element(By.ID, "increment").click()
    wait_text(d, "clicks", "Clicked 2 times")


def test_an_input_stays_controlled_and_keeps_its_caret(demo):
    d = demo.driver
    field = d.find_element(By.ID, "name")
    assert field.get_property("value") == "helloworld"
    field.click()
    js(d, "document.getElementById('name').setSelectionRange(5, 5);")
    # Each key is an input event that goes to C++ and comes back as a render
    # while the next keys are typed: a render that replaced the field, wrote a
    # stale value or moved the caret would show here.
    ActionChains(d).send_keys(" big and quick ").perform()
    wait_text(d, "name-echo", "hello big and quick world")
    assert field.get_property("value") == "hello big and quick world"
    assert js(d, "const f = document.getElementById('name');"
                 "return [f.selectionStart, f.selectionEnd, document.activeElement === f];"
              ) == [20, 20, True]

    d.find_element(By.ID, "name-reset").click()
    wait_for(lambda: field.get_property("value") == "", what="the field to follow the state")
    wait_text(d, "name-echo", "")


def test_keydown_slash_is_prevented_and_enter_is_not(demo):
    d = demo.driver
    d.find_element(By.ID, "keys").click()
    ActionChains(d).send_keys("a/b", Keys.ENTER, "c").perform()
    wait_text(d, "key-log", "a / b Enter c")
    # The handler saw every key; only "/" lost its default action.
    assert d.find_element(By.ID, "keys").get_property("value") == "ab\nc"


def test_contextmenu_is_prevented_and_reported_with_its_position(demo):
    d = demo.driver
    js(d, "window.__prevented = [];"
          "window.addEventListener('contextmenu', e => __prevented.push(e.defaultPrevented));")
    target = d.find_element(By.ID, "context-target")
    ActionChains(d).context_click(target).perform()
    wait_for(lambda: text_of(d, "context-log").startswith("context menu at "),
             what="the context menu handler")
    assert js(d, "return __prevented") == [True]

    x, y = map(int, re.fullmatch(r"context menu at (-?\d+),(-?\d+)",
                                 text_of(d, "context-log")).groups())
    r = js(d, "return document.getElementById('context-target').getBoundingClientRect().toJSON()")
    assert r["left"] <= x <= r["right"] and r["top"] <= y <= r["bottom"], (x, y, r)


def test_the_bounding_rectangle_of_an_element_arrives(demo):
    d = demo.driver
    d.find_element(By.ID, "measure").click()
    wait_for(lambda: " at " in text_of(d, "rect"), what="the rectangle")
    w, h, x, y = map(float, re.fullmatch(r"(\S+)x(\S+) at (\S+),(\S+)", text_of(d, "rect")).groups())
    r = js(d, "return document.getElementById('measured').getBoundingClientRect().toJSON()")
    assert (w, h, x, y) == (r["width"], r["height"], r["x"], r["y"])
    assert (w, h) == (123, 45)


def test_an_awaited_timer_script_resumes_its_task(demo):
    d = demo.driver
    d.find_element(By.ID, "wait").click()
    wait_for(lambda: text_of(d, "wait-result").startswith("resumed after "),
             what="the task to resume")
    elapsed = int(re.fullmatch(r"resumed after (\d+) ms", text_of(d, "wait-result")).group(1))
    # The script's own measurement: the task went on only once the timer had run.
    assert elapsed >= 295


def test_a_router_link_pushes_and_back_returns(demo):
    d = demo.driver
    js(d, "window.__same_page = true;")
    wait_text(d, "page", "Home page")
    assert text_of(d, "history") == "1 entry"

    d.find_element(By.ID, "to-second").click()
    wait_text(d, "page", "Second page")
    assert text_of(d, "history") == "2 entries"

    d.find_element(By.ID, "back").click()
    wait_text(d, "page", "Home page")
    assert text_of(d, "history") == "1 entry"
    # The router handled the link; the document itself never changed.
    assert js(d, "return window.__same_page") is True
    assert d.current_url == "tessarin://app/"
