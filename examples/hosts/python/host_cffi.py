#!/usr/bin/env python3
"""host_cffi.py: seals and opens the known passwords through
libRAZoDaRuvi.so.1 with cffi in ABI mode (no compiler needed), and checks
that each failure reads as one.

    python3 host_cffi.py KAT_FILE

KAT_FILE holds lines "HEX SEALED" for the seed the library was built with
(tests/data/sealed_kat.txt, for the tests' seed). ffi.dlopen is given the
library's runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for
on the system's library path (libRAZoDaRuvi.so exists only in a development
install). Against the build tree's test copy, from the project's root, with a
Python that has cffi (Debian: python3-cffi, for /usr/bin/python3):

    LD_LIBRARY_PATH=build/tests/hosts/lib \\
        /usr/bin/python3 examples/hosts/python/host_cffi.py tests/data/sealed_kat.txt

LD_LIBRARY_PATH stands in for the system's library path here (the test does
the same); with an installed library no variable is needed. On 32-bit
Windows, cdecl is cffi's default; for RAZoDaRuvi.dll built with stdcall,
declare each function "bool __stdcall VUDOV_...(...)".
"""
import sys

from cffi import FFI

ffi = FFI()
ffi.cdef("""
    bool VUDOV_Encrypt(const char *password, char *out, int outSize);
    bool VUDOV_Decrypt(const char *sealed, char *out, int outSize);
""")
library = ffi.dlopen("libRAZoDaRuvi.so.1")

SEALED_BUFFER_SIZE = 51  # VUDOV_SEALED_BUFFER_SIZE
OPENED_BUFFER_SIZE = 129  # VUDOV_OPENED_BUFFER_SIZE


def seal(password):
    """The sealed text (str) of password, bytes or a str sent as UTF-8;
    None when the password is not 1 to 18 bytes."""
    if isinstance(password, str):
        password = password.encode("utf-8")
    out = ffi.new("char[]", SEALED_BUFFER_SIZE)  # zero-filled
    # A zero byte would end the C string early: refuse it.
    if b"\0" in password or not library.VUDOV_Encrypt(password, out, len(out)):
        return None
    return ffi.string(out).decode("ascii")


def open_(sealed):
    """The password bytes that sealed (str or bytes) holds; .decode("utf-8")
    gives its text. None when sealed is not a sealed text."""
    if isinstance(sealed, str):
        sealed = sealed.encode("utf-8")
    out = ffi.new("char[]", OPENED_BUFFER_SIZE)
    if b"\0" in sealed or not library.VUDOV_Decrypt(sealed, out, len(out)):
        return None
    return ffi.string(out)  # up to the first zero byte


def marked(size):
    """A char[size] filled with b"x" and no terminator."""
    out = ffi.new("char[]", size)
    ffi.memmove(out, b"x" * size, size)
    return out


checks = failed = 0


def check(ok, what):
    global checks, failed
    checks += 1
    if not ok:
        failed += 1
        print(f"FAILED: {what}", file=sys.stderr)


def main(argv):
    if len(argv) != 2:
        print("usage: host_cffi.py KAT_FILE", file=sys.stderr)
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
        ("seal an empty password", library.VUDOV_Encrypt, b"", SEALED_BUFFER_SIZE),
        ("seal 19 bytes", library.VUDOV_Encrypt, b"0123456789abcdefghi", SEALED_BUFFER_SIZE),
        ("seal 8 bytes into 30 (needs 31)", library.VUDOV_Encrypt, b"passw0rd", 30),
        ("open a wrong tag", library.VUDOV_Decrypt, b"!@#$%&" + hunter2_bytes[6:],
         OPENED_BUFFER_SIZE),
        ("open a text shorter than the tag", library.VUDOV_Decrypt, b"!@#$", OPENED_BUFFER_SIZE),
        ("open hunter2 into 7 (needs 8)", library.VUDOV_Decrypt, hunter2_bytes, 7),
    ]
    for what, function, data, size in failures:
        out = marked(size)
        ok = function(data, out, size)
        raw = ffi.buffer(out)[:]
        check(ok is False and raw == b"x" * size, f"{what}: returned {ok!r}, out {raw!r}")
    out = marked(8)
    ok = library.VUDOV_Decrypt(hunter2_bytes, out, 8)
    raw = ffi.buffer(out)[:]
    check(ok is True and raw == b"hunter2\0", f"open hunter2 into 8: returned {ok!r}, out {raw!r}")

    if failed:
        print(f"python cffi host: {failed} of {checks} checks failed", file=sys.stderr)
        return 1
    print(f"python cffi host: {checks} checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
