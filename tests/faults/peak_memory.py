#!/usr/bin/env python3
"""Peak memory stays small whatever the master's size: kestrin on the demo
BBS with a 20 MB master must peak at or below the limit (resident set, as the
kernel counts it for the finished child; deterministic enough, not a timing).

The test builds link the C++ runtime dynamically, and its pages count here
too; the shipped static binary peaks lower (BENCHMARKS.md).

    peak_memory.py KESTRIN KESTRIN_DEMO [--limit-kib N] [--time PATH]
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import kfaults as kf  # noqa: E402

MASTER_BYTES = 20 * 1024 * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kestrin")
    parser.add_argument("kestrin_demo")
    parser.add_argument("--limit-kib", type=int, default=2048)
    parser.add_argument("--time", default="/usr/bin/time")
    args = parser.parse_args()
    if not os.access(args.time, os.X_OK):
        kf.skip(f"GNU time is not installed ({args.time})")
    with tempfile.TemporaryDirectory(prefix="kestrin-memory-") as parent:
        root = os.path.join(parent, "demo")
        kf.write_demo(args.kestrin_demo, args.kestrin, root)
        tree = kf.load_tree(args.kestrin, root)
        master = tree.master * (MASTER_BYTES // len(tree.master) + 1)
        tree = kf.load_tree(args.kestrin, root, master=master)
        # GNU time forks kestrin from a small process: a child forked from
        # this interpreter would count the interpreter's pages as its own.
        report = os.path.join(parent, "peak")
        done = subprocess.run([args.time, "-f", "%M", "-o", report, args.kestrin, kf.MASTER_NAME], cwd=tree.node,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=kf.RUN_TIMEOUT)
        if done.returncode != 0:
            print(f"FAIL: the run ended with {done.returncode}: {done.stderr!r}")
            return 1
        with open(report) as f:
            peak = int(f.read().split()[-1])  # KiB
        print(f"master {len(master)} bytes, TOMCAT.BBS {os.path.getsize(tree.output_path())} bytes, "
              f"peak resident {peak} KiB, limit {args.limit_kib} KiB")
        return 0 if peak <= args.limit_kib else 1


if __name__ == "__main__":
    sys.exit(main())
