"""Scenario building through the control API: reset knobs, replacing one table of the store,
and the dump of the whole store."""

import base64
import datetime

import records as R
import seed
from store import parse_rfc3339

FOLDER_TYPES = ("Inbox", "Sent", "Drafts", "Trash", "Junk", "Archive", "Custom")


class ControlError(Exception):
    """A control request the fake cannot carry out (answered 400)."""


def _need(cond, message):
    if not cond:
        raise ControlError(message)


def _obj(body, what):
    _need(isinstance(body, dict), f"{what}: expected a JSON object")
    return body


def _list(value, what):
    _need(isinstance(value, list), f"{what}: expected a JSON array")
    return value


def _int(value, what):
    _need(isinstance(value, int) and not isinstance(value, bool), f"{what}: expected an integer")
    return value


def _bool(value, what):
    _need(isinstance(value, bool), f"{what}: expected true or false")
    return value


KNOBS = {"accounts", "folders", "inbox_messages", "seed", "now", "split_pane_mode",
         "oauth_credentials", "oauth_listener", "settings_db"}


def knobs(body):
    body = _obj(body if body is not None else {}, "reset")
    unknown = set(body) - KNOBS
    _need(not unknown, f"reset: unknown knobs {sorted(unknown)}; known: {sorted(KNOBS)}")
    out = dict(body)
    if "accounts" in out:
        _need(out["accounts"] in (0, 1, 2) and not isinstance(out["accounts"], bool),
              "reset: accounts must be 0, 1 or 2")
    if "folders" in out:
        # {"folders": 0} reads naturally as "no folders".
        out["folders"] = bool(out["folders"])
    if "inbox_messages" in out:
        _need(_int(out["inbox_messages"], "inbox_messages") >= 0, "inbox_messages must be >= 0")
    if "seed" in out:
        _int(out["seed"], "seed")
    if "now" in out:
        when = parse_rfc3339(out["now"]) if isinstance(out["now"], str) else None
        _need(when is not None and when.tzinfo is not None,
              "reset: now must be an RFC 3339 time with an offset")
        out["now"] = when.astimezone(datetime.timezone.utc)
    if "split_pane_mode" in out:
        _need(isinstance(out["split_pane_mode"], str), "split_pane_mode: expected a text")
    if "oauth_credentials" in out:
        _bool(out["oauth_credentials"], "oauth_credentials")
    for key in ("oauth_listener", "settings_db"):
        if key in out:
            _need(out[key] is None or isinstance(out[key], str), f"{key}: expected a text")
    return out


def _account_of(store, body):
    account_id = body.get("account_id")
    _need(any(a["id"] == account_id for a in store.accounts),
          f"no account with id {account_id!r}")
    return account_id


ACCOUNT_FIELDS = ("id", "name", "email", "imap_host", "imap_port", "imap_tls", "smtp_host",
                  "smtp_port", "smtp_tls", "username", "auth_method", "oauth_provider",
                  "created_at", "updated_at", "password", "oauth_refresh_token")


def put_accounts(store, body):
    items = [_obj(i, "account") for i in _list(body, "accounts")]
    for item in items:
        unknown = set(item) - set(ACCOUNT_FIELDS)
        _need(not unknown, f"account: unknown fields {sorted(unknown)}")
    ids = [i["id"] for i in items if i.get("id")]
    _need(len(ids) == len(set(ids)), "accounts: duplicate ids")
    for old in list(store.accounts):
        if old["id"] not in ids:
            store.remove_account(old["id"])
    existing = {a["id"]: a for a in store.accounts}
    store.accounts = []
    for n, item in enumerate(items, start=1):
        base = existing.get(item.get("id"))
        if base is not None:
            base.update(item)
            store.accounts.append(base)
        else:
            fields = {"name": f"Account {n}", "email": f"user{n}@example.com",
                      "imap_host": "imap.example.com", "smtp_host": "smtp.example.com",
                      "username": f"user{n}@example.com"}
            fields.update(item)
            store.add_account(**fields)
    return [R.account_json(a) for a in store.accounts]


def _filler(store, folder, index, unread):
    store.add_email(folder, **{"from": R.address(f"Sender {index}", f"sender{index}@example.com")},
                    to=[R.address(None, "me@example.com")], subject=f"Message {index}",
                    body_text=f"Body of message {index}", is_read=not unread,
                    date=_minutes_ago(store, 7 * index))


def _minutes_ago(store, minutes):
    return (store.now() - datetime.timedelta(minutes=minutes)).isoformat(timespec="seconds")


def put_folders(store, body):
    body = _obj(body, "folders")
    account_id = _account_of(store, body)
    items = [_obj(i, "folder") for i in _list(body.get("folders"), "folders")]
    replaced = {f["id"] for f in store.folders_of(account_id)}
    taken = {f["id"] for f in store.folders} - replaced
    for item in items:
        _need(isinstance(item.get("name"), str), "folder: name is required")
        _need(item.get("folder_type", "Custom") in FOLDER_TYPES,
              f"folder: folder_type must be one of {FOLDER_TYPES}")
        total = _int(item.get("total_count", 0), "total_count")
        _need(0 <= _int(item.get("unread_count", 0), "unread_count") <= total,
              "folder: need 0 <= unread_count <= total_count")
        if item.get("id") is not None:
            _need(_int(item["id"], "folder id") not in taken, f"folder: id {item['id']} is taken")
            taken.add(item["id"])
    for fid in replaced:
        store.remove_folder(fid)
    # Generated ids must not run into ids given further down the list.
    store.next_folder_id = max([store.next_folder_id] + [i["id"] + 1 for i in items
                                                         if i.get("id") is not None])
    out = []
    for item in items:
        folder = store.add_folder(account_id, item["name"], item.get("folder_type", "Custom"),
                                  path=item.get("path"), folder_id=item.get("id"))
        unread = item.get("unread_count", 0)
        # Counts are always counted from messages, so asked-for counts become messages.
        for i in range(item.get("total_count", 0)):
            _filler(store, folder, i + 1, unread=i < unread)
        out.append(folder)
    counts = store.counts()
    return [R.folder_json(f, *counts[f["id"]]) for f in out]


def _address(value, what):
    if isinstance(value, str):
        return R.parse_address_text(value)
    value = _obj(value, what)
    _need(isinstance(value.get("address"), str), f"{what}: address is required")
    return R.address(value.get("name"), value["address"])


def put_emails(store, body):
    body = _obj(body, "emails")
    folder = next((f for f in store.folders if f["id"] == body.get("folder_id")), None)
    _need(folder is not None, f"no folder with id {body.get('folder_id')!r}")
    items = _list(body.get("emails"), "emails")
    for e in store.emails_in(folder["id"]):
        store.remove_email(e["id"])
    out = []
    for n, item in enumerate(items, start=1):
        item = _obj(item, "email")
        fields = {}
        for key in ("message_id", "in_reply_to", "subject", "body_text", "body_html", "date"):
            if key in item:
                fields[key] = item[key]
        for key in ("is_read", "is_flagged", "is_draft"):
            if key in item:
                fields[key] = _bool(item[key], key)
        fields.setdefault("subject", f"Message {n}")
        fields.setdefault("date", _minutes_ago(store, 7 * n))
        if "from" in item:
            fields["from"] = _address(item["from"], "from")
        for key in ("to", "cc", "bcc"):
            if key in item:
                fields[key] = [_address(a, key) for a in _list(item[key], key)]
        attachments = []
        for att in _list(item.get("attachments", []), "attachments"):
            att = _obj(att, "attachment")
            if "content_base64" in att:
                data = base64.b64decode(att["content_base64"])
            else:
                data = str(att.get("text", "")).encode("utf-8")
            attachments.append((att.get("filename", "file.bin"),
                                att.get("content_type", "application/octet-stream"), data))
        email_id = item.get("id")
        if email_id is not None:
            _need(_int(email_id, "email id") not in store.emails, f"email id {email_id} is taken")
        e = store.add_email(folder, email_id=email_id, attachments=attachments, **fields)
        out.append(R.email_json(e))
    return out


def _conditions(value):
    out = []
    for c in _list(value, "conditions"):
        c = _obj(c, "condition")
        out.append({k: str(c.get(k, "")) for k in ("field", "operator", "value")})
    return out


def put_filters(store, body):
    body = _obj(body, "filters")
    account_id = _account_of(store, body)
    store.filters = [f for f in store.filters if f["account_id"] != account_id]
    out = []
    for item in _list(body.get("filters"), "filters"):
        item = _obj(item, "filter")
        out.append(store.add_filter(account_id, item.get("name", ""), item.get("match_type", "all"),
                                    _conditions(item.get("conditions", [])),
                                    item.get("created_at"), item.get("id")))
    return [R.saved_filter_json(f) for f in out]


def put_rules(store, body):
    body = _obj(body, "rules")
    account_id = _account_of(store, body)
    store.rules = [r for r in store.rules if r["account_id"] != account_id]
    out = []
    for item in _list(body.get("rules"), "rules"):
        item = _obj(item, "rule")
        actions = [{"action_type": str(a.get("action_type", "")), "value": str(a.get("value", ""))}
                   for a in _list(item.get("actions", []), "actions")]
        out.append(store.add_rule(account_id, item.get("name", ""), item.get("enabled", True),
                                  item.get("priority", 0), item.get("match_type", "all"),
                                  _conditions(item.get("conditions", [])), actions,
                                  item.get("stop_processing", False), item.get("created_at"),
                                  item.get("id")))
    return [R.rule_json(r) for r in out]


def _replace_record(current, body, what):
    body = _obj(body, what)
    unknown = set(body) - set(current)
    _need(not unknown, f"{what}: unknown fields {sorted(unknown)}")
    current.update(body)
    return current


def put_oauth_credentials(store, body):
    return _replace_record(store.oauth_credentials, body, "oauth_credentials")


def put_update_settings(store, body):
    return _replace_record(store.update_settings, body, "update_settings")


def put_update_check(store, body):
    if body is None:
        store.update_check = None
        return None
    current = store.update_check or seed.update_check(store.now())
    store.update_check = current
    return _replace_record(current, body, "update_check")


def put_split_pane_mode(store, body):
    body = _obj(body, "split_pane_mode")
    _need(isinstance(body.get("mode"), str), "split_pane_mode: {\"mode\": text} expected")
    # Any text: tests may store a mode the client does not know.
    store.split_pane_mode = body["mode"]
    return {"mode": store.split_pane_mode}


PUT = {
    "accounts": put_accounts,
    "folders": put_folders,
    "emails": put_emails,
    "filters": put_filters,
    "rules": put_rules,
    "oauth_credentials": put_oauth_credentials,
    "update_settings": put_update_settings,
    "update_check": put_update_check,
    "split_pane_mode": put_split_pane_mode,
}


def dump(store):
    counts = store.counts()
    emails = []
    for e in store.emails.values():
        row = R.email_json(e)
        row["account_id"] = e["account_id"]
        row["attachments"] = [R.attachment_meta_json(store.attachments[i])
                              for i in e["attachments"]]
        emails.append(row)
    return {
        "accounts": [dict(R.account_json(a), password=a["password"],
                          oauth_refresh_token=a["oauth_refresh_token"]) for a in store.accounts],
        "folders": [dict(R.folder_json(f, *counts[f["id"]]), account_id=f["account_id"])
                    for f in store.folders],
        "emails": emails,
        "filters": [dict(R.saved_filter_json(f), account_id=f["account_id"])
                    for f in store.filters],
        "rules": [dict(R.rule_json(r), account_id=r["account_id"]) for r in store.rules],
        "split_pane_mode": store.split_pane_mode,
        "oauth_credentials": R.oauth_credentials_json(store.oauth_credentials, True),
        "update_settings": R.update_settings_json(store.update_settings, True),
        "update_check": store.update_check,
        "oauth_pending": store.oauth_pending,
        "oauth_completed": store.oauth_completed,
        "sent": store.sent,
    }
