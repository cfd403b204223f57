"""The account form in the real window against the fake mail back end: the
address step with discovery, the server settings with Test and Save, edit
mode, the manual settings chosen over a sign-in, and the sign-in with its
browser window and polling."""
import json
import time
import urllib.request

import pytest
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
PERSONAL = "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47"
RED = "mx-6 mt-4 px-4 py-3 text-sm text-red-700 bg-red-50 rounded"
# What the back end's error replies end with in the client's error text.
NO_DETAILS = " (details: None)"
GREEN = "mx-6 mt-4 px-4 py-3 text-sm text-green-700 bg-green-50 rounded"


class Fake:
    def __init__(self, backend):
        self.backend = backend

    def control(self, method, path, body=None):
        return self.backend.control(method, path, body)

    def fail(self, function, message=None, status=500, raw_body=None, times=None, data=None):
        body = {"function": function, "status": status}
        for key, value in (("message", message), ("raw_body", raw_body), ("times", times),
                           ("data", data)):
            if value is not None:
                body[key] = value
        self.control("POST", "fail", body)

    def requests(self, function):
        return self.backend.requests(function)

    def bodies(self, function):
        return [r["body"] for r in self.requests(function)]


@pytest.fixture
def fake(backend):
    if backend is None:
        pytest.skip("the fake back end is not there")
    backend.reset()
    yield Fake(backend)
    backend.reset()


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def page_text(driver):
    return js(driver, "return document.body.textContent")


def button(driver, label):
    found = driver.find_elements(By.XPATH, f"//main//button[normalize-space()={json.dumps(label)}]")
    return found[0] if found else None


def field(driver, label):
    found = driver.find_elements(
        By.XPATH, f"//main//label[text()={json.dumps(label)}]/following-sibling::input")
    return found[0] if found else None


def values(driver, *labels):
    return [field(driver, label).get_property("value") for label in labels]


def type_into(driver, label, text):
    """Replaces the field's text by typing, as a user does."""
    element = field(driver, label)
    click_still(driver, element)
    js(driver, "arguments[0].select()", element)
    ActionChains(driver).send_keys(text or Keys.BACKSPACE).perform()
    wait_for(lambda: element.get_property("value") == text, what=f"{label} to read {text!r}")


def banner(driver):
    """The banner's class and its paragraphs, or None."""
    return js(driver, """
        const b = document.querySelector('main [data-part=form-status]');
        return b && [b.className, [...b.querySelectorAll(':scope > p')].map(p => p.textContent)];
    """)


def wait_banner(driver, cls, *lines):
    expected = [cls, list(lines)]
    wait_for(lambda: banner(driver) == expected, what=f"the banner {lines} (it is {banner(driver)})")


def click_still(driver, element):
    """Clicks `element` once it has stopped moving: WebDriver clicks at a
    point, and a sidebar or banner that is still filling in moves what is
    there."""
    last = [None]

    def still():
        now = js(driver, "const r = arguments[0].getBoundingClientRect();"
                         "return [r.x, r.y, r.width, r.height]", element)
        settled, last[0] = now == last[0], now
        return settled
    wait_for(still, interval=0.1, what="the element to stop moving")
    element.click()


def click(driver, label):
    wait_for(lambda: button(driver, label) is not None and button(driver, label).is_enabled(),
             what=f"the button {label!r}")
    click_still(driver, button(driver, label))


def open_form(app):
    run = app()
    driver = run.driver
    wait_for(lambda: js(driver, "return document.querySelectorAll('aside nav a').length") > 0,
             timeout=20, what="the sidebar's folders")
    click_still(driver, driver.find_element(By.XPATH, "//aside//a[text()='Add Account']"))
    wait_for(lambda: button(driver, "Continue") is not None, what="the address step")
    return run


def open_route(app, path):
    run = app()
    driver = run.driver
    wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "aside"), timeout=20, what="the sidebar")
    driver.set_page_load_timeout(10)
    try:
        driver.get("tessarin://app" + path)
    except TimeoutException:
        pytest.skip("this window does not load route addresses through WebDriver")
    return run


def discover(driver, address):
    type_into(driver, "Email Address", address)
    click(driver, "Continue")
    wait_for(lambda: "Setting up: " + address in page_text(driver), what="the settings step")


def sidebar_accounts(driver):
    return js(driver, """return [...document.querySelectorAll('[data-part=account-name]')]
                           .map(s => s.textContent)""")


def test_discovery_fills_the_settings_tests_the_connection_and_saves(app, fake):
    run = open_form(app)
    d = run.driver
    assert js(d, "return document.querySelector('main h2').textContent") == "Add Account"
    assert not button(d, "Continue").is_enabled()  # no address yet

    discover(d, "dana@northwind.example")
    assert values(d, "Display Name", "Username", "IMAP Host", "Port", "SMTP Host") == [
        "dana", "dana@northwind.example", "imap.northwind.example", "993", "smtp.northwind.example"]
    assert [f.get_property("value") for f in d.find_elements(
        By.XPATH, "//main//label[text()='Port']/following-sibling::input")] == ["993", "587"]
    assert banner(d) is None
    assert button(d, "Sign in with Google") is None
    type_into(d, "Password", "hunter2")

    click(d, "Test Connection")
    wait_banner(d, GREEN, "Connection successful!")
    type_into(d, "IMAP Host", "mail.northwind.invalid")
    click(d, "Test Connection")
    wait_banner(d, RED, "Connection failed (IMAP error)",
                "failed to connect to mail.northwind.invalid:993: Name or service not known" + NO_DETAILS)
    # A text without ": " is the one-line form.
    type_into(d, "IMAP Host", "")
    click(d, "Test Connection")
    wait_banner(d, RED, "Connection failed: IMAP host is required" + NO_DETAILS)
    type_into(d, "IMAP Host", "imap.northwind.example")
    test_bodies = fake.bodies("test_connection")
    assert json.loads(test_bodies[0])["account_id"] is None

    # A failing save keeps every field and says why.
    fake.fail("create_account", message="disk full", times=1)
    click(d, "Save Account")
    wait_banner(d, RED, "Error: error running server function: disk full" + NO_DETAILS)
    assert values(d, "Display Name", "Username", "Password", "IMAP Host", "SMTP Host") == [
        "dana", "dana@northwind.example", "hunter2", "imap.northwind.example",
        "smtp.northwind.example"]
    assert button(d, "Save Account").is_enabled()

    type_into(d, "Port", "+143")
    click(d, "Save Account")
    wait_for(lambda: "Select a folder to view emails" in page_text(d), what="the start page")
    wait_for(lambda: "dana" in sidebar_accounts(d), what="the new account in the sidebar")
    expected = {"account": {
        "name": "dana", "email": "dana@northwind.example", "imap_host": "imap.northwind.example",
        "imap_port": 143, "imap_tls": True, "smtp_host": "smtp.northwind.example",
        "smtp_port": 587, "smtp_tls": True, "username": "dana@northwind.example",
        "password": "hunter2", "auth_method": "password", "oauth_provider": None,
        "oauth_refresh_token": None}}
    assert fake.bodies("create_account")[-1] == json.dumps(expected, separators=(",", ":"))


def test_failed_discovery_opens_the_settings_and_an_oauth_address_offers_the_signin(app, fake):
    run = open_form(app)
    d = run.driver
    type_into(d, "Display Name (optional)", "Dana Scully")
    discover(d, "dana@lab.invalid")
    wait_banner(d, RED, "Autodiscovery failed: error running server function: "
                        "Could not discover mail settings for lab.invalid" + NO_DETAILS)
    # Manual entry, with the form's defaults.
    assert values(d, "Display Name", "Username", "IMAP Host", "SMTP Host") == [
        "Dana Scully", "", "", ""]
    assert [f.get_property("value") for f in d.find_elements(
        By.XPATH, "//main//label[text()='Port']/following-sibling::input")] == ["993", "587"]
    assert button(d, "Configure manually instead") is None

    click(d, "< Change email")
    wait_for(lambda: button(d, "Continue") is not None, what="the address step")
    assert banner(d) is None
    assert values(d, "Email Address", "Display Name (optional)") == [
        "dana@lab.invalid", "Dana Scully"]
    discover(d, "dana@gmail.com")
    assert button(d, "Sign in with Google") is not None
    assert js(d, "return document.querySelectorAll('main button svg path').length") == 4
    assert field(d, "IMAP Host") is None and field(d, "Username") is None
    assert field(d, "Display Name") is None
    click(d, "Configure manually instead")
    wait_for(lambda: field(d, "IMAP Host") is not None, what="the manual settings")
    assert values(d, "Display Name", "Username", "IMAP Host", "SMTP Host") == [
        "Dana Scully", "dana@gmail.com", "imap.gmail.com", "smtp.gmail.com"]
    click(d, "Hide manual configuration")
    wait_for(lambda: field(d, "IMAP Host") is None, what="the manual settings to hide")
    assert button(d, "Configure manually instead") is not None


def test_manual_settings_after_an_oauth_offer_save_a_password_account(app, fake):
    run = open_form(app)
    d = run.driver
    discover(d, "dana@outlook.com")
    assert button(d, "Sign in with Microsoft") is not None
    click(d, "Configure manually instead")
    wait_for(lambda: field(d, "Password") is not None, what="the manual settings")
    type_into(d, "Password", "app-password")
    click(d, "Save Account")
    wait_for(lambda: "Select a folder to view emails" in page_text(d), what="the start page")
    account = json.loads(fake.bodies("create_account")[-1])["account"]
    assert (account["auth_method"], account["oauth_provider"], account["password"]) == (
        "password", None, "app-password")
    stored = [a for a in fake.control("GET", "store")["accounts"] if a["email"] == "dana@outlook.com"]
    assert [(a["auth_method"], a["oauth_provider"]) for a in stored] == [("password", None)]


def test_edit_mode_loads_the_account_and_updates_it(app, fake):
    run = open_route(app, f"/accounts/{WORK}/edit")
    d = run.driver
    wait_for(lambda: field(d, "IMAP Host") is not None
             and field(d, "IMAP Host").get_property("value") != "", what="the loaded account")
    assert js(d, "return document.querySelector('main h2').textContent") == "Edit Account"
    assert button(d, "< Change email") is None
    assert values(d, "Display Name", "Username", "Password") == [
        "Work", "alex.morgan@northwind.example", ""]
    assert field(d, "Password").get_attribute("placeholder") == "(unchanged)"
    type_into(d, "Display Name", "Office")
    click(d, "Save Account")
    wait_for(lambda: "Select a folder to view emails" in page_text(d), what="the start page")
    body = json.loads(fake.bodies("update_account")[-1])
    assert body["id"] == WORK
    assert (body["account"]["name"], body["account"]["password"]) == ("Office", "")
    assert fake.bodies("create_account") == []
    wait_for(lambda: "Office" in sidebar_accounts(d), what="the renamed account in the sidebar")


def test_a_failed_edit_load_shows_why_and_saves_nothing(app, fake):
    fake.fail("list_accounts", message="database is locked")
    run = open_route(app, f"/accounts/{WORK}/edit")
    d = run.driver
    wait_banner(d, RED, "Could not load account: error running server function: database is locked"
                + NO_DETAILS)
    save = button(d, "Save Account")
    assert not save.is_enabled()
    # Even a click that gets past the disabled button saves nothing.
    js(d, "arguments[0].disabled = false; arguments[0].click()", save)
    time.sleep(0.5)
    assert fake.requests("update_account") == []


OPENED = """
    window.__opened = [];
    const open = window.open;
    window.open = function (url, target) { window.__opened.push([url, target]);
                                           return open.call(window, url, target); };
"""


def signin_button(driver):
    return button(driver, "Sign in with Google")


def test_signin_opens_the_escaped_address_polls_each_second_and_stops_on_cancel(app, fake):
    run = open_form(app)
    d = run.driver
    discover(d, "dana@gmail.com")
    address = "https://accounts.example/auth?state=st-1&next=it's\\here"
    fake.fail("start_oauth_flow", status=200, raw_body=json.dumps(address), times=1)
    js(d, OPENED)
    click_still(d, signin_button(d))
    wait_for(lambda: "Waiting for authorization in your browser..." in page_text(d),
             what="the waiting box")
    waiting_since = time.monotonic()
    wait_for(lambda: js(d, "return window.__opened") == [[address, "_blank"]],
             what=f"window.open of the address (got {js(d, 'return window.__opened')})")
    # The browser gets that address, as the web view reads it.
    reached = js(d, "return new URL(arguments[0]).href", address)
    wait_for(lambda: run.browser_log() == [reached], what="the address in the browser")
    body = json.loads(fake.bodies("start_oauth_flow")[0])
    assert body == {"provider": "google", "email": "dana@gmail.com", "display_name": "dana"}

    first = wait_for(lambda: fake.requests("check_oauth_result"), what="the first poll")
    assert time.monotonic() - waiting_since > 0.8
    assert json.loads(first[0]["body"]) == {"state": "st-1"}
    time.sleep(3)
    count = len(fake.requests("check_oauth_result"))
    assert 3 <= count <= 5, count

    click(d, "Cancel")
    wait_for(lambda: "Select a folder to view emails" in page_text(d), what="the start page")
    stopped_at = len(fake.requests("check_oauth_result"))
    time.sleep(2.5)
    assert len(fake.requests("check_oauth_result")) == stopped_at
    assert len(fake.requests("start_oauth_flow")) == 1


def test_signin_ends_with_the_account_or_with_the_error(app, fake):
    run = open_form(app)
    d = run.driver
    discover(d, "dana@gmail.com")
    click_still(d, signin_button(d))
    wait_for(lambda: "Waiting for authorization in your browser..." in page_text(d),
             what="the waiting box")
    fake.control("POST", "complete_oauth", {"error": "access_denied: the user declined"})
    wait_banner(d, RED, "OAuth error: error running server function: access_denied: the user declined"
                + NO_DETAILS)
    assert signin_button(d) is not None

    click_still(d, signin_button(d))
    wait_for(lambda: "Waiting for authorization in your browser..." in page_text(d),
             what="the waiting box again")
    assert len(fake.requests("start_oauth_flow")) == 2
    fake.control("POST", "complete_oauth", {})
    wait_for(lambda: "Select a folder to view emails" in page_text(d), what="the start page")
    wait_for(lambda: "dana" in sidebar_accounts(d), what="the signed-in account in the sidebar")
    assert fake.requests("create_account") == []
