"""The node batch file of docs/SETUP.md, run by cmd under Wine: a run that
ends normally writes TOMCAT.BBS and leaves KESTRIN.LOG empty; a failed one
leaves TOMCAT.BBS empty, its stderr line and the batch file's own line in
KESTRIN.LOG, and the mail door still starts.

    setup_batch.py RUNNER KESTRIN_EXE

RUNNER starts a Windows program (cmake/wine-run.sh). The guide's paths are
replaced by those of a temporary BBS, the mail door by a batch file that
notes that it ran.
"""

import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from console_pty import write_bbs  # noqa: E402

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "SETUP.md")
MARKER = "<!-- windows-node-batch"
MASTER = b"Last call @TCTIME@\r\n"
FAILED_LINE = b"Kestrin failed: no header for this caller."


def guide_batch():
    text = open(GUIDE, encoding="utf-8").read()
    block = text[text.index(MARKER):]
    block = block[block.index("```bat\n") + len("```bat\n"):]
    return block[:block.index("```")]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_batch(runner, kestrin, top, batch):
    node = os.path.join(top, "node1")
    door = os.path.join(top, "DOOR.BAT")
    with open(door, "wb") as f:
        f.write(b"@echo off\r\necho door ran>> DOOR.RAN\r\n")
    text = (batch.replace("C:\\BBS\\NODE1", windows_path(node))
            .replace("C:\\DOORS\\KESTRIN\\kestrin.exe", windows_path(kestrin))
            .replace("C:\\DOORS\\TOMCAT\\TOMCAT.EXE", "call " + windows_path(door)))
    script = os.path.join(top, "NODE1.BAT")
    with open(script, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("ascii"))
    # From another directory: the batch file changes to the node's itself.
    return subprocess.run([runner, "cmd", "/c", windows_path(script)], cwd=top, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)


def read(path):
    return open(path, "rb").read() if os.path.exists(path) else None


def main():
    runner, kestrin = sys.argv[1], os.path.abspath(sys.argv[2])
    batch = guide_batch()
    failures = []
    for case in ("normal", "no master file"):
        with tempfile.TemporaryDirectory() as top:
            node = os.path.join(top, "node1")
            os.mkdir(node)
            write_bbs(node, MASTER)
            if case != "normal":
                os.remove(os.path.join(node, "MASTER.TXT"))
            run = run_batch(runner, kestrin, top, batch)
            log = read(os.path.join(node, "KESTRIN.LOG"))
            tomcat = read(os.path.join(node, "TOMCAT.BBS"))
            if read(os.path.join(node, "DOOR.RAN")) is None:
                failures.append(f"{case}: the mail door did not start (exit {run.returncode}, {run.stdout!r})")
            if case == "normal":
                if log != b"":
                    failures.append(f"{case}: KESTRIN.LOG holds {log!r}")
                if tomcat is None or not tomcat.startswith(b"Last call "):
                    failures.append(f"{case}: TOMCAT.BBS is {tomcat!r}")
            else:
                # cmd leaves the blank before the redirection in the name.
                expected = b'kestrin: master file "MASTER.TXT'
                if log is None or not log.startswith(expected) or FAILED_LINE not in log:
                    failures.append(f"{case}: KESTRIN.LOG holds {log!r}")
                if tomcat != b"":
                    failures.append(f"{case}: TOMCAT.BBS is {tomcat!r}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
