#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The recipe runner on small documents of its own: what it refuses to guess
about, and that a recipe passes only when every command in it does.

Usage: recipes_test.py RECIPES_PY TOOL OLD_LIBRARY
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

RECIPES, TOOL, OLD_LIBRARY = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")

FENCE = "```"


def doc(text: str) -> str:
    return textwrap.dedent(text).replace("'''", FENCE)


class RunnerCase(unittest.TestCase):
    def recipes(self, text: str, *args: str) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as root:
            Path(root, "doc.md").write_text(doc(text))
            # The logs of the recipes that fail on purpose go with the folder.
            return subprocess.run([sys.executable, RECIPES, "--root", root, "--doc", "doc.md",
                                   *args], capture_output=True, text=True, timeout=60,
                                  env=dict(os.environ, TMPDIR=root))

    def run_tool(self, text: str) -> subprocess.CompletedProcess:
        return self.recipes(text, "run", "--in", "tool", "--tool", TOOL,
                            "--old-library", OLD_LIBRARY)


class Classification(RunnerCase):
    def test_blocks_it_cannot_place_are_problems(self):
        cases = [
            ("no info string", """
                '''
                make
                '''
                """, "doc.md:2: say what the block holds"),
            ("commands without a marker", """
                '''sh
                make
                '''
                """, "doc.md:2: a block of commands needs a marker"),
            ("a blank line between marker and fence", """
                <!-- recipe a: in tool -->

                '''sh
                true
                '''
                """, "doc.md:2: the marker is not just before a fence"),
            ("Windows commands in a recipe", """
                <!-- recipe a: in tool -->
                '''bat
                dir
                '''
                """, "doc.md:3: bat commands do not run here"),
            ("a reason left out", """
                <!-- not run here: -->
                '''bat
                dir
                '''
                """, "doc.md:3: say why"),
            ("an environment that does not exist", """
                <!-- recipe a: in the-cloud -->
                '''sh
                true
                '''
                """, "no environment 'the-cloud'"),
            ("after a recipe no document has", """
                <!-- recipe a: after b -->
                '''sh
                true
                '''
                """, "comes after b, which no document has"),
            ("neither where nor after", """
                <!-- recipe a -->
                '''sh
                true
                '''
                """, "says neither where it runs"),
            ("file contents not written anywhere", """
                <!-- recipe a: in tool -->
                '''yaml
                key: value
                '''
                """, "only as a file it writes"),
            ("output in a recipe", """
                <!-- recipe a: in tool -->
                '''text
                hello
                '''
                """, "a text block is output"),
            ("recipes after each other", """
                <!-- recipe a: after b -->
                '''sh
                true
                '''
                <!-- recipe b: after a -->
                '''sh
                true
                '''
                """, "recipes come after each other"),
            ("a command never finished", """
                <!-- recipe a: in tool -->
                '''sh
                echo one \\
                '''
                """, "doc.md:4: the command is never completed"),
        ]
        for name, text, problem in cases:
            with self.subTest(name):
                result = self.recipes(text, "check")
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(problem, result.stdout)

    def test_what_needs_no_marker(self):
        result = self.recipes("""
            '''c
            int main(void) { return 0; }
            '''
            '''console
            $ make
            '''
            <!-- not run here: MSVC -->
            '''bat
            cl app.c
            '''
            <!-- recipe a: in tool -->
            '''sh
            true
            '''
            """, "list")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout.splitlines(),
                         ["doc.md:2: contents (c)", "doc.md:5: output",
                          "doc.md:9: not run here: MSVC", "doc.md:13: recipe a (tool)"])


class Running(RunnerCase):
    def test_a_recipe_passes_with_its_files_and_the_one_after_it(self):
        result = self.run_tool("""
            <!-- recipe seal: writes app.ini -->
            '''ini
            password = SEAL(hunter2)
            '''
            <!-- recipe seal: in tool -->
            '''sh
            razodaruvi rewrite --in-place app.ini && grep -q '^password = !@#[$]%^' app.ini
            razodaruvi reseal --from OLD.so --in-place app.conf
            '''
            <!-- recipe check: after seal -->
            '''sh
            razodaruvi check app.ini app.conf
            '''
            """)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("recipes: 2 of 2 passed", result.stdout)

    def test_the_first_command_that_fails_fails_the_recipe(self):
        cases = [
            ("a wrong command", "razodaruvi sael\necho reached\n", 4, 2),
            ("a failure early in a list", "false && true\necho reached\n", 4, 1),
            ("a failure inside a pipeline, pipefail set before",
             "set -o pipefail\nfalse | cat\necho reached\n", 5, 1),
            ("a command over two lines", "true\nrazodaruvi open \\\n  --in-place\necho reached\n",
             5, 2),
        ]
        for name, commands, line, status in cases:
            with self.subTest(name):
                result = self.run_tool("\n".join([
                    "", "<!-- recipe broken: in tool -->", "'''sh", commands + "'''",
                    "<!-- recipe dependent: after broken -->", "'''sh", "true", "'''", ""]))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"doc.md:{line}: exit status {status}", result.stdout)
                self.assertNotIn("\nreached", result.stdout)
                self.assertIn("recipe dependent (doc.md:", result.stdout)
                self.assertIn("not run, since broken did not pass", result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
