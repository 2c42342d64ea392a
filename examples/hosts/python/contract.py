"""What the library's C contract (include/razodaruvi.h) asks of a Python
caller, whichever binding it calls through: out buffers large enough, and the
password or sealed text as the bytes of a C string.
"""

SEALED_BUFFER_SIZE = 51  # VUDOV_SEALED_BUFFER_SIZE: any sealed text
OPENED_BUFFER_SIZE = 129  # VUDOV_OPENED_BUFFER_SIZE: anything opening returns


def c_string(text):
    """text (bytes, or a str sent as UTF-8) as the bytes of a C string; None
    when it holds a zero byte, which would end the C string early."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    return None if b"\0" in text else text
