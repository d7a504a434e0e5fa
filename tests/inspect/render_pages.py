#!/usr/bin/env python3
"""Loads HTML pages in headless Chromium and prints, as one JSON list, what
each shows: the text of its <pre> as rendered (innerText) and, for every
character of it, the computed colour, background colour and animation.

    render_pages.py CHROMIUM PAGE...

Chromium is driven over its DevTools protocol on a pipe (fds 3 and 4,
messages ended by NUL), so no port is opened and no module is needed."""
import fcntl
import json
import os
import select
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PROBE = r"""(() => {
  const pre = document.querySelector('pre');
  const rows = [[]];
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    const s = getComputedStyle(node.parentElement);
    for (const ch of node.data) {
      if (ch === '\n') rows.push([]);
      else rows[rows.length - 1].push([ch, s.color, s.backgroundColor, s.animationName]);
    }
  }
  return JSON.stringify({text: pre.innerText, cells: rows});
})()"""

TIMEOUT = 60


class Browser:
    def __init__(self, chromium, profile):
        to_browser, self._commands = os.pipe()
        self._replies, from_browser = os.pipe()
        keep = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser, from_browser)]

        def onto_3_and_4():
            os.dup2(keep[0], 3)
            os.dup2(keep[1], 4)

        args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        self._log = open(os.path.join(profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
                                        close_fds=False, preexec_fn=onto_3_and_4)
        for fd in keep + [to_browser, from_browser]:
            os.close(fd)
        self._next = 0
        self._buffer = b""
        self._deadline = time.monotonic() + TIMEOUT

    def call(self, method, session=None, **params):
        self._next += 1
        message = {"id": self._next, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self._buffer:
                left = self._deadline - time.monotonic()
                if left <= 0 or not select.select([self._replies], [], [], left)[0]:
                    raise RuntimeError("Chromium did not answer " + method + " in time")
                chunk = os.read(self._replies, 1 << 16)
                if not chunk:
                    raise RuntimeError("Chromium ended while answering " + method)
                self._buffer += chunk
            reply, self._buffer = self._buffer.split(b"\0", 1)
            reply = json.loads(reply)
            if reply.get("id") == self._next:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply["result"]

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._commands)
        os.close(self._replies)
        self._log.close()


def main():
    chromium, pages = sys.argv[1], sys.argv[2:]
    shown = []
    with tempfile.TemporaryDirectory(prefix="kestrin-chromium.") as profile:
        browser = Browser(chromium, profile)
        try:
            target = next(t for t in browser.call("Target.getTargets")["targetInfos"] if t["type"] == "page")
            session = browser.call("Target.attachToTarget", targetId=target["targetId"], flatten=True)["sessionId"]
            for page in pages:
                url = Path(page).resolve().as_uri()
                browser.call("Page.navigate", session, url=url)
                ready = "location.href === %s && document.readyState === 'complete'" % json.dumps(url)
                while not browser.call("Runtime.evaluate", session, expression=ready)["result"].get("value"):
                    time.sleep(0.02)
                result = browser.call("Runtime.evaluate", session, expression=PROBE, returnByValue=True)
                shown.append(json.loads(result["result"]["value"]))
        except (RuntimeError, StopIteration) as error:
            sys.stderr.write("render_pages.py: %s\n" % error)
            sys.stderr.write(open(os.path.join(profile, "chromium.log"), errors="replace").read()[-2000:])
            return 1
        finally:
            browser.close()
    json.dump(shown, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
