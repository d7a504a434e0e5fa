"""kestrin.exe at a console, under Wine on a pseudo-terminal: the console
shows the OEM bytes as their characters, and the failure report waits for
one key, without echoing it, only there.

    console_pty.py RUNNER KESTRIN_EXE

RUNNER starts a Windows program (cmake/wine-run.sh). Wine gives a program
on a terminal a console, so isTerminal, the key wait and the console output
go through the console API as on Windows.
"""

import os
import pty
import select
import signal
import struct
import sys
import tempfile
import time

PROMPT = b"Hit any key to return to system"


def write_bbs(node, master):
    """A caller with record 0 in conference 0; every file in the node
    directory, TOMCAT.BBS too (an empty conference directory)."""
    door = [b"COM1:", b"2400"] + [b"x"] * 21 + [b"0", b"x", b"0"] + [b"x"] * 6 + [b"", b""]
    files = {
        "DOOR.SYS": b"".join(line + b"\r\n" for line in door),
        "MAKEWILD.DAT": bytes(803) + struct.pack("<h", 0) + bytes(6) + bytes([8]) + b"MM/DD/YY".ljust(40) ,
        "CONFDESC.DAT": bytes(600),
        "TOMCAT.CFG": b"PACKER=Z,Zip archiver,zip -jq\r\n",
        "ALLUSERS.DAT": bytes(870),
        "MASTER.TXT": master,
    }
    for name, data in files.items():
        with open(os.path.join(node, name), "wb") as f:
            f.write(data)


def run_at_console(runner, kestrin, node, argument, keys_after_prompt=b""):
    """Runs kestrin on a pseudo-terminal; sends the keys once the prompt
    shows. Returns (exit code, terminal output, whether it was still waiting
    a second after the prompt)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(node)
        os.execv(runner, [runner, kestrin, argument])
    out = b""
    waited = None
    status = None
    deadline = time.time() + 60  # a run that takes longer hangs
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:  # the terminal closed with the program's end
                break
            if not data:
                break
            out += data
        if waited is None and PROMPT in out:
            time.sleep(1)
            ended, status = os.waitpid(pid, os.WNOHANG)
            waited = ended == 0
            if waited:
                status = None
                os.write(fd, keys_after_prompt)
    else:
        os.kill(pid, signal.SIGKILL)
    if status is None:
        _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out, waited


def main():
    runner, kestrin = sys.argv[1], os.path.abspath(sys.argv[2])
    failures = []
    with tempfile.TemporaryDirectory() as node:
        # A line too long once expanded: the failure report, then the wait.
        write_bbs(node, b"x" * 32752 + b"@PACKER@\r\n")
        code, out, waited = run_at_console(runner, kestrin, node, "master.txt", b"q")
        if not waited:
            failures.append("did not wait for a key at the console")
        if code != 1:
            failures.append(f"exit code {code} after the report")
        if b"Illegal function call in template expansion" not in out:
            failures.append("no failure report")
        if b"q" in out.split(PROMPT, 1)[-1]:
            failures.append("the key was echoed")

        # Ctrl-C at the prompt: on Windows a key like any other. Wine turns
        # the byte into SIGINT at the terminal and that into a Ctrl-C event,
        # whatever the console's mode, so there it must end the wait as a
        # stop: the stderr line names the report's failure, then the stop.
        code, out, waited = run_at_console(runner, kestrin, node, "master.txt", b"\x03")
        if not waited:
            failures.append("did not wait for a key before Ctrl-C")
        if code != 1:
            failures.append(f"exit code {code} after Ctrl-C at the prompt")
        if b"expanded line longer than 32767 characters" not in out:
            failures.append("no stderr line after Ctrl-C at the prompt")
        elif b"stopped by" in out and b"stopped by Ctrl-C" not in out.replace(b"\r\r\n", b""):
            failures.append("Ctrl-C at the prompt named another stop")

        # A name with é, byte 0x82 in code page 437, through the command
        # line, the OEM code page and the console back to its character.
        code, out, _ = run_at_console(runner, kestrin, node, "\u00e9t\u00e9.txt")
        if "Unable to open \u00e9T\u00e9.TXT".encode() not in out:
            failures.append("the console does not show the name's characters")
        if code != 1:
            failures.append(f"exit code {code} for a missing master file")
    for failure in failures:
        print("FAILED:", failure)
    if failures:
        print("terminal output:", out[-2000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
