# SPDX-License-Identifier: Apache-2.0
"""What the tool tests share, on Linux (tool_test.py here) and under Wine
(tests/windows/tool_test.py): running the tool, the sealed texts computed
with the openssl command-line tool alone, temporary folders and files, and
the assertions about what the tool prints.

The paths come from CTest, in the environment.
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
import sealed_reference  # noqa: E402 (found through the path above)
from sealed_reference import TAG, key_bytes  # noqa: E402,F401 (for the tests)

ENV = os.environ
TOOL = ENV.get("RAZODARUVI_TOOL", "")
TEST_LIB = ENV.get("RAZODARUVI_TEST_LIB", "")
DEFAULT_LIB = ENV.get("RAZODARUVI_DEFAULT_LIB", "")
TOO_LONG = "at most 18 can be sealed (a UTF-8 character takes up to 4 bytes)"
CHANGED = "changed while it was being rewritten, so it is left as it is; run the command again"
# The words of the command that runs the tool under Wine; none on Linux.
WINE = [w for w in ENV.get("RAZODARUVI_WINE_COMMAND", "").split("|") if w]


def windows_path(path):
    """Wine shows the Linux root as drive Z:."""
    return "Z:" + os.path.abspath(path)


def reference_seal(seed_file, password):
    """The sealed text of |password| under the seed of |seed_file|, computed
    with openssl alone."""
    return sealed_reference.seal(password, key_bytes(seed_file))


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
