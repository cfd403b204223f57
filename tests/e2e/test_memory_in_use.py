"""The interface keeps nothing of the messages it has handed to the page: a
big message opened and left again and again leaves the interface process's
anonymous memory where it was, give or take the allocator's slack."""
import pytest
from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import fake, open_folder, open_message  # noqa: F401

MB = 1024 * 1024
BIG = 9301


def anonymous_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no RssAnon line")


@pytest.mark.e2e_timeout(300)
def test_a_big_message_opened_again_and_again_leaves_nothing_behind(app, fake):
    # Plain text: the page gets it as it is, so what goes to the page is
    # about its size each time.
    fake.emails([{"id": BIG, "subject": "Two megabytes", "from": "big@x.example",
                  "body_text": "A line of plain text in a long message.\n" * (2 * MB // 40)
                  + "END-OF-TEXT"}])
    run = app()
    d = run.driver
    open_folder(d)

    def visit():
        open_message(d, BIG, title="Two megabytes")
        wait_for(lambda: d.execute_script(
            "const b = document.querySelector('[data-part=message-body] > pre');"
            "return !!b && b.textContent.trimEnd().endsWith('END-OF-TEXT')"),
            timeout=60, what="the whole body")
        d.find_element(By.XPATH, "//button[normalize-space(.)='Back']").click()
        wait_for(lambda: d.find_elements(By.CSS_SELECTOR, f'[data-email-id="{BIG}"]'),
                 timeout=30, what="the list again")

    for _ in range(3):
        visit()
    before = anonymous_mb(run.program_pid())
    visits = 20
    for _ in range(visits):
        visit()
    grown = anonymous_mb(run.program_pid()) - before
    # Kept copies of the messages that carried the body would add tens of megabytes.
    assert grown < 15, f"{grown:.1f} MB more after {visits} visits of a 2 MB message"
