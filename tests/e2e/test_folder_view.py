"""The folder view in the real window against the fake mail back end: paging,
rows, folder numbers, search, sorting, column widths, the split pane, keys,
the context menu and late answers for a folder no longer shown."""
import json
import re
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from fake_control import FakeControl, fake_fixture
from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
EMAILS_MODULE = "1700402956567874211"

ROOT = "main [tabindex='0']"
ROWS = ROOT + " [data-email-id]"
SEARCH = "input[placeholder*='Search']"
DATE_TEXT = re.compile(r"^(\d{1,2}:\d{2} [AP]M|[A-Z][a-z]{2} \d{2}, \d{4})$")


class Fake(FakeControl):
    def calls(self, function):
        """The program's calls of `function` (not the test's own look-ups)."""
        return [json.loads(r["body"] or "null") for r in self.control("GET", "requests")
                if r["function"] == function
                and r["headers"].get("x-request-client") == "tessarin-desktop"]

    def list_emails(self, folder, page=1, column="date", asc=False):
        return self._send("POST", f"/api/list_emails{EMAILS_MODULE}", {
            "account_id": WORK, "folder_id": folder, "page": page, "per_page": 50,
            "sort_column": column, "sort_asc": asc})


fake = fake_fixture(Fake)


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def open_folder(app, folder="1"):
    """Starts the program and opens the Work folder through its sidebar link."""
    run = app()
    driver = run.driver
    link = f"aside a[href='/account/{WORK}/folder/{folder}']"
    # The page arrives with the listener's rendering of the interface, whose
    # links are plain anchors; the live tree replaces it once the document
    # has loaded, and only its links are the router's.
    # WebDriver's clicks and scripts wait while the document still loads
    # (the icon stylesheet of its outside host can take a while to fail).
    wait_for(lambda: js(driver, "return !!window.__tessarin && document.readyState === 'complete' && "
                                "!!document.querySelector(arguments[0])", link), timeout=60,
             what="the folder's sidebar link")
    driver.find_element(By.CSS_SELECTOR, link).click()
    wait_for(lambda: js(driver, f"return !!document.querySelector(\"{ROOT}\")"), timeout=20,
             what="the folder view")
    return driver


def wait_synced(driver):
    wait_for(lambda: js(driver, """const b = document.querySelector("main [data-part=toolbar] button");
                                  return b && b.textContent === 'Sync' && !b.disabled"""),
             what="the synchronisation to end")


def rows(driver):
    return js(driver, f"""return [...document.querySelectorAll("{ROWS}")].map(r => ({{
        id: r.getAttribute('data-email-id'), cls: r.className,
        cells: [...r.children].map(c => c.textContent),
        bold: r.children[1].classList.contains('font-semibold')}}))""")


def row_ids(driver):
    return [r["id"] for r in rows(driver)]


def selected_ids(driver):
    return [r["id"] for r in rows(driver) if "bg-blue-100" in r["cls"].split()]


def position(driver):
    return js(driver, "const s = document.querySelector('main [data-part=pager] span'); return s && s.textContent")


def pager(driver):
    return js(driver, "return [...document.querySelectorAll('main [data-part=pager] button')].map(b => b.disabled)")


def list_pane_style(driver):
    return js(driver, f"return document.querySelector(\"{ROOT}\").children[0].getAttribute('style')")


def type_search(driver, text):
    box = driver.find_element(By.CSS_SELECTOR, SEARCH)
    box.send_keys(text)


def press(driver, element):
    """A click dispatched in the page: the pager's icon buttons sit at the
    window's right edge, where WebDriver's pointer cannot always reach them."""
    js(driver, "arguments[0].click()", element)


def pointer(driver, build):
    actions = ActionBuilder(driver)
    build(actions.pointer_action)
    actions.perform()


def test_a_folder_of_120_pages_in_fifties_with_its_rows(app, fake):
    fake.reset(inbox_messages=120)
    driver = open_folder(app)
    wait_for(lambda: position(driver) == "1–50 of 120", what="the first page")
    assert pager(driver) == [True, False]
    wait_for(lambda: len(rows(driver)) == 50, what="50 rows")
    expected = fake.list_emails(1)
    shown = rows(driver)
    assert [r["id"] for r in shown] == [str(e["id"]) for e in expected]
    for r, e in zip(shown, expected):
        name = e["from"].get("name")
        sender = name if name is not None and name.strip() else e["from"]["address"]
        assert r["cells"][1] == sender
        assert r["cells"][3] == ("📎 " if e["has_attachments"] else "") + e["subject"]
        assert r["cells"][0] == ("★" if e["is_flagged"] else "")
        assert r["bold"] == (not e["is_read"])
        assert ("bg-blue-50/30" in r["cls"].split()) == (not e["is_read"])
        assert DATE_TEXT.match(r["cells"][4]), r["cells"][4]
    assert any(r["cells"][0] == "★" for r in shown) and any(r["bold"] for r in shown)

    buttons = driver.find_elements(By.CSS_SELECTOR, "main [data-part=pager] button")
    press(driver, buttons[1])
    wait_for(lambda: position(driver) == "51–100 of 120", what="page 2")
    wait_for(lambda: row_ids(driver) == [str(e["id"]) for e in fake.list_emails(1, page=2)],
             what="the rows of page 2")
    assert pager(driver) == [False, False]
    press(driver, buttons[1])
    wait_for(lambda: position(driver) == "101–120 of 120", what="page 3")
    wait_for(lambda: len(rows(driver)) == 20, what="the last 20 rows")
    assert pager(driver) == [False, True]
    press(driver, buttons[0])
    wait_for(lambda: position(driver) == "51–100 of 120", what="back to page 2")


@pytest.mark.parametrize("folder_id,number", [("abc", 0), ("+42", 42), ("99999999999999999999", 0)])
def test_folder_ids_reach_the_back_end_as_numbers(app, fake, folder_id, number):
    # No link of the interface names such a folder: only a location does, so
    # the window is asked to load it.
    run = app()
    driver = run.driver
    wait_for(lambda: js(driver, "return !!document.querySelector('aside')"), timeout=20,
             what="the sidebar")
    driver.get(f"tessarin://app/account/{WORK}/folder/{folder_id}")
    wait_for(lambda: js(driver, f"return !!document.querySelector(\"{ROOT}\")"), timeout=20,
             what="the folder view")
    wait_for(lambda: fake.calls("list_emails"), what="the list load")
    assert {c["folder_id"] for c in fake.calls("list_emails")} == {number}
    wait_for(lambda: "No emails in this folder" in js(driver, "return document.querySelector('main').textContent"),
             what="the empty folder")


def test_search_loads_the_folder_once_and_filters_then_page_one_returns(app, fake):
    driver = open_folder(app)
    wait_synced(driver)
    wait_for(lambda: len(rows(driver)) == 50, what="the first page")
    driver.find_elements(By.CSS_SELECTOR, "main [data-part=column-header]")[2].click()  # Subject
    wait_for(lambda: fake.calls("list_emails")[-1]["sort_column"] == "subject", what="the sort")
    type_search(driver, "a")
    wait_for(lambda: len(fake.calls("list_all_emails")) == 1, what="the whole folder")
    wait_for(lambda: position(driver) is None, what="the pager to go")
    type_search(driver, "l")
    time.sleep(0.3)
    assert len(fake.calls("list_all_emails")) == 1

    everything = fake._send("POST", f"/api/list_all_emails{EMAILS_MODULE}",
                            {"account_id": WORK, "folder_id": 1})
    box = driver.find_element(By.CSS_SELECTOR, SEARCH)
    sender = next(e for e in everything if e["from"].get("name"))
    word = sender["from"]["name"].split()[0]
    # Replacing the text in one edit: emptying the box would end the search.
    js(driver, "arguments[0].select()", box)
    box.send_keys(f"FROM:{word}")
    want = sorted((e for e in everything
                   if word.lower() in e["from"]["address"].lower()
                   or word.lower() in (e["from"].get("name") or "").lower()),
                  key=lambda e: e["subject"].lower())
    wait_for(lambda: row_ids(driver) == [str(e["id"]) for e in want],
             what=f"the messages from {word}")
    box.send_keys(' "no such phrase at all"')
    wait_for(lambda: row_ids(driver) == [], what="no rows")
    assert "No emails in this folder" in js(driver, "return document.querySelector('main').textContent")
    assert len(fake.calls("list_all_emails")) == 1

    before = len(fake.calls("list_emails"))
    js(driver, "arguments[0].select()", box)
    box.send_keys(Keys.BACK_SPACE)
    wait_for(lambda: len(fake.calls("list_emails")) == before + 1, what="page 1 again")
    last = fake.calls("list_emails")[-1]
    assert (last["page"], last["sort_column"], last["sort_asc"]) == (1, "subject", True)
    wait_for(lambda: position(driver) == "1–50 of 130", what="the pager")
    wait_for(lambda: row_ids(driver) == [str(e["id"]) for e in fake.list_emails(1, column="subject", asc=True)],
             what="page 1 in subject order")


def test_headers_sort_and_reverse_and_columns_resize_within_limits(app, fake):
    driver = open_folder(app)
    wait_synced(driver)
    headers = driver.find_elements(By.CSS_SELECTOR, "main [data-part=column-header]")

    def titles():
        return js(driver, "return [...document.querySelectorAll('main [data-part=column-header]')]"
                          ".map(h => h.textContent)")
    assert titles() == ["From", "To", "Subject", "Date ▼"]
    headers[2].click()
    wait_for(lambda: titles()[2] == "Subject ▲", what="ascending")
    assert fake.calls("list_emails")[-1] == {"account_id": WORK, "folder_id": 1, "page": 1,
                                                   "per_page": 50, "sort_column": "subject",
                                                   "sort_asc": True}
    wait_for(lambda: row_ids(driver) == [str(e["id"]) for e in fake.list_emails(1, column="subject", asc=True)],
             what="subject order")
    headers[2].click()
    wait_for(lambda: titles()[2] == "Subject ▼", what="descending")
    wait_for(lambda: fake.calls("list_emails")[-1]["sort_asc"] is False, what="the reverse reload")
    assert titles()[3] == "Date"

    # Wide enough for From at 200 px beside To, Date and a subject as wide as From.
    driver.set_window_rect(0, 0, 1280, 800)
    wait_for(lambda: js(driver, "return innerWidth") == 1280, what="the wider window")
    handle = driver.find_elements(By.CSS_SELECTOR, "main .col-resize-handle")[0]
    start = js(driver, "const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]",
               handle)
    x0, y0 = int(start[0]), int(start[1])
    pointer(driver, lambda p: p.move_to_location(x0, y0).pointer_down())
    right = js(driver, "return window.innerWidth") - 2
    assert 160 + right - x0 > 500, "the window is too narrow to drag past the limit"
    # The page follows the drag while the pointer is over it, not over the sidebar.
    left = int(js(driver, f"return document.querySelector(\"{ROOT}\").getBoundingClientRect().x")) + 5
    assert 160 - (x0 - left) < 50
    for x, width in ((right, "500"), (left, "50"), (x0 + 40, "200")):
        pointer(driver, lambda p: p.move_to_location(x, y0))
        wait_for(lambda: f"--col-from: {width}px;" in list_pane_style(driver),
                 what=f"From width {width}")
    pointer(driver, lambda p: p.pointer_up())
    assert list_pane_style(driver) == " --col-from: 200px; --col-to: 160px; --col-date: 100px;"
    cell = js(driver, f"return document.querySelector(\"{ROWS} .email-col-from\").getBoundingClientRect().width")
    assert cell == 200


@pytest.mark.parametrize("mode", ["vertical", "horizontal"])
def test_split_mode_selects_rows_and_drags_the_divider(app, fake, mode):
    fake.reset(split_pane_mode=mode)
    driver = open_folder(app)
    wait_for(lambda: len(rows(driver)) == 50, what="the rows")
    side = mode == "vertical"
    dim = "width" if side else "height"
    wait_for(lambda: list_pane_style(driver).startswith(f"{dim}: 50.0%;"), what="the split layout")
    assert "Select an email to read" in js(driver, f"return document.querySelector(\"{ROOT}\").textContent")
    url = driver.current_url
    first = driver.find_elements(By.CSS_SELECTOR, ROWS)[2]
    first.click()
    wait_for(lambda: selected_ids(driver) == [row_ids(driver)[2]], what="the selection")
    assert driver.current_url == url
    wait_for(lambda: "Select an email to read" not in js(
        driver, f"return document.querySelector(\"{ROOT}\").textContent"), what="the reading pane")

    divider = driver.find_element(By.CSS_SELECTOR, ROOT + (" > .resize-handle-v" if side else " > .resize-handle-h"))
    box = js(driver, f"const r = document.querySelector(\"{ROOT}\").getBoundingClientRect(); return [r.x, r.y, r.width, r.height]")
    pointer(driver, lambda p: p.move_to(divider).pointer_down())
    wait_for(lambda: "active" in divider.get_attribute("class"), what="the divider to be active")
    for share, expect in ((0.9, "80.0"), (0.05, "20.0"), (0.35, "35.0")):
        x = int(box[0] + (box[2] * share if side else box[2] / 2))
        y = int(box[1] + (box[3] / 2 if side else box[3] * share))
        pointer(driver, lambda p: p.move_to_location(x, y))
        wait_for(lambda: list_pane_style(driver).startswith(f"{dim}: {expect}"),
                 what=f"{dim} {expect}% (style {list_pane_style(driver)!r})")
    pointer(driver, lambda p: p.pointer_up())
    wait_for(lambda: "active" not in divider.get_attribute("class"), what="the drag to end")
    pane = js(driver, f"return document.querySelector(\"{ROOT}\").children[2].getAttribute('style')")
    assert pane.startswith(f"{dim}: 6")  # 65.0% give or take the pointer's rounding


def test_keys_move_and_reveal_the_selection_open_focus_and_clear(app, fake):
    driver = open_folder(app)
    wait_synced(driver)
    wait_for(lambda: len(rows(driver)) == 50, what="the rows")
    ids = row_ids(driver)
    js(driver, f"document.querySelector(\"{ROOT}\").focus()")
    actions = ActionChains(driver)
    actions.send_keys(Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_DOWN, Keys.ARROW_UP).perform()
    wait_for(lambda: selected_ids(driver) == [ids[1]], what="the second row selected")
    for _ in range(30):
        ActionChains(driver).send_keys(Keys.ARROW_DOWN).perform()
    wait_for(lambda: selected_ids(driver) == [ids[31]], what="row 32 selected")

    def in_view(row_id):
        return js(driver, """const row = document.querySelector(`[data-email-id="${arguments[0]}"]`);
            const box = document.querySelector('.email-scroll-container').getBoundingClientRect();
            const r = row.getBoundingClientRect();
            return r.top >= box.top - 1 && r.bottom <= box.bottom + 1""", row_id)
    wait_for(lambda: in_view(ids[31]), what="the selected row in view")
    assert js(driver, "return document.querySelector('.email-scroll-container').scrollTop") > 0

    ActionChains(driver).send_keys(Keys.END).perform()
    wait_for(lambda: len(rows(driver)) == 130, what="the whole folder")
    wait_for(lambda: selected_ids(driver) == [row_ids(driver)[-1]] and in_view(row_ids(driver)[-1]),
             what="the last row selected and shown")
    ActionChains(driver).send_keys(Keys.HOME).perform()
    wait_for(lambda: selected_ids(driver) == [row_ids(driver)[0]] and in_view(row_ids(driver)[0]),
             what="the first row")

    ActionChains(driver).send_keys("/").perform()
    wait_for(lambda: js(driver, "return document.activeElement.matches(arguments[0])", SEARCH),
             what="the search box focused")
    assert driver.find_element(By.CSS_SELECTOR, SEARCH).get_property("value") == ""
    ActionChains(driver).send_keys("zz").perform()
    wait_for(lambda: row_ids(driver) == [], what="the search to filter")
    # Escape: the search text first (the selection stays), then the selection.
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    wait_for(lambda: driver.find_element(By.CSS_SELECTOR, SEARCH).get_property("value") == "",
             what="the search cleared")
    wait_for(lambda: len(selected_ids(driver)) == 1, what="the selection to stay")
    js(driver, f"document.querySelector(\"{ROOT}\").focus()")
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    wait_for(lambda: selected_ids(driver) == [], what="the selection cleared")

    js(driver, f"document.querySelector(\"{ROOT}\").focus()")
    ActionChains(driver).send_keys(Keys.ARROW_DOWN).perform()
    wait_for(lambda: len(selected_ids(driver)) == 1, what="a selection")
    chosen = selected_ids(driver)[0]
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait_for(lambda: driver.execute_script("return !document.querySelector(arguments[0])", ROOT),
             what="the message's own page")


def test_the_context_menu_flags_deletes_and_closes(app, fake):
    fake.reset(split_pane_mode="vertical")
    driver = open_folder(app)
    wait_synced(driver)
    wait_for(lambda: len(rows(driver)) == 50, what="the rows")
    row = driver.find_elements(By.CSS_SELECTOR, ROWS)[3]
    row_id = row.get_attribute("data-email-id")
    row.click()
    wait_for(lambda: selected_ids(driver) == [row_id], what="the selection")

    def open_menu():
        r = js(driver, "const r = arguments[0].getBoundingClientRect(); return [r.x + 40, r.y + r.height / 2]",
               driver.find_element(By.CSS_SELECTOR, f"[data-email-id='{row_id}']"))
        pointer(driver, lambda p: p.move_to_location(int(r[0]), int(r[1])).click(button=2))
        wait_for(lambda: js(driver, "return !!document.querySelector('[data-part=context-menu]:not(.invisible)')"), what="the menu")
        style = js(driver, "return document.querySelector('[data-part=context-menu]').getAttribute('style')")
        assert style == f"left: {int(r[0])}px; top: {int(r[1])}px;"
        return [b.text for b in driver.find_elements(By.CSS_SELECTOR, "[data-part=context-menu] button")]

    def menu_open():
        return js(driver, "return !!document.querySelector('[data-part=context-menu]')")

    labels = open_menu()
    star = labels[2]
    assert labels == ["Reply", "Forward", star, "Delete"] and star in ("Star", "Unstar")
    driver.find_elements(By.CSS_SELECTOR, "[data-part=context-menu] button")[2].click()
    wait_for(lambda: not menu_open(), what="the menu to close")
    flagged = star == "Star"
    wait_for(lambda: (next(r for r in rows(driver) if r["id"] == row_id)["cells"][0] == "★") == flagged,
             what="the star to change")
    assert fake.calls("set_flag")[-1] == {"account_id": WORK, "email_id": int(row_id),
                                          "flag": "flagged", "value": flagged}
    assert open_menu()[2] == ("Unstar" if flagged else "Star")
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    wait_for(lambda: not menu_open(), what="Escape to close the menu")
    assert selected_ids(driver) == [row_id]
    open_menu()
    pointer(driver, lambda p: p.move_to_location(5, 5).click())
    wait_for(lambda: not menu_open(), what="an outside click to close the menu")

    open_menu()
    driver.find_elements(By.CSS_SELECTOR, "[data-part=context-menu] button")[3].click()
    wait_for(lambda: row_id not in row_ids(driver), what="the row to go")
    assert fake.calls("delete_email")[-1] == {"account_id": WORK, "email_id": int(row_id)}
    wait_for(lambda: "Select an email to read" in js(
        driver, f"return document.querySelector(\"{ROOT}\").textContent"), what="the empty pane")
    assert selected_ids(driver) == []


def test_a_late_answer_for_the_previous_folder_never_shows(app, fake):
    fake.control("PUT", "store/emails", {"folder_id": 7, "emails": [
        {"id": 5001, "subject": "Only in Work"}, {"id": 5002, "subject": "Also in Work"}]})
    # Both list loads of the inbox (the opening one and the synchronisation's) answer late.
    fake.delay("list_emails", 2000, times=2)
    driver = open_folder(app, "1")
    wait_for(lambda: len(fake.calls("list_emails")) == 2, what="both inbox loads")
    link = driver.find_element(By.CSS_SELECTOR, f"aside a[href='/account/{WORK}/folder/7']")
    link.click()
    wait_for(lambda: sorted(row_ids(driver)) == ["5001", "5002"], what="the second folder's rows")
    time.sleep(2.5)
    assert sorted(row_ids(driver)) == ["5001", "5002"]


def test_a_sync_of_the_folder_brings_the_sidebar_its_new_unread_count(app, fake):
    fake.control("PUT", "store/emails", {"folder_id": 1, "emails": [
        {"subject": "Seen", "is_read": True}]})
    driver = open_folder(app, "1")
    wait_synced(driver)
    # The sidebar's own refresh of the folders is over, so only the page reads them again.
    wait_for(lambda: js(driver, "return !document.querySelector('aside').textContent"
                                ".includes('Syncing folders')"), what="the sidebar's refresh")
    badge = f"aside a[href='/account/{WORK}/folder/1'] [data-part=unread-count]"

    def shown():
        return js(driver, "const b = document.querySelector(arguments[0]); "
                          "return b ? b.textContent : null", badge)
    assert shown() is None
    # New mail arrives; the user synchronises the folder.
    fake.control("PUT", "store/emails", {"folder_id": 1, "emails": [
        {"subject": "Seen", "is_read": True}, {"subject": "New", "is_read": False},
        {"subject": "Newer", "is_read": False}]})
    driver.find_element(By.CSS_SELECTOR, "main [data-part=toolbar] button").click()
    wait_for(lambda: shown() == "2", timeout=10, what="the sidebar's count after the sync")


# The scroll container as the window draws it: the rendered rows, their
# heights, the spacers and the container's scroll geometry.
WINDOW = """const c = document.querySelector('main .email-scroll-container');
const rows = [...c.querySelectorAll('[data-email-id]')];
const box = c.getBoundingClientRect();
const shown = rows.filter(r => { const b = r.getBoundingClientRect();
                                 return b.top >= box.top - 1 && b.bottom <= box.bottom + 1; });
return {ids: rows.map(r => r.getAttribute('data-email-id')),
        visible: shown.map(r => r.getAttribute('data-email-id')),
        heights: [...new Set(rows.map(r => r.getBoundingClientRect().height))],
        selected: rows.filter(r => r.classList.contains('bg-blue-100'))
                      .map(r => r.getAttribute('data-email-id')),
        spacers: [...c.querySelectorAll(':scope > .row-spacer')].map(s => s.getBoundingClientRect().height),
        scrollHeight: c.scrollHeight, clientHeight: c.clientHeight, scrollTop: c.scrollTop}"""


def window(driver):
    return js(driver, WINDOW)


def test_a_long_list_is_windowed_scrolls_whole_and_keys_reach_its_ends(app, fake):
    fake.reset(inbox_messages=3000)
    everything = fake._send("POST", f"/api/list_all_emails{EMAILS_MODULE}",
                            {"account_id": WORK, "folder_id": 1})
    assert len(everything) == 3000
    # The local sort by date, newest first, keeps the loaded order among equal dates.
    order = [str(e["id"]) for e in sorted(everything, key=lambda e: e["date"], reverse=True)]
    driver = open_folder(app)
    wait_synced(driver)
    wait_for(lambda: len(window(driver)["ids"]) == 50, what="page 1")
    page = window(driver)
    # Every row is as tall as the window assumes, with or without its marks.
    assert page["heights"] == [25] and page["spacers"] == []

    js(driver, f"document.querySelector(\"{ROOT}\").focus()")
    ActionChains(driver).send_keys(Keys.END).perform()
    wait_for(lambda: window(driver)["selected"] == [order[-1]] and order[-1] in window(driver)["visible"],
             what="the last message selected and in view")
    w = window(driver)
    assert w["scrollHeight"] == 3000 * 25 and len(w["ids"]) < 200 and w["heights"] == [25]
    assert w["ids"][-1] == order[-1] and w["spacers"][1] == 0
    assert w["scrollTop"] + w["clientHeight"] == w["scrollHeight"]
    assert w["spacers"][0] == order.index(w["ids"][0]) * 25

    ActionChains(driver).send_keys(Keys.HOME).perform()
    wait_for(lambda: window(driver)["selected"] == [order[0]] and window(driver)["scrollTop"] == 0,
             what="the first message selected at the top")
    assert window(driver)["ids"][:3] == order[:3]

    # Scrolling by hand: the rows of the new position come in.
    js(driver, "const c = document.querySelector('main .email-scroll-container'); c.scrollTop = 1500 * 25")
    wait_for(lambda: order[1500] in window(driver)["visible"], what="the middle rows")
    js(driver, "const c = document.querySelector('main .email-scroll-container'); c.scrollTop = c.scrollHeight")
    wait_for(lambda: window(driver)["visible"][-1:] == [order[-1]], what="the last rows")
    # The selection was scrolled away; ArrowDown brings it back, one row on.
    ActionChains(driver).send_keys(Keys.ARROW_DOWN).perform()
    wait_for(lambda: window(driver)["selected"] == [order[1]] and order[1] in window(driver)["visible"],
             what="the second message selected and in view")

    # A search replaces the content: it starts at its top.
    js(driver, "const c = document.querySelector('main .email-scroll-container'); c.scrollTop = 900 * 25")
    wait_for(lambda: window(driver)["scrollTop"] > 0, what="a scrolled list")
    type_search(driver, " ")
    wait_for(lambda: len(fake.calls("list_all_emails")) == 2 and window(driver)["scrollTop"] == 0
             and window(driver)["ids"][:1] == order[:1], what="the blank search from its top")
    assert window(driver)["scrollHeight"] == 3000 * 25


SELECTED = "rgb(219, 234, 254)"
UNREAD = "rgba(239, 246, 255, 0.3)"
HOVERED = "rgb(239, 246, 255)"
PLAIN = "rgba(0, 0, 0, 0)"


def background(driver, row_id):
    return js(driver, "return getComputedStyle(document.querySelector(`[data-email-id=\"${arguments[0]}\"]`))"
                      ".backgroundColor", row_id)


def settles(driver, row_id, colour, what):
    # The rows fade between colours; the colour counts once it has arrived.
    wait_for(lambda: background(driver, row_id) == colour,
             what=f"{what} ({background(driver, row_id)} for {colour})")


@pytest.mark.parametrize("mode", ["off", "vertical", "horizontal"])
def test_the_selected_row_shows_as_selected_whatever_else_it_is(app, fake, mode):
    fake.reset(split_pane_mode=mode)
    driver = open_folder(app)
    wait_synced(driver)
    wait_for(lambda: len(rows(driver)) == 50, what="the rows")
    shown = rows(driver)
    ids = [r["id"] for r in shown]
    unread = [r["id"] for r in shown if r["bold"]]
    read = [r["id"] for r in shown if not r["bold"] and r["cells"][0] != "★"]
    flagged = [r["id"] for r in shown if r["cells"][0] == "★"]
    assert len(unread) >= 2 and read and flagged
    settles(driver, unread[1], UNREAD, "an unread row's tint")
    settles(driver, read[0], PLAIN, "a read row's plain background")

    js(driver, f"document.querySelector(\"{ROOT}\").focus()")
    for target in (unread[0], flagged[0], read[0]):
        keys = [Keys.HOME] + [Keys.ARROW_DOWN] * ids.index(target)
        ActionChains(driver).send_keys(*keys).perform()
        wait_for(lambda: selected_ids(driver) == [target], what=f"row {target} selected")
        settles(driver, target, SELECTED, f"the selection on row {target}")
    # Shown beside the list, a message is read once selected.
    settles(driver, unread[0], UNREAD if mode == "off" else PLAIN, "the row once the selection left it")

    # Under the pointer the selection stays; a row beside it shows the hover.
    other = next(i for i in unread if i != read[0])
    ActionChains(driver).move_to_element(driver.find_element(
        By.CSS_SELECTOR, f"[data-email-id='{read[0]}']")).perform()
    time.sleep(0.3)
    assert background(driver, read[0]) == SELECTED
    ActionChains(driver).move_to_element(driver.find_element(
        By.CSS_SELECTOR, f"[data-email-id='{other}']")).perform()
    settles(driver, other, HOVERED, "the hovered row")
    assert background(driver, read[0]) == SELECTED

    # A search's results: the keys in the box move the selection among them.
    still_unread = next(i for i in unread[1:] if i != flagged[0])
    word = shown[ids.index(still_unread)]["cells"][1].split()[0]
    type_search(driver, word)
    wait_for(lambda: 0 < len(row_ids(driver)) < 50, what="the search's results")
    found = next(r["id"] for r in rows(driver) if r["bold"])
    keys = [Keys.HOME] + [Keys.ARROW_DOWN] * row_ids(driver).index(found)
    driver.find_element(By.CSS_SELECTOR, SEARCH).send_keys(*keys)
    wait_for(lambda: selected_ids(driver) == [found], what="an unread result selected")
    settles(driver, found, SELECTED, "the selection on an unread result")


def test_the_bridge_keeps_nothing_of_what_left_the_page(app, fake):
    """Lists, messages, searches and flags over and over: the page's maps of
    nodes and listeners hold what the document holds, and no more."""
    fake.reset(split_pane_mode="vertical")
    driver = open_folder(app)
    wait_synced(driver)
    wait_for(lambda: len(rows(driver)) == 50, what="the rows")

    def census():
        return js(driver, "return window.__tessarin.census()")

    def loads(folder):
        return sum(1 for c in fake.calls("list_emails") if c["folder_id"] == folder)

    def cycle():
        for folder in (2, 1):
            before = loads(folder)
            driver.find_element(By.CSS_SELECTOR, f"aside a[href='/account/{WORK}/folder/{folder}']").click()
            wait_for(lambda: loads(folder) > before, what=f"folder {folder}")
        wait_for(lambda: len(rows(driver)) == 50, what="folder 1 again")
        wait_synced(driver)
        row = driver.find_elements(By.CSS_SELECTOR, ROWS)[3]
        row.click()
        wait_for(lambda: "Select an email to read" not in js(
            driver, f"return document.querySelector(\"{ROOT}\").textContent"), what="the message in the pane")
        ActionChains(driver).context_click(row).perform()
        wait_for(lambda: js(driver, "return !!document.querySelector('[data-part=context-menu]')"),
                 what="the menu")
        driver.find_elements(By.CSS_SELECTOR, "[data-part=context-menu] button")[2].click()
        wait_for(lambda: not js(driver, "return !!document.querySelector('[data-part=context-menu]')"),
                 what="the menu to close")
        type_search(driver, "a")
        wait_for(lambda: len(fake.calls("list_all_emails")) > searches[0], what="the search")
        searches[0] = len(fake.calls("list_all_emails"))
        js(driver, "arguments[0].select()", driver.find_element(By.CSS_SELECTOR, SEARCH))
        driver.find_element(By.CSS_SELECTOR, SEARCH).send_keys(Keys.BACK_SPACE)
        wait_for(lambda: len(rows(driver)) == 50 and position(driver) is not None, what="page 1 again")
        time.sleep(0.5)
        return census()

    searches = [len(fake.calls("list_all_emails"))]
    first = cycle()
    for _ in range(4):
        last = cycle()
        assert last["stale"] == 0 and last["orphans"] == 0, last
    assert last["nodes"] <= first["nodes"] + 20 and last["listeners"] <= first["listeners"] + 5, \
        (first, last)
