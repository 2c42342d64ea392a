#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""host_cffi.py: seals and opens the known passwords through
libRAZoDaRuvi.so.1 with cffi in ABI mode (no compiler needed), and checks
that each failure reads as one.

    python3 host_cffi.py KNOWN_FILE

KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its sealed
text) and "malformed TEXT" or "foreign TEXT" (a text the checked open must
refuse so); the tests write it for the tests' seed. The cdef is
razodaruvi_ffi.h's, which ffi.cdef(open(...).read()) also takes as it is.
ffi.dlopen is given the
library's runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for
on the system's library path (libRAZoDaRuvi.so exists only in a development
install). Against the build tree's test copy, from the project's root, with a
Python that has cffi (Debian: python3-cffi, for /usr/bin/python3):

    LD_LIBRARY_PATH=build/tests/hosts/lib \\
        /usr/bin/python3 examples/hosts/python/host_cffi.py known.txt

LD_LIBRARY_PATH stands in for the system's library path here (the test does
the same); with an installed library no variable is needed. On 32-bit
Windows, cdecl is cffi's default; for RAZoDaRuvi.dll built with stdcall,
declare each function "bool __stdcall VUDOV_...(...)".
"""
import sys

import contract
from contract import OPENED_BUFFER_SIZE, SEALED_BUFFER_SIZE, c_string
import selfcheck

from cffi import FFI

ffi = FFI()
ffi.cdef("""
bool VUDOV_Encrypt(const char* password, char* out, int outSize);
bool VUDOV_Decrypt(const char* sealed, char* out, int outSize);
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


def open_checked(sealed):
    """("ok", password str), ("malformed", None) or ("foreign", None)."""
    return contract.open_checked(sealed, seal, open_)


def raw(export, data, size, room):
    """For the self-check: export called on data (None: NULL) with size and
    an out of room bytes of b"x" (None: NULL)."""
    out = ffi.NULL
    if room is not None:
        out = ffi.new("char[]", room)
        ffi.memmove(out, b"x" * room, room)
    function = library.VUDOV_Encrypt if export == "encrypt" else library.VUDOV_Decrypt
    ok = function(ffi.NULL if data is None else data, out, size)
    return ok, None if room is None else ffi.buffer(out)[:]


if __name__ == "__main__":
    sys.exit(selfcheck.run("python cffi", seal, open_, raw, sys.argv))
