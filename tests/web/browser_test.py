"""lanprobe serve in a real browser: headless chromium, driven over its DevTools protocol.

The page is opened with the address the server prints, shows the stand-in component's
adapters, runs tests, and answers an LED-identification prompt (with its pictures) from the
keyboard; Escape chooses a prompt's Cancel option. Every control must be reachable with Tab.
A screenshot of the page with the prompt open is saved where LANPROBE_BROWSER_SCREENSHOT
says. Without chromium (or python3-websocket) the test fails, unless it runs without root,
where it is skipped (exit 77).
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from console_api_test import FAKE, LANPROBE, Server
from led_pictures import AMBER, GREEN, led_bitmap

try:
    import websocket
except ImportError:
    websocket = None

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
SCREENSHOT = os.environ.get("LANPROBE_BROWSER_SCREENSHOT", "")
WAIT_SECONDS = 15
SKIPPED = 77

# A quiet browser: no sandbox (root), no GPU, and none of the background traffic (updates,
# sync, safe browsing, QUIC probes) that would go out to a closed network.
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--no-proxy-server", "--disable-dev-shm-usage", "--hide-scrollbars", "--mute-audio",
         "--window-size=1280,1400", "--remote-debugging-port=0"]

KEYS = {  # key: (code, Windows virtual key code, text)
    "Tab": ("Tab", 9, None),
    "Enter": ("Enter", 13, "\r"),
    "Escape": ("Escape", 27, None),
    " ": ("Space", 32, " "),
    "k": ("KeyK", 75, "k"),
}


class Browser:
    """One headless chromium in a fresh profile, its first page driven over CDP."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="lanprobe-chromium-")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.proc = subprocess.Popen(
            [CHROMIUM, *FLAGS, "--user-data-dir=" + self.profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, start_new_session=True)
        self.socket = None
        self.next_id = 0
        try:
            self._connect()
        except BaseException:
            self.close()
            raise

    def _connect(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + WAIT_SECONDS
        port = None
        while port is None:
            if self.proc.poll() is not None:
                raise AssertionError("chromium ended at start: %s" % self._log_tail())
            if time.monotonic() > deadline:
                raise AssertionError("chromium wrote no DevToolsActivePort")
            try:
                with open(port_file) as lines:
                    port = int(lines.readline())
            except (OSError, ValueError):
                time.sleep(0.05)
        no_proxy = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with no_proxy.open("http://127.0.0.1:%d/json/list" % port, timeout=WAIT_SECONDS) as reply:
            pages = [t for t in json.load(reply) if t["type"] == "page"]
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"],
                                                  timeout=WAIT_SECONDS, suppress_origin=True)

    def _log_tail(self):
        self.log.flush()
        with open(self.log.name, "rb") as log:
            return log.read()[-2000:].decode(errors="replace")

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise AssertionError("%s: %s" % (method, message["error"]))
                return message["result"]
        raise AssertionError("%s got no answer" % method)

    def evaluate(self, expression):
        reply = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                          awaitPromise=True)
        if "exceptionDetails" in reply:
            raise AssertionError("%s: %s" % (expression, reply["exceptionDetails"]))
        return reply["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while not self.evaluate(expression):
            if time.monotonic() > deadline:
                shown = self.evaluate("document.querySelector('main').innerText")
                raise AssertionError("the page never showed %s; it shows:\n%s" % (what, shown))
            time.sleep(0.05)

    def press(self, key):
        code, virtual, text = KEYS[key]
        event = {"key": key, "code": code, "windowsVirtualKeyCode": virtual,
                 "nativeVirtualKeyCode": virtual}
        self.call("Input.dispatchKeyEvent", type="keyDown" if text else "rawKeyDown",
                  **event, **({"text": text} if text else {}))
        self.call("Input.dispatchKeyEvent", type="keyUp", **event)

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as image:
            image.write(base64.b64decode(data))

    def close(self):
        """Asks chromium to quit (it ends its own helpers), then ends whatever of its process
        group is left, by the group's id."""
        if self.socket is not None:
            try:
                self.call("Browser.close")
            except Exception:  # a browser that is gone or stuck is ended below
                pass
            self.socket.close()
        for ending in (None, signal.SIGTERM, signal.SIGKILL):
            if ending is not None and self.proc.poll() is None:
                os.kill(self.proc.pid, ending)
            try:
                self.proc.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                pass
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def result_shown(test, verdict):
    return ("[...document.querySelectorAll('#result-rows tr')].some((row) => "
            "row.cells[1].textContent === %s && row.cells[2].textContent === %s)"
            % (json.dumps(test), json.dumps(verdict)))


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(LANPROBE and FAKE, "LANPROBE_CLI and LANPROBE_WEB_FAKE must be set")
        self.server = Server().start()
        # The pictures the component keeps in its working directory, one in other letters.
        for name, color in (("kbDevice.BMP", GREEN), ("hdscsi.bmp", AMBER)):
            with open(os.path.join(self.server.dir, name), "wb") as picture:
                picture.write(led_bitmap(color))
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()
        self.assertEqual(self.server.stop(), 0)

    def focus_and_press(self, element_id, key):
        self.browser.evaluate("document.getElementById(%s).focus()" % json.dumps(element_id))
        self.browser.press(key)

    def test_operator_runs_tests_and_answers_a_prompt_from_the_keyboard(self):
        browser = self.browser
        browser.call("Page.navigate", url=self.server.url)
        browser.wait_for("document.getElementById('connection')?.textContent === 'live' && "
                         "document.getElementById('adapter-eth1') !== null", "its adapters")
        self.assertIn("00-11-22-33-44-66",
                      browser.evaluate("document.getElementById('adapter-eth1').textContent"))
        # Refresh is a change: the page's POST passes the guard with its cookie and origin.
        self.assertEqual(browser.evaluate(
            "refreshAdapters().then(() => document.getElementById('notice').textContent)"), "")

        # Every control of the page, in turn, by Tab alone.
        controls = set(browser.evaluate(
            "[...document.querySelectorAll('header button, main button, main input')]"
            ".filter((e) => !e.disabled).map((e) => e.id)"))
        reached = set()
        for _ in range(2 * len(controls) + 5):
            browser.press("Tab")
            reached.add(browser.evaluate("document.activeElement.id"))
            if controls <= reached:
                break
        self.assertEqual(controls - reached, set())

        self.focus_and_press("run-eth0-passTest", "Enter")
        browser.wait_for(result_shown("passTest", "passed"), "passTest passed")
        self.focus_and_press("run-eth1-failTest", "Enter")
        browser.wait_for(result_shown("failTest", "failed"), "failTest failed")
        self.focus_and_press("run-eth0-waitTest", "Enter")
        browser.wait_for("document.querySelector('#run-rows td[id^=operation-]')?.textContent "
                         "=== 'Waiting'", "waitTest's progress")

        # The LED-identification prompt with its pictures.
        self.focus_and_press("led-eth1-promptTest", " ")
        self.focus_and_press("run-eth1-promptTest", "Enter")
        browser.wait_for("(() => { const images = [...document.querySelectorAll("
                         "'#prompt-options img')]; return document.getElementById("
                         "'prompt-dialog').open && images.length === 2 && images.every("
                         "(i) => i.complete && i.naturalWidth === 48); })()",
                         "the prompt with both pictures")
        # Without a cancel option among the answers, Escape leaves the question open.
        browser.press("Escape")
        self.assertTrue(browser.evaluate("document.getElementById('prompt-dialog').open"))
        if SCREENSHOT:
            browser.evaluate("window.scrollTo(0, 0)")
            browser.screenshot(SCREENSHOT)
        browser.press("k")
        browser.wait_for(result_shown("promptTest", "passed"), "promptTest passed")
        self.assertFalse(browser.evaluate("document.getElementById('prompt-dialog').open"))
        runs = self.server.get("/api/runs")[1]["runs"]
        prompted = [run for run in runs if run["test"] == "promptTest"][0]
        self.assertIn("answer=0", prompted["result"]["output"])

        # A prompt with the component's own Cancel option: Escape chooses it.
        self.focus_and_press("run-eth1-startTest", "Enter")
        browser.wait_for("document.getElementById('prompt-dialog').open && document."
                         "getElementById('prompt-text').textContent.startsWith('Watch')",
                         "the START/Cancel prompt")
        browser.press("Escape")
        browser.wait_for(result_shown("startTest", "failed"), "startTest failed")
        self.assertFalse(browser.evaluate("document.getElementById('prompt-dialog').open"))

        waiting = [run for run in runs if run["test"] == "waitTest"][0]
        self.focus_and_press("cancel-%d" % waiting["id"], "Enter")
        browser.wait_for(result_shown("waitTest", "canceled"), "waitTest canceled")


if __name__ == "__main__":
    missing = [name for name, found in (("chromium", CHROMIUM), ("python3-websocket", websocket))
               if not found]
    if missing:
        message = "browser test: %s not installed" % " and ".join(missing)
        if os.geteuid() != 0:
            print(message + "; skipped (run as root to have setup.sh install it)")
            sys.exit(SKIPPED)
        sys.exit(message)
    unittest.main()
