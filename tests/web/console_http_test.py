"""lanprobe serve as an HTTP server: its port, its limits, and changes only with the token.

A second console on a port in use is refused; requests beyond the header and target limits
are answered 431 and 414, refusals come before a body is read, the adapters are refreshed by
a guarded POST only, and a change's body must be exactly application/json.
"""

import http.client
import socket
import subprocess
import time
import unittest

from console_api_test import LANPROBE, WAIT_SECONDS, Server, ServerTestCase
from console_attacks import read_answer, status_of


class PortTest(unittest.TestCase):
    def test_a_second_console_on_a_port_in_use_is_refused(self):
        first = Server().start()
        second = None
        try:
            status, catalog, _ = first.get("/api/catalog")
            self.assertEqual(status, 200)
            second = subprocess.Popen(
                [LANPROBE, "serve", "--listen", "127.0.0.1:%d" % first.port],
                env=first.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                out, err = second.communicate(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                second.kill()
                out, err = second.communicate(timeout=WAIT_SECONDS)
                self.fail("a second console started on port %d: %s" % (first.port, out))
            self.assertEqual(second.returncode, 2)
            self.assertIn("cannot listen on 127.0.0.1:%d: the port is in use" % first.port, err)
            self.assertNotIn("console at", out)
            # Every request still reaches the first console, with its token.
            for _ in range(6):
                self.assertEqual(first.post("/api/runs/1/cancel")[0], 404)
        finally:
            self.assertEqual(first.stop(), 0)


def raw_exchange(server, data, seconds=5.0):
    """Sends `data` on a new connection without waiting to send all of it first (the server
    may answer early), and returns its answer's status and text."""
    sock = socket.create_connection(("127.0.0.1", server.port), timeout=seconds)
    try:
        try:
            sock.sendall(data)
        except OSError:
            pass
        answer = read_answer(sock, seconds)
        return status_of(answer), answer
    finally:
        sock.close()


class LimitTest(ServerTestCase):
    def test_requests_beyond_the_limits_are_refused(self):
        host = b"Host: " + self.server.host.encode() + b"\r\n"
        cases = [
            ("many small fields", b"GET /api/adapters HTTP/1.1\r\n" + host
             + b"".join(b"X-F%d: v\r\n" % i for i in range(200)) + b"\r\n", 431),
            ("one huge field", b"GET /api/adapters HTTP/1.1\r\n" + host
             + b"Cookie: " + b"c" * 20000 + b"\r\n\r\n", 431),
            ("long target", b"GET /api/adapters?" + b"a" * 9000 + b" HTTP/1.1\r\n" + host
             + b"\r\n", 414),
            ("unknown method", b"BREW /api/adapters HTTP/1.1\r\n" + host + b"\r\n", 400),
            ("broken chunk", b"POST /api/runs HTTP/1.1\r\n" + host + b"Authorization: Bearer "
             + self.server.token.encode() + b"\r\nTransfer-Encoding: chunked\r\n"
             b"Content-Type: application/json\r\n\r\nzz\r\n", 400),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                status, answer = raw_exchange(self.server, data)
                self.assertEqual(status, expected, answer[:200])
                self.assertIn(b"X-Frame-Options: DENY", answer)
                self.assertIn(b"Content-Type: application/json", answer)

    def test_refusals_come_before_the_body_is_read(self):
        # Each names a body that is never sent: the answer cannot wait for it.
        host = b"Host: " + self.server.host.encode() + b"\r\n"
        token = b"Authorization: Bearer " + self.server.token.encode() + b"\r\n"
        cases = [
            ("too long", b"POST /api/runs HTTP/1.1\r\n" + host + token
             + b"Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n", 413),
            ("no token", b"POST /api/runs HTTP/1.1\r\n" + host
             + b"Content-Type: application/json\r\nContent-Length: 50000\r\n\r\n", 403),
            ("foreign host", b"POST /api/runs HTTP/1.1\r\nHost: evil.example\r\n" + token
             + b"Content-Type: application/json\r\nContent-Length: 50000\r\n\r\n", 403),
        ]
        for name, data, expected in cases:
            with self.subTest(name):
                began = time.monotonic()
                self.assertEqual(raw_exchange(self.server, data)[0], expected)
                self.assertLess(time.monotonic() - began, 3.0)

    def test_one_connection_carries_several_requests(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port,
                                                timeout=WAIT_SECONDS)
        try:
            for path in ("/api/adapters", "/api/runs", "/app.js", "/api/nothing"):
                connection.request("GET", path, headers={"Host": self.server.host})
                response = connection.getresponse()
                response.read()
                self.assertEqual(response.status, 404 if path == "/api/nothing" else 200)
            connection.request("HEAD", "/api/adapters", headers={"Host": self.server.host})
            response = connection.getresponse()
            self.assertEqual((response.status, response.read()), (200, b""))
            self.assertGreater(int(response.headers["Content-Length"]), 0)
        finally:
            connection.close()


class RefreshTest(ServerTestCase):
    def test_refresh_is_a_guarded_post(self):
        adapters = self.server.get("/api/adapters")[1]
        status, refreshed, _ = self.server.post("/api/adapters/refresh")
        self.assertEqual((status, refreshed), (200, adapters))
        good = "http://" + self.server.host
        refused = [
            ("no token", {"token": False}),
            ("foreign origin", {"headers": {"Origin": "http://evil.example"}}),
            ("cross-site", {"headers": {"Origin": good, "Sec-Fetch-Site": "cross-site"}}),
        ]
        for name, options in refused:
            with self.subTest(name):
                self.assertEqual(self.server.post("/api/adapters/refresh", **options)[0], 403)
        run_id = self.server.start_run("eth0", "waitTest")
        try:
            self.server.wait_run(run_id, lambda run: run["operation"] == "Waiting")
            self.assertEqual(self.server.post("/api/adapters/refresh")[0], 409)
            # A read changes nothing, whatever it asks for: no identification under the run.
            status, read, _ = self.server.get("/api/adapters?refresh=1", token=False)
            self.assertEqual((status, read), (200, adapters))
        finally:
            self.server.post("/api/runs/%d/cancel" % run_id)
            self.server.wait_finished(run_id)

    def test_a_change_takes_exactly_application_json(self):
        cases = [
            ("application/json", True),
            ("application/json; charset=utf-8", True),
            ("Application/JSON;charset=UTF-8", True),
            ("application/json ; charset=utf-8", True),
            ("application/jsonx", False),
            ("application/json-patch", False),
            ("application/json-patch+json", False),
            ("application/jsonp; charset=utf-8", False),
            ("text/plain", False),
            ("", False),
        ]
        for content_type, taken in cases:
            with self.subTest(content_type):
                # No run 99: a body that is taken gets as far as looking for it.
                status, _, _ = self.server.request(
                    "POST", "/api/runs/99/prompt", raw=b'{"answer": "1"}',
                    headers={"Content-Type": content_type})
                self.assertEqual(status, 404 if taken else 415)


if __name__ == "__main__":
    unittest.main()
