"""Real X keys and clicks on the two message lists and on the compose view:
the saved-search results answer their keys after any number of Escapes, a
folder opened from the sidebar has the keyboard at once, the page keys
scroll the list and the message beside it, and a message being written is
not lost by a click elsewhere in the window."""
import json

import pytest
from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import WORK, fake  # noqa: F401
from typing_support import type_fast, x  # noqa: F401

SELECTED = "bg-blue-100"
LIST = "main .email-scroll-container"
FOLDER_LINK = f"aside a[href='/account/{WORK}/folder/{{}}']"
DIALOG = "[role=dialog]"


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def css(driver, selector, timeout=20):
    return wait_for(lambda: driver.find_element(By.CSS_SELECTOR, selector), timeout=timeout,
                    what=selector)


def button(driver, label):
    return wait_for(lambda: driver.find_element(
        By.XPATH, f"//button[normalize-space(.)={json.dumps(label)}]"), what=label)


def shown_ids(driver):
    return js(driver, "return [...document.querySelectorAll('main [data-email-id]')]"
                      ".map(r => Number(r.getAttribute('data-email-id')))")


def selected_ids(driver):
    return js(driver, "return [...document.querySelectorAll('main [data-email-id]')]"
                      ".filter(r => r.classList.contains(arguments[0]))"
                      ".map(r => Number(r.getAttribute('data-email-id')))", SELECTED)


def start(app, path="/"):
    """The program at `path`, its live tree in place (the listener's first
    markup has plain anchors only)."""
    driver = app().driver
    if path != "/":
        driver.get("tessarin://app" + path)
    wait_for(lambda: js(driver, "return !!window.__tessarin && document.readyState === 'complete'"
                                " && !!document.querySelector('aside a[data-tessarin-link]')"),
             timeout=60, what="the interface")
    return driver


def open_folder(driver, x, folder=1):
    """A real click on the folder's sidebar link, until its rows show."""
    x.left(driver, css(driver, FOLDER_LINK.format(folder), timeout=30))
    wait_for(lambda: shown_ids(driver) and js(
        driver, "return !!document.querySelector(arguments[0])", LIST), timeout=20,
        what=f"the rows of folder {folder}")


def wait_focused(driver, element, what):
    """Waits until `element` (or the element of a selector) has the focus."""
    wait_for(lambda: js(driver, "const e = typeof arguments[0] === 'string' ?"
                                " document.querySelector(arguments[0]) : arguments[0];"
                                " return document.activeElement === e", element), what=what)


def scroll_top(driver, selector):
    return js(driver, "const e = document.querySelector(arguments[0]); return e && e.scrollTop",
              selector)


def settled_top(driver, selector):
    """The scroll position once a smooth scroll has come to rest."""
    seen = [None]

    def still():
        top = scroll_top(driver, selector)
        same = top == seen[0]
        seen[0] = top
        return same
    wait_for(still, interval=0.2, what=f"the scrolling of {selector} to end")
    return seen[0]


def test_the_saved_search_results_answer_their_keys_after_every_escape(app, fake, x):
    fake.reset(split_pane_mode="vertical")
    fake.control("PUT", "store/filters", {"account_id": WORK, "filters": [
        {"id": 50, "name": "Everything", "match_type": "all", "conditions": []}]})
    driver = start(app, f"/account/{WORK}/filter/50")
    wait_for(lambda: len(shown_ids(driver)) > 3, what="the results")
    refine = css(driver, "main input[placeholder='Refine results...']")
    x.left(driver, refine)
    wait_focused(driver, refine, "the refine box focused")
    type_fast(driver, x, "a", 20)
    wait_for(lambda: js(driver, "return arguments[0].value", refine) == "a", what="the refine text")
    x.press("Down", "Down")
    shown = shown_ids(driver)
    wait_for(lambda: selected_ids(driver) == shown[1:2], what="the second row selected")

    # The first Escape empties the refine text and takes the focus away; the
    # next ones reach the page all the same.
    x.press("Escape")
    wait_for(lambda: js(driver, "return arguments[0].value", refine) == "", what="the text cleared")
    assert selected_ids(driver) == shown[1:2]
    x.press("Escape")
    wait_for(lambda: selected_ids(driver) == [], what="the second Escape to clear the selection")
    x.press("Escape", "Down")
    first = shown_ids(driver)[0]
    wait_for(lambda: selected_ids(driver) == [first], what="ArrowDown to select the first row")
    x.press("Down")
    wait_for(lambda: selected_ids(driver) == shown_ids(driver)[1:2], what="the next row")


def test_a_folder_opened_from_the_sidebar_has_the_keys_at_once(app, fake, x):
    driver = start(app)
    open_folder(driver, x)
    x.press("Down")
    wait_for(lambda: selected_ids(driver) == shown_ids(driver)[:1], what="the first row selected")
    x.press("Down")
    wait_for(lambda: selected_ids(driver) == shown_ids(driver)[1:2], what="the second row")

    # Another folder of the same page instance: its list has the keys too.
    open_folder(driver, x, folder=2)
    wait_for(lambda: selected_ids(driver) == [], what="the new folder without a selection")
    x.press("Down")
    wait_for(lambda: selected_ids(driver) == shown_ids(driver)[:1],
             what="the first row of the second folder")


@pytest.mark.parametrize("mode", ["off", "vertical"])
def test_the_page_keys_scroll_the_list_and_the_message(app, fake, x, mode):
    fake.reset(split_pane_mode=mode)
    long_text = "\r\n".join(f"Line {n} of a long message." for n in range(400))
    fake.emails([{"id": 9501, "subject": "A long read", "date": "2026-12-01T09:00:00+01:00",
                  "from": {"name": "Dana", "address": "dana@x.example"},
                  "to": ["alex@x.example"], "body_text": long_text}], folder_id=7)
    driver = start(app)
    open_folder(driver, x)
    assert scroll_top(driver, LIST) == 0
    wait_focused(driver, LIST, "the list to have the keys")
    x.press("Next")
    wait_for(lambda: scroll_top(driver, LIST) > 100, what="Page Down to scroll the list")
    down = settled_top(driver, LIST)
    x.press("space")
    wait_for(lambda: scroll_top(driver, LIST) > down, what="Space to scroll on")
    further = settled_top(driver, LIST)
    x.press("Prior")
    wait_for(lambda: scroll_top(driver, LIST) < further, what="Page Up to scroll back")
    if mode == "off":
        return

    # A click into the message beside the list: the keys scroll the message.
    open_folder(driver, x, folder=7)
    x.left(driver, css(driver, "main [data-email-id='9501']"))
    body = "main [data-part=message-body]"
    wait_for(lambda: "Line 300" in js(driver, "const b = document.querySelector(arguments[0]);"
                                              "return b ? b.textContent : ''", body),
             what="the long message in the reading pane")
    x.left(driver, css(driver, body))
    wait_focused(driver, body, "the message to take the focus")
    x.press("Next")
    wait_for(lambda: scroll_top(driver, body) > 100, what="Page Down to scroll the message")
    down = settled_top(driver, body)
    x.press("Prior")
    wait_for(lambda: scroll_top(driver, body) < down, what="Page Up to scroll it back")


def compose_body(driver):
    return css(driver, "main textarea")


def dialog(driver):
    found = driver.find_elements(By.CSS_SELECTOR, DIALOG)
    return found[0] if found else None


def title(driver):
    return js(driver, "const h = document.querySelector('main h2'); return h && h.textContent")


def write(driver, x, text):
    body = compose_body(driver)
    x.left(driver, body)
    wait_focused(driver, body, "the body focused")
    type_fast(driver, x, text, 30)
    wait_for(lambda: js(driver, "return arguments[0].value", body).endswith(text),
             what="the typed text in the body")


def test_a_half_written_message_survives_a_click_elsewhere_until_it_is_discarded(app, fake, x):
    driver = start(app)
    x.left(driver, css(driver, "aside a[href='/compose']"))
    wait_for(lambda: title(driver) == "New Email", what="the compose view")
    write(driver, x, "Dear Dana, about Thursday")

    # A folder of the sidebar: the window asks, and the message stays.
    x.left(driver, css(driver, FOLDER_LINK.format(1)))
    asked = wait_for(lambda: dialog(driver), what="the question")
    assert "Discard" in asked.text and "Keep writing" in asked.text
    assert title(driver) == "New Email"
    keep = button(driver, "Keep writing")
    wait_focused(driver, keep, "the safe answer focused")
    x.left(driver, keep)
    wait_for(lambda: dialog(driver) is None, what="the question to close")
    assert title(driver) == "New Email"
    assert js(driver, "return arguments[0].value", compose_body(driver)) == (
        "Dear Dana, about Thursday")
    # Writing goes on where it stopped.
    wait_focused(driver, compose_body(driver), "the body to have the keys again")
    type_fast(driver, x, " at ten", 30)

    # The other ways out ask as well; Escape is the safe answer.
    for way_out in ["aside a[href='/settings']", "aside a[href='/accounts/new']"]:
        x.left(driver, css(driver, way_out))
        wait_for(lambda: dialog(driver), what=f"the question for {way_out}")
        x.press("Escape")
        wait_for(lambda: dialog(driver) is None, what="Escape to keep writing")
        assert title(driver) == "New Email"
    assert js(driver, "return arguments[0].value", compose_body(driver)) == (
        "Dear Dana, about Thursday at ten")

    # Discarding goes where the click asked to go.
    x.left(driver, css(driver, FOLDER_LINK.format(1)))
    wait_for(lambda: dialog(driver), what="the question again")
    x.left(driver, button(driver, "Discard"))
    wait_for(lambda: shown_ids(driver) and dialog(driver) is None, what="the folder")
    assert not driver.find_elements(By.CSS_SELECTOR, "main textarea")
    assert fake.requests("send_email") == []


def test_an_untouched_compose_view_a_cancel_and_a_send_leave_without_asking(app, fake, x):
    fake.emails([{"id": 9401, "subject": "Plans", "date": "2026-12-01T09:00:00+01:00",
                  "from": {"name": "Dana", "address": "dana@x.example"},
                  "to": ["alex@x.example"], "body_text": "first\r\n"}], folder_id=7)
    driver = start(app)
    # A new message with nothing typed.
    x.left(driver, css(driver, "aside a[href='/compose']"))
    wait_for(lambda: title(driver) == "New Email", what="the compose view")
    open_folder(driver, x, folder=7)
    assert dialog(driver) is None

    # A reply that holds only its prefill.
    driver.get(f"tessarin://app/compose/{WORK}/9401")
    wait_for(lambda: js(driver, "return arguments[0].value", compose_body(driver)).endswith(
        "> first"), what="the reply's prefill")
    open_folder(driver, x, folder=7)
    assert dialog(driver) is None

    # Cancel leaves with what was typed, as it always did.
    x.left(driver, css(driver, "aside a[href='/compose']"))
    write(driver, x, "never mind")
    x.left(driver, button(driver, "Cancel"))
    wait_for(lambda: shown_ids(driver), what="the folder again")
    assert dialog(driver) is None

    # So does a successful send.
    x.left(driver, css(driver, "aside a[href='/compose']"))
    to = css(driver, "main input[placeholder='recipient@example.com']")
    x.left(driver, to)
    wait_focused(driver, to, "the To field focused")
    type_fast(driver, x, "dana@x.example", 30)
    write(driver, x, "See you then.")
    x.left(driver, button(driver, "Send"))
    wait_for(lambda: fake.requests("send_email"), what="the send")
    wait_for(lambda: shown_ids(driver), what="the folder after the send")
    assert dialog(driver) is None
