#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the benchmark binary and prints the figures the README quotes.

Usage: bench/ratios.py BUILD_DIR/bench/razodaruvi_bench [extra benchmark flags]

Prints, from the medians of several repetitions in one run:
  - seal and open time as a fraction of the same work on OpenSSL EVP;
  - thread scaling: throughput on N threads divided by N times one thread's.
"""
import json
import re
import subprocess
import sys


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    command = [sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=5",
               "--benchmark_report_aggregates_only=true", *sys.argv[2:]]
    report = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    median = {b["run_name"]: b for b in report["benchmarks"] if b.get("aggregate_name") == "median"}

    def ns(name: str) -> float:
        return median[name]["real_time"]

    # The last --benchmark_repetitions given wins, so the count comes from the report.
    repetitions = sorted({b.get("repetitions", 0) for b in median.values()})
    print(f"time per call, ns (median of {'/'.join(map(str, repetitions))})")
    for name in sorted(n for n in median if "threads" not in n):
        print(f"  {name:<40} {ns(name):9.1f}")
    print("seal and open against EVP (smaller is better)")
    for ours, theirs in [("BM_Seal/1", "BM_EvpSeal/1"), ("BM_Seal/2", "BM_EvpSeal/2"),
                         ("BM_Open/1", "BM_EvpOpen/1"), ("BM_Open/2", "BM_EvpOpen/2")]:
        if ours in median and theirs in median:
            print(f"  {ours:<12} / {theirs:<14} = {ns(ours) / ns(theirs):.3f}")
    print("thread scaling: items/s on N threads / (N * items/s on 1 thread)")
    for kind in ("BM_Seal/1", "BM_Open/1"):
        runs = {int(m.group(1)): b["items_per_second"] for n, b in median.items()
                if (m := re.fullmatch(re.escape(kind) + r"/real_time/threads:(\d+)", n))}
        if 1 in runs:
            for threads in sorted(runs):
                print(f"  {kind:<10} N={threads:<3} {runs[threads] / (threads * runs[1]):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
