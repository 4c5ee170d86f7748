"""lanprobe serve driven over HTTP on loopback: the API, its guard, and Ctrl-C.

A copy of the built lanprobe runs beside a stand-in component (liblanprobe.so) with two
adapters, eth0 and eth1, whose tests pass, fail, prompt, wait for a cancel, and answer
"blocked" while their adapter is busy. Every wait is bounded; servers end by their pid.
"""

import http.client
import json
import os
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from led_pictures import AMBER, GREEN, led_bitmap

LANPROBE = os.environ.get("LANPROBE_CLI", "")
FAKE = os.environ.get("LANPROBE_WEB_FAKE", "")
WAIT_SECONDS = 15


class Server:
    """One lanprobe serve on 127.0.0.1 with a free port."""

    def __init__(self, *args, env=None):
        self.dir = tempfile.mkdtemp(prefix="lanprobe-web-")
        shutil.copy(LANPROBE, os.path.join(self.dir, "lanprobe"))
        # lanprobe serve starts the console program beside it.
        shutil.copy(os.path.join(os.path.dirname(LANPROBE), "lanprobe-console"), self.dir)
        shutil.copy(FAKE, os.path.join(self.dir, "liblanprobe.so"))
        self.args = args
        self.env = dict(os.environ, **(env or {}))
        self.proc = None
        self.stderr = ""
        self.url = self.token = self.host = None
        self.port = 0

    def start(self):
        self.proc = subprocess.Popen(
            [os.path.join(self.dir, "lanprobe"), "serve", "--listen", "127.0.0.1:0", *self.args],
            cwd=self.dir, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self._read_line(self.proc.stdout)
        prefix = "lanprobe: console at "
        if not line.startswith(prefix):
            self.stop()
            raise AssertionError("no console address: %r %r" % (line, self.proc.stderr.read()))
        self.url = line[len(prefix):].strip()
        self.host = self.url.split("/")[2]
        self.port = int(self.host.rsplit(":", 1)[1])
        self.token = self.url.split("?token=")[1] if "?token=" in self.url else None
        return self

    @staticmethod
    def _read_line(stream):
        ready, _, _ = select.select([stream], [], [], WAIT_SECONDS)
        return stream.readline().decode() if ready else ""

    def stop(self):
        """Ctrl-C, then the exit status (SIGKILL by pid after a bounded wait)."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            status = self.proc.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=WAIT_SECONDS)
            status = None
        self.proc.stdout.close()
        # Kept for the failure message of a test that checks the exit status.
        self.stderr = self.proc.stderr.read().decode(errors="replace")
        self.proc.stderr.close()
        self.proc = None
        shutil.rmtree(self.dir, ignore_errors=True)
        return status

    def request(self, method, path, body=None, token=True, headers=None, raw=None, binary=False):
        """(status, parsed JSON or text (bytes when `binary`), headers). `token`: True for the
        server's, or a text."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT_SECONDS)
        sent = {"Host": self.host}
        if token:
            sent["Authorization"] = "Bearer " + (self.token if token is True else token)
        if body is not None:
            raw = json.dumps(body).encode()
        if raw is not None:
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        try:
            connection.request(method, path, body=raw, headers=sent)
            response = connection.getresponse()
            data = response.read()
            if binary:
                return response.status, data, response.headers
            data = data.decode()
            try:
                data = json.loads(data)
            except ValueError:
                pass
            return response.status, data, response.headers
        finally:
            connection.close()

    def get(self, path, **kwargs):
        return self.request("GET", path, **kwargs)

    def post(self, path, body=None, **kwargs):
        return self.request("POST", path, body=body, **kwargs)

    def start_run(self, device, test, parameters=None, **extra):
        status, run, _ = self.post("/api/runs", dict(device=device, test=test,
                                                     parameters=parameters or {}, **extra))
        assert status == 201, (status, run)
        return run["id"]

    def wait_run(self, run_id, predicate):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            status, run, _ = self.get("/api/runs/%d" % run_id)
            assert status == 200, (status, run)
            if predicate(run):
                return run
            if time.monotonic() > deadline:
                raise AssertionError("run %d did not get there: %r" % (run_id, run))
            time.sleep(0.05)

    def wait_finished(self, run_id):
        return self.wait_run(run_id, lambda run: run["finished"])


class EventStream:
    """GET /api/events read line by line, each read bounded."""

    def __init__(self, server):
        self.connection = http.client.HTTPConnection("127.0.0.1", server.port,
                                                     timeout=WAIT_SECONDS)
        self.connection.request("GET", "/api/events", headers={"Host": server.host})
        self.response = self.connection.getresponse()
        assert self.response.status == 200
        assert self.response.headers["Content-Type"].startswith("text/event-stream")

    def events(self):
        """(name, data) as they come, until the stream ends."""
        name = None
        while True:
            line = self.response.readline()
            if not line:
                return
            line = line.decode().rstrip("\n")
            if line.startswith("event: "):
                name = line[len("event: "):]
            elif line.startswith("data: "):
                yield name, json.loads(line[len("data: "):])

    def until(self, predicate):
        seen = []
        for event in self.events():
            seen.append(event)
            if predicate(*event):
                return seen
        raise AssertionError("the stream ended first: %r" % seen)

    def close(self):
        self.connection.close()


class ServerTestCase(unittest.TestCase):
    args = ()

    def setUp(self):
        self.assertTrue(LANPROBE and FAKE, "LANPROBE_CLI and LANPROBE_WEB_FAKE must be set")
        self.server = Server(*self.args).start()

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def run_count(self):
        return len(self.server.get("/api/runs")[1]["runs"])


class ApiTest(ServerTestCase):
    def test_adapters_and_catalog_are_the_cli_json_documents(self):
        status, adapters, _ = self.server.get("/api/adapters")
        self.assertEqual(status, 200)
        self.assertEqual((adapters["schema"], adapters["command"], adapters["error"]),
                         (1, "id", None))
        self.assertEqual([d["name"] for d in adapters["devices"]], ["eth0", "eth1"])
        self.assertEqual(adapters["devices"][1]["properties"]["MAC_ADDR"], "00-11-22-33-44-66")
        self.assertEqual(self.server.post("/api/adapters/refresh")[1], adapters)
        status, catalog, _ = self.server.get("/api/catalog")
        self.assertEqual((status, catalog["command"]), (200, "catalog"))
        tests = catalog["devices"][0]["tests"]
        self.assertIn("promptTest", [t["name"] for t in tests])
        count = [p for p in tests[0]["parameters"] if p["name"] == "count"][0]
        self.assertEqual((count["min"], count["max"], count["default"]), (1, 10, 1))

    def test_run_reaches_its_result_and_the_history(self):
        run_id = self.server.start_run("00:11:22:33:44:55", "passTest", {"count": 3},
                                       retries=2)
        run = self.server.wait_finished(run_id)
        self.assertEqual(run["device"], "eth0")
        self.assertEqual(run["result"]["verdict"], "passed")
        # The run ends with the progress of the component's result, not its last update's.
        self.assertEqual((run["percent"], run["operation"]), (100, ""))
        self.assertIn("count=3;", run["result"]["output"])
        self.assertIn("retries=2;", run["result"]["output"])
        failed = self.server.wait_finished(self.server.start_run("eth1", "failTest"))
        self.assertEqual(failed["result"]["error"], {
            "caption": "Broken part", "detail": "Ran on CPU 0", "code": "123456",
            "repairAction": "Replace it"})
        status, history, _ = self.server.get("/api/history")
        self.assertEqual(status, 200)
        self.assertEqual([r["verdict"] for r in history["results"]], ["passed", "failed"])
        self.assertEqual(history["results"][0], run["result"])
        self.assertEqual((history["summary"]["total"], history["summary"]["exitStatus"]), (2, 1))

    def test_prompt_is_answered_over_http(self):
        run_id = self.server.start_run("eth1", "promptTest")
        self.server.wait_run(run_id, lambda run: run["prompt"] is not None)
        status, prompt, _ = self.server.get("/api/runs/%d/prompt" % run_id)
        self.assertEqual(status, 200)
        self.assertEqual(prompt["text"], "Is the LED on?")
        self.assertEqual([(o["label"], o["caption"]) for o in prompt["options"]],
                         [("1", "Pass"), ("2", "Fail")])
        status, answer, _ = self.server.post("/api/runs/%d/prompt" % run_id, {"answer": "Maybe"})
        self.assertEqual(status, 400)
        self.assertIn("none of the options: 1 Pass, 2 Fail", answer["error"])
        status, answer, _ = self.server.post("/api/runs/%d/prompt" % run_id, {"answer": "pass"})
        self.assertEqual((status, answer["value"]), (200, "0"))
        run = self.server.wait_finished(run_id)
        self.assertEqual((run["result"]["verdict"], run["result"]["output"]), ("passed", "answer=0"))
        self.assertEqual(self.server.get("/api/runs/%d/prompt" % run_id)[0], 404)
        self.assertEqual(self.server.post("/api/runs/%d/prompt" % run_id, {"answer": "1"})[0], 409)

    def test_led_prompt_serves_its_own_pictures_while_open(self):
        green, amber = led_bitmap(GREEN), led_bitmap(AMBER)
        files = {"kbDevice.BMP": green, "hdscsi.bmp": amber, "other.BMP": green,
                 "secret.txt": b"not a picture"}
        for name, data in files.items():
            with open(os.path.join(self.server.dir, name), "wb") as picture:
                picture.write(data)
        run_id = self.server.start_run("eth0", "promptTest", ledIdentify=True)
        prompt = self.server.wait_run(run_id, lambda run: run["prompt"] is not None)["prompt"]
        self.assertEqual(prompt["caption"], "Super LED Test")
        self.assertEqual([(o["hotkey"], o["image"]) for o in prompt["options"]],
                         [("k", "kbDevice.BMP"), ("h", "HDSCSI.BMP")])
        base = "/api/runs/%d/prompt/images/" % run_id
        # HDSCSI.BMP is on the disk in other letters, as a case-blind system leaves it.
        for name, data in (("kbDevice.BMP", green), ("HDSCSI.BMP", amber)):
            with self.subTest(name=name):
                status, body, headers = self.server.get(base + name, binary=True)
                self.assertEqual((status, headers["Content-Type"], body), (200, "image/bmp", data))
        refused = [base + "other.BMP", base + "secret.txt", base + "kbdevice.bmp",
                   base + "..%2FkbDevice.BMP", base + "%2Fetc%2Fpasswd", base + "../../app.js",
                   "/api/runs/%d/prompt/images/kbDevice.BMP" % (run_id + 1)]
        for path in refused:
            with self.subTest(path=path):
                self.assertEqual(self.server.get(path, binary=True)[0], 404)
        status, answer, _ = self.server.post("/api/runs/%d/prompt" % run_id, {"answer": "K"})
        self.assertEqual((status, answer["value"]), (200, "0"))
        self.assertEqual(self.server.wait_finished(run_id)["result"]["verdict"], "passed")
        self.assertEqual(self.server.get(base + "kbDevice.BMP", binary=True)[0], 404)

    def test_events_carry_progress_prompt_and_result(self):
        stream = EventStream(self.server)
        try:
            run_id = self.server.start_run("eth0", "promptTest")
            seen = stream.until(lambda name, data: name == "prompt" and data["id"] == run_id)
            self.assertEqual(seen[-1][1]["prompt"]["options"][1]["caption"], "Fail")
            self.assertIn(("run", "waitingForPrompt"),
                          [(n, d.get("state")) for n, d in seen if d.get("id") == run_id])
            self.server.post("/api/runs/%d/prompt" % run_id, {"answer": "2"})
            seen = stream.until(lambda name, data: name == "result" and data["id"] == run_id)
            self.assertIn("answered", [d.get("event") for n, d in seen if n == "prompt"])
            self.assertEqual(seen[-1][1]["result"]["verdict"], "failed")
        finally:
            stream.close()

    def test_runs_on_two_adapters_go_at_once_and_a_busy_adapter_blocks(self):
        waiting = [self.server.start_run(device, "waitTest") for device in ("eth0", "eth1")]
        for run_id in waiting:
            self.server.wait_run(run_id, lambda run: run["operation"] == "Waiting")
        blocked = self.server.wait_finished(self.server.start_run("eth0", "passTest"))
        self.assertEqual(blocked["result"]["verdict"], "blocked")
        for run_id in waiting:
            self.assertFalse(self.server.get("/api/runs/%d" % run_id)[1]["finished"])
            status, run, _ = self.server.post("/api/runs/%d/cancel" % run_id)
            self.assertEqual((status, run["canceling"]), (200, True))
        for run_id in waiting:
            self.assertEqual(self.server.wait_finished(run_id)["result"]["verdict"], "canceled")
        self.assertEqual(self.server.post("/api/runs/%d/cancel" % waiting[0])[0], 409)

    def test_cancel_withdraws_an_open_prompt(self):
        run_id = self.server.start_run("eth0", "promptTest")
        self.server.wait_run(run_id, lambda run: run["prompt"] is not None)
        self.assertEqual(self.server.post("/api/runs/%d/cancel" % run_id)[0], 200)
        self.assertEqual(self.server.wait_finished(run_id)["result"]["verdict"], "canceled")

    def test_bad_runs_are_refused_before_they_start(self):
        cases = [
            ({"device": "eth0", "test": "passTest", "parameters": {"count": 11}},
             "please enter a value between 1 and 10"),
            ({"device": "eth0", "test": "passTest", "parameters": {"cuont": 3}},
             "passTest has no parameter cuont"),
            ({"device": "eth0", "test": "passTest", "parameters": {"note": "x" * 1025}},
             "longer than 1024"),
            ({"device": "eth0", "test": "passTest", "parameters": {"note": ["x"]}},
             "a string or a whole number"),
            ({"device": "eth0", "test": "passTest", "parameters": {"te st": "1"}}, "te st"),
            ({"device": "eth7", "test": "passTest"}, "eth7"),
            ({"device": "eth0", "test": "noTest"}, "its tests: passTest, failTest"),
            ({"device": "eth0", "test": "passTest", "retries": 6}, "from 0 to 5"),
            ({"device": "eth0", "test": "passTest", "loop": -1}, "from 0 to 10000"),
            ({"device": "eth0", "test": "passTest", "parameters": {"Retries": "2"}},
             'set "retries" in the run instead'),
            ({"device": "eth0"}, '"test" must be'),
            ([1, 2], "not a JSON object"),
        ]
        for body, message in cases:
            with self.subTest(body=str(body)[:60]):
                status, reply, _ = self.server.post("/api/runs", body)
                self.assertEqual(status, 400)
                self.assertIn(message, reply["error"])
        status, _, _ = self.server.request("POST", "/api/runs", raw=b"{device")
        self.assertEqual(status, 400)
        status, _, _ = self.server.request("POST", "/api/runs", raw=b"device=eth0",
                                           headers={"Content-Type": "text/plain"})
        self.assertEqual(status, 415)
        self.assertEqual(self.run_count(), 0)

    def test_unknown_things_are_not_found(self):
        for path in ("/api/nothing", "/api/runs/99", "/api/runs/99/prompt", "/secret.txt",
                     "/../etc/passwd", "/index.html/x"):
            with self.subTest(path=path):
                self.assertEqual(self.server.get(path)[0], 404)
        self.assertEqual(self.server.post("/api/runs/99/cancel")[0], 404)

    def test_page_is_served_from_the_binary(self):
        status, page, headers = self.server.get("/", token=False)
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertIn('id="adapters"', page)
        for path in ("/app.js", "/app.css"):
            self.assertEqual(self.server.get(path, token=False)[0], 200)
        self.assertIn("default-src 'self'", headers["Content-Security-Policy"])


class GuardTest(ServerTestCase):
    RUN = {"device": "eth0", "test": "passTest"}

    def test_changes_without_the_right_token_or_origin_change_nothing(self):
        good = "http://" + self.server.host
        cases = [
            ("no token", {"token": False}),
            ("wrong token", {"token": "0" * 64}),
            ("token one byte short", {"token": self.server.token[:-1]}),
            ("foreign origin", {"headers": {"Origin": "http://evil.example"}}),
            ("origin of another port", {"headers": {"Origin": "http://127.0.0.1:1"}}),
            ("cross-site fetch", {"headers": {"Origin": good, "Sec-Fetch-Site": "cross-site"}}),
            ("browser without origin", {"headers": {"Sec-Fetch-Site": "same-site"}}),
            ("foreign host", {"headers": {"Host": "evil.example:%d" % self.server.port}}),
            ("host of another port", {"headers": {"Host": "127.0.0.1:1"}}),
        ]
        for name, options in cases:
            with self.subTest(name):
                status, reply, _ = self.server.post("/api/runs", self.RUN, **options)
                self.assertEqual(status, 403, reply)
        self.assertEqual(self.server.post("/api/runs/1/cancel", token=False)[0], 403)
        self.assertEqual(self.run_count(), 0)
        # The same request from the console's own page goes through.
        status, _, _ = self.server.post("/api/runs", self.RUN, headers={
            "Origin": good, "Sec-Fetch-Site": "same-origin"})
        self.assertEqual(status, 201)

    def test_reads_answer_only_to_this_server_name(self):
        self.assertEqual(self.server.get("/api/adapters", token=False)[0], 200)
        headers = {"Host": "localhost:%d" % self.server.port}
        self.assertEqual(self.server.get("/api/adapters", token=False, headers=headers)[0], 200)
        headers = {"Host": "rebound.example:%d" % self.server.port}
        self.assertEqual(self.server.get("/api/adapters", token=False, headers=headers)[0], 403)

    def test_page_address_sets_a_strict_cookie_that_then_authorizes(self):
        status, _, headers = self.server.get("/?token=" + "f" * 64, token=False)
        self.assertEqual(status, 403)
        status, _, headers = self.server.get("/?token=" + self.server.token, token=False)
        self.assertEqual((status, headers["Location"]), (303, "/"))
        cookie = headers["Set-Cookie"]
        for attribute in ("HttpOnly", "SameSite=Strict", "Path=/"):
            self.assertIn(attribute, cookie)
        pair = cookie.split(";")[0]
        status, _, _ = self.server.post("/api/runs", self.RUN, token=False, headers={
            "Cookie": "other=1; " + pair, "Origin": "http://" + self.server.host})
        self.assertEqual(status, 201)

    def test_large_bodies_are_refused(self):
        status, _, _ = self.server.request("POST", "/api/runs", raw=b"{" + b" " * 70000 + b"}")
        self.assertEqual(status, 413)
        self.assertEqual(self.run_count(), 0)

    def test_send_needs_allow_send(self):
        status, reply, _ = self.server.post("/api/send", {"xml": "<getDiagVersion/>"})
        self.assertEqual(status, 403)
        self.assertEqual(reply["error"], "sending XML commands is not enabled (--allow-send)")


class AllowSendTest(ServerTestCase):
    args = ("--allow-send",)

    def test_send_passes_the_command_on(self):
        status, reply, _ = self.server.post("/api/send", {"xml": "<getDiagVersion/>"})
        self.assertEqual((status, reply["reply"]), (200, "<diagVersion>fake</diagVersion>"))
        self.assertEqual(self.server.post("/api/send", {"xml": "<x/>"}, token=False)[0], 403)


class TokenFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lanprobe-token-")
        self.path = os.path.join(self.dir, "token")
        with open(self.path, "w") as token:
            token.write("  a-station-token-of-some-length \n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_private_token_file_gives_the_token(self):
        os.chmod(self.path, stat.S_IRUSR | stat.S_IWUSR | stat.S_IRGRP)
        server = Server("--token-file", self.path).start()
        try:
            self.assertNotIn("token=", server.url)
            self.assertEqual(server.post("/api/runs", GuardTest.RUN, token="x" * 20)[0], 403)
            self.assertEqual(
                server.post("/api/runs", GuardTest.RUN, token="a-station-token-of-some-length")[0],
                201)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_a_token_file_readable_by_everyone_is_refused(self):
        os.chmod(self.path, 0o644)
        server = Server("--token-file", self.path)
        result = subprocess.run(
            [LANPROBE, "serve", "--listen", "127.0.0.1:0", "--token-file", self.path],
            env=server.env, capture_output=True, timeout=WAIT_SECONDS, text=True)
        shutil.rmtree(server.dir, ignore_errors=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("readable by everyone", result.stderr)


class ShutdownTest(unittest.TestCase):
    def test_ctrl_c_or_sigterm_cancels_the_running_test_and_exits_0(self):
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number.name):
                server = Server().start()
                stream = EventStream(server)
                try:
                    run_id = server.start_run("eth0", "waitTest")
                    server.wait_run(run_id, lambda run: run["operation"] == "Waiting")
                    server.proc.send_signal(signal_number)
                    # The pages see the run canceled before the stream ends.
                    seen = list(stream.events())
                    results = [d for n, d in seen if n == "result"]
                    self.assertEqual([r["result"]["verdict"] for r in results], ["canceled"])
                    self.assertEqual(server.proc.wait(timeout=WAIT_SECONDS), 0)
                finally:
                    stream.close()
                    server.stop()


if __name__ == "__main__":
    unittest.main()
