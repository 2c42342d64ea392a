# SPDX-License-Identifier: Apache-2.0
"""How hosts read the configuration files that `rewrite` writes, for the
tests of rewrite and check across formats: each format's real parsers, run
on many files at once, and what a file must read as once its markers are
sealed.

The parsers are those hosts use: PyYAML with libyaml and ruamel.yaml for
YAML, json, tomllib, configparser, python-dotenv, and java.util.Properties
(ReadProperties.java, in one JVM for all the files of a run).
"""
import configparser
import io
import json
import logging
import os
import subprocess
import tempfile
import warnings

from tool_harness import test_seal

MARKER = "SEAL("


def find_markers(line):
    """The markers of one line, as the tool finds them: (begin, end) pairs,
    end None for a marker with no closing ")" on the line."""
    found = []
    depth = 0
    at = 0
    while at < len(line):
        if not line.startswith(MARKER, at):
            if line[at] == "(":
                depth += 1
            elif line[at] == ")" and depth > 0:
                depth -= 1
            at += 1
            continue
        open_count = 1
        i = at + len(MARKER)
        end = None
        while i < len(line):
            if line.startswith(MARKER, i):
                break
            if line[i] == "(":
                open_count += 1
            elif line[i] == ")":
                open_count -= 1
                if open_count == 0:
                    end = i + 1
                    break
            i += 1
        found.append((at, end))
        at = end if end is not None else i
    return found


class Sealer:
    """Sealed texts of the test seed, computed with openssl and kept."""

    def __init__(self, known=None):
        self.known = dict(known or {})

    def __call__(self, password):
        if password not in self.known:
            self.known[password] = test_seal(password).decode()
        return self.known[password]


def seal_text(text, sealer):
    """|text| with each closed marker of each of its lines replaced by the
    sealed text of its password."""
    out = []
    for piece in text.splitlines(keepends=True):
        body = piece.rstrip("\r\n")
        ending = piece[len(body):]
        copied = 0
        for begin, end in find_markers(body):
            if end is None:
                continue
            out.append(body[copied:begin])
            out.append(sealer(body[begin + len(MARKER):end - 1].encode()))
            copied = end
        out.append(body[copied:] + ending)
    return "".join(out)


def sealed_value(value, sealer):
    """A value as a parser gives it, with the markers in its strings (keys
    included) sealed."""
    if isinstance(value, str):
        return seal_text(value, sealer) if MARKER in value else value
    if isinstance(value, dict):
        return {sealed_value(k, sealer): sealed_value(v, sealer) for k, v in value.items()}
    if isinstance(value, list):
        return [sealed_value(v, sealer) for v in value]
    if isinstance(value, tuple):
        return tuple(sealed_value(v, sealer) for v in value)
    return value


def _pyyaml(data):
    import yaml
    return list(yaml.load_all(data, Loader=yaml.CSafeLoader))


def _ruamel(data):
    from ruamel.yaml import YAML
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a reused anchor is allowed, and told of
        return list(YAML(typ="safe", pure=True).load_all(data))


def _json(data):
    return json.loads(data)


def _toml(data):
    import tomllib
    return tomllib.loads(data.decode("utf-8"))


def _ini(data):
    parser = configparser.ConfigParser(interpolation=None)
    parser.read_string(data.decode("utf-8"))
    return {name: dict(parser.items(name, raw=True)) if name != "DEFAULT" else dict(section)
            for name, section in parser.items()}


def _env(data):
    from dotenv import dotenv_values
    # A line it cannot parse it leaves out, and logs; what it reads is compared.
    logging.getLogger("dotenv.main").setLevel(logging.ERROR)
    return dict(dotenv_values(stream=io.StringIO(data.decode("utf-8")), interpolate=False))


# The parsers of each format, by name; each reads a file's bytes or raises.
READERS = {
    "yaml": [("PyYAML", _pyyaml), ("ruamel.yaml", _ruamel)],
    "json": [("json", _json)],
    "toml": [("tomllib", _toml)],
    "ini": [("configparser", _ini)],
    "env": [("python-dotenv", _env)],
}

FORMAT_OF_SUFFIX = {".yml": "yaml", ".yaml": "yaml", ".json": "json", ".toml": "toml",
                    ".ini": "ini", ".env": "env", ".properties": "properties"}


def read(reader, data):
    """(True, value) as |reader| reads |data|, or (False, what went wrong)."""
    try:
        return True, reader(data)
    except Exception as error:  # each parser's own errors
        return False, f"{type(error).__name__}: {error}"


class Properties:
    """java.util.Properties, through ReadProperties.java, compiled once."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="razodaruvi-properties-")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ReadProperties.java")
        subprocess.run(["javac", "-d", self.folder, source], check=True, timeout=300)

    def read_all(self, paths):
        """The properties of each file, in order: a dict, or None when loading
        fails. One JVM for all of them."""
        if not paths:
            return []
        out = subprocess.run(["java", "-cp", self.folder, "ReadProperties"],
                             input="".join(p + "\n" for p in paths).encode(),
                             stdout=subprocess.PIPE, check=True, timeout=600).stdout
        return [json.loads(line) for line in out.decode().splitlines()]

    def close(self):
        import shutil
        shutil.rmtree(self.folder, ignore_errors=True)
