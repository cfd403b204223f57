"""OAuth sign-in on the real program's listener (its test build, whose sign-ins reach the
stand-in of tests/fakes/oauth_provider): the fake back end forwards start_oauth_flow and
check_oauth_result to the listener, the browser's trip through the provider ends at
http://localhost:8080/oauth/callback, and the new account lands in settings.db and the sidebar."""
import json
import re
import sqlite3
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

import pytest

from harness import BUILD, LISTENER_PORT, REPO, port_bindable, port_in_use, wait_for

TEST_PROGRAM = BUILD / "tessarin_test"
PROVIDER = REPO / "tests" / "fakes" / "oauth_provider" / "provider.py"
OAUTH_MODULE = "1024594664389460135"
KEY_PHRASE = "e2e sign-in key phrase"
CLIENT_ID, CLIENT_SECRET = "e2e-client.apps", "e2e-client-secret"
SUCCESS = "Account connected successfully! You can close this tab."
INVALID_STATE = "Invalid or expired OAuth state. Please try signing in again."


class Provider:
    def __init__(self, proc, port):
        self.proc, self.port = proc, port
        self.url = f"http://127.0.0.1:{port}"

    def control(self, path, body=None):
        req = urllib.request.Request(f"{self.url}/_control/{path}",
                                     data=json.dumps(body or {}).encode(), method="POST")
        with urllib.request.urlopen(req, timeout=10) as resp:
            return json.loads(resp.read())

    def requests(self):
        with urllib.request.urlopen(f"{self.url}/_control/requests", timeout=10) as resp:
            return json.loads(resp.read())


@pytest.fixture(scope="module")
def provider():
    proc = subprocess.Popen([sys.executable, str(PROVIDER), "--port", "0", "--client-id", CLIENT_ID,
                             "--client-secret", CLIENT_SECRET],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    match = re.fullmatch(r"PORT (\d+)\s*", proc.stdout.readline())
    assert match, "the provider stand-in did not start"
    yield Provider(proc, int(match.group(1)))
    proc.stdin.close()
    proc.wait(10)


def launch(app, provider, data_dir):
    wait_for(lambda: port_bindable(LISTENER_PORT), timeout=15, what="port 8080 to be free")
    run = app(args=["--data-dir", data_dir], binary=TEST_PROGRAM, backend=True, env={
        "TESSARIN_TEST_SIGNIN_BASE": provider.url,
        "TESSARIN_SECRET": KEY_PHRASE,
        "GOOGLE_CLIENT_ID": CLIENT_ID,
        "GOOGLE_CLIENT_SECRET": CLIENT_SECRET,
    })
    wait_for(lambda: port_in_use(LISTENER_PORT), timeout=15, what="the listener")
    run.data_dir = data_dir
    return run


@pytest.fixture
def signin(app, backend, provider, tmp_path):
    """The test build in the window, the fake back end forwarding to its listener."""
    if not TEST_PROGRAM.exists():
        pytest.skip(f"{TEST_PROGRAM} is not built")
    provider.control("reset")
    data_dir = tmp_path / "data"
    backend.reset(oauth_listener=f"http://127.0.0.1:{LISTENER_PORT}",
                  settings_db=str(data_dir / "settings.db"))
    yield launch(app, provider, data_dir)
    backend.reset()


def call(backend, function, args, secret=None):
    """A back-end call through the fake, as the window makes it when `secret` is the
    window's: (status, decoded answer)."""
    headers = {"Content-Type": "application/json", "X-Request-Client": "tessarin-desktop"}
    if secret is not None:
        headers["X-Sign-In-Secret"] = secret
    req = urllib.request.Request(f"{backend.url}/api/{function}{OAUTH_MODULE}",
                                 data=json.dumps(args).encode(), method="POST", headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=30) as resp:
            text = resp.read().decode()
            return resp.status, json.loads(text) if text else None
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read().decode())


def browse(url):
    """What a browser would show after following the redirects: (final address, page)."""
    with urllib.request.urlopen(url, timeout=60) as resp:
        return resp.geturl(), resp.status, resp.headers.get("Content-Type"), resp.read().decode()


def message(page):
    return re.search(r'<div class="msg">(.*?)</div>', page, re.S).group(1)


def start_flow(backend, secret, email="robin@example.org", name="Robin"):
    status, url = call(backend, "start_oauth_flow",
                       {"provider": "google", "email": email, "display_name": name}, secret)
    assert status == 200, url
    return url, urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)["state"][0]


def decrypt(blob):
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    phrase = KEY_PHRASE.encode()
    key = (phrase * (32 // len(phrase) + 1))[:32]
    return AESGCM(key).decrypt(blob[:12], blob[12:], None).decode()


def sidebar_accounts(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('[data-part=account-name]')].map(s => s.textContent)")


def test_a_sign_in_through_the_provider_adds_the_account(signin, app, backend, provider):
    driver = signin.driver
    wait_for(lambda: sidebar_accounts(driver) == ["Work", "Personal"], timeout=20,
             what="the seeded accounts in the sidebar")

    secret = window_secret(signin, backend)
    url, state = start_flow(backend, secret)
    assert len(backend.requests("start_oauth_flow")) == 2
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)
    assert url.startswith(provider.url + "/google/authorize?")
    assert query["client_id"] == [CLIENT_ID]
    assert query["redirect_uri"] == ["http://localhost:8080/oauth/callback"]
    assert query["code_challenge_method"] == ["S256"]
    assert len(state) == 43 and CLIENT_SECRET not in url
    assert call(backend, "check_oauth_result", {"state": state}, secret) == (200, None)

    final, status, ctype, page = browse(url)
    assert final.startswith("http://localhost:8080/oauth/callback?code=")
    assert (status, ctype) == (200, "text/html; charset=utf-8")
    assert message(page) == SUCCESS and "&#10003;" in page

    status, account = call(backend, "check_oauth_result", {"state": state}, secret)
    assert status == 200
    assert {k: account[k] for k in ("name", "email", "username", "imap_host", "imap_port",
                                     "smtp_host", "smtp_port", "auth_method", "oauth_provider")} == {
        "name": "Robin", "email": "robin@example.org", "username": "robin@example.org",
        "imap_host": "imap.example.org", "imap_port": 993, "smtp_host": "smtp.example.org",
        "smtp_port": 465, "auth_method": "oauth2", "oauth_provider": "google"}

    # The provider saw the code exchanged once, with the verifier of the challenge.
    token_calls = [r for r in provider.requests() if r["path"] == "/google/token"]
    assert len(token_calls) == 1
    form = urllib.parse.parse_qs(token_calls[0]["body"])
    assert form["grant_type"] == ["authorization_code"] and "client_secret" not in form

    db = sqlite3.connect(signin.data_dir / "settings.db")
    rows = db.execute("SELECT id, name, email, auth_method, oauth_provider, password_enc, "
                      "oauth_refresh_token_enc FROM accounts").fetchall()
    db.close()
    assert len(rows) == 1
    row_id, name, email, auth, oauth_provider, password_enc, token_enc = rows[0]
    assert (row_id, name, email, auth, oauth_provider) == (
        account["id"], "Robin", "robin@example.org", "oauth2", "google")
    assert decrypt(password_enc) == ""
    assert decrypt(token_enc).startswith("rt-") and b"rt-" not in token_enc
    out = signin.stdout()
    assert "OAuth account created id=" + account["id"] in out
    assert decrypt(token_enc) not in out and form["code"][0] not in out

    # The outcome is handed out once; reloading the result page fails to complete again.
    assert call(backend, "check_oauth_result", {"state": state}, secret) == (200, None)
    callback = final.replace("http://localhost:8080", f"http://127.0.0.1:{LISTENER_PORT}")
    _, status, _, again = browse(callback)
    assert status == 200 and message(again) == f"Error: {INVALID_STATE}"

    # The window refuses reloads, so the program starts again: its sidebar lists the new
    # account, which the back end finds in settings.db.
    signin.stop()
    run = launch(app, provider, signin.data_dir)
    wait_for(lambda: sidebar_accounts(run.driver) == ["Work", "Personal", "Robin"], timeout=20,
             what="the new account in the sidebar")


def test_failed_sign_ins_show_their_reason(signin, backend, provider):
    listener = f"http://127.0.0.1:{LISTENER_PORT}/oauth/callback"
    secret = window_secret(signin, backend)

    # The provider reports a refusal: shown and recorded, the pending flow stays.
    _, state = start_flow(backend, secret)
    query = urllib.parse.urlencode({"state": state, "error": "access_denied",
                                    "error_description": "The user said <no>"})
    _, status, _, page = browse(f"{listener}?{query}")
    assert status == 200 and "&#10007;" in page and "#ef4444" in page
    assert message(page) == "Authorization failed: The user said &lt;no&gt;"
    status, error = call(backend, "check_oauth_result", {"state": state}, secret)
    assert status == 500 and error["message"] == "access_denied: The user said <no>"

    # No pending flow for the state.
    _, _, _, page = browse(f"{listener}?state=never-started&code=abc")
    assert message(page) == f"Error: {INVALID_STATE}"
    # A refusal for a state nobody started is shown and recorded nowhere.
    _, _, _, page = browse(f"{listener}?state=never-started-2&error=access_denied")
    assert message(page) == "Authorization failed: Unknown error"
    assert call(backend, "check_oauth_result", {"state": "never-started-2"}, secret) == (200, None)

    # A token endpoint that refuses the code.
    provider.control("token_fail", {"status": 400, "body": json.dumps(
        {"error": "invalid_grant", "error_description": "Bad Request"})})
    url, state = start_flow(backend, secret)
    _, _, _, page = browse(url)
    reason = "Token exchange failed: Server returned error response: invalid_grant: Bad Request"
    assert message(page) == f"Error: {reason}"
    assert call(backend, "check_oauth_result", {"state": state}, secret) == (
        500, {"message": reason, "code": 500})

    # No query at all is refused before the handler runs.
    with pytest.raises(urllib.error.HTTPError) as refused:
        browse(listener)
    assert refused.value.code == 400
    assert refused.value.read().decode() == \
        "Failed to deserialize query string: missing field `state`"
    db = sqlite3.connect(signin.data_dir / "settings.db")
    assert db.execute("SELECT COUNT(*) FROM accounts").fetchone() == (0,)
    db.close()


def sign_in_from_the_form(driver, address):
    """Opens the account form, discovers `address` and clicks its sign-in button."""
    from test_account_form import click_still, discover, page_text, signin_button

    wait_for(lambda: driver.execute_script(
        "return document.querySelectorAll('aside nav a').length") > 0, timeout=20,
        what="the sidebar's folders")
    click_still(driver, driver.find_element("xpath", "//aside//a[text()='Add Account']"))
    wait_for(lambda: "Continue" in page_text(driver), what="the address step")
    discover(driver, address)
    click_still(driver, signin_button(driver))


def window_secret(run, backend):
    """The secret the window sends with its sign-in calls, as the back end sees it: the
    window starts a sign-in of its own from the account form."""
    sign_in_from_the_form(run.driver, "window@gmail.com")
    calls = wait_for(lambda: backend.requests("start_oauth_flow"), timeout=20,
                     what="the window's start_oauth_flow")
    secret = calls[-1]["headers"]["x-sign-in-secret"]
    assert len(secret) >= 22  # at least 128 bits in Base64
    return secret


def test_the_account_form_signs_in_through_the_listener(signin, backend, provider):
    """The whole way: the form starts the sign-in (forwarded to the listener),
    the address reaches the browser, the provider sends the browser back to
    the listener, and the form's polling ends with the account."""
    from test_account_form import page_text

    driver = signin.driver
    sign_in_from_the_form(driver, "robin@gmail.com")
    wait_for(lambda: "Waiting for authorization in your browser..." in page_text(driver),
             what="the waiting box")
    address = wait_for(lambda: signin.browser_log(), what="the address in the browser")[0]
    assert address.startswith(provider.url + "/google/authorize?")
    assert backend.requests("start_oauth_flow")

    final, status, _, page = browse(address)
    assert final.startswith("http://localhost:8080/oauth/callback?code=")
    assert (status, message(page)) == (200, SUCCESS)
    wait_for(lambda: "Select a folder to view emails" in page_text(driver), timeout=20,
             what="the start page after the sign-in")
    wait_for(lambda: "robin" in [a.lower() for a in sidebar_accounts(driver)], timeout=20,
             what=f"the new account in the sidebar (got {sidebar_accounts(driver)})")
    row = sqlite3.connect(signin.data_dir / "settings.db").execute(
        "SELECT email, auth_method, oauth_provider FROM accounts WHERE email = ?",
        ("robin@gmail.com",)).fetchone()
    assert row == ("robin@gmail.com", "oauth2", "google")


def raw_sign_in_call(path, extra=b""):
    """A call straight to the listener with the marker and JSON type that any local process can
    send: the status it gets."""
    import socket
    body = json.dumps({"provider": "google", "email": "m@example.org",
                       "display_name": "M"}).encode() if "start" in path else b'{"state":"x"}'
    with socket.create_connection(("127.0.0.1", LISTENER_PORT), timeout=10) as s:
        s.sendall(f"POST {path}{OAUTH_MODULE} HTTP/1.1\r\nHost: 127.0.0.1:{LISTENER_PORT}\r\n"
                  "X-Request-Client: tessarin-desktop\r\nContent-Type: application/json\r\n"
                  f"Connection: close\r\nContent-Length: {len(body)}\r\n".encode() + extra +
                  b"\r\n" + body)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    return int(answer.split(b" ", 2)[1])


def test_only_the_window_can_call_the_sign_in_functions(signin, backend, provider):
    """Calls without the window's secret are refused, through the back end or straight to the
    listener, however many come; the window's own pending sign-in survives them and ends with
    its account."""
    from test_account_form import page_text

    driver = signin.driver
    secret = window_secret(signin, backend)
    wait_for(lambda: "Waiting for authorization in your browser..." in page_text(driver),
             what="the waiting box")
    address = wait_for(lambda: signin.browser_log(), what="the address in the browser")[0]

    args = {"provider": "google", "email": "mallory@example.org", "display_name": "M"}
    forged = [None, "", secret[:-1], secret + "A", secret.lower() if secret != secret.lower()
              else secret.upper()]
    for other in forged:
        status, answer = call(backend, "start_oauth_flow", args, other)
        assert status == 403, (other, answer)
        status, answer = call(backend, "check_oauth_result", {"state": "x"}, other)
        assert status == 403, (other, answer)
    # More foreign starts than the pending map holds, straight to the listener.
    for n in range(300):
        assert raw_sign_in_call("/api/start_oauth_flow") == 403, n
    assert raw_sign_in_call("/api/check_oauth_result",
                            f"X-Sign-In-Secret: {secret}\r\n".encode()) == 200

    final, status, _, page = browse(address)
    assert (status, message(page)) == (200, SUCCESS), page
    wait_for(lambda: "window" in [a.lower() for a in sidebar_accounts(driver)], timeout=20,
             what=f"the window's account in the sidebar (got {sidebar_accounts(driver)})")


def test_an_unusable_settings_database_is_named_where_the_sign_in_starts(app, backend, provider,
                                                                         tmp_path):
    """settings.db is a directory: the form's sign-in says which file and why, and the
    directory is left as it was."""
    from test_account_form import page_text

    if not TEST_PROGRAM.exists():
        pytest.skip(f"{TEST_PROGRAM} is not built")
    provider.control("reset")
    data_dir = tmp_path / "data"
    (data_dir / "settings.db" / "inside").mkdir(parents=True)
    backend.reset(oauth_listener=f"http://127.0.0.1:{LISTENER_PORT}",
                  settings_db=str(data_dir / "settings.db"))
    try:
        run = launch(app, provider, data_dir)
        driver = run.driver
        sign_in_from_the_form(driver, "robin@gmail.com")
        expected = f'Failed to connect to settings DB: "{data_dir}/settings.db": is a directory'
        wait_for(lambda: expected in page_text(driver), timeout=20,
                 what=f"the database's failure in the form (got {page_text(driver)!r})")
        assert sorted(p.name for p in (data_dir / "settings.db").iterdir()) == ["inside"]
    finally:
        backend.reset()
