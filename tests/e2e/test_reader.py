"""The message view in the real window: headers, the three body forms, the
attachment chips and their downloads, every toolbar action on its own page
and in the reading pane, failed and overtaken loads, and hostile HTML."""
import base64
import time
import urllib.request
from html.parser import HTMLParser
from pathlib import Path

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import (WORK, WORK_EMAIL, button, fake, header_rows,  # noqa: F401
                            open_folder, open_message, report_at_once, shadow_html, text_of)

CORPUS = Path(__file__).resolve().parents[1] / "fixtures" / "hostile_html.txt"
PNG_1PX = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC")

ME = {"name": "Alex Morgan", "address": WORK_EMAIL}
SIZES = [1023, 1024, 1536, 1048575, 1048576]


def seed_views(fake):
    fake.emails([
        {"id": 9001, "subject": "Both bodies", "from": {"name": "Dana", "address": "dana@x.example"},
         "to": [ME, {"name": None, "address": "team@x.example"}],
         "cc": [{"name": "Marcus", "address": "marcus@x.example"}],
         "body_html": "<p>HTML <b>part</b></p>", "body_text": "TEXT PART",
         "attachments": [{"filename": f"f{n}.txt", "content_type": "text/plain", "text": "x" * n}
                         for n in SIZES]},
        {"id": 9002, "subject": "Text only", "from": {"name": "", "address": "empty@x.example"},
         "to": [], "body_text": "line one\nline two"},
        {"id": 9003, "subject": "Nothing", "from": "nobody@x.example", "to": [ME]},
        {"id": 9004, "subject": "Empty HTML", "from": "html@x.example", "to": [ME],
         "body_html": "", "body_text": "HIDDEN TEXT"},
    ])


@report_at_once
def test_headers_the_three_body_forms_and_attachment_sizes(app, fake):
    seed_views(fake)
    d = app().driver
    open_folder(d)

    open_message(d, 9001, title="Both bodies")
    wait_for(lambda: "(1.0 MB)" in text_of(d), what="the attachment chips")
    page = text_of(d)
    rows = header_rows(d)
    assert rows[:3] == [["From:", "Dana <dana@x.example>"],
                        ["To:", f"Alex Morgan <{WORK_EMAIL}>, team@x.example"],
                        ["CC:", "Marcus <marcus@x.example>"]]
    assert rows[3][0] == "Date:" and len(rows) == 4
    assert d.find_element(By.CSS_SELECTOR, "[data-part=subject]").text == "Both bodies"
    chips = [c.text for c in d.find_elements(By.CSS_SELECTOR, "[data-part=attachments] button")]
    assert chips == [f"📎 f{n}.txt({s})" for n, s in
                     zip(SIZES, ["1023 B", "1.0 KB", "1.5 KB", "1024.0 KB", "1.0 MB"])]
    assert "<b>part</b>" in shadow_html(d)
    assert "TEXT PART" not in page

    button(d, "Back").click()
    open_message(d, 9002, title="Text only")
    rows = header_rows(d)
    assert rows[:2] == [["From:", " <empty@x.example>"], ["To:", ""]]
    assert [r[0] for r in rows] == ["From:", "To:", "Date:"]
    assert d.find_element(By.CSS_SELECTOR, "[data-part=message-body] > pre").text == "line one\nline two"
    assert shadow_html(d) is None

    button(d, "Back").click()
    open_message(d, 9003, title="Nothing")
    assert d.find_element(By.CSS_SELECTOR, "[data-part=message-body] > p").text == "No content"

    button(d, "Back").click()
    open_message(d, 9004, title="Empty HTML")
    assert shadow_html(d) == "<!--raw--><!--/raw-->"
    assert "HIDDEN TEXT" not in text_of(d)


def folder_reads_settled(fake):
    """No read of the folders has come in for half a second."""
    before = len(fake.requests("list_folders_local"))
    time.sleep(0.5)
    return len(fake.requests("list_folders_local")) == before


@report_at_once
def test_toolbar_actions_on_the_page(app, fake):
    seed_views(fake)
    d = app().driver
    open_folder(d)
    open_message(d, 9001, title="Both bodies")

    button(d, "Flag").click()
    wait_for(lambda: button(d, "Unflag"), what="Unflag")
    button(d, "Unflag").click()
    wait_for(lambda: button(d, "Flag"), what="Flag again")
    flags = [(r["flag"], r["value"]) for r in fake.requests("set_flag")]
    assert flags == [("flagged", True), ("flagged", False)]

    # A failed folder load leaves an empty menu; the next opening retries.
    # The folder view and the sidebar read the folders themselves while they
    # load and sync: the refusal is set once those reads are in, else one of
    # them would spend it.
    wait_for(lambda: "Syncing emails..." not in text_of(d), what="the folder's sync to end")
    wait_for(lambda: folder_reads_settled(fake), what="the page's own folder reads")
    fake.fail("list_folders_local", times=1)
    button(d, "Move to...").click()
    # The menu is drawn anew when the failure lands: read it once it says so.
    wait_for(lambda: "Could not load folders" in d.find_element(
        By.CSS_SELECTOR, "[data-part=move-menu]").text, what="the failed load in the menu")
    time.sleep(0.3)
    menu = d.find_element(By.CSS_SELECTOR, "[data-part=move-menu]")
    assert menu.find_elements(By.TAG_NAME, "button") == []
    button(d, "Move to...").click()
    button(d, "Move to...").click()
    wait_for(lambda: len([b for b in d.find_elements(By.CSS_SELECTOR, "[data-part=move-menu] button")
                          if b.is_displayed()]) > 3, what="the folders, shown once placed")
    names = [b.text for b in d.find_elements(By.CSS_SELECTOR, "[data-part=move-menu] button")]
    assert "INBOX" not in names and "Archive" in names
    icon = d.find_element(By.XPATH, "//div[@data-part='move-menu']//button[.='Archive']/i")
    assert icon.get_attribute("class") == ("fa-solid fa-box-archive w-4 text-center "
                                           "text-gray-400 text-xs mr-2")
    d.find_element(By.XPATH, "//div[@data-part='move-menu']//button[.='Archive']").click()
    wait_for(lambda: "Mark Unread" not in text_of(d), what="the view to close after the move")
    assert fake.requests("move_email")[-1] == {"account_id": WORK, "email_id": 9001,
                                               "target_folder_id": 6}

    # A refused Mark Unread keeps the view and says why; once it works the view closes.
    fake.fail("set_flag", times=1)
    open_message(d, 9002, title="Text only")
    button(d, "Mark Unread").click()
    wait_for(lambda: "Could not mark unread: mailbox locked" in text_of(d), what="the failure")
    assert "Text only" in text_of(d)
    button(d, "Mark Unread").click()
    wait_for(lambda: "Mark Unread" not in text_of(d), what="the view to close")

    open_message(d, 9003, title="Nothing")
    button(d, "Delete").click()
    wait_for(lambda: "Mark Unread" not in text_of(d), what="the view to close after Delete")
    assert fake.requests("delete_email") == [{"account_id": WORK, "email_id": 9003}]


@report_at_once
def test_reading_pane_close_failed_and_overtaken_loads(app, fake):
    seed_views(fake)
    fake.split("vertical")
    d = app().driver
    open_folder(d)
    open_message(d, 9001, ready="Close")
    button(d, "Close").click()
    wait_for(lambda: "Select an email to read" in text_of(d), what="the pane to close")

    fake.fail("get_email", message="message vanished", times=1)
    open_message(d, 9002, ready="Could not load email: error running server function: "
                                "message vanished")

    # The first load answers last; the pane still ends on the second message.
    fake.delay("get_email", 1500, times=1)
    d.find_element(By.CSS_SELECTOR, '[data-email-id="9003"]').click()
    time.sleep(0.2)
    open_message(d, 9001, ready="Both bodies")
    time.sleep(1.8)
    assert "Both bodies" in text_of(d) and "Nothing" not in d.find_element(By.CSS_SELECTOR, "[data-part=subject]").text

    button(d, "Mark Unread").click()
    wait_for(lambda: "Select an email to read" in text_of(d), what="Mark Unread to close the pane")


@report_at_once
def test_attachments_save_whole_under_their_exact_names(app, fake):
    name = "it's a \\ name.txt"
    blob = bytes(range(256)) * (4 * 4096)  # 4 MB, every byte value
    fake.emails([{"id": 9101, "subject": "Files", "from": "f@x.example", "to": [ME],
                  "body_text": "see attached",
                  "attachments": [
                      {"filename": name, "content_type": "text/plain", "text": "hello, file"},
                      {"filename": "../big.bin", "content_type": "application/octet-stream",
                       "content_base64": base64.b64encode(blob).decode()}]}])
    run = app()
    d = run.driver
    open_folder(d)
    open_message(d, 9101)
    chips = wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "[data-part=attachments] button"),
                     what="chips")
    chips[0].click()
    target = run.downloads / name
    wait_for(lambda: target.exists() and target.read_bytes() == b"hello, file",
             what="the saved attachment")
    assert [p.name for p in run.downloads.iterdir()] == [name]

    # A file of that name is there already: it stays, the download takes the next name.
    (run.downloads / "big.bin").write_bytes(b"mine")
    chips[1].click()
    saved = run.downloads / "big (1).bin"
    wait_for(lambda: saved.exists() and saved.stat().st_size == len(blob), what="the 4 MB file")
    assert saved.read_bytes() == blob
    assert (run.downloads / "big.bin").read_bytes() == b"mine"
    assert sorted(p.name for p in run.downloads.iterdir()) == sorted(
        [name, "big.bin", "big (1).bin"])
    assert "Files" in d.find_element(By.CSS_SELECTOR, "[data-part=subject]").text


@report_at_once
def test_hostile_html_runs_no_script_and_stays_in_its_box(app, fake):
    vectors = [l for l in CORPUS.read_text().splitlines() if l and not l.startswith("#")]
    assert len(vectors) >= 40
    benign = (f'<p><b>bold</b> <i>italic</i> <a href="https://example.com/ok">a link</a>'
              f'<img id="pic" alt="pic" src="data:image/png;base64,{PNG_1PX}"></p>')
    escape = ('<style>button { display: none !important } :host { position: fixed !important; '
              'inset: 0 !important; z-index: 99999 !important }</style>'
              '<div style="position:fixed;top:0;left:0;width:100vw;height:100vh;'
              'background:red;z-index:99999">overlay</div>')
    body = benign + "".join(f"<div>{v}</div>" for v in vectors) + escape
    fake.emails([{"id": 9201, "subject": "Hostile", "from": "x@evil.example", "to": [ME],
                  "body_html": body}])
    d = app().driver
    open_folder(d)
    open_message(d, 9201)
    host = d.find_element(By.CSS_SELECTOR, "[data-tessarin-shadow]")
    for el in d.execute_script("return [...arguments[0].shadowRoot.querySelectorAll('*')]", host):
        try:
            ActionChains(d).move_to_element(el).perform()
        except Exception:  # noqa: BLE001 - hidden or zero-size elements
            pass
    # Clicked from script: the message's own fixed block lies over them.
    d.execute_script("arguments[0].shadowRoot.querySelectorAll('a').forEach(a => a.click())", host)
    # The second wall: markup put straight into the interface's document.
    d.execute_script("""document.getElementById('main').insertAdjacentHTML('beforeend',
        '<img src="x" onerror="window.pwned=1"><a id="jl" href="javascript:window.pwned=1">j</a>');
        document.getElementById('jl').click();""")
    time.sleep(1)
    assert d.execute_script("return window.pwned") is None

    html = shadow_html(d)
    assert "<b>bold</b>" in html and 'href="https://example.com/ok"' in html
    assert d.execute_script("return arguments[0].shadowRoot.getElementById('pic').naturalWidth",
                            host) == 1
    # The message's styles and its fixed block stay inside its own box.
    back = button(d, "Back")
    assert back.is_displayed()
    rect = back.rect
    at_point = d.execute_script("return document.elementFromPoint(arguments[0], arguments[1])",
                                rect["x"] + rect["width"] / 2, rect["y"] + rect["height"] / 2)
    assert at_point == back
    back.click()
    wait_for(lambda: "Mark Unread" not in text_of(d), what="Back to work under the message")

    # The listener's page of the same message: cleaned too, and no script may run there.
    with urllib.request.urlopen(f"http://127.0.0.1:8080/account/{WORK}/email/9201",
                                timeout=20) as resp:
        page = resp.read().decode()
    assert "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'none';" in page
    assert "<b>bold</b>" in page

    class Active(HTMLParser):
        found = []

        def handle_starttag(self, tag, attrs):
            for name, value in attrs:
                if name.startswith("on") or (name in ("href", "src") and value and
                                             value.strip().lower().startswith("javascript")):
                    self.found.append((tag, name, value))
            if tag == "script" and ("type", "application/json") in attrs:
                return  # the page's own data block
            if tag in ("script", "iframe", "object", "embed", "form", "svg", "math"):
                self.found.append((tag,))
    parser = Active()
    parser.feed(page)
    assert parser.found == []
