"""Headless Chromium driven through its DevTools protocol over a pipe.

Chromium started with --remote-debugging-pipe reads protocol commands from
descriptor 3 and writes replies and events to descriptor 4, each message a
JSON text ended by a NUL byte. Nothing listens on a port, so parallel tests
cannot meet each other's browser.
"""

import json
import os
import shutil
import subprocess
import tempfile

CHROMIUM = os.environ.get("KESTREL_CHROMIUM", "/usr/bin/chromium")


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, width=1366, height=900):
        if not os.access(CHROMIUM, os.X_OK):
            raise BrowserError(f"no browser at {CHROMIUM}: install Debian's chromium (scripts/install-deps)")
        self._profile = tempfile.mkdtemp(prefix="kestrel-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                f"--user-data-dir={self._profile}", f"--window-size={width},{height}", "about:blank"]
        # The sandbox needs an unprivileged user; only root goes without it.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def wire_pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self._process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=wire_pipes,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._buffer = b""
        self._next_id = 0
        self._events = []
        self.console_errors = []
        target = self.command("Target.createTarget", url="about:blank")["targetId"]
        self._session = self.command("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.command(f"{domain}.enable", session=True)

    # The protocol.

    def _send(self, message):
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_browser, data):]

    def _receive(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._from_browser, 1 << 16)
            if not chunk:
                raise BrowserError("the browser closed its pipe (it ended)")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        message = json.loads(message)
        self._note_errors(message)
        return message

    def _note_errors(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.console_errors.append(" ".join(str(a.get("value", a.get("description"))) for a in params["args"]))
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.console_errors.append(details.get("exception", {}).get("description", details.get("text")))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.console_errors.append(params["entry"]["text"])

    def command(self, method, session=False, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = self._session
        self._send(message)
        while True:
            reply = self._receive()
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise BrowserError(f"{method}: {reply['error']}")
                return reply["result"]
            if "method" in reply:
                self._events.append(reply)

    def wait_for_event(self, method):
        for i, event in enumerate(self._events):
            if event["method"] == method:
                del self._events[i]
                return event["params"]
        while True:
            message = self._receive()
            if message.get("method") == method:
                return message["params"]

    # What the tests do with it.

    def open(self, url):
        self._events.clear()
        reply = self.command("Page.navigate", session=True, url=url)
        if reply.get("errorText"):
            raise BrowserError(f"cannot open {url}: {reply['errorText']}")
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        reply = self.command("Runtime.evaluate", session=True, expression=expression, returnByValue=True,
                             awaitPromise=True)
        if "exceptionDetails" in reply:
            raise BrowserError(f"{expression}: {reply['exceptionDetails']}")
        return reply["result"].get("value")

    def wait_for(self, selector):
        """Until an element matching selector is in the document (events such as toggle come later than the click)."""
        self.evaluate(
            f"new Promise(done => {{ const s = {json.dumps(selector)}; if (document.querySelector(s)) return done();"
            " new MutationObserver((_, o) => { if (document.querySelector(s)) { o.disconnect(); done(); } })"
            ".observe(document, {childList: true, subtree: true}); })")

    def click(self, selector):
        """A real mouse click in the middle of the element."""
        box = self.evaluate(
            f"(() => {{ const e = document.querySelector({json.dumps(selector)}); e.scrollIntoView({{block: 'center'}});"
            " const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            self.command("Input.dispatchMouseEvent", session=True, type=kind, x=box[0], y=box[1], button="left",
                         clickCount=1)

    def type_into(self, selector, text):
        """Focuses the element and types text as the keyboard would."""
        self.click(selector)
        self.command("Input.insertText", session=True, text=text)

    def screenshot(self, path, width, height):
        import base64
        self.command("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                     deviceScaleFactor=1, mobile=False)
        data = self.command("Page.captureScreenshot", session=True, format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self._send({"id": 0, "method": "Browser.close"})
            self._process.wait(timeout=10)
        except Exception:
            self._process.kill()
            self._process.wait()
        finally:
            os.close(self._to_browser)
            os.close(self._from_browser)
            shutil.rmtree(self._profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
