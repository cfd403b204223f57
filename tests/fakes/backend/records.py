"""JSON forms of the records the back end answers with, keys in field order."""

import base64


def address(name, addr):
    return {"name": name, "address": addr}


def address_json(a):
    return {"name": a["name"], "address": a["address"]}


def email_summary_json(e):
    return {
        "id": e["id"],
        "uid": e["uid"],
        "from": address_json(e["from"]),
        "to": [address_json(a) for a in e["to"]],
        "subject": e["subject"],
        "date": e["date"],
        "is_read": e["is_read"],
        "is_flagged": e["is_flagged"],
        "has_attachments": bool(e["attachments"]),
    }


def email_json(e):
    return {
        "id": e["id"],
        "folder_id": e["folder_id"],
        "uid": e["uid"],
        "message_id": e["message_id"],
        "in_reply_to": e["in_reply_to"],
        "from": address_json(e["from"]),
        "to": [address_json(a) for a in e["to"]],
        "cc": [address_json(a) for a in e["cc"]],
        "bcc": [address_json(a) for a in e["bcc"]],
        "subject": e["subject"],
        "body_text": e["body_text"],
        "body_html": e["body_html"],
        "date": e["date"],
        "is_read": e["is_read"],
        "is_flagged": e["is_flagged"],
        "is_draft": e["is_draft"],
        "has_attachments": bool(e["attachments"]),
    }


def folder_json(f, total, unread):
    return {
        "id": f["id"],
        "name": f["name"],
        "path": f["path"],
        "folder_type": f["folder_type"],
        "total_count": total,
        "unread_count": unread,
    }


def attachment_meta_json(a):
    return {
        "id": a["id"],
        "email_id": a["email_id"],
        "filename": a["filename"],
        "content_type": a["content_type"],
        "size": len(a["data"]),
    }


def attachment_with_data_json(a):
    return [base64.b64encode(a["data"]).decode("ascii"), a["filename"], a["content_type"]]


def account_json(a):
    return {
        "id": a["id"],
        "name": a["name"],
        "email": a["email"],
        "imap_host": a["imap_host"],
        "imap_port": a["imap_port"],
        "imap_tls": a["imap_tls"],
        "smtp_host": a["smtp_host"],
        "smtp_port": a["smtp_port"],
        "smtp_tls": a["smtp_tls"],
        "username": a["username"],
        "auth_method": a["auth_method"],
        "oauth_provider": a["oauth_provider"],
        "created_at": a["created_at"],
        "updated_at": a["updated_at"],
    }


def condition_json(c):
    return {"field": c["field"], "operator": c["operator"], "value": c["value"]}


def action_json(a):
    return {"action_type": a["action_type"], "value": a["value"]}


def saved_filter_json(f):
    return {
        "id": f["id"],
        "name": f["name"],
        "match_type": f["match_type"],
        "conditions": [condition_json(c) for c in f["conditions"]],
        "created_at": f["created_at"],
    }


def rule_json(r):
    return {
        "id": r["id"],
        "name": r["name"],
        "enabled": r["enabled"],
        "priority": r["priority"],
        "match_type": r["match_type"],
        "conditions": [condition_json(c) for c in r["conditions"]],
        "actions": [action_json(a) for a in r["actions"]],
        "stop_processing": r["stop_processing"],
        "created_at": r["created_at"],
    }


def discovered_config_json(imap_host, imap_port, imap_tls, smtp_host, smtp_port, smtp_tls,
                           auth_method, oauth_provider):
    return {
        "imap_host": imap_host,
        "imap_port": imap_port,
        "imap_tls": imap_tls,
        "smtp_host": smtp_host,
        "smtp_port": smtp_port,
        "smtp_tls": smtp_tls,
        "auth_method": auth_method,
        "oauth_provider": oauth_provider,
    }


def oauth_credentials_json(c, reveal_secrets):
    # Secrets go back empty: the settings page only ever sends a new one.
    return {
        "google_client_id": c["google_client_id"],
        "google_client_secret": c["google_client_secret"] if reveal_secrets else "",
        "microsoft_client_id": c["microsoft_client_id"],
        "microsoft_client_secret": c["microsoft_client_secret"] if reveal_secrets else "",
    }


def update_settings_json(s, reveal_token):
    return {
        "enabled": s["enabled"],
        "auto_apply": s["auto_apply"],
        "base_url": s["base_url"],
        "train": s["train"],
        "token": s["token"] if reveal_token else "",
        "check_interval_hours": s["check_interval_hours"],
        "last_checked_at": s["last_checked_at"],
    }


def update_check_json(u):
    return {
        "current_version": u["current_version"],
        "latest_version": u["latest_version"],
        "latest_name": u["latest_name"],
        "published_at": u["published_at"],
        "release_notes": u["release_notes"],
        "asset_name": u["asset_name"],
        "has_update": u["has_update"],
        "checked_at": u["checked_at"],
    }


def parse_address_text(text):
    """Reads "Name <addr>" or a bare address, as the compose view writes recipients."""
    t = text.strip()
    if t.endswith(">") and "<" in t:
        i = t.rfind("<")
        name = t[:i].strip()
        if len(name) >= 2 and name[0] == '"' and name[-1] == '"':
            name = name[1:-1]
        return address(name, t[i + 1:-1].strip())
    return address(None, t)
