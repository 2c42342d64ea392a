"""The checks both Python hosts make, given their seal, open_ and a raw call.

run(name, seal, open_, raw, argv) checks every row of the KAT_FILE argv[1]
(lines "HEX SEALED": seal gives the text, open_ gives the bytes back), "密码"
through Python's own str, and that each failure returns False with out left
as it was. raw(export, data, size) calls export ("encrypt" or "decrypt") on
data with an out of size bytes filled with b"x", and returns the result and
the bytes of out afterwards.
"""
import sys

from contract import OPENED_BUFFER_SIZE, SEALED_BUFFER_SIZE


def run(name, seal, open_, raw, argv):
    checks = failed = 0

    def check(ok, what):
        nonlocal checks, failed
        checks += 1
        if not ok:
            failed += 1
            print(f"FAILED: {what}", file=sys.stderr)

    if len(argv) != 2:
        print(f"usage: {argv[0]} KAT_FILE", file=sys.stderr)
        return 2
    known = {}  # password hex -> sealed text
    with open(argv[1], encoding="ascii") as lines:
        for number, line in enumerate(lines, 1):
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            try:
                hex_password, sealed_text = fields
                password = bytes.fromhex(hex_password)
            except ValueError:
                check(False, f"{argv[1]}:{number}: not a line HEX SEALED: {line!r}")
                continue
            sealed = seal(password)
            check(sealed == sealed_text, f"seal {hex_password}: got {sealed!r}")
            opened = open_(sealed_text)
            check(opened == password, f"open {sealed_text}: got {opened!r}")
            known[hex_password] = sealed_text
    hunter2, secret = known.get("68756e74657232", ""), known.get("e5af86e7a081", "")
    check(hunter2 and secret, f"{argv[1]} lacks the rows for hunter2 and 密码")

    # Through Python's own str: seal encodes "密码" to UTF-8, e5af86e7a081.
    sealed = seal("密码")
    check(sealed == secret, f"seal '密码': got {sealed!r}")
    opened = open_(secret)
    text = opened.decode("utf-8", "replace") if opened is not None else None
    check(text == "密码", f"open '密码': got {opened!r}")

    hunter2_bytes = hunter2.encode("ascii")
    failures = [
        ("seal an empty password", "encrypt", b"", SEALED_BUFFER_SIZE),
        ("seal 19 bytes", "encrypt", b"0123456789abcdefghi", SEALED_BUFFER_SIZE),
        ("seal 8 bytes into 30 (needs 31)", "encrypt", b"passw0rd", 30),
        ("open a wrong tag", "decrypt", b"!@#$%&" + hunter2_bytes[6:], OPENED_BUFFER_SIZE),
        ("open a text shorter than the tag", "decrypt", b"!@#$", OPENED_BUFFER_SIZE),
        ("open hunter2 into 7 (needs 8)", "decrypt", hunter2_bytes, 7),
    ]
    for what, export, data, size in failures:
        ok, out = raw(export, data, size)
        check(ok is False and out == b"x" * size, f"{what}: returned {ok!r}, out {out!r}")
    ok, out = raw("decrypt", hunter2_bytes, 8)
    check(ok is True and out == b"hunter2\0", f"open hunter2 into 8: returned {ok!r}, out {out!r}")

    if failed:
        print(f"{name} host: {failed} of {checks} checks failed", file=sys.stderr)
        return 1
    print(f"{name} host: {checks} checks passed")
    return 0
