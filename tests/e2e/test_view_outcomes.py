"""The views follow the user's own actions and show what failed: the lists beside the reading
pane, compose without its account list, failed loads, saves and browser starts, blank sender
names, the End key's position text and a back end that does not answer, in the real window
against the fake back end."""
import json

from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import WORK, Fake, button, open_folder, open_message  # noqa: F401
from fake_control import fake_fixture
from test_account_form import click_still, discover, open_form, signin_button

fake = fake_fixture(Fake)

RED = "rgb(220, 38, 38)"  # text-red-600


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def body_text(driver):
    return js(driver, "return document.body.textContent")


def rows(driver):
    return js(driver, """return [...document.querySelectorAll('main [data-email-id]')].map(r => ({
        id: Number(r.getAttribute('data-email-id')), star: r.children[0].textContent,
        from: r.children[1].textContent, bold: r.children[1].classList.contains('font-semibold')}))""")


def row(driver, email_id):
    return next((r for r in rows(driver) if r["id"] == email_id), None)


def position(driver):
    return js(driver, "const s = document.querySelector('main [data-part=pager] span'); return s && s.textContent")


def element_with_text(driver, text):
    """The innermost element whose text starts with `text`: its classes, colour and padding."""
    return js(driver, """
        const want = arguments[0];
        let found = null;
        for (const e of document.querySelectorAll('main *, aside *')) {
            if (e.textContent.startsWith(want)) found = e;
        }
        if (!found) return null;
        const s = getComputedStyle(found);
        return {cls: found.className, color: s.color, left: s.paddingLeft, top: s.paddingTop};
    """, text)


def wait_shown(driver, text):
    return wait_for(lambda: element_with_text(driver, text), timeout=20, what=repr(text))


def go(driver, path):
    driver.get("tessarin://app" + path)


def wait_sidebar(driver):
    wait_for(lambda: js(driver, "return document.querySelectorAll('aside nav a').length") > 0,
             timeout=30, what="the sidebar's folders")


def test_the_pane_s_actions_update_the_folder_view_and_the_saved_search(app, fake):
    fake.split("vertical")
    d = app().driver
    open_folder(d)
    wait_for(lambda: position(d) == "1–50 of 130", what="the folder's count")
    first, second = rows(d)[0]["id"], rows(d)[1]["id"]

    open_message(d, first)
    was = row(d, first)["star"]
    button(d, "Unflag" if was else "Flag").click()
    wait_for(lambda: row(d, first)["star"] != was, what="the row's star")
    button(d, "Mark Unread").click()
    wait_for(lambda: row(d, first)["bold"], what="the row to read as unread")

    open_message(d, second)
    button(d, "Delete").click()
    wait_for(lambda: row(d, second) is None, what="the deleted row to go")
    assert position(d) == "1–50 of 129"
    assert len(rows(d)) == 49
    assert "Select an email to read" in body_text(d)

    open_message(d, first)
    button(d, "Move to...").click()
    target = wait_for(lambda: [b for b in d.find_elements(By.CSS_SELECTOR, "main [data-part=move-menu] button")
                               if b.is_displayed()], what="the folder menu, shown once placed")
    target[0].click()
    wait_for(lambda: row(d, first) is None, what="the moved row to go")
    assert position(d) == "1–50 of 128"

    # The saved search's rows follow the same reports.
    go(d, f"/account/{WORK}/filter/2")
    wait_for(lambda: rows(d) and "Searching..." not in body_text(d), what="the results")
    count = len(rows(d))
    email_id = rows(d)[0]["id"]
    open_message(d, email_id)
    was = row(d, email_id)["star"]
    button(d, "Unflag" if was else "Flag").click()
    wait_for(lambda: row(d, email_id)["star"] != was, what="the result's star")
    d.find_element(By.XPATH, "//main//*[@data-part='email-actions']/button[.='Delete']").click()
    wait_for(lambda: row(d, email_id) is None, what="the deleted result to go")
    assert f"{count - 1} results" in body_text(d)
    assert len(fake.requests("execute_filter")) == 1


def test_compose_shows_a_failed_account_list_and_reads_it_again_before_sending(app, fake):
    d = app().driver
    wait_sidebar(d)
    fake.fail("list_accounts", message="back end restarting", times=1)
    d.find_element(By.XPATH, "//aside//a[text()='Compose']").click()
    shown = wait_shown(d, "Could not load accounts: ")
    assert shown["color"] == RED
    assert "back end restarting" in body_text(d)

    to = d.find_element(By.CSS_SELECTOR, "main input[placeholder='recipient@example.com']")
    to.send_keys("dana@x.example")
    d.find_element(By.CSS_SELECTOR, "main input[placeholder='Subject']").send_keys("Hello")
    button(d, "Send").click()
    wait_for(lambda: fake.requests("send_email"), what="the send")
    sent = fake.requests("send_email")[0]
    assert sent["compose"]["account_id"] == WORK
    assert sent["compose"]["to"] == ["dana@x.example"]

    # A reply for an account the back end does not know is not sent from another.
    wait_for(lambda: "Send" not in [b.text for b in d.find_elements(By.CSS_SELECTOR, "main button")],
             what="the page to be left")
    go(d, "/compose/no-such-account/1")
    to = wait_for(lambda: d.find_elements(
        By.CSS_SELECTOR, "main input[placeholder='recipient@example.com']"), what="the reply")[0]
    to.send_keys("eve@x.example")
    button(d, "Send").click()
    wait_for(lambda: "Error: Account not found" in body_text(d), what="the refusal")
    assert len(fake.requests("send_email")) == 1


def test_failed_loads_show_their_error_in_red_instead_of_an_empty_state(app, fake):
    d = app().driver
    wait_sidebar(d)
    cases = [
        ("list_emails", f"/account/{WORK}/folder/1", "Could not load emails: "),
        ("execute_filter", f"/account/{WORK}/filter/1", "Could not load results: "),
        ("list_rules", f"/account/{WORK}/rules", "Could not load rules: "),
        ("list_accounts", "/settings", "Could not load accounts: "),
    ]
    empty = ["No emails in this folder", "No matching emails", "No rules yet",
             "No accounts configured"]
    for function, path, text in cases:
        fake.reset()
        fake.fail(function, message="mailbox locked")
        go(d, path)
        shown = wait_shown(d, text + "error running server function: mailbox locked")
        assert shown["color"] == RED, (function, shown)
        assert not [e for e in empty if e in body_text(d)], function
    fake.reset()

    # A failed Sync All is red; a failed message load is red and padded like the header block.
    fake.split("vertical")
    go(d, "/")
    wait_sidebar(d)
    fake.fail("sync_all_folders", message="IMAP down")
    click_still(d, d.find_elements(By.XPATH, "//aside//button[@title='Sync all folders']")[0])
    shown = wait_shown(d, "Error: error running server function: IMAP down")
    assert shown["color"] == RED
    assert "bg-red-50" in shown["cls"].split()

    open_folder(d)
    fake.fail("get_email", message="message gone")
    rows_now = d.find_elements(By.CSS_SELECTOR, "main [data-email-id]")
    rows_now[0].click()
    shown = wait_shown(d, "Could not load email: error running server function: message gone")
    assert shown["color"] == RED
    assert (shown["left"], shown["top"]) == ("24px", "16px")


def test_a_page_load_that_fails_keeps_the_rows_shown(app, fake):
    d = app().driver
    open_folder(d)
    wait_for(lambda: position(d) == "1–50 of 130", what="the first page")
    before = [r["id"] for r in rows(d)]
    fake.fail("list_emails", message="mailbox locked")
    calls = len(fake.requests("list_emails"))
    js(d, "document.querySelectorAll('main [data-part=pager] button')[1].click()")
    wait_for(lambda: len(fake.requests("list_emails")) > calls, what="the page load")
    wait_for(lambda: position(d) == "51–100 of 130", what="the position of page 2")
    assert [r["id"] for r in rows(d)] == before
    assert "Could not load emails" not in body_text(d)


def test_a_failed_save_shows_beside_the_chip_and_a_long_name_is_shortened(app, fake):
    long_name = "r" * 10000 + ".pdf"
    wide = "é" * 254 + ".csv"
    fake.emails([{"id": 9301, "subject": "Files", "from": "f@x.example", "to": [],
                  "body_text": "see attached",
                  "attachments": [
                      {"filename": long_name, "content_type": "application/pdf", "text": "pdf"},
                      {"filename": wide, "content_type": "text/csv", "text": "a,b"},
                      {"filename": "plain.txt", "content_type": "text/plain", "text": "x"}]}])
    run = app()
    d = run.driver
    open_folder(d)
    open_message(d, 9301)
    chips = wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "main [data-part=attachments] button"),
                     what="the chips")
    chips[0].click()
    chips[1].click()
    wait_for(lambda: run.downloads.exists() and len(list(run.downloads.iterdir())) == 2,
             what="both long names saved")
    saved = {p.name: p.read_bytes() for p in run.downloads.iterdir()}
    assert saved == {"r" * 251 + ".pdf": b"pdf", "é" * 125 + ".csv": b"a,b"}

    # A download directory that cannot be made: the failure shows beside the chip.
    for p in run.downloads.iterdir():
        p.unlink()
    run.downloads.rmdir()
    run.downloads.write_text("a file where the directory should be")
    chips[2].click()
    shown = wait_shown(d, "Could not save plain.txt: cannot create ")
    assert shown["color"] == RED
    assert "Downloads" in shown_text(d, "Could not save plain.txt")


def test_saved_names_lose_direction_controls_and_keep_their_whole_extension(app, fake):
    spoofed = "report\u202efdp.exe"   # would list as "reportexe.pdf"
    isolated = "\u2067notes\u2069\u200f.txt"
    archive = "a" * 300 + ".tar.gz"
    fake.emails([{"id": 9302, "subject": "Spoofs", "from": "f@x.example", "to": [],
                  "body_text": "see attached",
                  "attachments": [
                      {"filename": name, "content_type": "application/octet-stream", "text": t}
                      for name, t in ((spoofed, "exe"), (isolated, "txt"), (archive, "gz"))]}])
    run = app()
    d = run.driver
    open_folder(d)
    open_message(d, 9302)
    chips = wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "main [data-part=attachments] button"),
                     what="the chips")
    for chip in chips:
        chip.click()
    wait_for(lambda: run.downloads.exists() and len(list(run.downloads.iterdir())) == 3,
             what="the three saved files")
    saved = {p.name: p.read_bytes() for p in run.downloads.iterdir()}
    assert saved == {"reportfdp.exe": b"exe", "notes.txt": b"txt",
                     "a" * 248 + ".tar.gz": b"gz"}


def shown_text(driver, start):
    return js(driver, """for (const e of document.querySelectorAll('main span'))
                           if (e.textContent.startsWith(arguments[0])) return e.textContent;
                         return null""", start)


def test_a_browser_that_does_not_open_shows_the_address_while_polling_goes_on(app, fake, tmp_path):
    no_browser = tmp_path / "no-browser"
    no_browser.mkdir()  # the browser stand-in cannot be written: the browser did not open
    run = open_form(lambda **kw: app(env={"TESSARIN_BROWSER_LOG": no_browser}, **kw))
    d = run.driver
    discover(d, "dana@gmail.com")
    address = "https://accounts.example/auth?state=st-9&client_id=c"
    fake.control("POST", "fail", {"function": "start_oauth_flow", "status": 200,
                                  "raw_body": json.dumps(address), "times": 1})
    click_still(d, signin_button(d))
    shown = wait_shown(d, "Could not open the browser: ")
    assert "Waiting for authorization in your browser..." in body_text(d)
    assert address in body_text(d)
    # The address is text the user can select and copy.
    assert js(d, """const p = [...document.querySelectorAll('main p')]
                       .find(e => e.textContent === arguments[0]);
                   if (!p) return 'missing';
                   const s = getComputedStyle(p);
                   return s.userSelect || s.webkitUserSelect""", address) in ("auto", "text")
    assert shown["color"] != "rgb(29, 78, 216)"
    polls = len(wait_for(lambda: fake.requests("check_oauth_result"), what="the polling"))
    wait_for(lambda: len(fake.requests("check_oauth_result")) > polls, what="polling to go on")


def test_a_blank_sender_name_shows_and_sorts_as_the_address(app, fake):
    fake.emails([
        {"id": 9401, "subject": "zz one", "from": {"name": "", "address": "bob@x.example"}},
        {"id": 9402, "subject": "zz two", "from": {"name": "   ", "address": "carol@x.example"}},
        {"id": 9403, "subject": "zz three", "from": {"name": "Alice", "address": "z@x.example"}},
    ])
    d = app().driver
    open_folder(d)
    search = d.find_element(By.CSS_SELECTOR, "main input[placeholder*='Search']")
    search.send_keys("zz")
    wait_for(lambda: len(rows(d)) == 3, what="the three messages")
    d.find_element(By.XPATH, "//main//span[starts-with(normalize-space(.), 'From')]").click()
    wait_for(lambda: [r["from"] for r in rows(d)] == ["Alice", "bob@x.example", "carol@x.example"],
             what=f"rows sorted by sender (got {[r['from'] for r in rows(d)]})")


def test_end_says_the_whole_folder_is_shown(app, fake, keyboard):
    fake.reset(inbox_messages=300)
    d = app().driver
    open_folder(d)
    wait_for(lambda: position(d) == "1–50 of 300", what="the first page")
    js(d, "document.querySelector(\"main [tabindex='0']\").focus()")  # the list takes the keys
    keyboard.press("End")
    wait_for(lambda: position(d) == "1–300 of 300",
             what=f"the whole folder in the position text (got {position(d)})")
    assert js(d, "return [...document.querySelectorAll('main [data-part=pager] button')].map(b => b.disabled)") \
        == [True, True]


def test_a_read_that_does_not_answer_says_the_program_waits_for_the_back_end(app, fake):
    fake.control("POST", "stall", {"function": "list_accounts"})
    d = app().driver
    notice = wait_for(lambda: js(d, """const m = document.querySelector('main');
                                      return m && m.textContent.includes('Waiting for the mail back end')
                                             && m.textContent"""),
                      timeout=30, what="the waiting notice")
    assert f"Waiting for the mail back end at {fake.url}..." in notice
    fake.control("POST", "release", {"function": "list_accounts"})
    wait_sidebar(d)
    wait_for(lambda: "Waiting for the mail back end" not in body_text(d), what="the notice to go")
    assert "Select a folder to view emails" in body_text(d)
