#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Sealed texts computed with the openssl command-line tool alone, not with
this library: the tests' reference for what a seed's library seals.

Usage: sealed_reference.py [--seed SEED_FILE] [--check TABLE]

Prints the known-answer table for the seed in SEED_FILE (default: the tests'
own, key-seed.txt beside this script), one line per password: its bytes in
hex, a space, its sealed text; sealed_kat.txt holds these lines. With
--check, prints nothing of the table and fails unless the lines of TABLE
that are not comments are exactly these, in this order.

The tool tests import key_bytes and seal from here.
"""
import argparse
import base64
import difflib
import os
import subprocess
import sys

TAG = b"!@#$%^"
TEST_SEED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "key-seed.txt")

# One and two blocks, the block boundaries, UTF-8 of two and three bytes.
PASSWORDS = [b"a", b"hunter2", b"0123456789abcdef", b"0123456789abcdefg", b"0123456789abcdefgh",
             "\u00e9".encode() * 9, "\u5bc6\u7801".encode(), b"passw0rd"]


def key_bytes(seed_file):
    """The AES key a library makes from the 16 characters of a seed file:
    every character up to 0x40 gains 0x40, the others lose 0x20."""
    with open(seed_file, "rb") as f:
        seed = f.read()[:16]
    return bytes(c + 0x40 if c <= 0x40 else c - 0x20 for c in seed)


def seal(password, key):
    """The sealed text of |password| under |key|: the tag, then the Base64 of
    the password zero-padded to whole blocks, AES-128-CBC encrypted with the
    key as the initial vector too."""
    padded = password + bytes(-len(password) % 16)
    cipher = subprocess.run(
        ["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", key.hex(), "-iv", key.hex()],
        input=padded, stdout=subprocess.PIPE, check=True).stdout
    return TAG + base64.b64encode(cipher)


def table(seed_file):
    key = key_bytes(seed_file)
    return [f"{p.hex()} {seal(p, key).decode()}" for p in PASSWORDS]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", default=TEST_SEED)
    parser.add_argument("--check")
    args = parser.parse_args()
    expected = table(args.seed)
    if args.check is None:
        print("\n".join(expected))
        return 0
    with open(args.check) as f:
        rows = [line.rstrip("\n") for line in f if not line.startswith("#")]
    if rows != expected:
        print(f"{args.check} is not what openssl computes:", file=sys.stderr)
        sys.stderr.writelines(difflib.unified_diff(
            [r + "\n" for r in expected], [r + "\n" for r in rows], "openssl", args.check))
        return 1
    print(f"{len(rows)} rows, as openssl computes them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
