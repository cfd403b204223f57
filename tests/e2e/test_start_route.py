"""The interface starts at the path its page was loaded at: a WebDriver load of a route's address
opens that route's page, which is how tests reach pages that nothing in the window links to."""
import pytest
from selenium.webdriver.common.by import By

from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
HINT = "Select a folder to view emails"


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def shown_page(driver):
    """The markup of the page inside the layout (main's content)."""
    return js(driver, "const m = document.querySelector('main'); return m && m.innerHTML")


def load(driver, address):
    driver.get(address)
    wait_for(lambda: js(driver, "return !!document.querySelector('aside a')"), timeout=20,
             what=f"the sidebar at {address}")


@pytest.fixture
def run(app, backend):
    if backend is None:
        pytest.skip("the fake back end is not there")
    run = app()
    wait_for(lambda: js(run.driver, "return !!document.querySelector('aside a')"), timeout=20,
             what="the sidebar")
    return run


def test_loading_a_route_address_opens_its_page_and_the_start_address_the_start_page(run):
    d = run.driver
    wait_for(lambda: HINT in js(d, "return document.body.textContent"), what="the start page")
    # The page that the sidebar's Settings link shows ...
    d.find_element(By.XPATH, "//aside//a[text()='Settings']").click()
    wait_for(lambda: HINT not in shown_page(d), what="the settings page")
    settings = wait_for(lambda: shown_page(d), what="the settings page's markup")

    # ... is the one a load of its address opens, in a new document.
    load(d, "tessarin://app/settings")
    assert d.current_url == "tessarin://app/settings"
    wait_for(lambda: shown_page(d) == settings, what="the settings page after the load")
    assert HINT not in js(d, "return document.body.textContent")

    # A deeper route, with its parameter, and back to the start address.
    load(d, f"tessarin://app/account/{WORK}/rules")
    wait_for(lambda: HINT not in shown_page(d), what="the rule list")
    load(d, "tessarin://app/")
    wait_for(lambda: HINT in shown_page(d), what="the start page again")


def test_an_address_that_is_no_route_opens_the_start_page_and_reports_why(run):
    d = run.driver
    load(d, "tessarin://app/no/such/page")
    wait_for(lambda: HINT in shown_page(d), what="the start page")
    wait_for(lambda: "Failed to parse route" in run.stdout(), what="the parse error in the log")
