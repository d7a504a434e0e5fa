"""kestrin.exe under Wine on a one-line master and on a 20 MB one: the same
TOMCAT.BBS line for line, and no more memory for the long master. Wine's
own share of a process is large, but the same for both runs, so what the
long one adds is what the copy loop holds. A smoke test: the figures are
Wine's, not Windows'.

    memory_smoke.py RUNNER KESTRIN_EXE

The peak is measured by GNU time (package time), whose own small process
starts Wine: a process forked from this one would count this one's memory.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from console_pty import write_bbs  # noqa: E402

LINE = b"@TCTIME@ a line of the master, long enough to be typical of one\r\n"
LONG_LINES = 20_000_000 // len(LINE)
MEMORY_SLACK_KIB = 1024
SECONDS_LIMIT = 30  # a hang, not a slow run
TIME = "/usr/bin/time"
SKIP = 77


def run(runner, kestrin, lines):
    """(exit code, TOMCAT.BBS bytes, seconds, peak resident KiB)"""
    with tempfile.TemporaryDirectory() as node:
        write_bbs(node, LINE * lines)
        figures = os.path.join(node, "figures")
        started = time.monotonic()
        done = subprocess.run([TIME, "-f", "%M", "-o", figures, runner, kestrin, "master.txt"], cwd=node,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.monotonic() - started
        with open(os.path.join(node, "TOMCAT.BBS"), "rb") as f:
            output = f.read()
        with open(figures) as f:
            kib = int(f.read().split()[-1])
        return done.returncode, output, seconds, kib


def main():
    runner, kestrin = sys.argv[1], os.path.abspath(sys.argv[2])
    if not os.access(TIME, os.X_OK):
        print(f"SKIPPED: {TIME} is not installed (package time)")
        return SKIP
    failures = []
    short_code, short_output, short_seconds, short_kib = run(runner, kestrin, 1)
    long_code, long_output, long_seconds, long_kib = run(runner, kestrin, LONG_LINES)
    print(f"one line: {short_seconds:.2f} s, {short_kib} KiB at most resident (Wine included)")
    print(f"20 MB:    {long_seconds:.2f} s, {long_kib} KiB at most resident (Wine included)")
    if short_code != 0 or long_code != 0:
        failures.append(f"exit codes {short_code} and {long_code}")
    if long_output != short_output * LONG_LINES:
        failures.append("the long TOMCAT.BBS is not the short one's line repeated")
    if long_kib > short_kib + MEMORY_SLACK_KIB:
        failures.append(f"the long master took {long_kib - short_kib} KiB more")
    if long_seconds > SECONDS_LIMIT:
        failures.append(f"the long master took {long_seconds:.0f} s")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
