"""The 39 back-end functions: their paths, argument lists and what each does to the store."""

import base64
import binascii
import json
import urllib.parse

import conditions
import records as R
import signin_bridge
from store import ApiError, parse_rfc3339

MODULES = {
    "emails": 1700402956567874211,
    "folders": 3299543958142792303,
    "filters": 4338255774967571808,
    "rules": 1157023945195841082,
    "accounts": 15611410262638648859,
    "oauth": 1024594664389460135,
    "app_settings": 15711222786688919030,
    "updates": 17007201001149420864,
}

# Answered with an empty 200 body.
UNIT = object()

SPLIT_PANE_MODES = ("off", "horizontal", "vertical")
MATCH_TYPES = ("all", "any")
OAUTH_REDIRECT = "http://localhost:8080/oauth/callback"


# -- emails ----------------------------------------------------------------------------------

def _sort_key(column):
    def by_name_or_address(a):
        return (a["name"] if a["name"] is not None else a["address"]).lower()

    if column == "from":
        return lambda e: by_name_or_address(e["from"])
    if column == "to":
        return lambda e: by_name_or_address(e["to"][0]) if e["to"] else ""
    if column == "subject":
        return lambda e: e["subject"].lower()

    def by_date(e):
        # By instant, so dates written with different offsets still sort in time order.
        when = parse_rfc3339(e["date"])
        return (0, when.timestamp(), "") if when is not None else (1, 0.0, e["date"])

    return by_date


def _newest_first(emails):
    return sorted(sorted(emails, key=lambda e: e["id"]), key=_sort_key("date"), reverse=True)


def _folder_emails(store, account_id, folder_id):
    store.account(account_id)
    return [e for e in store.emails.values()
            if e["folder_id"] == folder_id and e["account_id"] == account_id]


def list_emails(store, a):
    rows = sorted(_folder_emails(store, a["account_id"], a["folder_id"]), key=lambda e: e["id"])
    # Stable: equal keys keep id order in both directions.
    rows.sort(key=_sort_key(a["sort_column"]), reverse=not a["sort_asc"])
    start = (max(a["page"], 1) - 1) * a["per_page"]
    return [R.email_summary_json(e) for e in rows[start:start + a["per_page"]]]


def list_all_emails(store, a):
    return [R.email_summary_json(e)
            for e in _newest_first(_folder_emails(store, a["account_id"], a["folder_id"]))]


def get_email(store, a):
    e = store.email(a["account_id"], a["email_id"])
    # Fetching the whole message sets its seen flag, as an IMAP body fetch does.
    e["is_read"] = True
    return R.email_json(e)


def delete_email(store, a):
    e = store.email(a["account_id"], a["email_id"])
    trash = store.folder_of_type(a["account_id"], "Trash")
    if trash is None or e["folder_id"] == trash["id"]:
        store.remove_email(e["id"])
    else:
        e["uid"] = store.next_uid(trash["id"])
        e["folder_id"] = trash["id"]
    return UNIT


def list_attachments(store, a):
    e = store.email(a["account_id"], a["email_id"])
    return [R.attachment_meta_json(store.attachments[i]) for i in e["attachments"]]


def get_attachment_with_data(store, a):
    att = store.attachments.get(a["attachment_id"])
    if att is None or store.emails[att["email_id"]]["account_id"] != a["account_id"]:
        raise ApiError(f"Attachment not found: {a['attachment_id']}")
    return R.attachment_with_data_json(att)


def set_flag(store, a):
    e = store.email(a["account_id"], a["email_id"])
    if a["flag"] == "flagged":
        e["is_flagged"] = a["value"]
    elif a["flag"] == "read":
        e["is_read"] = a["value"]
    else:
        raise ApiError(f"Unknown flag: {a['flag']}")
    return UNIT


def move_email(store, a):
    e = store.email(a["account_id"], a["email_id"])
    target = store.folder(a["account_id"], a["target_folder_id"])
    if target["id"] != e["folder_id"]:
        e["uid"] = store.next_uid(target["id"])
        e["folder_id"] = target["id"]
    return UNIT


def send_email(store, a):
    c = a["compose"]
    account = store.account(c["account_id"])
    if not (c["to"] or c["cc"] or c["bcc"]):
        raise ApiError("No recipients: add at least one address")
    decoded = []
    for att in c["attachments"]:
        try:
            data = base64.b64decode(att["content_base64"], validate=True)
        except (binascii.Error, ValueError):
            raise ApiError(f"Invalid attachment data: {att['filename']}") from None
        decoded.append((att["filename"], att["content_type"], data))
    store.sent.append(c)
    sent = store.folder_of_type(account["id"], "Sent")
    if sent is not None:
        store.add_email(
            sent,
            message_id=f"<sent-{store.next_email_id}@{account['email'].split('@')[-1]}>",
            in_reply_to=c["in_reply_to"],
            **{"from": R.address(account["name"], account["email"])},
            to=[R.parse_address_text(t) for t in c["to"]],
            cc=[R.parse_address_text(t) for t in c["cc"]],
            bcc=[R.parse_address_text(t) for t in c["bcc"]],
            subject=c["subject"],
            body_text=c["body"],
            date=store.now_text(),
            is_read=True,
            attachments=decoded,
        )
    return UNIT


# -- folders ---------------------------------------------------------------------------------

def _folder_list(store, account_id):
    store.account(account_id)
    counts = store.counts()
    return [R.folder_json(f, *counts[f["id"]]) for f in store.folders_of(account_id)]


def list_folders(store, a):
    return _folder_list(store, a["account_id"])


def sync_folder(store, a):
    store.account(a["account_id"])
    for f in store.folders_of(a["account_id"]):
        if f["path"] == a["folder_path"]:
            return R.folder_json(f, *store.counts()[f["id"]])
    raise ApiError(f"Folder not found: {a['folder_path']}")


# -- saved searches and rules ----------------------------------------------------------------

def _match_type(value):
    if value not in MATCH_TYPES:
        raise ApiError(f"Invalid match type: {value}")
    return value


def _json_list(text, what, fields):
    try:
        items = json.loads(text)
    except ValueError as e:
        raise ApiError(f"Invalid {what}: {e}") from None
    if not isinstance(items, list):
        raise ApiError(f"Invalid {what}: expected a JSON array")
    out = []
    for item in items:
        if not isinstance(item, dict) or any(not isinstance(item.get(k), str) for k in fields):
            raise ApiError(f"Invalid {what}: each element needs the texts {', '.join(fields)}")
        out.append({k: item[k] for k in fields})
    return out


def _conditions(text):
    return _json_list(text, "conditions", ("field", "operator", "value"))


def _actions(text):
    return _json_list(text, "actions", ("action_type", "value"))


def _saved_filter(store, account_id, filter_id):
    store.account(account_id)
    for f in store.filters:
        if f["id"] == filter_id and f["account_id"] == account_id:
            return f
    raise ApiError(f"Saved search not found: {filter_id}")


def get_filter(store, a):
    return R.saved_filter_json(_saved_filter(store, a["account_id"], a["filter_id"]))


def execute_filter(store, a):
    f = _saved_filter(store, a["account_id"], a["filter_id"])
    found = [e for e in store.emails.values()
             if e["account_id"] == a["account_id"]
             and conditions.matches(e, f["match_type"], f["conditions"])]
    return [R.email_summary_json(e) for e in _newest_first(found)]


def delete_filter(store, a):
    f = _saved_filter(store, a["account_id"], a["filter_id"])
    store.filters.remove(f)
    return UNIT


def create_filter(store, a):
    store.account(a["account_id"])
    f = store.add_filter(a["account_id"], a["name"], _match_type(a["match_type"]),
                         _conditions(a["conditions_json"]))
    return f["id"]


def update_filter(store, a):
    f = _saved_filter(store, a["account_id"], a["filter_id"])
    match_type = _match_type(a["match_type"])
    conds = _conditions(a["conditions_json"])
    f.update(name=a["name"], match_type=match_type, conditions=conds)
    return UNIT


def _rule(store, account_id, rule_id):
    store.account(account_id)
    for r in store.rules:
        if r["id"] == rule_id and r["account_id"] == account_id:
            return r
    raise ApiError(f"Rule not found: {rule_id}")


def list_rules(store, a):
    store.account(a["account_id"])
    rules = [r for r in store.rules if r["account_id"] == a["account_id"]]
    return [R.rule_json(r) for r in sorted(rules, key=lambda r: (r["priority"], r["id"]))]


def get_rule(store, a):
    return R.rule_json(_rule(store, a["account_id"], a["rule_id"]))


def _rule_fields(a):
    return dict(name=a["name"], enabled=a["enabled"], priority=a["priority"],
                match_type=_match_type(a["match_type"]),
                conditions=_conditions(a["conditions_json"]),
                actions=_actions(a["actions_json"]), stop_processing=a["stop_processing"])


def create_rule(store, a):
    store.account(a["account_id"])
    return store.add_rule(a["account_id"], **_rule_fields(a))["id"]


def update_rule(store, a):
    r = _rule(store, a["account_id"], a["rule_id"])
    r.update(_rule_fields(a))
    return UNIT


def delete_rule(store, a):
    store.rules.remove(_rule(store, a["account_id"], a["rule_id"]))
    return UNIT


# -- accounts and sign-in --------------------------------------------------------------------

def list_accounts(store, _a):
    signin_bridge.import_accounts(store)
    return [R.account_json(acc) for acc in store.accounts]


def _account_fields(n):
    if not n["email"].strip():
        raise ApiError("Email address is required")
    return {k: n[k] for k in ("name", "email", "imap_host", "imap_port", "imap_tls", "smtp_host",
                              "smtp_port", "smtp_tls", "username", "auth_method",
                              "oauth_provider")}


def create_account(store, a):
    n = a["account"]
    acc = store.add_account(**_account_fields(n), password=n["password"],
                            oauth_refresh_token=n["oauth_refresh_token"])
    store.add_default_folders(acc["id"])
    return R.account_json(acc)


def update_account(store, a):
    acc = store.account(a["id"])
    n = a["account"]
    acc.update(_account_fields(n))
    # The edit form sends an empty password (and no token) to keep the stored ones.
    if n["password"]:
        acc["password"] = n["password"]
    if n["oauth_refresh_token"] is not None:
        acc["oauth_refresh_token"] = n["oauth_refresh_token"]
    acc["updated_at"] = store.now_text()
    return R.account_json(acc)


def delete_account(store, a):
    store.account(a["id"])
    store.remove_account(a["id"])
    return UNIT


def test_connection(store, a):
    n = a["account"]
    password = n["password"]
    if a["account_id"] is not None:
        stored = store.account(a["account_id"])
        password = password or stored["password"]
    for proto, host, port in (("IMAP", n["imap_host"], n["imap_port"]),
                              ("SMTP", n["smtp_host"], n["smtp_port"])):
        if not host.strip():
            raise ApiError(f"{proto} host is required")
        if host.endswith(".invalid"):
            raise ApiError(f"{proto} error: failed to connect to {host}:{port}: "
                           "Name or service not known")
    if n["auth_method"] == "password" and password == "wrong":
        raise ApiError("IMAP error: authentication failed: Invalid credentials")
    return (f"Connected to IMAP {n['imap_host']}:{n['imap_port']} and "
            f"SMTP {n['smtp_host']}:{n['smtp_port']}")


PROVIDERS = {
    "google": {
        "auth_url": "https://accounts.google.com/o/oauth2/v2/auth",
        "scopes": ["https://mail.google.com/"],
        "id_key": "google_client_id",
        "env": "GOOGLE_CLIENT_ID",
        "imap": ("imap.gmail.com", 993),
        "smtp": ("smtp.gmail.com", 465),
    },
    "microsoft": {
        "auth_url": "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
        "scopes": ["https://outlook.office365.com/IMAP.AccessAsUser.All",
                   "https://outlook.office365.com/SMTP.Send", "offline_access"],
        "id_key": "microsoft_client_id",
        "env": "MICROSOFT_CLIENT_ID",
        "imap": ("outlook.office365.com", 993),
        "smtp": ("smtp.office365.com", 587),
    },
}

OAUTH_DOMAINS = {"gmail.com": "google", "googlemail.com": "google", "outlook.com": "microsoft",
                 "hotmail.com": "microsoft", "live.com": "microsoft",
                 "office365.com": "microsoft"}


def start_oauth_flow(store, a):
    if store.oauth_listener:
        return signin_bridge.forward(store.oauth_listener, "/api/start_oauth_flow"
                                     f"{MODULES['oauth']}", a, store.call_headers)
    p = PROVIDERS.get(a["provider"])
    if p is None:
        raise ApiError(f"Unknown OAuth provider: {a['provider']}")
    client_id = store.oauth_credentials[p["id_key"]]
    if not client_id:
        raise ApiError("Google/Microsoft OAuth not configured. Go to Settings to enter your "
                       f"OAuth credentials, or set the {p['env']} environment variable.")
    state = store.new_token()
    store.oauth_pending[state] = {"provider": a["provider"], "email": a["email"],
                                  "display_name": a["display_name"],
                                  "pkce_verifier": store.new_token(43)}
    store.oauth_order.append(state)
    query = urllib.parse.urlencode([
        ("response_type", "code"), ("client_id", client_id), ("state", state),
        ("code_challenge", store.new_token(43)), ("code_challenge_method", "S256"),
        ("redirect_uri", OAUTH_REDIRECT), ("scope", " ".join(p["scopes"])),
        ("access_type", "offline"), ("prompt", "consent")])
    return f"{p['auth_url']}?{query}"


def complete_oauth(store, state=None, error=None):
    """Ends a pending sign-in as the local listener would; the control API calls this."""
    if state is None:
        pending = [s for s in store.oauth_order if s in store.oauth_pending]
        if not pending:
            raise ValueError("no sign-in is pending")
        state = pending[-1]
    flow = store.oauth_pending.pop(state, None)
    if error is not None:
        store.oauth_completed[state] = {"error": error}
        return {"state": state, "error": error}
    if flow is None:
        raise ValueError(f"no pending sign-in for state {state!r}")
    p = PROVIDERS[flow["provider"]]
    acc = store.add_account(name=flow["display_name"], email=flow["email"],
                            imap_host=p["imap"][0], imap_port=p["imap"][1], imap_tls=True,
                            smtp_host=p["smtp"][0], smtp_port=p["smtp"][1], smtp_tls=True,
                            username=flow["email"], auth_method="oauth2",
                            oauth_provider=flow["provider"],
                            oauth_refresh_token="1//refresh-" + store.new_token(16))
    store.add_default_folders(acc["id"])
    store.oauth_completed[state] = {"account_id": acc["id"]}
    return {"state": state, "account": R.account_json(acc)}


def check_oauth_result(store, a):
    if store.oauth_listener:
        account = signin_bridge.forward(store.oauth_listener, "/api/check_oauth_result"
                                        f"{MODULES['oauth']}", a, store.call_headers)
        signin_bridge.import_accounts(store)
        return account
    outcome = store.oauth_completed.get(a["state"])
    if outcome is None:
        return None
    if "error" in outcome:
        raise ApiError(outcome["error"])
    for acc in store.accounts:
        if acc["id"] == outcome["account_id"]:
            return R.account_json(acc)
    raise ApiError(f"Account not found: {outcome['account_id']}")


def autodiscover_email(store, a):
    email = a["email"].strip()
    local, at, domain = email.rpartition("@")
    if not at or not local or not domain:
        raise ApiError(f"Invalid email address: {a['email']}")
    domain = domain.lower()
    provider = OAUTH_DOMAINS.get(domain)
    if provider is not None:
        p = PROVIDERS[provider]
        return R.discovered_config_json(p["imap"][0], p["imap"][1], True, p["smtp"][0],
                                        p["smtp"][1], True, "oauth2", provider)
    if domain.endswith(".invalid"):
        raise ApiError(f"Could not discover mail settings for {domain}")
    return R.discovered_config_json(f"imap.{domain}", 993, True, f"smtp.{domain}", 587, True,
                                    "password", None)


# -- settings and updates --------------------------------------------------------------------

def get_split_pane_mode(store, _a):
    return store.split_pane_mode


def set_split_pane_mode(store, a):
    if a["mode"] not in SPLIT_PANE_MODES:
        raise ApiError(f"Invalid split pane mode: {a['mode']}")
    store.split_pane_mode = a["mode"]
    return UNIT


def get_oauth_credentials(store, _a):
    return R.oauth_credentials_json(store.oauth_credentials, reveal_secrets=False)


def save_oauth_credentials(store, a):
    creds = a["creds"]
    for key, value in creds.items():
        # An empty secret means "keep the stored one"; ids are taken as given.
        if key.endswith("_secret") and value == "":
            continue
        store.oauth_credentials[key] = value
    return UNIT


def get_update_settings(store, _a):
    return R.update_settings_json(store.update_settings, reveal_token=False)


def save_update_settings(store, a):
    s = dict(a["settings"])
    if s["token"] == "":
        s["token"] = store.update_settings["token"]
    store.update_settings = s
    return UNIT


def check_for_updates(store, _a):
    if store.update_check is None:
        raise ApiError("Update check failed: no release information")
    now = store.now_text()
    store.update_settings["last_checked_at"] = now
    return R.update_check_json(dict(store.update_check, checked_at=now))


def apply_update(store, _a):
    u = store.update_check
    if u is None or not u["has_update"]:
        raise ApiError("No update available")
    u["current_version"] = u["latest_version"]
    u["has_update"] = False
    return u["latest_version"]


# -- the table -------------------------------------------------------------------------------

ACCOUNT = [("account_id", "text")]
EMAIL = [("account_id", "text"), ("email_id", "i64")]
FILTER = [("account_id", "text"), ("filter_id", "i64")]
RULE = [("account_id", "text"), ("rule_id", "i64")]
RULE_FIELDS = [("name", "text"), ("enabled", "bool"), ("priority", "i64"), ("match_type", "text"),
               ("conditions_json", "text"), ("actions_json", "text"),
               ("stop_processing", "bool")]

FUNCTIONS = [
    ("emails", "list_emails", [("account_id", "text"), ("folder_id", "i64"), ("page", "u32"),
                               ("per_page", "u32"), ("sort_column", "text"),
                               ("sort_asc", "bool")], list_emails),
    ("emails", "list_all_emails", [("account_id", "text"), ("folder_id", "i64")],
     list_all_emails),
    ("emails", "get_email", EMAIL, get_email),
    ("emails", "delete_email", EMAIL, delete_email),
    ("emails", "list_attachments", EMAIL, list_attachments),
    ("emails", "get_attachment_with_data", [("account_id", "text"), ("attachment_id", "i64")],
     get_attachment_with_data),
    ("emails", "set_flag", EMAIL + [("flag", "text"), ("value", "bool")], set_flag),
    ("emails", "move_email", EMAIL + [("target_folder_id", "i64")], move_email),
    ("emails", "send_email", [("compose", "ComposeEmail")], send_email),
    ("folders", "list_folders", ACCOUNT, list_folders),
    ("folders", "list_folders_local", ACCOUNT, list_folders),
    ("folders", "sync_all_folders", ACCOUNT, list_folders),
    ("folders", "sync_folder", ACCOUNT + [("folder_path", "text")], sync_folder),
    ("filters", "get_filter", FILTER, get_filter),
    ("filters", "execute_filter", FILTER, execute_filter),
    ("filters", "delete_filter", FILTER, delete_filter),
    ("filters", "create_filter", ACCOUNT + [("name", "text"), ("match_type", "text"),
                                            ("conditions_json", "text")], create_filter),
    ("filters", "update_filter", FILTER + [("name", "text"), ("match_type", "text"),
                                           ("conditions_json", "text")], update_filter),
    ("rules", "list_rules", ACCOUNT, list_rules),
    ("rules", "get_rule", RULE, get_rule),
    ("rules", "create_rule", ACCOUNT + RULE_FIELDS, create_rule),
    ("rules", "update_rule", RULE + RULE_FIELDS, update_rule),
    ("rules", "delete_rule", RULE, delete_rule),
    ("accounts", "list_accounts", [], list_accounts),
    ("accounts", "create_account", [("account", "NewAccount")], create_account),
    ("accounts", "update_account", [("id", "text"), ("account", "NewAccount")], update_account),
    ("accounts", "delete_account", [("id", "text")], delete_account),
    ("accounts", "test_connection", [("account", "NewAccount"), ("account_id", "opt_text")],
     test_connection),
    ("oauth", "start_oauth_flow", [("provider", "text"), ("email", "text"),
                                   ("display_name", "text")], start_oauth_flow),
    ("oauth", "autodiscover_email", [("email", "text")], autodiscover_email),
    ("oauth", "check_oauth_result", [("state", "text")], check_oauth_result),
    ("app_settings", "get_split_pane_mode", [], get_split_pane_mode),
    ("app_settings", "set_split_pane_mode", [("mode", "text")], set_split_pane_mode),
    ("app_settings", "get_oauth_credentials", [], get_oauth_credentials),
    ("app_settings", "save_oauth_credentials", [("creds", "OAuthCredentials")],
     save_oauth_credentials),
    ("updates", "check_for_updates", [], check_for_updates),
    ("updates", "apply_update", [], apply_update),
    ("updates", "get_update_settings", [], get_update_settings),
    ("updates", "save_update_settings", [("settings", "UpdateSettings")], save_update_settings),
]

# path -> (name, argument schema, handler)
BY_PATH = {f"/api/{name}{MODULES[module]}": (name, schema, handler)
           for module, name, schema, handler in FUNCTIONS}
NAMES = {name for _m, name, _s, _h in FUNCTIONS}
