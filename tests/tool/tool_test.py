#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the built razodaruvi tool as its users do: through pipes, on a
pseudo-terminal for the prompts, on files for check and rewrite.

The expected sealed texts come from the openssl command-line tool, not from
the library, so the tool is checked against an independent computation.
The paths come from CTest (see CMakeLists.txt); run one group with
    tool_test.py -v Seal
"""
import fcntl
import os
import pty
import random
import re
import resource
import select
import shutil
import signal
import stat
import subprocess
import sys
import termios
import unittest
from pathlib import Path

from tool_harness import (ENV, TAG, TEST_LIB, TOO_LONG, TOOL, Runner, ToolCase, key_bytes,
                          main, message, reference_seal, test_seal)

OTHER_LIB = ENV.get("RAZODARUVI_OTHER_LIB", "")
PROBE = b"razodaruvi seed id"
run = Runner()


def fingerprint(sealed):
    h = 0xcbf29ce484222325
    for c in sealed:
        h = ((h ^ c) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{h >> 32:08x}"


def seed_fingerprint(seed_file):
    """What --version prints for a library built with |seed_file|, or the test seed."""
    return fingerprint(reference_seal(seed_file or ENV["RAZODARUVI_TEST_SEED"], PROBE))


def foreign(seed_file=None):
    """The finding for a text that does not seal back, naming the seed's fingerprint."""
    return (f"not sealed with this library's seed (seed fingerprint "
            f"{seed_fingerprint(seed_file)}), or damaged")


def not_text(seed_file=None):
    """The finding for a text that seals back but opens to bytes that are not text."""
    return ("opens to bytes that are not UTF-8 text, so not sealed with this library's seed "
            f"(seed fingerprint {seed_fingerprint(seed_file)}), or damaged, unless its password "
            "is not text (--any-bytes opens that)")


def copies_for(test, user):
    """The tool and the test library, copied into a new folder of |user|'s
    that other users can reach (or the test skips): the build tree may be
    readable by its owner alone. Returns the folder, the tool and the library."""
    d = test.make_dir()
    parent = os.path.dirname(d)
    while True:
        if not os.stat(parent).st_mode & stat.S_IXOTH:
            test.skipTest(f"{parent} is not searchable by other users")
        if parent == os.path.dirname(parent):
            break
        parent = os.path.dirname(parent)
    os.chown(d, user.pw_uid, user.pw_gid)
    tool = os.path.join(d, "razodaruvi")
    library = os.path.join(d, "lib.so")
    shutil.copy(TOOL, tool)
    shutil.copy(TEST_LIB, library)
    return d, tool, library


def becoming(user):
    """What a child process runs to become |user| before the program starts."""
    def become():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
    return become


# Worked out once ctest has named the seed files (main() stops without them).
FOREIGN = foreign() if TOOL else ""
NOT_TEXT = not_text() if TOOL else ""
NOT_TEXT_PASSWORD = ("not UTF-8 text (a control character, or bytes that are not UTF-8); "
                     "--any-bytes seals it")
# Passwords that are not text: control characters, and bytes that are not UTF-8.
NOT_TEXT_PASSWORDS = [b"in\rside", b"x\ry", b"\x1b[A", b"bell\x07", b"del\x7f",
                      b"caf\xe9", b"\xff\xfe", b"\xc0\xaf", b"\xed\xa0\x80",
                      b"\xf4\x90\x80\x80", b"c1 \xc2\x85", b"cut \xe2\x82", b"\x01" * 16]


def wait_for_input(test, tool):
    """Returns once |tool| has read all that was written to it and waits for more."""
    waiting = bytearray(4)
    for _ in range(1000):
        fcntl.ioctl(tool.stdin.fileno(), termios.FIONREAD, waiting)
        with open(f"/proc/{tool.pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        if int.from_bytes(waiting, sys.byteorder) == 0 and state == "S":
            return
        select.select([], [], [], 0.01)
    test.fail("the tool did not read its input")


class Seal(ToolCase):
    def test_one_sealed_text_per_line_in_order(self):
        passwords = [b"a", b"hunter2", b"with space ", b"p)a(ss)", b"0123456789abcdef",
                     b"0123456789abcdefg", "\u00e9" .encode() * 9, "\u5bc6\u7801".encode(),
                     b"tab\there"]
        result = run(["seal"], b"\n".join(passwords) + b"\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout, b"".join(test_seal(p) + b"\n" for p in passwords))

    def test_line_endings(self):
        # Exactly one LF or CRLF goes; a last line without LF counts; a
        # second CR is part of the password, which --any-bytes lets through.
        result = run(["seal", "--any-bytes"], b"one\r\ntwo\nthree\r\r\nfour")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(b"\n"),
                         [test_seal(b"one"), test_seal(b"two"), test_seal(b"three\r"),
                          test_seal(b"four"), b""])

    def test_refusals_stop_the_run(self):
        cases = [
            (b"ok\n\nnext\n", 2, "empty; there is no password to seal"),
            (b"ok\r\n\r\nnext\n", 2, "empty; there is no password to seal"),
            (b"ok\nse\0cret\nnext\n", 2, "holds a zero byte, which cannot be sealed"),
            (b"ok\n0123456789abcdefghi\nnext\n", 2, "19 bytes; " + TOO_LONG),
            (b"ok\nok\n" + "\u00e9".encode() * 10 + b"x\r\nnext\n", 3, "21 bytes; " + TOO_LONG),
        ]
        for stdin, line, what in cases:
            with self.subTest(what=what, line=line):
                result = run(["seal"], stdin)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, message("stdin", line, what))
                # The lines before the refusal, and nothing after it.
                self.assertEqual(result.stdout, (test_seal(b"ok") + b"\n") * (line - 1))

    def test_keep_going_reports_each_refusal(self):
        # An empty line stands in for each refused one, so that output line N
        # still belongs to input line N.
        result = run(["--keep-going", "seal"],
                     b"first\n\nsecond\n0123456789abcdefghijk\nthird\n")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.split(b"\n"),
                         [test_seal(b"first"), b"", test_seal(b"second"), b"",
                          test_seal(b"third"), b""])
        self.assertEqual(result.stderr,
                         message("stdin", 2, "empty; there is no password to seal") +
                         message("stdin", 4, "21 bytes; " + TOO_LONG))
        self.assertNoSecret(b"0123456789abcdefghijk", result.stderr)

    def test_only_text_unless_any_bytes(self):
        for password in NOT_TEXT_PASSWORDS:
            with self.subTest(password=password):
                refused = run(["seal"], b"ok\n" + password + b"\n")
                self.assertEqual(refused.returncode, 1)
                self.assertEqual(refused.stdout, test_seal(b"ok") + b"\n")
                self.assertEqual(refused.stderr, message("stdin", 2, NOT_TEXT_PASSWORD))
                sealed = run(["seal", "--any-bytes"], password + b"\n")
                self.assertEqual((sealed.returncode, sealed.stderr), (0, b""))
                self.assertEqual(sealed.stdout, test_seal(password) + b"\n")
        # Rewrite's markers follow the same rule (the prompt's is in Terminal).
        d = self.make_dir()
        path = self.write_file(d, "app.conf", b"k=SEAL(caf\xe9)\n")
        result = run(["rewrite", path])
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr,
                         message(path, 1, "the password in SEAL(...) is " + NOT_TEXT_PASSWORD))
        result = run(["rewrite", "--any-bytes", path])
        self.assertEqual((result.returncode, result.stdout), (0, b"k=" + test_seal(b"caf\xe9") +
                                                              b"\n"))

    def test_no_input_seals_nothing(self):
        result = run(["seal"], b"")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))


class Open(ToolCase):
    def test_opens_what_seal_printed(self):
        # Of 16 bytes: text of every kind opens, being told from a foreign block.
        passwords = [b"a", b"p)a(ss)", b"with space ", "\u00e9".encode() * 9, b"x\ty",
                     b"0123456789abcdef", "\u00e9".encode() * 8, b"tab\there, 16 by.",
                     "\u5bc6\u7801\U0001F511".encode() + b"abcdef"]
        self.assertTrue(all(len(p) == 16 for p in passwords[5:]))
        sealed = run(["seal"], b"\n".join(passwords) + b"\n").stdout
        result = run(["open"], sealed)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"\n".join(passwords) + b"\n")
        # CRLF endings are stripped from sealed texts too.
        result = run(["open"], sealed.replace(b"\n", b"\r\n"))
        self.assertEqual(result.stdout, b"\n".join(passwords) + b"\n")

    def test_texts_that_are_not_sound(self):
        good = test_seal(b"hunter2")
        other = ENV["RAZODARUVI_OTHER_SEED"]
        # One block under another seed, or damaged, opens to 16 bytes that
        # seal back unchanged, unless one is zero; two blocks open to more
        # than a password can hold.
        long_good = test_seal(b"0123456789abcdefg")
        damaged_long = long_good[:30] + (b"A" if long_good[30:31] != b"A" else b"B") + \
            long_good[31:]
        damaged = good[:10] + (b"A" if good[10:11] != b"A" else b"B") + good[11:]
        cases = [
            # (line, printed, exit status, message)
            (reference_seal(other, b"hunter2"), b"", 1, NOT_TEXT),
            (damaged, b"", 1, NOT_TEXT),
            (reference_seal(other, b"0123456789abcdefg"), b"", 1, FOREIGN),
            (damaged_long, b"", 1, FOREIGN),
            (test_seal(b"\x01" * 16), b"", 1, NOT_TEXT),
            (TAG, b"", 1, 'nothing after the tag "!@#$%^" to open'),
            (good[6:], b"", 1, 'not a sealed text: it does not begin with "!@#$%^"'),
            (TAG + b"A" * 200, b"", 1,
             "the body is longer than any sealed text (it would open to more than 128 bytes)"),
            (b"", b"", 1, "empty; there is no sealed text to open"),
            (good + b"\0", b"", 1, "holds a zero byte, which no sealed text has"),
            (TAG + b"+ " + good[6:], b"hunter2\n", 1,
             'opens only thanks to the tolerated extras: a leading "+ "'),
            (good + b"  # note", b"hunter2\n", 1,
             "opens only thanks to the tolerated extras: trailing characters after the body"),
            (TAG + b"+ " + good[6:] + b";", b"hunter2\n", 1,
             'opens only thanks to the tolerated extras: a leading "+ " and trailing '
             "characters after the body"),
        ]
        for line, printed, status, what in cases:
            with self.subTest(what=what):
                result = run(["open"], line + b"\n")
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout, printed)
                self.assertEqual(result.stderr, message("stdin", 1, what))
                self.assertNoSecret(b"hunter2", result.stderr)

    def test_bytes_that_are_not_text_open_only_with_any_bytes(self):
        sealed = b"".join(test_seal(p) + b"\n" for p in NOT_TEXT_PASSWORDS)
        result = run(["open", "--keep-going"], sealed)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"\n" * len(NOT_TEXT_PASSWORDS))
        self.assertEqual(result.stderr, b"".join(
            message("stdin", n, NOT_TEXT) for n in range(1, len(NOT_TEXT_PASSWORDS) + 1)))
        result = run(["open", "--any-bytes"], sealed)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b"".join(p + b"\n" for p in NOT_TEXT_PASSWORDS))
        checked = run(["check"], sealed)
        self.assertEqual(checked.returncode, 1)
        self.assertEqual(checked.stdout.decode().splitlines(),
                         [f"stdin:{n}: {NOT_TEXT}" for n in range(1, len(NOT_TEXT_PASSWORDS) + 1)])
        checked = run(["check", "--any-bytes"], sealed)
        self.assertEqual((checked.returncode, checked.stdout),
                         (0, b"".join(b"stdin:%d: ok\n" % n
                                      for n in range(1, len(NOT_TEXT_PASSWORDS) + 1))))
        # Even with --any-bytes a password that cannot be one line is not printed.
        result = run(["open", "--any-bytes"], test_seal(b"ends in\r") + b"\n")
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr, message(
            "stdin", 1, "opens to a password with a line break in it or a carriage return at "
            "its end, which cannot be printed as one line"))

    def test_texts_of_another_seed_never_open(self):
        # Passwords of every length, ASCII and UTF-8, sealed under another seed
        # and opened by this library: one of 2,000 passing would print bytes
        # that are not the password and call them one.
        rng = random.Random(20)
        ascii_chars = [chr(c) for c in range(0x20, 0x7F)]
        other_chars = ["\u00e9", "\u00fc", "\u03c0", "\u0436", "\u20ac", "\u5bc6", "\U0001F511"]
        passwords = []
        while len(passwords) < 2000:
            length = rng.randint(1, 18)
            chars = ascii_chars + (other_chars if len(passwords) % 2 else [])
            password = "".join(rng.choice(chars) for _ in range(length)).encode()[:length]
            try:
                password.decode()
            except UnicodeDecodeError:
                continue  # a character cut at the length limit
            passwords.append(password)
        sealed = run(["seal"], b"".join(p + b"\n" for p in passwords), library=OTHER_LIB)
        self.assertEqual((sealed.returncode, sealed.stderr), (0, b""))
        self.assertEqual(len(sealed.stdout.splitlines()), len(passwords))

        opened = run(["open", "--keep-going"], sealed.stdout)
        self.assertEqual(opened.returncode, 1)
        self.assertEqual(opened.stdout, b"\n" * len(passwords))
        lines = opened.stderr.decode().splitlines()
        self.assertEqual(len(lines), len(passwords))
        for n, line in enumerate(lines, 1):
            self.assertIn(line, [message("stdin", n, FOREIGN).decode().rstrip("\n"),
                                 message("stdin", n, NOT_TEXT).decode().rstrip("\n")])

        checked = run(["check"], sealed.stdout)
        self.assertEqual(checked.returncode, 1)
        findings = [line.split(": ", 1)[1] for line in checked.stdout.decode().splitlines()]
        self.assertEqual(len(findings), len(passwords))
        self.assertEqual(set(findings) - {FOREIGN, NOT_TEXT}, set())

    def test_refusal_stops_unless_keep_going(self):
        stdin = test_seal(b"one") + b"\nnonsense\n" + test_seal(b"two") + b"\n"
        stopped = run(["open"], stdin)
        self.assertEqual((stopped.returncode, stopped.stdout), (1, b"one\n"))
        going = run(["open", "--keep-going"], stdin)
        self.assertEqual((going.returncode, going.stdout), (1, b"one\n\ntwo\n"))
        self.assertEqual(going.stderr, message(
            "stdin", 2, 'not a sealed text: it does not begin with "!@#$%^"'))


class Check(ToolCase):
    def test_reports_every_text(self):
        d = self.make_dir()
        good = test_seal(b"hunter2")
        foreign = reference_seal(ENV["RAZODARUVI_OTHER_SEED"], b"hunter2")
        a = self.write_file(d, "a.conf", b"# no text here\r\n"
                       b"db.password = " + good + b"\r\n"
                       b"pair = " + good + b"," + test_seal(b"0123456789abcdefgh") + b"\n"
                       b"old = " + foreign + b"\n"
                       b"older = " + reference_seal(ENV["RAZODARUVI_OTHER_SEED"], b"x" * 18) +
                       b"\n"
                       b"pasted = " + TAG + b"+ " + good[6:] + b"\n"
                       b"joined = " + good + b"QUJD\n"
                       b"comment: the tag " + TAG + b" alone")
        b = self.write_file(d, "b.conf", b"x=" + good)
        result = run(["check", a, b])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.stdout.decode().splitlines(), [
            f"{a}:2: ok",
            f"{a}:3: ok",
            f"{a}:3: ok",
            f"{a}:4: {NOT_TEXT}",
            f"{a}:5: {FOREIGN}",
            f'{a}:6: opens only thanks to the tolerated extras: a leading "+ "',
            f"{a}:7: opens only thanks to the tolerated extras: trailing characters after "
            "the body",
            f'{a}:8: nothing after the tag "!@#$%^" to open',
            f"{b}:1: ok",
        ])
        self.assertNoSecret(b"hunter2", result.stdout)

    def test_sound_input_and_standard_input(self):
        result = run(["check"], b"k = " + test_seal(b"hunter2") + b"\n")
        self.assertEqual((result.returncode, result.stdout), (0, b"stdin:1: ok\n"))
        # Silence never stands for "nothing found".
        result = run(["check"], b"nothing sealed\n")
        self.assertEqual((result.returncode, result.stdout), (0, b"stdin: no sealed texts\n"))

    def test_open_and_check_word_a_finding_alike(self):
        good = test_seal(b"hunter2")
        damaged = good[:10] + (b"A" if good[10:11] != b"A" else b"B") + good[11:]
        texts = [good, TAG, TAG + b"+ " + good[6:], good + b"QUJD", damaged,
                 reference_seal(ENV["RAZODARUVI_OTHER_SEED"], b"0123456789abcdefg"),
                 TAG + b"A" * 200]
        for text in texts:
            with self.subTest(text=text):
                opened = run(["open"], text + b"\n")
                checked = run(["check"], text + b"\n")
                words = checked.stdout.decode().removeprefix("stdin:1: ").rstrip("\n")
                if words == "ok":
                    self.assertEqual(opened.stderr, b"")
                else:
                    self.assertEqual(opened.stderr, message("stdin", 1, words))

    def test_unreadable_file(self):
        d = self.make_dir()
        missing = os.path.join(d, "missing.conf")
        ok = self.write_file(d, "ok.conf", test_seal(b"x"))
        result = run(["check", missing, ok])
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stderr,
                         f"razodaruvi: {missing}: cannot read: No such file or directory\n"
                         .encode())
        self.assertEqual(result.stdout, f"{ok}:1: ok\n".encode())


class Rewrite(ToolCase):
    ORIGINAL = (b"# config\r\n"
                b"user = admin\r\n"
                b"password = SEAL(p(a)ss) ; (x)\r\n"
                b"  nested: \"SEAL(a b c)\"\n"
                b"binary \x00\xff bytes SEAL(\xc3\xa9t\xc3\xa9)\n"
                b"SEAL)( is not a marker, nor is SEAL without a parenthesis\n"
                b"last = SEAL(hunter2)")

    def expected(self):
        s = test_seal
        return (b"# config\r\n"
                b"user = admin\r\n"
                b"password = " + s(b"p(a)ss") + b" ; (x)\r\n"
                b"  nested: \"" + s(b"a b c") + b"\"\n"
                b"binary \x00\xff bytes " + s(b"\xc3\xa9t\xc3\xa9") + b"\n"
                b"SEAL)( is not a marker, nor is SEAL without a parenthesis\n"
                b"last = " + s(b"hunter2"))

    def config(self, data, mode=0o640):
        d = self.make_dir()
        return d, self.write_file(d, "app.conf", data, mode)

    def test_to_standard_output_byte_for_byte(self):
        _, path = self.config(self.ORIGINAL)
        result = run(["rewrite", path])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, self.expected())
        self.assertEqual(self.read(path), self.ORIGINAL)

    def test_in_place_keeps_mode_and_leaves_no_file_behind(self):
        d, path = self.config(self.ORIGINAL, 0o640)
        before = run(["rewrite", "--check", path], library="")
        self.assertEqual(before.returncode, 1)
        self.assertEqual(before.stderr, b"".join(
            message(path, n, "a SEAL(...) marker is left; run razodaruvi rewrite --in-place")
            for n in (3, 4, 5, 7)))
        self.assertNoSecret(b"hunter2", before.stderr)

        result = run(["rewrite", "--in-place", path])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(self.read(path), self.expected())
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
        self.assertEqual(os.listdir(d), ["app.conf"])

        after = run(["rewrite", "--check", path], library="")
        self.assertEqual((after.returncode, after.stderr), (0, b""))

    def test_in_place_through_a_symlink_replaces_the_target(self):
        d, path = self.config(b"k=SEAL(x)\n", 0o600)
        link = os.path.join(d, "link.conf")
        os.symlink("app.conf", link)
        result = run(["rewrite", "--in-place", link])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(link))
        self.assertEqual(self.read(path), b"k=" + test_seal(b"x") + b"\n")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

    def test_refused_marker(self):
        cases = [
            (b"a=SEAL(ok)\nb=SEAL(0123456789abcdefghi)\nc=SEAL(fine)\n", 2,
             "the password in SEAL(...) is 19 bytes; " + TOO_LONG),
            (b"a=SEAL(ok)\nb=SEAL()\nc=SEAL(fine)\n", 2,
             "the password in SEAL(...) is empty; there is no password to seal"),
            (b"a=SEAL(ok)\nb=SEAL(unclosed\nc=SEAL(fine)\n", 2,
             'a SEAL( marker has no closing ")" on its line'),
        ]
        for original, line, what in cases:
            with self.subTest(what=what):
                d, path = self.config(original, 0o600)
                result = run(["rewrite", "--in-place", path])
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, message(path, line, what))
                self.assertNoSecret(b"0123456789abcdefghi", result.stderr)
                self.assertEqual(self.read(path), original)
                self.assertEqual(os.listdir(d), ["app.conf"])

                printed = run(["rewrite", path])
                self.assertEqual((printed.returncode, printed.stdout), (1, b""))

                going = run(["rewrite", "--in-place", "--keep-going", path])
                self.assertEqual(going.returncode, 1)
                kept = original.split(b"\n")[1]
                self.assertEqual(self.read(path),
                                 b"a=" + test_seal(b"ok") + b"\n" + kept + b"\nc=" +
                                 test_seal(b"fine") + b"\n")
                self.assertEqual(os.listdir(d), ["app.conf"])

    def test_first_refusal_stops_the_run(self):
        original = b"a=SEAL()\nb=SEAL(0123456789abcdefghi)\n"
        _, path = self.config(original)
        result = run(["rewrite", path])
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr, message(
            path, 1, "the password in SEAL(...) is empty; there is no password to seal"))
        going = run(["rewrite", "--keep-going", path])
        self.assertEqual((going.returncode, going.stdout), (1, original))
        self.assertEqual(going.stderr.count(b"razodaruvi: "), 2)

    def test_failed_write_removes_the_temporary_file(self):
        # A file size limit makes writing the temporary file fail even for
        # root; SIGXFSZ is ignored so that the write returns an error.
        d, path = self.config(b"# " + b"x" * 200 + b"\nk=SEAL(secret)\n", 0o600)

        def limit():
            import resource
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))

        result = run(["rewrite", "--in-place", path], preexec_fn=limit)
        self.assertEqual(result.returncode, 3)
        self.assertIn(b"cannot write the temporary file: File too large", result.stderr)
        self.assertEqual(self.read(path), b"# " + b"x" * 200 + b"\nk=SEAL(secret)\n")
        self.assertEqual(os.listdir(d), ["app.conf"])

    def test_several_markers_on_a_line(self):
        # A marker ends at the ")" that balances its "(".
        s = test_seal
        cases = [
            (b"x = SEAL(a) y = SEAL(b)\n", b"x = " + s(b"a") + b" y = " + s(b"b") + b"\n"),
            (b"url=jdbc:db;user=SEAL(app);password=SEAL(s3cr(e)t)\n",
             b"url=jdbc:db;user=" + s(b"app") + b";password=" + s(b"s3cr(e)t") + b"\n"),
            (b"f(SEAL(g(x)), SEAL(y)) # (z)",
             b"f(" + s(b"g(x)") + b", " + s(b"y") + b") # (z)"),
        ]
        for original, expected in cases:
            with self.subTest(original=original):
                _, path = self.config(original)
                result = run(["rewrite", path])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, expected)
                check = run(["check", "-"], result.stdout)
                self.assertEqual(check.returncode, 0, check.stdout)

    def test_marker_closed_only_after_the_next_one(self):
        original = b"a=SEAL(x b=SEAL(y)\n"
        _, path = self.config(original)
        for args in (["rewrite", path], ["rewrite", "--check", path]):
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr, message(
                    path, 1, 'a SEAL( marker has no closing ")" before the next SEAL( on its line'))

    def test_check_names_an_unclosed_marker(self):
        _, path = self.config(b"ok\nk = SEAL(abc\n")
        result = run(["rewrite", "--check", path], library="")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         message(path, 2, 'a SEAL( marker has no closing ")" on its line'))

    def test_refuses_a_file_with_several_links(self):
        d, path = self.config(b"k=SEAL(secret)\n")
        other = os.path.join(d, "other.conf")
        os.link(path, other)
        for target in (path, other):
            with self.subTest(target=target):
                result = run(["rewrite", "--in-place", target])
                self.assertEqual(result.returncode, 3)
                self.assertEqual(result.stderr, message(
                    target, None, "has 2 links; rewriting it in place would split them, so it is "
                    "left as it is"))
                self.assertEqual(os.stat(path).st_nlink, 2)
                self.assertEqual(self.read(path), b"k=SEAL(secret)\n")
                self.assertEqual(sorted(os.listdir(d)), ["app.conf", "other.conf"])

    def test_refuses_what_is_not_a_regular_file(self):
        d = self.make_dir()
        fifo = os.path.join(d, "fifo.conf")
        os.mkfifo(fifo)
        link = os.path.join(d, "link.conf")
        os.symlink("fifo.conf", link)
        for target in (fifo, link, d):
            with self.subTest(target=target):
                # Opening a FIFO would wait for a writer: the timeout fails the test.
                result = run(["rewrite", "--in-place", target])
                self.assertEqual((result.returncode, result.stdout), (3, b""))
                self.assertEqual(result.stderr, message(
                    target, None, "not a regular file; only regular files are rewritten in "
                    "place"))
                self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
                self.assertEqual(sorted(os.listdir(d)), ["fifo.conf", "link.conf"])

    def test_file_size_limit(self):
        # Without SIGXFSZ ignored beforehand, the limit must still give a
        # message, status 3 and no temporary file.
        original = b"# " + b"x" * 200 + b"\nk=SEAL(secret)\n"
        d, path = self.config(original, 0o600)

        def limit():
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))

        result = run(["rewrite", "--in-place", path], preexec_fn=limit)
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stderr, message(
            path, None, "cannot write the temporary file: File too large"))
        self.assertEqual(self.read(path), original)
        self.assertEqual(os.listdir(d), ["app.conf"])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the tool as another user")
    def test_set_id_bits_and_owner_survive(self):
        # Run as an ordinary user, whose writes make the kernel clear the
        # set-user-ID and set-group-ID bits of a file: they must be applied
        # after the last write.
        import pwd
        user = pwd.getpwnam("nobody")
        d, tool, library = copies_for(self, user)
        for mode in (0o4755, 0o2750, 0o6711, 0o1640):
            with self.subTest(mode=oct(mode)):
                path = self.write_file(d, "app.conf", b"k=SEAL(secret)\n")
                os.chown(path, user.pw_uid, user.pw_gid)
                os.chmod(path, mode)
                result = subprocess.run([tool, "--library", library, "rewrite", "--in-place",
                                         path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=becoming(user), timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read(path), b"k=" + test_seal(b"secret") + b"\n")
                st = os.stat(path)
                self.assertEqual(stat.S_IMODE(st.st_mode), mode)
                self.assertEqual((st.st_uid, st.st_gid), (user.pw_uid, user.pw_gid))

    def test_keep_going_across_files(self):
        d = self.make_dir()
        a, b = (self.write_file(d, name, b"k=SEAL(secret)\n") for name in ("a.conf", "b.conf"))
        missing = os.path.join(d, "missing.conf")
        stopped = run(["rewrite", "--in-place", a, missing, b])
        self.assertEqual(stopped.returncode, 3)
        self.assertEqual(self.read(b), b"k=SEAL(secret)\n")
        going = run(["rewrite", "--in-place", "--keep-going", a, missing, b])
        self.assertEqual(going.returncode, 3)
        self.assertEqual(going.stderr,
                         f"razodaruvi: {missing}: cannot read: No such file or directory\n"
                         .encode())
        for path in (a, b):
            self.assertEqual(self.read(path), b"k=" + test_seal(b"secret") + b"\n")

    def test_untouched_file_without_markers(self):
        d, path = self.config(b"plain\n", 0o604)
        inode = os.stat(path).st_ino
        result = run(["rewrite", "--in-place", path])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(path).st_ino, inode)


class Terminal(ToolCase):
    """The prompts, on a pseudo-terminal of their own."""

    def spawn(self, args, stdout_path=None, ignored=()):
        pid, master = pty.fork()
        if pid == 0:
            try:
                # As subprocess does: Python ignores these, and exec keeps that.
                for number in (signal.SIGPIPE, signal.SIGXFSZ):
                    signal.signal(number, signal.SIG_DFL)
                for number in ignored:
                    signal.signal(number, signal.SIG_IGN)
                if stdout_path:
                    fd = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
                    os.dup2(fd, 1)
                os.execv(TOOL, [TOOL, "--library", TEST_LIB] + args)
            finally:
                os._exit(127)
        self.addCleanup(os.close, master)
        return pid, master

    def read_until(self, master, wanted, seen):
        while wanted not in seen:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                self.fail(f"timed out waiting for {wanted!r}; got {bytes(seen)!r}")
            try:
                chunk = os.read(master, 1024)
            except OSError:  # EIO: the child closed the terminal
                chunk = b""
            if not chunk:
                self.fail(f"terminal closed before {wanted!r}; got {bytes(seen)!r}")
            seen += chunk
        return seen

    def read_rest(self, master, seen):
        while True:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                return seen
            try:
                chunk = os.read(master, 1024)
            except OSError:
                return seen
            if not chunk:
                return seen
            seen += chunk

    def end_of(self, pid):
        """The exit status of |pid| once it has ended, within 10 s."""
        for _ in range(1000):
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            select.select([], [], [], 0.01)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        self.fail("the tool did not end")

    def dialogue(self, first, second, stdout_path=None, ignored=(), at_prompt=None):
        pid, master = self.spawn(["seal"], stdout_path, ignored)
        seen = bytearray()
        self.read_until(master, b"Password to seal: ", seen)
        if at_prompt:
            at_prompt(pid)
        os.write(master, first + b"\n")
        if second is not None:
            self.read_until(master, b"Same password again: ", seen)
            os.write(master, second + b"\n")
        self.read_rest(master, seen)
        for _ in range(1000):
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status), bytes(seen)
            select.select([], [], [], 0.01)
        # Still waiting, for an entry it should not have asked for.
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        self.fail(f"the tool did not end; the terminal shows {bytes(seen)!r}")

    def test_seals_with_echo_off(self):
        status, seen = self.dialogue(b"hunter2", b"hunter2")
        self.assertEqual(status, 0, seen)
        self.assertNoSecret(b"hunter2", seen)
        self.assertIn(test_seal(b"hunter2") + b"\r\n", seen)

    def test_prompts_on_the_terminal_and_text_on_stdout(self):
        out = os.path.join(self.make_dir(), "out")
        status, seen = self.dialogue(b"p)ss word", b"p)ss word", stdout_path=out)
        self.assertEqual(status, 0, seen)
        self.assertEqual(self.read(out), test_seal(b"p)ss word") + b"\n")
        self.assertIn(b"Password to seal: ", seen)
        self.assertNotIn(TAG, seen)
        self.assertNoSecret(b"p)ss word", seen)

    def test_refusals(self):
        cases = [
            (b"hunter2", b"hunter3", "the two entries differ; nothing sealed"),
            (b"0123456789abcdefghi", None, "19 bytes; " + TOO_LONG),
            (b"", None, "empty; there is no password to seal"),
            (b"caf\xe9", None, NOT_TEXT_PASSWORD),
        ]
        for first, second, what in cases:
            with self.subTest(what=what):
                out = os.path.join(self.make_dir(), "out")
                status, seen = self.dialogue(first, second, stdout_path=out)
                self.assertEqual(status, 1, seen)
                self.assertIn(f"razodaruvi: terminal: {what}".encode(), seen)
                self.assertEqual(self.read(out), b"")
                if first:
                    self.assertNoSecret(first, seen)

    def test_interrupt_restores_echo(self):
        pid, master = self.spawn(["seal"])
        seen = bytearray()
        self.read_until(master, b"Password to seal: ", seen)
        self.assertFalse(termios.tcgetattr(master)[3] & termios.ECHO)
        os.write(master, b"hun\x03")  # Ctrl-C
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), -signal.SIGINT)
        self.assertTrue(termios.tcgetattr(master)[3] & termios.ECHO)

    def test_every_signal_that_ends_the_prompt_restores_echo(self):
        for number in (signal.SIGUSR1, signal.SIGALRM, signal.SIGPIPE, signal.SIGTERM,
                       signal.SIGUSR2, signal.SIGVTALRM, signal.SIGRTMIN + 2):
            with self.subTest(signal=number):
                pid, master = self.spawn(["seal"])
                self.read_until(master, b"Password to seal: ", bytearray())
                self.assertFalse(termios.tcgetattr(master)[3] & termios.ECHO)
                os.kill(pid, number)
                self.assertEqual(self.end_of(pid), -number)
                self.assertTrue(termios.tcgetattr(master)[3] & termios.ECHO)

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # As under nohup: a hang-up at the prompt ends nothing.
        status, seen = self.dialogue(b"hunter2", b"hunter2", ignored=[signal.SIGHUP],
                                     at_prompt=lambda pid: os.kill(pid, signal.SIGHUP))
        self.assertEqual(status, 0, seen)
        self.assertIn(test_seal(b"hunter2") + b"\r\n", seen)


class Usage(ToolCase):
    def test_exit_status_and_messages(self):
        secret = "hunter2secret"
        cases = [
            # (arguments, status, text in stderr)
            ([], 2, "no command given"),
            ([secret], 2, "argument 3 is not a command"),
            (["seal", secret], 2, "argument 4: seal and open take no arguments"),
            (["open", secret], 2, "passwords are never taken from the command line"),
            (["seal", "--" + secret], 2, "argument 4 is not an option this tool knows"),
            (["rewrite"], 2, "rewrite needs a FILE"),
            (["rewrite", "a", "b"], 2, "rewrite without --in-place takes one FILE"),
            (["rewrite", "--in-place", "--check", "a"], 2, "not both"),
            (["rewrite", "--in-place", "-"], 2, "needs files, not standard input"),
            (["seal", "--in-place"], 2, "--in-place and --check belong to rewrite"),
        ]
        for args, status, what in cases:
            with self.subTest(args=args):
                result = run(args, b"x\n")
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(what.encode(), result.stderr)
                self.assertTrue(result.stderr.startswith(b"razodaruvi: "))
                self.assertEqual(result.stdout, b"")
                self.assertNoSecret(secret.encode(), result.stderr)
        self.assertEqual(run(["--library"], library="").returncode, 2)

    def test_help(self):
        # A line for each command and each option the man page has, and the
        # way to the man page, where the rules are.
        result = run(["--help"], library="")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = result.stdout.decode()
        self.assertTrue(text.startswith("Usage: razodaruvi "), text)
        self.assertIn("man razodaruvi", text)
        listed = set()
        for line in text.splitlines():
            if line.startswith("  ") and line.strip():
                column = line.strip().split("  ")[0]
                listed |= {part.split()[0] for part in column.split(", ")}
        page = (Path(__file__).resolve().parents[2] / "tools" / "razodaruvi.1").read_text()
        sections = dict(re.findall(r"^\.SH (\S+)\n(.*?)(?=^\.SH |\Z)", page, re.M | re.S))
        commands = re.findall(r"^\.TP\n\.B[IR]? \"?([a-z]+)", sections["COMMANDS"], re.M)
        options = re.findall(r"\\-\\?-?[a-z][a-z\\-]*", sections["SYNOPSIS"])
        names = set(commands) | {option.replace("\\", "") for option in options}
        self.assertGreaterEqual(len(names), 14)
        self.assertEqual(names - listed, set())
        for spelling in (["-h"], ["help"], ["help", "seal"]):
            with self.subTest(spelling=spelling):
                self.assertEqual(run(spelling, library="").stdout, result.stdout)

    def test_library_that_cannot_be_used(self):
        d = self.make_dir()
        junk = self.write_file(d, "junk.so", b"not a shared object")
        libc = subprocess.run(["sh", "-c", "ldd /bin/sh | awk '/libc.so/ {print $3}'"],
                              stdout=subprocess.PIPE, text=True).stdout.strip()
        cases = [(os.path.join(d, "missing.so"), b"missing.so"), (junk, b"junk.so"),
                 (libc, b"not a RAZoDaRuvi library")]
        for library, what in cases:
            with self.subTest(library=library):
                result = run(["seal"], b"x\n", library=library)
                self.assertEqual((result.returncode, result.stdout), (3, b""))
                self.assertIn(what, result.stderr)

    def test_library_beside_the_tool(self):
        # No --library: the build's own library, beside the tool.
        sealed = run(["seal"], b"hunter2\n", library="")
        self.assertEqual(sealed.returncode, 0, sealed.stderr)
        opened = run(["open"], sealed.stdout, library="")
        self.assertEqual((opened.returncode, opened.stdout), (0, b"hunter2\n"))
        # A copy of the tool with no library beside it finds none.
        d = self.make_dir()
        alone = os.path.join(d, "razodaruvi")
        shutil.copy(TOOL, alone)
        result = subprocess.run([alone, "seal"], input=b"x\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.assertEqual((result.returncode, result.stdout), (3, b""))
        self.assertIn(b"cannot find libRAZoDaRuvi.so.1 beside the tool", result.stderr)
        self.assertIn(b"--library PATH", result.stderr)


class Version(ToolCase):
    def version(self, library):
        result = run(["--version"], library=library)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode().splitlines()

    def test_versions_and_seed_fingerprint(self):
        probe = PROBE
        lines = self.version(TEST_LIB)
        self.assertEqual(lines[0], "razodaruvi 1.1.0")
        self.assertEqual(lines[1], f"library 1.1.0 ({os.path.realpath(TEST_LIB)})")
        self.assertEqual(lines[2], "seed fingerprint " +
                         fingerprint(test_seal(probe)))
        other = self.version(OTHER_LIB)
        self.assertEqual(other[2], "seed fingerprint " +
                         fingerprint(reference_seal(ENV["RAZODARUVI_OTHER_SEED"], probe)))
        self.assertNotEqual(lines[2], other[2])
        seed = self.read(ENV["RAZODARUVI_TEST_SEED"])[:16]
        for line in lines + other:
            self.assertNotIn(seed, line.encode())
            self.assertNotIn(key_bytes(ENV["RAZODARUVI_TEST_SEED"]), line.encode())

    def test_version_of_a_library_whose_name_has_none(self):
        d = self.make_dir()
        renamed = os.path.join(d, "OLD.so")
        shutil.copy(TEST_LIB, renamed)
        lines = self.version(renamed)
        self.assertEqual(lines[1], f"library unknown ({os.path.realpath(renamed)})")

    def test_version_without_a_library(self):
        result = run(["--version"], library="/nonexistent/lib.so")
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, b"razodaruvi 1.1.0\n")


class Reseal(ToolCase):
    def test_pipeline_across_two_seeds(self):
        d = self.make_dir()
        passwords = [b"alpha", b"p)ss word", "\u00e9".encode() * 9, b"0123456789abcdefg"]
        old = self.write_file(d, "sealed.txt", b"".join(
            reference_seal(ENV["RAZODARUVI_OTHER_SEED"], p) + b"\n" for p in passwords))
        # The new library cannot open the old texts...
        self.assertEqual(run(["open"], self.read(old)).returncode, 1)
        # ...so the old library opens them and the new one seals again, with
        # the library given by a name in the current directory.
        shutil.copy(OTHER_LIB, os.path.join(d, "OLD.so"))
        resealed = os.path.join(d, "resealed.txt")
        script = (f"'{TOOL}' open --library OLD.so < sealed.txt | "
                  f"'{TOOL}' seal --library '{TEST_LIB}' > resealed.txt")
        result = subprocess.run(["bash", "-o", "pipefail", "-c", script], cwd=d,
                                stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read(resealed), b"".join(test_seal(p) + b"\n" for p in passwords))
        check = run(["check", resealed])
        self.assertEqual(check.returncode, 0)


    def test_keep_going_pipeline_stays_aligned(self):
        # A text the old library refuses leaves an empty line, in both
        # commands, so the re-sealed lines stay beside their originals.
        old_seed = ENV["RAZODARUVI_OTHER_SEED"]
        stdin = (reference_seal(old_seed, b"alpha") + b"\n" + test_seal(b"not old") + b"\n" +
                 reference_seal(old_seed, b"gamma") + b"\n")
        script = (f"'{TOOL}' open --keep-going --library '{OTHER_LIB}' | "
                  f"'{TOOL}' seal --keep-going --library '{TEST_LIB}'")
        result = subprocess.run(["bash", "-o", "pipefail", "-c", script], input=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.split(b"\n"),
                         [test_seal(b"alpha"), b"", test_seal(b"gamma"), b""])

    def files(self, contents):
        d = self.make_dir()
        return d, [self.write_file(d, f"{i}.conf", data, 0o640) for i, data in enumerate(contents)]

    def test_reseal_files_across_two_seeds(self):
        old = lambda p: reference_seal(ENV["RAZODARUVI_OTHER_SEED"], p)
        good = (b"# kept as it is: \xff SEAL(x)\r\n"
                b"user=" + old(b"app") + b";password=" + old(b"s3cr(e)t") + b"\r\n"
                b"long: '" + old(b"0123456789abcdefg") + b"'\n"
                b"last=" + old(b"\xc3\xa9t\xc3\xa9"))
        resealed = (b"# kept as it is: \xff SEAL(x)\r\n"
                    b"user=" + test_seal(b"app") + b";password=" + test_seal(b"s3cr(e)t") +
                    b"\r\n"
                    b"long: '" + test_seal(b"0123456789abcdefg") + b"'\n"
                    b"last=" + test_seal(b"\xc3\xa9t\xc3\xa9"))
        # One text in the second file was never sealed by the old library.
        mixed = b"a=" + old(b"alpha") + b"\nb=" + test_seal(b"beta") + b"\n"
        d, (a, b) = self.files([good, mixed])
        shutil.copy(OTHER_LIB, os.path.join(d, "OLD.so"))

        check = run(["reseal", "--from", OTHER_LIB, "--check", a])
        self.assertEqual((check.returncode, check.stderr), (1, b""))
        self.assertEqual(check.stdout.decode().splitlines(),
                         [f"{a}:2: would be resealed", f"{a}:2: would be resealed",
                          f"{a}:3: would be resealed", f"{a}:4: would be resealed"])
        self.assertEqual(self.read(a), good)

        printed = run(["reseal", "--from", OTHER_LIB, a])
        self.assertEqual((printed.returncode, printed.stderr), (0, b""))
        self.assertEqual(printed.stdout, resealed)

        result = run(["reseal", "--from", "OLD.so", "--in-place", "--keep-going", b, a], cwd=d)
        self.assertEqual(result.returncode, 1)
        verdict = run(["check"], test_seal(b"beta"), library=OTHER_LIB).stdout.decode()
        self.assertEqual(result.stderr, message(
            b, 2, "not resealed: for the --from library, " + verdict.removeprefix("stdin:1: ")
            .rstrip("\n")))
        self.assertEqual(self.read(b), mixed)
        self.assertEqual(self.read(a), resealed)
        self.assertEqual(stat.S_IMODE(os.stat(a).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(d)), ["0.conf", "1.conf", "OLD.so"])
        # Done: nothing would change under the new library now.
        again = run(["reseal", "--from", TEST_LIB, "--check", a])
        self.assertEqual((again.returncode, again.stdout), (0, b""))
        self.assertEqual(run(["check", a]).returncode, 0)

    def test_reseal_of_bytes_that_are_not_text(self):
        # Sealed by the old library with --any-bytes: reseal takes it for
        # foreign to that library unless it is given --any-bytes too.
        old_seed = ENV["RAZODARUVI_OTHER_SEED"]
        d, (path,) = self.files([b"k=" + reference_seal(old_seed, b"caf\xe9") + b"\n"])
        refused = run(["reseal", "--from", OTHER_LIB, path])
        self.assertEqual((refused.returncode, refused.stdout), (1, b""))
        self.assertEqual(refused.stderr, message(
            path, 1, "not resealed: for the --from library, " + not_text(old_seed)))
        result = run(["reseal", "--any-bytes", "--from", OTHER_LIB, path])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b"k=" + test_seal(b"caf\xe9") + b"\n")

    def test_reseal_usage(self):
        cases = [(["reseal", "x.conf"], "reseal needs --from OLD_LIBRARY"),
                 (["reseal", "--from", OTHER_LIB], "reseal needs a FILE"),
                 (["seal", "--from", OTHER_LIB], "--from belongs to reseal")]
        for args, what in cases:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(what.encode(), result.stderr)


class Formats(ToolCase):
    """Files of real configuration formats, rewritten and read back by their parsers."""

    def rewrite(self, name, data):
        path = self.write_file(self.make_dir(), name, data)
        result = run(["rewrite", "--in-place", path])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return path, self.read(path).decode()

    def assertOpensTo(self, values, passwords):
        self.assertEqual(values, [test_seal(p).decode() for p in passwords])
        opened = run(["open"], "".join(v + "\n" for v in values).encode())
        self.assertEqual(opened.stdout, b"".join(p + b"\n" for p in passwords))

    def test_yaml(self):
        try:
            import yaml
        except ImportError:
            # Where every test is required, a missing module fails rather than skips.
            if os.environ.get("RAZODARUVI_REQUIRE_ALL_TESTS") == "1":
                self.fail("PyYAML is not installed (Debian: python3-yaml)")
            self.skipTest("PyYAML is not installed (Debian: python3-yaml)")
        passwords = [b"plain", b"commented", b"item", b"dq", b"sq", b"p(a)#ss: x"]
        path, text = self.rewrite("app.yaml", (
            b"db:\n"
            b"  password: SEAL(plain)\n"
            b"  other:   SEAL(commented)   # a note\r\n"
            b"list:\n"
            b"  - SEAL(item)\n"
            b"quoted: \"SEAL(dq)\"\n"
            b"single: 'SEAL(sq)'\n"
            b"odd: 'SEAL(p(a)#ss: x)'\n"))
        data = yaml.safe_load(text)
        self.assertOpensTo([data["db"]["password"], data["db"]["other"], data["list"][0],
                            data["quoted"], data["single"], data["odd"]], passwords)
        self.assertIn("password: '" + test_seal(b"plain").decode() + "'\n", text)
        check = run(["check", path])
        self.assertEqual(check.returncode, 0, check.stdout)

    def test_check_reports_unquoted_yaml(self):
        d = self.make_dir()
        sealed = test_seal(b"hunter2")
        data = (b"a: " + sealed + b"\nb: '" + sealed + b"'\n- " + sealed + b"\n"
                b"c: \"x " + sealed + b"\"\n")
        paths = [self.write_file(d, name, data) for name in ("app.yml", "app.conf")]
        result = run(["check"] + paths)
        self.assertEqual(result.returncode, 1)
        # YAML reads a tag at line 1 and gives up there, so no text of the file
        # is read.
        unquoted = "unquoted in a YAML file, where it reads as a tag; put it in single quotes"
        unread = ("not read: YAML cannot read the file (line 1: while scanning a tag, did not "
                  "find expected whitespace or line break)")
        yml, conf = paths
        self.assertEqual(result.stdout.decode().splitlines(), [
            f"{yml}:1: {unquoted}", f"{yml}:2: {unread}", f"{yml}:3: {unread}",
            f"{yml}:4: {unread}",
            f"{conf}:1: ok", f"{conf}:2: ok", f"{conf}:3: ok", f"{conf}:4: ok"])
        # Quoted, each is read as written; the conf file is as it was.
        data = data.replace(b"a: " + sealed, b"a: '" + sealed + b"'").replace(
            b"- " + sealed, b"d: '" + sealed + b"'")
        self.write_file(d, "app.yml", data)
        result = run(["check", yml])
        self.assertEqual((result.returncode, result.stdout.decode().splitlines()),
                         (0, [f"{yml}:{n}: ok" for n in (1, 2, 3, 4)]))

    def test_json_toml_ini(self):
        import configparser
        import json
        import tomllib
        _, text = self.rewrite("app.json", b'{"db": {"password": "SEAL(j)", "user": "app"}}\n')
        self.assertOpensTo([json.loads(text)["db"]["password"]], [b"j"])
        _, text = self.rewrite("app.toml", b"[db]\npassword = \"SEAL(t)\"\n"
                               b"literal = 'SEAL(l)'\n")
        data = tomllib.loads(text)
        self.assertOpensTo([data["db"]["password"], data["db"]["literal"]], [b"t", b"l"])
        _, text = self.rewrite("app.ini", b"[db]\npassword = SEAL(i)\n")
        parser = configparser.ConfigParser(interpolation=None)
        parser.read_string(text)
        self.assertOpensTo([parser["db"]["password"]], [b"i"])


class Serve(ToolCase):
    """seal and open serving a program that writes a line and waits for the
    answer: each answer comes before the next line, and once a line is
    answered none of it is left in the tool's memory."""

    PASSWORDS = [b"first", b"p)ss word", "\u00e9t\u00e9".encode(), b"0123456789abcdefgh"]

    def start(self, command):
        tool = subprocess.Popen([TOOL, "--library", TEST_LIB, command], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0)
        for stream in (tool.stdin, tool.stdout, tool.stderr):
            self.addCleanup(stream.close)
        self.addCleanup(tool.wait)
        self.addCleanup(tool.kill)
        return tool

    def answer(self, tool, line):
        """Writes |line| and returns the line the tool answers, stdin kept open."""
        os.write(tool.stdin.fileno(), line + b"\n")
        got = b""
        while not got.endswith(b"\n"):
            ready, _, _ = select.select([tool.stdout], [], [], 10)
            if not ready:
                self.fail(f"no answer to {line!r} within 10 s while more may follow; got {got!r}")
            chunk = os.read(tool.stdout.fileno(), 4096)
            if not chunk:
                self.fail(f"the tool closed its output; got {got!r}")
            got += chunk
        return got

    def test_each_answer_comes_before_the_next_line(self):
        sealed = [test_seal(p) for p in self.PASSWORDS]
        for command, lines, answers in (("seal", self.PASSWORDS, sealed),
                                        ("open", sealed, self.PASSWORDS)):
            with self.subTest(command=command):
                tool = self.start(command)
                for line, expected in zip(lines, answers):
                    self.assertEqual(self.answer(tool, line), expected + b"\n")
                tool.stdin.close()
                self.assertEqual(tool.wait(timeout=30), 0, tool.stderr.read())

    def test_buffers_locked_in_memory(self):
        # So that the system never writes them to swap.
        if os.geteuid() != 0 and resource.getrlimit(resource.RLIMIT_MEMLOCK)[0] < 1 << 20:
            self.skipTest("this user may lock less than 1 MiB of memory")
        tool = self.start("seal")
        self.assertEqual(self.answer(tool, b"hunter2"), test_seal(b"hunter2") + b"\n")
        wait_for_input(self, tool)
        with open(f"/proc/{tool.pid}/status") as f:
            locked = [int(line.split()[1]) for line in f if line.startswith("VmLck:")]
        self.assertEqual(len(locked), 1)
        self.assertGreater(locked[0], 0)

    def places_holding(self, pid, secret):
        """The mappings of process |pid| whose memory holds |secret|."""
        found = []
        with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", 0) as mem:
            for entry in maps:
                fields = entry.split()
                start, end = (int(x, 16) for x in fields[0].split("-"))
                name = fields[5] if len(fields) > 5 else "anonymous"
                # A sanitizer's shadow memory is terabytes of reserved space.
                if "r" not in fields[1] or end - start > 1 << 30:
                    continue
                try:
                    mem.seek(start)
                    data = mem.read(end - start)
                except OSError:  # [vvar], [vsyscall] and other special mappings
                    continue
                if secret in data:
                    found.append(name)
        return found

    @unittest.skipUnless(os.geteuid() == 0,
                         "the tool is not dumpable, so only root may read its memory")
    def test_no_answered_line_left_in_memory(self):
        if SANITIZED:
            # The tool's own buffers pass there too, with a library that does.
            self.skipTest("a sanitizer's build of the library leaves passwords in its dead "
                          "stack; only the builds that ship clear it (residue_test)")
        password = b"mem-Zq7k2pW9xR"
        sealed = test_seal(password)
        for command, line, answer in (("seal", password, sealed), ("open", sealed, password)):
            with self.subTest(command=command):
                tool = self.start(command)
                self.assertEqual(self.answer(tool, line), answer + b"\n")
                wait_for_input(self, tool)
                self.assertEqual(self.places_holding(tool.pid, password), [])
                # What the tool holds while a line is not done yet shows the
                # search sees its memory.
                unfinished = b"part-Kx81vQ3m"
                os.write(tool.stdin.fileno(), unfinished)
                wait_for_input(self, tool)
                self.assertNotEqual(self.places_holding(tool.pid, unfinished), [])


# Sanitizers reserve more address space than any memory limit below allows,
# and handle the crash signals themselves.
SANITIZED = any(kind in ENV.get("RAZODARUVI_SANITIZE", "") for kind in ("address", "thread",
                                                                      "memory"))


class Crash(ToolCase):
    """No core file of the tool holds a password, and running out of memory is
    an error, not a crash."""

    def allow_cores(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))

    def cores(self, directory):
        return [name for name in os.listdir(directory) if name.startswith("core")]

    def holding_a_password(self, directory, program=TOOL, library=TEST_LIB, user=None):
        """The tool, started in |directory| (as |user|), having read part of a
        password from a pipe and waiting for the rest."""
        def start():
            self.allow_cores()
            if user:
                becoming(user)()

        tool = subprocess.Popen([program, "--library", library, "seal"], cwd=directory,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=start)
        for stream in (tool.stdin, tool.stdout, tool.stderr):
            self.addCleanup(stream.close)
        self.addCleanup(tool.wait)
        self.addCleanup(tool.kill)
        tool.stdin.write(b"crash-hunter2")
        tool.stdin.flush()
        wait_for_input(self, tool)
        return tool

    def test_no_core_file_when_killed(self):
        d = self.make_dir()
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        # Whether this machine writes a core file into the current directory
        # at all: a program that does not turn them off, killed the same way.
        control = subprocess.Popen([shutil.which("sleep"), "30"], cwd=d,
                                   preexec_fn=self.allow_cores)
        control.send_signal(signal.SIGABRT)
        control.wait()
        writes_cores = bool(self.cores(d))
        for name in self.cores(d):
            os.remove(os.path.join(d, name))
        for sig in (signal.SIGABRT, signal.SIGSEGV):
            with self.subTest(signal=sig.name):
                tool = self.holding_a_password(d)
                # What decides whether a core is written, whatever the pattern.
                with open(f"/proc/{tool.pid}/limits") as f:
                    core_limit = [line.split()[4:6] for line in f
                                  if line.startswith("Max core file size")]
                self.assertEqual(core_limit, [["0", "0"]])
                tool.send_signal(sig)
                tool.wait()
                if not SANITIZED:
                    self.assertEqual(tool.returncode, -sig)
                self.assertEqual(self.cores(d), [])
        if not writes_cores:
            print(f"note: core_pattern {pattern!r} writes no core in the current directory; "
                  "only the limits were checked", file=sys.stderr)

    def test_not_dumpable(self):
        # Whatever the core file limit, a program that core_pattern pipes the
        # dump to would get the memory of a dumpable process, and so would
        # other processes of its user. One that is not dumpable has its /proc
        # files owned by root, whoever runs it: the tool runs as another user
        # than root, nobody when root runs the test.
        if os.geteuid() == 0:
            import pwd
            user = pwd.getpwnam("nobody")
            d, program, library = copies_for(self, user)
            tool = self.holding_a_password(d, program, library, user)
        else:
            tool = self.holding_a_password(self.make_dir())
        with open(f"/proc/{tool.pid}/status") as f:
            uid = [line.split()[1] for line in f if line.startswith("Uid:")]
        self.assertNotEqual(uid, ["0"])
        self.assertEqual(os.stat(f"/proc/{tool.pid}/status").st_uid, 0)

    def test_out_of_memory_is_an_error(self):
        if SANITIZED:
            self.skipTest("a sanitizer's runtime cannot start under a memory limit")
        d = self.make_dir()
        # A sparse file much larger than the limit, read without touching a disk.
        original = b"k=SEAL(hunter2)\n"
        path = self.write_file(d, "big.conf", original, 0o600)
        size = 256 << 20
        os.truncate(path, size)
        before = os.stat(path)

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (64 << 20, 64 << 20))

        for args in (["rewrite", "--in-place", path], ["rewrite", "-"], ["check", path]):
            with self.subTest(args=args):
                # Standard input from the file itself, for "-".
                with open(path, "rb") as f:
                    result = subprocess.run([TOOL, "--library", TEST_LIB] + args, stdin=f,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            preexec_fn=limit, timeout=60)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stderr, b"razodaruvi: out of memory: stopped; a file "
                                 b"being rewritten in place is left as it was\n")
                self.assertEqual(result.stdout, b"")
                after = os.stat(path)
                self.assertEqual((after.st_ino, after.st_size, after.st_mtime_ns),
                                 (before.st_ino, size, before.st_mtime_ns))
                self.assertEqual(os.listdir(d), ["big.conf"])
        with open(path, "rb") as f:
            self.assertEqual(f.read(len(original)), original)


class Examples(ToolCase):
    def expected(self, password):
        return b"sealed: " + test_seal(password) + b"\nopens to the same password: yes\n"

    def test_c_host(self):
        host = ENV["RAZODARUVI_C_HOST"]
        result = subprocess.run([host, TEST_LIB], input=b"hunter2\n", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, self.expected(b"hunter2"))
        refused = subprocess.run([host, TEST_LIB], input=b"0123456789abcdefghi\n",
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((refused.returncode, refused.stdout), (1, b""))

    def test_python_host(self):
        env = dict(os.environ)
        preload = ENV.get("RAZODARUVI_PYTHON_PRELOAD", "")
        if preload == "unavailable":
            self.skipTest("no sanitizer runtime to preload into python for this compiler")
        if preload:
            # python is not built with the sanitizer the library was built with.
            env["LD_PRELOAD"] = preload
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        for password in [b"hunter2", "\u00e9".encode() * 9]:
            result = subprocess.run([sys.executable, ENV["RAZODARUVI_PYTHON_HOST"], TEST_LIB],
                                    input=password + b"\n", stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, self.expected(password))
        refused = subprocess.run([sys.executable, ENV["RAZODARUVI_PYTHON_HOST"], TEST_LIB],
                                 input=b"a\0b\n", stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=env)
        self.assertEqual((refused.returncode, refused.stdout), (1, b""))


if __name__ == "__main__":
    main("tool_test.py")
