"""A message built to take the reader down: 100,000 nested elements and a
style that hides the page around it. The window shows it and goes on to the
next message; the listener renders it as a page, and that page keeps its
sidebar: the message's style stands in the shadow root of its body."""
import urllib.request

from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import (WORK, WORK_EMAIL, fake, open_folder, open_message,  # noqa: F401
                            report_at_once, text_of)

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
