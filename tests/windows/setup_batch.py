"""The node batch file of docs/SETUP.md, run by cmd under Wine in node
folders whose names hold a blank, `&` and `%`: a run that ends normally
writes TOMCAT.BBS and leaves KESTRIN.LOG empty; a failed one leaves
TOMCAT.BBS empty, its stderr line (CR LF ended) and the batch file's own
line in KESTRIN.LOG; a crash (a negative exit code) is counted as a
failure too; the mail door always starts.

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
# The Windows block is the one that starts so.
FIRST_LINES = "```bat\n@echo off\nrem NODE1.BAT: the mail door"
FOLDERS = ("MY NODE", "R&D NODE", "100% NODE")
# What a crash gives cmd: STATUS_ACCESS_VIOLATION as a signed exit code.
CRASH = "cmd /c exit -1073741819"
MASTER = b"Last call @TCTIME@\r\n"
FAILED_LINE = b"Kestrin failed."


def guide_batch():
    text = open(GUIDE, encoding="utf-8").read()
    block = text[text.index(FIRST_LINES) + len("```bat\n"):]
    return block[:block.index("```")]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_batch(runner, kestrin, top, node, batch):
    door = os.path.join(top, "DOOR.BAT")
    with open(door, "wb") as f:
        f.write(b"@echo off\r\necho door ran>> DOOR.RAN\r\n")
    # As the guide says: each % of a folder name written twice.
    text = (batch.replace("C:\\BBS\\NODE1", windows_path(node).replace("%", "%%"))
            .replace('"C:\\DOORS\\TOMCAT\\TOMCAT.EXE"', 'call "' + windows_path(door) + '"'))
    text = (text.replace('"C:\\DOORS\\KESTRIN\\kestrin.exe" MASTER.TXT', CRASH) if kestrin is None
            else text.replace("C:\\DOORS\\KESTRIN\\kestrin.exe", windows_path(kestrin)))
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
    cases = [(folder, "normal") for folder in FOLDERS] + [(FOLDERS[0], "no master file"), (FOLDERS[2], "crash")]
    for folder, case in cases:
        with tempfile.TemporaryDirectory() as top:
            node = os.path.join(top, folder)
            os.mkdir(node)
            write_bbs(node, MASTER)
            if case == "no master file":
                os.remove(os.path.join(node, "MASTER.TXT"))
            run = run_batch(runner, None if case == "crash" else kestrin, top, node, batch)
            log = read(os.path.join(node, "KESTRIN.LOG"))
            tomcat = read(os.path.join(node, "TOMCAT.BBS"))
            what = f"{folder}, {case}"
            if read(os.path.join(node, "DOOR.RAN")) is None:
                failures.append(f"{what}: the mail door did not start (exit {run.returncode}, {run.stdout!r})")
            if case == "normal":
                if log != b"":
                    failures.append(f"{what}: KESTRIN.LOG holds {log!r}")
                if tomcat is None or not tomcat.startswith(b"Last call "):
                    failures.append(f"{what}: TOMCAT.BBS is {tomcat!r}")
            elif case == "crash":
                if log is None or FAILED_LINE not in log:
                    failures.append(f"{what}: a negative exit code is not counted as a failure: {log!r}")
            else:
                # cmd leaves the blank before the redirection in the name.
                expected = b'kestrin: master file "MASTER.TXT'
                first = (log or b"").split(b"\n")[0]
                if log is None or not log.startswith(expected) or not first.endswith(b"\r") or FAILED_LINE not in log:
                    failures.append(f"{what}: KESTRIN.LOG holds {log!r}")
                if tomcat != b"":
                    failures.append(f"{what}: TOMCAT.BBS is {tomcat!r}")
            if set(os.listdir(top)) != {folder, "DOOR.BAT", "NODE1.BAT"}:
                failures.append(f"{what}: stray files beside the node folder: {os.listdir(top)}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
