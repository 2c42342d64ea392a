# SPDX-License-Identifier: Apache-2.0
"""The checks both Python hosts make, given their seal, open_ and a raw call.

run(name, seal, open_, raw, argv) reads KNOWN_FILE, argv[1]: lines "HEX
SEALED" (seal gives the text, open_ and the checked open give the bytes back)
and "malformed TEXT" or "foreign TEXT" (the checked open must refuse the text
so). It seals five passwords through Python's own str, checks that each
failure returns False with out left as it was, and calls from threads.
raw(export, data, size, room) calls export ("encrypt" or "decrypt") on data
(None for NULL) and size, with an out of room bytes filled with b"x", and
returns the result and the bytes of out afterwards; with room None, out is
NULL.
"""
import sys
import threading

from contract import OPENED_BUFFER_SIZE, SEALED_BUFFER_SIZE, open_checked

# Each goes through Python's own str: seal sends its UTF-8 bytes whatever the
# locale says.
PASSWORDS = ["hunter22", "p@ss w0rd!", "Tr0ub4dor&3 horse!", "pässwörd", "密码密码"]


def run(name, seal, open_, raw, argv):
    checks = failed = 0

    def check(ok, what):
        nonlocal checks, failed
        checks += 1
        if not ok:
            failed += 1
            print(f"FAILED: {what}", file=sys.stderr)

    def checked(text):
        return open_checked(text, seal, open_)

    if len(argv) != 2:
        print(f"usage: {argv[0]} KNOWN_FILE", file=sys.stderr)
        return 2
    known, refused = {}, []  # password hex -> sealed text; (status, text)
    with open(argv[1], encoding="utf-8", newline="\n") as lines:
        for line in lines:
            word, _, rest = line.rstrip("\n").partition(" ")
            if word in ("malformed", "foreign"):
                refused.append((word, rest))
            elif rest and not word.startswith("#"):
                known[word] = rest

    for hex_password, sealed_text in known.items():
        password = bytes.fromhex(hex_password)
        sealed = seal(password)
        check(sealed == sealed_text, f"seal {hex_password}: got {sealed!r}")
        opened = open_(sealed_text)
        check(opened == password, f"open {sealed_text}: got {opened!r}")
        status, text = checked(sealed_text)
        check(status == "ok" and text.encode("utf-8") == password,
              f"open_checked {sealed_text}: got {status}")
    for password in PASSWORDS:
        sealed_text = known.get(password.encode("utf-8").hex())
        sealed = seal(password)
        check(sealed_text is not None and sealed == sealed_text, f"seal {password}: got {sealed!r}")
        check(checked(sealed_text) == ("ok", password), f"open_checked {sealed_text}")
    hunter22 = known.get(b"hunter22".hex(), "")
    check(checked(hunter22 + "\n")[0] == "malformed", "open_checked with a line ending")
    for status, text in refused:
        check(checked(text)[0] == status, f"open_checked {text!r}: got {checked(text)[0]}")
    check(len(refused) >= 7, f"{argv[1]} holds {len(refused)} texts to refuse")

    hunter22_bytes = hunter22.encode("ascii")
    failures = [
        ("seal NULL", "encrypt", None, SEALED_BUFFER_SIZE),
        ("seal into 0 bytes", "encrypt", b"hunter22", 0),
        ("seal into -1 bytes", "encrypt", b"hunter22", -1),
        ("seal an empty password", "encrypt", b"", SEALED_BUFFER_SIZE),
        ("seal 19 bytes", "encrypt", b"0123456789abcdefghi", SEALED_BUFFER_SIZE),
        ("seal 8 bytes into 30 (needs 31)", "encrypt", b"hunter22", 30),
        ("open NULL", "decrypt", None, OPENED_BUFFER_SIZE),
        ("open into 0 bytes", "decrypt", hunter22_bytes, 0),
        ("open into -1 bytes", "decrypt", hunter22_bytes, -1),
        ("open a wrong tag", "decrypt", b"!@#$%&" + hunter22_bytes[6:], OPENED_BUFFER_SIZE),
        ("open a text shorter than the tag", "decrypt", b"!@#$", OPENED_BUFFER_SIZE),
        ("open a body too long", "decrypt", b"!@#$%^" + b"A" * 200, OPENED_BUFFER_SIZE),
        ("open hunter22 into 8 (needs 9)", "decrypt", hunter22_bytes, 8),
    ]
    for what, export, data, size in failures:
        # out is as large as the largest; the call is told size.
        ok, out = raw(export, data, size, OPENED_BUFFER_SIZE)
        check(ok is False and out == b"x" * OPENED_BUFFER_SIZE, f"{what}: returned {ok!r}, out {out!r}")
    for export, data in (("encrypt", b"hunter22"), ("decrypt", hunter22_bytes)):
        ok, _ = raw(export, data, OPENED_BUFFER_SIZE, None)
        check(ok is False, f"{export} into NULL: returned {ok!r}")
    ok, out = raw("decrypt", hunter22_bytes, 9, 9)
    check(ok is True and out == b"hunter22\0", f"open hunter22 into 9: returned {ok!r}, out {out!r}")

    # Threads: both bindings let go of the interpreter's lock during a call.
    wrong = [0] * 8

    def calls(index):
        for _ in range(50):
            for password in PASSWORDS:
                sealed_text = known.get(password.encode("utf-8").hex())
                if seal(password) != sealed_text or checked(sealed_text) != ("ok", password):
                    wrong[index] += 1

    threads = [threading.Thread(target=calls, args=(i,)) for i in range(len(wrong))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(wrong == [0] * len(wrong), f"calls from threads: wrong per thread {wrong}")

    if failed:
        print(f"{name} host: {failed} of {checks} checks failed", file=sys.stderr)
        return 1
    print(f"{name} host: {checks} checks passed")
    return 0
