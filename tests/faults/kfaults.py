"""What the fault drivers share: a BBS tree to run on, running kestrin on it,
and checking a run against the outcome its stage calls for.

A run is checked as a whole: exit code, standard output (exact bytes),
standard error (one line naming the file, or nothing), TOMCAT.BBS (exact
bytes: untouched, empty, or a given prefix of the complete output), and every
other file of the tree byte-identical, with no file created or removed.
"""

import collections
import dataclasses
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests

VERSION_LINE = b"Kestrin version 1.10 (Compiled: August 09, 1992 at 18:00)\r\n"
MASTER_NAME = "MASTER.TXT"
OUTPUT_NAME = "TOMCAT.BBS"
RUN_TIMEOUT = 60  # seconds; a run that takes longer counts as a hang

# Failure texts of the report, by the class of the OS error.
DISK_FULL = "Disk full"
ACCESS_ERROR = "Path/File access error"
DENIED = "Permission denied"
OUT_OF_MEMORY = "Out of string space"

# How a run can turn out, in the order the summary lists them. The first two
# are the outcomes the program must have; every other one is a fault.
CLEAN = "clean failure"
COMPLETED = "completed as required"
SWALLOWED = "swallowed with exit 0"
SPURIOUS = "spurious failure"
NO_DIAGNOSTIC = "no diagnostic"
WRONG_CONSOLE = "wrong console text"
NOT_PREFIX = "output not a prefix"
WRONG_OUTPUT = "wrong output"
HOST_CHANGED = "host changed"
CRASH = "crash or hang"
MISSED_CALL = "fault missed its call"  # no verdict on the program: the driver aimed wrong
CLASSES = [CLEAN, COMPLETED, SWALLOWED, SPURIOUS, NO_DIAGNOSTIC, WRONG_CONSOLE, NOT_PREFIX,
           WRONG_OUTPUT, HOST_CHANGED, CRASH, MISSED_CALL]
GOOD = {CLEAN, COMPLETED}


def skip(message):
    print(f"SKIPPED: {message}")
    sys.exit(SKIP)


def crlf_lines(data):
    """The lines of a CR LF text, each with its CR LF."""
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line + b"\r\n" for line in lines]


@dataclasses.dataclass
class Tree:
    """A BBS tree as the demo tool writes it, seen from its node directory."""
    root: str
    node: str            # where kestrin runs, beside DOOR.SYS and the master
    config_dir: str      # directory texts from DOOR.SYS, as kestrin joins them
    user_dir: str
    conference_dir: str  # from CONFDESC.DAT, found by a clean run
    master: bytes        # the master file's bytes
    complete: bytes      # TOMCAT.BBS after a clean run
    start: bytes         # the two start lines of every run

    def output_path(self, root=None):
        return os.path.normpath(os.path.join(self.node_in(root), self.conference_dir + OUTPUT_NAME))

    def node_in(self, root=None):
        return os.path.join(root or self.root, os.path.relpath(self.node, self.root))

    @property
    def output_formed(self):
        """TOMCAT.BBS's name as kestrin forms it."""
        return self.conference_dir + OUTPUT_NAME

    def sentinel(self):
        """What TOMCAT.BBS holds before each run: longer than the complete
        output, so that a file left uncut shows."""
        line = b"TOMCAT.BBS as an earlier run left it\r\n"
        return line * (len(self.complete) // len(line) + 100)


def write_demo(kestrin_demo, kestrin, where):
    """The demo BBS, as `kestrin_demo` leaves it; the runs use its NODE1."""
    done = subprocess.run([kestrin_demo, where, kestrin], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError("kestrin_demo failed: " + done.stderr.decode(errors="replace"))


def door_sys_line(node, number):
    with open(os.path.join(node, "DOOR.SYS"), "rb") as f:
        return f.read().split(b"\r\n")[number - 1].decode("latin-1")


def conference_dir(node, config_dir, number):
    """The conference directory text of CONFDESC.DAT's record `number`."""
    with open(os.path.join(node, config_dir + "CONFDESC.DAT"), "rb") as f:
        f.seek(600 * number + 451)
        field = f.read(68)
    return field[1:1 + field[0]].decode("latin-1")


def load_tree(kestrin, root, master=None):
    """Reads the tree's layout and runs kestrin once, cleanly, for the
    complete output. `master` replaces the master file's bytes."""
    node = os.path.join(root, "NODE1")
    if master is not None:
        with open(os.path.join(node, MASTER_NAME), "wb") as f:
            f.write(master)
    with open(os.path.join(node, MASTER_NAME), "rb") as f:
        master = f.read()
    config_dir = door_sys_line(node, 34)
    tree = Tree(root=root, node=node, config_dir=config_dir, user_dir=door_sys_line(node, 33),
                conference_dir=conference_dir(node, config_dir, int(door_sys_line(node, 24))),
                master=master, complete=b"", start=b"")
    done = subprocess.run([kestrin, MASTER_NAME], cwd=node, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=RUN_TIMEOUT)
    if done.returncode != 0 or done.stderr:
        raise RuntimeError(f"clean run failed ({done.returncode}): {done.stderr!r}")
    if not done.stdout.startswith(VERSION_LINE) or done.stdout.count(b"\r\n") != 2:
        raise RuntimeError(f"unexpected start lines {done.stdout!r}")
    tree.start = done.stdout
    with open(tree.output_path(), "rb") as f:
        tree.complete = f.read()
    return tree


LARGE_REPEAT = 350  # the demo template this often: several 64 KiB blocks each way


def demo_trees(kestrin, kestrin_demo, parent):
    """The demo BBS as the demo tool leaves it ("demo"), and a copy whose
    master file is the demo template many times over, with TOMCAT.CFG also in
    the node directory ("large")."""
    base = os.path.join(parent, "demo")
    write_demo(kestrin_demo, kestrin, base)
    demo = load_tree(kestrin, base)
    large = os.path.join(parent, "large")
    shutil.copytree(base, large)
    node = os.path.join(large, "NODE1")
    shutil.copy(os.path.join(node, demo.config_dir + "TOMCAT.CFG"), os.path.join(node, "TOMCAT.CFG"))
    return {"demo": demo, "large": load_tree(kestrin, large, master=demo.master * LARGE_REPEAT)}


def snapshot(root):
    """Every directory and file under `root`, files with their sha256."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            seen[os.path.relpath(os.path.join(dirpath, d), root) + "/"] = None
        for name in filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path) or not os.path.isfile(path):
                seen[rel] = "special"
                continue
            with open(path, "rb") as f:
                seen[rel] = hashlib.sha256(f.read()).hexdigest()
    return seen


@dataclasses.dataclass
class Expect:
    """The outcome a run must have."""
    code: int                  # 0 or 1
    stdout: bytes
    output: bytes              # TOMCAT.BBS's exact bytes afterwards
    diagnostic: tuple = None   # (file, path as formed, reason fragment); None: no stderr


@dataclasses.dataclass
class Result:
    code: int            # None when it hung
    stdout: bytes
    stderr: bytes
    output: bytes        # TOMCAT.BBS afterwards, None when missing
    changes: list        # host files changed, created or removed


def diagnostic_line(file, path, reason):
    line = "kestrin: " + file
    if path:
        line += f' "{path}"'
    return line + ": " + reason


class Workspace:
    """A private copy of a tree, reset before every run. Before each run
    TOMCAT.BBS holds the tree's sentinel (`output="sentinel"`), is absent
    ("absent"), or is left as the caller made it ("keep")."""

    def __init__(self, tree, parent, output="sentinel"):
        self.tree = tree
        self.dir = tempfile.mkdtemp(prefix="ws-", dir=parent)
        self.root = os.path.join(self.dir, "bbs")
        shutil.copytree(tree.root, self.root, symlinks=True)
        self.node = tree.node_in(self.root)
        self.output = tree.output_path(self.root)
        self.stdout_path = os.path.join(self.dir, "stdout")
        self.output_mode = output
        self.dirty = False
        self.sentinel = tree.sentinel() if output == "sentinel" else None
        self._write_output()
        self.baseline = snapshot(self.root)
        self.output_key = os.path.relpath(self.output, self.root)

    def _write_output(self):
        if self.output_mode == "keep":
            return
        if self.sentinel is None:
            if os.path.lexists(self.output):
                os.remove(self.output)
            return
        with open(self.output, "wb") as f:
            f.write(self.sentinel)

    def rebase(self):
        """Takes the tree as it now stands as the one every run must leave."""
        self.baseline = snapshot(self.root)

    def reset(self):
        if self.dirty:  # start from the original again
            shutil.rmtree(self.root)
            shutil.copytree(self.tree.root, self.root, symlinks=True)
            self.dirty = False
        self._write_output()
        with open(self.stdout_path, "wb"):
            pass

    def run(self, command, env=None, stdout_mode="file", preexec=None, timeout=RUN_TIMEOUT):
        """Runs `command` in the node directory. Standard output goes to a
        file, or with `stdout_mode` to a pipe ("pipe"), to /dev/full
        ("full"), or nowhere: closed ("closed")."""
        self.reset()
        out = subprocess.DEVNULL
        if stdout_mode == "file":
            out = open(self.stdout_path, "wb")
        elif stdout_mode == "full":
            out = open("/dev/full", "wb")
        elif stdout_mode == "pipe":
            out = subprocess.PIPE
        elif stdout_mode == "closed":
            earlier = preexec

            def preexec():
                if earlier:
                    earlier()
                os.close(1)
        try:
            proc = subprocess.Popen(command, cwd=self.node, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.PIPE, env=env, start_new_session=True,
                                    preexec_fn=preexec)
            try:
                piped, err = proc.communicate(timeout=timeout)
                code = proc.returncode
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                piped, err = proc.communicate()
                code = None
        finally:
            if out not in (subprocess.DEVNULL, subprocess.PIPE):
                out.close()
        if stdout_mode == "pipe":
            with open(self.stdout_path, "wb") as f:
                f.write(piped)
        with open(self.stdout_path, "rb") as f:
            stdout = f.read()
        after = snapshot(self.root)
        output = None
        if os.path.isfile(self.output) and not os.path.islink(self.output):
            with open(self.output, "rb") as f:
                output = f.read()
        changes = []
        for key in sorted(set(after) | set(self.baseline)):
            if key == self.output_key:
                continue
            if key not in after:
                changes.append("removed " + key)
            elif key not in self.baseline:
                changes.append("created " + key)
            elif after[key] != self.baseline[key]:
                changes.append("changed " + key)
        self.dirty = bool(changes)
        return Result(code=code, stdout=stdout, stderr=err, output=output, changes=changes)


def classify(result, expect, complete):
    """(class, what is wrong) for one run."""
    if result.code is None:
        return CRASH, "no exit within the time limit"
    if result.code not in (0, 1):
        return CRASH, f"exit status {result.code}" + (f" ({signal.Signals(-result.code).name})"
                                                       if result.code < 0 else "")
    if result.changes:
        return HOST_CHANGED, ", ".join(result.changes)
    if expect.code == 1 and result.code == 0:
        return SWALLOWED, f"stdout {result.stdout!r}"
    if expect.code == 0 and (result.code != 0 or result.stderr):
        return SPURIOUS, f"exit {result.code}, stderr {result.stderr!r}"
    if result.output != expect.output:
        got = result.output
        if got is None:
            return NOT_PREFIX, "TOMCAT.BBS is missing"
        if not complete.startswith(got):
            return NOT_PREFIX, f"{len(got)} bytes that are not a prefix of the complete output"
        return WRONG_OUTPUT, f"{len(got)} bytes of the complete output, expected {len(expect.output)}"
    if expect.diagnostic is not None:
        file, path, reason = expect.diagnostic
        err = result.stderr.decode("latin-1")
        prefix = diagnostic_line(file, path, "")
        if err.count("\n") != 1 or not err.endswith("\n") or not err.startswith(prefix) \
                or reason not in err:
            return NO_DIAGNOSTIC, f"stderr {result.stderr!r}, expected one line {prefix}...{reason}"
    if result.stdout != expect.stdout:
        return WRONG_CONSOLE, f"stdout {result.stdout!r}, expected {expect.stdout!r}"
    return (CLEAN if expect.code == 1 else COMPLETED), ""


class Tally:
    """Counts of runs by class and by group, and the faulty runs."""

    def __init__(self):
        self.by_class = collections.Counter()
        self.by_group = collections.defaultdict(collections.Counter)
        self.faults = []

    def add(self, group, label, cls, detail):
        self.by_class[cls] += 1
        self.by_group[group][cls] += 1
        if cls not in GOOD:
            self.faults.append(f"{label}: {cls}: {detail}")

    @property
    def runs(self):
        return sum(self.by_class.values())

    def report(self, title, limit=40):
        print(f"== {title}: {self.runs} runs")
        width = max([len(g) for g in self.by_group] + [5])
        for group in sorted(self.by_group):
            counts = self.by_group[group]
            parts = ", ".join(f"{counts[c]} {c}" for c in CLASSES if counts[c])
            print(f"   {group:<{width}}  {sum(counts.values()):5d}: {parts}")
        print("   total: " + ", ".join(f"{self.by_class[c]} {c}" for c in CLASSES))
        for line in self.faults[:limit]:
            print("   FAULT " + line)
        if len(self.faults) > limit:
            print(f"   ... and {len(self.faults) - limit} more faults")
        return not self.faults


def report_untrapped(tree, text, location):
    return tree.start + b"\r\n" + f"{text} in {location}".encode() + b"\r\n"


def open_message(tree, name):
    return tree.start + b"Unable to open " + name.encode("latin-1") + b"\r\n"


def workers():
    return max(1, min(8, os.cpu_count() or 1))
