"""A message built to take the reader down: 100,000 nested elements and a
style that hides the page around it. The window shows it and goes on to the
next message; the listener renders it as a page, and that page keeps its
sidebar: the message's style stands in the shadow root of its body. An
attachment whose name hides its real extension shows under the name it is
saved under."""
import urllib.request

from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import (WORK, WORK_EMAIL, button, fake,  # noqa: F401
                            open_folder, open_message, report_at_once, text_of)

ME = {"name": "Alex Morgan", "address": WORK_EMAIL}
HIDE_PAGE = "<style>body, aside { display: none !important }</style>"
DEEP = HIDE_PAGE + "<div>" * 100_000 + "deep text"

SHADOW_TEXT = """
    const host = document.querySelector('[data-tessarin-shadow]');
    return host && host.shadowRoot ? host.shadowRoot.textContent : null;"""


@report_at_once
def test_a_deep_message_opens_and_the_next_one_follows(app, fake):
    fake.emails([
        {"id": 9302, "subject": "Next", "from": "y@y.example", "to": [ME],
         "date": "2026-01-01T10:00:00+00:00", "body_html": "<p>the next one</p>"},
        {"id": 9301, "subject": "Deep", "from": "x@evil.example", "to": [ME],
         "date": "2026-01-02T10:00:00+00:00", "body_html": DEEP},
    ])
    d = app().driver
    open_folder(d)

    open_message(d, 9301, title="Deep")
    wait_for(lambda: "deep text" in (d.execute_script(SHADOW_TEXT) or ""), what="the deep text")
    assert d.find_element(By.TAG_NAME, "aside").is_displayed(), "the message's style stays inside"

    open_message(d, 9302, title="Next")
    wait_for(lambda: "the next one" in (d.execute_script(SHADOW_TEXT) or ""),
             what="the next message's body")
    assert "Mark Unread" in text_of(d)

    # The listener's page of the deep message, in the same process.
    url = f"http://127.0.0.1:8080/account/{WORK}/email/9301"
    with urllib.request.urlopen(url, timeout=60) as resp:
        page = resp.read().decode()
    root = page.index('<template shadowrootmode="open">')
    assert root < page.index("display: none") < page.index("deep text") < page.index("</template>", root)
    assert page.count("display: none") == 1 and "<aside" in page

    # And the window still answers.
    open_message(d, 9301, title="Deep")
    wait_for(lambda: "deep text" in (d.execute_script(SHADOW_TEXT) or ""), what="the deep text")
    assert d.find_element(By.TAG_NAME, "aside").is_displayed()


CHIP_NAMES = """
    return [...document.querySelectorAll(arguments[0])].map(
        c => [c.getAttribute('title'), c.firstChild.textContent]);"""


@report_at_once
def test_a_name_that_hides_its_extension_shows_as_it_is_saved(app, fake):
    reversed_name = "invoice\u202efdp.exe"  # drawn as "invoiceexe.pdf" where it is kept
    spaced_name = "invoice.pdf" + "\u3000" * 8 + ".exe"  # ".exe" beyond the column
    fake.emails([{"id": 9311, "subject": "Invoice", "from": "x@evil.example", "to": [ME],
                  "body_text": "see attached",
                  "attachments": [{"filename": n, "content_type": "application/octet-stream",
                                   "text": "MZ"} for n in (reversed_name, spaced_name)]}])
    run = app()
    d = run.driver
    open_folder(d)
    open_message(d, 9311, title="Invoice")
    selector = "[data-part=attachments] button"
    wait_for(lambda: len(d.find_elements(By.CSS_SELECTOR, selector)) == 2, what="the chips")
    saved_names = ["invoicefdp.exe", "invoice.pdf .exe"]
    assert d.execute_script(CHIP_NAMES, selector) == [[n, f"📎 {n}"] for n in saved_names]

    for chip, name in zip(d.find_elements(By.CSS_SELECTOR, selector), saved_names):
        chip.click()
        wait_for(lambda: (run.downloads / name).exists(), what=f"{name!r} saved")
    assert sorted(p.name for p in run.downloads.iterdir()) == sorted(saved_names)

    # The forwarded attachments carry the same names on the compose page.
    button(d, "Forward").click()
    compose_chips = lambda: d.execute_script(
        "return [...document.querySelectorAll('[data-part=attachment]')].map(c => c.textContent)")
    wait_for(lambda: len(compose_chips()) == 2, what="the forwarded attachments")
    assert compose_chips() == [f"📎 {n}✕" for n in saved_names]
