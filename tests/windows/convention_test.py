#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The 32-bit razodaruvi.exe with a DLL of either calling convention: the
tool of this build seals, opens and reseals with this build's test DLL and
with the test DLL of the build of the other convention, which ctest names in
RAZODARUVI_OTHER_CONVENTION_LIB. Both DLLs have the test seed, so that every
sealed text is the one openssl computes.
"""
import os

from tool_harness import ENV, TEST_LIB, ToolCase, main, test_seal
from tool_test import run, windows_path

OTHER_LIB = ENV.get("RAZODARUVI_OTHER_CONVENTION_LIB", "")
PASSWORDS = [b"a", b"hunter2", b"0123456789abcdef", b"0123456789abcdefgh", "密码".encode()]


class EitherConvention(ToolCase):
    def setUp(self):
        self.assertTrue(os.path.isfile(OTHER_LIB),
                        f"{OTHER_LIB}: build the other convention's DLL first")
        self.libraries = {"this build's DLL": TEST_LIB, "the other convention's DLL": OTHER_LIB}

    def test_seal_then_open_with_each_dll(self):
        sealed = b"".join(test_seal(p) + b"\n" for p in PASSWORDS)
        for name, library in self.libraries.items():
            with self.subTest(library=name):
                result = run(["seal"], b"".join(p + b"\n" for p in PASSWORDS), library=library)
                self.assertEqual((result.returncode, result.stdout), (0, sealed), result.stderr)
                result = run(["open"], sealed, library=library)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, b"".join(p + b"\n" for p in PASSWORDS))

    def test_reseal_from_each_dll_with_the_other(self):
        # Opened with one DLL and sealed with the other in one process: both
        # calls, one after the other, in either order.
        original = b"".join(b"key%d = " % i + test_seal(p) + b"\r\n" for i, p in enumerate(PASSWORDS))
        path = self.write_file(self.make_dir(), "app.conf", original)
        for old, new in [(TEST_LIB, OTHER_LIB), (OTHER_LIB, TEST_LIB)]:
            with self.subTest(old=old, new=new):
                result = run(["reseal", "--from", windows_path(old), windows_path(path)],
                             library=new)
                self.assertEqual((result.returncode, result.stdout), (0, original), result.stderr)


if __name__ == "__main__":
    main("convention_test.py")
