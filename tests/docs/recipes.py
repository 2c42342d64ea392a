#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the command blocks that the project's documents give their readers,
exactly as the documents write them.

  recipes.py [--root DIR] [--doc FILE]... check
      Every fenced block is classified: each block of commands belongs to a
      recipe or says why it does not run here. Prints the problems.
  recipes.py [--root DIR] [--doc FILE]... list
      Each block and what becomes of it.
  recipes.py [--root DIR] [--doc FILE]... run --in ENV... [--recipe NAME]...
      Runs the recipes of those environments (and those they come after).

The documents are README.md, docs/*.md and docs/windows-README.txt, unless
--doc names others. docs/developing.md describes the markers.
"""
from __future__ import annotations

import argparse
import concurrent.futures
import dataclasses
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import textwrap
import time
import zipfile
from pathlib import Path

# What a fence's info string says the block holds.
COMMANDS = {"sh", "bash"}
WINDOWS_COMMANDS = {"bat", "cmd", "powershell", "pwsh"}
OUTPUT = {"console", "text"}

ENVIRONMENTS = {
    "fresh-debian": "a fresh Debian 12 (a chroot), in a fresh clone, as root",
    "windows": "the checkout, with the MinGW compilers and Wine (.ci/steps/40-windows.sh)",
    "windows-zip": "bash in a folder with app.c, ZIP the unpacked zip, gcc the zip's MinGW "
                   "compiler (.ci/steps/40-windows.sh)",
    "linux-cross": "the checkout, with Debian's cross compilers and qemu-user "
                   "(.ci/steps/60-linux-cross.sh)",
    "fuzz": "the checkout, with clang (.ci/steps/20-fuzz.sh)",
    "tool": "a scratch folder with razodaruvi on PATH, OLD.so a library of another seed, "
            "sealed.txt and app.conf texts it sealed (ctest)",
}

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})\s*([^\s`]*)")
MARKER = re.compile(r"^<!--\s*(.*?)\s*-->\s*$")
RECIPE = re.compile(r"^recipe\s+([a-z0-9][a-z0-9-]*)\s*(?::\s*(.*))?$")
NOT_RUN = re.compile(r"^not run here:\s*(.*)$")
FILE_NAME = re.compile(r"^[A-Za-z0-9_.-]+$")

# Those that run in the checkout, in the CI step that installs what they need.
CHECKOUT_ENVIRONMENTS = {"windows", "linux-cross", "fuzz"}

RECIPE_TIMEOUT = 900  # seconds; a recipe that hangs fails


class Problem(Exception):
    """A document that the runner cannot read as it is meant."""


@dataclasses.dataclass
class Block:
    path: str  # as given, relative to the root
    line: int  # the fence's line, from 1
    info: str
    text: str
    marker: str | None  # the comment on the line before the fence

    @property
    def where(self) -> str:
        return f"{self.path}:{self.line}"


@dataclasses.dataclass
class Recipe:
    name: str
    path: str
    env: str | None = None
    after: str | None = None
    declared_at: str | None = None
    steps: list = dataclasses.field(default_factory=list)  # (Block, file name or None)
    order: int = 0

    @property
    def where(self) -> str:
        return self.steps[0][0].where if self.steps else self.path


def read_blocks(root: Path, name: str) -> list[Block]:
    """The fenced blocks of a document, with the marker line just before each."""
    lines = (root / name).read_text(encoding="utf-8").splitlines()
    blocks = []
    i = 0
    while i < len(lines):
        opened = FENCE.match(lines[i])
        if not opened:
            i += 1
            continue
        fence = opened.group(1)
        end = i + 1
        while end < len(lines) and not re.match(
                rf"^ {{0,3}}{re.escape(fence[0])}{{{len(fence)},}}\s*$", lines[end]):
            end += 1
        if end == len(lines):
            raise Problem(f"{name}:{i + 1}: the fence is never closed")
        found = MARKER.match(lines[i - 1]) if i > 0 else None
        text = textwrap.dedent("\n".join(lines[i + 1:end]))
        blocks.append(Block(name, i + 1, opened.group(2), text + "\n",
                            found.group(1) if found else None))
        i = end + 1
    # A marker that precedes no fence is a mistake, not a comment.
    for number, line in enumerate(lines, 1):
        found = MARKER.match(line)
        if found and (RECIPE.match(found.group(1)) or NOT_RUN.match(found.group(1))):
            if number == len(lines) or not FENCE.match(lines[number]):
                raise Problem(f"{name}:{number}: the marker is not just before a fence")
    return blocks


def parse_clauses(text: str, where: str) -> dict:
    clauses = {}
    for clause in filter(None, (c.strip() for c in (text or "").split(";"))):
        word, _, value = clause.partition(" ")
        value = value.strip()
        if word not in ("in", "after", "writes") or not value or word in clauses:
            raise Problem(f"{where}: cannot read '{clause}' (in ENV; after RECIPE; writes FILE)")
        clauses[word] = value
    if "in" in clauses and clauses["in"] not in ENVIRONMENTS:
        raise Problem(f"{where}: no environment '{clauses['in']}'; there are "
                      + ", ".join(ENVIRONMENTS))
    if "writes" in clauses and not FILE_NAME.match(clauses["writes"]):
        raise Problem(f"{where}: writes takes a plain file name, not '{clauses['writes']}'")
    return clauses


@dataclasses.dataclass
class Documents:
    blocks: list[Block]
    recipes: dict[str, Recipe]
    not_run: list[tuple[Block, str]]
    problems: list[str]


def classify(root: Path, names: list[str]) -> Documents:
    blocks, problems = [], []
    for name in names:
        try:
            blocks += read_blocks(root, name)
        except Problem as problem:
            problems.append(str(problem))
    recipes: dict[str, Recipe] = {}
    not_run = []
    for block in blocks:
        try:
            classify_block(block, recipes, not_run)
        except Problem as problem:
            problems.append(str(problem))
    for order, recipe in enumerate(recipes.values()):
        recipe.order = order
        if not any(file is None for _, file in recipe.steps):
            problems.append(f"{recipe.where}: recipe {recipe.name} has no commands")
        if recipe.declared_at is None:
            problems.append(f"{recipe.where}: recipe {recipe.name} says neither where it runs "
                            "(in ENV) nor what it comes after (after RECIPE)")
    for recipe in recipes.values():
        if recipe.after and recipe.after not in recipes:
            problems.append(f"{recipe.declared_at}: recipe {recipe.name} comes after "
                            f"{recipe.after}, which no document has")
    if not problems:
        # A recipe without an environment of its own has that of the nearest
        # recipe before it that names one.
        for recipe in recipes.values():
            seen = [recipe.name]
            current = recipe
            while current.after and not current.env:
                if current.after in seen:
                    problems.append(f"{recipe.declared_at}: recipes come after each other: "
                                    + " after ".join(seen + [current.after]))
                    break
                seen.append(current.after)
                current = recipes[current.after]
            recipe.env = current.env
    return Documents(blocks, recipes, not_run, problems)


def classify_block(block: Block, recipes: dict[str, Recipe], not_run: list) -> None:
    where = block.where
    info = block.info
    if not info:
        raise Problem(f"{where}: say what the block holds after its fence: sh for commands, "
                      "text or console for output, or the language of a file's contents")
    kind = ("commands" if info in COMMANDS else "windows" if info in WINDOWS_COMMANDS
            else "output" if info in OUTPUT else "contents")
    marker = block.marker
    if marker is None:
        if kind in ("commands", "windows"):
            raise Problem(f"{where}: a block of commands needs a marker on the line before "
                          "its fence: <!-- recipe NAME: ... --> or <!-- not run here: "
                          "REASON -->")
        return
    skipped = NOT_RUN.match(marker)
    recipe_marker = RECIPE.match(marker)
    if skipped:
        if kind not in ("commands", "windows"):
            raise Problem(f"{where}: only commands are run; a {info} block needs no marker")
        if not skipped.group(1):
            raise Problem(f"{where}: say why the block does not run here")
        not_run.append((block, skipped.group(1)))
        return
    if not recipe_marker:
        return  # another comment
    if kind == "windows":
        raise Problem(f"{where}: {info} commands do not run here: mark the block "
                      "<!-- not run here: REASON -->")
    if kind == "output":
        raise Problem(f"{where}: a {info} block is output, not part of a recipe")
    name = recipe_marker.group(1)
    clauses = parse_clauses(recipe_marker.group(2), where)
    writes = clauses.pop("writes", None)
    if kind == "contents" and writes is None:
        raise Problem(f"{where}: a {info} block belongs to a recipe only as a file it writes "
                      "(writes FILE)")
    if kind == "commands" and writes is not None:
        raise Problem(f"{where}: commands are run, not written: writes is for a file's "
                      "contents")
    recipe = recipes.setdefault(name, Recipe(name, block.path))
    if recipe.path != block.path:
        raise Problem(f"{where}: recipe {name} is in {recipe.path} already; a recipe's blocks "
                      "are in one document")
    if clauses:
        if recipe.declared_at:
            raise Problem(f"{where}: recipe {name} says where it runs at "
                          f"{recipe.declared_at} already")
        recipe.env = clauses.get("in")
        recipe.after = clauses.get("after")
        recipe.declared_at = where
    recipe.steps.append((block, writes))


def documents(root: Path) -> list[str]:
    names = ["README.md"] + sorted(f"docs/{p.name}" for p in (root / "docs").glob("*.md"))
    return names + ["docs/windows-README.txt"]


# --- scripts -----------------------------------------------------------------


def quoted(text: str) -> str:
    return "'" + text.replace("'", "'\\''") + "'"


def complete(text: str) -> bool:
    """Whether |text| is whole commands, as a shell reading line by line sees it."""
    if text.rstrip("\n").endswith("\\"):
        return False
    checked = subprocess.run(["bash", "-n"], input=text, capture_output=True, text=True)
    return checked.returncode == 0 and not checked.stderr


def commands(block: Block) -> list[tuple[int, str]]:
    """The block's commands, each with its line: what a reader pasting the
    block into a shell would have it run one after the other."""
    units, pending, start = [], [], 0
    for offset, line in enumerate(block.text.splitlines()):
        if not pending:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            start = block.line + 1 + offset
        pending.append(line)
        text = "\n".join(pending) + "\n"
        if complete(text):
            units.append((start, text))
            pending = []
    if pending:
        raise Problem(f"{block.path}:{start}: the command is never completed")
    return units


def script(recipe: Recipe, folder: str) -> str:
    """A bash script that runs the recipe's commands one by one, as a reader
    would, and stops at the first that fails, naming its line."""
    out = ["# Made by tests/docs/recipes.py from the documents.",
           "failed() { printf '\\n%s: exit status %s\\n' \"$2\" \"$1\" >&2; exit 1; }",
           f"cd {quoted(folder)} || exit 1"]
    for block, file in recipe.steps:
        if file is not None:
            end = "RECIPE_FILE_END"
            out += [f"echo {quoted(f'== {block.where}: written to {file}')}",
                    f"cat > {quoted(file)} <<'{end}'", block.text.rstrip("\n"), end]
            continue
        for line, text in commands(block):
            where = f"{block.path}:{line}"
            shown = "\n".join(("$ " if i == 0 else "> ") + l
                              for i, l in enumerate(text.rstrip("\n").splitlines()))
            out += [f"printf '\\n== %s\\n%s\\n' {quoted(where)} {quoted(shown)}",
                    "{ " + text.rstrip("\n"), "} || failed $? " + quoted(where)]
    return "\n".join(out) + "\n"


# --- environments --------------------------------------------------------------


class Environment:
    """Where recipes run: made when its first recipe starts, taken down by
    |close|; |run| runs a script in |folder| there."""

    def __init__(self, args, work: Path):
        self.args = args
        self.work = work

    def close(self) -> None:
        pass

    def folder(self) -> str:
        raise NotImplementedError

    def run(self, text: str, log: Path) -> int:
        path = self.work / f"recipe-{time.monotonic_ns()}.sh"
        path.write_text(text)
        return execute(["bash", str(path)], log, env=self.env(), cwd=self.folder())

    def env(self) -> dict:
        return dict(os.environ)


# The process groups of the commands running now, which a signal to the
# runner stops, so that every environment is taken down (its mounts undone).
RUNNING: set[int] = set()
STOPPED = threading.Event()


def stop(signum, _frame) -> None:
    STOPPED.set()
    for group in list(RUNNING):
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass


def execute(argv, log: Path, **kwargs) -> int:
    """Runs |argv| with its output in |log|, standard input from /dev/null."""
    if STOPPED.is_set():
        return 130
    with log.open("ab") as out:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True, **kwargs)
        RUNNING.add(process.pid)
        try:
            status = process.wait(timeout=RECIPE_TIMEOUT)
            if STOPPED.is_set():
                out.write(b"\nstopped by a signal to the runner\n")
            return status
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            out.write(f"\nstopped after {RECIPE_TIMEOUT} s\n".encode())
            return 124
        finally:
            RUNNING.discard(process.pid)


class Checkout(Environment):
    """The checkout itself, with what the CI step that runs it installed."""

    def folder(self) -> str:
        return str(self.args.root)


class Tool(Environment):
    """A scratch folder, the build's tool on PATH, and files for it to work on."""

    def __init__(self, args, work):
        super().__init__(args, work)
        if not args.tool or not args.old_library:
            raise Problem("the tool environment needs --tool and --old-library")
        self.place = work / "tool"
        bin_dir = work / "bin"
        self.place.mkdir()
        bin_dir.mkdir()
        # A link: the tool finds its library beside the file it resolves to.
        (bin_dir / "razodaruvi").symlink_to(Path(args.tool).resolve())
        shutil.copy(args.old_library, self.place / "OLD.so")
        self.path = f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}"
        sealed = self.seal_old([b"hunter2", b"s3cr(e)t!", "p\u00e4sswort".encode()])
        (self.place / "sealed.txt").write_bytes(b"\n".join(sealed) + b"\n")
        (self.place / "app.conf").write_bytes(
            b"db.user = app\ndb.password = " + sealed[0] + b"\n"
            b"db.url = jdbc:pg://db/app;password=" + sealed[1] + b"\n")

    def seal_old(self, passwords: list[bytes]) -> list[bytes]:
        result = subprocess.run(["razodaruvi", "--library", "OLD.so", "seal"],
                                input=b"\n".join(passwords) + b"\n", capture_output=True,
                                cwd=self.place, env=self.env(), check=True)
        return result.stdout.splitlines()

    def folder(self):
        return str(self.place)

    def env(self):
        return dict(os.environ, PATH=self.path)


class WindowsZip(Environment):
    """bash in a folder of its own with app.c, ZIP naming an unpacked zip that
    the recipe before made, and gcc the MinGW compiler for that zip."""

    COMPILERS = {"win64": "x86_64-w64-mingw32-gcc", "win32": "i686-w64-mingw32-gcc"}

    def __init__(self, args, work, zip_path: Path):
        super().__init__(args, work)
        arch = re.search(r"-(win64|win32)", zip_path.name)
        if not arch:
            raise Problem(f"{zip_path}: not a Windows zip's name")
        unpacked = work / "unpacked"
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(unpacked)
        tops = list(unpacked.iterdir())
        if len(tops) != 1:
            raise Problem(f"{zip_path}: holds {len(tops)} top folders, not one")
        self.zip = tops[0]
        self.place = work / "app"
        self.place.mkdir()
        shutil.copy(args.root / "tests/package/host/host.c", self.place / "app.c")
        bin_dir = work / "bin"
        bin_dir.mkdir()
        gcc = bin_dir / "gcc"
        gcc.write_text(f"#!/bin/sh\nexec {self.COMPILERS[arch.group(1)]} \"$@\"\n")
        gcc.chmod(0o755)
        self.path = f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}"

    def folder(self):
        return str(self.place)

    def env(self):
        return dict(os.environ, PATH=self.path, ZIP=str(self.zip))


class FreshDebian(Environment):
    """A fresh Debian 12 in a chroot, with a fresh clone of the checkout (its
    tracked files as they are in the working tree) in /root/razodaruvi. The
    base system is made once with debootstrap and kept as a tar file."""

    CLONE = "/root/razodaruvi"

    def __init__(self, args, work, base: Path):
        super().__init__(args, work)
        self.root = work / "root"
        self.root.mkdir()
        subprocess.run(["tar", "-C", str(self.root), "-xf", str(base)], check=True)
        self.root.chmod(0o755)
        shutil.copy("/etc/resolv.conf", self.root / "etc/resolv.conf")
        try:
            for kind, target in (("proc", "proc"), ("sysfs", "sys"), ("bind", "dev"),
                                 ("bind", "dev/pts")):
                source = ["--bind", f"/{target}"] if kind == "bind" else ["-t", kind, kind]
                subprocess.run(["mount", *source, str(self.root / target)], check=True)
            clone(args.root, self.root / self.CLONE.lstrip("/"))
        except BaseException:
            self.close()
            raise

    def close(self):
        # Undone innermost first, those a recipe left (a test's chroot) included.
        listed = subprocess.run(["findmnt", "-rn", "-o", "TARGET"], capture_output=True,
                                text=True).stdout.split("\n")
        inside = sorted((m for m in listed if m.startswith(f"{self.root}/")), reverse=True)
        for target in inside:
            if subprocess.run(["umount", target], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", target], capture_output=True)
        listed = subprocess.run(["findmnt", "-rn", "-o", "TARGET"], capture_output=True,
                                text=True).stdout.split("\n")
        if any(m.startswith(f"{self.root}/") for m in listed):
            print(f"recipes: mounts remain under {self.root}; not removing it", file=sys.stderr)
            return
        subprocess.run(["rm", "-rf", "--one-file-system", str(self.root)])

    def folder(self):
        return self.CLONE

    def run(self, text, log):
        name = f"recipe-{time.monotonic_ns()}.sh"
        (self.root / "root" / name).write_text(text)
        return execute(["chroot", str(self.root), "/usr/bin/env", "-i", "HOME=/root",
                        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                        "TERM=dumb", "/bin/bash", f"/root/{name}"], log)


def clone(source: Path, target: Path) -> None:
    """A clone of |source| with its working tree's changes to tracked files
    committed: what a fresh clone of that state holds."""
    subprocess.run(["git", "clone", "-q", str(source), str(target)], check=True)
    diff = subprocess.run(["git", "-C", str(source), "diff", "HEAD", "--binary"],
                          capture_output=True, check=True).stdout
    if diff:
        subprocess.run(["git", "-C", str(target), "apply", "--index"], input=diff, check=True)
        subprocess.run(["git", "-C", str(target), "-c", "user.name=recipes",
                        "-c", "user.email=recipes@localhost", "commit", "-q", "-m",
                        "the working tree"], check=True)


def debian_base(work: Path) -> Path:
    """The debootstrapped base system, made once and kept."""
    default = Path(os.environ.get("TMPDIR") or "/var/tmp") / "razodaruvi-recipes-debian12.tar"
    cache = Path(os.environ.get("RAZODARUVI_RECIPES_BASE") or default)
    if cache.is_file() and cache.stat().st_size > 0:
        return cache
    if os.geteuid() != 0:
        raise Problem("the fresh-debian recipes need root (debootstrap, chroot, mounts)")
    mirror = None
    sources = Path("/etc/apt/sources.list.d/debian.sources")
    if sources.is_file():
        mirror = next((l.split()[1] for l in sources.read_text().splitlines()
                       if l.startswith("URIs:")), None)
    if not mirror and Path("/etc/apt/sources.list").is_file():
        mirror = next((l.split()[1] for l in Path("/etc/apt/sources.list").read_text()
                       .splitlines() if l.startswith("deb ")), None)
    if not mirror:
        raise Problem("no Debian mirror in this machine's apt sources")
    base = work / "base"
    log = work / "debootstrap.log"
    say(f"recipes: making a Debian 12 base system in {cache} (once)")
    # git too: a reader who cloned the project has it.
    if execute(["debootstrap", "--variant=minbase", "--include=git", "bookworm", str(base),
                mirror], log) != 0:
        raise Problem(f"debootstrap failed:\n{tail(log)}")
    part = cache.with_name(f"{cache.name}.part.{os.getpid()}")
    subprocess.run(["tar", "-C", str(base), "-cf", str(part), "."], check=True)
    part.replace(cache)
    shutil.rmtree(base, ignore_errors=True)
    return cache


PRINTING = threading.Lock()


def say(text: str) -> None:
    """Prints a whole message at once: environments run side by side."""
    with PRINTING:
        print(text, flush=True)


def tail(log: Path, lines: int = 60) -> str:
    text = log.read_text(errors="replace").splitlines()
    return "\n".join(text[-lines:])


# --- running -------------------------------------------------------------------


def chains(docs: Documents, selected: list[Recipe]) -> list[list[Recipe]]:
    """The selected recipes in groups that share one environment, each in the
    order they run: a recipe with its own environment starts a group, and
    those that come after it join its group unless they name another."""
    wanted = {}
    for recipe in selected:
        current = recipe
        while current:
            wanted[current.name] = current
            current = docs.recipes.get(current.after) if current.after else None
    groups: dict[str, list[Recipe]] = {}

    def head(recipe: Recipe) -> str:
        if recipe.after and recipe.env == docs.recipes[recipe.after].env:
            return head(docs.recipes[recipe.after])
        return recipe.name

    for recipe in sorted(wanted.values(), key=lambda r: (depth(docs, r), r.order)):
        groups.setdefault(head(recipe), []).append(recipe)
    return list(groups.values())


def depth(docs: Documents, recipe: Recipe) -> int:
    return 0 if not recipe.after else 1 + depth(docs, docs.recipes[recipe.after])


class Runner:
    def __init__(self, args, docs: Documents, work: Path):
        self.args = args
        self.docs = docs
        self.work = work
        self.results: dict[str, str] = {}  # name: "passed", "failed" or why not run

    def run_group(self, group: list[Recipe]) -> None:
        first = group[0]
        env = None
        work = Path(tempfile.mkdtemp(prefix=f"{first.name}-", dir=self.work))
        try:
            for recipe in group:
                if recipe.after and self.results.get(recipe.after) != "passed":
                    self.results[recipe.name] = f"not run: {recipe.after} did not pass"
                    say(f"recipe {recipe.name} ({recipe.where}): not run, since "
                        f"{recipe.after} did not pass")
                    continue
                if env is None:
                    env = self.environment(first, work)
                self.run_one(recipe, env, work)
        except (Problem, OSError, subprocess.CalledProcessError) as problem:
            for recipe in group:
                self.results.setdefault(recipe.name, "failed")
            say(f"recipe {first.name} ({first.where}): its environment failed: {problem}")
        finally:
            if env is not None:
                env.close()

    def environment(self, recipe: Recipe, work: Path) -> Environment:
        if recipe.env == "fresh-debian":
            return FreshDebian(self.args, work, self.base)
        if recipe.env == "tool":
            return Tool(self.args, work)
        if recipe.env == "windows-zip":
            zips = sorted(self.args.root.glob("build*/package/RAZoDaRuvi-*.zip"),
                          key=lambda p: p.stat().st_mtime)
            if not zips:
                raise Problem(f"no build*/package/RAZoDaRuvi-*.zip in {self.args.root}; "
                              f"{recipe.after or 'a recipe before'} should have made it")
            return WindowsZip(self.args, work, zips[-1])
        return Checkout(self.args, work)

    def run_one(self, recipe: Recipe, env: Environment, work: Path) -> None:
        log = work / f"{recipe.name}.log"
        started = time.monotonic()
        status = env.run(script(recipe, env.folder()), log)
        seconds = time.monotonic() - started
        if status == 0:
            self.results[recipe.name] = "passed"
            say(f"recipe {recipe.name} ({recipe.where}, {recipe.env}): passed in "
                f"{seconds:.0f} s")
            return
        self.results[recipe.name] = "failed"
        say(f"recipe {recipe.name} ({recipe.where}, {recipe.env}): FAILED after "
            f"{seconds:.0f} s; the end of its log ({log}):\n{tail(log)}\n")

    def run(self, groups: list[list[Recipe]]) -> None:
        if any(g[0].env == "fresh-debian" for g in groups):
            self.base = debian_base(self.work)
        # A group waits for the one that holds the recipe it comes after; the
        # groups that use the checkout itself take turns in it. Groups are
        # submitted after those they wait for, so a waiting one never holds
        # back the one it waits for.
        checkout = threading.Lock()
        futures: dict[str, concurrent.futures.Future] = {}

        def run(group: list[Recipe]) -> None:
            head = group[0]
            if head.after:
                futures[self.group_of[head.after]].result()
            if head.env in CHECKOUT_ENVIRONMENTS:
                with checkout:
                    self.run_group(group)
            else:
                self.run_group(group)

        self.group_of = {r.name: g[0].name for g in groups for r in g}
        with concurrent.futures.ThreadPoolExecutor(self.args.jobs) as pool:
            for group in groups:
                futures[group[0].name] = pool.submit(run, group)
            for future in futures.values():
                future.result()


def main() -> int:
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0], formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="environments:\n" + "\n".join(f"  {name:13} {what}"
                                               for name, what in ENVIRONMENTS.items()))
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("--doc", action="append", help="a document, relative to the root")
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("check")
    sub.add_parser("list")
    run = sub.add_parser("run")
    run.add_argument("--in", dest="envs", action="append", required=True,
                     choices=sorted(ENVIRONMENTS))
    run.add_argument("--recipe", action="append", default=[])
    run.add_argument("--tool", help="the razodaruvi to put on PATH (tool)")
    run.add_argument("--old-library", help="a library of another seed, as OLD.so (tool)")
    run.add_argument("--jobs", type=int, default=4, help="environments side by side")
    args = parser.parse_args()
    args.root = args.root.resolve()

    docs = classify(args.root, args.doc or documents(args.root))
    for problem in docs.problems:
        print(problem)
    if docs.problems:
        print(f"recipes: {len(docs.problems)} problems; docs/developing.md says how blocks "
              "are marked")
        return 1
    if args.command == "check":
        try:
            for recipe in docs.recipes.values():
                for block, file in recipe.steps:
                    if file is None:
                        commands(block)
        except Problem as problem:
            print(problem)
            return 1
        print(f"recipes: {len(docs.blocks)} blocks; {len(docs.recipes)} recipes, "
              f"{len(docs.not_run)} blocks not run here")
        return 0
    if args.command == "list":
        return list_blocks(docs)

    selected = [r for r in docs.recipes.values()
                if r.env in args.envs and (not args.recipe or r.name in args.recipe)]
    for name in args.recipe:
        if name not in docs.recipes:
            print(f"recipes: no recipe {name}")
            return 1
    if not selected:
        print(f"recipes: no recipe runs in {', '.join(args.envs)}")
        return 1
    work = Path(tempfile.mkdtemp(prefix="razodaruvi-recipes-"))
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    runner = Runner(args, docs, work)
    started = time.monotonic()
    try:
        runner.run(chains(docs, selected))
    except Problem as problem:
        print(f"recipes: {problem}")
        return 1
    finally:
        if all(v == "passed" for v in runner.results.values()):
            shutil.rmtree(work, ignore_errors=True)
    failed = sorted(n for n, v in runner.results.items() if v != "passed")
    print(f"recipes: {len(runner.results) - len(failed)} of {len(runner.results)} passed in "
          f"{time.monotonic() - started:.0f} s" + (f"; not passed: {', '.join(failed)}"
                                                   if failed else ""))
    return 1 if failed else 0


def list_blocks(docs: Documents) -> int:
    owner = {id(b): (r, f) for r in docs.recipes.values() for b, f in r.steps}
    reasons = {id(b): why for b, why in docs.not_run}
    for block in docs.blocks:
        if id(block) in owner:
            recipe, file = owner[id(block)]
            what = (f"recipe {recipe.name} ({recipe.env})" if file is None
                    else f"written to {file} by recipe {recipe.name}")
        elif id(block) in reasons:
            what = f"not run here: {reasons[id(block)]}"
        elif block.info in OUTPUT:
            what = "output"
        else:
            what = f"contents ({block.info})"
        print(f"{block.where}: {what}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
