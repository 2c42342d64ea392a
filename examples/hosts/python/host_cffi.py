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

from contract import OPENED_BUFFER_SIZE, SEALED_BUFFER_SIZE, c_string
import selfcheck

from cffi import FFI

ffi = FFI()
ffi.cdef("""
    bool VUDOV_Encrypt(const char *password, char *out, int outSize);
    bool VUDOV_Decrypt(const char *sealed, char *out, int outSize);
""")
library = ffi.dlopen("libRAZoDaRuvi.so.1")


def seal(password):
    """The sealed text (str) of password, bytes or a str sent as UTF-8;
    None when the password is not 1 to 18 bytes."""
    password = c_string(password)
    out = ffi.new("char[]", SEALED_BUFFER_SIZE)  # zero-filled
    if password is None or not library.VUDOV_Encrypt(password, out, len(out)):
        return None
    return ffi.string(out).decode("ascii")


def open_(sealed):
    """The password bytes that sealed (str or bytes) holds; .decode("utf-8")
    gives its text. None when sealed is not a sealed text."""
    sealed = c_string(sealed)
    out = ffi.new("char[]", OPENED_BUFFER_SIZE)
    if sealed is None or not library.VUDOV_Decrypt(sealed, out, len(out)):
        return None
    return ffi.string(out)  # up to the first zero byte


def marked(size):
    """A char[size] filled with b"x" and no terminator."""
    out = ffi.new("char[]", size)
    ffi.memmove(out, b"x" * size, size)
    return out


def raw(export, data, size):
    """For the self-check: export called on data and an out of size b"x"."""
    out = marked(size)
    function = library.VUDOV_Encrypt if export == "encrypt" else library.VUDOV_Decrypt
    return function(data, out, size), ffi.buffer(out)[:]


if __name__ == "__main__":
    sys.exit(selfcheck.run("python cffi", seal, open_, raw, sys.argv))
