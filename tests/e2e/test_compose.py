"""The compose page in the real window: the From row, CC/BCC, sending with
its failure and its one send, and the reply, reply-all and forward prefill."""
import base64
import time

from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import (WORK, WORK_EMAIL, button, fake, open_folder,  # noqa: F401
                            open_message, report_at_once, text_of)

PERSONAL = "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47"


def open_compose(d):
    wait_for(lambda: d.find_element(By.CSS_SELECTOR, 'a[href="/compose"]'), timeout=15,
             what="Compose").click()
    wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "textarea"), what="the form")


def field(d, placeholder):
    return d.find_element(By.CSS_SELECTOR, f'input[placeholder="{placeholder}"]')


def values(d):
    inputs = d.find_elements(By.CSS_SELECTOR, "[data-part=compose-fields] input[type=text]")
    return ([i.get_property("value") for i in inputs],
            d.find_element(By.TAG_NAME, "textarea").get_property("value"))


@report_at_once
def test_from_row_cc_bcc_a_failed_send_and_one_send(app, fake):
    d = app().driver
    open_compose(d)
    assert d.find_element(By.TAG_NAME, "h2").text == "New Email"
    options = [o.text for o in d.find_elements(By.CSS_SELECTOR, "select option")]
    assert options == [f"Work <{WORK_EMAIL}>", "Personal <alex.morgan@gmail.com>"]
    d.find_element(By.CSS_SELECTOR, f'select option[value="{PERSONAL}"]').click()
    field(d, "recipient@example.com").send_keys("a@x.example , ,b@x.example")
    button(d, "CC/BCC").click()
    wait_for(lambda: not d.find_elements(By.XPATH, "//button[.='CC/BCC']"), what="CC/BCC to go")
    field(d, "cc@example.com").send_keys("c@x.example")
    field(d, "bcc@example.com").send_keys("d@x.example; e@x.example")
    field(d, "Subject").send_keys("Hello")
    d.find_element(By.TAG_NAME, "textarea").send_keys("Body text")

    fake.fail("send_email", message="SMTP refused", times=1)
    button(d, "Send").click()
    status = wait_for(lambda: d.find_element(By.CSS_SELECTOR, "[data-part=send-status]"), what="error")
    assert status.text == "Error: error running server function: SMTP refused (details: None)"
    assert values(d) == (["a@x.example , ,b@x.example", "c@x.example", "d@x.example; e@x.example",
                          "Hello"], "Body text")
    assert button(d, "Send").is_enabled()

    fake.delay("send_email", 1000)
    send = button(d, "Send")
    send.click()
    send.click()
    wait_for(lambda: "Select a folder to view emails" in text_of(d), timeout=15,
             what="the page before compose")
    sent = [r["compose"] for r in fake.requests("send_email")]
    assert len(sent) == 2, "the failed send and exactly one more"
    assert sent[-1] == {"account_id": PERSONAL, "to": ["a@x.example", "b@x.example"],
                        "cc": ["c@x.example"], "bcc": ["d@x.example; e@x.example"],
                        "subject": "Hello", "body": "Body text", "in_reply_to": None,
                        "attachments": []}


@report_at_once
def test_one_account_hides_the_from_row_and_sends_from_it(app, fake):
    fake.reset(accounts=1)
    d = app().driver
    open_compose(d)
    assert d.find_elements(By.TAG_NAME, "select") == []
    field(d, "recipient@example.com").send_keys("z@x.example")
    button(d, "Send").click()
    wait_for(lambda: fake.requests("send_email"), what="the send")
    assert fake.requests("send_email")[0]["compose"]["account_id"] == WORK


@report_at_once
def test_reply_reply_all_and_forward_prefill(app, fake):
    date = "2026-12-01T09:00:00+01:00"
    fake.emails([{
        "id": 9301, "subject": "Re: Plans", "date": date, "message_id": "<plans@x.example>",
        "from": {"name": "Dana", "address": "dana@x.example"},
        "to": [{"name": "Alex", "address": WORK_EMAIL}, "bo@x.example"],
        "cc": [WORK_EMAIL.upper(), "Cy <cy@x.example>"],
        "body_text": "first\r\n\r\nsecond\r\n",
        "attachments": [{"filename": n, "content_type": "text/plain", "text": n * 3}
                        for n in ("a.txt", "b.txt", "c.txt")],
    }])
    d = app().driver
    open_folder(d)
    open_message(d, 9301, title="Re: Plans")

    # A field typed into before the prefill answers keeps what was typed.
    fake.delay("get_email", 1500, times=1)
    button(d, "Reply").click()
    wait_for(lambda: d.find_elements(By.CSS_SELECTOR, 'input[placeholder="Subject"]'),
             what="the reply form")
    field(d, "Subject").send_keys("Mine")
    wait_for(lambda: values(d)[0][0] == "dana@x.example", what="the reply prefill")
    assert d.find_element(By.TAG_NAME, "h2").text == "Reply"
    assert values(d) == (["dana@x.example", "Mine"],
                         f"\n\nOn {date}, Dana <dana@x.example> wrote:\n> first\n> \n> second")
    button(d, "Send").click()
    wait_for(lambda: fake.requests("send_email"), what="the reply to be sent")
    reply = fake.requests("send_email")[0]["compose"]
    assert (reply["subject"], reply["in_reply_to"], reply["to"]) == (
        "Mine", "<plans@x.example>", ["dana@x.example"])
    wait_for(lambda: "Mark Unread" in text_of(d), what="back at the message")

    button(d, "Reply All").click()
    wait_for(lambda: len(values(d)[0]) == 4 and values(d)[0][0], what="the reply-all prefill")
    assert d.find_element(By.TAG_NAME, "h2").text == "Reply All"
    assert values(d)[0] == ["dana@x.example, bo@x.example", "cy@x.example", "", "Re: Plans"]
    button(d, "Cancel").click()
    wait_for(lambda: "Mark Unread" in text_of(d), what="back at the message")

    fake.fail("get_attachment_with_data", times=1)
    button(d, "Forward").click()
    chips = lambda: [c.text for c in d.find_elements(By.CSS_SELECTOR, "[data-part=attachment]")]
    wait_for(lambda: len(chips()) == 2, what="the forwarded attachments")
    assert chips() == ["📎 b.txt✕", "📎 c.txt✕"]
    assert d.find_element(By.TAG_NAME, "h2").text == "Forward"
    to_values, body = values(d)
    assert to_values == ["", "Fwd: Re: Plans"]
    # A text area shows line breaks as line feeds.
    assert body == ("\n\n---------- Forwarded message ----------\nFrom: Dana <dana@x.example>\n"
                    f"Date: {date}\nSubject: Re: Plans\nTo: Alex <{WORK_EMAIL}>, bo@x.example\n\n"
                    "first\n\nsecond\n")
    d.find_element(By.XPATH, "//span[contains(., 'c.txt')]/button").click()
    wait_for(lambda: chips() == ["📎 b.txt✕"], what="the chip to go")
    field(d, "recipient@example.com").send_keys("fw@x.example")
    button(d, "Send").click()
    wait_for(lambda: len(fake.requests("send_email")) == 2, what="the forward to be sent")
    forward = fake.requests("send_email")[1]["compose"]
    assert forward["in_reply_to"] is None
    assert forward["body"].endswith("first\r\n\r\nsecond\r\n"), "sent as the source had it"
    assert forward["attachments"] == [{"filename": "b.txt", "content_type": "text/plain",
                                       "content_base64": base64.b64encode(b"b.txtb.txtb.txt")
                                       .decode()}]
