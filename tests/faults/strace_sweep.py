#!/usr/bin/env python3
"""Fails each I/O call of a complete run in turn, one file at a time.

A clean traced run lists every call kestrin makes on each file it touches
(the host files, TOMCAT.BBS, its directory, the master file and standard
output). Then each call position is failed with each error class, once
(when=K) and from there on (when=K+), the error injected into the real system
call by strace and limited to one file's path filter. Calls made relative to
TOMCAT.BBS's directory descriptor are the directory filter's: each call is
attributed to the file it acts on (its directory argument joined with its
name) and failed at its position among the calls that filter lets through.
An interrupted call (EINTR) is injected once and ten times in a row; it must
be retried, so the run must complete as if nothing happened.

The new file that replaces TOMCAT.BBS has no name strace could filter on (it
is unnamed, or named by the run), so its calls are counted over the whole run
instead: a second clean trace without path filters gives each one's position
among all calls of its kind. A failed block ends the copy, so its writes are
failed once only (the disk-full tests fail every write). The same is done
once more with /proc hidden (as in a chroot, where the unnamed file cannot be
linked in), for the named temporary that takes its place, which must never
remain; and once with the directory's access test refused (EACCES), for
TOMCAT.BBS written in place (opened, locked, emptied before its first bytes).
The calls that leave TOMCAT.BBS empty are made only by a run that failed:
they are swept once more in runs whose master's first read fails (EIO),
where a fault that matters must leave the previous TOMCAT.BBS as it was and
the stderr line say so. In the demo scenario TOMCAT.BBS carries an
access list (where the file system keeps one), so that it is copied.

The leftover clean-up runs on one successful run in sixteen, chosen at
random: a clean trace that made it is taken again, and a fault run that makes
it only fails it too (best effort; the outcome stays the same).

Each run is checked against the outcome its stage calls for (see expect()),
and in its own trace that the fault landed on the call it was aimed at;
classified, and the counts are printed. Three positive controls, faults the
program cannot see (a write that claims success, a read that claims the end
of the file, an emptying in place that claims success), must be caught by the
checker.

    strace_sweep.py KESTRIN KESTRIN_DEMO [--jobs N] [--scenario NAME]
"""

import argparse
import concurrent.futures
import dataclasses
import errno
import os
import re
import shutil
import struct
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
XATTRS = ["getxattr", "fsetxattr", "fremovexattr"]
TRACED = ["openat"] + STATS + ACCESS + ["read", "pread64", "write", "close"] + RENAMES
# Calls on the new file, counted over the whole run: its lock, owner, mode and
# access list (the old file's list read through /proc), its bytes, its link
# and rename.
REPLACEMENT_TRACED = ["openat", "fcntl", "fchown", "fchmod"] + XATTRS + ["write", "linkat", "close"] + RENAMES
# The named temporary's: those it does not share with the unnamed file.
NAMED_TRACED = ["openat", "fchmod", "getxattr", "write", "close"] + RENAMES
# Calls that leave TOMCAT.BBS empty after a failure: whether it is still the
# file found, the new empty file, its link and rename.
LEAVING_TRACED = ["openat", "statx", "fcntl", "fchown", "fchmod"] + XATTRS + ["linkat", "close"] + RENAMES
# Calls on TOMCAT.BBS written in place, counted over the whole run.
IN_PLACE_TRACED = ["openat"] + STATS + ["fcntl", "ftruncate", "write", "close"]
ERRORS = {
    "openat": ["ENOENT", "EACCES", "EMFILE", "EISDIR"],
    **{stat: ["EIO"] for stat in STATS},
    **{access: ["EACCES", "EROFS"] for access in ACCESS},
    "read": ["EIO"],
    "pread64": ["EIO"],
    "write": ["ENOSPC", "EIO", "EFBIG"],
    "close": ["EIO"],
    "fcntl": ["ENOLCK"],
    "fchown": ["EPERM", "EIO"],
    "fchmod": ["EPERM", "EIO"],
    "getxattr": ["EIO", "EOPNOTSUPP"],
    "fsetxattr": ["EIO", "ENOSPC", "EOPNOTSUPP"],
    "fremovexattr": ["EIO", "EOPNOTSUPP"],
    "ftruncate": ["EIO", "EPERM"],
    "linkat": ["ENOSPC", "EIO", "EMLINK"],
    **{rename: ["EIO", "ENOSPC", "EACCES"] for rename in RENAMES},
}
# EINTR is injected into these.
RETRIED = {"openat", "read", "write", "close", "fchmod", "fcntl", "ftruncate", "linkat", *ACCESS, *RENAMES}
# Where the file system cannot create unnamed files: the named temporary.
UNNAMED_REFUSED = ["EOPNOTSUPP"]
# Another node holds the in-place lock: once is waited out, from there on
# the run gives up after its wait (2 s).
LOCK_HELD = ["EAGAIN"]
# LeakSanitizer cannot work under ptrace; everything else of a sanitizer build does.
TRACED_ENV = dict(os.environ,
                  ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
# Runs whose fault missed its call are repeated this often.
AIM_ATTEMPTS = 3
STRACE = ["strace", "-f", "--quiet=attach,exit,path-resolution,personality,thread-execve,superseded"]

# An access list for TOMCAT.BBS: its owner rw-, user 4321 r--, its group
# r--, the mask r--, others ---.
ACL_NAME = "system.posix_acl_access"
ACL_VALUE = struct.pack("<I", 2) + b"".join(
    struct.pack("<HHI", tag, perm, ident) for tag, perm, ident in
    [(0x01, 6, 0xFFFFFFFF), (0x02, 4, 4321), (0x04, 4, 0xFFFFFFFF), (0x10, 4, 0xFFFFFFFF), (0x20, 0, 0xFFFFFFFF)])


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
    k: int          # 1 = the first such call through `via`'s filter (among all calls when `via` is None)
    returned: int   # in the clean run
    before: int     # bytes this file had read or written before the call
    after_master_close: bool
    after_master_open: bool = False
    via: File = None  # whose path filter the fault goes through; None: no filter
    subject: str = ""  # what the call acts on, see subject()


# The new file and TOMCAT.BBS written in place: counted over the whole run.
UNFILTERED = ("replacement", "in place", "leaving empty")
ROLES_FILTERED = ("text reader", "binary reader", "door config here", "door config", "output", "output directory",
                  "master", "console", "replacement")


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
        # The directory as the run names it when it opens it; every later
        # call on TOMCAT.BBS and the new file is made relative to it.
        File("TOMCAT.BBS's directory", "output directory", out, "TOMCAT.BBS", out,
             filter=tree.conference_dir.rstrip("/") or ".", extra_errors={"openat": UNNAMED_REFUSED}),
        File("new TOMCAT.BBS", "replacement", out, "TOMCAT.BBS", out),
        File("TOMCAT.BBS in place", "in place", out, "TOMCAT.BBS", out, extra_errors={"fcntl": LOCK_HELD}),
        File("TOMCAT.BBS left empty", "leaving empty", out, "TOMCAT.BBS", out,
             extra_errors={"openat": UNNAMED_REFUSED}),
        File("master file", "master", kf.MASTER_NAME, "master file", kf.MASTER_NAME),
        File("standard output", "console", ""),
    ]


def path_filters(file, ws):
    """strace -P arguments for one file: the name as kestrin forms it.
    strace adds where it lies, for the calls on its descriptor and those
    relative to it, when the file exists at the start (TOMCAT.BBS does: it
    holds the sentinel)."""
    if file is None or file.role in UNFILTERED:
        return []
    if file.role == "console":
        return ["-P", ws.stdout_path]
    return ["-P", file.filter or file.formed]


def filter_matches(file, ws):
    """What strace compares a call's names and descriptors with, for `file`'s
    filter: the name as given and where it leads."""
    name = ws.stdout_path if file.role == "console" else (file.filter or file.formed)
    return {name, os.path.realpath(os.path.join(ws.node, name))}


def errors_of(call):
    if call.file.role == "in place" and call.syscall == "close":
        # strace's failed close leaves the descriptor open, and with it the
        # lock that leaving the file empty then waits for; a real close
        # always gives it up.
        return []
    return ERRORS.get(call.syscall, []) + call.file.extra_errors.get(call.syscall, [])


LINE = re.compile(r"^\d+\s+(\w+)\((.*)\) += (-?\d+)")
PATHS = re.compile(r'"((?:[^"\\]|\\.)*)"')
# A quoted string, or a descriptor as strace -y shows it (AT_FDCWD<cwd> too).
TOKEN = re.compile(r'"((?:[^"\\]|\\.)*)"|\b(AT_FDCWD|\d+)<([^>]*)>')
# Calls whose path is relative to the descriptor before it.
AT_CALLS = {"openat", "newfstatat", "statx", "faccessat", "faccessat2", "linkat", "unlinkat", "fchownat",
            *RENAMES}
# Calls whose first argument is a path (relative to the working directory).
PATH_CALLS = {"access", "stat", "lstat", "open", "rename", "getxattr", "lgetxattr"}


def tokens(args):
    """The strings ("s", text) and descriptors ("d", fd, path) of a call's
    arguments, in order."""
    out = []
    for m in TOKEN.finditer(args):
        out.append(("s", m.group(1)) if m.group(1) is not None else ("d", m.group(2), m.group(3)))
    return out


def target(syscall, args, cwd):
    """The path a call acts on: for a call relative to a directory its name
    joined with that directory (the name it takes, for a rename or link),
    for a path call its path, else its descriptor's file."""
    toks = tokens(args)
    if syscall in AT_CALLS:
        for i in range(len(toks) - 1, 0, -1):
            if toks[i][0] == "s" and toks[i - 1][0] == "d":
                name, directory = toks[i][1], toks[i - 1][2]
                return os.path.normpath(os.path.join(directory, name)) if name else directory
        return ""
    if syscall in PATH_CALLS:
        name = next((t[1] for t in toks if t[0] == "s"), "")
        return os.path.normpath(os.path.join(cwd, name)) if name else ""
    return next((t[2] for t in toks if t[0] == "d"), "")


def source(args):
    """A rename's or link's first name, joined with its directory."""
    toks = tokens(args)
    for i in range(len(toks) - 1):
        if toks[i][0] == "d" and toks[i + 1][0] == "s":
            return os.path.normpath(os.path.join(toks[i][2], toks[i + 1][1]))
    return ""


def matches(args, names):
    """Whether strace's path filter for `names` lets the call through: one
    of its descriptors (not the working directory) or names is among them."""
    for t in tokens(args):
        if t[0] == "s" and t[1] in names:
            return True
        if t[0] == "d" and t[1] != "AT_FDCWD" and t[2] in names:
            return True
    return False


TAG = re.compile(r"\.\d+-[0-9a-f]{8}$")
UNNAMED = re.compile(r"/#\d+$")
FLAGS = re.compile(r"\b(O_TMPFILE|O_PATH|O_DIRECTORY|O_WRONLY|O_CREAT|F_OFD_SETLK|F_SETFL|W_OK|STATX_INO)\b")


def subject(syscall, args, ws):
    """What a call acts on, the same in every workspace and run: its target
    below the workspace, a temporary's tag and an unnamed file's number left
    out, and the flags that tell one call on a file from another."""
    place = target(syscall, args, os.path.realpath(ws.node))
    base = os.path.realpath(ws.dir)
    if place.startswith(base + "/"):
        place = os.path.relpath(place, base)
    place = UNNAMED.sub("/#", TAG.sub(".TAG", place))
    asked = re.sub(r"\{.*\}", "", args)  # not what a call that succeeded returned
    return place + " " + "|".join(sorted(set(FLAGS.findall(asked))))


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


def places_of(files, ws):
    """Each file that a path filter finds, by where it lies."""
    node = os.path.realpath(ws.node)
    places = {os.path.realpath(ws.stdout_path): next(f for f in files if f.role == "console")}
    for f in files:
        if f.formed and f.role not in UNFILTERED:
            places[os.path.normpath(os.path.join(node, f.filter or f.formed))] = f
    return places


def listing_call(syscall, args, directory):
    """A call of the leftover clean-up: TOMCAT.BBS's directory opened for
    listing."""
    return syscall == "openat" and "O_DIRECTORY" in args and "O_PATH" not in args and \
        target(syscall, args, "") == directory


def trace_calls(kestrin, tree, files, ws, parent):
    """Every traced call of a clean run, in order, attributed to its file, and
    numbered among those its filter lets through. The clean-up's listing is
    made at random: a run that made it is taken again."""
    for _ in range(10):
        calls = trace_calls_once(kestrin, tree, files, ws, parent)
        if calls is not None:
            return calls
    raise RuntimeError("every clean traced run listed TOMCAT.BBS's directory")


def trace_calls_once(kestrin, tree, files, ws, parent):
    trace = os.path.join(parent, "clean.trace")
    command = STRACE + ["-y", "-o", trace, "-e", "trace=" + ",".join(TRACED)]
    filtered = [f for f in files if f.role not in UNFILTERED]
    for f in filtered:
        command += path_filters(f, ws)
    result = ws.run(command + [kestrin, kf.MASTER_NAME], env=TRACED_ENV)
    if result.code != 0 or result.output != tree.complete:
        raise RuntimeError(f"the clean traced run failed: {result}")
    places = places_of(files, ws)
    names = {f.label: filter_matches(f, ws) for f in filtered}
    node = os.path.realpath(ws.node)
    calls, counts, moved = [], {}, {}
    master_open = master_closed = False
    directory = os.path.realpath(os.path.join(ws.node, tree.conference_dir or "."))
    for syscall, args, returned in read_trace(trace):
        if listing_call(syscall, args, directory):
            return None
        place = target(syscall, args, node)
        file = places.get(place)
        if file is None:
            raise RuntimeError(f"call on no known file: {syscall}({args})")
        through = [f for f in filtered if matches(args, names[f.label])]
        if not through:
            raise RuntimeError(f"a traced call that no filter lets through: {syscall}({args})")
        for f in through:
            counts[(f.label, syscall)] = counts.get((f.label, syscall), 0) + 1
        via = file if file in through else through[0]
        key = (file.label, syscall)
        before = moved.get(key, 0)
        if syscall in ("read", "write", "pread64") and returned > 0:
            moved[key] = before + returned
        calls.append(Call(file, syscall, counts[(via.label, syscall)], returned, before, master_closed,
                          master_open, via, subject(syscall, args, ws)))
        if file.role == "master" and syscall == "openat":
            master_open = True
        if file.role == "master" and syscall == "close":
            master_closed = True
    # A sweep over nothing would pass: every file but one of the two
    # TOMCAT.CFG places must have been seen.
    unseen = [f.label for f in filtered if not f.label.startswith("TOMCAT.CFG") and not any(c.file is f for c in calls)]
    if unseen or not any(c.file.short == "TOMCAT.CFG" for c in calls):
        raise RuntimeError(f"the clean trace shows no call on {unseen or 'TOMCAT.CFG'}")
    return calls


def unfiltered_test(tree, ws, role, named):
    """Whether a traced call (syscall, arguments) in workspace `ws` is one on
    the new TOMCAT.BBS (`role` "replacement") or on TOMCAT.BBS written in
    place ("in place"). The unnamed file's creation is not the new file's
    (the directory's filter finds it), nor its rename unless `named`; the
    old file's access list, read through /proc, is."""
    directory = os.path.realpath(os.path.join(ws.node, tree.conference_dir or "."))
    output = os.path.join(directory, kf.OUTPUT_NAME)
    temp_prefix = os.path.join(directory, "." + kf.OUTPUT_NAME + ".")
    node = os.path.realpath(ws.node)

    def ours(syscall, args):
        place = target(syscall, args, node)
        if role == "leaving empty" and syscall in AT_CALLS and syscall != "linkat" and place in (directory, output):
            return True  # its look at TOMCAT.BBS, the new file's creation and rename
        if role == "in place":
            return place == output and (syscall != "openat" or "O_WRONLY" in args) and \
                (syscall == "openat" or syscall not in AT_CALLS or '""' in args)
        paths = PATHS.findall(args)
        if syscall == "openat":
            return place.startswith(temp_prefix)
        if syscall in RENAMES:  # the name it had
            return named and source(args).startswith(temp_prefix)
        if syscall == "linkat":
            return bool(paths) and paths[0].startswith("/proc/self/fd/")
        if syscall == "getxattr":  # through /proc, or by name where /proc is missing
            return place == output or bool(paths) and paths[0].startswith("/proc/self/fd/") and \
                paths[0].endswith("/" + kf.OUTPUT_NAME)
        if syscall in AT_CALLS or syscall in PATH_CALLS:
            return False
        return bool(UNNAMED.search(place)) and place.startswith(directory + "/") or place.startswith(temp_prefix)
    return ours


def injected_calls(trace):
    """(syscall, arguments) of each injected call of a trace, in order."""
    out = []
    with open(trace) as t:
        for line in t:
            m = LINE.match(line)
            if m and line.rstrip().endswith("(INJECTED)"):
                out.append((m.group(1), m.group(2)))
    return out


@dataclasses.dataclass
class Variant:
    """How the calls counted over the whole run are reached: the new file as
    such ("replacement"), the named temporary, or TOMCAT.BBS in place."""
    name: str         # label prefix
    role: str         # the role of the file its calls are on
    traced: list
    refusals: list = dataclasses.field(default_factory=list)  # inject expressions always in effect
    refused: tuple = ()  # (syscall, subject) of the refused calls
    named: bool = False  # the new file is the named temporary
    fails: bool = False  # the master's first read is refused: the run fails and leaves TOMCAT.BBS empty


def trace_unfiltered(kestrin, tree, files, ws, parent, variant):
    """The variant's calls in a clean run, each counted among all calls of
    its kind (`k`), with its refusals in effect. Returns the calls and the
    positions of the unnamed file's creation among all openat calls and of
    the directory's access test among all calls of its kind."""
    trace = os.path.join(parent, "unfiltered.trace")
    command = STRACE + ["-y", "-o", trace, "-e", "trace=" + ",".join(sorted(set(variant.traced + ACCESS + ["read"])))]
    for refuse in variant.refusals:
        command += ["-e", "inject=" + refuse]
    result = ws.run(command + [kestrin, kf.MASTER_NAME], env=TRACED_ENV)
    if (result.code, result.output) != ((1, b"") if variant.fails else (0, tree.complete)):
        raise RuntimeError(f"the clean traced run ({variant.role}) did not end as it should: {result}")
    file = next(f for f in files if f.role == variant.role)
    ours = unfiltered_test(tree, ws, variant.role, named=variant.named)
    directory = os.path.realpath(os.path.join(ws.node, tree.conference_dir or "."))
    node = os.path.realpath(ws.node)
    calls, counts, moved = [], {}, {}
    markers = {}
    master_closed = failed = False
    master = os.path.join(node, kf.MASTER_NAME)
    for syscall, args, returned in read_trace(trace):
        if listing_call(syscall, args, directory):
            return None
        counts[syscall] = counts.get(syscall, 0) + 1
        if syscall == "read" and target(syscall, args, node) == master:
            markers.setdefault("master read", (counts[syscall], subject(syscall, args, ws)))
            failed = failed or returned < 0
        if syscall == "openat" and "O_TMPFILE" in args:
            markers["created"] = (counts[syscall], subject(syscall, args, ws))
        if syscall in ACCESS and target(syscall, args, node) == directory:
            markers["access"] = (syscall, counts[syscall], subject(syscall, args, ws))
        if syscall in ACCESS and "/proc/self/fd" in PATHS.findall(args):
            markers["proc"] = (syscall, counts[syscall], subject(syscall, args, ws))
        if syscall == "close" and target(syscall, args, node) == os.path.join(node, kf.MASTER_NAME):
            master_closed = True
        if syscall not in variant.traced or not ours(syscall, args) or variant.fails and not failed:
            continue
        before = moved.get(syscall, 0)
        if syscall == "write" and returned > 0:
            moved[syscall] = before + returned
        calls.append(Call(file, syscall, counts[syscall], returned, before, master_closed, True, None,
                          subject(syscall, args, ws)))
    if not any(c.syscall == ("statx" if variant.fails else "write") for c in calls) and tree.complete:
        raise RuntimeError(f"the clean trace shows no {'look' if variant.fails else 'write'} on {file.label}")
    return calls, markers


def steady(trace):
    """What `trace()` returns twice in a row: the positions the calls take
    among all the process's, without a run whose count of the runtime's own
    calls was the odd one out (or that made the clean-up's listing)."""
    last = None
    for _ in range(AIM_ATTEMPTS + 4):
        got = trace()
        if got is not None and got == last:
            return got
        last = got
    raise RuntimeError("the calls take other positions in every clean run")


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
    if call.file.role == "leaving empty":
        return leaving_empty(tree, call, error_name, sentinel, persistent)
    if error_name == "EINTR":
        return normal
    code = getattr(errno, error_name)
    reason = os.strerror(code)
    file = call.file
    same = [c for c in calls if c.file is file]
    position = same.index(call)
    diagnostic = (file.short, file.formed, reason)
    first_read = next((i for i, c in enumerate(same) if c.syscall == "read"), len(same))
    first_move = next((i for i, c in enumerate(same) if c.syscall in ("read", "pread64")), len(same))

    def unable(output=sentinel):
        return kf.Expect(1, kf.open_message(tree, file.message), output, diagnostic)

    def report(stage="closing files", output=b""):
        return kf.Expect(1, kf.report_untrapped(tree, failure_text(code), stage), output, diagnostic)

    def written(output=b""):  # a block's write: silent while the master is read, else the report
        return report(output=output) if call.after_master_close else kf.Expect(1, tree.start, output, diagnostic)

    if file.role == "text reader":  # the open under its open-failure stop, the rest silent
        return unable() if position < first_read else kf.Expect(1, tree.start, sentinel, diagnostic)
    if file.role == "binary reader":  # the open under its open-failure stop, its reads and close silent
        return unable() if position < first_move else kf.Expect(1, tree.start, sentinel, diagnostic)
    if file.role == "door config here":  # a failed open falls back to the config dir's copy
        return normal if position < first_read else unable()
    if file.role == "door config":
        return unable()
    if file.role == "output":  # TOMCAT.BBS: looked at and tested, compared with the master, replaced
        if call.syscall in STATS and call.after_master_open:
            # The master's open fails: it cannot be told from TOMCAT.BBS.
            return kf.Expect(1, kf.open_message(tree, kf.MASTER_NAME), b"", ("master file", kf.MASTER_NAME, reason))
        if call.syscall in RENAMES:  # leaving it empty renames too
            return report(output=sentinel if persistent else b"")
        return unable()
    if file.role == "output directory":  # opened and tested by the plan; the new file made in it
        if call.syscall in ACCESS:  # a directory that takes no new file: written in place
            return normal
        if call.syscall == "close":  # its descriptor, given up at the end
            return normal
        if call.syscall == "openat" and "O_PATH" in call.subject and error_name == "ENOENT" and not persistent:
            return normal  # the name led nowhere: looked up again by the DOS rules
        if call.syscall == "openat" and "O_TMPFILE" in call.subject and \
                error_name in ("EISDIR", "EOPNOTSUPP", "EACCES"):
            # No unnamed file here: a named one; refused: written in place.
            # From there on the named file's or the in-place open fails too.
            return unable() if persistent else normal
        return unable()
    if file.role == "replacement":
        if call.syscall == "fcntl":  # the lock that marks a live run's file, for the clean-up only
            return normal
        if call.syscall == "fchown" and os.geteuid() != 0:  # the group, where this user may give it
            return normal
        if call.syscall in ["openat", "fchown", "fchmod"] + XATTRS and error_name in ("EPERM", "EACCES"):
            # Refused as by a directory that takes no new file: written in
            # place (whose open fails too from there on).
            return unable() if persistent and call.syscall == "openat" else normal
        if call.syscall in ("getxattr", "fremovexattr") and error_name == "EOPNOTSUPP":  # no access lists here
            return normal
        if call.syscall in ["openat", "fchown", "fchmod"] + XATTRS:
            return unable()
        if call.syscall == "write":
            return written()
        if call.syscall == "close":  # an empty file's close cannot lose data
            return report()
        return report(output=sentinel if persistent else b"")  # linkat, rename
    if file.role == "in place":  # opened, checked and locked by the plan; emptied before the first write
        if call.syscall == "fcntl":
            if "F_OFD_SETLK" not in call.subject:  # back to blocking writes
                return normal
            if error_name == "EAGAIN":  # another holder, waited for at most 2 s
                return normal if not persistent else \
                    kf.Expect(1, kf.open_message(tree, file.message), sentinel, (file.short, file.formed, "is locked"))
            return kf.Expect(1, kf.open_message(tree, file.message), sentinel,
                             (file.short, file.formed, "cannot be locked"))
        if call.syscall == "openat" or call.syscall in STATS:
            return unable()
        if call.syscall == "ftruncate":  # the first write fails; leaving it empty cuts it again
            return report(output=sentinel) if persistent else written()
        if call.syscall == "write":
            return written()
        if call.syscall == "close":  # leaving it empty opens it again
            return report()
        raise AssertionError(call.syscall)
    if file.role == "master":
        if call.syscall == "openat" or call.syscall in STATS:
            return unable(b"")  # TOMCAT.BBS was created just before
        if call.syscall == "read":
            return master_read(tree, call, reason)
        return report()
    if file.role == "console":  # remembered; TOMCAT.BBS is still written
        return kf.Expect(1, b"", tree.complete, ("standard output", "", reason))
    raise AssertionError(file.role)


def leaving_empty(tree, call, error_name, sentinel, persistent):
    """The outcome of a run whose master's first read failed (the failure
    report, TOMCAT.BBS left empty) when a call of leaving it empty fails:
    TOMCAT.BBS stays as it was, and the stderr line says so."""
    first = kf.report_untrapped(tree, kf.ACCESS_ERROR, "end-of-file test")
    emptied = kf.Expect(1, first, b"", ("master file", kf.MASTER_NAME, os.strerror(errno.EIO)))
    kept = kf.Expect(1, first, sentinel, ("master file", kf.MASTER_NAME, "cannot leave empty"))
    if error_name == "EINTR" or call.syscall in ("fcntl", "close"):  # retried; the lock; an empty file's close
        return emptied
    if call.syscall == "fchown" and os.geteuid() != 0:
        return emptied
    if call.syscall in ("getxattr", "fremovexattr") and error_name == "EOPNOTSUPP":
        return emptied
    if call.syscall == "openat" and "O_TMPFILE" in call.subject and error_name in ("EISDIR", "EOPNOTSUPP"):
        return kept if persistent else emptied  # the named temporary instead
    return kept


@dataclasses.dataclass
class Run:
    group: str
    label: str
    call: Call
    injects: list   # strace inject expressions
    expect: kf.Expect
    variant: Variant = None  # for a call counted over the whole run


def plan(tree, calls, sentinel, variant=None, long_waits=True):
    """Every call failed with each of its errors, with the variant's
    refusals in effect."""
    runs = []
    prefix = variant.name if variant else ""
    for call in calls:
        once_only = call.file.role in UNFILTERED and call.syscall == "write"
        for error_name in errors_of(call) + (["EINTR"] if call.syscall in RETRIED else []):
            if error_name == "EINTR":
                modes = [("once", f"{call.k}"), ("10 in a row", f"{call.k}..{call.k + 9}")]
            elif once_only or error_name in LOCK_HELD and not long_waits:
                modes = [("once", f"{call.k}")]
            else:
                modes = [("once", f"{call.k}"), ("from there on", f"{call.k}+")]
            for mode, when in modes:
                inject = f"{call.syscall}:error={error_name}:when={when}"
                refusals = list(variant.refusals) if variant else []
                label = f"{prefix}{call.file.label}: {call.syscall} #{call.k} {error_name} {mode}"
                runs.append(Run(
                    group=f"{prefix}{call.file.label} {call.syscall}", label=label, call=call,
                    injects=refusals + [inject],
                    expect=expect(tree, calls, call, error_name, sentinel, mode == "from there on"),
                    variant=variant))
    return runs


def controls(tree, calls, in_place, in_place_variant):
    """Faults the program cannot notice; the checker must."""
    normal = kf.Expect(0, tree.start, tree.complete)
    out = [c for c in calls if c.file.role == "replacement" and c.syscall == "write"]
    reads = [c for c in calls if c.file.role == "master" and c.syscall == "read" and c.returned > 0]
    cut = [c for c in in_place if c.syscall == "ftruncate"]
    runs = []
    if out:
        runs.append(Run("control", f"control: TOMCAT.BBS write #1 claims {out[0].returned} bytes written",
                        out[0], [f"write:retval={out[0].returned}:when={out[0].k}"], normal,
                        variant=Variant("", "replacement", REPLACEMENT_TRACED)))
    if reads:
        last = reads[-1]
        runs.append(Run("control", f"control: master read #{last.k} claims the end of the file",
                        last, [f"read:retval=0:when={last.k}"], normal))
    if cut:
        runs.append(Run("control", "control: TOMCAT.BBS in place claims to be emptied", cut[0],
                        in_place_variant.refusals + [f"ftruncate:retval=0:when={cut[0].k}"], normal,
                        variant=in_place_variant))
    return runs


class AclWorkspace(kf.Workspace):
    """A workspace whose TOMCAT.BBS carries an access list before each run."""

    def _write_output(self):
        super()._write_output()
        os.setxattr(self.output, ACL_NAME, ACL_VALUE)


def access_list_kept(ws, run):
    """None where TOMCAT.BBS has the access list it had before the run, else
    what is wrong. A run told the old file has none (its list read as not
    supported) gives the new one none."""
    told_none = any(i.startswith("getxattr:error=EOPNOTSUPP") for i in run.injects)
    try:
        now = os.getxattr(ws.output, ACL_NAME)
    except OSError:
        now = None
    if now == (None if told_none else ACL_VALUE):
        return None
    return kf.WRONG_OUTPUT, f"TOMCAT.BBS's access list is {now!r}" + (", expected none" if told_none else "")


def acl_usable(parent):
    probe = os.path.join(parent, "acl-probe")
    with open(probe, "wb"):
        pass
    try:
        os.setxattr(probe, ACL_NAME, ACL_VALUE)
        return True
    except OSError:
        return False
    finally:
        os.remove(probe)


def sweep(kestrin, name, tree, parent, jobs, acl, first):
    """One scenario. The calls that the scenarios do not change (those of
    leaving TOMCAT.BBS empty, a lock held past its wait of 2 s) are swept in
    the first one only."""
    local = threading.local()
    make_workspace = AclWorkspace if acl else kf.Workspace

    def workspace():
        if not hasattr(local, "ws"):
            local.ws = make_workspace(tree, parent)
        return local.ws

    files = files_of(tree)
    setup = make_workspace(tree, parent)
    calls = trace_calls(kestrin, tree, files, setup, parent)
    replacement = Variant("", "replacement", REPLACEMENT_TRACED)
    replaced, markers = steady(lambda: trace_unfiltered(kestrin, tree, files, setup, parent, replacement))
    if {"created", "access", "proc"} - set(markers):
        raise RuntimeError(f"the clean trace shows no unnamed file for TOMCAT.BBS, no test of its directory or "
                           f"of /proc: {markers}")
    # Without /proc (a chroot) the unnamed file cannot be linked in: the
    # named temporary is made instead, and openat stays free for its faults.
    proc, proc_at, proc_subject = markers["proc"]
    named_variant = Variant("named temporary: ", "replacement", NAMED_TRACED,
                            refusals=[f"{proc}:error=ENOENT:when={proc_at}"],
                            refused=((proc, proc_subject),), named=True)
    named, _ = steady(lambda: trace_unfiltered(kestrin, tree, files, setup, parent, named_variant))
    if not any(c.syscall == "openat" for c in named):
        raise RuntimeError("the clean trace shows no named temporary where the unnamed file was refused")
    access, access_at, access_subject = markers["access"]
    in_place_variant = Variant("in place: ", "in place", IN_PLACE_TRACED,
                               refusals=[f"{access}:error=EACCES:when={access_at}"],
                               refused=((access, access_subject),))
    in_place, _ = steady(lambda: trace_unfiltered(kestrin, tree, files, setup, parent, in_place_variant))
    read_at, read_subject = markers["master read"]
    leaving_variant = Variant("after a failure: ", "leaving empty", LEAVING_TRACED,
                              refusals=[f"read:error=EIO:when={read_at}"], refused=(("read", read_subject),),
                              fails=True)
    leaving = []
    if first:
        leaving, _ = steady(lambda: trace_unfiltered(kestrin, tree, files, setup, parent, leaving_variant))
    if not any(c.syscall == "ftruncate" for c in in_place):
        raise RuntimeError("the clean trace shows TOMCAT.BBS written in place without being emptied")
    calls += replaced
    runs = plan(tree, [c for c in calls if c.file.role != "replacement"], setup.sentinel) + \
        plan(tree, replaced, setup.sentinel, replacement) + \
        plan(tree, named, setup.sentinel, named_variant) + \
        plan(tree, in_place, setup.sentinel, in_place_variant, long_waits=first) + \
        plan(tree, leaving, setup.sentinel, leaving_variant)
    checks = controls(tree, calls, in_place, in_place_variant)

    print(f"== scenario {name}: master {len(tree.master)} bytes, TOMCAT.BBS {len(tree.complete)} bytes"
          + (", with an access list" if acl else ""))
    print("   calls of a clean run, by file (those on the new file and in place counted among all calls of "
          "their kind):")
    for label, mine in [(f.label, [c for c in calls if c.file is f]) for f in files if f.role in ROLES_FILTERED] + \
            [("new TOMCAT.BBS, named", named), ("TOMCAT.BBS in place", in_place), ("TOMCAT.BBS left empty", leaving)]:
        by = {}
        for c in mine:
            by[c.syscall] = by.get(c.syscall, 0) + 1
        print(f"     {label:<24} " + (", ".join(f"{s} {n}" for s, n in by.items()) or "none"))

    def attempt(run, ws):
        """The run's result, and what was wrong with where its fault landed
        (empty: on its call)."""
        traced = sorted({i.split(":")[0] for i in run.injects})
        trace = os.path.join(ws.dir, "run.trace")
        command = STRACE + ["-y", "-o", trace] + path_filters(run.call.via, ws) + \
            ["-e", "trace=" + ",".join(traced)]
        for inject in run.injects:
            command += ["-e", "inject=" + inject]
        result = ws.run(command + [kestrin, kf.MASTER_NAME], env=TRACED_ENV)
        # A fault that landed elsewhere says nothing. The calls counted over
        # the whole run can shift: a sanitizer's runtime makes some of its
        # own (its start-up reads of the memory map, its pipe probes of
        # memory, in a number that can vary from run to run).
        if run.variant:
            ours = unfiltered_test(tree, ws, run.variant.role, named=run.variant.named)
            refused = set(run.variant.refused)
        else:
            places = places_of(files, ws)
            node = os.path.realpath(ws.node)
            refused = set()
        landed = None
        for syscall, args in injected_calls(trace):
            here = subject(syscall, args, ws)
            if (syscall, here) in refused:
                refused.discard((syscall, here))  # each refusal is made once
                continue
            if syscall != run.call.syscall:
                continue
            if run.variant:
                label = run.call.file.label if ours(syscall, args) else "elsewhere"
            else:
                label = getattr(places.get(target(syscall, args, node)), "label", "no known file")
            landed = (label, here)
            break
        if landed != (run.call.file.label, run.call.subject):
            return result, f"the first injected {run.call.syscall} was on {landed}" if landed else \
                f"no {run.call.syscall} was injected"
        return result, ""

    missed = []

    def one(run):
        ws = workspace()
        for _ in range(AIM_ATTEMPTS):
            result, off_target = attempt(run, ws)
            if not off_target:
                verdict = kf.classify(result, run.expect, tree.complete)
                if acl and verdict[0] in kf.GOOD:
                    verdict = access_list_kept(ws, run) or verdict
                return run, verdict
            missed.append(run.label)
        return run, (kf.MISSED_CALL, off_target)

    tally = kf.Tally()
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for run, (cls, detail) in pool.map(one, runs):
            tally.add(run.group, run.label, cls, detail)
        control_results = list(pool.map(one, checks))
    seconds = time.monotonic() - started
    swept = calls + named + in_place + leaving
    positions = len(swept)
    classes = sum(len(errors_of(c)) + (c.syscall in RETRIED) for c in swept)
    ok = tally.report(f"scenario {name}: {positions} call positions, {classes} position x error class pairs, "
                      f"{seconds:.1f} s")
    if missed:
        print(f"   {len(missed)} runs whose fault missed its call, each tried again (first: {missed[0]})")
    for run, (cls, detail) in control_results:
        caught = cls not in kf.GOOD and cls != kf.MISSED_CALL
        print(f"   {'caught' if caught else 'MISSED'} {run.label}: {cls} {detail}")
        ok = ok and caught
    if len(control_results) != 3:
        print(f"   MISSED: {3 - len(control_results)} of the three controls could not be made")
        ok = False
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
        acl = acl_usable(parent)
        if not acl:
            print("   (no access lists on this file system: TOMCAT.BBS carries none in the demo scenario)")

        ok, total, positions, pairs = True, 0, 0, 0
        for name in args.scenario or ["demo", "large"]:
            work = os.path.join(parent, "work-" + name)
            os.mkdir(work)
            good, runs, p, c = sweep(kestrin, name, scenarios[name], work, args.jobs, acl and name == "demo",
                                     first=total == 0)
            ok, total, positions, pairs = ok and good, total + runs, positions + p, pairs + c
    print(f"== all scenarios: {positions} call positions, {pairs} position x error class pairs, {total} runs")
    print("PASSED" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
