"""lanprobe serve's /metrics scraped as Prometheus scrapes it: the runs through the stand-in
component counted by test and verdict, histograms that hold together, a label set that a
flood of odd test names does not grow, and who may read it: open on loopback, a Bearer token
from elsewhere (in a network namespace of the test's own, as root; skipped otherwise).

`promtool check metrics` runs on a scrape when promtool is on PATH (Debian's prometheus).
Every wait is bounded; servers end by their pid.
"""

import collections
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

from console_api_test import WAIT_SECONDS, Server, ServerTestCase

CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8"
FAMILIES = {
    "lanprobe_runs_total": "counter",
    "lanprobe_run_duration_seconds": "histogram",
    "lanprobe_register_lookup_seconds": "histogram",
    "lanprobe_adapters": "gauge",
    "lanprobe_history_queue_records": "gauge",
}
SAMPLE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$")
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"(?:,|$)')
# An address of the test's network namespace that is not loopback's.
STATION = "10.251.0.1"


def parse(text):
    """({(name, ((label, value), ...)): value}, {family: type}) of an exposition text."""
    samples, types = {}, {}
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ")
            types[name] = kind
            continue
        if line.startswith("#") or not line:
            continue
        match = SAMPLE.match(line)
        assert match, "not a sample: %r" % line
        labels = tuple(LABEL.findall(match.group(2) or ""))
        samples[(match.group(1), labels)] = float(match.group(3))
    return samples, types


def check_histograms(test, samples, family):
    """Buckets rise with their bound, end in +Inf equal to _count; returns {labels: count}."""
    buckets = collections.defaultdict(list)
    for (name, labels), value in samples.items():
        if name == family + "_bucket":
            rest = tuple(pair for pair in labels if pair[0] != "le")
            bound = dict(labels)["le"]
            buckets[rest].append((float("inf") if bound == "+Inf" else float(bound), value))
    counts = {}
    for labels, pairs in buckets.items():
        pairs.sort()
        values = [value for _, value in pairs]
        test.assertEqual(values, sorted(values), (family, labels))
        test.assertEqual(pairs[-1][0], float("inf"))
        test.assertEqual(values[-1], samples[(family + "_count", labels)])
        test.assertGreaterEqual(samples[(family + "_sum", labels)], 0)
        counts[labels] = values[-1]
    return counts


def runs_by_test_and_verdict(samples):
    return {(dict(labels)["test"], dict(labels)["verdict"]): value
            for (name, labels), value in samples.items() if name == "lanprobe_runs_total"}


class MetricsTest(ServerTestCase):
    def scrape(self):
        status, text, headers = self.server.get("/metrics", token=False)
        self.assertEqual(status, 200, text)
        self.assertEqual(headers["Content-Type"], CONTENT_TYPE)
        return text

    def test_runs_are_counted_by_test_and_verdict(self):
        samples, types = parse(self.scrape())
        self.assertEqual(types, FAMILIES)
        self.assertEqual(runs_by_test_and_verdict(samples), {})
        self.assertEqual(samples[("lanprobe_adapters", (("link", "unknown"),))], 2)
        self.assertEqual(samples[("lanprobe_history_queue_records", ())], 0)

        runs = [("eth0", "passTest"), ("eth0", "passTest"), ("eth1", "failTest"),
                ("eth1", "passTest")]
        for device, test in runs:
            self.server.wait_finished(self.server.start_run(device, test))
        waiting = self.server.start_run("eth0", "waitTest")
        self.server.wait_run(waiting, lambda run: run["operation"] == "Waiting")
        # eth0 is busy: this run is blocked, counted without a duration.
        self.server.wait_finished(self.server.start_run("eth0", "passTest"))
        self.server.post("/api/runs/%d/cancel" % waiting)
        self.server.wait_finished(waiting)

        # Names that no adapter offers are refused before they run: nothing new to count.
        odd = ["x\"}\n# HELP", "../../etc/passwd", "passtest", "é" * 40, "t" * 255, "other"]
        for name in odd * 20:
            self.assertEqual(self.server.post("/api/runs", {"device": "eth0", "test": name})[0],
                             400)

        text = self.scrape()
        samples, types = parse(text)
        self.assertEqual(types, FAMILIES)
        self.assertEqual(runs_by_test_and_verdict(samples), {
            ("passTest", "passed"): 3, ("failTest", "failed"): 1, ("passTest", "blocked"): 1,
            ("waitTest", "canceled"): 1})
        self.assertEqual(check_histograms(self, samples, "lanprobe_run_duration_seconds"), {
            (("test", "passTest"),): 3, (("test", "failTest"),): 1, (("test", "waitTest"),): 1})
        self.assertEqual(check_histograms(self, samples, "lanprobe_register_lookup_seconds"),
                         {(): 0})

        status, body, _ = self.server.request("HEAD", "/metrics", token=False)
        self.assertEqual((status, body), (200, ""))
        status, _, headers = self.server.post("/metrics", token=False)
        self.assertEqual((status, headers["Allow"]), (405, "GET, HEAD"))

        promtool = shutil.which("promtool")
        if promtool:
            checked = subprocess.run([promtool, "check", "metrics"], input=text,
                                     capture_output=True, text=True, timeout=WAIT_SECONDS)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_scrapes_while_runs_go_only_ever_count_up(self):
        total = 200
        errors = []

        def start_runs():
            try:
                started = 0
                deadline = time.monotonic() + 60
                while started < total and time.monotonic() < deadline:
                    status = self.server.post("/api/runs",
                                              {"device": "eth1", "test": "passTest"})[0]
                    started += status == 201
            except Exception as error:  # reported by the test's thread
                errors.append(error)

        runner = threading.Thread(target=start_runs)
        runner.start()
        seen = []
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            samples, _ = parse(self.scrape())
            seen.append(sum(runs_by_test_and_verdict(samples).values()))
            if not runner.is_alive() and seen[-1] >= total:
                break
        runner.join(timeout=WAIT_SECONDS)
        self.assertEqual(errors, [])
        self.assertEqual(seen, sorted(seen))
        self.assertGreater(len(seen), 1)
        # Runs that found eth1 busy count as blocked, each one a run that ended.
        counts = runs_by_test_and_verdict(samples)
        self.assertEqual(counts.get(("passTest", "passed"), 0) +
                         counts.get(("passTest", "blocked"), 0), total)


class NamespacedServer(Server):
    """lanprobe serve in a network namespace of its own, whose loopback also holds STATION."""

    def __init__(self, listen):
        super().__init__()
        self.listen = listen

    def start(self):
        script = ('ip link set lo up && ip addr add %s/32 dev lo && exec "$0" serve --listen "$1"'
                  % STATION)
        self.proc = subprocess.Popen(
            ["unshare", "--net", "sh", "-c", script, os.path.join(self.dir, "lanprobe"),
             self.listen], cwd=self.dir, env=self.env, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        line = self._read_line(self.proc.stdout)
        prefix = "lanprobe: console at "
        if not line.startswith(prefix):
            self.stop()
            raise AssertionError("no console address: %r %s" % (line, self.stderr))
        url = line[len(prefix):].strip()
        self.port = int(url.split("/")[2].rsplit(":", 1)[1])
        self.token = url.split("?token=")[1]
        return self

    def scrape(self, requests):
        """Each request sent from inside the server's namespace."""
        client = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scrape_client.py")
        done = subprocess.run(
            ["nsenter", "--net=/proc/%d/ns/net" % self.proc.pid, sys.executable, client],
            input=json.dumps(requests), capture_output=True, text=True, timeout=WAIT_SECONDS * 2)
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout)


def can_make_network_namespaces():
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("nsenter"):
        return False
    try:
        return subprocess.run(["unshare", "--net", "ip", "link", "set", "lo", "up"],
                              capture_output=True, timeout=WAIT_SECONDS).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


@unittest.skipUnless(can_make_network_namespaces(),
                     "network namespaces need root (with the right to make them), unshare, "
                     "nsenter and ip")
class AccessTest(unittest.TestCase):
    def test_off_loopback_a_scraper_needs_the_bearer_token(self):
        cases = [
            # listen, connect to, Authorization (None: none, True: the server's), status
            (STATION + ":0", STATION, None, 401),
            (STATION + ":0", STATION, True, 200),
            (STATION + ":0", STATION, "Bearer " + "0" * 64, 401),
            ("0.0.0.0:0", "127.0.0.1", None, 200),
            ("0.0.0.0:0", STATION, None, 401),
            ("0.0.0.0:0", STATION, True, 200),
        ]
        for listen in sorted({case[0] for case in cases}):
            server = NamespacedServer(listen).start()
            try:
                mine = [case for case in cases if case[0] == listen]
                requests = []
                for _, address, authorization, _ in mine:
                    headers = {}
                    if authorization:
                        headers["Authorization"] = ("Bearer " + server.token
                                                    if authorization is True else authorization)
                    requests.append({"address": address, "port": server.port,
                                     "host": "%s:%d" % (address, server.port),
                                     "headers": headers})
                for case, answer in zip(mine, server.scrape(requests)):
                    with self.subTest(case):
                        self.assertEqual(answer["status"], case[3], answer["body"])
                        if case[3] == 401:
                            self.assertTrue(
                                answer["headers"]["WWW-Authenticate"].startswith("Bearer"))
                        else:
                            self.assertIn("# TYPE lanprobe_runs_total counter", answer["body"])
            finally:
                self.assertEqual(server.stop(), 0, server.stderr)


if __name__ == "__main__":
    unittest.main()
