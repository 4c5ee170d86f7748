"""lanprobe --factory serve with the real component in a real browser.

The component runs on a fixture machine's sysfs (LANPROBE_SYSROOT) in factory mode: the page
lists its adapters with their factory tests, a link test passes, a speed test on an adapter
without link fails, and the LED test of the Broadcom adapter opens its START/Cancel prompt
while its run is in progress. That moment is the screenshot (LANPROBE_BROWSER_SCREENSHOT), the
one the README shows. Escape chooses the prompt's Cancel, which fails the LED test.
"""

import os
import shutil
import sys
import unittest

import browser_test
from browser_test import Browser, result_shown
from console_api_test import LANPROBE, Server

COMPONENT = os.environ.get("LANPROBE_COMPONENT", "")
SYSROOT = os.environ.get("LANPROBE_SYSROOT", "")
SCREENSHOT = os.environ.get("LANPROBE_BROWSER_SCREENSHOT", "")
COMPANIONS = ("libkorvex_dl.so", "libbmapi.so")


class FactoryServer(Server):
    """The built lanprobe beside the built component and its companion libraries."""

    def __init__(self):
        # Options of lanprobe itself may follow the command.
        super().__init__("--factory", env={"LANPROBE_SYSROOT": SYSROOT})
        os.remove(os.path.join(self.dir, "liblanprobe.so"))
        shutil.copy(COMPONENT, os.path.join(self.dir, "liblanprobe.so"))
        for name in COMPANIONS:
            shutil.copy(os.path.join(os.path.dirname(COMPONENT), name), self.dir)


def run_button(device, test):
    return "document.getElementById(%r)" % ("run-%s-%s" % (device, test))


class FactoryBrowserTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(LANPROBE and COMPONENT and SYSROOT,
                        "LANPROBE_CLI, LANPROBE_COMPONENT and LANPROBE_SYSROOT must be set")
        self.server = FactoryServer().start()
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()
        self.assertEqual(self.server.stop(), 0, self.server.stderr)

    def click(self, device, test):
        self.browser.evaluate(run_button(device, test) + ".click()")

    def test_factory_station_runs_real_tests_and_shows_the_led_prompt(self):
        browser = self.browser
        browser.call("Page.navigate", url=self.server.url)
        browser.wait_for("document.getElementById('connection')?.textContent === 'live' && "
                         "document.getElementById('adapter-eth5') !== null", "six adapters")
        # Factory mode: the Broadcom adapter carries the vendor tests after the generic ones.
        self.assertTrue(browser.evaluate(run_button("eth3", "LEDTest") + " !== null"))
        self.assertTrue(browser.evaluate(run_button("eth0", "linkTest") + " !== null"))

        self.click("eth0", "linkTest")
        browser.wait_for(result_shown("linkTest", "passed"), "linkTest passed")
        self.click("eth5", "speedTest")
        browser.wait_for(result_shown("speedTest", "failed"), "speedTest failed")

        # One try, so that Cancel ends the test rather than starting the next try.
        browser.evaluate("document.getElementById('retries-eth3-LEDTest').value = '0'")
        self.click("eth3", "LEDTest")
        browser.wait_for("document.getElementById('prompt-dialog').open && document."
                         "getElementById('prompt-text').textContent.startsWith('Watch LEDs')",
                         "the LED test's prompt")
        self.assertEqual([run["test"] for run in self.server.get("/api/runs")[1]["runs"]
                          if not run["finished"]], ["LEDTest"])
        if SCREENSHOT:
            # The runs and results, behind the prompt.
            browser.evaluate("window.scrollTo(0, document.documentElement.scrollHeight)")
            browser.screenshot(SCREENSHOT)
        browser.press("Escape")
        browser.wait_for(result_shown("LEDTest", "failed"), "LEDTest ended")
        self.assertFalse(browser.evaluate("document.getElementById('prompt-dialog').open"))


if __name__ == "__main__":
    if not (browser_test.CHROMIUM and browser_test.websocket):
        message = "browser test: chromium or python3-websocket not installed"
        if os.geteuid() != 0:
            print(message + "; skipped (run as root to have setup.sh install it)")
            sys.exit(browser_test.SKIPPED)
        sys.exit(message)
    unittest.main()
