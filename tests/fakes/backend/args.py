"""Reading the JSON arguments of a back-end function strictly, so a client that sends a wrong
key, type or range fails loudly instead of being served by luck."""

import json

from store import ApiError

I64 = (-(2**63), 2**63 - 1)
I32 = (-(2**31), 2**31 - 1)
U32 = (0, 2**32 - 1)

RECORDS = {
    "NewAccount": [("name", "text"), ("email", "text"), ("imap_host", "text"),
                   ("imap_port", "i32"), ("imap_tls", "bool"), ("smtp_host", "text"),
                   ("smtp_port", "i32"), ("smtp_tls", "bool"), ("username", "text"),
                   ("password", "text"), ("auth_method", "text"), ("oauth_provider", "opt_text"),
                   ("oauth_refresh_token", "opt_text")],
    "ComposeEmail": [("account_id", "text"), ("to", "text_list"), ("cc", "text_list"),
                     ("bcc", "text_list"), ("subject", "text"), ("body", "text"),
                     ("in_reply_to", "opt_text"), ("attachments", "ComposeAttachment_list")],
    "ComposeAttachment": [("filename", "text"), ("content_type", "text"),
                          ("content_base64", "text")],
    "OAuthCredentials": [("google_client_id", "text"), ("google_client_secret", "text"),
                         ("microsoft_client_id", "text"), ("microsoft_client_secret", "text")],
    "UpdateSettings": [("enabled", "bool"), ("auto_apply", "bool"), ("base_url", "text"),
                       ("train", "text"), ("token", "text"), ("check_interval_hours", "i32"),
                       ("last_checked_at", "opt_text")],
}


def args_error(detail):
    return ApiError(f"error deserializing server function arguments: {detail}", status=400,
                    data={"Args": detail})


def _no_duplicates(pairs):
    out = {}
    for k, v in pairs:
        if k in out:
            raise ValueError(f"duplicate field `{k}`")
        out[k] = v
    return out


def _int_in(value, bounds, kind, where):
    if isinstance(value, bool) or not isinstance(value, int):
        raise args_error(f"invalid type for `{where}`: expected {kind}")
    if not bounds[0] <= value <= bounds[1]:
        raise args_error(f"invalid value for `{where}`: {value}, expected {kind}")
    return value


def check(value, kind, where):
    if kind == "text":
        if not isinstance(value, str):
            raise args_error(f"invalid type for `{where}`: expected a string")
        return value
    if kind == "opt_text":
        if value is not None and not isinstance(value, str):
            raise args_error(f"invalid type for `{where}`: expected a string or null")
        return value
    if kind == "bool":
        if not isinstance(value, bool):
            raise args_error(f"invalid type for `{where}`: expected a boolean")
        return value
    if kind == "i64":
        return _int_in(value, I64, "i64", where)
    if kind == "i32":
        return _int_in(value, I32, "i32", where)
    if kind == "u32":
        return _int_in(value, U32, "u32", where)
    if kind.endswith("_list"):
        if not isinstance(value, list):
            raise args_error(f"invalid type for `{where}`: expected a sequence")
        inner = kind[:-5]
        return [check(v, inner, f"{where}[{i}]") for i, v in enumerate(value)]
    if kind in RECORDS:
        return record(value, RECORDS[kind], kind, where)
    raise AssertionError(kind)


def record(obj, fields, name, where):
    if not isinstance(obj, dict):
        raise args_error(f"invalid type for `{where}`: expected struct {name}")
    out = {}
    for key, kind in fields:
        if key not in obj:
            # Optional fields too: the client always writes them, as null when none.
            raise args_error(f"missing field `{key}` in `{where}`")
        out[key] = check(obj[key], kind, f"{where}.{key}")
    return out


def read(body, schema):
    """The argument object of a request body. A function without arguments takes any body."""
    if not schema:
        return {}
    if not body:
        raise args_error("EOF while parsing a value at line 1 column 0")
    try:
        obj = json.loads(body.decode("utf-8"), object_pairs_hook=_no_duplicates)
    except UnicodeDecodeError as e:
        raise args_error(f"body is not UTF-8: {e}") from None
    except ValueError as e:
        raise args_error(str(e)) from None
    if not isinstance(obj, dict):
        raise args_error("invalid type: expected a map of arguments")
    out = {}
    for key, kind in schema:
        if key not in obj:
            raise args_error(f"missing field `{key}`")
        out[key] = check(obj[key], kind, key)
    return out
