"""The fake's in-memory store: accounts, folders, messages, attachments, saved searches, rules
and settings. Folder counts are never stored; they are counted from the messages."""

import datetime
import random
import uuid


class ApiError(Exception):
    """A failed back-end function: answered as an ErrorReply with a non-2xx status."""

    NO_DATA = object()

    def __init__(self, message, status=500, data=NO_DATA):
        super().__init__(message)
        self.message = message
        self.status = status
        self.data = data


def rfc3339(dt):
    return dt.isoformat(timespec="seconds")


def parse_rfc3339(text):
    try:
        return datetime.datetime.fromisoformat(text)
    except (TypeError, ValueError):
        return None


class Store:
    def __init__(self, seed, now=None):
        self.rng = random.Random(seed)
        self.fixed_now = now
        self.accounts = []
        self.folders = []
        self.emails = {}
        self.attachments = {}
        self.filters = []
        self.rules = []
        self.split_pane_mode = "off"
        self.oauth_credentials = {
            "google_client_id": "",
            "google_client_secret": "",
            "microsoft_client_id": "",
            "microsoft_client_secret": "",
        }
        self.update_settings = {
            "enabled": False,
            "auto_apply": False,
            "base_url": "",
            "train": "release",
            "token": "",
            "check_interval_hours": 24,
            "last_checked_at": None,
        }
        self.update_check = None
        self.oauth_pending = {}
        self.oauth_completed = {}
        self.oauth_order = []
        # Where the program's listener runs (the sign-in functions go there) and the
        # settings.db it writes accounts into; see signin_bridge.py.
        self.oauth_listener = None
        self.call_headers = {}  # of the call being answered, names lower-cased
        self.settings_db = None
        self.imported_accounts = set()
        self.sent = []
        self.uid_next = {}
        self.next_email_id = 1
        self.next_folder_id = 1
        self.next_attachment_id = 1
        self.next_filter_id = 1
        self.next_rule_id = 1

    # -- time and ids ------------------------------------------------------------------------

    def now(self):
        if self.fixed_now is not None:
            return self.fixed_now
        return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)

    def now_text(self):
        return rfc3339(self.now())

    def new_uuid(self):
        return str(uuid.UUID(int=self.rng.getrandbits(128), version=4))

    def new_token(self, n=24):
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
        return "".join(self.rng.choice(alphabet) for _ in range(n))

    # -- lookups -----------------------------------------------------------------------------

    def account(self, account_id):
        for a in self.accounts:
            if a["id"] == account_id:
                return a
        raise ApiError(f"Account not found: {account_id}")

    def folders_of(self, account_id):
        return [f for f in self.folders if f["account_id"] == account_id]

    def folder(self, account_id, folder_id):
        for f in self.folders:
            if f["id"] == folder_id and f["account_id"] == account_id:
                return f
        raise ApiError(f"Folder not found: {folder_id}")

    def folder_of_type(self, account_id, folder_type):
        for f in self.folders_of(account_id):
            if f["folder_type"] == folder_type:
                return f
        return None

    def email(self, account_id, email_id):
        e = self.emails.get(email_id)
        if e is None or e["account_id"] != account_id:
            raise ApiError(f"Email not found: {email_id}")
        return e

    def emails_in(self, folder_id):
        return [e for e in self.emails.values() if e["folder_id"] == folder_id]

    def counts(self):
        """(total, unread) per folder id, in one pass over the messages."""
        out = {f["id"]: [0, 0] for f in self.folders}
        for e in self.emails.values():
            c = out.get(e["folder_id"])
            if c is not None:
                c[0] += 1
                if not e["is_read"]:
                    c[1] += 1
        return out

    # -- building ----------------------------------------------------------------------------

    def add_account(self, **fields):
        now = self.now_text()
        a = {
            "id": fields.pop("id", None) or self.new_uuid(),
            "name": "",
            "email": "",
            "imap_host": "",
            "imap_port": 993,
            "imap_tls": True,
            "smtp_host": "",
            "smtp_port": 587,
            "smtp_tls": True,
            "username": "",
            "auth_method": "password",
            "oauth_provider": None,
            "created_at": now,
            "updated_at": now,
            "password": "",
            "oauth_refresh_token": None,
        }
        a.update(fields)
        self.accounts.append(a)
        return a

    def add_folder(self, account_id, name, folder_type, path=None, folder_id=None):
        if folder_id is None:
            folder_id = self.next_folder_id
        self.next_folder_id = max(self.next_folder_id, folder_id + 1)
        f = {
            "id": folder_id,
            "account_id": account_id,
            "name": name,
            "path": name if path is None else path,
            "folder_type": folder_type,
        }
        self.folders.append(f)
        return f

    def next_uid(self, folder_id):
        # UIDs only grow, as on an IMAP server: a removed message's UID is never reused.
        uid = self.uid_next.get(folder_id, 1)
        self.uid_next[folder_id] = uid + 1
        return uid

    def add_email(self, folder, email_id=None, **fields):
        if email_id is None:
            email_id = self.next_email_id
        self.next_email_id = max(self.next_email_id, email_id + 1)
        attachments = fields.pop("attachments", [])
        e = {
            "id": email_id,
            "account_id": folder["account_id"],
            "folder_id": folder["id"],
            "uid": self.next_uid(folder["id"]),
            "message_id": None,
            "in_reply_to": None,
            "from": {"name": None, "address": "sender@example.com"},
            "to": [],
            "cc": [],
            "bcc": [],
            "subject": "",
            "body_text": None,
            "body_html": None,
            "date": self.now_text(),
            "is_read": False,
            "is_flagged": False,
            "is_draft": False,
            "attachments": [],
        }
        e.update(fields)
        self.emails[email_id] = e
        for filename, content_type, data in attachments:
            self.add_attachment(e, filename, content_type, data)
        return e

    def add_attachment(self, email, filename, content_type, data):
        a = {
            "id": self.next_attachment_id,
            "email_id": email["id"],
            "filename": filename,
            "content_type": content_type,
            "data": data,
        }
        self.next_attachment_id += 1
        self.attachments[a["id"]] = a
        email["attachments"].append(a["id"])
        return a

    def remove_email(self, email_id):
        e = self.emails.pop(email_id)
        for aid in e["attachments"]:
            self.attachments.pop(aid, None)

    def remove_folder(self, folder_id):
        for e in self.emails_in(folder_id):
            self.remove_email(e["id"])
        self.folders = [f for f in self.folders if f["id"] != folder_id]

    def remove_account(self, account_id):
        for f in self.folders_of(account_id):
            self.remove_folder(f["id"])
        self.accounts = [a for a in self.accounts if a["id"] != account_id]
        self.filters = [f for f in self.filters if f["account_id"] != account_id]
        self.rules = [r for r in self.rules if r["account_id"] != account_id]

    def add_default_folders(self, account_id):
        """The folders a freshly connected account shows before its first full sync."""
        for name, kind in (("INBOX", "Inbox"), ("Sent", "Sent"), ("Drafts", "Drafts"),
                           ("Trash", "Trash")):
            self.add_folder(account_id, name, kind)

    def add_filter(self, account_id, name, match_type, conditions, created_at=None, filter_id=None):
        if filter_id is None:
            filter_id = self.next_filter_id
        self.next_filter_id = max(self.next_filter_id, filter_id + 1)
        f = {
            "id": filter_id,
            "account_id": account_id,
            "name": name,
            "match_type": match_type,
            "conditions": conditions,
            "created_at": created_at or self.now_text(),
        }
        self.filters.append(f)
        return f

    def add_rule(self, account_id, name, enabled, priority, match_type, conditions, actions,
                 stop_processing, created_at=None, rule_id=None):
        if rule_id is None:
            rule_id = self.next_rule_id
        self.next_rule_id = max(self.next_rule_id, rule_id + 1)
        r = {
            "id": rule_id,
            "account_id": account_id,
            "name": name,
            "enabled": enabled,
            "priority": priority,
            "match_type": match_type,
            "conditions": conditions,
            "actions": actions,
            "stop_processing": stop_processing,
            "created_at": created_at or self.now_text(),
        }
        self.rules.append(r)
        return r
