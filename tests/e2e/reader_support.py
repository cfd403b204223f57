"""Shared steps of the message view and compose tests: seeding messages into
the fake back end and getting to them through the folder view."""
import functools
import json
import traceback

from selenium.webdriver.common.by import By

from fake_control import FakeControl, fake_fixture
from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
WORK_EMAIL = "alex.morgan@northwind.example"
INBOX = 1


class Fake(FakeControl):
    def emails(self, emails, folder_id=INBOX):
        return self.control("PUT", "store/emails", {"folder_id": folder_id, "emails": emails})

    def split(self, mode):
        self.control("PUT", "store/split_pane_mode", {"mode": mode})

    def requests(self, function):
        return [json.loads(r["body"]) if r["body"] else None
                for r in self.control("GET", "requests") if r["function"] == function]

    def clear_requests(self):
        self.control("POST", "clear_requests", {})


fake = fake_fixture(Fake)


def text_of(driver):
    return driver.find_element(By.TAG_NAME, "body").text


def button(driver, label):
    return driver.find_element(By.XPATH, f"//button[normalize-space(.)='{label}']")


def open_folder(driver, folder_id=INBOX, account=WORK):
    """Clicks the folder's link in the sidebar (again, should the sidebar
    have been rebuilt under the first click) until the list shows rows."""
    def clicked():
        driver.find_element(
            By.CSS_SELECTOR, f'a[href$="/account/{account}/folder/{folder_id}"]').click()
        return wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "[data-email-id]"),
                        timeout=4, what="the message rows")
    wait_for(clicked, timeout=30, interval=0.2, what=f"folder {folder_id} to open")


def subject(driver):
    return driver.execute_script(
        "const h = document.querySelector('[data-part=subject]'); return h ? h.textContent : null")


def open_message(driver, email_id, ready="Mark Unread", title=None):
    """Clicks the message's row (again, should a re-render of the list have
    moved the rows under the click) until the view shows `ready` and, when
    given, the subject `title`."""
    def shown():
        return ready in text_of(driver) and (title is None or subject(driver) == title)

    def clicked():
        if title is not None and subject(driver) not in (None, title):
            back = driver.find_elements(By.XPATH, "//button[normalize-space(.)='Back']")
            if back:  # another message opened on a page of its own
                back[0].click()
        row = driver.find_element(By.CSS_SELECTOR, f'[data-email-id="{email_id}"]')
        row.click()
        return wait_for(shown, timeout=3, what=ready)
    wait_for(clicked, timeout=20, interval=0.2, what=f"message {email_id} to open")


def shadow_html(driver):
    return driver.execute_script("""
        const host = document.querySelector('[data-tessarin-shadow]');
        return host && host.shadowRoot ? host.shadowRoot.innerHTML : null;""")


def header_rows(driver):
    """The header block's rows as (label, value), in order."""
    return driver.execute_script("""
        return [...document.querySelectorAll('[data-part=headers] > div')].map(
            r => [...r.children].map(c => c.textContent));""")


def report_at_once(test):
    """Prints a failure before teardown, which may take long on a stuck page."""
    @functools.wraps(test)
    def run(*args, **kwargs):
        try:
            return test(*args, **kwargs)
        except BaseException:
            traceback.print_exc()
            print(flush=True)
            raise
    return run
