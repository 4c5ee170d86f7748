"""What a careless operator or an odd client gives lanprobe serve: token files it cannot use
are refused at start-up (without waiting on a FIFO), and run parameters in JSON are checked
as `lanprobe run` checks NAME=VALUE, with its messages.

A copy of the built lanprobe runs beside the stand-in component; every wait is bounded.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from console_api_test import FAKE, LANPROBE, WAIT_SECONDS, Server, ServerTestCase


class TokenFileAtStartTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(LANPROBE and FAKE, "LANPROBE_CLI and LANPROBE_WEB_FAKE must be set")
        self.dir = tempfile.mkdtemp(prefix="lanprobe-token-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def serve(self, token_file):
        """lanprobe serve with the token file: (exit status, stderr), bounded in time."""
        server = Server()
        try:
            result = subprocess.run(
                [os.path.join(server.dir, "lanprobe"), "serve", "--listen", "127.0.0.1:0",
                 "--token-file", token_file],
                cwd=server.dir, env=server.env, capture_output=True, timeout=WAIT_SECONDS,
                text=True)
        finally:
            shutil.rmtree(server.dir, ignore_errors=True)
        return result.returncode, result.stderr

    def token_file(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, 0o600)
        return path

    def test_a_token_a_cookie_cannot_carry_is_refused(self):
        for token in ("a-station-token;of-some-length", 'a-station-token"of-some-length',
                      "a-station-token,of-some-length", "a-station-token\\of-some-length"):
            with self.subTest(token=token):
                status, errors = self.serve(self.token_file("token", token + "\n"))
                self.assertEqual(status, 2, errors)
                self.assertIn("which a cookie cannot carry", errors)

    def test_only_a_regular_file_is_read_and_a_fifo_does_not_hold_the_start(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo, 0o600)
        cases = [(fifo, "is a FIFO, not a regular file"),
                 (self.dir, "is a directory, not a regular file"),
                 ("/dev/zero", "is a device, not a regular file"),
                 (self.token_file("big", "a-station-token-of-some-length\n" + "#" * 8192),
                  "is larger than 4096 bytes")]
        for path, message in cases:
            with self.subTest(path=path):
                started = time.monotonic()
                status, errors = self.serve(path)
                self.assertEqual(status, 2, errors)
                self.assertIn(message, errors)
                # Refused at once, not after a time-out of its own (generous for slow builds).
                self.assertLess(time.monotonic() - started, WAIT_SECONDS / 2)


class RunParametersTest(ServerTestCase):
    def refusal(self, parameters, **extra):
        status, reply, _ = self.server.post("/api/runs", dict(
            device="eth0", test="passTest", parameters=parameters, **extra))
        self.assertEqual(status, 400, reply)
        return reply["error"]

    def test_parameters_are_refused_with_the_command_lines_words(self):
        range_error = "is out of range: please enter a value between 1 and 10"
        cases = [
            ({"count": 18446744073709551615}, "count=18446744073709551615 " + range_error),
            ({"count": -1}, "count=-1 " + range_error),
            ({"count": "-1"}, "count=-1 " + range_error),
            ({"note=x": "1"}, "'note=x' cannot be a parameter name"),
            ({"note": True}, "the value must be a string or a whole number, not true or false"),
            ({"note": None}, "the value must be a string or a whole number, not null"),
            ({"note": {"a": 1}}, "the value must be a string or a whole number, not an object"),
            ({"note": "\u00e9" * 1025}, "the value is longer than 1024 characters"),
        ]
        for parameters, message in cases:
            with self.subTest(parameters=str(parameters)[:40]):
                self.assertIn(message, self.refusal(parameters))
        self.assertIn("from 0 to 5", self.refusal({}, retries=18446744073709551615))
        # Bytes that are no UTF-8 never reach the component.
        body = b'{"device": "eth0", "test": "passTest", "parameters": {"note": "caf\xc3"}}'
        self.assertEqual(self.server.request("POST", "/api/runs", raw=body)[0], 400)
        self.assertEqual(self.run_count(), 0)

    def test_a_thousand_and_twenty_four_accented_characters_are_taken(self):
        note = "\u00e9" * 1024
        run_id = self.server.start_run("eth0", "passTest", {"note": note, "count": 10})
        run = self.server.wait_finished(run_id)
        self.assertEqual(run["result"]["verdict"], "passed")
        self.assertIn("note=" + note + ";", run["result"]["output"])


if __name__ == "__main__":
    unittest.main()
