#!/usr/bin/env python3
"""Inputs no BBS should hand over, and none of them may crash or hang a run:

  - a directory, a FIFO without a writer, and /dev/zero in place of each host
    file, of the master file and of TOMCAT.BBS: the open fails like a missing
    file ("Unable to open ..."; TOMCAT.CFG in the node directory falls back
    to the configuration directory's copy);
  - lines of 32,766 characters (the longest a text holds after its line end
    is cut) and 32,767 (too long), in the master file, DOOR.SYS and
    TOMCAT.CFG, and master lines whose expansion just fits or just does not;
  - a master file of 100 MB without any line end, and a 10 MB DOOR.SYS;
  - a master that never ends (/proc/self/pagemap, a regular file by stat):
    the run fails once it has delivered more than its bound for a text
    (a few seconds; left out with --no-endless, for the sanitizer builds);
  - zero-byte host and master files;
  - standard output closed (>&-) or full (>/dev/full), standard input and
    standard error closed.

    odd_inputs.py KESTRIN KESTRIN_DEMO [--no-endless]
"""

import argparse
import dataclasses
import os
import shutil
import stat
import sys
import tempfile
import time
import typing

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import kfaults as kf  # noqa: E402

LIMIT = 32767  # a text holds fewer characters than this after a read


@dataclasses.dataclass
class Case:
    name: str
    setup: typing.Callable  # (workspace) -> None
    expect: typing.Callable  # (tree, workspace) -> kf.Expect
    shell: str = ""          # redirections, as a shell would apply them
    output: str = "sentinel"
    created: tuple = ()      # files the run may create (relative to the tree)
    seconds: float = 20.0    # a run slower than this counts as a hang


def put(ws, relative, data):
    path = os.path.join(ws.node, relative)
    if os.path.lexists(path) and not os.path.isdir(path):
        os.remove(path)
    elif os.path.isdir(path):
        shutil.rmtree(path)
    with open(path, "wb") as f:
        f.write(data)


def replace_by(kind):
    def make(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)
        if kind == "a directory":
            os.mkdir(path)
        elif kind == "a FIFO":
            os.mkfifo(path)
        elif kind == "pagemap":
            os.symlink("/proc/self/pagemap", path)
        else:
            os.symlink("/dev/zero", path)
    return make


def lines(*texts):
    return b"".join(t + b"\r\n" for t in texts)


def field_values(kestrin, tree, parent):
    """What each placeholder becomes for the tree's caller, from a run on a
    master of the placeholders alone."""
    names = [b"@TCDATE@", b"@TCTIME@", b"@PROT@", b"@PACKER@", b"@MAXCONF@", b"@MAXDOWN@", b"@MAXATT@"]
    ws = kf.Workspace(tree, parent)
    put(ws, kf.MASTER_NAME, lines(*names))
    result = ws.run([kestrin, kf.MASTER_NAME])
    assert result.code == 0, result
    values = dict(zip(names, kf.crlf_lines(result.output)))
    shutil.rmtree(ws.dir)
    return {k: v[:-2] for k, v in values.items()}


def endless_readable():
    try:
        with open("/proc/self/pagemap", "rb") as f:
            return len(f.read(8)) == 8
    except OSError:
        return False


def cases(tree, values, endless):
    start = tree.start
    host = [("DOOR.SYS", "DOOR.SYS"), ("MAKEWILD.DAT", tree.config_dir + "MAKEWILD.DAT"),
            ("CONFDESC.DAT", tree.config_dir + "CONFDESC.DAT"), ("TOMCAT.CFG", tree.config_dir + "TOMCAT.CFG"),
            ("ALLUSERS.DAT", tree.user_dir + "ALLUSERS.DAT")]
    normal = lambda t, ws: kf.Expect(0, start, t.complete)  # noqa: E731
    out = []

    def unable(name, formed, reason, output=None, short=None):
        return lambda t, ws: kf.Expect(1, kf.open_message(t, name), ws.sentinel if output is None else output,
                                       (short or name, formed, reason))

    for kind in ["a directory", "a FIFO", "/dev/zero"]:
        make = replace_by(kind)
        for name, formed in host:
            out.append(Case(f"{name} is {kind}", lambda ws, f=formed, m=make: m(os.path.join(ws.node, f)),
                            unable(name, formed, "not a regular file")))
        out.append(Case(f"TOMCAT.CFG in the node directory is {kind}",
                        lambda ws, m=make: m(os.path.join(ws.node, "TOMCAT.CFG")), normal))
        out.append(Case(f"the master file is {kind}", lambda ws, m=make: m(os.path.join(ws.node, kf.MASTER_NAME)),
                        unable(kf.MASTER_NAME, kf.MASTER_NAME, "not a regular file", b"", "master file")))
        reason = {"a directory": "Is a directory", "a FIFO": "not a regular file",
                  "/dev/zero": "not a regular file"}[kind]
        out.append(Case(f"TOMCAT.BBS is {kind}", lambda ws, m=make: m(ws.output),
                        lambda t, ws, r=reason: kf.Expect(1, kf.open_message(t, t.output_formed), None,
                                                          ("TOMCAT.BBS", t.output_formed, r)),
                        output="keep"))

    # Lines at the text limit.
    a, b = b"A" * (LIMIT - 1), b"A" * LIMIT
    too_long = "line of 32767 characters or more"

    def master_case(name, master, expect):
        out.append(Case(name, lambda ws, m=master: put(ws, kf.MASTER_NAME, m), expect))

    master_case("a master line of 32,766 characters", lines(b"first", a, b"last"),
                lambda t, ws: kf.Expect(0, start, lines(b"first", a, b"last")))
    # A run that fails after TOMCAT.BBS was created leaves it empty.
    master_case("a master line of 32,767 characters", lines(b"first", b, b"last"),
                lambda t, ws: kf.Expect(1, start, b"", ("master file", kf.MASTER_NAME, too_long)))
    master_case("a last master line of 32,767 characters without a line end", lines(b"first") + b,
                lambda t, ws: kf.Expect(1, start, b"", ("master file", kf.MASTER_NAME, too_long)))
    shrink = b"@TCTIME@" + b"T" * (LIMIT - 1 - 8)
    master_case("a 32,766-character master line that expansion shortens", lines(shrink),
                lambda t, ws: kf.Expect(0, start, lines(shrink.replace(b"@TCTIME@", values[b"@TCTIME@"]))))
    fits = b"@PACKER@" + b"P" * (LIMIT - 30)  # expands to 32,767 characters
    master_case("a master line that expansion makes 32,767 characters long", lines(b"first", fits),
                lambda t, ws: kf.Expect(0, start, lines(b"first", fits.replace(b"@PACKER@", values[b"@PACKER@"]))))
    master_case("a master line that expansion makes 32,768 characters long", lines(b"first", fits + b"P", b"last"),
                lambda t, ws: kf.Expect(1, kf.report_untrapped(t, "Illegal function call", "template expansion"),
                                        b"", ("master file", kf.MASTER_NAME, "")))

    def door_sys(first):
        def setup(ws):
            with open(os.path.join(ws.node, "DOOR.SYS"), "rb") as f:
                data = f.read()
            put(ws, "DOOR.SYS", first + b"\r\n" + data)
        return setup

    # An extra first line moves every line down: the caller's conference
    # number is then read from line 24, which held line 23 before.
    def door_sys_long(length):
        def setup(ws):
            with open(os.path.join(ws.node, "DOOR.SYS"), "rb") as f:
                data = f.read().split(b"\r\n")
            data[0] = b"C" * length
            put(ws, "DOOR.SYS", b"\r\n".join(data))
        return setup

    out.append(Case("a DOOR.SYS first line of 32,766 characters", door_sys_long(LIMIT - 1), normal))
    out.append(Case("a DOOR.SYS first line of 32,767 characters", door_sys_long(LIMIT),
                    lambda t, ws: kf.Expect(1, start, ws.sentinel, ("DOOR.SYS", "DOOR.SYS", too_long))))

    def cfg_long(length):
        def setup(ws):
            path = os.path.join(ws.node, tree.config_dir + "TOMCAT.CFG")
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(b";" + b"C" * (length - 1) + b"\r\n" + data)
        return setup

    out.append(Case("a TOMCAT.CFG line of 32,766 characters", cfg_long(LIMIT - 1), normal))
    out.append(Case("a TOMCAT.CFG line of 32,767 characters", cfg_long(LIMIT),
                    unable("TOMCAT.CFG", tree.config_dir + "TOMCAT.CFG", too_long)))

    # Big files.
    def big_master(ws):
        with open(os.path.join(ws.node, kf.MASTER_NAME), "wb") as f:
            chunk = b"@PROT@ no line end here " * 4096
            for _ in range(100 * 1024 * 1024 // len(chunk)):
                f.write(chunk)
    out.append(Case("a master file of 100 MB without any line end", big_master,
                    lambda t, ws: kf.Expect(1, start, b"", ("master file", kf.MASTER_NAME, too_long)), seconds=10))

    if endless:
        out.append(Case("a master file that never ends (/proc/self/pagemap)",
                        lambda ws: replace_by("pagemap")(os.path.join(ws.node, kf.MASTER_NAME)),
                        lambda t, ws: kf.Expect(1, start, b"", ("master file", kf.MASTER_NAME,
                                                                "delivers more than")), seconds=90))

    def big_door_sys(line_end):
        def setup(ws):
            with open(os.path.join(ws.node, "DOOR.SYS"), "rb") as f:
                data = f.read()
            filler = (b"X" * 78 + line_end) * (10 * 1024 * 1024 // (78 + len(line_end)))
            put(ws, "DOOR.SYS", (data if line_end else b"") + filler)
        return setup
    out.append(Case("a 10 MB DOOR.SYS: the usual lines, then filler lines", big_door_sys(b"\r\n"), normal, seconds=10))
    out.append(Case("a 10 MB DOOR.SYS without any line end", big_door_sys(b""),
                    lambda t, ws: kf.Expect(1, start, ws.sentinel, ("DOOR.SYS", "DOOR.SYS", too_long)), seconds=10))

    # Zero-byte files. Binary files read as zero bytes past their end, so an
    # empty CONFDESC.DAT gives an empty conference directory: TOMCAT.BBS then
    # goes into the node directory.
    def empty(*formed):
        return lambda ws: [put(ws, f, b"") for f in formed]

    mw, cd, au = (tree.config_dir + "MAKEWILD.DAT", tree.config_dir + "CONFDESC.DAT", tree.user_dir + "ALLUSERS.DAT")
    node_output = os.path.relpath(os.path.join(tree.node, kf.OUTPUT_NAME), tree.root)
    for name, files, created in [("MAKEWILD.DAT", [mw], ()), ("CONFDESC.DAT", [cd], (node_output,)),
                                 ("ALLUSERS.DAT", [au], ()), ("all three binary files", [mw, cd, au], (node_output,))]:
        out.append(Case(f"{name} of zero bytes", empty(*files), None, created=created))
    out.append(Case("DOOR.SYS of zero bytes", empty("DOOR.SYS"),
                    lambda t, ws: kf.Expect(1, start, ws.sentinel, ("DOOR.SYS", "DOOR.SYS", "fewer than 34 lines"))))
    out.append(Case("TOMCAT.CFG of zero bytes", empty(tree.config_dir + "TOMCAT.CFG"), normal))
    out.append(Case("a master file of zero bytes", empty(kf.MASTER_NAME), lambda t, ws: kf.Expect(0, start, b"")))

    # Standard handles.
    nothing = lambda ws: None  # noqa: E731
    out.append(Case("standard output closed (>&-)", nothing,
                    lambda t, ws: kf.Expect(1, b"", t.complete, ("standard output", "", "Bad file descriptor")),
                    shell=">&-"))
    out.append(Case("standard output full (>/dev/full)", nothing,
                    lambda t, ws: kf.Expect(1, b"", t.complete, ("standard output", "", "No space left on device")),
                    shell=">/dev/full"))
    out.append(Case("standard input closed (<&-)", nothing, normal, shell="<&-"))
    out.append(Case("standard error closed (2>&-)", nothing, normal, shell="2>&-"))
    out.append(Case("standard error closed (2>&-) and DOOR.SYS missing",
                    lambda ws: os.remove(os.path.join(ws.node, "DOOR.SYS")),
                    lambda t, ws: kf.Expect(1, kf.open_message(t, "DOOR.SYS"), ws.sentinel), shell="2>&-"))
    out.append(Case("all three standard handles closed", nothing,
                    lambda t, ws: kf.Expect(1, b"", t.complete), shell="<&- >&- 2>&-"))
    return out


def run_case(args, tree, case, parent):
    ws = kf.Workspace(tree, parent, output=case.output)
    case.setup(ws)
    ws.rebase()
    kind_before = file_kind(ws.output)
    command = [args.kestrin, kf.MASTER_NAME]
    if case.shell:
        command = ["bash", "-c", f'exec "$@" {case.shell}', "bash"] + command
    started = time.monotonic()
    result = ws.run(command, timeout=case.seconds)
    seconds = time.monotonic() - started
    if case.expect is None:
        cls, detail = zero_bytes(tree, ws, case, result)
    else:
        expect = case.expect(tree, ws)
        if expect.output is None:  # TOMCAT.BBS is not a file: it must stay what it was
            cls, detail = kf.classify(result, dataclasses.replace(expect, output=result.output), tree.complete)
            if cls in kf.GOOD and file_kind(ws.output) != kind_before:
                cls, detail = kf.HOST_CHANGED, f"TOMCAT.BBS was {kind_before}, is {file_kind(ws.output)}"
        else:
            cls, detail = kf.classify(result, expect, tree.complete)
    shutil.rmtree(ws.dir)
    return cls, detail, seconds


def file_kind(path):
    if os.path.islink(path):
        return "a link to " + os.readlink(path)
    if os.path.isdir(path):
        return "a directory holding " + ", ".join(sorted(os.listdir(path)))
    if not os.path.exists(path):
        return "missing"
    return "a FIFO" if stat.S_ISFIFO(os.stat(path).st_mode) else "a file"


def zero_bytes(tree, ws, case, result):
    """A run on zero-byte binary files: values from zero bytes, so only the
    shape of the output is known: one line per master line."""
    allowed = {"created " + c for c in case.created}
    result.changes = [c for c in result.changes if c not in allowed]
    place = os.path.join(ws.root, case.created[0]) if case.created else ws.output
    with open(place, "rb") as f:
        output = f.read()
    expect = kf.Expect(0, tree.start, output)
    result.output = output
    cls, detail = kf.classify(result, expect, output)
    if cls in kf.GOOD and len(kf.crlf_lines(output)) != len(kf.crlf_lines(tree.master)):
        return kf.WRONG_OUTPUT, f"{len(kf.crlf_lines(output))} lines"
    if cls in kf.GOOD and case.created and ws.sentinel is not None:
        with open(ws.output, "rb") as f:
            if f.read() != ws.sentinel:
                return kf.HOST_CHANGED, "the conference directory's TOMCAT.BBS was changed"
    return cls, detail


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kestrin")
    parser.add_argument("kestrin_demo")
    parser.add_argument("--no-endless", action="store_true", help="leave out the master that never ends")
    args = parser.parse_args()
    args.kestrin = os.path.abspath(args.kestrin)
    tally = kf.Tally()
    endless = not args.no_endless and endless_readable()
    if not args.no_endless and not endless:
        print("   (/proc/self/pagemap cannot be read here: no master that never ends)")
    with tempfile.TemporaryDirectory(prefix="kestrin-odd-") as parent:
        base = os.path.join(parent, "demo")
        kf.write_demo(os.path.abspath(args.kestrin_demo), args.kestrin, base)
        tree = kf.load_tree(args.kestrin, base)
        values = field_values(args.kestrin, tree, parent)
        for case in cases(tree, values, endless):
            cls, detail, seconds = run_case(args, tree, case, parent)
            print(f"   {case.name}: {cls} ({seconds:.2f} s){' ' + detail if detail else ''}")
            tally.add("odd inputs", case.name, cls, detail)
    ok = tally.report("odd inputs")
    print("PASSED" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
