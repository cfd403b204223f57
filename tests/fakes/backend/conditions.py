"""Evaluation of saved-search conditions against messages.

Text comparisons ignore letter case. A condition whose field, operator or value makes no sense
(an unknown field, a date operator on a text field, a date that does not read) selects nothing."""

import datetime
import re

from store import parse_rfc3339

TEXT_FIELDS = {"from", "from_name", "to", "subject", "body"}
FLAG_FIELDS = {"is_read": "is_read", "is_flagged": "is_flagged",
               "has_attachments": "has_attachments"}
DATE_RE = re.compile(r"^\d{4}-\d{2}-\d{2}$")


def _texts(email, field):
    """The texts a text condition looks at; a list condition holds when any of them does."""
    if field == "from":
        return [email["from"]["address"]]
    if field == "from_name":
        return [email["from"]["name"] or ""]
    if field == "to":
        out = []
        for a in email["to"]:
            out.append(a["address"])
            if a["name"]:
                out.append(a["name"])
        return out
    if field == "subject":
        return [email["subject"]]
    return [t for t in (email["body_text"], email["body_html"]) if t is not None]


def _text_holds(email, field, op, value):
    v = value.casefold()
    texts = [t.casefold() for t in _texts(email, field)]
    if op == "contains":
        return any(v in t for t in texts)
    if op == "not_contains":
        return not any(v in t for t in texts)
    if op == "is":
        return any(v == t for t in texts)
    if op == "is_not":
        return not any(v == t for t in texts)
    return False


def _date_holds(email, op, value):
    if not DATE_RE.match(value):
        return False
    try:
        wanted = datetime.date.fromisoformat(value)
    except ValueError:
        return False
    when = parse_rfc3339(email["date"])
    if when is None:
        return False
    # The calendar day as the sender's clock showed it, which is what the list displays.
    day = when.date()
    if op == "before":
        return day < wanted
    if op == "after":
        return day > wanted
    if op == "is":
        return day == wanted
    return False


def _flag_holds(email, field, op, value):
    if value not in ("true", "false"):
        return False
    actual = bool(email["attachments"]) if field == "has_attachments" else email[field]
    if op == "is":
        return actual == (value == "true")
    if op == "is_not":
        return actual != (value == "true")
    return False


def holds(email, condition):
    field, op, value = condition["field"], condition["operator"], condition["value"]
    if field in TEXT_FIELDS:
        return _text_holds(email, field, op, value)
    if field == "date":
        return _date_holds(email, op, value)
    if field in FLAG_FIELDS:
        return _flag_holds(email, field, op, value)
    return False


def matches(email, match_type, conditions):
    """"all": every condition holds (so no condition selects every message); "any": at least
    one holds (so no condition selects nothing)."""
    results = (holds(email, c) for c in conditions)
    if match_type == "any":
        return any(results)
    return all(results)
