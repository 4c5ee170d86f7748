"""lanprobe serve keeps a bounded history: thousands of quick runs later, GET /api/runs and
GET /api/history hold the last 1000 runs that ended (and every run still going) and say how
many they let go; the page's exports (app.js as the console serves it, run by node) say it too.

A copy of the built lanprobe runs beside the stand-in component, whose passTest ends at once.
Every wait is bounded; the server ends by its pid.
"""

import csv
import io
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from console_api_test import FAKE, LANPROBE, WAIT_SECONDS, Server

KEPT = 1000
RUNS = 3000
# A bound for the whole flood of runs, far above what it takes.
FLOOD_SECONDS = 120
NODE = shutil.which("node") or shutil.which("nodejs")


class RunHistoryTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(LANPROBE and FAKE, "LANPROBE_CLI and LANPROBE_WEB_FAKE must be set")
        self.server = Server().start()

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def get_json(self, path):
        status, data, _ = self.server.get(path, binary=True)
        self.assertEqual(status, 200, data[:200])
        return json.loads(data), len(data)

    def start_runs(self, count):
        """Starts `count` quick runs, waiting a moment whenever the most at once are going."""
        deadline = time.monotonic() + FLOOD_SECONDS
        started = 0
        while started < count:
            self.assertLess(time.monotonic(), deadline, "only %d runs started" % started)
            status, data, _ = self.server.post("/api/runs", {"device": "eth0", "test": "passTest"})
            if status == 503:
                time.sleep(0.005)
                continue
            self.assertEqual(status, 201, data)
            started += 1

    def wait_until_only_going(self, going_id):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            runs, _ = self.get_json("/api/runs")
            if all(run["finished"] or run["id"] == going_id for run in runs["runs"]):
                return runs
            self.assertLess(time.monotonic(), deadline, "the runs did not end")
            time.sleep(0.05)

    def test_thousands_of_runs_keep_the_last_thousand_and_every_run_still_going(self):
        # A run that goes on through all the others (its prompt waits for the operator): never
        # let go while it runs.
        going = self.server.start_run("eth1", "promptTest")
        self.server.wait_run(going, lambda run: run["prompt"] is not None)
        self.start_runs(RUNS)
        runs = self.wait_until_only_going(going)
        self.assertEqual(runs["dropped"], RUNS - KEPT)
        self.assertEqual(len(runs["runs"]), KEPT + 1)
        self.assertEqual(runs["runs"][0]["id"], going)
        self.assertFalse(runs["runs"][0]["finished"])
        history, _ = self.get_json("/api/history")
        self.assertEqual((history["held"], history["dropped"]), (KEPT, RUNS - KEPT))
        self.assertEqual(len(history["results"]), KEPT)
        self.assertEqual(history["summary"]["total"], KEPT)

        # Once it has ended, the long run is the newest result: the first of the others goes.
        self.assertEqual(self.server.post("/api/runs/%d/cancel" % going)[0], 200)
        self.assertEqual(self.server.wait_finished(going)["result"]["verdict"], "canceled")
        runs, _ = self.get_json("/api/runs")
        self.assertEqual((len(runs["runs"]), runs["dropped"]), (KEPT, RUNS - KEPT + 1))
        self.assertIn(going, [run["id"] for run in runs["runs"]])
        history, _ = self.get_json("/api/history")
        self.assertEqual((history["held"], history["dropped"]), (KEPT, RUNS - KEPT + 1))
        self.assertIn("canceled", [result["verdict"] for result in history["results"]])

        if NODE:
            self.check_exports(history)

    def check_exports(self, history):
        status, app, _ = self.server.get("/app.js", binary=True)
        self.assertEqual(status, 200)
        folder = tempfile.mkdtemp(prefix="lanprobe-exports-")
        try:
            with open(os.path.join(folder, "app.js"), "wb") as out:
                out.write(app)
            with open(os.path.join(folder, "history.json"), "w") as out:
                json.dump(history, out)
            harness = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_exports.js")
            result = subprocess.run(
                [NODE, harness, os.path.join(folder, "app.js"),
                 os.path.join(folder, "history.json")],
                capture_output=True, text=True, timeout=WAIT_SECONDS)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        files = json.loads(result.stdout)
        exported = json.loads(files["json"])
        self.assertEqual((exported["resultsHeld"], exported["resultsDropped"]),
                         (KEPT, RUNS - KEPT + 1))
        self.assertEqual(len(exported["history"]["results"]), KEPT)
        lines = files["csv"].split("\r\n")
        self.assertEqual(lines[0], "# results held: %d; earlier results dropped by the console: "
                                   "%d (it keeps only its last runs)" % (KEPT, RUNS - KEPT + 1))
        # A reader that knows comments gets the table as it was.
        rows = list(csv.DictReader(io.StringIO(
            "\r\n".join(line for line in lines if not line.startswith("#")))))
        self.assertEqual(len(rows), KEPT)
        self.assertEqual(rows[0]["device"], history["results"][0]["device"])


if __name__ == "__main__":
    unittest.main()
