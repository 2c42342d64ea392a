#!/usr/bin/env python3
"""host_ctypes.py: seals and opens the known passwords through
libRAZoDaRuvi.so.1 with ctypes, and checks that each failure reads as one.

    python3 host_ctypes.py KAT_FILE

KAT_FILE holds lines "HEX SEALED" for the seed the library was built with
(tests/data/sealed_kat.txt, for the tests' seed). The library is loaded by its
runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for on the
system's library path; libRAZoDaRuvi.so exists only in a development install,
and ctypes.util.find_library looks for that or for the ldconfig cache, so it
is not used. Against the build tree's test copy, from the project's root:

    LD_LIBRARY_PATH=build/tests/hosts/lib \\
        python3 examples/hosts/python/host_ctypes.py tests/data/sealed_kat.txt

LD_LIBRARY_PATH stands in for the system's library path here (the test does
the same); with an installed library no variable is needed. On 32-bit
Windows, load RAZoDaRuvi.dll with ctypes.CDLL when it was built with the cdecl
convention and with ctypes.WinDLL when it was built with stdcall.
"""
import ctypes
import sys

# The result is C's one-byte bool: the default restype, c_int, reads 4 bytes.
# out is POINTER(c_char): a create_string_buffer fits, an immutable bytes does not.
library = ctypes.CDLL("libRAZoDaRuvi.so.1")
VUDOV_Encrypt = library.VUDOV_Encrypt
VUDOV_Encrypt.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char), ctypes.c_int]
VUDOV_Encrypt.restype = ctypes.c_bool
VUDOV_Decrypt = library.VUDOV_Decrypt
VUDOV_Decrypt.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char), ctypes.c_int]
VUDOV_Decrypt.restype = ctypes.c_bool

SEALED_BUFFER_SIZE = 51  # VUDOV_SEALED_BUFFER_SIZE
OPENED_BUFFER_SIZE = 129  # VUDOV_OPENED_BUFFER_SIZE


def seal(password):
    """The sealed text (str) of password, bytes or a str sent as UTF-8;
    None when the password is not 1 to 18 bytes."""
    if isinstance(password, str):
        password = password.encode("utf-8")
    out = ctypes.create_string_buffer(SEALED_BUFFER_SIZE)
    # A zero byte would end the C string early: refuse it.
    if b"\0" in password or not VUDOV_Encrypt(password, out, len(out)):
        return None
    return out.value.decode("ascii")


def open_(sealed):
    """The password bytes that sealed (str or bytes) holds; .decode("utf-8")
    gives its text. None when sealed is not a sealed text."""
    if isinstance(sealed, str):
        sealed = sealed.encode("utf-8")
    out = ctypes.create_string_buffer(OPENED_BUFFER_SIZE)
    if b"\0" in sealed or not VUDOV_Decrypt(sealed, out, len(out)):
        return None
    return out.value  # up to the first zero byte


checks = failed = 0


def check(ok, what):
    global checks, failed
    checks += 1
    if not ok:
        failed += 1
        print(f"FAILED: {what}", file=sys.stderr)


def main(argv):
    if len(argv) != 2:
        print("usage: host_ctypes.py KAT_FILE", file=sys.stderr)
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

    # Each failure returns False and leaves out as it was (b"x" throughout).
    hunter2_bytes = hunter2.encode("ascii")
    failures = [
        ("seal an empty password", VUDOV_Encrypt, b"", SEALED_BUFFER_SIZE),
        ("seal 19 bytes", VUDOV_Encrypt, b"0123456789abcdefghi", SEALED_BUFFER_SIZE),
        ("seal 8 bytes into 30 (needs 31)", VUDOV_Encrypt, b"passw0rd", 30),
        ("open a wrong tag", VUDOV_Decrypt, b"!@#$%&" + hunter2_bytes[6:], OPENED_BUFFER_SIZE),
        ("open a text shorter than the tag", VUDOV_Decrypt, b"!@#$", OPENED_BUFFER_SIZE),
        ("open hunter2 into 7 (needs 8)", VUDOV_Decrypt, hunter2_bytes, 7),
    ]
    for what, function, data, size in failures:
        out = ctypes.create_string_buffer(b"x" * size, size)  # no terminator added
        ok = function(data, out, size)
        raw = out.raw
        check(ok is False and raw == b"x" * size, f"{what}: returned {ok!r}, out {raw!r}")
    out = ctypes.create_string_buffer(b"x" * 8, 8)
    ok = VUDOV_Decrypt(hunter2_bytes, out, 8)
    raw = out.raw
    check(ok is True and raw == b"hunter2\0", f"open hunter2 into 8: returned {ok!r}, out {raw!r}")

    if failed:
        print(f"python ctypes host: {failed} of {checks} checks failed", file=sys.stderr)
        return 1
    print(f"python ctypes host: {checks} checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
