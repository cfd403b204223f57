"""Pages whose read the back end refuses, then answers: each shows the
failure with the countdown of its next try and comes back by itself, without
a click or another navigation, and a page that waits keeps its way back.
Clicks are real pointer clicks through the X server."""
import pytest
from selenium.webdriver.common.by import By

from fake_control import FakeControl, fake_fixture
from harness import wait_for
from typing_support import XInput

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"

fake = fake_fixture(FakeControl)


@pytest.fixture
def x(xvfb):
    pointer = XInput(xvfb.display)
    yield pointer
    pointer.close()


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def main_text(driver):
    return js(driver, "return document.querySelector('main')?.textContent ?? ''")


def go(driver, path):
    driver.get("tessarin://app" + path)


def name_field(driver):
    return js(driver, "return document.querySelector('main input[type=text]')?.value ?? null")


def retry_status(driver):
    return js(driver, "return document.querySelector('main [data-part=retry-status]')"
                      "?.textContent ?? ''")


def cancel_link(driver):
    found = driver.find_elements(By.XPATH, "//main//a[normalize-space(.)='Cancel']")
    return found[0] if found else None


def account_names(driver, where):
    return js(driver, f"""return [...document.querySelectorAll('{where}')]
                          .map(e => e.textContent.trim())""")


def test_settings_lists_the_accounts_by_itself_once_the_back_end_answers(app, fake, x):
    fake.fail("list_accounts", message="mailbox locked")
    d = app().driver
    x.click(d, wait_for(lambda: d.find_element(By.XPATH, "//aside//a[normalize-space(.)="
                                                         "'Settings']"),
                        timeout=20, what="the Settings link"))
    wait_for(lambda: "Could not load accounts: error running server function: mailbox locked"
             in main_text(d), timeout=20, what="the page's failure")
    wait_for(lambda: retry_status(d).startswith("Trying again"), what="the countdown")

    fake.reset()  # the back end answers again
    wait_for(lambda: len(account_names(d, "main [data-part=account-row] .font-medium")) == 2,
             timeout=45, what="the accounts on the settings page")
    assert "Could not load accounts" not in main_text(d)
    wait_for(lambda: account_names(d, "aside [data-part=account-name]")
             == account_names(d, "main [data-part=account-row] .font-medium"),
             timeout=45, what="the sidebar and the page showing the same accounts")


# A read the back end refuses once, the page it fills, and what the page
# shows once the read answers.
REFUSED_ONCE = [
    ("list_rules", f"/account/{WORK}/rules", "Could not load rules: ",
     lambda d: "Archive newsletters" in main_text(d)),
    ("get_rule", f"/account/{WORK}/rules/1/edit", "Could not load rule: ",
     lambda d: name_field(d) == "Archive newsletters"),
    ("get_filter", f"/account/{WORK}/filters/1/edit", "Could not load saved search: ",
     lambda d: name_field(d) == "Unread from Dana"),
    ("execute_filter", f"/account/{WORK}/filter/1", "Could not load results: ",
     lambda d: js(d, "return document.querySelectorAll('main [data-email-id]').length") > 0),
]


@pytest.mark.parametrize("function,path,failure,shown", REFUSED_ONCE,
                         ids=[case[0] for case in REFUSED_ONCE])
def test_a_refused_load_comes_back_by_itself(app, fake, function, path, failure, shown):
    d = app().driver
    wait_for(lambda: js(d, "return document.querySelectorAll('aside nav a').length") > 0,
             timeout=30, what="the sidebar's folders")
    fake.fail(function, message="store locked", times=1)
    go(d, path)
    wait_for(lambda: failure + "error running server function: store locked" in main_text(d),
             timeout=20, what="the failure")
    wait_for(lambda: shown(d), timeout=30, what="the page once the back end answers")
    assert failure not in main_text(d)
    assert len(fake.backend.requests(function)) == 2
    assert d.current_url.endswith(path)


@pytest.mark.parametrize("function,path,back_to,back_text", [
    ("get_rule", f"/account/{WORK}/rules/1/edit", f"/account/{WORK}/rules", "Mail Rules"),
    ("get_filter", f"/account/{WORK}/filters/1/edit", "/", "Select a folder to view emails"),
], ids=["rule editor", "saved-search editor"])
def test_an_editor_that_waits_for_its_record_keeps_cancel(app, fake, x, function, path, back_to,
                                                          back_text):
    d = app().driver
    wait_for(lambda: js(d, "return document.querySelectorAll('aside nav a').length") > 0,
             timeout=30, what="the sidebar's folders")
    fake.delay(function, 30000)
    go(d, path)
    wait_for(lambda: "Loading..." in main_text(d), timeout=20, what="the wait")
    cancel = wait_for(lambda: cancel_link(d), what="Cancel while the page waits")
    assert cancel.get_attribute("href").endswith(back_to)
    wait_for(lambda: "Still waiting for the mail back end..." in main_text(d),
             what="the note that the wait goes on")
    x.click(d, cancel)
    wait_for(lambda: back_text in main_text(d), what="the page Cancel leads to")

    # A load that fails keeps Cancel as well.
    fake.reset()
    fake.fail(function, message="store locked")
    go(d, path)
    wait_for(lambda: "error running server function: store locked" in main_text(d),
             timeout=20, what="the failure")
    assert cancel_link(d) is not None
    assert not [b for b in d.find_elements(By.CSS_SELECTOR, "main button") if b.text == "Save"]
