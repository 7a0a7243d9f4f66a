"""Shared fixtures: a small HTTP server on 127.0.0.1 for the loader tests."""

import http.server
import json
import threading
import time

import pytest


class Site:
    """Documents served by path; counts the requests for each."""

    def __init__(self):
        self.documents = {}
        self.requests = {}
        self.lock = threading.Lock()
        self.base = ""
        # /stall/ answers only once `released` is set (or after 20 s), and
        # counts in `answered` the answers it gave, by path.
        self.released = threading.Event()
        self.answered = {}

    def add(self, path, document):
        self.documents[path] = document
        return self.base + path

    def count(self, path):
        with self.lock:
            return self.requests.get(path, 0)


def _handler(site):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with site.lock:
                site.requests[self.path] = site.requests.get(self.path, 0) + 1
            if self.path.startswith("/redirect/"):
                self.send_response(302)
                self.send_header("Location", self.path[len("/redirect"):])
                self.end_headers()
                return
            if self.path.startswith("/slow/"):
                time.sleep(1.5)
            if self.path.startswith("/stall/"):
                site.released.wait(20)
                with site.lock:
                    site.answered[self.path] = site.answered.get(self.path, 0) + 1
            document = site.documents.get(self.path)
            if document is None:
                self.send_response(404)
                self.end_headers()
                return
            body = document if isinstance(document, bytes) else json.dumps(document).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/ld+json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass  # a client that gave up, as some tests make it

        def log_message(self, *args):
            pass

    return Handler


@pytest.fixture(scope="session")
def site():
    """An HTTP server on a free port of 127.0.0.1, for the whole session."""
    served = Site()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _handler(served))
    served.base = f"http://127.0.0.1:{server.server_address[1]}"
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield served
    server.shutdown()
    server.server_close()
