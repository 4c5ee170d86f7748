"""lanprobe serve under attack from a client without the token, on 127.0.0.1.

During a header flood, forty slow-header connections and an endless chunked body, a
well-behaved client still gets GET /api/adapters answered, the console's memory stays near
its idle size, and the attack gets its answer (431, a closed connection, 413). The RSS bound
is left out in sanitizer builds (LANPROBE_SANITIZED), whose allocators keep freed memory.
"""

import os
import unittest

from console_api_test import FAKE, LANPROBE, Server
from console_attacks import PROBE_TIMEOUT, Watch, chunked_body, header_flood, slow_headers

SANITIZED = os.environ.get("LANPROBE_SANITIZED", "") not in ("", "0", "OFF")
# "A few tens of MB" above the idle size; the console needs far less.
RSS_GROWTH_LIMIT_KIB = 32 * 1024
# The console closes a request that has not arrived whole after 10 s.
REQUEST_DEADLINE = 10.0


class AttackTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(LANPROBE and FAKE, "LANPROBE_CLI and LANPROBE_WEB_FAKE must be set")
        self.server = Server().start()
        self.watch = Watch(self.server)
        self.watch.settle()

    def tearDown(self):
        self.assertEqual(self.server.stop(), 0)

    def assert_console_held(self):
        watch = self.watch
        self.assertGreater(len(watch.answers), 0)
        self.assertEqual([a for a in watch.answers if a[0] != 200], [],
                         "the well-behaved client went unanswered (status, seconds)")
        self.assertLess(watch.slowest, PROBE_TIMEOUT)
        if not SANITIZED:
            growth = watch.peak_rss - watch.idle_rss
            self.assertLess(growth, RSS_GROWTH_LIMIT_KIB,
                            "RSS grew from %d to %d KiB" % (watch.idle_rss, watch.peak_rss))

    def run_attack(self, attack):
        self.watch.during(attack)
        self.assertIsNone(attack.error)
        return attack.result

    def test_header_flood_is_cut_short(self):
        # A foreign Host and no token: refused either way, but only once the header is in.
        result = self.run_attack(header_flood(self.server, seconds=3.0, max_bytes=24 << 20))
        self.assert_console_held()
        self.assertIn(431, result["statuses"])

    def test_slow_headers_hold_no_worker_and_run_out_of_time(self):
        result = self.run_attack(slow_headers(self.server, connections=40, seconds=3.0,
                                              hold=REQUEST_DEADLINE + 4))
        self.assert_console_held()
        self.assertEqual(result["opened"], 40)
        self.assertEqual(result["still_open"], 0)
        self.assertLess(max(result["closed_after"]), REQUEST_DEADLINE + 3)

    def test_endless_chunked_body_is_refused_413(self):
        result = self.run_attack(chunked_body(self.server, seconds=4.0, max_bytes=64 << 20))
        self.assert_console_held()
        self.assertEqual(result["status"], 413)
        self.assertLess(result["sent"], 4 << 20)
        # Without the token the change is refused before any of its body is read.
        result = self.run_attack(chunked_body(self.server, seconds=2.0, max_bytes=8 << 20,
                                              token=False))
        self.assertEqual(result["status"], 403)
        self.assertEqual(self.server.get("/api/runs")[1]["runs"], [])


if __name__ == "__main__":
    unittest.main()
