#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""install-deps.sh, in two checks.

  install_deps_test.py jobs INSTALL_DEPS
      Every job that --help names lists packages that Debian's archive has (a
      misspelt name in a job that only one CI step or document uses would
      otherwise show only on a fresh machine), each once; an unknown job is
      refused before anything is installed.
  install_deps_test.py lock INSTALL_DEPS WORK_DIR
      When another package operation holds dpkg's lock, it waits for the lock
      (RAZODARUVI_APT_LOCK_TIMEOUT seconds), then fails with a message that
      names the process that held it.

The lock check points apt (APT_CONFIG) at a dpkg folder of the test's own,
whose lock it holds the way dpkg does, so that no real package operation of
this machine is held up and nothing is installed. It needs root, as
install-deps.sh does: another user gets exit status 77 (a skip), or a failure
when RAZODARUVI_REQUIRE_ALL_TESTS is 1. The jobs check needs the machine's
package lists (apt-get update), and skips without them in the same way.
"""
import fcntl
import os
import re
import subprocess
import sys
import time
from pathlib import Path

TIMEOUT = 3


def skip(why: str) -> int:
    print(f"install_deps_test: {why}")
    return 1 if os.environ.get("RAZODARUVI_REQUIRE_ALL_TESTS") == "1" else 77


def run(script: str, *args: str, env=None) -> subprocess.CompletedProcess:
    return subprocess.run(["bash", script, *args], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=120)


def jobs_named(script: str) -> list[str]:
    """The jobs of --help's list, with TRIPLE's line giving the triples."""
    text = run(script, "--help").stdout
    section = text.split("Jobs:\n", 1)[1]
    names = []
    lines = section.splitlines()
    for i, line in enumerate(lines):
        found = re.match(r"^  (\S+)\s", line)
        if not found:
            continue
        if found.group(1) == "TRIPLE":
            rest = [line]
            for more in lines[i + 1:]:
                if not more.startswith("   "):
                    break
                rest.append(more)
            names += " ".join(rest).split("TRIPLE one of", 1)[1].split()
        else:
            names.append(found.group(1))
    return names


def candidates(packages: list[str]) -> dict[str, str]:
    """apt-cache policy's candidate version of each package it knows."""
    text = subprocess.run(["apt-cache", "policy", *packages], capture_output=True, text=True,
                          check=True).stdout
    found, name = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            name = line.rstrip(":")
        elif name and line.strip().startswith("Candidate:"):
            found[name] = line.split(":", 1)[1].strip()
    return found


def check_jobs(script: str) -> int:
    jobs = jobs_named(script)
    problems = []
    if "build" not in jobs or len(jobs) < 10:
        problems.append(f"--help names the jobs {jobs}")
    foreign = subprocess.run(["dpkg", "--print-foreign-architectures"], capture_output=True,
                             text=True).stdout.split()
    every = set()
    for job in jobs:
        listed = run(script, "--list", "--for", job)
        packages = listed.stdout.split()
        if listed.returncode != 0 or not packages:
            problems.append(f"--for {job}: exit status {listed.returncode}, {listed.stdout!r}")
            continue
        if len(set(packages)) != len(packages):
            problems.append(f"--for {job} lists a package twice: {packages}")
        every.update(packages)
    # A package of an architecture dpkg does not take yet cannot be looked up.
    looked_up = sorted(p for p in every if ":" not in p or p.split(":")[1] in foreign)
    known = candidates(looked_up + ["cmake"])
    if known.get("cmake", "(none)") == "(none)":
        return skip("apt-cache knows no cmake: the package lists are not there (apt-get update)")
    for p in looked_up:
        if known.get(p, "(none)") == "(none)":
            problems.append(f"{p}: not in the archive")
    refused = run(script, "--for", "no-such-job")
    if refused.returncode != 2 or "no job 'no-such-job'" not in refused.stdout \
            or "installing" in refused.stdout:
        problems.append(f"an unknown job: exit status {refused.returncode}, {refused.stdout!r}")
    if problems:
        print("FAILED:\n  " + "\n  ".join(problems))
        return 1
    print(f"{len(jobs)} jobs, {len(looked_up)} packages, each in the archive")
    return 0


def check_lock(script: str, work: Path) -> int:
    if os.geteuid() != 0:
        return skip("needs root, as install-deps.sh does")
    admin = work / "dpkg"
    admin.mkdir(parents=True, exist_ok=True)
    (admin / "status").write_text("")
    (admin / "updates").mkdir(exist_ok=True)
    config = work / "apt.conf"
    config.write_text(f'Dir::State::status "{admin}/status";\nDir::Log "{work}";\n')
    with open(admin / "lock-frontend", "w") as lock:
        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        env = dict(os.environ, APT_CONFIG=str(config), RAZODARUVI_APT_UPDATED="1",
                   RAZODARUVI_APT_LOCK_TIMEOUT=str(TIMEOUT))
        started = time.monotonic()
        # A name no package has: should the lock not stop apt, it finds nothing to install.
        result = run(script, "razodaruvi-no-such-package", env=env)
        waited = time.monotonic() - started
    print(result.stdout)
    problems = []
    if result.returncode == 0:
        problems.append("install-deps.sh succeeded")
    if waited < TIMEOUT:
        problems.append(f"it gave up after {waited:.1f} s, before the {TIMEOUT} s wait")
    held = f"process {os.getpid()} ("
    if f"held the lock for over {TIMEOUT} s" not in result.stdout or held not in result.stdout:
        problems.append(f"its message does not say that {held}...) held the lock")
    if problems:
        print("FAILED: " + "; ".join(problems))
        return 1
    print(f"install-deps.sh waited {waited:.1f} s, then named the lock's holder")
    return 0


def main() -> int:
    if sys.argv[1] == "jobs":
        return check_jobs(sys.argv[2])
    return check_lock(sys.argv[2], Path(sys.argv[3]))


if __name__ == "__main__":
    sys.exit(main())
