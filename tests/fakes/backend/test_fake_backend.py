"""Self-check of the fake mail back end: it starts, answers every function at its path, and its
control API (reset, fail, delay, stall, cookies, requests, tables) does what tests rely on."""

import base64
import http.client
import json
import os
import subprocess
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import api  # noqa: E402
import seed  # noqa: E402

WORK = seed.WORK_ID
PERSONAL = seed.PERSONAL_ID


class Fake:
    def __init__(self, port):
        self.port = port

    def request(self, method, path, body=None, headers=None, timeout=10):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        data = body if isinstance(body, (bytes, type(None))) else json.dumps(body).encode()
        conn.request(method, path, body=data, headers=headers or {})
        res = conn.getresponse()
        out = res.status, dict(res.getheaders()), res.read()
        conn.close()
        return out

    def call(self, name, args=None, **kw):
        path = next(p for p, (n, _s, _h) in api.BY_PATH.items() if n == name)
        status, headers, body = self.request("POST", path, args, **kw)
        return status, (json.loads(body) if body else None), headers

    def ok(self, name, args=None):
        status, result, _ = self.call(name, args)
        assert 200 <= status < 300, (name, status, result)
        return result

    def control(self, method, path, body=None):
        status, _, raw = self.request(method, "/_control/" + path, body)
        assert status == 200, (path, status, raw)
        return json.loads(raw)


@pytest.fixture(scope="module")
def server():
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "fake_backend.py"), "--port", "0",
                             "--exit-on-stdin-eof"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    assert line.startswith("PORT "), line
    yield Fake(int(line.split()[1]))
    proc.stdin.close()
    proc.wait(timeout=5)


@pytest.fixture
def fake(server):
    server.control("POST", "reset")
    return server


def new_account(**over):
    acc = {"name": "New", "email": "new@example.org", "imap_host": "imap.example.org",
           "imap_port": 993, "imap_tls": True, "smtp_host": "smtp.example.org", "smtp_port": 587,
           "smtp_tls": True, "username": "new@example.org", "password": "pw",
           "auth_method": "password", "oauth_provider": None, "oauth_refresh_token": None}
    acc.update(over)
    return acc


RULE = {"name": "R", "enabled": True, "priority": 3, "match_type": "any",
        "conditions_json": '[{"field":"subject","operator":"contains","value":"x"}]',
        "actions_json": '[{"action_type":"mark_read","value":""}]', "stop_processing": False}
UPDATE_SETTINGS = {"enabled": False, "auto_apply": False, "base_url": "https://forge.example",
                   "train": "latest", "token": "", "check_interval_hours": 6,
                   "last_checked_at": None}

# One valid call of each function against the seeded store.
CALLS = [
    ("list_emails", {"account_id": WORK, "folder_id": 1, "page": 1, "per_page": 50,
                     "sort_column": "date", "sort_asc": False}),
    ("list_all_emails", {"account_id": WORK, "folder_id": 1}),
    ("get_email", {"account_id": WORK, "email_id": 1}),
    ("delete_email", {"account_id": WORK, "email_id": 1}),
    ("list_attachments", {"account_id": WORK, "email_id": 2}),
    ("get_attachment_with_data", {"account_id": WORK, "attachment_id": 1}),
    ("set_flag", {"account_id": WORK, "email_id": 1, "flag": "read", "value": False}),
    ("move_email", {"account_id": WORK, "email_id": 1, "target_folder_id": 6}),
    ("send_email", {"compose": {"account_id": WORK, "to": ["Dana <dana@x.example>"], "cc": [],
                                "bcc": [], "subject": "Hi", "body": "Text",
                                "in_reply_to": None, "attachments": [
                                    {"filename": "a.txt", "content_type": "text/plain",
                                     "content_base64": "aGk="}]}}),
    ("list_folders", {"account_id": WORK}),
    ("list_folders_local", {"account_id": WORK}),
    ("sync_all_folders", {"account_id": PERSONAL}),
    ("sync_folder", {"account_id": PERSONAL, "folder_path": "INBOX.Sent"}),
    ("get_filter", {"account_id": WORK, "filter_id": 1}),
    ("execute_filter", {"account_id": WORK, "filter_id": 2}),
    ("delete_filter", {"account_id": WORK, "filter_id": 1}),
    ("create_filter", {"account_id": WORK, "name": "F", "match_type": "all",
                       "conditions_json": "[]"}),
    ("update_filter", {"account_id": WORK, "filter_id": 1, "name": "F2", "match_type": "any",
                       "conditions_json": "[]"}),
    ("list_rules", {"account_id": WORK}),
    ("get_rule", {"account_id": WORK, "rule_id": 1}),
    ("create_rule", dict({"account_id": WORK}, **RULE)),
    ("update_rule", dict({"account_id": WORK, "rule_id": 1}, **RULE)),
    ("delete_rule", {"account_id": WORK, "rule_id": 1}),
    ("list_accounts", None),
    ("create_account", {"account": new_account()}),
    ("update_account", {"id": WORK, "account": new_account(password="")}),
    ("delete_account", {"id": PERSONAL}),
    ("test_connection", {"account": new_account(), "account_id": None}),
    ("start_oauth_flow", {"provider": "google", "email": "a@gmail.com", "display_name": "A"}),
    ("autodiscover_email", {"email": "someone@example.org"}),
    ("check_oauth_result", {"state": "unknown"}),
    ("get_split_pane_mode", None),
    ("set_split_pane_mode", {"mode": "vertical"}),
    ("get_oauth_credentials", None),
    ("save_oauth_credentials", {"creds": {"google_client_id": "g", "google_client_secret": "",
                                          "microsoft_client_id": "m",
                                          "microsoft_client_secret": "s"}}),
    ("check_for_updates", None),
    ("apply_update", None),
    ("get_update_settings", None),
    ("save_update_settings", {"settings": UPDATE_SETTINGS}),
]


def test_every_function_answers_at_its_path(fake):
    assert sorted(n for n, _ in CALLS) == sorted(api.NAMES) and len(api.NAMES) == 39
    for name, args in CALLS:
        fake.control("POST", "reset")
        fake.ok(name, args)
    # Each reset forgot the calls before it.
    paths = [r["path"] for r in fake.control("GET", "requests")]
    assert paths == ["/api/save_update_settings17007201001149420864"]


def test_unknown_path_wrong_method_and_bad_arguments(fake):
    status, headers, body = fake.request("POST", "/api/list_emails")
    assert (status, body) == (404, b"Not Found")
    assert headers["Content-Type"].startswith("text/plain")
    status, _, _ = fake.request("GET", "/api/list_accounts15611410262638648859")
    assert status == 405
    for args in ({"account_id": WORK}, {"account_id": WORK, "email_id": "1"},
                 {"account_id": WORK, "email_id": 2**63}):
        status, reply, _ = fake.call("get_email", args)
        assert status == 400 and reply["code"] == 400 and "Args" in reply["data"], args
    status, reply, _ = fake.call("get_email", {"account_id": WORK, "email_id": 999999})
    assert (status, reply) == (500, {"message": "Email not found: 999999", "code": 500})


def test_requests_are_recorded_with_headers_and_exact_bytes(fake):
    raw = '{"account_id":"x\\n","email_id":1}'.encode() + b"\xc3\xa9"
    fake.request("POST", "/api/get_email1700402956567874211", raw,
                 {"X-Request-Client": "probe", "Content-Type": "application/json"})
    fake.call("list_accounts")
    first, second = fake.control("GET", "requests")
    assert first["function"] == "get_email"
    assert first["headers"]["x-request-client"] == "probe"
    assert base64.b64decode(first["body_base64"]) == raw
    assert second["body"] == "" and "content-type" not in second["headers"]
    fake.control("DELETE", "requests")
    assert fake.control("GET", "requests") == []


def test_reset_restores_the_store_and_knobs_shape_it(fake):
    fake.ok("set_flag", {"account_id": WORK, "email_id": 1, "flag": "flagged", "value": True})
    fake.ok("delete_account", {"id": PERSONAL})
    fake.control("POST", "reset")
    assert fake.ok("get_email", {"account_id": WORK, "email_id": 1})["is_flagged"] is False
    assert len(fake.ok("list_accounts")) == 2
    fake.control("POST", "reset", {"accounts": 0})
    assert fake.ok("list_accounts") == []
    fake.control("POST", "reset", {"folders": False})
    assert fake.ok("list_folders_local", {"account_id": WORK}) == []
    fake.control("POST", "reset", {"inbox_messages": 3})
    assert fake.ok("list_folders_local", {"account_id": WORK})[0]["total_count"] == 3


def test_fail_answers_as_told_for_as_many_calls_as_told(fake):
    cases = [
        ({"status": 503, "message": "down", "code": 7, "times": 1}, 503,
         b'{"message":"down","code":7}'),
        ({"status": 502, "raw_body": "Bad Gateway"}, 502, b"Bad Gateway"),
        ({"status": 405, "raw_body": ""}, 405, b""),
        ({"status": 500, "raw_body_base64": base64.b64encode(b"\xff\xfe").decode()}, 500,
         b"\xff\xfe"),
        ({"status": 500, "message": "m", "data": {"Deserialization": "T"}}, 500,
         b'{"message":"m","code":500,"data":{"Deserialization":"T"}}'),
        ({"status": 200, "raw_body": '["a","b"]'}, 200, b'["a","b"]'),
    ]
    path = "/api/get_split_pane_mode15711222786688919030"
    for knob, status, body in cases:
        fake.control("POST", "reset")
        fake.control("POST", "fail", dict(knob, function="get_split_pane_mode"))
        got = fake.request("POST", path)
        assert (got[0], got[2]) == (status, body), knob
    # The first case was limited to one call: the next one answers normally.
    fake.control("POST", "reset")
    fake.control("POST", "fail", {"function": "get_split_pane_mode", "times": 1})
    assert fake.request("POST", path)[0] == 500
    assert fake.request("POST", path)[2] == b'"off"'
    # A dropped call gets no answer at all.
    fake.control("POST", "fail", {"function": "get_split_pane_mode", "drop": True, "times": 1})
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError)):
        fake.request("POST", path)
    assert fake.request("POST", path)[2] == b'"off"'


def test_delay_stall_release_and_reset(fake):
    fake.control("POST", "delay", {"function": "list_accounts", "ms": 300})
    start = time.monotonic()
    fake.ok("list_accounts")
    assert time.monotonic() - start >= 0.3

    fake.control("POST", "stall", {"function": "get_split_pane_mode"})
    with pytest.raises(TimeoutError):
        fake.call("get_split_pane_mode", timeout=0.5)
    fake.control("POST", "release", {"function": "get_split_pane_mode"})
    assert fake.ok("get_split_pane_mode") == "off"

    fake.control("POST", "stall", {"function": "get_split_pane_mode"})
    conn = http.client.HTTPConnection("127.0.0.1", fake.port, timeout=10)
    conn.request("POST", "/api/get_split_pane_mode15711222786688919030")
    time.sleep(0.2)
    fake.control("POST", "reset")
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError)):
        conn.getresponse()


def test_set_cookie_goes_with_the_next_answer_only(fake):
    fake.control("POST", "set_cookie", {"name": "sid", "value": "abc"})
    _, _, headers = fake.call("list_accounts", headers={"Cookie": "old=1"})
    assert headers["Set-Cookie"] == "sid=abc; Path=/"
    _, _, headers = fake.call("list_accounts")
    assert "Set-Cookie" not in headers
    assert fake.control("GET", "requests")[0]["headers"]["cookie"] == "old=1"


def test_list_emails_sorts_and_pages(fake):
    everything = fake.ok("list_all_emails", {"account_id": WORK, "folder_id": 1})
    for column, key in [("subject", lambda e: e["subject"].lower()),
                        ("from", lambda e: (e["from"]["name"] if e["from"]["name"] is not None
                                            else e["from"]["address"]).lower())]:
        for asc in (True, False):
            pages = []
            for page in (1, 2, 3):
                pages += fake.ok("list_emails", {"account_id": WORK, "folder_id": 1,
                                                 "page": page, "per_page": 50,
                                                 "sort_column": column, "sort_asc": asc})
            keys = [key(e) for e in pages]
            assert keys == sorted(keys, reverse=not asc), (column, asc)
            assert sorted(e["id"] for e in pages) == sorted(e["id"] for e in everything)


def test_mutations_keep_folder_counts_consistent(fake):
    def inbox():
        return fake.ok("list_folders_local", {"account_id": WORK})[0]

    before = inbox()
    unread = next(e for e in fake.ok("list_all_emails", {"account_id": WORK, "folder_id": 1})
                  if not e["is_read"])
    fake.ok("set_flag", {"account_id": WORK, "email_id": unread["id"], "flag": "read",
                         "value": True})
    assert inbox()["unread_count"] == before["unread_count"] - 1
    fake.ok("move_email", {"account_id": WORK, "email_id": unread["id"], "target_folder_id": 6})
    assert inbox()["total_count"] == before["total_count"] - 1
    fake.ok("delete_email", {"account_id": WORK, "email_id": 2})
    folders = {f["id"]: f for f in fake.ok("list_folders_local", {"account_id": WORK})}
    assert folders[1]["total_count"] == before["total_count"] - 2
    assert folders[4]["total_count"] == 4  # moved to Trash, not lost


@pytest.mark.parametrize("match_type, conditions, holds", [
    ("all", [{"field": "from", "operator": "contains", "value": "DANA"},
             {"field": "is_read", "operator": "is", "value": "false"}],
     lambda e: "dana" in e["from"]["address"] and not e["is_read"]),
    ("any", [{"field": "is_flagged", "operator": "is", "value": "true"},
             {"field": "has_attachments", "operator": "is", "value": "true"}],
     lambda e: e["is_flagged"] or e["has_attachments"]),
    ("all", [{"field": "subject", "operator": "not_contains", "value": "re:"},
             {"field": "date", "operator": "before", "value": "2000-01-01"}],
     lambda e: False),
    ("all", [], lambda e: True),
    ("any", [], lambda e: False),
])
def test_execute_filter_applies_the_conditions(fake, match_type, conditions, holds):
    fid = fake.ok("create_filter", {"account_id": WORK, "name": "t", "match_type": match_type,
                                    "conditions_json": json.dumps(conditions)})
    found = fake.ok("execute_filter", {"account_id": WORK, "filter_id": fid})
    mine = [e for f in fake.ok("list_folders_local", {"account_id": WORK})
            for e in fake.ok("list_all_emails", {"account_id": WORK, "folder_id": f["id"]})]
    assert sorted(e["id"] for e in found) == sorted(e["id"] for e in mine if holds(e))


def test_secrets_are_kept_when_sent_empty_and_not_answered(fake):
    fake.ok("save_oauth_credentials", {"creds": {
        "google_client_id": "gid", "google_client_secret": "",
        "microsoft_client_id": "mid", "microsoft_client_secret": "new-secret"}})
    assert fake.ok("get_oauth_credentials")["google_client_secret"] == ""
    stored = fake.control("GET", "store")["oauth_credentials"]
    assert stored["google_client_secret"] == "GOCSPX-fake-google-secret"
    assert stored["microsoft_client_secret"] == "new-secret"


def test_oauth_sign_in_completes_through_the_control_api(fake):
    url = fake.ok("start_oauth_flow", {"provider": "microsoft", "email": "m@outlook.com",
                                       "display_name": "M"})
    state = url.split("state=")[1].split("&")[0]
    assert fake.ok("check_oauth_result", {"state": state}) is None
    done = fake.control("POST", "complete_oauth", {})
    assert done["state"] == state
    account = fake.ok("check_oauth_result", {"state": state})
    assert (account["email"], account["oauth_provider"]) == ("m@outlook.com", "microsoft")
    fake.control("POST", "complete_oauth", {"state": "s2", "error": "access_denied"})
    status, reply, _ = fake.call("check_oauth_result", {"state": "s2"})
    assert (status, reply["message"]) == (500, "access_denied")


def test_beside_a_listener_sign_ins_are_forwarded_and_stored_accounts_join(fake, tmp_path):
    import sqlite3
    import threading
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    got = []

    class Listener(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_POST(self):
            body = self.rfile.read(int(self.headers["Content-Length"]))
            got.append((self.path, json.loads(body), self.headers.get("X-Sign-In-Secret")))
            status, reply = ((200, "https://provider.example/auth?state=st")
                             if "start_oauth_flow" in self.path
                             else (500, {"message": "access_denied: Unknown error", "code": 500}))
            data = json.dumps(reply).encode()
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    listener = ThreadingHTTPServer(("127.0.0.1", 0), Listener)
    threading.Thread(target=listener.serve_forever, daemon=True).start()
    db_path = tmp_path / "settings.db"
    db = sqlite3.connect(db_path)
    db.execute("CREATE TABLE accounts (id TEXT, name TEXT, email TEXT, imap_host TEXT, "
               "imap_port INTEGER, imap_tls INTEGER, smtp_host TEXT, smtp_port INTEGER, "
               "smtp_tls INTEGER, username TEXT, auth_method TEXT, oauth_provider TEXT, "
               "created_at TEXT, updated_at TEXT)")
    db.execute("INSERT INTO accounts VALUES ('new-id', 'Robin', 'r@example.org', 'imap.x', 993, "
               "1, 'smtp.x', 465, 1, 'r@example.org', 'oauth2', 'google', 't', 't')")
    db.commit()
    db.close()
    try:
        fake.control("POST", "reset", {"oauth_listener": f"http://127.0.0.1:{listener.server_port}",
                                       "settings_db": str(db_path)})
        args = {"provider": "google", "email": "r@example.org", "display_name": "Robin"}
        status, url, _ = fake.call("start_oauth_flow", args, headers={"X-Sign-In-Secret": "s1"})
        assert (status, url) == (200, "https://provider.example/auth?state=st")
        status, reply, _ = fake.call("check_oauth_result", {"state": "st"})
        assert (status, reply["message"]) == (500, "access_denied: Unknown error")
        assert [p for p, _, _ in got] == ["/api/start_oauth_flow1024594664389460135",
                                          "/api/check_oauth_result1024594664389460135"]
        assert got[0][1] == args
        # The window's secret travels with its call; a call without one forwards none.
        assert [secret for _, _, secret in got] == ["s1", None]
        accounts = fake.ok("list_accounts")
        assert [a["name"] for a in accounts] == ["Work", "Personal", "Robin"]
        assert accounts[2]["imap_tls"] is True and accounts[2]["oauth_provider"] == "google"
        assert [f["name"] for f in fake.ok("list_folders", {"account_id": "new-id"})][:1] == ["INBOX"]
        # A deleted account does not come back from the database.
        fake.ok("delete_account", {"id": "new-id"})
        assert [a["name"] for a in fake.ok("list_accounts")] == ["Work", "Personal"]
    finally:
        listener.shutdown()
        fake.control("POST", "reset")


def test_tables_can_be_replaced(fake):
    folders = [{"name": f"F{i}", "total_count": 2, "unread_count": 1} for i in range(50)]
    fake.control("PUT", "store/folders", {"account_id": PERSONAL, "folders": folders})
    listed = fake.ok("list_folders_local", {"account_id": PERSONAL})
    assert [(f["name"], f["total_count"], f["unread_count"]) for f in listed] == \
        [(f"F{i}", 2, 1) for i in range(50)]
    fake.control("PUT", "store/emails", {"folder_id": listed[0]["id"], "emails": [
        {"subject": "only", "from": "Zed <z@example.com>", "to": []}]})
    rows = fake.ok("list_all_emails", {"account_id": PERSONAL, "folder_id": listed[0]["id"]})
    assert [(r["subject"], r["from"]["name"], r["to"]) for r in rows] == [("only", "Zed", [])]
    fake.control("PUT", "store/accounts", [{"id": "solo", "name": "Solo"}])
    assert [a["id"] for a in fake.ok("list_accounts")] == ["solo"]
