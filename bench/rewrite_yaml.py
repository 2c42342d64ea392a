#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Times `razodaruvi rewrite --in-place` on a large YAML file: 900,000 entries
of a name and a password marker, about 50 MB, each marker starting a plain
scalar (so each is quoted, the most work a marker takes). Prints, for each
tool given, the median and the range of the wall time over the runs and the
largest peak resident memory (GNU time's), and checks that its first result
reads, with PyYAML's libyaml loader, with every marker sealed.

    rewrite_yaml.py [--runs N] [--entries N] TOOL LIBRARY [TOOL LIBRARY ...]

e.g. build/razodaruvi build/libRAZoDaRuvi.so.1; a second pair (an older
build) is timed in turns with the first, so that both meet the machine in the
same state.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def make_file(path, entries):
    with open(path, "w") as f:
        f.write("services:\n")
        for i in range(entries):
            f.write(f"  - name: svc-{i:08d}\n    password: SEAL(pass{i:08d})\n")


def run_once(tool, library, original, work):
    """The wall time and the peak resident memory of one rewrite, as GNU time
    measures them (a child's own ru_maxrss would count its parent's pages)."""
    shutil.copyfile(original, work)
    result = subprocess.run(["/usr/bin/time", "-f", "%e %M", tool, "--library", library,
                             "rewrite", "--in-place", work], stderr=subprocess.PIPE, check=True)
    seconds, kilobytes = result.stderr.decode().split()[-2:]
    return float(seconds), int(kilobytes) * 1024


def check_result(path, entries):
    import yaml
    with open(path, "rb") as f:
        data = yaml.load(f, Loader=yaml.CSafeLoader)
    services = data["services"]
    if len(services) != entries or not all(s["password"].startswith("!@#$%^") for s in services):
        sys.exit(f"{path}: the rewritten file does not read as the sealed original")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--entries", type=int, default=900_000)
    parser.add_argument("pairs", nargs="+")
    args = parser.parse_args()
    if len(args.pairs) % 2:
        sys.exit("give each tool with its library")
    tools = list(zip(args.pairs[::2], args.pairs[1::2]))
    with tempfile.TemporaryDirectory() as folder:
        original = os.path.join(folder, "big.yaml")
        work = os.path.join(folder, "work.yaml")
        make_file(original, args.entries)
        size = os.path.getsize(original)
        print(f"{size / 1e6:.1f} MB, {args.entries} markers; load average "
              f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        results = {tool: [] for tool in tools}
        for run in range(args.runs):
            for tool in tools:
                results[tool].append(run_once(*tool, original, work))
                if run == 0:
                    check_result(work, args.entries)
        for (tool, library), runs in results.items():
            times = sorted(t for t, _ in runs)
            peak = max(m for _, m in runs)
            print(f"{tool}: median {statistics.median(times):.2f} s ({times[0]:.2f} to "
                  f"{times[-1]:.2f}), peak memory {peak / 1e6:.0f} MB, "
                  f"{peak / size:.2f} times the file")


if __name__ == "__main__":
    main()
