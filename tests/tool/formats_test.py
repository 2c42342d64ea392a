#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""`rewrite` and `check` judged by the parsers hosts use (formats_harness.py):
each file is either refused with FILE:LINE and left byte for byte, or every
value reads as before with each marker's value now its sealed text, and
`check` on the result finds nothing wrong.

Groups:
    Fixed      hand-written cases, each a shape that went wrong once or that a
               format makes special; run under Wine too (tests/windows).
    Generated  files written by the generators below, in every format, with
               markers in values, keys and comments: RAZODARUVI_GENERATED_FILES
               of them (20,000 by default), from RAZODARUVI_GENERATED_SEED.
    HandPlaced the YAML files of the generators with each marker replaced by
               its sealed text as it stands, unquoted: `check` must report a
               file exactly when PyYAML reads it otherwise.

The paths come from CTest (see CMakeLists.txt); run one group with
    formats_test.py -v Fixed
"""
import multiprocessing
import os
import random
import re
import subprocess
import time
import unittest

from formats_harness import (FORMAT_OF_SUFFIX, READERS, Properties, Sealer, find_markers, read,
                             sealed_value)
from tool_harness import (ENV, TEST_LIB, TOOL, WINE, Runner, ToolCase, main, test_seal,
                          windows_path)

run = Runner(prefix=WINE, path=windows_path if WINE else (lambda p: p), timeout=120)


def shown(path):
    """The name the tool is given for |path|, and shows in its messages."""
    return windows_path(path) if WINE else path


def format_of(name):
    base = os.path.basename(name.rstrip(". ")).lower()
    return FORMAT_OF_SUFFIX.get(base if base.startswith(".") else os.path.splitext(base)[1])


def refusal_lines(stderr, name):
    """The lines of the tool's messages about |name|, or None when any message
    does not name a line of it."""
    lines = []
    for message in stderr.decode(errors="replace").splitlines():
        found = re.match(re.escape(f"razodaruvi: {name}:") + r"(\d+): ", message)
        if not found:
            return None
        lines.append(int(found[1]))
    return lines


def readings(fmt, data, properties=None):
    """How each parser of |fmt| reads |data|: {parser: (ok, value)}."""
    if fmt == "properties":
        return {"java.util.Properties": properties}
    return {name: read(reader, data) for name, reader in READERS[fmt]}


def judge(fmt, original, result, returncode, stderr, name, before, after, sealer):
    """What is wrong with one rewrite, or None. |before| and |after| are the
    parsers' readings of the original and of the result."""
    if returncode == 1:
        lines = refusal_lines(stderr, name)
        if not lines:
            return f"refused without FILE:LINE: {stderr!r}"
        if result != original:
            return "refused, but the file changed"
        return None
    if returncode != 0:
        return f"exit status {returncode}: {stderr!r}"
    if stderr:
        return f"succeeded with messages: {stderr!r}"
    for parser, (ok, value) in before.items():
        if not ok:
            continue
        got_ok, got = after[parser]
        if not got_ok:
            return f"{parser} cannot read the result: {got}"
        want = sealed_value(value, sealer)
        if got != want:
            return f"{parser} reads {got!r}, not {want!r}"
    return None


class Fixed(ToolCase):
    """Shapes that went wrong once, or that a format makes special: each either
    rewritten and read right by every parser, or refused at its line."""

    # (file name, contents, None when it must be rewritten, or the line it
    # must be refused at)
    CASES = [
        # An item after an item whose scalar starts on its own line.
        ("app.yml", b"-\n o\n- SEAL(x)\n", None),
        ("app.yml", b"-\n o\n- [SEAL(x)]\n", None),
        ("app.yml", b"-\n o\n- &a SEAL(x)\n", None),
        ("app.yml", b"-\n o\n- {a: SEAL(x)}\n", None),
        # A marker that carries on a plain scalar of the line before.
        ("app.yml", b"[a\nSEAL(x)]\n", None),
        ("app.yml", b"k: {a: b\n  SEAL(x)}\n", None),
        ("app.yml", b"a: text\n  SEAL(x) more\n", None),
        # A plain scalar that a marker starts and that goes on past its line.
        ("app.yml", b"list: [SEAL(pw1)\n  tail]\n", 1),
        ("app.yml", b"x:\n---\nSEAL(x)\ny\n", 3),
        # Documents: an empty value is not carried into the next.
        ("app.yml", b"d:\n---\nb\nSEAL(x)\n", None),
        ("app.yml", b"d:\n--- SEAL(x)\n...\n--- SEAL(y) # c\n", None),
        # A byte-order mark, CR line ends, and YAML's other line breaks, which
        # YAML 1.2 parsers read otherwise.
        ("app.yml", b"\xef\xbb\xbf- SEAL(pw1)\n", None),
        ("app.yml", b"\xef\xbb\xbfa: SEAL(pw1)\r\nb: 'SEAL(pw2)'\r\n", None),
        ("app.yml", b"a: SEAL(pw1)\rb:\r  - SEAL(pw2) x\r", None),
        ("app.yml", b"k:\xe2\x80\xa8  SEAL(x)\n", 1),
        ("app.yml", b"a: 1\nk:\xc2\x85  SEAL(x)\n", 2),
        ("app.yml", b"a: SEAL(y)\nb: 1\xe2\x80\xa9c: x\n", 2),
        # Anchors, tags, keys, block scalars, flow collections.
        ("app.yml", b"a: &pw SEAL(x)\nb: *pw\nc: !!str SEAL(y)\n", None),
        ("app.yml", b"SEAL(x): v\n? SEAL(y)\n: w\n", None),
        ("app.yml", b"t: |\n  SEAL(x)\n  (more)\nu: >-\n  SEAL(y) z\n", None),
        ("app.yml", b"{password: SEAL(x), other: 'SEAL(y)', 'k': \"SEAL(z)\"}\n", None),
        ("app.yml", b"a: SEAL(x) it's  # note\n", None),
        ("app.yml", b"a: !SEAL(x) v\n", 1),
        # A key that its sealed text makes longer than YAML's 1024 characters
        # for a key without "?": only reading the result back shows it.
        ("app.yml", b"a: 1\n" + b"k" * 1000 + b" SEAL(x): v\n", 2),
        ("app.yml", b"a: 1\n" + b"k" * 900 + b" SEAL(x): v\n", None),
        # Literal where the parser shows it is, and a ")" outside the value.
        ("app.yml", b"password: 'SEAL(a\\b)'\n", None),
        ("app.yml", b"password: 'SEAL(pw)'  # rotated (see ticket 12) :-)\n", None),
        ("app.toml", b"password = 'SEAL(a\\b)'\n", None),
        ("app.toml", b'a = "SEAL(pw)" # :-)\n[t]\n"SEAL(k)" = 1\n', None),
        ("app.json", b'{"a": "SEAL(pw)", "b": "x)", "SEAL(k)": [1, "SEAL(y)"]}\n', None),
        # Escapes are refused where they are escapes.
        ("app.yml", b'a: 1\nb: "SEAL(a\\"b)"\n', 2),
        ("app.yml", b"a: 1\nb: 'SEAL(it''s)'\n", 2),
        ("app.json", b'{\n"a": "SEAL(caf\\u00e9)"}\n', 2),
        ("app.toml", b'a = 1\nb = "SEAL(tab\\there)"\n', 2),
        # A marker outside a string, where the format needs one.
        ("app.json", b'{"a": SEAL(x)}\n', 1),
        ("app.toml", b"a = SEAL(x)\n", 1),
        # Keys of the formats read line by line.
        ("app.properties", b"a=1\nSEAL(x)=v\n", 2),
        ("app.properties", b"a=1\nSEAL(x) v\n", 2),
        ("app.env", b"A=1\nSEAL(x)=v\n", 2),
        ("app.ini", b"[s]\na = 1\nSEAL(x) = v\n", 3),
        ("app.conf", b"a = 1\nSEAL(x): v\n", 2),
        ("app.properties", b"# SEAL(x) = v\na=SEAL(y)\nb = SEAL(z)\\\n    SEAL(w) more\n", None),
        ("app.ini", b"[s]\na = SEAL(x)\nb = first\n  SEAL(y) = next\n", None),
        ("app.ini", b"[s]\n# SEAL(x) = old\n  SEAL(y) = v\n", 3),
        ("app.env", b"A=SEAL(x)\nexport B='SEAL(y)'\n# SEAL(z) = old\n", None),
        # A Base64 character right after a marker.
        ("app.properties", b"url=SEAL(x)/path\n", 1),
        ("app.yml", b"a: SEAL(x)b\n", 1),
        ("app.json", b'{"a": "SEAL(x)=="}\n', 1),
    ]

    def test_cases(self):
        sealer = Sealer()
        outcomes = []
        for name, original, refused_at in self.CASES:
            d = self.make_dir()
            path = self.write_file(d, name, original)
            result = run(["rewrite", "--in-place", shown(path)])
            outcomes.append((name, original, refused_at, path, result, self.read(path)))
        # One JVM reads every .properties file, the originals and the results.
        java = {}
        pairs = [(self.write_file(self.make_dir(), "original.properties", original), path)
                 for name, original, _, path, _, _ in outcomes if name.endswith(".properties")]
        if pairs:
            properties = Properties()
            self.addCleanup(properties.close)
            read_back = properties.read_all([p for pair in pairs for p in pair])
            java = {path: (read_back[2 * i], read_back[2 * i + 1])
                    for i, (_, path) in enumerate(pairs)}
        for name, original, refused_at, path, result, written in outcomes:
            with self.subTest(name=name, original=original):
                fmt = format_of(name)
                if refused_at is not None:
                    self.assertEqual((result.returncode, written), (1, original), result.stderr)
                    self.assertEqual(refusal_lines(result.stderr, shown(path))[:1], [refused_at],
                                     result.stderr)
                    continue
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertNotEqual(written, original)
                if fmt == "properties":
                    before, after = java[path]
                    self.assertIsNotNone(before)
                    self.assertEqual(after, sealed_value(before, sealer))
                else:
                    before = readings(fmt, original)
                    self.assertTrue(any(ok for ok, _ in before.values()), before)
                    for parser, (ok, value) in before.items():
                        if ok:  # what a parser cannot read, it cannot misread
                            self.assertEqual(read(dict(READERS[fmt])[parser], written),
                                             (True, sealed_value(value, sealer)), parser)
                check = run(["check", shown(path)])
                self.assertEqual(check.returncode, 0, check.stdout)

    @unittest.skipIf(WINE, "symbolic links are a Linux test")
    def test_format_of_the_file_opened(self):
        d = self.make_dir()
        real = self.write_file(d, "real.yml", b"- SEAL(x)\n")
        link = os.path.join(d, "current.conf")
        os.symlink("real.yml", link)
        result = run(["rewrite", "--in-place", link])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(self.read(real), b"- '" + test_seal(b"x") + b"'\n")

    @unittest.skipUnless(WINE, "Windows strips a name's trailing dots and spaces")
    def test_format_of_a_name_windows_strips(self):
        for given in ("app.yml.", "app.yml ", "app.yml. ."):
            with self.subTest(given=given):
                d = self.make_dir()
                path = self.write_file(d, "app.yml", b"- SEAL(x)\n")
                result = run(["rewrite", "--in-place", shown(os.path.join(d, given))])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(self.read(path), b"- '" + test_seal(b"x") + b"'\n")

    def test_check_reads_as_yaml_does(self):
        x = test_seal(b"x")
        cases = [
            # (contents, whether check must report its text)
            (b"[a\n" + x + b"]\n", False),
            (b"k: {a: b\n  " + x + b"}\n", False),
            (b"-\n o\n- " + x + b"\n", True),
            (b"- " + x + b"\n", True),
            (b"a: '" + x + b"'  # " + x + b"\n", False),
            (b"\xef\xbb\xbfa: '" + x + b"'\n", False),
            (b"k:\xe2\x80\xa8  " + x + b"\n", True),
            (b"k:\xe2\x80\xa8  '" + x + b"'\n", False),
        ]
        for data, reported in cases:
            with self.subTest(data=data):
                path = self.write_file(self.make_dir(), "app.yml", data)
                result = run(["check", shown(path)])
                self.assertEqual(result.returncode, 1 if reported else 0, result.stdout)
                self.assertEqual(b"YAML" in result.stdout, reported, result.stdout)

    @unittest.skipIf(WINE, "timed on Linux")
    def test_check_is_linear_in_a_line(self):
        # One flow line of many quoted texts: eight times the texts must take
        # about eight times as long, not sixty-four.
        text = test_seal(b"x")
        times = []
        for count in (16000, 128000):
            path = self.write_file(self.make_dir(), "app.yml",
                                   b"[" + b", ".join([b"'" + text + b"'"] * count) + b"]\n")
            start = time.monotonic()
            result = run(["check", path])
            times.append(time.monotonic() - start)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout.count(b": ok\n"), count)
        self.assertLess(times[1] / times[0], 24, times)


# The generators. Each gives a file's name and bytes, with markers in values,
# keys and comments; passwords from a pool that holds what formats give a
# meaning to: quotes, backslashes, "#", ":", brackets, parentheses, "$" and
# "%", spaces and characters beyond ASCII.

PASSWORD_CHARACTERS = ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" * 3 +
                       " -_.!@#$%^&*+=/?:,;'\"\\()[]{}<>~|`" + "é密ß")


def password_pool(seed, size=300):
    g = random.Random(f"{seed}-passwords")
    pool = []
    while len(pool) < size:
        length = g.randint(1, 12)
        text = "".join(g.choice(PASSWORD_CHARACTERS) for _ in range(length))
        if g.random() < 0.3:
            text = text[:length // 2] + "(" + text[length // 2:] + ")"
        if 1 <= len(text.encode()) <= 18:
            pool.append(text)
    return pool


class Writer:
    """What the generators share: a random source, passwords and words."""

    WORDS = ["alpha", "beta", "db", "user", "x", "value 2", "it's", "a: b", "#c", "tail", "- y",
             "[1]", "{k}", "true", "12", "null", "é", "p(q)", "%s", "$HOME", "="]

    def __init__(self, g, pool):
        self.g = g
        self.pool = pool

    def marker(self):
        return "SEAL(" + self.g.choice(self.pool) + ")"

    def word(self):
        return self.g.choice(self.WORDS)

    def text(self, marked=0.5):
        """A short text, a marker somewhere in it about half the time."""
        g = self.g
        parts = [self.word() for _ in range(g.randint(0, 2))]
        if g.random() < marked:
            parts.insert(g.randint(0, len(parts)), self.marker())
        if not parts:
            parts = [self.word()]
        return g.choice([" "] * 4 + ["", "-"]).join(parts)


def yaml_scalar(w, indent, flow):
    """A scalar in a random style, as YAML text (possibly several lines)."""
    g = w.g
    text = w.text()
    style = g.choice(["plain"] * 4 + ["single", "double", "literal", "folded", "multi"])
    if flow and style in ("literal", "folded"):
        style = "plain"
    props = ""
    if g.random() < 0.1:
        props += "&a%d " % g.randint(1, 3)
    if g.random() < 0.1:
        props += "!!str "
    pad = " " * (indent + 2)
    if style == "single":
        return props + "'" + text.replace("'", "''") + "'"
    if style == "double":
        return props + '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if style in ("literal", "folded"):
        lines = [w.text() for _ in range(g.randint(1, 3))]
        return props + ("|" if style == "literal" else ">") + g.choice(["", "-", "+"]) + "\n" + \
            "\n".join(pad + line for line in lines)
    if style == "multi":
        return props + text + "\n" + pad + w.text()
    return props + text


def yaml_node(w, indent, depth, flow=False):
    """A node as YAML text placed after "key: " or "- " (or alone)."""
    g = w.g
    kind = g.random()
    if depth <= 0 or kind < 0.5:
        return yaml_scalar(w, indent, flow)
    if flow or kind < 0.62:
        items = [yaml_node(w, indent, depth - 1, True) for _ in range(g.randint(0, 3))]
        if g.random() < 0.5:
            return "[" + ", ".join(items) + "]"
        return "{" + ", ".join(f"{yaml_key(w, True)}: {item}" for item in items) + "}"
    pad = " " * indent
    lines = []
    sequence = kind < 0.8
    for _ in range(g.randint(1, 3)):
        child = yaml_node(w, indent + 2, depth - 1)
        head = "- " if sequence else yaml_key(w, False) + ":"
        if child.startswith(("|", ">")) or "\n" in child and not sequence:
            lines.append(pad + head + " " + child)
        elif sequence:
            lines.append(pad + head + child)
        else:
            lines.append(pad + head + " " + child)
        if g.random() < 0.15:
            lines.append(pad + "# " + w.text())
    return "\n" + "\n".join(lines)


def yaml_key(w, flow):
    g = w.g
    key = w.text(marked=0.15) if g.random() < 0.5 else g.choice(["name", "password", "db", "k"])
    if g.random() < 0.3:
        return "'" + key.replace("'", "''") + "'"
    return key


def yaml_file(w):
    g = w.g
    documents = []
    for _ in range(g.choices([1, 2, 3], [6, 2, 1])[0]):
        body = yaml_node(w, 0, g.randint(1, 3)).lstrip("\n")
        if g.random() < 0.2:
            body += "  # " + w.text()
        documents.append(body)
    text = ("\n---\n" if g.random() < 0.7 else "\n...\n---\n").join(documents) + "\n"
    if len(documents) > 1 or g.random() < 0.1:
        text = "--- " + text if g.random() < 0.3 else "---\n" + text
    if g.random() < 0.1:
        text = "# " + w.text() + "\n" + text
    if g.random() < 0.1:
        breaks = ["\u2028", "\x85", "\r\n", "\r"]
        text = "".join(c if c != "\n" or g.random() < 0.7 else g.choice(breaks) for c in text)
    data = text.encode()
    if g.random() < 0.08:
        data = b"\xef\xbb\xbf" + data
    return g.choice(["app.yml", "app.yaml"]), data


YAML_PIECES = ["a: ", "- ", "? ", "--- ", "[", "{k: ", "&a ", "!!str ", "'q ", '"q ', "x ", "  ",
               "b: |\n  ", "c: >\n  ", "# ", "k: v #", ": ", ", ", "]", "}", "\n", "\n  ", "t",
               "'", '"', "#y", " tail", "it's", ":x", "\u2028", "\n- ", "\n---\n", "*a ", "\t"]


def yaml_soup(w):
    """Pieces of YAML strung around a marker or two, for odd positions."""
    g = w.g
    parts = [g.choice(YAML_PIECES) for _ in range(g.randint(0, 4))]
    for _ in range(g.randint(1, 2)):
        parts.insert(g.randint(0, len(parts)), w.marker())
    parts += [g.choice(YAML_PIECES) for _ in range(g.randint(0, 4))]
    return "app.yml", ("".join(parts) + "\n").encode()


def json_file(w):
    import json
    g = w.g

    def value(depth):
        kind = g.random()
        if depth <= 0 or kind < 0.5:
            return g.choice([w.text(), w.text(), 7, 2.5, True, None])
        if kind < 0.75:
            return [value(depth - 1) for _ in range(g.randint(0, 3))]
        return {w.text(marked=0.2): value(depth - 1) for _ in range(g.randint(0, 3))}

    text = json.dumps({"password": value(0), "more": value(3)}, ensure_ascii=g.random() < 0.3,
                      indent=g.choice([None, 2]))
    if g.random() < 0.1:
        # A marker outside a string, where JSON has no value for it.
        text = text.replace('"password": "', '"password": ', 1).replace(')"', ")", 1)
    return "app.json", (text + "\n").encode()


def toml_string(w, text):
    g = w.g
    kind = g.random()
    if kind < 0.4 and "'" not in text and "\n" not in text:
        return "'" + text + "'"
    if kind < 0.5 and "'''" not in text:
        return "'''\n" + text + "\n'''"
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    if kind < 0.6:
        return '"""\n' + escaped + '"""'
    return '"' + escaped + '"'


def toml_file(w):
    g = w.g
    lines = []
    for table in range(g.randint(1, 3)):
        if table or g.random() < 0.5:
            lines.append(f"[t{table}]")
        for n in range(g.randint(1, 4)):
            key = f"k{n}" if g.random() < 0.8 else toml_string(w, w.text(0.5)).replace("'''\n", "'")
            if key.startswith("'") and key.count("'") != 2:
                key = f"q{n}"
            kind = g.random()
            if kind < 0.6:
                value = toml_string(w, w.text())
            elif kind < 0.7:
                value = "[" + ", ".join(toml_string(w, w.text()) for _ in range(2)) + "]"
            elif kind < 0.8:
                value = "{ a = " + toml_string(w, w.text()) + " }"
            elif kind < 0.9:
                value = str(g.randint(0, 99))
            else:
                value = w.marker()  # outside a string
            comment = "  # " + w.text() if g.random() < 0.2 else ""
            lines.append(f"{key} = {value}{comment}")
    return "app.toml", ("\n".join(lines) + "\n").encode()


def ini_file(w):
    g = w.g
    lines = []
    for section in range(g.randint(1, 3)):
        lines.append(f"[s{section}]")
        for n in range(g.randint(1, 4)):
            key = f"k{n}" if g.random() < 0.85 else w.text(0.9)
            separator = g.choice([" = ", "=", ": "])
            lines.append(f"{key}{separator}{w.text()}")
            if g.random() < 0.1:
                lines.append("    " + w.text())
            if g.random() < 0.15:
                lines.append(g.choice(["# ", "; "]) + w.text())
    return "app.ini", ("\n".join(lines) + "\n").encode()


def env_file(w):
    g = w.g
    lines = []
    for n in range(g.randint(1, 5)):
        key = f"K{n}" if g.random() < 0.85 else w.text(0.9)
        value = w.text()
        kind = g.random()
        if kind < 0.3 and "'" not in value:
            value = "'" + value + "'"
        elif kind < 0.4:
            value = '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
        lines.append(g.choice(["", "export "]) + f"{key}={value}")
        if g.random() < 0.15:
            lines.append("# " + w.text())
    return g.choice(["app.env", ".env"]), ("\n".join(lines) + "\n").encode()


def properties_file(w):
    g = w.g
    lines = []
    for n in range(g.randint(1, 5)):
        key = f"k.{n}" if g.random() < 0.85 else w.text(0.9)
        lines.append(f"{key}{g.choice(['=', ' = ', ': ', ' '])}{w.text()}")
        if g.random() < 0.1:
            lines[-1] += "\\"
            lines.append("    " + w.text())
        if g.random() < 0.15:
            lines.append(g.choice(["# ", "! "]) + w.text())
    return "app.properties", ("\n".join(lines) + "\n").encode()


# Shares of the generated files.
GENERATORS = [(yaml_file, 8), (yaml_soup, 2), (json_file, 2), (toml_file, 2), (ini_file, 2),
              (env_file, 2), (properties_file, 2)]


def generated(seed, count, pool):
    """|count| files, each (index, name, bytes), the same for the same seed."""
    g = random.Random(seed)
    w = Writer(g, pool)
    makers = [maker for maker, share in GENERATORS for _ in range(share)]
    return [(i, *makers[i % len(makers)](w)) for i in range(count)]


def rewrite_chunk(job):
    """Rewrites the files of one chunk in place, one tool run each, and checks
    the results in one run: for each file, (name, format, original, result,
    status, stderr, check output)."""
    folder, files, tool, library = job
    outcomes = []
    for index, name, data in files:
        d = os.path.join(folder, str(index))
        os.mkdir(d)
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(data)
        result = subprocess.run([tool, "--library", library, "rewrite", "--in-place", path],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        with open(path, "rb") as f:
            written = f.read()
        outcomes.append([path, format_of(name), data, written, result.returncode, result.stderr,
                         b""])
    rewritten = [o for o in outcomes if o[4] == 0]
    if rewritten:
        check = subprocess.run([tool, "--library", library, "check", *(o[0] for o in rewritten)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        for line in check.stdout.decode(errors="replace").splitlines():
            for o in rewritten:
                if line.startswith(o[0] + ":"):
                    o[6] += (line + "\n").encode()
    return outcomes


def judge_chunk(job):
    """What is wrong with the outcomes of one chunk: a list of findings, and
    how many files were rewritten and read."""
    outcomes, known, java = job
    sealer = Sealer(known)
    findings = []
    counts = {"rewritten": 0, "read": 0}
    for path, fmt, original, written, status, stderr, check in outcomes:
        if fmt == "properties":
            before, after = java[path]
            before = {"java.util.Properties": (before is not None, before)}
            after = {"java.util.Properties": (after is not None, after)}
        else:
            before = readings(fmt, original)
            after = readings(fmt, written) if status == 0 else {}
        problem = judge(fmt, original, written, status, stderr, path, before, after, sealer)
        if problem is None and status == 0:
            counts["rewritten"] += 1
            lines = check.decode(errors="replace").splitlines()
            if any(not line.endswith((": ok", ": no sealed texts")) for line in lines):
                problem = f"check finds: {check!r}"
        if any(ok for ok, _ in before.values()):
            counts["read"] += 1
        if problem:
            findings.append(f"{path} ({original!r}): {problem}")
    return findings, counts


def chunks(items, size):
    return [items[i:i + size] for i in range(0, len(items), size)]


class GeneratedFiles(ToolCase):
    def workers(self):
        return max(1, min(int(ENV.get("RAZODARUVI_TEST_JOBS", "0")) or os.cpu_count() or 1, 16))

    def files(self):
        seed = ENV.get("RAZODARUVI_GENERATED_SEED", "21")
        count = int(ENV.get("RAZODARUVI_GENERATED_FILES", "20000"))
        pool = password_pool(seed)
        return seed, pool, generated(seed, count, pool)

    def known_seals(self, pool):
        # Computed with openssl in parallel, once for the pool.
        with multiprocessing.Pool(self.workers()) as workers:
            texts = workers.map(test_seal, [p.encode() for p in pool])
        return {p.encode(): t.decode() for p, t in zip(pool, texts)}


class Generated(GeneratedFiles):
    def test_each_file_refused_or_read_right(self):
        seed, pool, files = self.files()
        known = self.known_seals(pool)
        folder = self.make_dir()
        with multiprocessing.Pool(self.workers()) as workers:
            jobs = [(folder, chunk, TOOL, TEST_LIB) for chunk in chunks(files, 50)]
            outcomes = [o for chunk in workers.map(rewrite_chunk, jobs) for o in chunk]
            properties = Properties()
            self.addCleanup(properties.close)
            props = [o for o in outcomes if o[1] == "properties"]
            originals = []
            for o in props:
                original = o[0] + ".original"
                with open(original, "wb") as f:
                    f.write(o[2])
                originals.append(original)
            read_back = properties.read_all([p for o, orig in zip(props, originals)
                                             for p in (orig, o[0])])
            java = {o[0]: (read_back[2 * i], read_back[2 * i + 1] if o[4] == 0 else None)
                    for i, o in enumerate(props)}
            judged = workers.map(judge_chunk, [(chunk, known, {o[0]: java[o[0]] for o in chunk
                                                                if o[0] in java})
                                               for chunk in chunks(outcomes, 50)])
        findings = [f for chunk, _ in judged for f in chunk]
        rewritten = sum(c["rewritten"] for _, c in judged)
        read_count = sum(c["read"] for _, c in judged)
        by_format = {}
        for o in outcomes:
            by_format.setdefault(o[1], [0, 0])[0 if o[4] == 0 else 1] += 1
        print(f"\n{len(files)} files (seed {seed}); {read_count} read by their parsers; "
              f"{rewritten} rewritten, read right and checked clean; rewritten, refused by "
              f"format: {by_format}")
        self.assertEqual(findings[:10], [], f"{len(findings)} files wrong")
        self.assertGreaterEqual(len(files), int(ENV.get("RAZODARUVI_GENERATED_FILES", "20000")))
        # Most of them say something: a run that refused everything, or whose
        # files no parser reads, would prove nothing.
        self.assertGreater(read_count, len(files) * 0.6)
        for fmt, (done, refused) in by_format.items():
            self.assertGreater(done, (done + refused) * 0.2, fmt)


def hand_placed(data, sealer):
    """|data| with each marker replaced by its sealed text as it stands, or
    None when a marker has no sealed text (no closing ")", or a password of no
    length or too long) or holds what YAML may read as an escape, so that
    PyYAML's reading with the markers sealed shows what it should read."""
    text = data.decode("utf-8")
    out = []
    for piece in text.splitlines(keepends=True):
        body = piece.rstrip("\r\n\u2028\u2029\x85")
        copied = 0
        for begin, end in find_markers(body):
            password = body[begin + 5:end - 1].encode() if end else b""
            if end is None or not 1 <= len(password) <= 18 or re.search(rb"[\\'\"]", password):
                return None
            out.append(body[copied:begin] + sealer(password))
            copied = end
        out.append(piece[copied:])
    return "".join(out).encode("utf-8")


def markers_written(data):
    """The passwords of the closed markers of |data|."""
    return [line[b + 5:e - 1] for line in data.decode("utf-8").splitlines()
            for b, e in find_markers(line) if e is not None]


def markers_read(value):
    """The passwords of the closed markers in the strings of a parsed value."""
    if isinstance(value, str):
        return markers_written(value.encode("utf-8"))
    if isinstance(value, dict):
        return [p for k, v in value.items() for p in markers_read(k) + markers_read(v)]
    if isinstance(value, (list, tuple)):
        return [p for v in value for p in markers_read(v)]
    return []


def check_chunk(job):
    """check on hand-placed texts against what PyYAML reads of them: a list
    of findings, and how many files PyYAML misread."""
    folder, files, known, tool, library = job
    import yaml
    sealer = Sealer(known)
    findings = []
    misread_count = 0
    paths = []
    expected = []
    for index, name, data in files:
        try:
            before = list(yaml.load_all(data, Loader=yaml.CSafeLoader))
        except Exception:  # PyYAML's errors: a file no host reads
            continue
        raw = hand_placed(data, sealer)
        # Only where PyYAML reads every marker of the original whole, in a
        # value or a key: then what it should read with them sealed is known.
        if raw is None or sorted(markers_read(before)) != sorted(markers_written(data)):
            continue
        try:
            misread = list(yaml.load_all(raw, Loader=yaml.CSafeLoader)) != sealed_value(before, sealer)
        except Exception:  # PyYAML's errors
            misread = True
        path = os.path.join(folder, f"{index}.yml")
        with open(path, "wb") as f:
            f.write(raw)
        paths.append(path)
        expected.append((path, raw, misread))
    if not paths:
        return findings, 0, 0
    result = subprocess.run([tool, "--library", library, "check", *paths], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300)
    lines = result.stdout.decode(errors="replace").splitlines()
    for path, raw, misread in expected:
        mine = [line for line in lines if line.startswith(path + ":")]
        yaml_finding = any("YAML" in line for line in mine)
        reported = any(not line.endswith((": ok", ": no sealed texts")) for line in mine)
        misread_count += misread
        if misread and not reported:
            findings.append(f"{raw!r}: PyYAML misreads it, check finds nothing")
        if yaml_finding and not misread:
            findings.append(f"{raw!r}: PyYAML reads it right, check says {mine}")
    return findings, misread_count, len(paths)


class HandPlaced(GeneratedFiles):
    def test_check_reports_what_pyyaml_misreads(self):
        seed, pool, files = self.files()
        known = self.known_seals(pool)
        folder = self.make_dir()
        yaml_files = [f for f in files if format_of(f[1]) == "yaml"]
        with multiprocessing.Pool(self.workers()) as workers:
            judged = workers.map(check_chunk, [(folder, chunk, known, TOOL, TEST_LIB)
                                               for chunk in chunks(yaml_files, 100)])
        findings = [f for chunk, _, _ in judged for f in chunk]
        misread = sum(m for _, m, _ in judged)
        placed = sum(n for _, _, n in judged)
        print(f"\n{placed} of {len(yaml_files)} YAML files with every marker read whole, their "
              f"markers replaced by sealed texts unquoted; PyYAML misreads {misread}")
        self.assertEqual(findings[:20], [], f"{len(findings)} wrong")
        self.assertGreater(placed, len(yaml_files) * 0.3)
        self.assertGreater(misread, placed * 0.1)
        self.assertLess(misread, placed * 0.9)


if __name__ == "__main__":
    main("formats_test.py")
