"""Actions the back end refuses, and menus and chips that must stay inside
the window, clicked with the real pointer in the real window against the
fake back end: a refused flag, mark unread, move or delete in the reading
pane, and a refused star or delete in the list's context menu, say why
beside where they were started and leave the message where it was; the
"Move to..." menu opens inside the window at every size; a long attachment
name is cut in its chip, whole in its title, and the row never scrolls
sideways."""
import pytest
from selenium.webdriver.common.by import By

from harness import wait_for
from reader_support import INBOX, WORK, Fake, open_folder, report_at_once
from fake_control import fake_fixture
from typing_support import XInput

fake = fake_fixture(Fake)

REFUSED = "mailbox is read-only"
RED = "rgb(220, 38, 38)"  # text-red-600


@pytest.fixture
def pointer(xvfb):
    p = XInput(xvfb.display)
    yield p
    p.close()


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def button(driver, label, within="main"):
    return wait_for(lambda: driver.find_element(
        By.XPATH, f"//{within}//button[normalize-space(.)='{label}']"), what=label)


def resize(driver, width, height):
    driver.set_window_rect(0, 0, width, height)
    wait_for(lambda: js(driver, "return innerWidth") == width, what=f"a {width} px wide view")
    driver.execute_async_script("const done = arguments[arguments.length - 1];"
                                "requestAnimationFrame(() => requestAnimationFrame(done));")


def error_shown(driver):
    """The shown failure: its text, colour, and the part of the page it stands in."""
    return js(driver, """
        const e = document.querySelector('[data-part=action-error]');
        if (!e) return null;
        const r = e.getBoundingClientRect();
        const at = e.parentElement.closest('[data-part]');
        return {text: e.textContent, color: getComputedStyle(e).color,
                inside: r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth &&
                        r.bottom <= innerHeight,
                within: at ? at.getAttribute('data-part') : null};""")


def wait_error(driver, text):
    return wait_for(lambda: (e := error_shown(driver)) and e["text"] == text and e,
                    timeout=15, what=repr(text))


def pane_subject(driver):
    return js(driver, "const h = document.querySelector('main [data-part=subject]');"
                      "return h ? h.textContent : null")


def open_in_pane(driver, pointer, email_id):
    row = driver.find_element(By.CSS_SELECTOR, f'main [data-email-id="{email_id}"]')
    pointer.left(driver, row)
    wait_for(lambda: "Mark Unread" in driver.find_element(By.TAG_NAME, "main").text,
             timeout=20, what=f"message {email_id} in the pane")


def first_row(driver):
    return int(driver.find_element(By.CSS_SELECTOR, "main [data-email-id]")
               .get_attribute("data-email-id"))


def row_state(driver, email_id):
    return js(driver, """const r = document.querySelector(`main [data-email-id="${arguments[0]}"]`);
        return r && {star: r.children[0].textContent,
                     bold: r.children[1].classList.contains('font-semibold')};""", email_id)


@report_at_once
@pytest.mark.e2e_timeout(240)
def test_refused_actions_say_why_where_they_were_started_and_leave_the_message(
        app, fake, pointer):
    fake.split("horizontal")
    d = app().driver
    resize(d, 1280, 800)
    open_folder(d)
    email_id = first_row(d)
    open_in_pane(d, pointer, email_id)
    title = pane_subject(d)
    row_before = row_state(d, email_id)
    flag_label = "Unflag" if d.find_elements(
        By.XPATH, "//main//button[normalize-space(.)='Unflag']") else "Flag"

    cases = [("set_flag", flag_label, f"Could not {flag_label.lower()}: {REFUSED}"),
             ("set_flag", "Mark Unread", f"Could not mark unread: {REFUSED}"),
             ("delete_email", "Delete", f"Could not delete: {REFUSED}")]
    for function, label, shown in cases:
        fake.fail(function, message=REFUSED, status=500, times=1)
        pointer.left(d, button(d, label))
        e = wait_error(d, shown)
        assert e["color"] == RED and e["inside"] and e["within"] == "email-actions", (label, e)
        # The message stays in the pane and in the list, unchanged.
        assert pane_subject(d) == title, label
        assert row_state(d, email_id) == row_before, label
        assert button(d, flag_label)

    # The failure stays until the next action; a move refused says so in its menu.
    pointer.left(d, button(d, "Move to..."))
    # (well before the few seconds after which it goes by itself)
    wait_for(lambda: error_shown(d) is None, timeout=3, what="the next action to take it away")
    entries = wait_for(lambda: [b for b in d.find_elements(By.CSS_SELECTOR, "main [data-part=move-menu] button")
                                if b.is_displayed()], what="the folder menu, shown once placed")
    target = entries[0].text
    fake.fail("move_email", message=REFUSED, status=500, times=1)
    pointer.left(d, entries[0])
    e = wait_error(d, f"Could not move to {target}: {REFUSED}")
    assert e["color"] == RED and e["inside"] and e["within"] == "move-menu", e
    assert pane_subject(d) == title and row_state(d, email_id) == row_before

    # ...or a few seconds.
    wait_for(lambda: error_shown(d) is None, timeout=15, what="the failure to go by itself")

    # The list's context menu: the failure shows where the menu stood, and
    # the row stays as it was.
    second = int(d.find_elements(By.CSS_SELECTOR, "main [data-email-id]")[1]
                 .get_attribute("data-email-id"))
    before = row_state(d, second)
    star = "Unstar" if before["star"] else "Star"
    for function, label, shown in [("set_flag", star, f"Could not {star.lower()}: {REFUSED}"),
                                   ("delete_email", "Delete", f"Could not delete: {REFUSED}")]:
        fake.fail(function, message=REFUSED, status=500, times=1)
        row = d.find_element(By.CSS_SELECTOR, f'main [data-email-id="{second}"]')
        pointer.right(d, row)
        wait_for(lambda: js(d, "return !!document.querySelector("
                               "'[data-part=context-menu]:not(.invisible)')"), what="the menu")
        clicked_at = js(d, "const r = document.querySelector('[data-part=context-menu]')"
                           ".getBoundingClientRect(); return [r.left, r.top];")
        pointer.left(d, button(d, label, within="*[@data-part='context-menu']"))
        e = wait_error(d, shown)
        assert e["color"] == RED and e["inside"], (label, e)
        note = js(d, "const r = document.querySelector('[data-part=action-error]')"
                     ".getBoundingClientRect(); return [r.left, r.top];")
        assert abs(note[1] - clicked_at[1]) <= 60, (label, note, clicked_at)
        assert row_state(d, second) == before, label
    assert len(fake.requests("delete_email")) == 2


def move_menu_room(driver):
    """The open menu's rectangle, the window's height, and whether its last
    entry, scrolled to inside the menu, lies inside the window and is what a
    click there reaches."""
    return js(driver, """
        const m = document.querySelector('main [data-part=move-menu]');
        const entries = m.querySelectorAll('button');
        const last = entries[entries.length - 1];
        m.scrollTop = m.scrollHeight;
        const r = m.getBoundingClientRect(), l = last.getBoundingClientRect();
        const hit = document.elementFromPoint(l.left + l.width / 2, l.top + l.height / 2);
        return {menu: [r.left, r.top, r.right, r.bottom], view: [innerWidth, innerHeight],
                entries: entries.length, last_inside: l.top >= 0 && l.bottom <= innerHeight,
                last_hit: !!hit && last.contains(hit)};""")


@report_at_once
@pytest.mark.e2e_timeout(300)
@pytest.mark.parametrize("mode,size", [("horizontal", (800, 600)), ("horizontal", (1280, 800)),
                                       ("vertical", (800, 600)), ("off", (800, 600))])
def test_the_move_menu_opens_inside_the_window_and_reaches_every_folder(
        app, fake, pointer, mode, size):
    fake.split(mode)
    d = app().driver
    resize(d, *size)
    open_folder(d)
    email_id = first_row(d)
    if mode == "off":
        row = d.find_element(By.CSS_SELECTOR, f'main [data-email-id="{email_id}"]')
        pointer.left(d, row)
        wait_for(lambda: "Mark Unread" in d.find_element(By.TAG_NAME, "main").text,
                 timeout=20, what="the message page")
    else:
        open_in_pane(d, pointer, email_id)
    move = button(d, "Move to...")
    if mode == "horizontal" and size == (800, 600):
        # Where the issue was seen: too little room below the button.
        r = js(d, "const r = arguments[0].getBoundingClientRect(); return innerHeight - r.bottom;",
               move)
        assert r < 260, f"the case needs a button near the bottom ({r} px below it)"
    pointer.left(d, move, scroll=None)
    wait_for(lambda: len([b for b in d.find_elements(By.CSS_SELECTOR, "main [data-part=move-menu] button")
                          if b.is_displayed()]) > 3, what="the folders, shown once placed")
    # Placed once measured: give it the frames that takes.
    wait_for(lambda: (room := move_menu_room(d)) and room["menu"][3] <= room["view"][1] and room,
             timeout=5, what="the menu inside the window")
    room = move_menu_room(d)
    left, top, right, bottom = room["menu"]
    width, height = room["view"]
    assert 0 <= left and 0 <= top and right <= width and bottom <= height, room
    assert room["last_inside"] and room["last_hit"], room
    if mode == "horizontal" and size == (800, 600):
        button_top = js(d, "return arguments[0].getBoundingClientRect().top", move)
        assert bottom <= button_top, ("flipped up, above its button", room, button_top)

    # The last folder is reached by the real pointer where it is drawn.
    entries = d.find_elements(By.CSS_SELECTOR, "main [data-part=move-menu] button")
    name = entries[-1].text
    folders = {f["name"]: f["id"] for f in fake.control("GET", "store")["folders"]
               if f["account_id"] == WORK}
    pointer.left(d, entries[-1], scroll=None)
    wait_for(lambda: fake.requests("move_email"), what="the move")
    assert fake.requests("move_email")[-1] == {"account_id": WORK, "email_id": email_id,
                                               "target_folder_id": folders[name]}


# No space to break at, as file names often are.
LONG_NAME = ("Quarterly_results_for_the_northern_region_with_every_appendix_the_auditors_"
             "letters_and_the_boards_comments_final_version_signed_off_by_everyone_(2).pdf")

CHIP = r"""
const chip = [...document.querySelectorAll('main [data-part=attachments] button')].find(
    b => b.textContent.includes(arguments[0].slice(0, 20)));
const band = document.querySelector('main [data-part=attachments]');
const panel = band.parentElement;
const name = [...chip.querySelectorAll('*')].find(e => e.textContent.startsWith('\u{1F4CE}')) || chip;
const clip = document.createRange();
const text = [...name.childNodes].find(n => n.nodeType === 3) || name.firstChild;
clip.setStart(text, 0);
clip.setEnd(text, 2);
const c = clip.getBoundingClientRect(), n = name.getBoundingClientRect();
const size = chip.lastElementChild.getBoundingClientRect();
const ch = chip.getBoundingClientRect(), b = band.getBoundingClientRect();
return {title: chip.getAttribute('title'), cut: name.scrollWidth > name.clientWidth,
        ellipsis: getComputedStyle(name).textOverflow,
        chip_inside: ch.left >= b.left && ch.right <= b.right,
        size_inside: size.left >= ch.left && size.right <= ch.right,
        one_line: Math.abs(c.top - n.top) < 2 && n.height < 2 * (parseFloat(getComputedStyle(name).lineHeight) || 16),
        band_scrolls: band.scrollWidth > band.clientWidth || band.firstElementChild.scrollWidth > band.firstElementChild.clientWidth,
        panel_scrolls: panel.scrollWidth > panel.clientWidth};
"""


@report_at_once
@pytest.mark.e2e_timeout(240)
@pytest.mark.parametrize("mode", ["vertical", "off"])
def test_a_long_attachment_name_is_cut_in_its_chip_and_whole_in_its_title(
        app, fake, pointer, mode):
    fake.emails([{"id": 9301, "subject": "Report", "from": "f@x.example", "to": [],
                  "body_text": "attached",
                  "attachments": [
                      {"filename": LONG_NAME, "content_type": "application/pdf", "text": "pdf"},
                      {"filename": "short.txt", "content_type": "text/plain", "text": "s"}]}],
                folder_id=INBOX)
    fake.split(mode)
    run = app()
    d = run.driver
    resize(d, 1280, 800)
    open_folder(d)
    row = d.find_element(By.CSS_SELECTOR, 'main [data-email-id="9301"]')
    pointer.left(d, row)
    wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "main [data-part=attachments] button"),
             timeout=20, what="the chips")
    chip = js(d, CHIP, LONG_NAME)
    assert chip["title"] == LONG_NAME, chip
    assert chip["cut"] and chip["ellipsis"] == "ellipsis", chip
    assert chip["chip_inside"] and chip["size_inside"] and chip["one_line"], chip
    assert not chip["band_scrolls"] and not chip["panel_scrolls"], chip

    # The cut chip still saves the file under its whole name.
    target = [c for c in d.find_elements(By.CSS_SELECTOR, "main [data-part=attachments] button")
              if c.get_attribute("title") == LONG_NAME][0]
    pointer.left(d, target)
    saved = run.downloads / LONG_NAME
    wait_for(lambda: saved.exists() and saved.read_bytes() == b"pdf", what="the saved file")
