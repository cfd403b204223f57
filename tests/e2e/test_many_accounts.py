"""A back end with 20,000 accounts: the sidebar keeps only the sections near
its viewport in the page, asks only for their folders, and scrolling it
reaches every account."""
import pytest

from fake_control import FakeControl, fake_fixture
from harness import wait_for

COUNT = 20_000

fake = fake_fixture(FakeControl)


def account_id(n):
    return f"00000000-0000-4000-8000-{n:012d}"


def js(driver, body, *args):
    return driver.execute_script(body, *args)


SIDEBAR = "[data-part=account-list]"

# The account sections in the page, with whether each is inside the
# sidebar's viewport.
SECTIONS = """
    const list = document.querySelector(arguments[0]);
    const box = list.getBoundingClientRect();
    return [...list.querySelectorAll('[data-part=account]')].filter(s => s.querySelector('[data-part=account-name]'))
        .map(s => {
            const r = s.getBoundingClientRect();
            return {name: s.querySelector('[data-part=account-name]').textContent,
                    shown: r.bottom > box.top && r.top < box.bottom};
        });
"""


def shown(driver):
    return [s["name"] for s in js(driver, SECTIONS, SIDEBAR) if s["shown"]]


@pytest.mark.e2e_timeout(300)
def test_twenty_thousand_accounts_open_and_scrolling_reaches_the_last(app, fake):
    fake.control("PUT", "store/accounts",
                 [{"id": account_id(n), "name": f"Account {n}"} for n in range(1, COUNT + 1)])
    fake.control("POST", "requests/clear")
    driver = app().driver
    wait_for(lambda: "Account 1" in shown(driver), timeout=60, what="the first account")
    wait_for(lambda: "No folders found" in js(driver, "return document.body.textContent"),
             timeout=30, what="the first trees")

    # The page holds a window of sections, and only their folders were asked.
    assert len(js(driver, SECTIONS, SIDEBAR)) < 60
    asked = {r["body"] for r in fake.backend.requests("list_folders_local")}
    assert 0 < len(asked) < 60
    # The spacer below stands for the rest: the scroll bar covers them all.
    height = js(driver, "return document.querySelector(arguments[0]).scrollHeight", SIDEBAR)
    assert height > COUNT * 40

    # To the end, as the scroll bar is dragged there: the sections at the
    # end are measured as they come in, so the end moves until it is found.
    def at_end():
        js(driver, "const l = document.querySelector(arguments[0]); l.scrollTop = l.scrollHeight;",
           SIDEBAR)
        return f"Account {COUNT}" in shown(driver)

    wait_for(at_end, timeout=60, interval=0.3, what="the last account in view")
    assert len(js(driver, SECTIONS, SIDEBAR)) < 60
    assert len({r["body"] for r in fake.backend.requests("list_folders_local")}) < 120

    # And the window answers there: the last account syncs. A measurement
    # that arrives meanwhile may still move the window, so the end is
    # sought again until the click lands.
    def click_last():
        return js(driver, """
            const list = document.querySelector(arguments[0]);
            list.scrollTop = list.scrollHeight;
            const last = [...list.querySelectorAll('[data-part=account]')]
                .find(s => s.querySelector('[data-part=account-name]')?.textContent === arguments[1]);
            if (!last) return false;
            last.querySelector('button').click();
            return true;""", SIDEBAR, f"Account {COUNT}")

    wait_for(click_last, timeout=30, interval=0.3, what="the last account's sync button")
    wait_for(lambda: "Synced 0 folders, 0 emails" in js(driver, "return document.body.textContent"),
             timeout=30, what="the last account's sync")
    synced = fake.backend.requests("sync_all_folders")
    assert [account_id(COUNT) in r["body"] for r in synced] == [True]
