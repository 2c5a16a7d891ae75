"""Headless Chromium driven over the DevTools protocol on a pipe (no extra Python packages): open a page at a
given window size, record every request with its answer, read the page through scripts, take screenshots."""
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

CHROMIUM = os.environ.get("ZO_CHROMIUM", "chromium")
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", "--hide-scrollbars",
         "--remote-debugging-pipe"]


def _high_pipe():
    """A pipe whose ends lie above 10, so placing them on 3 and 4 in the child cannot overwrite each other."""
    ends = []
    for fd in os.pipe():
        ends.append(fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10))
        os.close(fd)
    return ends


class Browser:
    def __init__(self, log_path, timeout=60):
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="zo-chromium-")
        to_browser_r, self.to_browser = _high_pipe()
        self.from_browser, from_browser_w = _high_pipe()

        def pipes_on_3_and_4():  # the protocol's fixed descriptors: commands in on 3, answers out on 4
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.log = open(log_path, "wb")
        self.process = subprocess.Popen([CHROMIUM, *FLAGS, f"--user-data-dir={self.profile}", "about:blank"],
                                        preexec_fn=pipes_on_3_and_4, stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        # Python's own descriptors are not inherited anyway; closing every
                                        # other one would run after the hook and close 3 and 4 again.
                                        close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            self.call("Browser.close")
        except (OSError, AssertionError, EOFError):
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        for fd in (self.to_browser, self.from_browser):
            os.close(fd)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise AssertionError("no answer from chromium in time")
            data = os.read(self.from_browser, 1 << 20)
            if not data:
                raise EOFError("chromium closed the protocol pipe")
            self.buffer += data
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def call(self, method, session=None, **params):
        """Sends one command and returns its result; events that arrive meanwhile are kept in self.events."""
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            answer = self._receive(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise AssertionError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_event(self, method, session, done=lambda params: True):
        deadline = time.monotonic() + self.timeout
        while True:
            for event in self.events:
                if event.get("method") == method and event.get("sessionId") == session and done(event["params"]):
                    return event["params"]
            self.events.append(self._receive(deadline))

    def open(self, url, width, height, mobile=False):
        """A new tab of the given size showing url once it has loaded; returns a Page."""
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        for domain in ("Page", "Network", "Runtime", "Log"):
            self.call(f"{domain}.enable", session)
        self.call("Emulation.setDeviceMetricsOverride", session, width=width, height=height,
                  deviceScaleFactor=2 if mobile else 1, mobile=mobile)
        self.call("Page.navigate", session, url=url)
        self.wait_event("Page.loadEventFired", session)
        page = Page(self, session)
        page.evaluate("document.fonts.ready.then(() => new Promise(r => requestAnimationFrame(() => r(true))))")
        return page


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def evaluate(self, expression):
        """The value of a script expression (promises are awaited); a script error fails the test."""
        result = self.browser.call("Runtime.evaluate", self.session, expression=expression, awaitPromise=True,
                                   returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def requests(self):
        """Every request of this page: url, status (None when it got no answer), mimeType, failure text."""
        seen = {}
        for event in self.browser.events:
            if event.get("sessionId") != self.session:
                continue
            params = event["params"]
            if event["method"] == "Network.requestWillBeSent":
                seen[params["requestId"]] = {"url": params["request"]["url"], "status": None, "mimeType": None,
                                             "failure": None}
            elif event["method"] == "Network.responseReceived" and params["requestId"] in seen:
                seen[params["requestId"]].update(status=params["response"]["status"],
                                                 mimeType=params["response"]["mimeType"])
            elif event["method"] == "Network.loadingFailed" and params["requestId"] in seen:
                seen[params["requestId"]]["failure"] = params["errorText"]
        return list(seen.values())

    def log_entries(self):
        """Entries of the browser's console log for this page (failed loads, blocked content, script errors)."""
        return [event["params"]["entry"] for event in self.browser.events
                if event.get("sessionId") == self.session and event["method"] == "Log.entryAdded"]

    def screenshot(self, path):
        data = self.browser.call("Page.captureScreenshot", self.session, format="png", captureBeyondViewport=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(data["data"]))
