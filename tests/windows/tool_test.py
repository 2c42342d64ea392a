#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs razodaruvi.exe under Wine as a Windows user would through pipes and
on files: seal, open, check, rewrite (to standard output and in place), the
exit statuses, --version and where the DLL is loaded from.

The expected sealed texts come from the openssl command-line tool, not from
the library, through tool_harness.py in tests/tool, which it shares with the
Linux tool test. The paths come from CTest (see CMakeLists.txt); run one
group with
    tool_test.py -v Seal

The password prompt needs a Windows console for its input, which Wine run
from a pipe does not give: its echo-off read and the restoring of the console
mode on Ctrl-C are not run here. Ctrl-C during a replacement is: the shim
library presses it on a console it makes for the tool's process.
"""
import os
import select
import subprocess

from tool_harness import (CHANGED, DEFAULT_LIB, ENV, TEST_LIB, TOO_LONG, WINE, Runner, ToolCase,
                          main, message, test_seal, windows_path)

SHIM = ENV.get("RAZODARUVI_REPLACE_SHIM", "")

run = Runner(prefix=WINE, path=windows_path, timeout=120)

PASSWORDS = [b"a", b"hunter2", b"0123456789abcdef", b"0123456789abcdefgh",
             "é".encode() * 9, "密码".encode()]


class Seal(ToolCase):
    def test_pipe_in_any_line_ending(self):
        lines = b"a\r\nhunter2\n0123456789abcdef\r\n0123456789abcdefgh\n" + \
            "é".encode() * 9 + b"\n" + "密码".encode()
        result = run(["seal"], lines)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"".join(test_seal(p) + b"\n" for p in PASSWORDS))

    def test_answers_each_line_before_the_next(self):
        # As a program that writes a password and waits for its sealed text does.
        tool = subprocess.Popen(WINE + [ENV["RAZODARUVI_TOOL"], "--library",
                                        windows_path(TEST_LIB), "seal"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, bufsize=0)
        try:
            for password in PASSWORDS[:3]:
                os.write(tool.stdin.fileno(), password + b"\r\n")
                got = b""
                while not got.endswith(b"\n"):
                    ready, _, _ = select.select([tool.stdout], [], [], 30)
                    self.assertTrue(ready, f"no answer to {password!r}; got {got!r}")
                    chunk = os.read(tool.stdout.fileno(), 4096)
                    self.assertTrue(chunk, f"output closed; got {got!r}")
                    got += chunk
                self.assertEqual(got, test_seal(password) + b"\n")
            tool.stdin.close()
            self.assertEqual(tool.wait(timeout=60), 0)
        finally:
            tool.kill()
            tool.wait()
            tool.stdout.close()
            tool.stderr.close()

    def test_refusal_names_the_line_and_stops(self):
        result = run(["seal"], b"a\n0123456789abcdefghi\nhunter2\n")
        self.assertEqual((result.returncode, result.stdout), (1, test_seal(b"a") + b"\n"))
        self.assertEqual(result.stderr, message("stdin", 2, f"19 bytes; {TOO_LONG}"))


class Open(ToolCase):
    def test_opens_the_known_texts(self):
        texts = b"".join(test_seal(p) + b"\r\n" for p in PASSWORDS)
        result = run(["open"], texts)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"".join(p + b"\n" for p in PASSWORDS))

    def test_reseal_pipeline(self):
        sealed = run(["seal"], b"hunter2\n").stdout
        opened = run(["open"], sealed).stdout
        self.assertEqual(run(["seal"], opened).stdout, test_seal(b"hunter2") + b"\n")


class Check(ToolCase):
    def test_reports_each_text_and_never_a_password(self):
        d = self.make_dir()
        conf = self.write_file(d, "app.conf",
                               b"user = app\r\npassword = " + test_seal(b"hunter2") + b"\r\n")
        name = windows_path(conf)
        result = run(["check", name])
        self.assertEqual((result.returncode, result.stdout), (0, f"{name}:2: ok\n".encode()))
        self.assertNoSecret(b"hunter2", result.stdout, result.stderr)


class Rewrite(ToolCase):
    ORIGINAL = b"# settings\r\ndb.password = SEAL(s3cr(e)t!)\r\nname = x\r\nlast = SEAL(a)"

    def expected(self):
        return (b"# settings\r\ndb.password = " + test_seal(b"s3cr(e)t!") +
                b"\r\nname = x\r\nlast = " + test_seal(b"a"))

    def write(self, directory, name):
        return self.write_file(directory, name, self.ORIGINAL)

    def test_to_standard_output_byte_for_byte(self):
        path = self.write(self.make_dir(), "app.conf")
        result = run(["rewrite", windows_path(path)])
        self.assertEqual((result.returncode, result.stdout), (0, self.expected()), result.stderr)
        self.assertEqual(self.read(path), self.ORIGINAL)

    def test_in_place_with_a_wide_name_leaves_nothing_behind(self):
        d = self.make_dir()
        for name in ["app.conf", "é ü 密码.conf"]:
            with self.subTest(name=name):
                path = self.write(d, name)
                pending = run(["rewrite", "--check", windows_path(path)], library="")
                self.assertEqual(pending.returncode, 1, pending.stderr)
                result = run(["rewrite", "--in-place", windows_path(path)])
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                self.assertEqual(self.read(path), self.expected())
                self.assertEqual(run(["rewrite", "--check", windows_path(path)],
                                     library="").returncode, 0)
                os.remove(path)
                self.assertEqual(os.listdir(d), [])

    def test_refused_marker_leaves_the_file_as_it_was(self):
        d = self.make_dir()
        path = self.write_file(d, "app.conf",
                               b"ok = SEAL(a)\r\nbad = SEAL(0123456789abcdefghi)\r\n")
        result = run(["rewrite", "--in-place", windows_path(path)])
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"app.conf:2: the password in SEAL(...) is 19 bytes; {TOO_LONG}".encode(),
                      result.stderr)
        self.assertEqual(self.read(path), b"ok = SEAL(a)\r\nbad = SEAL(0123456789abcdefghi)\r\n")
        self.assertEqual(os.listdir(d), ["app.conf"])

    def test_failed_replacement_leaves_the_original_and_no_temporary_file(self):
        d = self.make_dir()
        path = self.write(d, "app.conf")
        holder = subprocess.Popen(WINE + [ENV["RAZODARUVI_HOLD_FILE"], windows_path(path)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"held\r\n")  # a text-mode stdout
            result = run(["rewrite", "--in-place", windows_path(path)])
        finally:
            holder.communicate(timeout=60)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(b"cannot replace it with the temporary file", result.stderr)
        self.assertEqual(self.read(path), self.ORIGINAL)
        self.assertEqual(os.listdir(d), ["app.conf"])

    def test_a_folder_is_not_replaced(self):
        d = self.make_dir()
        result = run(["rewrite", "--in-place", windows_path(d)])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(os.listdir(d), [])


class Replace(ToolCase):
    """In-place rewrites steered, between the flush of the temporary file and
    the replacement, by the shim library (replace_shim.c) given as the tool's
    library."""

    ORIGINAL = b"k = SEAL(hunter2)\r\n"

    def run_shimmed(self, path, act):
        env = dict(os.environ, RAZODARUVI_SHIM_ACT=act,
                   RAZODARUVI_SHIM_LIBRARY=windows_path(TEST_LIB))
        return run(["rewrite", "--in-place", windows_path(path)], library=SHIM, env=env)

    def test_file_changed_meanwhile_is_left_alone(self):
        cases = [
            # (what happens, what the file holds after, the folder's files)
            ("append|{a}", self.ORIGINAL + b"added: by an editor\r\n", ["app.conf"]),
            ("hide|{a}", self.ORIGINAL, ["app.conf"]),
            ("link|{a}|{d}\\hard.conf", self.ORIGINAL, ["app.conf", "hard.conf"]),
        ]
        for act, after, names in cases:
            with self.subTest(act=act):
                d = self.make_dir()
                path = self.write_file(d, "app.conf", self.ORIGINAL)
                result = self.run_shimmed(path, act.format(a=windows_path(path),
                                                           d=windows_path(d)))
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stderr, message(windows_path(path), None, CHANGED))
                self.assertEqual(self.read(path), after)
                self.assertEqual(sorted(os.listdir(d)), names)

    def test_failed_replacement_puts_the_original_back(self):
        # ReplaceFileW may fail after it has moved the original to the backup name.
        d = self.make_dir()
        path = self.write_file(d, "app.conf", self.ORIGINAL)
        result = self.run_shimmed(path, "fail-replace")
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(b"cannot replace it with the temporary file", result.stderr)
        self.assertNotIn(b"the original is kept as", result.stderr)
        self.assertEqual(self.read(path), self.ORIGINAL)
        self.assertEqual(os.listdir(d), ["app.conf"])

    def test_ctrl_c_is_held_while_the_temporary_file_exists(self):
        d = self.make_dir()
        path = self.write_file(d, "app.conf", self.ORIGINAL)
        result = self.run_shimmed(path, "interrupt")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.read(path), b"k = " + test_seal(b"hunter2") + b"\r\n")
        self.assertEqual(os.listdir(d), ["app.conf"])


class Usage(ToolCase):
    def test_exit_statuses(self):
        cases = [
            (["bogus"], 2),
            (["seal", "hunter2"], 2),
            (["rewrite", "--in-place", "--check", "x"], 2),
            (["check", windows_path("/nonexistent/app.conf")], 3),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertNoSecret(b"hunter2", result.stderr)
        missing = run(["open"], b"", library="/nonexistent/RAZoDaRuvi.dll")
        self.assertEqual(missing.returncode, 3)
        self.assertIn(b"cannot load", missing.stderr)


class Version(ToolCase):
    def fingerprint(self, result):
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], f"razodaruvi {ENV['RAZODARUVI_VERSION']}")
        self.assertTrue(lines[1].startswith(f"library {ENV['RAZODARUVI_VERSION']} ("), lines)
        self.assertRegex(lines[2], r"^seed fingerprint [0-9a-f]{8}$")
        return lines[1], lines[2]

    def test_the_dll_beside_the_tool_not_the_current_folder(self):
        # A RAZoDaRuvi.dll in the current folder with another seed is ignored.
        d = self.make_dir()
        self.write_file(d, "RAZoDaRuvi.dll", self.read(TEST_LIB))
        default = run(["--version"], library="", cwd=d)
        self.assertEqual(default.returncode, 0, default.stderr)
        library, print_default = self.fingerprint(default)
        self.assertEqual(library.lower(),
                         f"library {ENV['RAZODARUVI_VERSION']} "
                         f"({windows_path(DEFAULT_LIB).replace('/', chr(92))})".lower())
        chosen = run(["--version"], cwd=d)
        _, print_test = self.fingerprint(chosen)
        self.assertNotEqual(print_default, print_test)


if __name__ == "__main__":
    main("tool_test.py")
