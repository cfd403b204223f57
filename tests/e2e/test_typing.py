"""Fast real typing into the interface's own fields, each followed by a real
pointer click into the next field: every character stays in the field it was
typed into, and what Send or Save sends is what was typed, also while loads
land and re-render the form, in a large window and in a reply that quotes a
long message."""
import json
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from harness import Xvfb, wait_for
from reader_support import WORK, fake, open_folder, open_message  # noqa: F401
from typing_support import keys_in_page, lag_interface, type_fast, x  # noqa: F401

FAST = 65  # characters a second
LAG = 150  # ms the program hears the page late in the tests of a busy interface
HELD_KEY = 30  # characters a second: a held key's repeat, a fast typist's burst


@pytest.fixture(scope="module")
def xvfb(tmp_path_factory):
    """A screen that holds the largest window."""
    server = Xvfb(tmp_path_factory.mktemp("xvfb") / "xvfb.log", screen="1920x1200x24")
    yield server
    server.stop()


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def value(driver, element):
    return js(driver, "return arguments[0].value", element)


def css(driver, selector, index=0):
    return wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, selector)[index], timeout=15,
                    what=selector)


def button(driver, label):
    return wait_for(lambda: driver.find_element(
        By.XPATH, f"//button[normalize-space(.)={json.dumps(label)}]"), what=label)


def type_into(driver, x, entries, replace=False):
    """Clicks into each field with the pointer and types its text fast."""
    for element, text in entries:
        x.click(driver, element)
        wait_for(lambda: js(driver, "return document.activeElement === arguments[0]", element),
                 what="the field to take the focus")
        x.press("ctrl+a" if replace else "ctrl+End", pause=0)
        type_fast(driver, x, text, FAST)


def compose_fields(driver):
    return (css(driver, 'input[placeholder="recipient@example.com"]'),
            css(driver, 'input[placeholder="Subject"]'), css(driver, "textarea"))


@pytest.mark.parametrize("lag", [0, LAG], ids=["quiet", "busy"])
def test_compose_keeps_every_character_and_sends_what_was_typed(app, fake, x, lag):
    d = app().driver
    css(d, 'a[href="/compose"]').click()
    to, subject, body = compose_fields(d)
    if lag:
        lag_interface(d, lag)
    typed = {"to": "dana.whitfield@northwind.example",
             "subject": "Quarterly numbers for the northern region",
             "body": "Hello Dana, the figures are attached; see the last sheet."}
    type_into(d, x, [(to, typed["to"]), (subject, typed["subject"]), (body, typed["body"]),
                     (subject, " (draft)")])
    assert [value(d, f) for f in (to, subject, body)] == [
        typed["to"], typed["subject"] + " (draft)", typed["body"]]

    # Send at once after the last key, against a slow back end.
    fake.delay("send_email", 800, times=1)
    type_into(d, x, [(body, " Bye.")])
    x.click(d, button(d, "Send"))
    sent = wait_for(lambda: fake.requests("send_email"), what="the send")[0]["compose"]
    assert (sent["to"], sent["subject"], sent["body"]) == (
        [typed["to"]], typed["subject"] + " (draft)", typed["body"] + " Bye.")


def test_a_reply_prefill_landing_while_the_user_types_keeps_the_typed_text(app, fake, x):
    fake.emails([{"id": 9401, "subject": "Plans", "date": "2026-12-01T09:00:00+01:00",
                  "from": {"name": "Dana", "address": "dana@x.example"},
                  "to": ["alex@x.example"], "body_text": "first\r\n"}])
    d = app().driver
    open_folder(d)
    open_message(d, 9401, title="Plans")
    # The reply's read waits until the user has begun to type, however slow
    # the machine, and then lands while the rest is typed.
    fake.control("POST", "stall", {"function": "get_email"})
    button(d, "Reply").click()
    to, subject, body = compose_fields(d)
    lag_interface(d, LAG)
    words = "Thanks, that works for me; let us meet on Thursday at ten in the big room."
    type_into(d, x, [(subject, words[:20])])
    fake.control("POST", "release", {"function": "get_email"})
    type_into(d, x, [(subject, words[20:])])
    wait_for(lambda: value(d, to) == "dana@x.example", what="the reply prefill")
    assert value(d, subject) == words
    assert value(d, body).endswith("Dana <dana@x.example> wrote:\n> first")
    x.click(d, button(d, "Send"))
    sent = wait_for(lambda: fake.requests("send_email"), what="the send")[0]["compose"]
    assert (sent["to"], sent["subject"]) == (["dana@x.example"], words)


def label_field(driver, label):
    return wait_for(lambda: driver.find_element(
        By.XPATH, f"//main//label[text()={json.dumps(label)}]/following-sibling::input"),
        what=label)


def test_the_account_form_keeps_every_character_and_saves_what_was_typed(app, fake, x):
    d = app().driver
    wait_for(lambda: d.find_element(By.XPATH, "//aside//a[text()='Add Account']"),
             timeout=20, what="Add Account").click()
    type_into(d, x, [(label_field(d, "Email Address"), "quinn.o.reilly@northwind.example")])
    x.click(d, button(d, "Continue"))
    wait_for(lambda: "Setting up: quinn.o.reilly@northwind.example" in
             js(d, "return document.body.textContent"), what="the settings step")
    typed = {"Display Name": "Quinn O Reilly, Northwind", "Password": "correct horse battery",
             "Username": "quinn.oreilly"}
    lag_interface(d, LAG)
    type_into(d, x, [(label_field(d, k), v) for k, v in typed.items()], replace=True)
    assert [value(d, label_field(d, k)) for k in typed] == list(typed.values())
    x.click(d, button(d, "Save Account"))
    saved = wait_for(lambda: fake.requests("create_account"), what="the save")
    account = saved[0]["account"]
    assert (account["name"], account["password"], account["username"]) == tuple(typed.values())


def folder_options(driver):
    return js(driver, "return document.querySelectorAll('main select')[3].options.length")


def selects(driver):
    return js(driver, """return [...document.querySelectorAll('main select')].map(s =>
        [s.value, s.options[s.selectedIndex] ? s.options[s.selectedIndex].text : null])""")


def test_the_rule_editor_keeps_every_character_while_its_folders_arrive(app, fake, x):
    d = app().driver
    fake.delay("list_folders_local", 1200)
    d.get(f"tessarin://app/account/{WORK}/rules/new")
    name = css(d, "main input[type=text]")
    lag_interface(d, LAG)
    condition = css(d, "main input[type=text]", 1)
    Select(css(d, "main select")).select_by_visible_text("Subject")
    typed = ["Invoices from the northern region", "invoice number"]
    type_into(d, x, [(name, typed[0]), (condition, typed[1])])
    wait_for(lambda: folder_options(d) > 1, what="the folders")
    assert [value(d, name), value(d, condition)] == typed
    Select(css(d, "main select", 3)).select_by_visible_text("Archive")
    type_into(d, x, [(condition, " 2026")])
    x.click(d, button(d, "Save"))
    rule = wait_for(lambda: fake.requests("create_rule"), what="the save")[0]
    assert (rule["name"], json.loads(rule["conditions_json"])[0]["value"],
            rule["actions_json"]) == (typed[0], typed[1] + " 2026",
                                      '[{"action_type":"move","value":"6"}]')


def test_editing_a_rule_shows_its_folder_once_the_folders_arrive(app, fake, x):
    d = app().driver
    # Every folder list comes late: the rule's own load lands first.
    fake.delay("list_folders_local", 1200)
    d.get(f"tessarin://app/account/{WORK}/rules/1/edit")
    name = css(d, "main input[type=text]")
    wait_for(lambda: value(d, name) == "Archive newsletters", what="the loaded rule")
    wait_for(lambda: folder_options(d) > 1, what="the folders")
    assert selects(d)[3] == ["6", "Archive"]
    type_into(d, x, [(name, " weekly")])
    x.click(d, button(d, "Save"))
    wait_for(lambda: fake.requests("update_rule"), what="the save")
    body = fake.requests("update_rule")[0]
    assert (body["name"], body["actions_json"]) == (
        "Archive newsletters weekly", '[{"action_type":"move","value":"6"}]')



LONG_REPLY = 9402
QUOTED = "".join(f"Line {n:03d} of the earlier message, with enough words in it to fill a line.\n"
                 for n in range(400))
WORDS = ("Thanks for the figures. The northern region looks fine, the southern one less so; "
         "let us go through sheet 4 on Monday, with the notes from the call and the plan. "
         "I will bring the numbers from last year as well, so that we can see where the "
         "difference comes from before we write to the board. ")


def resize(driver, width, height):
    driver.set_window_rect(0, 0, width, height)
    wait_for(lambda: js(driver, "return innerWidth") == width, what=f"a {width} px wide view")


@pytest.mark.e2e_timeout(180)
@pytest.mark.parametrize("case,rate", [("new message at 1920x1080", HELD_KEY),
                                       ("new message at 1920x1080", FAST),
                                       ("reply quoting 400 lines at 1280x800", HELD_KEY)])
def test_the_body_keeps_every_character_typed_before_a_click_into_subject(app, fake, x, case,
                                                                          rate):
    fake.emails([{"id": LONG_REPLY, "subject": "The long thread",
                  "date": "2026-12-01T09:00:00+01:00",
                  "from": {"name": "Dana", "address": "dana@x.example"},
                  "to": ["alex@x.example"], "body_text": QUOTED}])
    d = app().driver
    reply = case.startswith("reply")
    resize(d, *((1280, 800) if reply else (1920, 1080)))
    d.get(f"tessarin://app/compose/{WORK}/{LONG_REPLY}" if reply else "tessarin://app/compose")
    to, subject, body = compose_fields(d)
    if reply:
        wait_for(lambda: value(d, body).endswith(QUOTED.replace("\n", "\n> ")[:-3]),
                 what="the quoted message")
    quoted, subject_before = value(d, body), value(d, subject)
    x.click(d, body)
    wait_for(lambda: js(d, "return document.activeElement === arguments[0]", body),
             what="the body to take the focus")
    # A reply is written above the quoted message.
    x.press("ctrl+Home", pause=0.1)
    before = keys_in_page(d)
    last = x.type_at(WORDS, rate)
    time.sleep(max(0.0, last + 0.3 - time.monotonic()))
    x.click(d, subject)
    wait_for(lambda: keys_in_page(d) >= before + len(WORDS), timeout=60,
             what="the keys to reach the page")
    assert (value(d, body), value(d, subject)) == (WORDS + quoted, subject_before)
    x.click(d, button(d, "Send"))
    sent = wait_for(lambda: fake.requests("send_email"), what="the send")[0]["compose"]
    assert (sent["body"], sent["subject"]) == (WORDS + quoted, subject_before)
