"""Scrapes the console as Prometheus does, for tests that run it inside a network namespace:
reads a JSON list of requests ({address, port, host, method, path, headers}) on stdin and
prints a JSON list of answers ({status, headers, body}). Each request is bounded in time."""

import http.client
import json
import sys

TIMEOUT_SECONDS = 10


def scrape(address, port, host, method="GET", path="/metrics", headers=None):
    connection = http.client.HTTPConnection(address, port, timeout=TIMEOUT_SECONDS)
    try:
        connection.request(method, path, headers=dict({"Host": host}, **(headers or {})))
        response = connection.getresponse()
        body = response.read().decode(errors="replace")
        return {"status": response.status, "headers": dict(response.headers), "body": body}
    finally:
        connection.close()


if __name__ == "__main__":
    json.dump([scrape(**request) for request in json.load(sys.stdin)], sys.stdout)
