#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The declarations that README.md, docs/hosts.md and docs/windows.md show are
the examples' own lines.

A fenced code block of those files whose introducing line (the last non-empty
line before it, ending in ':') names an example file in backticks, as in
"`examples/hosts/rust/main.rs`:", must stand in that file line for line, in
order and contiguous; so must the blocks that follow it with nothing but blank
lines between. Every folder of examples/hosts/ must have such a block,
so that each language's declaration in the documentation is the one its test
runs.

Usage: readme_snippets_test.py PROJECT_ROOT
"""
import pathlib
import re
import sys


def named_blocks(lines: list[str]):
    """Yields (README line number, example file, block lines). A block right
    after a named one, with only blank lines between, is named the same."""
    named = None
    i = 0
    while i < len(lines):
        if lines[i].startswith("```"):
            end = next(j for j in range(i + 1, len(lines)) if lines[j] == "```")
            if named:
                yield i + 1, named, lines[i + 1 : end]
            i = end + 1
            continue
        if lines[i].strip():
            match = re.search(r"`(examples/[^`]+)`", lines[i])
            named = match.group(1) if match and lines[i].rstrip().endswith(":") else None
        i += 1


def contains(haystack: list[str], needle: list[str]) -> bool:
    return any(
        haystack[i : i + len(needle)] == needle for i in range(len(haystack) - len(needle) + 1)
    )


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    failures = 0
    covered = set()
    count = 0
    for document in ("README.md", "docs/hosts.md", "docs/windows.md"):
        lines = (root / document).read_text(encoding="utf-8").splitlines()
        for number, named, block in named_blocks(lines):
            count += 1
            path = root / named
            if not path.is_file():
                print(f"{document}:{number}: {named} does not exist")
                failures += 1
                continue
            example = [line.rstrip() for line in path.read_text(encoding="utf-8").splitlines()]
            if not contains(example, [line.rstrip() for line in block]):
                print(f"{document}:{number}: the block is not in {named}, line for line")
                failures += 1
                continue
            parts = pathlib.PurePosixPath(named).parts
            if parts[:2] == ("examples", "hosts") and len(parts) > 2:
                covered.add(parts[2])
    for folder in sorted(p.name for p in (root / "examples" / "hosts").iterdir() if p.is_dir()):
        if folder not in covered:
            print(f"docs/hosts.md: no block from examples/hosts/{folder}")
            failures += 1
    print(f"{count} blocks named after examples; {failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
