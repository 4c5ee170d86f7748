"""The console and the run history in a real PostgreSQL (the "postgres" fixture's private
server): lanprobe serve records its runs through the local queue, GET /api/history/records
filters them as `lanprobe history` does, behind the same guard as the other API paths, and the
page lists them as text, whatever markup they hold. The queue gauge counts what waits.

Without PostgreSQL the tests skip (exit 77). Every wait is bounded; servers end by their pid.
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from console_api_test import LANPROBE, WAIT_SECONDS, Server
from metrics_endpoint_test import STATION, NamespacedServer, can_make_network_namespaces, parse

SKIPPED = 77
SYSTEM = "SYS-WEB"
MAY1 = 1714521600000  # 2024-05-01T00:00:00Z
HOUR = 3600 * 1000
MARKUP = '<img src=x onerror="window.pwned=1">&amp;</td>'


def fixture_conninfo():
    path = os.environ.get("LANPROBE_TEST_POSTGRES", "")
    try:
        with open(path) as lines:
            return lines.readline().strip()
    except OSError:
        return ""


def psql():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))
    return found[-1] if found else shutil.which("psql")


SERVER = fixture_conninfo()
COUNTER = [0]


def sql(conninfo, statement):
    done = subprocess.run([psql(), "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", conninfo,
                           "-c", statement], capture_output=True, text=True, timeout=WAIT_SECONDS)
    assert done.returncode == 0, done.stderr
    return done.stdout


class Schema:
    """A schema of its own in the fixture's database, with the history's tables."""

    def __init__(self):
        COUNTER[0] += 1
        self.name = "w%d_%d" % (os.getpid(), COUNTER[0])
        sql(SERVER, "DROP SCHEMA IF EXISTS %s CASCADE; CREATE SCHEMA %s" % (self.name, self.name))
        self.conninfo = SERVER + " options='-c search_path=%s'" % self.name
        init = subprocess.run([LANPROBE, "history", "init"], capture_output=True, text=True,
                              env=dict(os.environ, LANPROBE_HISTORY=self.conninfo),
                              timeout=WAIT_SECONDS)
        assert init.returncode == 0, init.stderr

    def insert(self, record_id, mac, system, test, verdict, started_ms, caption=""):
        def quoted(text):
            return "$q$%s$q$" % text
        values = [quoted(record_id), "'station-2'", quoted(system), "'eth1'", "'enp3s0'",
                  quoted(mac), "'8086:10D3 8086:A01F'", quoted(test), "'{}'", quoted(verdict),
                  quoted(caption), "''", "''",
                  "timestamptz 'epoch' + %d * interval '1 millisecond'" % started_ms, "250",
                  "'8.7.3'"]
        sql(self.conninfo,
            "INSERT INTO lanprobe_history (record_id, station, system_id, adapter, kernel_name,"
            " mac, pci_ids, test, parameters, verdict, error_caption, error_detail, error_code,"
            " started_at, duration_ms, lanprobe_version) VALUES (%s)" % ", ".join(values))

    def drop(self):
        sql(SERVER, "DROP SCHEMA IF EXISTS %s CASCADE" % self.name)


class HistoryServerTestCase(unittest.TestCase):
    """A console recording into a schema of the test's own."""

    def setUp(self):
        self.schema = Schema()
        self.state = tempfile.mkdtemp(prefix="lanprobe-history-")
        self.server = Server(env=self.env(self.schema.conninfo)).start()

    def env(self, conninfo):
        return {"LANPROBE_HISTORY": conninfo, "LANPROBE_SYSTEM_ID": SYSTEM,
                "LANPROBE_HISTORY_QUEUE": os.path.join(self.state, "queue.jsonl")}

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0, self.server.stderr)
        self.schema.drop()
        shutil.rmtree(self.state, ignore_errors=True)

    def records(self, **query):
        status, document, _ = self.server.get("/api/history/records?" +
                                              urllib.parse.urlencode(query))
        self.assertEqual(status, 200, document)
        return document

    def wait_records(self, count, **query):
        """The document once the database holds `count` records and the queue is empty: the
        queue is rewritten just after the database has taken its records."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            document = self.records(**query)
            if len(document["records"]) >= count and document["waiting"] == 0:
                return document
            if time.monotonic() > deadline:
                raise AssertionError("the database got %r" % document)
            time.sleep(0.1)

    def queue_gauge(self):
        status, text, _ = self.server.get("/metrics", token=False)
        self.assertEqual(status, 200)
        return parse(text)[0][("lanprobe_history_queue_records", ())]


class ServeRecordsTest(HistoryServerTestCase):
    def test_runs_of_the_console_arrive_with_their_fields(self):
        self.server.wait_finished(self.server.start_run("eth0", "passTest", {"count": 3}))
        self.server.wait_finished(self.server.start_run("eth1", "failTest"))
        document = self.wait_records(2, thisSystem=1)
        self.assertEqual((document["schema"], document["command"], document["system"]),
                         (1, "history", SYSTEM))
        failed, passed = document["records"]
        self.assertEqual((passed["adapter"], passed["mac"], passed["test"], passed["verdict"],
                          passed["parameters"], passed["error"], passed["system"]),
                         ("eth0", "00-11-22-33-44-55", "passTest", "passed", {"count": "3"},
                          None, SYSTEM))
        self.assertEqual((failed["adapter"], failed["mac"], failed["verdict"]),
                         ("eth1", "00-11-22-33-44-66", "failed"))
        self.assertTrue(failed["error"]["caption"])
        self.assertGreaterEqual(failed["started"], passed["started"])
        self.assertEqual(self.queue_gauge(), 0)


class RecordsApiTest(HistoryServerTestCase):
    def setUp(self):
        super().setUp()
        rows = [("a", "00-00-00-00-00-01", SYSTEM, "linkTest", "passed", MAY1, ""),
                ("b", "00-00-00-00-00-01", SYSTEM, "dupMacTest", "failed", MAY1 + HOUR,
                 "Duplicate mac address found"),
                ("c", "00-00-00-00-00-02", "OTHER", "linkTest", "failed", MAY1 + 2 * HOUR,
                 MARKUP),
                ("d", "00-00-00-00-00-02", "OTHER", "linkTest", "passed", MAY1 + 3 * HOUR, "")]
        for row in rows:
            self.schema.insert(*row)

    def test_filters_as_the_command_line_takes_them(self):
        cases = [
            ({}, ["d", "c", "b", "a"]),
            ({"thisSystem": "1"}, ["b", "a"]),
            ({"system": "OTHER"}, ["d", "c"]),
            ({"mac": "00:00:00:00:00:01"}, ["b", "a"]),
            ({"test": "linkTest", "verdict": "Failed"}, ["c"]),
            ({"since": "2024-05-01T01:00Z", "until": "2024-05-01T03:00Z"}, ["c", "b"]),
            ({"limit": "1"}, ["d"]),
            ({"system": "' OR ''='"}, []),
        ]
        for query, ids in cases:
            with self.subTest(query):
                self.assertEqual([r["recordId"] for r in self.records(**query)["records"]], ids)
        refused = [
            ({"limit": "0"}, "limit: '0' is not a number from 1 to 1000"),
            ({"limit": "1001"}, "limit: '1001'"),
            ({"verdict": "bogus"}, "verdict: 'bogus' is none of"),
            ({"mac": "zz"}, "mac: 'zz' is not a MAC address"),
            ({"since": "tomorrow"}, "since: 'tomorrow' is no time"),
            ({"system": "S", "thisSystem": "1"}, "give system or thisSystem, not both"),
            ({"thisSystem": "yes"}, "thisSystem: 1 or 0"),
        ]
        for query, error in refused:
            with self.subTest(query):
                status, body, _ = self.server.get("/api/history/records?" +
                                                  urllib.parse.urlencode(query))
                self.assertEqual(status, 400, body)
                self.assertTrue(body["error"].startswith(error), body)

    def test_markup_comes_back_verbatim_as_json(self):
        status, document, headers = self.server.get("/api/history/records?system=OTHER&test="
                                                     "linkTest&verdict=failed")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "application/json")
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertEqual(document["records"][0]["error"]["caption"], MARKUP)
        # The guard holds for this path as for the others: a foreign Host gets nothing.
        status, _, _ = self.server.get("/api/history/records",
                                       headers={"Host": "rebound.example:%d" % self.server.port})
        self.assertEqual(status, 403)

    @unittest.skipUnless(shutil.which("chromium") or shutil.which("chromium-browser"),
                         "chromium is not installed")
    def test_the_page_lists_the_records_as_text(self):
        from browser_test import Browser, websocket
        if websocket is None:
            self.skipTest("python3-websocket is not installed")
        browser = Browser()
        try:
            browser.call("Page.navigate", url=self.server.url)
            browser.wait_for("document.querySelectorAll('#station-history-rows tr').length === 2",
                             "this system's two recorded runs")
            self.assertFalse(browser.evaluate("document.getElementById('station-history').hidden"))
            # The other system's runs, with their markup, once the filter says so.
            browser.evaluate("document.getElementById('history-this-system').click()")
            browser.evaluate("document.getElementById('history-show').click()")
            browser.wait_for("document.querySelectorAll('#station-history-rows tr').length === 4",
                             "every recorded run")
            cells = browser.evaluate("[...document.querySelectorAll('#station-history-rows td')]"
                                     ".map((cell) => cell.textContent)")
            self.assertIn(MARKUP, cells)
            self.assertEqual(browser.evaluate(
                "document.querySelectorAll('#station-history-rows *:not(tr):not(td)').length"), 0)
            self.assertIsNone(browser.evaluate("window.pwned === undefined ? null : window.pwned"))
        finally:
            browser.close()


class NoHistoryTest(unittest.TestCase):
    def test_a_console_without_a_history_database_says_so(self):
        server = Server(env={"LANPROBE_HISTORY": ""}).start()
        try:
            status, body, _ = server.get("/api/history/records")
            self.assertEqual(status, 404)
            self.assertIn("no history database is configured", body["error"])
        finally:
            self.assertEqual(server.stop(), 0)


class OutageTest(HistoryServerTestCase):
    """The history names a database whose login is refused: runs go on, their records wait
    in the queue and the gauge counts them; the API says why, without the password."""

    SECRET = "hush-hush-secret"

    def setUp(self):
        self.schema = Schema()
        self.state = tempfile.mkdtemp(prefix="lanprobe-history-")
        refused = SERVER + " user=lanprobe_password password=" + self.SECRET
        self.server = Server(env=self.env(refused)).start()

    def test_records_wait_and_are_counted(self):
        for test in ("passTest", "failTest"):
            run = self.server.wait_finished(self.server.start_run("eth0", test))
            self.assertEqual(run["result"]["verdict"], "passed" if test == "passTest" else "failed")
        deadline = time.monotonic() + WAIT_SECONDS
        while self.queue_gauge() != 2:
            self.assertLess(time.monotonic(), deadline, "the gauge never counted 2")
            time.sleep(0.1)
        status, body, _ = self.server.get("/api/history/records")
        self.assertEqual(status, 503, body)
        self.assertIn("password=***", body["error"])
        self.assertNotIn(self.SECRET, json.dumps(body))
        self.assertEqual(self.server.stop(), 0)
        self.assertNotIn(self.SECRET, self.server.stderr)
        self.assertIn("record(s) wait in", self.server.stderr)
        self.server = Server(env=self.env(self.schema.conninfo)).start()
        # A console that can reach the database sends what waits at its start.
        document = self.wait_records(2)
        self.assertEqual(len(document["records"]), 2)


@unittest.skipUnless(can_make_network_namespaces(),
                     "network namespaces need root (with the right to make them), unshare, "
                     "nsenter and ip")
class TokenTest(unittest.TestCase):
    def test_off_loopback_the_records_need_the_token(self):
        schema = Schema()
        server = NamespacedServer(STATION + ":0")
        server.env = dict(server.env, LANPROBE_HISTORY=schema.conninfo,
                          LANPROBE_HISTORY_QUEUE=os.path.join(server.dir, "queue.jsonl"))
        server.start()
        try:
            host = "%s:%d" % (STATION, server.port)
            request = {"address": STATION, "port": server.port, "host": host,
                       "path": "/api/history/records"}
            answers = server.scrape([
                request,
                dict(request, headers={"Authorization": "Bearer " + "0" * 64}),
                dict(request, headers={"Authorization": "Bearer " + server.token}),
            ])
            self.assertEqual([answer["status"] for answer in answers], [403, 403, 200],
                             [answer["body"] for answer in answers])
        finally:
            self.assertEqual(server.stop(), 0, server.stderr)
            schema.drop()


if __name__ == "__main__":
    if not SERVER or not psql():
        print("SKIP: no PostgreSQL server (not installed, or outside CTest's \"postgres\" "
              "fixture)")
        sys.exit(SKIPPED)
    unittest.main()
