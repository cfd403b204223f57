"""The UI layer in the real window: events travel to C++ and the DOM
changes travel back, through the UI demo program."""
import re
import time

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


def test_a_scroll_reports_the_position_and_the_viewport(demo):
    d = demo.driver
    js(d, "document.getElementById('scroller').scrollTop = 200;")
    # 50 rows of 20 px in a box 100 px high.
    wait_text(d, "scroll-log", "top 200 of 1000 in 100")


def test_a_window_level_key_is_handled_with_the_focus_on_the_body(demo):
    d = demo.driver
    js(d, "window.__prevented = [];"
          "window.addEventListener('keydown', e => __prevented.push([e.key, e.defaultPrevented]));"
          "document.activeElement && document.activeElement.blur();")
    assert js(d, "return document.activeElement === document.body") is True
    ActionChains(d).send_keys("jx").perform()
    wait_text(d, "window-log", "j@body x@body")
    # "j" is declared for prevention, "x" is not.
    assert js(d, "return __prevented") == [["j", True], ["x", False]]
    # Keys typed into a field reach the window listener too, which sees where they came from.
    d.find_element(By.ID, "focus-target").click()
    ActionChains(d).send_keys("q").perform()
    wait_text(d, "window-log", "j@body x@body q@input")


def test_sixty_moves_in_one_frame_cross_once_with_the_last_position(demo):
    d = demo.driver
    assert text_of(d, "moves") == "0 moves, last at 0"
    # Dispatched in one script, so all within one animation frame.
    js(d, "const area = document.getElementById('drag-area');"
          "for (let i = 0; i < 60; i++) {"
          "  area.dispatchEvent(new MouseEvent('mousemove', {bubbles: true, clientX: i + 1,"
          "                                                  clientY: 5}));"
          "}")
    wait_text(d, "moves", "1 moves, last at 60")
    time.sleep(0.3)
    assert text_of(d, "moves") == "1 moves, last at 60"


def test_focus_blur_and_scroll_into_view_act_on_the_page(demo):
    d = demo.driver
    active = "return document.activeElement && document.activeElement.id"
    d.find_element(By.ID, "focus").click()
    wait_for(lambda: js(d, active) == "focus-target", what="the field to have the focus")
    d.find_element(By.ID, "blur").click()
    wait_for(lambda: js(d, active) != "focus-target", what="the field to lose the focus")

    assert js(d, "return document.getElementById('scroller').scrollTop") == 0
    d.find_element(By.ID, "add-row").click()
    # The row is created and scrolled to in the same flush.
    wait_for(lambda: js(d, "const r = document.getElementById('row-50');"
                           "const box = document.getElementById('scroller');"
                           "if (!r) return false;"
                           "const a = r.getBoundingClientRect(), b = box.getBoundingClientRect();"
                           "return a.top >= b.top && a.bottom <= b.bottom;"),
             what="the new row to be scrolled into view")
    # Block "nearest": the row sits at the bottom edge, nothing further.
    assert js(d, "return document.getElementById('scroller').scrollTop") == 51 * 20 - 100


def test_sleep_for_resumes_after_a_ui_thread_timer(demo):
    d = demo.driver
    d.find_element(By.ID, "sleep").click()
    wait_for(lambda: text_of(d, "sleep-result").startswith("slept "), what="the task to resume")
    slept = int(re.fullmatch(r"slept (\d+) ms", text_of(d, "sleep-result")).group(1))
    assert slept >= 300


def test_ten_thousand_rows_arrive_in_one_patch(demo):
    d = demo.driver
    # The time from the click to the first frame after the rows are in the
    # page, printed for the record (the goal is checked by reading it, not here).
    elapsed = d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "const big = document.getElementById('big');"
        "const t0 = performance.now();"
        "document.getElementById('many').click();"
        "function check() {"
        "  if (big.children.length === 10000) {"
        "    requestAnimationFrame(() => requestAnimationFrame("
        "        () => done(performance.now() - t0)));"
        "  } else { requestAnimationFrame(check); }"
        "}"
        "check();")
    print(f"10,000 rows painted {elapsed:.0f} ms after the click")
    rows = js(d, "return [...document.querySelectorAll('#big > .big-row')].map(r => r.dataset.row)")
    assert rows == [str(i) for i in range(10000)]


def test_the_page_builds_created_subtrees_from_their_flat_form(demo):
    d = demo.driver
    # Ids that follow on and ids that jump, strings read again by their
    # place, SVG, raw HTML, a shadow host, a property and listeners.
    strings = ["div", "id", "flat", "class", "x", "span", "one", "svg", "path", "d", "M0 0",
               "<i>raw</i>", "data-tessarin-shadow", "", "inside", "input", "type", "checkbox",
               "checked"]
    code = [4, 900000, 2, 0, 0, 0, 0, 6,
            0, 1, 4, 5, 1, 1,
            229, 900010,
            8, 0, 1, 8, 1, 0, 0, 0,
            2,
            32, 1, 0, 0, 1, 192, 0, 1, 1,
            16, 1, 0, 0, 0, 1, 0, -2, 1]
    decls = [{"click": {"pd": False, "sp": False}}]
    read = ("const f = document.getElementById('flat');"
            "const host = f.querySelector('[data-tessarin-shadow]');"
            "return [f.outerHTML, host.shadowRoot.innerHTML, f.querySelector('path').namespaceURI,"
            "        f.querySelector('input').checked];")
    js(d, "window.__tessarin.apply({ops: [['c', 0, 0, arguments[0], arguments[1], arguments[2]]]});",
       strings, code, decls)
    assert js(d, read) == [
        '<div id="flat" class="x"><span class="x">one</span>one<svg><path d="M0 0"></path></svg>'
        '<!--raw--><i>raw</i><!--/raw--><div data-tessarin-shadow=""></div>'
        '<input type="checkbox"></div>',
        "<span>inside</span>", "http://www.w3.org/2000/svg", True]

    # Each node answers to its own id.
    js(d, "window.__tessarin.apply({ops: [['t', 900016, 'changed'], ['a', 900012, 'd', 'M1 1'],"
          "['r', 900013], ['t', 900010, 'two'], ['t', 900002, 'first']]});")
    assert js(d, read)[:2] == [
        '<div id="flat" class="x"><span class="x">first</span>two<svg><path d="M1 1"></path></svg>'
        '<div data-tessarin-shadow=""></div><input type="checkbox"></div>',
        "<span>changed</span>"]
    js(d, "window.__tessarin.apply({ops: [['r', 900000]]});")
    assert js(d, "return document.getElementById('flat')") is None
