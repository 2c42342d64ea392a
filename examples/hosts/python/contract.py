# SPDX-License-Identifier: Apache-2.0
"""What the library's C contract (include/razodaruvi.h) asks of a Python
caller, whichever binding it calls through: out buffers large enough, the
password or sealed text as the bytes of a C string, and the checked open
(docs/hosts.md) over that binding's seal and open_.
"""
import re

SEALED_BUFFER_SIZE = 51  # VUDOV_SEALED_BUFFER_SIZE: any sealed text
OPENED_BUFFER_SIZE = 129  # VUDOV_OPENED_BUFFER_SIZE: anything opening returns

# fullmatch, not match with "$": "$" also matches before a final line ending.
SEALED_FORM = re.compile(r"!@#\$%\^(?:[A-Za-z0-9+/]{21}[AQgw]==|[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=)")
CONTROL = re.compile("[\x00-\x08\x0a-\x1f\x7f-\x9f]")


def c_string(text):
    """text (bytes, or a str sent as UTF-8) as the bytes of a C string; None
    when it holds a zero byte, which would end the C string early, or when it
    is a str that UTF-8 cannot carry (a lone surrogate)."""
    if isinstance(text, str):
        try:
            text = text.encode("utf-8")
        except UnicodeEncodeError:
            return None
    return None if b"\0" in text else text


def open_checked(sealed, seal, open_):
    """("ok", password) for a text sealed under this library's seed, as far
    as can be told, with the password as a str; ("malformed", None) for one
    not in the form sealing gives; ("foreign", None) for one in that form that
    opens to something that is not UTF-8 text or does not seal back to it:
    another seed, or damage."""
    if not isinstance(sealed, str) or not SEALED_FORM.fullmatch(sealed):
        return "malformed", None
    opened = open_(sealed)
    try:
        password = opened.decode("utf-8")  # strict: invalid UTF-8 raises
    except (AttributeError, UnicodeDecodeError):
        return "foreign", None
    if not password or CONTROL.search(password) or seal(opened) != sealed:
        return "foreign", None
    return "ok", password
