#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""host_ctypes.py: seals and opens the known passwords through
libRAZoDaRuvi.so.1 with ctypes, and checks that each failure reads as one.

    python3 host_ctypes.py KNOWN_FILE

KNOWN_FILE holds lines "HEX SEALED" (a password's bytes in hex and its sealed
text) and "malformed TEXT" or "foreign TEXT" (a text the checked open must
refuse so); the tests write it for the tests' seed. The library is loaded by
its runtime name, libRAZoDaRuvi.so.1, which the dynamic loader looks for on
the system's library path; libRAZoDaRuvi.so exists only in a development
install. ctypes.util.find_library("RAZoDaRuvi") finds an installed library
through ldconfig's cache, but not one in a folder on LD_LIBRARY_PATH.
Against the build tree's test copy, from the project's root:

    LD_LIBRARY_PATH=build/tests/hosts/lib \\
        python3 examples/hosts/python/host_ctypes.py known.txt

LD_LIBRARY_PATH stands in for the system's library path here (the test does
the same); with an installed library no variable is needed. On 32-bit
Windows, load RAZoDaRuvi.dll with ctypes.CDLL when it was built with the cdecl
convention and with ctypes.WinDLL when it was built with stdcall.
"""
import ctypes
import sys

import contract
from contract import OPENED_BUFFER_SIZE, SEALED_BUFFER_SIZE, c_string
import selfcheck

# The result is C's one-byte bool: the default restype, c_int, reads 4 bytes.
# out is POINTER(c_char): a create_string_buffer fits, an immutable bytes does not.
library = ctypes.CDLL("libRAZoDaRuvi.so.1")
VUDOV_Encrypt = library.VUDOV_Encrypt
VUDOV_Encrypt.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char), ctypes.c_int]
VUDOV_Encrypt.restype = ctypes.c_bool
VUDOV_Decrypt = library.VUDOV_Decrypt
VUDOV_Decrypt.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char), ctypes.c_int]
VUDOV_Decrypt.restype = ctypes.c_bool


def seal(password):
    """The sealed text (str) of password, bytes or a str sent as UTF-8;
    None when the password is not 1 to 18 bytes."""
    password = c_string(password)
    out = ctypes.create_string_buffer(SEALED_BUFFER_SIZE)
    if password is None or not VUDOV_Encrypt(password, out, len(out)):
        return None
    return out.value.decode("ascii")


def open_(sealed):
    """The password bytes that sealed (str or bytes) holds; .decode("utf-8")
    gives its text. None when sealed is not a sealed text."""
    sealed = c_string(sealed)
    out = ctypes.create_string_buffer(OPENED_BUFFER_SIZE)
    if sealed is None or not VUDOV_Decrypt(sealed, out, len(out)):
        return None
    return out.value  # up to the first zero byte


def open_checked(sealed):
    """("ok", password str), ("malformed", None) or ("foreign", None)."""
    return contract.open_checked(sealed, seal, open_)


def raw(export, data, size, room):
    """For the self-check: export called on data (None: NULL) with size and
    an out of room bytes of b"x" (None: NULL)."""
    out = None if room is None else ctypes.create_string_buffer(b"x" * room, room)
    function = VUDOV_Encrypt if export == "encrypt" else VUDOV_Decrypt
    return function(data, out, size), None if out is None else out.raw


if __name__ == "__main__":
    sys.exit(selfcheck.run("python ctypes", seal, open_, raw, sys.argv))
