"""Large messages in the real window: 10 MB bodies of five shapes open while
the window keeps answering, large bodies whose parser state runs across the
pieces they are cleaned in show as one parse of them, a body too large to
show leaves a notice with the headers, attachments and actions working, a
large message left while it is still being prepared never replaces the one
opened after it, and the listener's page of a large message holds all of
it."""
import http.client
import time

import pytest
from selenium.webdriver.common.by import By

from harness import LISTENER_PORT, port_in_use, wait_for
from reader_support import WORK, fake, open_folder, report_at_once, subject  # noqa: F401

MB = 1024 * 1024
ME = {"name": "Alex Morgan", "address": "alex.morgan@northwind.example"}


def paragraphs(size, end):
    line = "<p>Paragraph {:07d} of a long message, with <b>some</b> words in it.</p>\n"
    count = size // len(line.format(0))
    return "".join(line.format(n) for n in range(count)) + f"<p>{end}</p>"


def one_table(rows, end):
    return ("<div><table><tbody>"
            + "".join(f"<tr><td>row {n}</td><td>some text of the row</td></tr>" for n in range(rows))
            + f"</tbody></table></div><p>{end}</p>")


# Each body, and the text it ends with.
SHAPES = {
    "html paragraphs": ({"body_html": paragraphs(10 * MB, "END-OF-HTML")}, "END-OF-HTML"),
    "one table": ({"body_html": one_table(200_000, "END-OF-TABLE")}, "END-OF-TABLE"),
    "a wrapper div": ({"body_html": '<div dir="ltr">' + paragraphs(10 * MB, "END-OF-DIV") + "</div>"},
                      "END-OF-DIV"),
    "plain text": ({"body_text": "A line of plain text in a long message.\n" * (10 * MB // 40)
                    + "END-OF-TEXT"}, "END-OF-TEXT"),
    "one text node": ({"body_html": "<p>" + "word " * (2 * MB) + "END-OF-NODE</p>"},
                      "END-OF-NODE"),
}

# The body's text ends with the marker: computed in the page, so that
# WebDriver never carries the 10 MB back.
BODY_ENDS_WITH = """
const host = document.querySelector('[data-tessarin-shadow]');
const box = host && host.shadowRoot ? host.shadowRoot
    : document.querySelector('[data-part=message-body] > pre');
return !!box && box.textContent.trimEnd().endsWith(arguments[0]);"""


# How many rows the body shows as "row 0", "row 1", ... in that order; -1 at
# the first row out of order.
TABLE_ROWS_IN_ORDER = """
const rows = document.querySelector('[data-tessarin-shadow]').shadowRoot.querySelectorAll('tr');
for (let n = 0; n < rows.length; n++) {
  if (rows[n].firstElementChild.textContent !== 'row ' + n) return -1;
}
return rows.length;"""


def open_row(d, email_id, title):
    """Clicks the row once the list shows it, and waits for the subject."""
    row = wait_for(lambda: d.find_elements(By.CSS_SELECTOR, f'[data-email-id="{email_id}"]'),
                   timeout=20, what=f"row {email_id}")
    row[0].click()
    wait_for(lambda: subject(d) == title, timeout=60, interval=0.1, what=f"{title} to open")


def toolbar_button(d, label):
    return d.find_element(By.XPATH, f"//button[normalize-space(.)='{label}']")


def big(email_id, name, body):
    return dict({"id": email_id, "subject": name, "from": "big@x.example", "to": [ME]}, **body)


@report_at_once
@pytest.mark.e2e_timeout(400)
@pytest.mark.parametrize("shape", list(SHAPES))
def test_a_10_mb_body_opens_while_the_window_answers(app, fake, shape):
    body, marker = SHAPES[shape]
    fake.emails([big(9501, shape, body)])
    d = app().driver
    open_folder(d)
    open_row(d, 9501, shape)
    # The toolbar works while the body is still being added: the click goes
    # through the page and the interface thread, and its answer comes back.
    toolbar_button(d, "Flag").click()
    wait_for(lambda: d.find_elements(By.XPATH, "//button[normalize-space(.)='Unflag']"),
             timeout=60, interval=0.1, what="Flag to answer")
    assert fake.requests("set_flag")[-1]["value"] is True
    wait_for(lambda: d.execute_script(BODY_ENDS_WITH, marker), timeout=300,
             interval=0.5, what="the whole body")
    if shape == "one table":
        # Every row is there once, in its order, across the tables it is shown in.
        assert d.execute_script(TABLE_ROWS_IN_ORDER) == 200_000


# Bodies of more than 2 MB that the cleaner parses in pieces, where the
# parser's state runs on across where a piece would start: what the first
# paragraph is styled as, the last must be too, and the colour and weight that
# each shape expects there.
STATE_ACROSS_PIECES = {
    # The parser ignores the table parts; the <div> holds all that follows.
    "table parts outside a table": (
        '<thead><caption><div style="color:red">' + paragraphs(MB + MB // 10, "HALF")
        + "<tfoot></tfoot>" + paragraphs(MB + MB // 10, "END-OF-RED"),
        "END-OF-RED", {"color": "rgb(255, 0, 0)"}),
    # The end of the table closes the marquee but keeps the <b> in the
    # parser's list, which reopens it in every paragraph after (and around
    # each line break between them: here there are none).
    "a marquee closed by its table": (
        "<table><marquee><b>x</table>"
        + paragraphs(2 * MB + MB // 10, "END-OF-BOLD").replace("\n", ""),
        "END-OF-BOLD", {"fontWeight": "700"}),
}

# The computed colour and weight of the first and the last paragraph's text.
FIRST_AND_LAST_PARAGRAPH = """
const ps = document.querySelector('[data-tessarin-shadow]').shadowRoot.querySelectorAll('p');
const style = p => {
  const text = document.createTreeWalker(p, NodeFilter.SHOW_TEXT).nextNode();
  const s = getComputedStyle(text.parentElement);
  return {color: s.color, fontWeight: s.fontWeight};
};
return [style(ps[0]), style(ps[ps.length - 1])];"""


@report_at_once
@pytest.mark.e2e_timeout(300)
@pytest.mark.parametrize("shape", list(STATE_ACROSS_PIECES))
def test_a_large_body_shows_as_one_parse_of_it(app, fake, shape):
    html, marker, expected = STATE_ACROSS_PIECES[shape]
    fake.emails([big(9506, shape, {"body_html": html})])
    d = app().driver
    open_folder(d)
    open_row(d, 9506, shape)
    wait_for(lambda: d.execute_script(BODY_ENDS_WITH, marker), timeout=240,
             interval=0.5, what="the whole body")
    first, last = d.execute_script(FIRST_AND_LAST_PARAGRAPH)
    for prop, value in expected.items():
        assert (first[prop], last[prop]) == (value, value), prop


@report_at_once
def test_a_body_too_large_to_show_leaves_a_notice_and_the_rest_works(app, fake):
    fake.emails([dict(big(9502, "Too large", {"body_text": "x" * (17 * MB)}),
                      attachments=[{"filename": "small.txt", "content_type": "text/plain",
                                    "text": "hello"}])])
    d = app().driver
    open_folder(d)
    open_row(d, 9502, "Too large")
    notice = wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "[data-part=message-body] > p"),
                      timeout=30, what="the notice")
    assert notice[0].text == "This message is too large to show (17.0 MB)."
    assert not d.find_elements(By.CSS_SELECTOR, "[data-part=message-body] > pre")
    wait_for(lambda: "small.txt" in d.find_element(By.CSS_SELECTOR, "[data-part=attachments]").text,
             what="the attachment chip")
    rows = d.execute_script("""return [...document.querySelectorAll('[data-part=headers] > div')]
        .map(r => r.children[0].textContent);""")
    assert rows == ["From:", "To:", "Date:"]
    toolbar_button(d, "Flag").click()
    wait_for(lambda: d.find_elements(By.XPATH, "//button[normalize-space(.)='Unflag']"),
             what="Flag to answer")


@report_at_once
@pytest.mark.e2e_timeout(200)
def test_a_large_message_left_while_it_is_prepared_never_comes_back(app, fake):
    fake.split("vertical")
    fake.emails([big(9503, "Large", {"body_html": paragraphs(10 * MB, "END-OF-LARGE")}),
                 big(9504, "Small", {"body_html": "<p>SMALL BODY</p>"})])
    d = app().driver
    open_folder(d)
    d.find_element(By.CSS_SELECTOR, '[data-email-id="9503"]').click()
    # The large answer has arrived and is being cleaned when the next row is
    # clicked.
    wait_for(lambda: fake.requests("list_attachments") or fake.requests("get_email"),
             what="the large message to be asked for")
    d.find_element(By.CSS_SELECTOR, '[data-email-id="9504"]').click()
    wait_for(lambda: subject(d) == "Small", timeout=60, interval=0.1, what="Small to open")
    # Long enough for the large message's answer and its cleaning to end.
    time.sleep(4)
    assert subject(d) == "Small"
    assert d.execute_script(BODY_ENDS_WITH, "SMALL BODY")


@report_at_once
def test_the_listener_renders_a_large_message_whole(app, fake):
    fake.emails([big(9505, "Listed", {"body_html": paragraphs(300 * 1024, "END-OF-LISTED")})])
    app()
    wait_for(lambda: port_in_use(LISTENER_PORT), what="the listener")
    conn = http.client.HTTPConnection("127.0.0.1", LISTENER_PORT, timeout=60)
    conn.request("GET", f"/account/{WORK}/email/9505")
    answer = conn.getresponse()
    page = answer.read().decode()
    assert answer.status == 200
    assert page.count("<p>Paragraph ") == paragraphs(300 * 1024, "").count("<p>Paragraph ")
    assert "<p>END-OF-LISTED</p>" in page
