#!/usr/bin/env python3
"""Fails each I/O call of a complete run in turn, one file at a time.

A clean traced run lists every call kestrin makes on each file it touches
(the host files, TOMCAT.BBS, the master file and standard output). Then each
call position is failed with each error class, once (when=K) and from there on
(when=K+), the error injected into the real system call by strace and limited
to that one file. An interrupted call (EINTR) is injected once and ten times
in a row; it must be retried, so the run must complete as if nothing happened.

Each run is checked against the outcome its stage calls for (see expect()),
classified, and the counts are printed. Two positive controls, faults the
program cannot see (a write that claims success, a read that claims the end
of the file), must be caught by the checker.

    strace_sweep.py KESTRIN KESTRIN_DEMO [--jobs N] [--scenario NAME]
"""

import argparse
import concurrent.futures
import dataclasses
import errno
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import kfaults as kf  # noqa: E402

# fstat is newfstatat on this C library, fstat or statx on others.
STATS = ["newfstatat", "fstat", "statx"]
TRACED = ["openat"] + STATS + ["read", "pread64", "lseek", "write", "close"]
ERRORS = {
    "openat": ["ENOENT", "EACCES", "EMFILE", "EISDIR"],
    **{stat: ["EIO"] for stat in STATS},
    "read": ["EIO"],
    "pread64": ["EIO"],
    "lseek": ["EIO"],
    "write": ["ENOSPC", "EIO", "EFBIG"],
    "close": ["EIO"],
}
RETRIED = {"openat", "read", "write", "close"}  # EINTR is injected into these
# LeakSanitizer cannot work under ptrace; everything else of a sanitizer build does.
TRACED_ENV = dict(os.environ,
                  ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
STRACE = ["strace", "-f", "--quiet=attach,exit,path-resolution,personality,thread-execve,superseded"]


@dataclasses.dataclass
class File:
    label: str       # in the summary
    role: str        # how a failure on it must end the run, see expect()
    formed: str      # the name as kestrin forms it ("" for standard output)
    short: str = ""  # the file's name in the diagnostic line
    message: str = ""  # the name in its "Unable to open" message


@dataclasses.dataclass
class Call:
    file: File
    syscall: str
    k: int          # 1 = the first such call on this file
    returned: int   # in the clean run
    before: int     # bytes this file had read or written before the call
    after_master_close: bool


def files_of(tree):
    cfg = "TOMCAT.CFG"
    return [
        File("DOOR.SYS", "text reader", "DOOR.SYS", "DOOR.SYS", "DOOR.SYS"),
        File("MAKEWILD.DAT", "binary reader", tree.config_dir + "MAKEWILD.DAT", "MAKEWILD.DAT", "MAKEWILD.DAT"),
        File("CONFDESC.DAT", "binary reader", tree.config_dir + "CONFDESC.DAT", "CONFDESC.DAT", "CONFDESC.DAT"),
        File("TOMCAT.CFG (node dir)", "door config here", cfg, cfg, cfg),
        File("TOMCAT.CFG (config dir)", "door config", tree.config_dir + cfg, cfg, cfg),
        File("ALLUSERS.DAT", "binary reader", tree.user_dir + "ALLUSERS.DAT", "ALLUSERS.DAT", "ALLUSERS.DAT"),
        File("TOMCAT.BBS", "output", tree.output_formed, "TOMCAT.BBS", tree.output_formed),
        File("master file", "master", kf.MASTER_NAME, "master file", kf.MASTER_NAME),
        File("standard output", "console", ""),
    ]


def path_filters(file, ws):
    """strace -P arguments for one file: the name as kestrin forms it.
    strace adds where it lies, for the calls on its descriptor, when the file
    exists at the start (TOMCAT.BBS does: it holds the sentinel)."""
    if file.role == "console":
        return ["-P", ws.stdout_path]
    return ["-P", file.formed]


LINE = re.compile(r"^\d+\s+(\w+)\((.*)\) += (-?\d+)")
FD_ARG = re.compile(r"^(\d+)<([^>]*)>")
PATH_ARG = re.compile(r'^[^,]*, "((?:[^"\\]|\\.)*)"')


def trace_calls(kestrin, tree, files, ws, parent):
    """Every traced call of a clean run, in order, attributed to its file."""
    trace = os.path.join(parent, "clean.trace")
    command = STRACE + ["-y", "-o", trace, "-e", "trace=" + ",".join(TRACED)]
    for f in files:
        command += path_filters(f, ws)
    result = ws.run(command + [kestrin, kf.MASTER_NAME], env=TRACED_ENV)
    if result.code != 0 or result.output != tree.complete:
        raise RuntimeError(f"the clean traced run failed: {result}")
    by_formed = {f.formed: f for f in files if f.formed}
    by_place = {os.path.normpath(os.path.join(ws.node, f.formed)): f for f in files if f.formed}
    by_place[ws.stdout_path] = next(f for f in files if f.role == "console")
    calls, counts, moved = [], {}, {}
    master_closed = False
    with open(trace) as t:
        for line in t:
            m = LINE.match(line)
            if not m:
                if "+++" not in line and "---" not in line:  # exit and signal lines
                    raise RuntimeError("cannot read the trace line: " + line)
                continue
            syscall, args, returned = m.group(1), m.group(2), int(m.group(3))
            if syscall == "openat":
                p = PATH_ARG.match(args)
                file = by_formed.get(p.group(1)) if p else None
            else:
                p = FD_ARG.match(args)
                file = by_place.get(p.group(2)) if p else None
            if file is None:
                raise RuntimeError("call on no known file: " + line)
            key = (file.label, syscall)
            counts[key] = counts.get(key, 0) + 1
            before = moved.get(key, 0)
            if syscall in ("read", "write", "pread64") and returned > 0:
                moved[key] = before + returned
            calls.append(Call(file, syscall, counts[key], returned, before, master_closed))
            if file.role == "master" and syscall == "close":
                master_closed = True
    # A sweep over nothing would pass: every file but one of the two
    # TOMCAT.CFG places must have been seen.
    unseen = [f.label for f in files if not f.label.startswith("TOMCAT.CFG")
              and not any(c.file is f for c in calls)]
    if unseen or not any(c.file.short == "TOMCAT.CFG" for c in calls):
        raise RuntimeError(f"the clean trace shows no call on {unseen or 'TOMCAT.CFG'}")
    return calls


def failure_text(code):
    if code in (errno.ENOSPC, errno.EFBIG, errno.EDQUOT):
        return kf.DISK_FULL
    if code in (errno.EACCES, errno.EPERM):
        return kf.DENIED
    return kf.ACCESS_ERROR


def master_read(tree, call, reason):
    """A failed read of the master file. The bytes read before it hold some
    whole lines, all expanded and written by the time of the failure. The
    read is made by the end-of-file test (no stop: the failure report) when
    it comes before the first line or right after a line end; otherwise by
    the line read (the silent stop). Either way the output keeps those lines."""
    ends, at = [], 0
    for line in kf.crlf_lines(tree.master):
        at += len(line)
        ends.append(at)
    out_lines = kf.crlf_lines(tree.complete)
    assert len(out_lines) == len(ends), "one output line per master line"
    done = sum(1 for e in ends if e <= call.before)
    output = b"".join(out_lines[:done])
    diagnostic = ("master file", kf.MASTER_NAME, reason)
    if call.before == 0 or call.before >= len(tree.master) or call.before in ends:
        return kf.Expect(1, kf.report_untrapped(tree, kf.ACCESS_ERROR, "end-of-file test"), output, diagnostic)
    return kf.Expect(1, tree.start, output, diagnostic)


def expect(tree, calls, call, error_name, sentinel):
    """The outcome the run must have when `call` fails with `error_name`."""
    normal = kf.Expect(0, tree.start, tree.complete)
    if error_name == "EINTR":
        return normal
    code = getattr(errno, error_name)
    reason = os.strerror(code)
    file = call.file
    same = [c for c in calls if c.file is file]
    position = same.index(call)
    diagnostic = (file.short, file.formed, reason)
    first_read = next((i for i, c in enumerate(same) if c.syscall == "read"), len(same))
    first_close = next((i for i, c in enumerate(same) if c.syscall == "close"), len(same))

    def unable(output=sentinel):
        return kf.Expect(1, kf.open_message(tree, file.message), output, diagnostic)

    if file.role == "text reader":  # the open under its open-failure stop, the rest silent
        return unable() if position < first_read else kf.Expect(1, tree.start, sentinel, diagnostic)
    if file.role == "binary reader":  # the existence test (open and close), then the silent stop
        return unable() if position <= first_close else kf.Expect(1, tree.start, sentinel, diagnostic)
    if file.role == "door config here":  # a failed open falls back to the config dir's copy
        return normal if position < first_read else unable()
    if file.role == "door config":
        return unable()
    if file.role == "output":
        if call.syscall == "openat":
            return unable()
        if call.syscall in STATS:  # the open itself has emptied it
            return unable(b"")
        if call.syscall == "write":  # the failed block is lost, those before stay
            kept = tree.complete[:call.before]
            if call.after_master_close:
                return kf.Expect(1, kf.report_untrapped(tree, failure_text(code), "closing files"), kept, diagnostic)
            return kf.Expect(1, tree.start, kept, diagnostic)
        return kf.Expect(1, kf.report_untrapped(tree, failure_text(code), "closing files"), tree.complete,
                         diagnostic)
    if file.role == "master":
        if call.syscall == "openat" or call.syscall in STATS:
            return unable(b"")  # TOMCAT.BBS was created just before
        if call.syscall == "read":
            return master_read(tree, call, reason)
        return kf.Expect(1, kf.report_untrapped(tree, failure_text(code), "closing files"), tree.complete,
                         diagnostic)
    if file.role == "console":  # remembered; TOMCAT.BBS is still written
        return kf.Expect(1, b"", tree.complete, ("standard output", "", reason))
    raise AssertionError(file.role)


@dataclasses.dataclass
class Run:
    group: str
    label: str
    file: File
    inject: str     # strace's inject expression
    expect: kf.Expect


def plan(tree, calls, sentinel):
    runs = []
    for call in calls:
        names = list(ERRORS.get(call.syscall, []))
        for error_name in names + (["EINTR"] if call.syscall in RETRIED else []):
            if error_name == "EINTR":
                modes = [("once", f"{call.k}"), ("10 in a row", f"{call.k}..{call.k + 9}")]
            else:
                modes = [("once", f"{call.k}"), ("from there on", f"{call.k}+")]
            for mode, when in modes:
                runs.append(Run(
                    group=f"{call.file.label} {call.syscall}",
                    label=f"{call.file.label}: {call.syscall} #{call.k} {error_name} {mode}",
                    file=call.file,
                    inject=f"{call.syscall}:error={error_name}:when={when}",
                    expect=expect(tree, calls, call, error_name, sentinel)))
    return runs


def controls(tree, calls):
    """Faults the program cannot notice; the checker must."""
    normal = kf.Expect(0, tree.start, tree.complete)
    out = [c for c in calls if c.file.role == "output" and c.syscall == "write"]
    reads = [c for c in calls if c.file.role == "master" and c.syscall == "read" and c.returned > 0]
    runs = []
    if out:
        runs.append(Run("control", f"control: TOMCAT.BBS write #1 claims {out[0].returned} bytes written",
                        out[0].file, f"write:retval={out[0].returned}:when=1", normal))
    if reads:
        last = reads[-1]
        runs.append(Run("control", f"control: master read #{last.k} claims the end of the file",
                        last.file, f"read:retval=0:when={last.k}", normal))
    return runs


def sweep(kestrin, name, tree, parent, jobs):
    local = threading.local()

    def workspace():
        if not hasattr(local, "ws"):
            local.ws = kf.Workspace(tree, parent)
        return local.ws

    files = files_of(tree)
    setup = kf.Workspace(tree, parent)
    calls = trace_calls(kestrin, tree, files, setup, parent)
    runs = plan(tree, calls, setup.sentinel)
    checks = controls(tree, calls)

    print(f"== scenario {name}: master {len(tree.master)} bytes, TOMCAT.BBS {len(tree.complete)} bytes")
    print("   calls of a clean run, by file:")
    for f in files:
        mine = [c for c in calls if c.file is f]
        if mine:
            by = {}
            for c in mine:
                by[c.syscall] = by.get(c.syscall, 0) + 1
            print(f"     {f.label:<24} " + ", ".join(f"{s} {n}" for s, n in by.items()))
        else:
            print(f"     {f.label:<24} none")

    def one(run):
        ws = workspace()
        command = STRACE + ["-o", "/dev/null"] + path_filters(run.file, ws) + \
            ["-e", "trace=" + run.inject.split(":")[0], "-e", "inject=" + run.inject, kestrin, kf.MASTER_NAME]
        result = ws.run(command, env=TRACED_ENV)
        return run, kf.classify(result, run.expect, tree.complete)

    tally = kf.Tally()
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for run, (cls, detail) in pool.map(one, runs):
            tally.add(run.group, run.label, cls, detail)
        control_results = list(pool.map(one, checks))
    seconds = time.monotonic() - started
    positions = len(calls)
    classes = sum(len(ERRORS.get(c.syscall, [])) + (c.syscall in RETRIED) for c in calls)
    ok = tally.report(f"scenario {name}: {positions} call positions, {classes} position x error class pairs, "
                      f"{seconds:.1f} s")
    for run, (cls, detail) in control_results:
        caught = cls not in kf.GOOD
        print(f"   {'caught' if caught else 'MISSED'} {run.label}: {cls} {detail}")
        ok = ok and caught
    return ok, tally.runs, positions, classes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kestrin")
    parser.add_argument("kestrin_demo")
    parser.add_argument("--jobs", type=int, default=kf.workers())
    parser.add_argument("--scenario", action="append", choices=["demo", "large"])
    args = parser.parse_args()
    kestrin = os.path.abspath(args.kestrin)

    if shutil.which("strace") is None:
        kf.skip("strace is not installed")
    probe = subprocess.run(STRACE + ["-o", "/dev/null", "-e", "inject=getpid:error=EIO", "true"],
                           capture_output=True)
    if probe.returncode != 0:
        kf.skip("strace cannot trace here: " + probe.stderr.decode(errors="replace").strip())

    with tempfile.TemporaryDirectory(prefix="kestrin-strace-") as parent:
        scenarios = kf.demo_trees(kestrin, os.path.abspath(args.kestrin_demo), parent)

        ok, total, positions, pairs = True, 0, 0, 0
        for name in args.scenario or ["demo", "large"]:
            work = os.path.join(parent, "work-" + name)
            os.mkdir(work)
            good, runs, p, c = sweep(kestrin, name, scenarios[name], work, args.jobs)
            ok, total, positions, pairs = ok and good, total + runs, positions + p, pairs + c
    print(f"== all scenarios: {positions} call positions, {pairs} position x error class pairs, {total} runs")
    print("PASSED" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
