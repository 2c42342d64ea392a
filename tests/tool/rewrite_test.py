#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What `rewrite` makes of markers a file's format gives a meaning of its own,
and how it replaces a file that changes under it: each case either writes what
the format means or refuses the line with FILE:LINE and leaves the file as it
was.

The moments inside a replacement (after the temporary file is flushed, before
the rename) are reached through a preloaded library, replace_shim.c, not by
timing. The paths come from CTest (see CMakeLists.txt); run one group with
    rewrite_test.py -v Markers
"""
import os
import re
import signal
import stat
import unittest

from tool_harness import CHANGED, ENV, Runner, ToolCase, main, message, test_seal

run = Runner()
SHIM = ENV.get("RAZODARUVI_REPLACE_SHIM", "")
AMBIGUOUS = ('a ")" after a SEAL(...) marker closes nothing, so where its password ends is '
             'unclear; seal the password with razodaruvi seal and put the sealed text in '
             'place of the marker')
ESCAPE = ("the password in SEAL(...) holds a backslash or a doubled quote, which the file's "
          "format may read as an escape; seal the password with razodaruvi seal and put the "
          "sealed text in place of the marker")


def s(password):
    return test_seal(password)


class Markers(ToolCase):
    """A marker ends at the ")" that balances its "(", and a lone CR ends a line."""

    def test_marker_ends_at_its_balancing_parenthesis(self):
        cases = [
            (b'{"pw":"SEAL(k9)","id":"(7)"}\n', b'{"pw":"' + s(b"k9") + b'","id":"(7)"}\n'),
            (b"password: SEAL(pw) # rotate (Q3)\n", b"password: " + s(b"pw") + b" # rotate (Q3)\n"),
            (b"a: SEAL(one)\rb: x)\n", b"a: " + s(b"one") + b"\rb: x)\n"),
            (b"k=SEAL(x)\r)\r\n", b"k=" + s(b"x") + b"\r)\r\n"),
            (b"p=SEAL(s3cr(e)t)\n", b"p=" + s(b"s3cr(e)t") + b"\n"),
            (b"f(SEAL(g(x)), SEAL(y)) # (z)", b"f(" + s(b"g(x)") + b", " + s(b"y") + b") # (z)"),
        ]
        for original, expected in cases:
            with self.subTest(original=original):
                d = self.make_dir()
                path = self.write_file(d, "app.conf", original)
                result = run(["rewrite", path])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, expected)

    def test_refused_lines_leave_the_file_as_it_was(self):
        cases = [
            (b"b=SEAL(ab)c)", AMBIGUOUS),
            (b"b=SEAL(x) (y))", AMBIGUOUS),
            (b"b=SEAL(x) SEAL(y)) # z", AMBIGUOUS),
            (b"b=SEAL(a\0b)", "the password in SEAL(...) holds a zero byte, which cannot be sealed"),
        ]
        for line, what in cases:
            with self.subTest(line=line):
                original = b"a=SEAL(ok)\n" + line + b"\nc=SEAL(fine)\n"
                d = self.make_dir()
                path = self.write_file(d, "app.conf", original)
                result = run(["rewrite", "--in-place", path])
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr, message(path, 2, what))
                self.assertEqual(self.read(path), original)
                self.assertEqual(os.listdir(d), ["app.conf"])

                going = run(["rewrite", "--in-place", "--keep-going", path])
                self.assertEqual((going.returncode, going.stderr), (1, message(path, 2, what)))
                self.assertEqual(self.read(path), b"a=" + s(b"ok") + b"\n" + line + b"\nc=" +
                                 s(b"fine") + b"\n")

    def test_check_names_an_ambiguous_marker(self):
        d = self.make_dir()
        path = self.write_file(d, "app.conf", b"a=1\nb=SEAL(ab)c)\n")
        result = run(["rewrite", "--check", path], library="")
        self.assertEqual((result.returncode, result.stderr), (1, message(path, 2, AMBIGUOUS)))


class Escapes(ToolCase):
    """A password holding what the file's format reads as an escape is refused;
    where the format's parser shows the marker's value is literal, it is sealed."""

    def test_escapes_are_refused(self):
        cases = [
            # (file, its contents; the marker is on line 2)
            ("app.yaml", b'# first\npassword: "SEAL(a\\"b)"\n'),
            ("app.json", b'{\n"password": "SEAL(a\\"b)"}\n'),
            ("app.yaml", b"# first\npassword: 'SEAL(it''s)'\n"),
            ("app.json", b'{\n"password": "SEAL(caf\\u00e9)"}\n'),
            ("app.toml", b'# first\npassword = "SEAL(tab\\there)"\n'),
            ("app.conf", b"# first\npassword = SEAL(back\\slash)\n"),
            # Where the tool cannot see the format's escapes, a doubled quote
            # may be one.
            ("app.conf", b'# first\npassword = "SEAL(a""b)"\n'),
            ("app.properties", b"# first\npassword=SEAL(it''s)\n"),
        ]
        for name, original in cases:
            with self.subTest(original=original):
                d = self.make_dir()
                path = self.write_file(d, name, original)
                result = run(["rewrite", "--in-place", path])
                self.assertEqual((result.returncode, result.stderr), (1, message(path, 2, ESCAPE)))
                self.assertEqual(self.read(path), original)
                self.assertEqual(os.listdir(d), [name])

    def test_a_single_quote_alone_is_no_escape(self):
        d = self.make_dir()
        path = self.write_file(d, "app.conf", b'password = "SEAL(it\'s)"\n')
        result = run(["rewrite", path])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, b'password = "' + s(b"it's") + b'"\n')

    def test_literal_where_the_parser_reads_it_so(self):
        # A backslash in a YAML single-quoted or plain scalar, or in a TOML
        # literal string, and a doubled quote of the other kind in YAML, are
        # the bytes written; a ")" outside the marker's value is no part of it.
        cases = [
            ("app.yaml", b"password: 'SEAL(a\\b)'\n", b"password: '%s'\n", b"a\\b"),
            ("app.yaml", b"password: SEAL(a\\b) x\n", b"password: '%s x'\n", b"a\\b"),
            ("app.yaml", b'password: "SEAL(it\'\'s)"\n', b'password: "%s"\n', b"it''s"),
            ("app.toml", b"password = 'SEAL(a\\b)'\n", b"password = '%s'\n", b"a\\b"),
            ("app.yaml", b"password: 'SEAL(pw)'  # rotated (see ticket 12) :-)\n",
             b"password: '%s'  # rotated (see ticket 12) :-)\n", b"pw"),
            ("app.json", b'{"a": "SEAL(pw)", "b": "x)"}\n', b'{"a": "%s", "b": "x)"}\n', b"pw"),
            ("app.toml", b'a = "SEAL(pw)" # :-)\n', b'a = "%s" # :-)\n', b"pw"),
        ]
        for name, original, template, password in cases:
            with self.subTest(original=original):
                d = self.make_dir()
                path = self.write_file(d, name, original)
                result = run(["rewrite", path])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, template % s(password))

def load_yaml(test, text):
    try:
        import yaml
    except ImportError:
        if ENV.get("RAZODARUVI_REQUIRE_ALL_TESTS") == "1":
            test.fail("PyYAML is not installed (Debian: python3-yaml)")
        test.skipTest("PyYAML is not installed (Debian: python3-yaml)")
    return yaml.safe_load(text)


class Yaml(ToolCase):
    """Every position where a YAML plain scalar can stand, read back with PyYAML."""

    def cases(self):
        x, y, z, pw1, pw2, pw3 = (s(p).decode() for p in (b"x", b"y", b"z", b"pw1", b"pw2",
                                                           b"pw3"))
        return [
            # (marked text, rewritten text, what PyYAML reads from it)
            ("[SEAL(x), SEAL(y)]\n", f"['{x}', '{y}']\n", [x, y]),
            ("a: &pw SEAL(x)\nb: *pw\n", f"a: &pw '{x}'\nb: *pw\n", {"a": x, "b": x}),
            ("a: !!str SEAL(x)\n", f"a: !!str '{x}'\n", {"a": x}),
            ("--- SEAL(x)\n", f"--- '{x}'\n", x),
            ("SEAL(x)\n", f"'{x}'\n", x),
            ("SEAL(x): v\n", f"'{x}': v\n", {x: "v"}),
            ("? SEAL(x)\n: v\n", f"? '{x}'\n: v\n", {x: "v"}),
            ("- - SEAL(x)\n", f"- - '{x}'\n", [[x]]),
            ("{password: SEAL(x), other: SEAL(y)}\n", f"{{password: '{x}', other: '{y}'}}\n",
             {"password": x, "other": y}),
            ("t: |\n  SEAL(x)\n  (more)\nu: SEAL(y)\n", f"t: |\n  {x}\n  (more)\nu: '{y}'\n",
             {"t": f"{x}\n(more)\n", "u": y}),
            ("t: |\n  user: SEAL(x)\n  - SEAL(y)\n", f"t: |\n  user: {x}\n  - {y}\n",
             {"t": f"user: {x}\n- {y}\n"}),
            ("- >-\n    SEAL(x)\n- SEAL(y)\n", f"- >-\n    {x}\n- '{y}'\n", [x, y]),
            ("a: SEAL(pw1)\nb: SEAL(pw2) tail\nc: SEAL(pw3)#x\n",
             f"a: '{pw1}'\nb: '{pw2} tail'\nc: '{pw3}#x'\n",
             {"a": pw1, "b": f"{pw2} tail", "c": f"{pw3}#x"}),
            ("b: SEAL(x) tail\n", f"b: '{x} tail'\n", {"b": f"{x} tail"}),
            ("c: SEAL(x)#y\n", f"c: '{x}#y'\n", {"c": f"{x}#y"}),
            ("d: SEAL(x) it's  # note\n", f"d: '{x} it''s'  # note\n", {"d": f"{x} it's"}),
            ("e: x SEAL(y)\n", f"e: x {y}\n", {"e": f"x {y}"}),
            ('f: "x\n  SEAL(y)"\ng: SEAL(z)\n', f'f: "x\n  {y}"\ng: \'{z}\'\n',
             {"f": f"x {y}", "g": z}),
            ("h: 'a: b\n  SEAL(y)'\n", f"h: 'a: b\n  {y}'\n", {"h": f"a: b {y}"}),
            ("a: text\n  SEAL(x)\n\n  more\n", f"a: text\n  {x}\n\n  more\n",
             {"a": f"text {x}\nmore"}),
            ("- name: a\n  password: SEAL(x)\n", f"- name: a\n  password: '{x}'\n",
             [{"name": "a", "password": x}]),
        ]

    def test_rewrite_quotes_every_plain_position(self):
        for marked, rewritten, data in self.cases():
            with self.subTest(marked=marked):
                d = self.make_dir()
                path = self.write_file(d, "app.yaml", marked.encode())
                result = run(["rewrite", "--in-place", path])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                text = self.read(path).decode()
                self.assertEqual(text, rewritten)
                self.assertEqual(load_yaml(self, text), data)
                check = run(["check", path])
                self.assertEqual(check.returncode, 0, check.stdout)

    def test_plain_scalar_that_runs_on_from_a_marker_is_refused(self):
        # Quotes around the first line alone would end the scalar there.
        for original in (b"a: 1\nb: SEAL(x)\n  more\n", b"a: 1\nb: SEAL(x)\r  more\n",
                         b"a: 1\nb: [SEAL(x)\n  tail]\n"):
            with self.subTest(original=original):
                d = self.make_dir()
                path = self.write_file(d, "app.yaml", original)
                result = run(["rewrite", "--in-place", path])
                self.assertEqual((result.returncode, result.stderr), (1, message(path, 2, (
                    "a YAML plain scalar that starts with a SEAL(...) marker goes on to the next "
                    "line, so quoting the marker's line alone would change it; put the scalar on "
                    "one line, or in quotes"))))
                self.assertEqual(self.read(path), original)

    def test_check_reports_what_yaml_misreads(self):
        # A sealed text written where each marker stood, unquoted: check
        # reports exactly those a YAML parser does not read back as written.
        unquoted = "unquoted in a YAML file, where it reads as a tag; put it in single quotes"
        for marked, rewritten, data in self.cases():
            with self.subTest(marked=marked):
                raw = re.sub(r"SEAL\((\w+)\)", lambda m: s(m[1].encode()).decode(), marked)
                d = self.make_dir()
                path = self.write_file(d, "app.yml", raw.encode())
                result = run(["check", path])
                findings = [line.split(": ", 1)[1] for line in result.stdout.decode().splitlines()]
                try:
                    misread = load_yaml(self, raw) != data
                except Exception:  # PyYAML's errors for tags it cannot construct
                    misread = True
                self.assertEqual(unquoted in findings, misread, result.stdout)
                self.assertEqual(result.returncode, 1 if misread else 0, result.stdout)
                self.assertEqual(raw == rewritten, not misread)


@unittest.skipUnless(SHIM, "the preloaded library is built on Linux only")
class Replace(ToolCase):
    """A replacement watched and steered by the preloaded library."""

    def run_shimmed(self, args, act=None, at=None):
        env = dict(os.environ)
        log = os.path.join(self.make_dir(), "calls.log")
        env["LD_PRELOAD"] = SHIM
        env["RAZODARUVI_SHIM_LOG"] = log
        # Under AddressSanitizer the shim comes first in the preload list.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        if act:
            env["RAZODARUVI_SHIM_ACT"] = act
        if at:
            env["RAZODARUVI_SHIM_AT"] = at
        result = run(args, env=env)
        calls = []
        if os.path.exists(log):
            with open(log) as f:
                calls = f.read().splitlines()
        return result, calls

    def test_temporary_file_flushed_before_the_rename(self):
        d = os.path.realpath(self.make_dir())
        path = self.write_file(d, "app.conf", b"k=SEAL(secret)\n")
        result, calls = self.run_shimmed(["rewrite", "--in-place", path])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        renames = [c.split(" ") for c in calls if c.startswith("rename ")]
        self.assertEqual(len(renames), 1, calls)
        _, temporary, target = renames[0]
        self.assertEqual(target, path)
        self.assertEqual(os.path.dirname(temporary), d)
        self.assertEqual(calls, ["fsync " + temporary, "rename " + temporary + " " + path,
                                 "fsync " + d])
        self.assertEqual(self.read(path), b"k=" + s(b"secret") + b"\n")

    def test_file_changed_during_the_rewrite_is_left_alone(self):
        a_original = b"one: 1\nk=SEAL(secret)\n"
        b_original = b"two: 2\nother: lines\n"
        cases = [
            # (what happens between the read and the rename, the name given,
            #  what a.conf and b.conf hold after)
            ("relink:{link}:b.conf", "link", a_original, b_original),
            ("append:{a}", "a", a_original + b"added: by an editor\n", b_original),
            ("replace:{a}", "a", b"saved: by an editor\n", b_original),
            ("retime:{a}", "a", a_original, b_original),
            ("replace:{a}", "link", b"saved: by an editor\n", b_original),
        ]
        for act, given, a_after, b_after in cases:
            with self.subTest(act=act, given=given):
                d = self.make_dir()
                a = self.write_file(d, "a.conf", a_original)
                self.write_file(d, "b.conf", b_original)
                link = os.path.join(d, "link.conf")
                os.symlink("a.conf", link)
                names = {"a": a, "link": link}
                result, _ = self.run_shimmed(["rewrite", "--in-place", names[given]],
                                             act.format(**names))
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stderr, message(names[given], None, CHANGED))
                self.assertEqual(self.read(a), a_after)
                self.assertEqual(self.read(os.path.join(d, "b.conf")), b_after)
                self.assertEqual(sorted(os.listdir(d)), ["a.conf", "b.conf", "link.conf"])

    def test_change_of_status_during_the_rewrite_is_kept(self):
        # Replacing the file would lose a chmod or chown made meanwhile, or
        # leave the marker under a name linked meanwhile.
        original = b"k=SEAL(secret)\n"
        cases = [
            # (what happens, what the file's status shows after it)
            ("chmod:{a}:600", lambda st: stat.S_IMODE(st.st_mode) == 0o600),
            ("status:{a}", lambda st: stat.S_IMODE(st.st_mode) == 0o640),
            ("link:{a}:{d}/hard.conf", lambda st: st.st_nlink == 2),
        ]
        other_groups = [g for g in os.getgroups() if g != os.getgid()]
        if os.geteuid() == 0:
            cases.append(("chown:{a}:65534:65534", lambda st: (st.st_uid, st.st_gid) ==
                          (65534, 65534)))
        elif other_groups:
            cases.append((f"chown:{{a}}:{os.getuid()}:{other_groups[0]}",
                          lambda st: st.st_gid == other_groups[0]))
        for act, shows in cases:
            with self.subTest(act=act):
                d = self.make_dir()
                a = self.write_file(d, "a.conf", original, 0o640)
                result, _ = self.run_shimmed(["rewrite", "--in-place", a], act.format(a=a, d=d))
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stderr, message(a, None, CHANGED))
                self.assertEqual(self.read(a), original)
                self.assertTrue(shows(os.stat(a)), os.stat(a))
                names = ["a.conf", "hard.conf"] if act.startswith("link") else ["a.conf"]
                self.assertEqual(sorted(os.listdir(d)), names)

    def test_folder_swapped_after_the_name_is_resolved(self):
        # The file a link led to moves away with its folder, and another file
        # takes its path, just after the tool resolved the link to replace the
        # file (its second resolution: the first chooses the file's format):
        # the other file is not replaced, and no temporary file stays in
        # either folder.
        d = self.make_dir()
        real = os.path.join(d, "real")
        os.mkdir(real)
        original = b"k=SEAL(secret)\n"
        self.write_file(real, "a.conf", original)
        link = os.path.join(d, "link.conf")
        os.symlink("real/a.conf", link)
        result, _ = self.run_shimmed(["rewrite", "--in-place", link], f"movedir:{real}:{link}",
                                     at="resolve:2")
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertEqual(result.stderr, message(link, None, CHANGED))
        self.assertEqual(self.read(os.path.join(real, "a.conf")), b"other: file\n")
        self.assertEqual(self.read(link), original)
        self.assertEqual(os.listdir(real), ["a.conf"])
        self.assertEqual(os.listdir(real + ".moved"), ["a.conf"])

    def test_signal_during_the_write_leaves_no_temporary_file(self):
        for number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
                       signal.SIGPROF, signal.SIGPIPE, signal.SIGRTMIN + 1, signal.SIGTERM):
            with self.subTest(signal=number):
                d = self.make_dir()
                path = self.write_file(d, "app.conf", b"k=SEAL(secret)\n")
                result, _ = self.run_shimmed(["rewrite", "--in-place", path],
                                             f"signal:{int(number)}")
                # The signal is held until the file is replaced, then ends the tool.
                self.assertEqual(result.returncode, -number, result.stderr)
                self.assertEqual(os.listdir(d), ["app.conf"])
                self.assertEqual(self.read(path), b"k=" + s(b"secret") + b"\n")


if __name__ == "__main__":
    main("rewrite_test.py")
