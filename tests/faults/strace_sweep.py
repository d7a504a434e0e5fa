#!/usr/bin/env python3
"""Fails each I/O call of a complete run in turn, one file at a time.

A clean traced run lists every call kestrin makes on each file it touches
(the host files, TOMCAT.BBS, its directory and its listing, the master file
and standard output). Then each call position is failed with each error class, once
(when=K) and from there on (when=K+), the error injected into the real system
call by strace and limited to that one file. An interrupted call (EINTR) is
injected once and ten times in a row; it must be retried, so the run must
complete as if nothing happened.

The new file that replaces TOMCAT.BBS has no name strace could filter on (it
is unnamed, or named by the run), so its calls are counted over the whole run
instead: a second clean trace without path filters gives each one's position
among all calls of its kind. A failed block ends the copy, so its writes are
failed once only (the disk-full tests fail every write). The same is done
once more with the unnamed file refused (EOPNOTSUPP), for the named temporary
that takes its place; that one must never remain.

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

# fstat is newfstatat on this C library, fstat or statx on others; the
# access test and the rename come in several forms as well.
STATS = ["newfstatat", "fstat", "statx"]
ACCESS = ["faccessat2", "faccessat", "access"]
RENAMES = ["renameat", "renameat2", "rename"]
TRACED = ["openat"] + STATS + ACCESS + ["read", "pread64", "lseek", "write", "close"] + RENAMES
# Calls on the new file, counted over the whole run.
REPLACEMENT_TRACED = ["openat", "fchmod", "write", "linkat", "close"] + RENAMES
ERRORS = {
    "openat": ["ENOENT", "EACCES", "EMFILE", "EISDIR"],
    **{stat: ["EIO"] for stat in STATS},
    **{access: ["EACCES", "EROFS"] for access in ACCESS},
    "read": ["EIO"],
    "pread64": ["EIO"],
    "lseek": ["EIO"],
    "write": ["ENOSPC", "EIO", "EFBIG"],
    "close": ["EIO"],
    "fchmod": ["EPERM", "EIO"],
    "linkat": ["ENOSPC", "EIO", "EMLINK"],
    **{rename: ["EIO", "ENOSPC", "EACCES"] for rename in RENAMES},
}
# EINTR is injected into these.
RETRIED = {"openat", "read", "write", "close", "fchmod", "linkat", *ACCESS, *RENAMES}
# Where the file system cannot create unnamed files: the named temporary.
UNNAMED_REFUSED = ["EOPNOTSUPP"]
# LeakSanitizer cannot work under ptrace; everything else of a sanitizer build does.
TRACED_ENV = dict(os.environ,
                  ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
# Runs on the new file whose fault missed its call are repeated this often.
AIM_ATTEMPTS = 3
STRACE = ["strace", "-f", "--quiet=attach,exit,path-resolution,personality,thread-execve,superseded"]


@dataclasses.dataclass
class File:
    label: str       # in the summary
    role: str        # how a failure on it must end the run, see expect()
    formed: str      # the name as kestrin forms it ("" for standard output)
    short: str = ""  # the file's name in the diagnostic line
    message: str = ""  # the name in its "Unable to open" message
    filter: str = None  # what strace -P filters on, when not `formed`
    extra_errors: dict = dataclasses.field(default_factory=dict)  # by syscall


@dataclasses.dataclass
class Call:
    file: File
    syscall: str
    k: int          # 1 = the first such call on this file (on any file for the new file)
    returned: int   # in the clean run
    before: int     # bytes this file had read or written before the call
    after_master_close: bool
    after_master_open: bool = False
    listing: bool = False  # the listing of TOMCAT.BBS's directory for leftover temporaries


def files_of(tree):
    cfg = "TOMCAT.CFG"
    out = tree.output_formed
    return [
        File("DOOR.SYS", "text reader", "DOOR.SYS", "DOOR.SYS", "DOOR.SYS"),
        File("MAKEWILD.DAT", "binary reader", tree.config_dir + "MAKEWILD.DAT", "MAKEWILD.DAT", "MAKEWILD.DAT"),
        File("CONFDESC.DAT", "binary reader", tree.config_dir + "CONFDESC.DAT", "CONFDESC.DAT", "CONFDESC.DAT"),
        File("TOMCAT.CFG (node dir)", "door config here", cfg, cfg, cfg),
        File("TOMCAT.CFG (config dir)", "door config", tree.config_dir + cfg, cfg, cfg),
        File("ALLUSERS.DAT", "binary reader", tree.user_dir + "ALLUSERS.DAT", "ALLUSERS.DAT", "ALLUSERS.DAT"),
        File("TOMCAT.BBS", "output", out, "TOMCAT.BBS", out),
        # The new file is created in the directory, under no name of its own.
        File("TOMCAT.BBS's directory", "output directory", out, "TOMCAT.BBS", out,
             filter=tree.conference_dir or ".", extra_errors={"openat": UNNAMED_REFUSED}),
        File("new TOMCAT.BBS", "replacement", out, "TOMCAT.BBS", out),
        File("master file", "master", kf.MASTER_NAME, "master file", kf.MASTER_NAME),
        File("standard output", "console", ""),
    ]


def path_filters(file, ws):
    """strace -P arguments for one file: the name as kestrin forms it.
    strace adds where it lies, for the calls on its descriptor, when the file
    exists at the start (TOMCAT.BBS does: it holds the sentinel). The new
    file has none: its calls are counted over the whole run."""
    if file.role == "console":
        return ["-P", ws.stdout_path]
    if file.role == "replacement":
        return []
    return ["-P", file.filter or file.formed]


def errors_of(call):
    return ERRORS.get(call.syscall, []) + call.file.extra_errors.get(call.syscall, [])


LINE = re.compile(r"^\d+\s+(\w+)\((.*)\) += (-?\d+)")
FD_ARG = re.compile(r"^(\d+)<([^>]*)>")
PATH_ARG = re.compile(r'^[^,]*, "((?:[^"\\]|\\.)*)"')
PATHS = re.compile(r'"((?:[^"\\]|\\.)*)"')


def read_trace(trace):
    """(syscall, arguments, returned) for each complete call of a trace."""
    with open(trace) as t:
        for line in t:
            m = LINE.match(line)
            if not m:
                if "+++" not in line and "---" not in line:  # exit and signal lines
                    raise RuntimeError("cannot read the trace line: " + line)
                continue
            yield m.group(1), m.group(2), int(m.group(3))


def trace_calls(kestrin, tree, files, ws, parent):
    """Every traced call of a clean run, in order, attributed to its file."""
    trace = os.path.join(parent, "clean.trace")
    command = STRACE + ["-y", "-o", trace, "-e", "trace=" + ",".join(TRACED)]
    for f in files:
        command += path_filters(f, ws)
    result = ws.run(command + [kestrin, kf.MASTER_NAME], env=TRACED_ENV)
    if result.code != 0 or result.output != tree.complete:
        raise RuntimeError(f"the clean traced run failed: {result}")
    by_formed = {(f.filter or f.formed): f for f in files if f.formed and f.role != "replacement"}
    by_place = {os.path.normpath(os.path.join(ws.node, f.formed)): f for f in files
                if f.formed and f.role not in ("replacement", "output directory")}
    by_place[ws.stdout_path] = next(f for f in files if f.role == "console")
    directory = next(f for f in files if f.role == "output directory")
    by_place[os.path.normpath(os.path.join(ws.node, directory.filter))] = directory
    calls, counts, moved = [], {}, {}
    master_open = master_closed = False
    for syscall, args, returned in read_trace(trace):
        if syscall in RENAMES:  # the name it takes
            file = by_formed.get(PATHS.findall(args)[-1])
        elif syscall == "openat" or (syscall in STATS + ACCESS and not FD_ARG.match(args)):
            p = PATH_ARG.match(args) or PATHS.match(args)
            file = by_formed.get(p.group(1)) if p else None
        else:
            p = FD_ARG.match(args)
            file = by_place.get(p.group(2)) if p else None
        if file is None:
            raise RuntimeError(f"call on no known file: {syscall}({args})")
        key = (file.label, syscall)
        counts[key] = counts.get(key, 0) + 1
        before = moved.get(key, 0)
        if syscall in ("read", "write", "pread64") and returned > 0:
            moved[key] = before + returned
        listing = file.role == "output directory" and ("O_DIRECTORY" in args or syscall == "close")
        calls.append(Call(file, syscall, counts[key], returned, before, master_closed, master_open, listing))
        if file.role == "master" and syscall == "openat":
            master_open = True
        if file.role == "master" and syscall == "close":
            master_closed = True
    # A sweep over nothing would pass: every file but one of the two
    # TOMCAT.CFG places must have been seen.
    unseen = [f.label for f in files if not f.label.startswith("TOMCAT.CFG") and f.role != "replacement"
              and not any(c.file is f for c in calls)]
    if unseen or not any(c.file.short == "TOMCAT.CFG" for c in calls):
        raise RuntimeError(f"the clean trace shows no call on {unseen or 'TOMCAT.CFG'}")
    return calls


def new_file_test(tree, ws, named):
    """Whether a traced call (syscall, arguments) in workspace `ws` is one on
    the new TOMCAT.BBS. The creation of the unnamed file is not (the
    directory's filter finds it), nor its rename unless `named`."""
    directory = os.path.normpath(os.path.join(ws.node, tree.conference_dir or "."))
    temp_prefix = os.path.join(directory, "." + kf.OUTPUT_NAME + ".")
    formed_prefix = (tree.conference_dir or "") + "." + kf.OUTPUT_NAME + "."
    unnamed = re.compile(re.escape(directory) + r"/#\d+$")

    def ours(syscall, args):
        paths = PATHS.findall(args)
        if syscall == "openat":
            return bool(paths) and paths[0].startswith(formed_prefix)
        if syscall in RENAMES:
            return named and bool(paths) and paths[0].startswith(formed_prefix)
        if syscall == "linkat":
            return bool(paths) and paths[0].startswith("/proc/self/fd/")
        fd = FD_ARG.match(args)
        place = fd.group(2) if fd else ""
        return bool(unnamed.match(place)) or place.startswith(temp_prefix)
    return ours


def first_injected(trace):
    """The arguments of the first injected call of each system call in a trace."""
    first = {}
    with open(trace) as t:
        for line in t:
            m = LINE.match(line)
            if m and line.rstrip().endswith("(INJECTED)"):
                first.setdefault(m.group(1), m.group(2))
    return first


def trace_replacement(kestrin, tree, files, ws, parent, refuse=None):
    """The calls on the new file in a clean run, each counted among all calls
    of its kind (`k`), with `refuse` (an inject expression) in effect. Calls
    that a path filter already finds (the unnamed file's creation in the
    directory, the rename to TOMCAT.BBS) are left out of the unnamed file's.
    Returns the calls and the position of the unnamed file's creation among
    all openat calls."""
    trace = os.path.join(parent, "replacement.trace")
    command = STRACE + ["-y", "-o", trace, "-e", "trace=" + ",".join(REPLACEMENT_TRACED)]
    if refuse:
        command += ["-e", "inject=" + refuse]
    result = ws.run(command + [kestrin, kf.MASTER_NAME], env=TRACED_ENV)
    if result.code != 0 or result.output != tree.complete:
        raise RuntimeError(f"the clean traced run of the new file failed: {result}")
    new_file = next(f for f in files if f.role == "replacement")
    ours = new_file_test(tree, ws, named=refuse is not None)
    calls, counts, moved = [], {}, {}
    created_at = None
    master_closed = False
    for syscall, args, returned in read_trace(trace):
        counts[syscall] = counts.get(syscall, 0) + 1
        fd = FD_ARG.match(args)
        if syscall == "openat" and "O_TMPFILE" in args:
            created_at = counts[syscall]
        if syscall == "close" and fd and fd.group(2) == os.path.join(ws.node, kf.MASTER_NAME):
            master_closed = True
        if not ours(syscall, args):
            continue
        before = moved.get(syscall, 0)
        if syscall == "write" and returned > 0:
            moved[syscall] = before + returned
        calls.append(Call(new_file, syscall, counts[syscall], returned, before, master_closed, True))
    if not any(c.syscall == "write" for c in calls) and tree.complete:
        raise RuntimeError("the clean trace shows no write on the new TOMCAT.BBS")
    return calls, created_at


def steady(trace):
    """What `trace()` returns twice in a row: the positions the new file's
    calls take among all the process's, without a run whose count of the
    runtime's own calls was the odd one out."""
    last = None
    for _ in range(AIM_ATTEMPTS + 2):
        got = trace()
        if got == last:
            return got
        last = got
    raise RuntimeError("the new file's calls take other positions in every clean run")


def failure_text(code):
    if code in (errno.ENOSPC, errno.EFBIG, errno.EDQUOT):
        return kf.DISK_FULL
    if code in (errno.EACCES, errno.EPERM):
        return kf.DENIED
    return kf.ACCESS_ERROR


def master_read(tree, call, reason):
    """A failed read of the master file. The read is made by the end-of-file
    test (no stop: the failure report) when it comes before the first line or
    right after a line end; otherwise by the line read (the silent stop).
    Either way TOMCAT.BBS is left empty."""
    ends, at = [], 0
    for line in kf.crlf_lines(tree.master):
        at += len(line)
        ends.append(at)
    diagnostic = ("master file", kf.MASTER_NAME, reason)
    if call.before == 0 or call.before >= len(tree.master) or call.before in ends:
        return kf.Expect(1, kf.report_untrapped(tree, kf.ACCESS_ERROR, "end-of-file test"), b"", diagnostic)
    return kf.Expect(1, tree.start, b"", diagnostic)


def expect(tree, calls, call, error_name, sentinel, persistent):
    """The outcome the run must have when `call` fails with `error_name`,
    once or (`persistent`) from there on. A run that fails once TOMCAT.BBS
    was created leaves it empty; when leaving it empty needs the call that
    keeps failing, it stays as it was."""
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
    first_move = next((i for i, c in enumerate(same) if c.syscall in ("lseek", "read", "pread64")), len(same))

    def unable(output=sentinel):
        return kf.Expect(1, kf.open_message(tree, file.message), output, diagnostic)

    def report(stage="closing files", output=b""):
        return kf.Expect(1, kf.report_untrapped(tree, failure_text(code), stage), output, diagnostic)

    if file.role == "text reader":  # the open under its open-failure stop, the rest silent
        return unable() if position < first_read else kf.Expect(1, tree.start, sentinel, diagnostic)
    if file.role == "binary reader":  # the open under its open-failure stop, its reads and close silent
        return unable() if position < first_move else kf.Expect(1, tree.start, sentinel, diagnostic)
    if file.role == "door config here":  # a failed open falls back to the config dir's copy
        return normal if position < first_read else unable()
    if file.role == "door config":
        return unable()
    if file.role == "output":  # TOMCAT.BBS by name: tested, compared with the master, replaced
        if call.syscall in STATS and call.after_master_open:
            # The master's open fails: it cannot be told from TOMCAT.BBS.
            master = ("master file", kf.MASTER_NAME, reason)
            message = kf.open_message(tree, kf.MASTER_NAME)
            if persistent:  # leaving it empty tests it again
                return kf.Expect(1, message + f"\r\n{kf.ACCESS_ERROR} in closing files\r\n".encode(), sentinel,
                                 master)
            return kf.Expect(1, message, b"", master)
        if call.syscall in RENAMES:
            return report(output=sentinel if persistent else b"")
        return unable()
    if file.role == "output directory":  # the new file's creation, the listing after the rename
        # A directory that refuses the new file: TOMCAT.BBS is written in place.
        return normal if call.listing or error_name in ("EISDIR", "EOPNOTSUPP", "EACCES") else unable()
    if file.role == "replacement":
        if call.syscall in ("openat", "fchmod"):
            return unable()
        if call.syscall == "write":
            return report() if call.after_master_close else kf.Expect(1, tree.start, b"", diagnostic)
        if call.syscall == "close":  # an empty file's close cannot lose data
            return report()
        return report(output=sentinel if persistent else b"")  # linkat, rename
    if file.role == "master":
        if call.syscall == "openat" or call.syscall in STATS:
            return unable(b"")  # TOMCAT.BBS was created just before
        if call.syscall == "read":
            return master_read(tree, call, reason)
        return report()
    if file.role == "console":  # remembered; TOMCAT.BBS is still written
        return kf.Expect(1, b"", tree.complete, ("standard output", "", reason))
    raise AssertionError(file.role)


@dataclasses.dataclass
class Run:
    group: str
    label: str
    file: File      # whose path filters the run gets
    injects: list   # strace inject expressions
    expect: kf.Expect
    refused: bool = False  # the unnamed file is refused: the new file is the named temporary


def plan(tree, calls, sentinel, refuse=None, variant=""):
    """Every call failed with each of its errors. `refuse` keeps the unnamed
    file from being created, for the calls on the named temporary."""
    runs = []
    for call in calls:
        once_only = call.file.role == "replacement" and call.syscall == "write"
        for error_name in errors_of(call) + (["EINTR"] if call.syscall in RETRIED else []):
            if error_name == "EINTR":
                modes = [("once", f"{call.k}"), ("10 in a row", f"{call.k}..{call.k + 9}")]
            elif once_only:
                modes = [("once", f"{call.k}")]
            else:
                modes = [("once", f"{call.k}"), ("from there on", f"{call.k}+")]
            for mode, when in modes:
                inject = f"{call.syscall}:error={error_name}:when={when}"
                if refuse and call.syscall == "openat":
                    # Both refused: the unnamed file and then the named one.
                    inject = f"openat:error={error_name}:when={refuse}..{call.k}" + ("+" if "+" in when else "")
                    injects = [inject]
                else:
                    injects = ([f"openat:error=EOPNOTSUPP:when={refuse}"] if refuse else []) + [inject]
                label = f"{variant}{call.file.label}: {call.syscall} #{call.k} {error_name} {mode}"
                runs.append(Run(
                    group=f"{variant}{call.file.label} {call.syscall}", label=label,
                    file=call.file, injects=injects,
                    expect=expect(tree, calls, call, error_name, sentinel, mode == "from there on"),
                    refused=refuse is not None))
    return runs


def controls(tree, calls):
    """Faults the program cannot notice; the checker must."""
    normal = kf.Expect(0, tree.start, tree.complete)
    out = [c for c in calls if c.file.role == "replacement" and c.syscall == "write"]
    reads = [c for c in calls if c.file.role == "master" and c.syscall == "read" and c.returned > 0]
    runs = []
    if out:
        runs.append(Run("control", f"control: TOMCAT.BBS write #1 claims {out[0].returned} bytes written",
                        out[0].file, [f"write:retval={out[0].returned}:when={out[0].k}"], normal))
    if reads:
        last = reads[-1]
        runs.append(Run("control", f"control: master read #{last.k} claims the end of the file",
                        last.file, [f"read:retval=0:when={last.k}"], normal))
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
    replaced, created_at = steady(lambda: trace_replacement(kestrin, tree, files, setup, parent))
    calls += replaced
    if created_at is None:
        raise RuntimeError("the clean trace shows no unnamed file for TOMCAT.BBS")
    refuse = f"openat:error=EOPNOTSUPP:when={created_at}"
    named, _ = steady(lambda: trace_replacement(kestrin, tree, files, setup, parent, refuse=refuse))
    if not any(c.syscall == "openat" for c in named):
        raise RuntimeError("the clean trace shows no named temporary where the unnamed file was refused")
    runs = plan(tree, calls, setup.sentinel) + \
        plan(tree, named, setup.sentinel, refuse=created_at, variant="named temporary: ")
    checks = controls(tree, calls)

    print(f"== scenario {name}: master {len(tree.master)} bytes, TOMCAT.BBS {len(tree.complete)} bytes")
    print("   calls of a clean run, by file (those on the new file counted among all calls of their kind):")
    for label, mine in [(f.label, [c for c in calls if c.file is f]) for f in files] + \
            [("new TOMCAT.BBS, named", named)]:
        by = {}
        for c in mine:
            by[c.syscall] = by.get(c.syscall, 0) + 1
        print(f"     {label:<24} " + (", ".join(f"{s} {n}" for s, n in by.items()) or "none"))

    def attempt(run, ws):
        traced = sorted({i.split(":")[0] for i in run.injects})
        trace, named_fds = "/dev/null", []
        if run.file.role == "replacement":
            trace, named_fds = os.path.join(ws.dir, "run.trace"), ["-y"]
        command = STRACE + named_fds + ["-o", trace] + path_filters(run.file, ws) + ["-e", "trace=" + ",".join(traced)]
        for inject in run.injects:
            command += ["-e", "inject=" + inject]
        result = ws.run(command + [kestrin, kf.MASTER_NAME], env=TRACED_ENV)
        if trace == "/dev/null":
            return result, ""
        # The new file's calls are counted among all of the process's, and a
        # sanitizer's runtime makes some of its own (its start-up reads of the
        # memory map, its pipe probes of memory, in a number that can vary
        # from run to run): a fault that landed elsewhere says nothing.
        ours = new_file_test(tree, ws, named=run.refused)
        first = first_injected(trace)
        for syscall in traced:
            args = first.get(syscall)
            aimed = args is not None and ("O_TMPFILE" in args if run.refused and syscall == "openat"
                                          else ours(syscall, args))
            if not aimed:
                return result, f"the first injected {syscall} was {syscall}({args})" if args else \
                    f"no {syscall} was injected"
        return result, ""

    missed = []

    def one(run):
        ws = workspace()
        for _ in range(AIM_ATTEMPTS):
            result, off_target = attempt(run, ws)
            if not off_target:
                return run, kf.classify(result, run.expect, tree.complete)
            missed.append(run.label)
        return run, (kf.MISSED_CALL, off_target)

    tally = kf.Tally()
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for run, (cls, detail) in pool.map(one, runs):
            tally.add(run.group, run.label, cls, detail)
        control_results = list(pool.map(one, checks))
    seconds = time.monotonic() - started
    positions = len(calls) + len(named)
    classes = sum(len(errors_of(c)) + (c.syscall in RETRIED) for c in calls + named)
    ok = tally.report(f"scenario {name}: {positions} call positions, {classes} position x error class pairs, "
                      f"{seconds:.1f} s")
    if missed:
        print(f"   {len(missed)} runs whose fault missed its call, each tried again (first: {missed[0]})")
    for run, (cls, detail) in control_results:
        caught = cls not in kf.GOOD and cls != kf.MISSED_CALL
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
