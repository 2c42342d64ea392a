#!/usr/bin/env python3
"""install-deps.sh when another package operation holds dpkg's lock: it waits
for the lock (RAZODARUVI_APT_LOCK_TIMEOUT seconds), then fails with a message
that names the process that held it.

Usage: install_deps_test.py INSTALL_DEPS WORK_DIR

apt is pointed (APT_CONFIG) at a dpkg folder of the test's own, whose lock
this test holds the way dpkg does, so that no real package operation of this
machine is held up and nothing is installed. Needs root, as install-deps.sh
does: another user gets exit status 77 (a skip), or a failure when
RAZODARUVI_REQUIRE_ALL_TESTS is 1.
"""
import fcntl
import os
import subprocess
import sys
import time
from pathlib import Path

TIMEOUT = 3


def main() -> int:
    script, work = sys.argv[1], Path(sys.argv[2])
    if os.geteuid() != 0:
        print("install_deps_test: needs root, as install-deps.sh does")
        return 1 if os.environ.get("RAZODARUVI_REQUIRE_ALL_TESTS") == "1" else 77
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
        result = subprocess.run(["bash", script, "razodaruvi-no-such-package"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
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


if __name__ == "__main__":
    sys.exit(main())
