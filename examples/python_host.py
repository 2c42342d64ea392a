#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A Python host: loads the library with ctypes, seals a password read from
standard input and opens the sealed text again.

    python_host.py [LIBRARY] < password.txt

LIBRARY defaults to libRAZoDaRuvi.so.1 on the system's library path.

Against the build tree, from the project's root after cmake --build build:

    echo hunter2 | python3 examples/python_host.py build/libRAZoDaRuvi.so.1

Against an install (cmake --install build --prefix PREFIX):

    echo hunter2 | python3 examples/python_host.py PREFIX/lib/libRAZoDaRuvi.so.1
    echo hunter2 | LD_LIBRARY_PATH=PREFIX/lib python3 examples/python_host.py

The
password is read into a mutable buffer that is cleared afterwards; Python
makes no promise that no other copy exists, so a long-lived host should keep
passwords out of str and bytes objects as this one does.
"""
import ctypes
import sys

PASSWORD_MAX = 18  # VUDOV_PASSWORD_MAX
SEALED_BUFFER_SIZE = 51  # VUDOV_SEALED_BUFFER_SIZE
OPENED_BUFFER_SIZE = 129  # VUDOV_OPENED_BUFFER_SIZE


def load(path):
    library = ctypes.CDLL(path)
    for name in ("VUDOV_Encrypt", "VUDOV_Decrypt"):
        function = getattr(library, name)
        function.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int]
        function.restype = ctypes.c_bool
    return library.VUDOV_Encrypt, library.VUDOV_Decrypt


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "libRAZoDaRuvi.so.1"
    try:
        seal, open_ = load(path)
    except OSError as error:
        print(f"python_host: {error}", file=sys.stderr)
        return 3

    # Read one line, byte by byte, into a buffer that can be cleared; one
    # byte more than a password and its CRLF, to see a longer one.
    line = bytearray(PASSWORD_MAX + 3)
    view = memoryview(line)
    length = 0
    while length < len(line) and sys.stdin.buffer.readinto(view[length:length + 1]) == 1:
        length += 1
        if line[length - 1] == ord("\n"):
            break
    end = length
    if end and line[end - 1] == ord("\n"):
        end -= 1
        if end and line[end - 1] == ord("\r"):
            end -= 1
    # A zero-terminated copy in C memory, cleared below.
    password = ctypes.create_string_buffer(len(line) + 1)
    ctypes.memmove(password, (ctypes.c_char * len(line)).from_buffer(line), end)
    has_zero = line.find(0, 0, end) >= 0
    view.release()
    line[:] = bytes(len(line))

    sealed = ctypes.create_string_buffer(SEALED_BUFFER_SIZE)
    opened = ctypes.create_string_buffer(OPENED_BUFFER_SIZE)
    status = 0
    if end == 0 or end > PASSWORD_MAX or has_zero or not seal(password, sealed, len(sealed)):
        print(f"python_host: the password must be 1 to {PASSWORD_MAX} bytes", file=sys.stderr)
        status = 1
    elif not open_(sealed.value, opened, len(opened)) or \
            any(opened[i] != password[i] for i in range(end + 1)):
        print("python_host: the sealed text did not open to the password", file=sys.stderr)
        status = 1
    else:
        print(f"sealed: {sealed.value.decode('ascii')}\nopens to the same password: yes")
    ctypes.memset(password, 0, len(password))
    ctypes.memset(opened, 0, len(opened))
    return status


if __name__ == "__main__":
    sys.exit(main())
