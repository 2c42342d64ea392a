#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A build's tool seals, byte for byte, what openssl computes.

Usage: cross_seal_test.py SEED_FILE LIBRARY EMULATOR... -- TOOL

Seals passwords of every length from 1 to 18 bytes, more of them at the block
boundaries, with every byte value but NUL, LF and CR, through TOOL run by the
EMULATOR command (none for a native build) with the library LIBRARY (built
with SEED_FILE's seed; "-" for the one the tool loads by default), and
compares each sealed text with the one the build machine's openssl computes;
then opens them again. Run on each emulated processor
(QEMU_CPU), it shows that every cipher path seals the same texts; with the
build's own library and the seed file its configure named, that the library
has that file's seed, so that every build of a checkout agrees.
"""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
from sealed_reference import key_bytes, seal  # noqa: E402 (found through the path above)


def passwords() -> list[bytes]:
    rng = random.Random(20251224)
    binary = [b for b in range(1, 256) if b not in (10, 13)]
    result = []
    for n in range(1, 19):
        for _ in range(20 if n in (15, 16, 17) else 8):
            result.append(bytes(rng.choice(binary) for _ in range(n)))
    return result


def main() -> int:
    seed_file, library = sys.argv[1], sys.argv[2]
    split = sys.argv.index("--")
    emulator, tool = sys.argv[3:split], sys.argv[split + 1]
    # Any bytes: the passwords are not all text.
    run = emulator + [tool, "--any-bytes"] + ([] if library == "-" else ["--library", library])
    key = key_bytes(seed_file)
    given = passwords()
    lines = b"".join(p + b"\n" for p in given)
    sealed = subprocess.run(run + ["seal"], input=lines, stdout=subprocess.PIPE,
                            check=True).stdout.splitlines()
    failures = [p.hex() for p, s in zip(given, sealed) if s != seal(p, key)]
    if len(sealed) != len(given) or failures:
        print(f"{len(sealed)} sealed texts for {len(given)} passwords; sealed otherwise than "
              f"openssl computes: {failures[:5]}")
        return 1
    opened = subprocess.run(run + ["open"], input=b"".join(s + b"\n" for s in sealed),
                            stdout=subprocess.PIPE, check=True).stdout
    if opened != lines:
        print("the sealed texts do not open to the passwords")
        return 1
    print(f"{len(given)} passwords: the sealed texts openssl computes, and back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
