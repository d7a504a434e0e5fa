#!/usr/bin/env python3
"""A disk that really fills up while TOMCAT.BBS is written.

  tmpfs:  the conference directory is a small tmpfs mounted for the test (in a
          private mount namespace, so nothing outlives the test), sized below
          and above the complete output.
  ulimit: the file size limit (`ulimit -f`, and setrlimit for sizes that are
          not whole KiB), with SIGXFSZ at its default action: kestrin ignores
          it itself, so writes past the limit fail with EFBIG.

When the output did not fit, TOMCAT.BBS must be empty (a full disk must not
keep it from being left empty), no temporary file may remain, the exit code
is 1 with one stderr line, and the stage decides the console: a block written
during the copy loop ends the run by the silent stop, the last partial block
(written when the files are closed) by the report "Disk full in closing
files". When it fitted: the normal run.

    disk_full.py tmpfs|ulimit KESTRIN KESTRIN_DEMO
"""

import argparse
import errno
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import kfaults as kf  # noqa: E402

BLOCK = 64 * 1024  # TOMCAT.BBS is written in blocks of this size
PAGE = os.sysconf("SC_PAGE_SIZE")


def expect(tree, room, reason):
    """TOMCAT.BBS with room for `room` bytes. The block that does not fit is
    written by the copy loop (silent stop) unless it is the last, partial one,
    which goes out when the files are closed (the failure report)."""
    complete = tree.complete
    if room >= len(complete):
        return kf.Expect(0, tree.start, complete)
    failed_block = room // BLOCK
    in_loop = (failed_block + 1) * BLOCK <= len(complete)
    stdout = tree.start if in_loop else kf.report_untrapped(tree, kf.DISK_FULL, "closing files")
    return kf.Expect(1, stdout, b"", ("TOMCAT.BBS", tree.output_formed, reason))


def check(tally, group, label, result, expectation, tree):
    cls, detail = kf.classify(result, expectation, tree.complete)
    tally.add(group, label, cls, detail)


def run_tmpfs(args):
    if os.environ.get("KESTRIN_IN_NAMESPACE") != "1":
        # Mounts made in a private mount namespace vanish with it.
        unshare = shutil.which("unshare")
        if unshare is None:
            kf.skip("unshare is not installed")
        env = dict(os.environ, KESTRIN_IN_NAMESPACE="1")
        prefix = [unshare, "--mount", "--propagation", "private"]
        if os.geteuid() != 0:
            prefix = [unshare, "--user", "--map-root-user", "--mount", "--propagation", "private"]
        probe = subprocess.run(prefix + ["true"], capture_output=True)
        if probe.returncode != 0:
            kf.skip("cannot make a private mount namespace here (needs root): "
                    + probe.stderr.decode(errors="replace").strip())
        return subprocess.run(prefix + [sys.executable] + sys.argv, env=env).returncode

    tally = kf.Tally()
    with tempfile.TemporaryDirectory(prefix="kestrin-tmpfs-") as parent:
        probe_dir = os.path.join(parent, "probe")
        os.mkdir(probe_dir)
        probe = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", probe_dir], capture_output=True)
        if probe.returncode != 0:
            kf.skip("cannot mount a tmpfs here: " + probe.stderr.decode(errors="replace").strip())
        subprocess.run(["umount", probe_dir], check=True)

        for name, tree in kf.demo_trees(args.kestrin, args.kestrin_demo, parent).items():
            length = len(tree.complete)
            pages = {1, BLOCK // PAGE - 1, BLOCK // PAGE, BLOCK // PAGE + 1, 2 * BLOCK // PAGE,
                     length // PAGE, (length + PAGE - 1) // PAGE, (length + PAGE - 1) // PAGE + 1,
                     4 * ((length + PAGE - 1) // PAGE)}
            ws = kf.Workspace(tree, parent, output="absent")
            place = os.path.dirname(ws.output)
            for n in sorted(p for p in pages if p >= 1):
                size = n * PAGE
                subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},nr_inodes=64,mode=0755", "tmpfs",
                                place], check=True)
                try:
                    result = ws.run([args.kestrin, kf.MASTER_NAME])
                    extra = sorted(set(os.listdir(place)) - {kf.OUTPUT_NAME})
                finally:
                    subprocess.run(["umount", place], check=True)
                if extra:
                    result.changes.append("created " + ", ".join(extra))
                label = f"{name}: tmpfs of {size} bytes for {length} bytes of output"
                check(tally, name, label, result, expect(tree, min(size, length), os.strerror(errno.ENOSPC)), tree)
                print(f"   {label}: exit {result.code}, {len(result.output or b'')} bytes written")
    ok = tally.report("TOMCAT.BBS on a small tmpfs")
    print("PASSED" if ok else "FAILED")
    return 0 if ok else 1


def run_ulimit(args):
    tally = kf.Tally()
    with tempfile.TemporaryDirectory(prefix="kestrin-fsize-") as parent:
        for name, tree in kf.demo_trees(args.kestrin, args.kestrin_demo, parent).items():
            length = len(tree.complete)
            sizes = {0, 1, BLOCK - 1, BLOCK, BLOCK + 1, length - 1, length, length + 1}
            kib = {1, BLOCK // 1024, 2 * BLOCK // 1024, length // 1024, length // 1024 + 1}
            ws = kf.Workspace(tree, parent)
            runs = [(s, "setrlimit") for s in sorted(s for s in sizes if s >= 0)] + \
                   [(k * 1024, "ulimit -f") for k in sorted(kib)]
            for size, how in runs:
                if how == "ulimit -f":
                    command = ["bash", "-c", f'trap - XFSZ; ulimit -f {size // 1024} && exec "$@"', "bash",
                               args.kestrin, kf.MASTER_NAME]
                    preexec = None
                else:
                    command = [args.kestrin, kf.MASTER_NAME]

                    def preexec(size=size):
                        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
                # Standard output is a pipe: the limit would apply to a file there too.
                result = ws.run(command, stdout_mode="pipe", preexec=preexec)
                label = f"{name}: {how} {size} bytes for {length} bytes of output"
                check(tally, name, label, result, expect(tree, min(size, length), os.strerror(errno.EFBIG)), tree)
                print(f"   {label}: exit {result.code}, {len(result.output or b'')} bytes written")
    ok = tally.report("TOMCAT.BBS under a file size limit")
    print("PASSED" if ok else "FAILED")
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["tmpfs", "ulimit"])
    parser.add_argument("kestrin")
    parser.add_argument("kestrin_demo")
    args = parser.parse_args()
    args.kestrin = os.path.abspath(args.kestrin)
    args.kestrin_demo = os.path.abspath(args.kestrin_demo)
    return run_tmpfs(args) if args.mode == "tmpfs" else run_ulimit(args)


if __name__ == "__main__":
    sys.exit(main())
