"""The frame of the real window against the fake mail back end: the start
page, the sidebar with its accounts and folder trees, syncing all folders and
resizing the sidebar."""
import time

from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By

from fake_control import FakeControl, fake_fixture
from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"
PERSONAL = "a91d7c35-0e4b-4f28-b6d3-2c5e8f9a1b47"
FOLDERS_MODULE = "3299543958142792303"


class Fake(FakeControl):
    """The fake with a direct call of its folder list."""

    def folders(self, account_id):
        return self._send("POST", f"/api/list_folders_local{FOLDERS_MODULE}",
                          {"account_id": account_id})


fake = fake_fixture(Fake)


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def text_of(driver, selector):
    return js(driver, "const e = document.querySelector(arguments[0]); return e && e.textContent",
              selector)


def page_text(driver):
    return js(driver, "return document.body.textContent")


def sections(driver):
    """Per account section: its name, its sync button and status, its folder lines."""
    return js(driver, """
        return [...document.querySelectorAll('[data-part=account-list] > [data-part=account]')].map(s => {
            const button = s.querySelector('button');
            const status = s.querySelector(':scope > [data-part=sync-status]');
            return {
                name: s.querySelector('[data-part=account-name]').textContent,
                disabled: button.hasAttribute('disabled'),
                button: button.textContent,
                status: status && status.textContent,
                lines: [...s.querySelectorAll('nav [style]')].map(l => ({
                    tag: l.tagName.toLowerCase(),
                    href: l.getAttribute('href'),
                    style: l.getAttribute('style'),
                    name: l.querySelector(':scope > span > span:last-child, :scope > span:last-child')
                              .textContent,
                    icon: l.querySelector('i') && l.querySelector('i').className,
                    bold: !!l.querySelector('span.font-semibold'),
                    badge: l.querySelector('[data-part=unread-count]') && l.querySelector('[data-part=unread-count]').textContent,
                })),
            };
        });""")


def start(app):
    run = app()
    wait_for(lambda: js(run.driver, "return !!document.querySelector('aside')"), timeout=20,
             what="the sidebar")
    return run


def test_without_accounts_the_start_page_welcomes_and_offers_to_add_one(app, fake):
    fake.reset(accounts=0)
    run = start(app)
    driver = run.driver
    wait_for(lambda: "Welcome to Tessarin" in page_text(driver), what="the welcome")
    assert "Add an email account to get started" in page_text(driver)
    add = driver.find_element(By.CSS_SELECTOR, "main a")
    assert (add.text, add.get_attribute("href").endswith("/accounts/new")) == ("Add Account", True)
    # The sidebar keeps its title and bottom links, without Compose or accounts.
    assert text_of(driver, "aside h1") == "Tessarin"
    assert [a.text for a in driver.find_elements(By.CSS_SELECTOR, "aside a")] == [
        "Add Account", "Settings"]
    assert sections(driver) == []


def test_with_accounts_the_sidebar_lists_them_with_separators_and_compose(app, fake):
    run = start(app)
    driver = run.driver
    wait_for(lambda: "Select a folder to view emails" in page_text(driver), what="the hint")
    assert "Choose a folder from the sidebar to get started" in page_text(driver)
    assert [s["name"] for s in sections(driver)] == ["Work", "Personal"]
    # A separator stands between the sections, never before the first.
    assert js(driver, """return [...document.querySelector('[data-part=account-list]').children]
                         .map(c => c.className)""") == [
        "py-2", "mx-3 border-t border-gray-200", "py-2"]
    compose = driver.find_element(By.CSS_SELECTOR, 'aside a[href$="/compose"]')
    assert compose.text == "Compose"
    assert compose.get_attribute("href").endswith("/compose")


def test_folder_trees_nest_names_with_icons_badges_and_links(app, fake):
    run = start(app)
    driver = run.driver
    wait_for(lambda: len(sections(driver)) == 2 and all(s["lines"] for s in sections(driver)),
             timeout=15, what="both folder trees")
    work, personal = sections(driver)
    counts = {f["id"]: f for f in fake.folders(WORK) + fake.folders(PERSONAL)}

    by_name = {line["name"]: line for line in work["lines"]}
    # "Work/Projects/2026" three levels deep; "Clients" is no folder of its own.
    assert by_name["Projects"]["style"] == "padding-left: min(28px, 100% - 7rem)"
    assert by_name["2026"]["style"] == "padding-left: min(44px, 100% - 7rem)"
    assert by_name["2026"]["href"].endswith(f"/account/{WORK}/folder/9")
    assert by_name["Clients"]["tag"] == "div" and by_name["Clients"]["href"] is None
    assert by_name["Clients"]["style"] == "padding-left: min(12px, 100% - 7rem)"
    assert by_name["Acme"]["style"] == "padding-left: min(28px, 100% - 7rem)"
    assert js(driver, """return [...document.querySelectorAll('nav div[style]')]
                         .map(d => d.firstChild.textContent)""") == ["📂"]
    icons = {name: by_name[name]["icon"].replace(" w-4 text-center text-gray-400 text-xs", "")
             for name in ("INBOX", "Sent", "Drafts", "Trash", "Junk", "Archive", "Work")}
    assert icons == {"INBOX": "fa-solid fa-inbox", "Sent": "fa-solid fa-paper-plane",
                     "Drafts": "fa-solid fa-file-pen", "Trash": "fa-solid fa-trash-can",
                     "Junk": "fa-solid fa-shield-halved", "Archive": "fa-solid fa-box-archive",
                     "Work": "fa-solid fa-folder"}
    for line in work["lines"] + personal["lines"]:
        if line["href"] is None:
            continue
        folder = counts[int(line["href"].rsplit("/", 1)[1])]
        unread = folder["unread_count"]
        assert line["bold"] == (unread > 0), line
        assert line["badge"] == (str(unread) if unread > 0 and folder["total_count"] > 0 else None)
    assert counts[1]["unread_count"] > 0  # the Work inbox shows a badge

    # "INBOX.Receipts.2025" is split at the dots.
    p_names = {line["name"]: line for line in personal["lines"]}
    assert p_names["Receipts"]["style"] == "padding-left: min(28px, 100% - 7rem)"
    assert p_names["2025"]["style"] == "padding-left: min(44px, 100% - 7rem)"
    assert p_names["2025"]["href"].endswith(f"/account/{PERSONAL}/folder/108")

    # A folder link opens the folder's page in place of the start page.
    driver.find_element(By.CSS_SELECTOR, f'a[href$="/account/{WORK}/folder/8"]').click()
    wait_for(lambda: "Select a folder to view emails" not in page_text(driver),
             what="the folder page")
    assert len(sections(driver)) == 2


def test_sync_all_disables_the_button_reports_the_counts_and_clears_them(app, fake):
    fake.reset(accounts=1)
    fake.delay("sync_all_folders", 1500)
    folders = fake.folders(WORK)
    run = start(app)
    driver = run.driver
    wait_for(lambda: sections(driver) and sections(driver)[0]["lines"], what="the folder tree")

    driver.find_element(By.CSS_SELECTOR, "button[title='Sync all folders']").click()
    syncing = wait_for(lambda: sections(driver)[0]["status"] == "Syncing..." and sections(driver)[0],
                       what="Syncing...")
    assert syncing["disabled"] and syncing["button"] == "↻"

    expected = f"Synced {len(folders)} folders, {sum(f['total_count'] for f in folders)} emails"
    done = wait_for(lambda: sections(driver)[0]["status"] == expected and sections(driver)[0],
                    what=expected)
    shown_at = time.monotonic()
    assert not done["disabled"] and done["button"] == "↻ Sync All"
    wait_for(lambda: sections(driver)[0]["status"] is None, timeout=10, what="the status to clear")
    assert time.monotonic() - shown_at > 3.5


def test_a_failing_sync_shows_the_error(app, fake):
    fake.reset(accounts=1)
    fake.fail("sync_all_folders", "mailbox locked")
    run = start(app)
    driver = run.driver
    # Clicked once the section has settled, as in the test above: a click while
    # the sidebar is still filling in can land beside the button.
    wait_for(lambda: sections(driver) and sections(driver)[0]["lines"], what="the folder tree")
    driver.find_element(By.CSS_SELECTOR, "button[title='Sync all folders']").click()
    wait_for(lambda: sections(driver)[0]["status"]
             == "Error: error running server function: mailbox locked (details: None)",
             what="the error")
    assert not sections(driver)[0]["disabled"]


def test_a_failing_refresh_without_folders_says_the_server_is_unreachable(app, fake):
    fake.reset(accounts=1, folders=False)
    fake.fail("list_folders", "connection refused")
    run = start(app)
    driver = run.driver
    wait_for(lambda: "Could not connect to mail server" in page_text(driver), what="the message")
    assert "Check your IMAP settings in account configuration" in page_text(driver)
    assert "connection refused" not in page_text(driver)


def test_dragging_the_handle_resizes_the_sidebar_within_its_bounds(app, fake):
    run = start(app)
    driver = run.driver

    def width_style():
        return js(driver, "return document.querySelector('[data-part=sidebar-column]').getAttribute('style')")

    def pointer(build):
        actions = ActionBuilder(driver)
        build(actions.pointer_action)
        actions.perform()

    assert width_style() == "width: 256px; min-width: 180px; max-width: 500px;"
    handle = driver.find_element(By.CSS_SELECTOR, ".resize-handle-v")
    pointer(lambda p: p.move_to(handle).pointer_down())
    wait_for(lambda: "active" in handle.get_attribute("class"), what="the handle to be active")
    assert "dragging" in driver.find_element(By.CSS_SELECTOR, "[data-part=frame]").get_attribute("class")
    for x, width in ((620, "500"), (40, "180"), (333, "333")):
        pointer(lambda p: p.move_to_location(x, 300))
        wait_for(lambda: width_style() == f"width: {width}px; min-width: 180px; max-width: 500px;",
                 what=f"width {width} at x {x}")
    pointer(lambda p: p.pointer_up())
    wait_for(lambda: handle.get_attribute("class") == "resize-handle-v", what="the drag to end")
    pointer(lambda p: p.move_to_location(400, 300))
    time.sleep(0.3)
    assert width_style() == "width: 333px; min-width: 180px; max-width: 500px;"
    assert js(driver, "return document.querySelector('[data-part=sidebar-column]').getBoundingClientRect().width") == 333


def test_two_long_folder_trees_scroll_as_one_list_and_show_every_line_in_view(app, fake):
    fake.reset(folders=0)
    for n, (account, prefix) in enumerate(((WORK, "Work"), (PERSONAL, "Personal"))):
        fake.control("PUT", "store/folders", {"account_id": account, "folders": [
            {"id": 10000 * (n + 1) + k, "name": f"{prefix} {k}", "path": f"{prefix} {k}",
             "folder_type": "Custom", "total_count": 2, "unread_count": k % 2}
            for k in range(1000)]})
    run = start(app)
    driver = run.driver
    wait_for(lambda: js(driver, """
        const navs = document.querySelectorAll('aside nav');
        return navs.length === 2 && [...navs].every(n => n.querySelector('[data-spacer=bottom]'))
            && !document.querySelector('aside .fa-arrows-rotate')"""), timeout=15,
        what="both windowed trees, synced")
    box = "document.querySelector('[data-part=account-list]')"
    # Where each tree's lines start in the scrolling area's content, and how
    # high the trees stand: every line counts, drawn or not.
    trees = js(driver, f"""
        const box = {box}, top = box.getBoundingClientRect().top - box.scrollTop;
        return [...document.querySelectorAll('aside nav')].map(n => ({{
            lines: n.getBoundingClientRect().top - top + 4,
            height: n.getBoundingClientRect().height}}));""")
    assert [t["height"] for t in trees] == [1000 * 32 + 8] * 2
    # The spacers count with the height every drawn line has, badge or not.
    heights = js(driver, "return [...document.querySelectorAll('aside nav > a')]"
                         ".map(l => l.getBoundingClientRect().height)")
    assert heights and set(heights) == {32}
    viewport = js(driver, f"return {box}.clientHeight")

    def expected(y):
        for tree, prefix in zip(trees, ("Work", "Personal")):
            if tree["lines"] <= y < tree["lines"] + 1000 * 32:
                return f"{prefix} {int((y - tree['lines']) // 32)}"
        return None

    def seen_at(scroll_top):
        # The line under points spread over the viewport, with where they lie
        # in the content.
        return js(driver, f"""
            const box = {box}, r = box.getBoundingClientRect();
            return [0.02, 0.25, 0.5, 0.75, 0.98].map(f => {{
                const y = r.top + f * r.height, hit = document.elementFromPoint(r.left + 60, y);
                const line = hit && hit.closest('nav > a');
                return {{y: y - r.top + box.scrollTop, spacer: !!(hit && hit.closest('.row-spacer')),
                         name: line && line.querySelector('span > span:last-child').textContent}};
            }});""")

    second = trees[1]["lines"]
    for target in (0, trees[0]["lines"] + 500 * 32, second - viewport / 2, second + 10,
                   second + 700 * 32, 10 ** 7):
        js(driver, f"{box}.scrollTop = arguments[0]", target)

        def matches():
            seen = seen_at(target)
            # Within a pixel of a line's edge either line may be hit.
            ok = all(not s["spacer"] and s["name"] in {expected(s["y"] + d) for d in (-1, 0, 1)}
                     for s in seen)
            return seen if ok else None
        seen = wait_for(matches, what=f"the lines in view at {target} px")
        assert any(s["name"] for s in seen)
    # At the very end the second tree's last folder is in view.
    last = js(driver, f"""
        const lines = document.querySelectorAll('aside nav')[1].querySelectorAll(':scope > a');
        const l = lines[lines.length - 1], r = l.getBoundingClientRect();
        return {{name: l.querySelector('span > span:last-child').textContent,
                 shown: r.bottom <= {box}.getBoundingClientRect().bottom}};""")
    assert last == {"name": "Personal 999", "shown": True}
    # A windowed line opens its folder.
    link = driver.find_element(By.CSS_SELECTOR, f"aside nav a[href='/account/{PERSONAL}/folder/20999']")
    link.click()
    wait_for(lambda: js(driver, "return !!document.querySelector('main .email-scroll-container')"),
             what="the folder view")


def test_an_account_named_like_markup_is_drawn_as_text_from_the_first_page(app, fake):
    # The sidebar drawn before the page was served comes inside the page
    # itself; a name that closes its data block must stay a name.
    name = "</script><script>pwned=1</script><img src=x onerror=pwned=2>"
    fake.control("PUT", "store/accounts", [{"id": WORK, "name": name}, {"id": PERSONAL}])
    run = start(app)
    driver = run.driver
    wait_for(lambda: name in page_text(driver), timeout=15,
             what="the account's name in the sidebar")
    assert js(driver, "return typeof pwned") == "undefined"
    assert js(driver, "return document.querySelectorAll('aside img, aside script').length") == 0


def test_the_first_page_is_drawn_from_its_own_markup_and_its_nodes_answer(app, fake):
    # The sidebar drawn before the page was served stands in the page as
    # markup; the bridge takes those nodes over rather than building them, and
    # they behave as built ones: clicks reach their handlers, later changes
    # find them.
    run = start(app)
    driver = run.driver
    wait_for(lambda: len(sections(driver)) == 2 and all(s["lines"] for s in sections(driver)),
             timeout=15, what="both folder trees")
    census = js(driver, "return window.__tessarin.census()")
    assert (census["adopted"], census["stale"], census["orphans"]) == (True, 0, 0), census
    inbox = driver.find_element(By.CSS_SELECTOR, "[data-part=account] nav a[href]")
    inbox.click()
    wait_for(lambda: js(driver, "return !!document.querySelector('main .email-scroll-container')"),
             what="the folder view")
    driver.find_element(By.CSS_SELECTOR, "[data-part=account] button").click()
    wait_for(lambda: sections(driver)[0]["status"], what="the sync's status")
