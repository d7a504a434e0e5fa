"""kestrin.exe under Wine with TOMCAT.BBS a symbolic link made on the Unix
side (Wine makes none itself): the link is replaced by the new file, and
what it pointed to is neither written nor created, dangling, a loop or not.
Refused before any work, and predicted so by kestrin-inspect.exe beside it
where it was built: a link to a directory, and a TOMCAT.BBS that is the file
ALLUSERS.DAT leads to, which replacing it would take away.

    unix_links.py RUNNER KESTRIN_EXE

RUNNER starts a Windows program (cmake/wine-run.sh). Wine shows a link to
a file as that file and a dangling one as no file at all, so this checks
the outcome, not the platform layer's handling of reparse points.
"""

import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from console_pty import write_bbs  # noqa: E402

MASTER = b"Last call @TCTIME@\r\n"


def main():
    runner, kestrin = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []
    for target in ("ALLUSERS.DAT", "NOSUCH.DAT", "TOMCAT.BBS"):  # the last a loop
        with tempfile.TemporaryDirectory() as node:
            write_bbs(node, MASTER)
            os.symlink(target, os.path.join(node, "TOMCAT.BBS"))
            before = {name: open(os.path.join(node, name), "rb").read()
                      for name in os.listdir(node) if name != "TOMCAT.BBS"}
            run = subprocess.run([runner, kestrin, "MASTER.TXT"], cwd=node, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            tomcat = os.path.join(node, "TOMCAT.BBS")
            after = {name: open(os.path.join(node, name), "rb").read()
                     for name in os.listdir(node) if name != "TOMCAT.BBS"}
            if run.returncode != 0 or run.stderr:
                failures.append(f"{target}: exit {run.returncode}, stderr {run.stderr!r}")
            if os.path.islink(tomcat) or not os.path.isfile(tomcat):
                failures.append(f"{target}: TOMCAT.BBS is still a link, or no file")
            elif not open(tomcat, "rb").read().startswith(b"Last call "):
                failures.append(f"{target}: TOMCAT.BBS is not the new output")
            if after != before:
                failures.append(f"{target}: what the link led to was written or created")
    inspect = os.path.join(os.path.dirname(kestrin), "kestrin-inspect.exe")
    for what, reason in (("a link to a directory", b"cannot create: it is a link to a directory, which no file may replace"),
                         ("the file ALLUSERS.DAT leads to", b"cannot create: it is the same file as ALLUSERS.DAT")):
        with tempfile.TemporaryDirectory() as node:
            write_bbs(node, MASTER)
            tomcat = os.path.join(node, "TOMCAT.BBS")
            if what == "a link to a directory":
                os.mkdir(os.path.join(node, "CONF"))
                os.symlink("CONF", tomcat)
            else:
                os.rename(os.path.join(node, "ALLUSERS.DAT"), tomcat)
                os.symlink("TOMCAT.BBS", os.path.join(node, "ALLUSERS.DAT"))
            before = sorted(os.listdir(node))
            kept = open(tomcat, "rb").read() if os.path.isfile(tomcat) else None
            run = subprocess.run([runner, kestrin, "MASTER.TXT"], cwd=node, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=60)
            if run.returncode != 1 or reason not in run.stderr:
                failures.append(f"{what}: exit {run.returncode}, stderr {run.stderr!r}")
            if not run.stdout.endswith(b"Unable to open TOMCAT.BBS\r\n"):
                failures.append(f"{what}: not refused before the work: {run.stdout!r}")
            if sorted(os.listdir(node)) != before or (kept is not None and open(tomcat, "rb").read() != kept):
                failures.append(f"{what}: a file was changed or created")
            if os.path.exists(inspect):
                predicted = subprocess.run([runner, inspect, "MASTER.TXT"], cwd=node, stdin=subprocess.DEVNULL,
                                           capture_output=True, timeout=60)
                if b"kestrin would stop at TOMCAT.BBS (exit code 1)" not in predicted.stdout \
                        or reason not in predicted.stdout:
                    failures.append(f"{what}: kestrin-inspect predicts otherwise: {predicted.stdout[-400:]!r}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
