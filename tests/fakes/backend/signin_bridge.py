"""What the fake does when it runs beside the program's listener: the two sign-in functions are
forwarded to the listener, which keeps the sign-in maps, and accounts that a sign-in wrote into
the shared settings.db join the store, as a real back end reading that database would see them."""

import json
import sqlite3
import urllib.error
import urllib.request

from store import ApiError

ACCOUNT_COLUMNS = ("id", "name", "email", "imap_host", "imap_port", "imap_tls", "smtp_host",
                   "smtp_port", "smtp_tls", "username", "auth_method", "oauth_provider",
                   "created_at", "updated_at")


SECRET_HEADER = "X-Sign-In-Secret"


def forward(listener, path, args, call_headers):
    """Calls the function at the listener, with the secret the window sent (when it sent
    one), and answers what it answered."""
    body = json.dumps(args, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    headers = {"Content-Type": "application/json", "X-Request-Client": "tessarin-desktop"}
    if SECRET_HEADER.lower() in call_headers:
        headers[SECRET_HEADER] = call_headers[SECRET_HEADER.lower()]
    req = urllib.request.Request(listener.rstrip("/") + path, data=body, method="POST",
                                 headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=30) as resp:
            text = resp.read().decode("utf-8")
            return json.loads(text) if text else None
    except urllib.error.HTTPError as e:
        raw = e.read().decode("utf-8", errors="replace")
        try:
            reply = json.loads(raw)
            message, data = reply["message"], reply.get("data", ApiError.NO_DATA)
        except (ValueError, KeyError, TypeError):
            message, data = f"HTTP {e.code}: {raw}", ApiError.NO_DATA
        raise ApiError(message, e.code, data) from None
    except (urllib.error.URLError, OSError) as e:
        raise ApiError(f"sign-in listener unreachable at {listener}: {e}", 502) from None


def import_accounts(store):
    """Adds the settings.db accounts the store has not seen yet, each with default folders."""
    if not store.settings_db:
        return
    try:
        db = sqlite3.connect(f"file:{store.settings_db}?mode=ro", uri=True, timeout=5)
    except sqlite3.Error:
        return
    try:
        rows = db.execute(f"SELECT {', '.join(ACCOUNT_COLUMNS)} FROM accounts "
                          "ORDER BY created_at, id").fetchall()
    except sqlite3.Error:
        rows = []
    finally:
        db.close()
    known = {a["id"] for a in store.accounts}
    for row in rows:
        fields = dict(zip(ACCOUNT_COLUMNS, row))
        if fields["id"] in known or fields["id"] in store.imported_accounts:
            continue
        store.imported_accounts.add(fields["id"])
        fields["imap_tls"] = bool(fields["imap_tls"])
        fields["smtp_tls"] = bool(fields["smtp_tls"])
        # The secrets stay encrypted in settings.db; the fake never needs them.
        store.add_account(**fields, password="", oauth_refresh_token=None)
        store.add_default_folders(fields["id"])
