"""What the tool tests share, on Linux (tool_test.py here) and under Wine
(tests/windows/tool_test.py): running the tool, the sealed texts computed
with the openssl command-line tool alone, temporary folders and files, and
the assertions about what the tool prints.

The paths come from CTest, in the environment.
"""
import base64
import os
import subprocess
import sys
import tempfile
import unittest

ENV = os.environ
TOOL = ENV.get("RAZODARUVI_TOOL", "")
TEST_LIB = ENV.get("RAZODARUVI_TEST_LIB", "")
DEFAULT_LIB = ENV.get("RAZODARUVI_DEFAULT_LIB", "")
TAG = b"!@#$%^"
TOO_LONG = "at most 18 can be sealed (a UTF-8 character takes up to 4 bytes)"


def key_bytes(seed_file):
    """The AES key the library derives from the first 16 bytes of a seed file."""
    with open(seed_file, "rb") as f:
        seed = f.read()[:16]
    return bytes(c + 0x40 if c <= 0x40 else c - 0x20 for c in seed)


def reference_seal(seed_file, password):
    """The sealed text of |password|, computed with openssl alone."""
    key = key_bytes(seed_file).hex()
    padded = password + b"\0" * (-len(password) % 16)
    cipher = subprocess.run(
        ["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", key, "-iv", key],
        input=padded, stdout=subprocess.PIPE, check=True).stdout
    return TAG + base64.b64encode(cipher)


def test_seal(password):
    """The sealed text of |password| under the test seed."""
    return reference_seal(ENV["RAZODARUVI_TEST_SEED"], password)


def message(where, line, what):
    """A message of the tool; |line| None for one about a whole file."""
    at = where if line is None else f"{where}:{line}"
    return f"razodaruvi: {at}: {what}\n".encode()


class Runner:
    """Runs the tool: |prefix| is what goes before it on the command line (an
    emulator), |path| turns a build machine's path into one the tool reads."""

    def __init__(self, prefix=(), path=lambda p: p, timeout=60):
        self.prefix = list(prefix)
        self.path = path
        self.timeout = timeout

    def __call__(self, args, stdin=b"", library=None, **kwargs):
        """|library| None means the fixed-seed test library, "" none at all."""
        if library is None:
            library = TEST_LIB
        command = self.prefix + [TOOL]
        if library:
            command += ["--library", self.path(library)]
        return subprocess.run(command + list(args), input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=self.timeout, **kwargs)


class ToolCase(unittest.TestCase):
    def assertNoSecret(self, secret, *outputs):
        for output in outputs:
            self.assertNotIn(secret, output)

    def make_dir(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        return d.name

    def write_file(self, directory, name, data, mode=None):
        path = os.path.join(directory, name)
        with open(path, "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()


def main(script):
    if not TOOL:
        sys.exit(f"{script}: run it through ctest, which sets RAZODARUVI_TOOL and the rest")
    unittest.main(module="__main__")
