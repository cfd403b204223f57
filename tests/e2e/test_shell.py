"""The window around the interface: its menu bar, how it ends, where outside
addresses and downloads go, and what its own address scheme serves.

These run in the UI demo program; the elements they need are added to its
page by script, outside the part the interface draws."""
import base64

import pytest
from selenium.webdriver.common.by import By

from harness import UI_DEMO, wait_for

START = "tessarin://app/"


@pytest.fixture
def window(app):
    run = app(binary=UI_DEMO)
    wait_for(lambda: run.driver.execute_script("return document.readyState") == "complete",
             what="the page to load")
    # Survives only as long as the page is never replaced.
    run.driver.execute_script("window.__same_page = true;")
    return run


def still_on_start_page(driver):
    return driver.current_url == START and driver.execute_script("return window.__same_page")


def add_html(driver, html):
    driver.execute_script("document.body.insertAdjacentHTML('beforeend', arguments[0]);", html)


def test_closing_the_window_from_its_menu_ends_the_program_with_status_0(window, keyboard):
    keyboard.point_at(400, 300)
    # F10 opens the first menu of the menu bar: Window > Minimize, Close.
    keyboard.press("F10", "Down", "Down", "Return")
    assert window.exit_status(timeout=10) == 0


def test_ending_the_webdriver_session_ends_the_program_with_status_0(window):
    assert window.quit() == 0


def test_edit_shortcuts_act_on_the_page_after_the_page_saw_the_key(window, keyboard):
    d = window.driver
    add_html(d, '<input id="plain"><input id="guarded">')
    # A page that handles a key itself keeps the shortcut from firing.
    d.execute_script("""
        window.__keys = [];
        document.addEventListener('keydown', e => __keys.push((e.ctrlKey ? 'C-' : '') + e.key));
        document.getElementById('guarded').addEventListener('keydown', e => {
            if (e.ctrlKey && e.key === 'z') e.preventDefault();
        });""")
    value = lambda el_id: d.execute_script(f"return document.getElementById('{el_id}').value")

    d.find_element(By.ID, "plain").click()
    keyboard.point_at(400, 300)
    keyboard.type("abc")
    wait_for(lambda: value("plain") == "abc", what="typed text")
    keyboard.press("ctrl+z")
    wait_for(lambda: value("plain") == "", what="Undo")
    keyboard.press("ctrl+shift+z")
    wait_for(lambda: value("plain") == "abc", what="Redo")
    assert "C-z" in d.execute_script("return __keys"), "the page sees the key first"

    d.find_element(By.ID, "guarded").click()
    keyboard.type("xyz")
    wait_for(lambda: value("guarded") == "xyz", what="typed text")
    keyboard.press("ctrl+z", "ctrl+a", "ctrl+c", "End", "ctrl+v")
    wait_for(lambda: value("guarded") == "xyzxyz", what="Select All, Copy and Paste")


def test_outside_addresses_go_to_the_default_browser_and_the_view_stays(window):
    d = window.driver
    add_html(d, """
        <a id="https" href="https://example.com/a?b=1#c">https</a>
        <a id="http" href="http://example.com/b">http</a>
        <a id="mailto" href="mailto:someone@example.com">mail</a>
        <a id="file" href="file:///etc/hostname">file</a>
        <a id="own" href="tessarin://app/assets/bridge.js">own scheme</a>
        <a id="blank" target="_blank" href="https://example.com/c">new window</a>
        <a id="blank-file" target="_blank" href="file:///etc/hostname">new window, file</a>""")
    for el_id in ("https", "http", "mailto", "file", "own", "blank", "blank-file"):
        d.find_element(By.ID, el_id).click()
    d.execute_script("""
        window.open('mailto:other@example.com', '_blank');
        window.open('about:blank', '_blank');
        window.open('https://example.com/d', '_blank');""")
    d.execute_script("location.reload();")
    # Nothing that the user did not start leaves the view: a script setting
    # the location, a <meta> refresh as a message body may hold.
    d.execute_script("location.href = 'https://example.com/script';")
    add_html(d, '<meta http-equiv="refresh" content="0;url=https://example.com/meta">')
    d.find_element(By.ID, "http").click()

    expected = [
        "https://example.com/a?b=1#c",
        "http://example.com/b",
        "mailto:someone@example.com",
        "https://example.com/c",
        "https://example.com/d",
        "http://example.com/b",
    ]
    wait_for(lambda: len(window.browser_log()) >= len(expected), what="the browser hand-offs")
    assert window.browser_log() == expected
    assert still_on_start_page(d)
    assert d.window_handles == [d.current_window_handle], "no second window opens"


def test_anchor_downloads_save_under_the_download_directory_with_plain_names(window):
    d = window.driver
    content = "Grüße, attachment\n".encode()
    data_url = "data:text/plain;base64," + base64.b64encode(content).decode()
    # The message view's download script: a temporary anchor, clicked.
    download = """
        var a = document.createElement('a');
        a.href = arguments[0]; a.download = arguments[1];
        document.body.appendChild(a); a.click(); document.body.removeChild(a);"""
    cases = [
        ("report.txt", "report.txt"),
        ("report.txt", "report (1).txt"),
        ("../../outside.txt", "outside.txt"),
        ("it's mine.txt", "it's mine.txt"),
    ]
    def saved(name):
        path = window.downloads / name
        # The file is there from the start (its name is reserved), full at the end.
        return path.exists() and path.read_bytes() == content

    for suggested, name in cases:
        d.execute_script(download, data_url, suggested)
        wait_for(lambda: saved(name), what=f"{suggested!r} to be saved as {name!r}")
    assert sorted(p.name for p in window.downloads.iterdir()) == sorted(n for _, n in cases)
    assert not (window.home / "outside.txt").exists()
    assert still_on_start_page(d)


def test_own_scheme_serves_the_page_and_assets_and_nothing_else(window):
    results = window.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const out = {};
        for (const path of arguments[0]) {
            const r = await fetch(path);
            out[path] = [r.status, (r.headers.get('content-type') || '').split(';')[0]];
        }
        done(out);""", [
        "/", "/assets/bridge.js", "/assets/main.css", "/assets/missing.js",
        "/assets/%2e%2e/ui_demo", "/assets/%2E%2E%2Fui_demo", "/assets/", "/ui_demo", "/other"])
    assert results == {
        "/": [200, "text/html"],
        "/assets/bridge.js": [200, "text/javascript"],
        "/assets/main.css": [200, "text/css"],
        "/assets/missing.js": [404, "text/plain"],
        # The address parser reads "%2e%2e" as "..": this is "/ui_demo", the page, never the file.
        "/assets/%2e%2e/ui_demo": [200, "text/html"],
        "/assets/%2E%2E%2Fui_demo": [404, "text/plain"],
        "/assets/": [404, "text/plain"],
        # Other paths are the interface's locations: the same page.
        "/ui_demo": [200, "text/html"],
        "/other": [200, "text/html"],
    }
