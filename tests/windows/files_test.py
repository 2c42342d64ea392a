#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""razodaruvi.exe and the names and kinds of files Windows has: names that do
not survive conversion, devices, read-only files and a file too large for
the process. Each is refused with a message and exit status 3 (2 for an
argument that is no valid name), and leaves every file as it was and
nothing beside it. And what the tool says on Windows (Wording): no Linux
device names, no unfilled inserts of system messages.

Run through ctest (see CMakeLists.txt); one group with
    files_test.py -v Devices
"""
import os
import subprocess

from tool_harness import ENV, TEST_LIB, ToolCase, main
from tool_test import WINE, run, windows_path

SPAWN_WIDE = ENV.get("RAZODARUVI_SPAWN_WIDE", "")
TOOL = ENV.get("RAZODARUVI_TOOL", "")
MARKED = b"password = SEAL(hunter2)\r\n"


class Devices(ToolCase):
    def test_device_names_are_refused_without_reading(self):
        # Windows reads these names as devices in any folder, whatever the
        # extension, even beside a file of that name; AUX is a serial port,
        # which a read would wait on for ever.
        d = self.make_dir()
        for args in (["check", "aux.yml"], ["check", "nul.conf"], ["rewrite", "--check", "nul.conf"],
                     ["rewrite", "nul.conf"], ["rewrite", "--in-place", "aux.conf"]):
            with self.subTest(args=args):
                self.write_file(d, args[-1], MARKED)
                result = run(args, cwd=d)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertIn(f"{args[-1]}: not a disk file".encode(), result.stderr)
                self.assertEqual(self.read(os.path.join(d, args[-1])), MARKED)
        self.assertEqual(sorted(os.listdir(d)), ["aux.conf", "aux.yml", "nul.conf"])


class ReadOnly(ToolCase):
    def test_read_only_file_is_refused_before_a_temporary_file(self):
        d = self.make_dir()
        path = self.write_file(d, "app.conf", MARKED, 0o444)
        for attempt in range(2):
            result = run(["rewrite", "--in-place", windows_path(path)])
            self.assertEqual(result.returncode, 3, result.stderr)
            self.assertIn(b"app.conf: read-only", result.stderr)
        self.assertEqual(self.read(path), MARKED)
        self.assertEqual(os.listdir(d), ["app.conf"])


class Names(ToolCase):
    def test_lone_surrogate_is_refused_not_turned_into_another_name(self):
        # The name the argument would turn into, with U+FFFD for the lone
        # surrogate, is a file of its own, which must be left alone.
        d = self.make_dir()
        other = self.write_file(d, "\ufffdx.conf", MARKED)
        name = windows_path(d) + "/\\uD800x.conf"
        for args in (["rewrite", "--in-place", name], ["check", name]):
            with self.subTest(args=args):
                result = subprocess.run(
                    WINE + [SPAWN_WIDE, TOOL, "--library", windows_path(TEST_LIB)] + args,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(b"lone surrogate", result.stderr)
        self.assertEqual(self.read(other), MARKED)
        self.assertEqual(os.listdir(d), ["\ufffdx.conf"])

    def test_name_that_is_not_utf8_leaves_both_files_alone(self):
        # Wine gives the program U+FFFD for each byte of a Linux name that is
        # not UTF-8; that name is another file's, here one beside it.
        d = self.make_dir()
        raw = os.path.join(os.fsencode(d), b"\xff\xfe.conf")
        with open(raw, "wb") as f:
            f.write(MARKED)
        lookalike = self.write_file(d, "\ufffd\ufffd.conf", b"other = SEAL(other)\r\n")
        for args in (["rewrite", "--in-place"], ["check"]):
            with self.subTest(args=args):
                command = WINE + [TOOL, "--library", windows_path(TEST_LIB)] + args
                result = subprocess.run([os.fsencode(a) for a in command] + [b"Z:" + raw],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=120)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertIn(b"U+FFFD", result.stderr)
        with open(raw, "rb") as f:
            self.assertEqual(f.read(), MARKED)
        self.assertEqual(self.read(lookalike), b"other = SEAL(other)\r\n")
        self.assertEqual(sorted(os.listdir(os.fsencode(d))),
                         sorted([b"\xff\xfe.conf", "\ufffd\ufffd.conf".encode()]))


class Large(ToolCase):
    """For the 32-bit tool, which has 2 GB of address space."""

    def test_file_too_large_for_the_process_is_reported(self):
        d = self.make_dir()
        path = os.path.join(d, "big.conf")
        size = 900 << 20
        with open(path, "wb") as f:
            f.truncate(size)  # sparse: no disk space taken
        for args in (["rewrite", "--in-place"], ["check"]):
            with self.subTest(args=args):
                result = run(args + [windows_path(path)])
                self.assertEqual(result.returncode, 3, result.stderr[-2000:])
                self.assertIn(b"out of memory", result.stderr)
        self.assertEqual(os.path.getsize(path), size)
        self.assertEqual(os.listdir(d), ["big.conf"])


class Wording(ToolCase):
    def test_nul_as_standard_input_is_empty_input_not_a_terminal(self):
        # Wine gives a program started with /dev/null as standard input the
        # NUL device; cmd's "< NUL" is the same from Windows.
        for command in (WINE + [TOOL, "--library", windows_path(TEST_LIB), "seal"],
                        WINE + ["cmd", "/c", f"{windows_path(TOOL)} --library "
                                f"{windows_path(TEST_LIB)} seal < NUL"]):
            with self.subTest(command=command[len(WINE):]):
                result = subprocess.run(command, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=120)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"", b""))

    def test_system_messages_have_no_unfilled_insert(self):
        d = self.make_dir()
        not_a_dll = self.write_file(d, "RAZoDaRuvi.dll", b"not a DLL\r\n")
        result = run(["seal"], b"hunter2\n", library=not_a_dll)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(b"cannot load", result.stderr)
        self.assertNotIn(b"%1", result.stderr)
        self.assertNotIn(b"/dev/tty", result.stderr)


if __name__ == "__main__":
    main("files_test.py")
