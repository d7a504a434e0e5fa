#!/usr/bin/env python3
"""Fails each heap allocation of a typical run in turn (libfiu's malloc,
calloc and realloc failure points, driven by the fail_alloc preload).

A counting run tells how many allocations a run makes; then allocation k is
failed for k = 1, 2, ... up to that count, once ("k") and, in a second pass,
from there on ("k+", where nothing can be allocated any more). Every run
must end the way its stage calls for:

  - a failure under a reader's open-failure stop: the start lines and the
    reader's "Unable to open" message;
  - under a silent stop (reading a file, writing TOMCAT.BBS): the start lines;
  - anywhere else: the failure report "Out of string space in <stage>";
  - or, where the program can take the loss (the first attempt at TOMCAT.CFG
    falls back to the configuration directory's copy), the complete run;

always with exit 1 and one stderr line ending in "out of memory", never a
crash, an abort or a hang. The start lines are always printed whole, the host
files stay byte-identical, and TOMCAT.BBS is untouched before it is created,
then empty (a run that fails never leaves it partly written).

    oom_sweep.py KESTRIN KESTRIN_DEMO PRELOAD [--fiu-preload PATH] [--jobs N]
"""

import argparse
import concurrent.futures
import os
import re
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import kfaults as kf  # noqa: E402

FIU_PRELOADS = ["/usr/lib/fiu/fiu_posix_preload.so", "/usr/local/lib/fiu/fiu_posix_preload.so",
                "/usr/lib/x86_64-linux-gnu/fiu/fiu_posix_preload.so"]

# Where the report may place a failure, in the order of the run.
STAGES = ["start-up", "reading the host files", "building the field values", "creating TOMCAT.BBS",
          "opening the master file", "end-of-file test", "template expansion", "closing files"]
READERS = ["DOOR.SYS", "MAKEWILD.DAT", "CONFDESC.DAT", "TOMCAT.CFG", "ALLUSERS.DAT"]
DIAGNOSTIC = re.compile(r'^kestrin: (?:([^":]+?)(?: "([^"]*)")?: )?out of memory\n$')


def environment(args, setting, report):
    env = dict(os.environ)
    # Ours first: it is initialised after libfiu's wrappers are in place.
    env["LD_PRELOAD"] = args.preload + ":" + args.fiu_preload
    env["KESTRIN_FAIL_ALLOC"] = setting
    env["KESTRIN_ALLOC_REPORT"] = report
    return env


def judge(tree, ws, result, persistent):
    """(class, detail, stop) for a run with a failed allocation; `stop` says
    how it ended, for the summary. With no memory left at all (`persistent`)
    a stop may have to do with the fixed diagnostic "kestrin: out of memory",
    which names no file."""
    if result.code is None or result.code not in (0, 1):
        return kf.classify(result, kf.Expect(1, b"", b""), tree.complete) + ("",)
    if result.changes:
        return kf.HOST_CHANGED, ", ".join(result.changes), ""
    if result.code == 0:
        cls, detail = kf.classify(result, kf.Expect(0, tree.start, tree.complete), tree.complete)
        return cls, detail, "complete run"
    m = DIAGNOSTIC.match(result.stderr.decode("latin-1"))
    if not m:
        return kf.NO_DIAGNOSTIC, f"stderr {result.stderr!r}", ""
    file = m.group(1) or ""
    out = result.stdout
    if not out.startswith(tree.start):
        return kf.WRONG_CONSOLE, f"the start lines are not whole: {out!r}", ""
    rest = out[len(tree.start):]
    unnamed = persistent and file == ""
    if rest == b"":
        stop, stage = "silent stop", None
        if file not in READERS + ["master file", "TOMCAT.BBS"] and not unnamed:
            return kf.WRONG_CONSOLE, f"a silent stop for {file!r}", stop
    elif rest.startswith(b"Unable to open "):
        stop, stage = "open-failure stop", None
        named = rest[len(b"Unable to open "):-2].decode("latin-1")
        if not rest.endswith(b"\r\n") or rest.count(b"\r\n") != 1:
            return kf.WRONG_CONSOLE, f"message {rest!r}", stop
        names = {f: f for f in READERS}
        names.update({"master file": kf.MASTER_NAME, "TOMCAT.BBS": tree.output_formed})
        if file not in names and not (unnamed and named in names.values()):
            return kf.WRONG_CONSOLE, f"{rest!r} for {file!r}", stop
        if file in names and named != names[file]:
            return kf.WRONG_CONSOLE, f"{rest!r} for {file!r}", stop
    else:
        m2 = re.fullmatch(rb"\r\nOut of string space in ([^\r\n]+)\r\n", rest)
        if not m2 or m2.group(1).decode() not in STAGES:
            return kf.WRONG_CONSOLE, f"{rest!r}", ""
        stage = m2.group(1).decode()
        stop = "report in " + stage
    # TOMCAT.BBS is untouched until it is created, and empty after that.
    output = result.output
    created = STAGES.index("creating TOMCAT.BBS")
    if output == ws.sentinel:
        if stage is not None and STAGES.index(stage) > created:
            return kf.WRONG_OUTPUT, f"TOMCAT.BBS untouched after {stage}", stop
        if stage is None and file == "master file":
            return kf.WRONG_OUTPUT, "TOMCAT.BBS untouched after the master file's failure", stop
    elif output is None or output != b"":
        if output is not None and tree.complete.startswith(output):
            return kf.WRONG_OUTPUT, f"TOMCAT.BBS partly written: {len(output)} bytes", stop
        return kf.NOT_PREFIX, f"TOMCAT.BBS {len(output or b'')} bytes, not empty", stop
    elif stage is not None and STAGES.index(stage) < created:
        return kf.WRONG_OUTPUT, f"TOMCAT.BBS emptied before {stage}", stop
    elif stage is None and file in READERS:
        return kf.WRONG_OUTPUT, f"TOMCAT.BBS emptied by {file}'s stop", stop
    return kf.CLEAN, "", stop


def sweep(args, name, tree, parent):
    counter = kf.Workspace(tree, parent)
    report = os.path.join(counter.dir, "allocations")
    clean = counter.run([args.kestrin, kf.MASTER_NAME], env=environment(args, "0", report))
    with open(report) as f:
        total = int(f.read().split()[0])
    cls, detail = kf.classify(clean, kf.Expect(0, tree.start, tree.complete), tree.complete)
    if cls != kf.COMPLETED:
        raise RuntimeError(f"the counting run failed: {cls} {detail}")
    if total < 10:  # the preload did not see the program's allocations
        raise RuntimeError(f"only {total} allocations counted")

    local = threading.local()

    def one(setting):
        if not hasattr(local, "ws"):
            local.ws = kf.Workspace(tree, parent)
        ws = local.ws
        rep = os.path.join(ws.dir, "allocations")
        result = ws.run([args.kestrin, kf.MASTER_NAME], env=environment(args, setting, rep))
        return setting, judge(tree, ws, result, setting.endswith("+"))

    tally = kf.Tally()
    stops = {}
    started = time.monotonic()
    settings = [f"{k}" for k in range(1, total + 1)] + [f"{k}+" for k in range(1, total + 1)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for setting, (cls, detail, stop) in pool.map(one, settings):
            mode = "from there on" if setting.endswith("+") else "once"
            tally.add(f"{name} {mode}", f"{name}: allocation {setting}", cls, detail)
            if args.verbose:
                print(f"   allocation {setting:>4}: {stop or cls}")
            stops.setdefault(mode, {}).setdefault(stop or cls, 0)
            stops[mode][stop or cls] += 1
    seconds = time.monotonic() - started
    ok = tally.report(f"scenario {name}: {total} allocations, each failed once and from there on, "
                      f"{seconds:.1f} s")
    for mode, counts in stops.items():
        print(f"   how the runs ended ({mode}): " + ", ".join(f"{n} {s}" for s, n in sorted(counts.items())))
    return ok, total, tally.runs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kestrin")
    parser.add_argument("kestrin_demo")
    parser.add_argument("preload")
    parser.add_argument("--fiu-preload")
    parser.add_argument("--jobs", type=int, default=kf.workers())
    parser.add_argument("--verbose", action="store_true", help="show how each run ended")
    args = parser.parse_args()
    args.kestrin = os.path.abspath(args.kestrin)
    args.preload = os.path.abspath(args.preload)
    if not args.fiu_preload:
        args.fiu_preload = next((p for p in FIU_PRELOADS if os.path.exists(p)), None)
    if not args.fiu_preload or not os.path.exists(args.fiu_preload):
        kf.skip("libfiu's POSIX preload (fiu_posix_preload.so, package libfiu0) is not installed")
    if not os.path.exists(args.preload):
        kf.skip("the fail_alloc preload was not built (libfiu-dev missing at configure time)")

    with tempfile.TemporaryDirectory(prefix="kestrin-oom-") as parent:
        trees = kf.demo_trees(args.kestrin, os.path.abspath(args.kestrin_demo), parent)
        ok, allocations, runs = True, 0, 0
        for name, tree in trees.items():
            work = os.path.join(parent, "work-" + name)
            os.mkdir(work)
            good, total, n = sweep(args, name, tree, work)
            ok, allocations, runs = ok and good, allocations + total, runs + n
    print(f"== all scenarios: {allocations} allocations swept, {runs} runs")
    print("PASSED" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
