"""Three ways to take lanprobe serve down without its token, and how the console fares.

Each attack runs against 127.0.0.1 in a thread of its own, bounded in time and in bytes:

- header flood: connections that send header lines without end (a foreign Host, no token);
- slow headers: many connections that each send one byte of their header every half second;
- chunked body: a POST with the token whose chunked body never ends.

Meanwhile a well-behaved client asks GET /api/adapters every 0.2 s on a new connection, and
the console's RSS is read from /proc/PID/status. As a program it prints, per attack, the
console's idle and peak RSS and the well-behaved client's slowest answer, so that two builds
can be compared:

    python3 tests/web/console_attacks.py --lanprobe build/lanprobe \
        --fake build/tests/web/libweb_fake_component.so
"""

import argparse
import http.client
import os
import select
import socket
import sys
import threading
import time

import console_api_test
from console_api_test import Server

PROBE_TIMEOUT = 5.0
PROBE_INTERVAL = 0.2
RSS_INTERVAL = 0.05


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=PROBE_TIMEOUT)


def status_of(reply):
    """The status code of an HTTP answer's first line; None when there is none."""
    parts = reply.split(b"\r\n", 1)[0].split()
    return int(parts[1]) if len(parts) > 1 and parts[0].startswith(b"HTTP/") else None


def read_answer(sock, seconds):
    """What the server sends within `seconds` or until it closes; b"" after a reset."""
    sock.settimeout(seconds)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            piece = sock.recv(65536)
            if not piece:
                break
            data += piece
    except OSError:
        pass
    return data


class Attack:
    """Runs `body(stop)` on a thread; `stop` is set to end it early."""

    def __init__(self, body):
        self.stop = threading.Event()
        self.result = {}
        self.error = None
        self.thread = threading.Thread(target=self._run, args=(body,), daemon=True)

    def _run(self, body):
        try:
            body(self.stop, self.result)
        except Exception as error:  # reported by the test that ran it
            self.error = error


def header_flood(server, seconds=3.0, max_bytes=24 << 20):
    """Connections that send endless header lines, one after the other."""
    line = b"X-Flood-Header-Line: " + b"f" * 9 + b"\r\n"
    batch = line * (65536 // len(line))

    def body(stop, result):
        result.update(connections=0, sent=0, statuses=[])
        deadline = time.monotonic() + seconds
        while not stop.is_set() and time.monotonic() < deadline and result["sent"] < max_bytes:
            result["connections"] += 1
            sock = connect(server.port)
            try:
                sock.sendall(b"GET /api/adapters HTTP/1.1\r\nHost: evil.example:%d\r\n"
                             % server.port)
                while (not stop.is_set() and time.monotonic() < deadline
                       and result["sent"] < max_bytes):
                    ready = select.select([sock], [sock], [], 1.0)
                    if ready[0]:
                        break  # the server answered
                    if ready[1]:
                        result["sent"] += sock.send(batch)
                result["statuses"].append(status_of(read_answer(sock, 2.0)))
            except OSError:
                result["statuses"].append(None)
            finally:
                sock.close()

    return Attack(body)


def slow_headers(server, connections=40, seconds=3.0, hold=14.0):
    """`connections` connections that each send a byte of header every 0.5 s. They run for at
    least `seconds`; then until the server has closed every one, or `hold` has passed."""
    start = b"GET /api/adapters HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Slow: " % server.port

    def body(stop, result):
        socks = []
        opened = time.monotonic()
        result.update(opened=0, closed_after=[])
        try:
            for _ in range(connections):
                sock = connect(server.port)
                sock.setblocking(False)
                sock.send(start)
                socks.append(sock)
            result["opened"] = len(socks)
            open_socks = list(socks)
            while not stop.is_set() and open_socks:
                elapsed = time.monotonic() - opened
                if elapsed > hold:
                    break
                for sock in list(open_socks):
                    closed = False
                    try:
                        if select.select([sock], [], [], 0)[0]:
                            closed = True  # an answer or the end: either way, held no more
                        else:
                            sock.send(b"s")
                    except OSError:
                        closed = True
                    if closed:
                        result["closed_after"].append(time.monotonic() - opened)
                        open_socks.remove(sock)
                if elapsed > seconds and not open_socks:
                    break
                stop.wait(0.5)
            result["still_open"] = len(open_socks)
        finally:
            for sock in socks:
                sock.close()

    return Attack(body)


def chunked_body(server, seconds=4.0, max_bytes=64 << 20, token=True):
    """A POST /api/runs whose chunked body goes on until the server answers."""
    chunk = b"10000\r\n" + b" " * 0x10000 + b"\r\n"

    def body(stop, result):
        result.update(sent=0, status=None)
        sock = connect(server.port)
        try:
            head = (b"POST /api/runs HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                    b"Transfer-Encoding: chunked\r\n" % server.host.encode())
            if token:
                head += b"Authorization: Bearer %s\r\n" % server.token.encode()
            sock.sendall(head + b"\r\n")
            deadline = time.monotonic() + seconds
            try:
                while (not stop.is_set() and time.monotonic() < deadline
                       and result["sent"] < max_bytes):
                    readable, writable, _ = select.select([sock], [sock], [], 1.0)
                    if readable:
                        break
                    if writable:
                        result["sent"] += sock.send(chunk)
                if result["sent"] >= max_bytes:
                    sock.sendall(b"0\r\n\r\n")
            except OSError:
                pass
            result["status"] = status_of(read_answer(sock, 10.0))
        finally:
            sock.close()

    return Attack(body)


class Watch:
    """The well-behaved client and the RSS sampler, for as long as an attack runs."""

    def __init__(self, server):
        self.server = server
        self.pid = server.proc.pid
        self.answers = []  # (status or None, seconds)
        self.peak_rss = 0
        self.idle_rss = 0

    def settle(self):
        """The idle RSS, after the page and the adapters have been asked for once."""
        for path in ("/", "/api/adapters", "/api/catalog"):
            self.server.get(path, token=False)
        time.sleep(0.3)
        self.idle_rss = rss_kib(self.pid)
        self.peak_rss = self.idle_rss

    def _probe(self):
        began = time.monotonic()
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port,
                                                timeout=PROBE_TIMEOUT)
        try:
            connection.request("GET", "/api/adapters", headers={"Host": self.server.host})
            response = connection.getresponse()
            response.read()
            status = response.status
        except (OSError, http.client.HTTPException):
            status = None
        finally:
            connection.close()
        self.answers.append((status, time.monotonic() - began))

    def _probe_until(self, done):
        while not done.is_set():
            self._probe()
            done.wait(PROBE_INTERVAL)

    def during(self, attack, min_seconds=1.0, max_seconds=60.0):
        """Runs `attack` to its end, probing and sampling all along."""
        done = threading.Event()
        prober = threading.Thread(target=self._probe_until, args=(done,), daemon=True)
        attack.thread.start()
        prober.start()
        began = time.monotonic()
        while attack.thread.is_alive() or time.monotonic() - began < min_seconds:
            try:
                self.peak_rss = max(self.peak_rss, rss_kib(self.pid))
            except OSError:
                break
            if time.monotonic() - began > max_seconds:
                attack.stop.set()
            time.sleep(RSS_INTERVAL)
        attack.thread.join(timeout=30)
        done.set()
        prober.join(timeout=PROBE_TIMEOUT + 5)

    @property
    def slowest(self):
        return max((seconds for _, seconds in self.answers), default=None)

    @property
    def answered(self):
        return [seconds for status, seconds in self.answers if status == 200]


ATTACKS = {
    "header flood": lambda server: header_flood(server),
    "slow headers": lambda server: slow_headers(server),
    "chunked body": lambda server: chunked_body(server),
}


def describe(result):
    """What an attack saw, in a few words."""
    if "statuses" in result:
        statuses = sorted(set(result["statuses"]), key=str)
        return "%d connections, %.1f MB sent, answers %s" % (
            result["connections"], result["sent"] / (1 << 20), statuses)
    if "closed_after" in result:
        closed = result["closed_after"]
        return "%d connections, %d closed by the server (last after %s), %d still open" % (
            result["opened"], len(closed), "%.1f s" % max(closed) if closed else "-",
            result.get("still_open", 0))
    return "%.1f MB sent, answer %s" % (result["sent"] / (1 << 20), result["status"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lanprobe", required=True, help="the lanprobe to start")
    parser.add_argument("--fake", required=True, help="the stand-in component to load")
    parser.add_argument("--sysroot", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "several"))
    arguments = parser.parse_args()
    console_api_test.LANPROBE = os.path.abspath(arguments.lanprobe)
    console_api_test.FAKE = os.path.abspath(arguments.fake)
    print("| attack | idle RSS | peak RSS | well-behaved answers | slowest answer | attack saw |")
    print("|---|---|---|---|---|---|")
    for name, make in ATTACKS.items():
        server = Server(env={"LANPROBE_SYSROOT": arguments.sysroot}).start()
        try:
            watch = Watch(server)
            watch.settle()
            attack = make(server)
            watch.during(attack)
            slowest = watch.slowest
            print("| %s | %.1f MB | %.1f MB | %d of %d | %s | %s |" % (
                name, watch.idle_rss / 1024, watch.peak_rss / 1024, len(watch.answered),
                len(watch.answers), "none" if slowest is None else "%.2f s" % slowest,
                describe(attack.result)))
            sys.stdout.flush()
        finally:
            server.stop()


if __name__ == "__main__":
    main()
