"""The settings page in the real window against the fake mail back end: the account rows
with Edit and Delete, the split-pane choice, the OAuth credentials and update sections with
their loads, saves, messages and failures, and the manual check and installation."""
import json

from fake_control import FakeControl, fake_fixture
from harness import wait_for

WORK = "3f6c2a8e-5b1d-4e7a-9c02-6d8b1e4f7a10"


class Fake(FakeControl):
    def requests(self, function):
        return [r for r in self.control("GET", "requests") if r["function"] == function]


fake = fake_fixture(Fake)


def js(driver, body, *args):
    return driver.execute_script(body, *args)


def page_text(driver):
    return js(driver, "return document.body.textContent")


def click_text(driver, selector, text):
    """Clicks the first element matching `selector` whose text is `text`."""
    found = js(driver, """
        const e = [...document.querySelectorAll(arguments[0])]
            .find(e => e.textContent.trim() === arguments[1]);
        if (e) e.click();
        return !!e;""", selector, text)
    assert found, f"no {selector} {text!r}"


def type_into(driver, label, text, nth=0):
    """Puts `text` into the input under the nth label `label`, as typing would."""
    found = js(driver, """
        const l = [...document.querySelectorAll('label')]
            .filter(l => l.textContent === arguments[0])[arguments[2]];
        const i = l && l.parentElement.querySelector('input');
        if (!i) return false;
        i.focus();
        i.value = arguments[1];
        i.dispatchEvent(new Event('input', {bubbles: true}));
        return true;""", label, text, nth)
    assert found, f"no field {label!r}"


def field_value(driver, label, nth=0):
    return js(driver, """
        const l = [...document.querySelectorAll('label')]
            .filter(l => l.textContent === arguments[0])[arguments[1]];
        const i = l && l.parentElement.querySelector('input');
        return i && [i.type, i.value];""", label, nth)


def status_boxes(driver):
    return js(driver, "return [...document.querySelectorAll('[data-part=settings-status]')]"
                      ".map(e => [e.textContent, e.className.includes('green')])")


def open_settings(app):
    run = app()
    d = run.driver
    wait_for(lambda: js(d, "return !!document.querySelector('aside a')"), timeout=20,
             what="the sidebar")
    click_text(d, "aside a", "Settings")
    wait_for(lambda: "Tessarin v0.1.0" in page_text(d), what="the settings page")
    wait_for(lambda: "Loading..." not in page_text(d), what="both sections loaded")
    return d


def open_work_inbox(driver):
    wait_for(lambda: js(driver, """
        const a = document.querySelector('aside a[href$="/account/' + arguments[0] + '/folder/1"]');
        if (a) a.click();
        return !!a;""", WORK), what="the link to the Work inbox")


def account_rows(driver):
    return js(driver, """return [...document.querySelectorAll('main [data-part=account-row]')]
        .map(r => [...r.firstElementChild.children].map(c => c.textContent))""")


def test_account_rows_edit_and_delete_with_the_sidebar_following(app, fake):
    d = open_settings(app)
    assert account_rows(d) == [
        ["Work", "alex.morgan@northwind.example",
         "IMAP: imap.northwind.example | SMTP: smtp.northwind.example"],
        ["Personal", "alex.morgan@gmail.com", "IMAP: imap.gmail.com | SMTP: smtp.gmail.com"]]
    headings = js(d, "return [...document.querySelectorAll('main h3')].map(h => h.textContent)")
    assert headings == ["Email Accounts", "OAuth Providers", "Updates", "Display", "About"]

    # Delete asks nothing; the row and the sidebar's section go.
    click_text(d, "main button", "Delete")
    wait_for(lambda: len(account_rows(d)) == 1, what="the row to go")
    assert fake.requests("delete_account")[0]["body"] == json.dumps({"id": WORK}).replace(" ", "")
    wait_for(lambda: js(d, "return document.querySelectorAll('[data-part=account-name]').length") == 1,
             what="the sidebar to follow")

    # A failed delete shows nothing and keeps the row.
    fake.fail("delete_account", "locked")
    click_text(d, "main button", "Delete")
    wait_for(lambda: len(fake.requests("delete_account")) == 2, what="the second delete")
    assert len(account_rows(d)) == 1
    assert status_boxes(d) == []

    click_text(d, "main a", "Edit")
    wait_for(lambda: "Tessarin v0.1.0" not in page_text(d), what="the account form")


def test_split_pane_choice_takes_effect_at_once_in_the_folder_view(app, fake):
    d = open_settings(app)
    js(d, """const s = [...document.querySelectorAll('main select')].pop();
             s.value = 'vertical'; s.dispatchEvent(new Event('change', {bubbles: true}));""")
    wait_for(lambda: fake.requests("set_split_pane_mode"), what="the mode to be sent")
    assert fake.requests("set_split_pane_mode")[0]["body"] == '{"mode":"vertical"}'
    # The folder view follows the shared value without a reload.
    open_work_inbox(d)
    wait_for(lambda: js(d, "return !!document.querySelector('main .resize-handle-v')"),
             what="the side-by-side split of the folder view")

    click_text(d, "aside a", "Settings")
    wait_for(lambda: "Tessarin v0.1.0" in page_text(d), what="the settings page")
    assert js(d, "return [...document.querySelectorAll('main select')].pop().value") == "vertical"
    fake.fail("set_split_pane_mode", "not stored")
    js(d, """const s = [...document.querySelectorAll('main select')].pop();
             s.value = 'horizontal'; s.dispatchEvent(new Event('change', {bubbles: true}));""")
    open_work_inbox(d)
    wait_for(lambda: js(d, "return !!document.querySelector('main .resize-handle-h')"),
             what="the stacked split, although the back end refused to store it")


def test_oauth_credentials_load_save_and_failure(app, fake):
    d = open_settings(app)
    assert field_value(d, "Client ID") == ["text", "123456789012-fake.apps.googleusercontent.com"]
    assert field_value(d, "Client Secret") == ["password", ""]
    assert field_value(d, "Client Secret", 1) == ["password", ""]

    type_into(d, "Client ID", " new-google-id ")
    type_into(d, "Client Secret", "new-google-secret")
    click_text(d, "main button", "Save OAuth Credentials")
    wait_for(lambda: ["OAuth credentials saved.", True] in status_boxes(d), what="the message")
    wait_for(lambda: "Saving..." not in page_text(d), what="the save to end")
    sent = json.loads(fake.requests("save_oauth_credentials")[0]["body"])["creds"]
    assert sent["google_client_id"] == " new-google-id "
    assert sent["google_client_secret"] == "new-google-secret"
    assert sent["microsoft_client_secret"] == ""
    # The secret shows what the back end gives back; the id what was typed.
    assert field_value(d, "Client Secret") == ["password", ""]
    assert field_value(d, "Client ID") == ["text", " new-google-id "]

    fake.fail("save_oauth_credentials", "disk full")
    click_text(d, "main button", "Save OAuth Credentials")
    wait_for(lambda: any(t.startswith("Error: error running server function: disk full")
                         and not ok for t, ok in status_boxes(d)), what="the error")


def test_failed_loads_offer_no_save(app, fake):
    fake.fail("get_oauth_credentials", "store locked")
    fake.fail("get_update_settings", "store locked", times=1)
    d = open_settings(app)
    texts = [t for t, ok in status_boxes(d) if not ok]
    assert len(texts) == 2
    assert all(t.startswith("Could not load settings: error running server function: store locked")
               for t in texts)
    buttons = js(d, "return [...document.querySelectorAll('main button')].map(b => b.textContent)")
    assert "Save OAuth Credentials" not in buttons and "Save" not in buttons
    # The update settings load on a second try.
    js(d, "[...document.querySelectorAll('main button')].filter(b => b.textContent === 'Try again').pop().click()")
    wait_for(lambda: "Check for updates" in page_text(d), what="the update form")


def test_update_settings_save_check_and_install(app, fake):
    d = open_settings(app)
    assert js(d, "return document.getElementById('updates-enabled').checked") is True
    assert field_value(d, "Repository URL") == ["text", "https://git.example.org/tessarin/tessarin"]
    assert field_value(d, "Check interval (hours)") == ["text", "24"]
    assert "Last checked: " in page_text(d)

    js(d, "document.getElementById('updates-auto-apply').click()")
    type_into(d, "Check interval (hours)", "+6")
    click_text(d, "main button", "Save")
    wait_for(lambda: ["Update settings saved.", True] in status_boxes(d), what="the message")
    sent = json.loads(fake.requests("save_update_settings")[0]["body"])["settings"]
    assert (sent["auto_apply"], sent["check_interval_hours"], sent["token"]) == (True, 6, "")

    fake.fail("check_for_updates", "release server unreachable", times=1)
    click_text(d, "main button", "Check for updates")
    wait_for(lambda: any(t.startswith("Check failed: error running server function: release "
                                      "server unreachable") for t, _ in status_boxes(d)),
             what="the failed check")
    click_text(d, "main button", "Check for updates")
    wait_for(lambda: "Update available: 0.2.0" in page_text(d), what="the card")
    assert "Current: 0.1.0 · Latest: 0.2.0 · Published: " in page_text(d)
    assert js(d, "return document.querySelector('main details summary').textContent") == \
        "Release notes"

    fake.fail("apply_update", "disk full", times=1)
    click_text(d, "main button", "Download and install")
    wait_for(lambda: any(t.startswith("Apply failed: error running server function: disk full")
                         for t, _ in status_boxes(d)), what="the failed install")
    assert "Update available: 0.2.0" in page_text(d)
    click_text(d, "main button", "Download and install")
    wait_for(lambda: ["Installed 0.2.0. Restart the app to run the new version.", True]
             in status_boxes(d), what="the installed message")
    assert "Update available" not in page_text(d)
