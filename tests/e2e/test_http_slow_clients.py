"""The real daemon's HTTP interface keeps serving its operator while slow clients hang on."""
import http.client
import selectors
import socket
import sys
import threading
import time
import unittest

from daemon_fixture import TOKEN, Daemon

SLOW_CLIENTS = 300
HOLD_SECONDS = 30
LINE_EVERY_SECONDS = 2
PROBES = 5


class SlowClients:
    """Connections from 127.0.0.1 that each send a request head one header line every LINE_EVERY_SECONDS
    and never end it. One the daemon closes is opened again, so that `count` stay open throughout."""

    def __init__(self, port, count):
        self.port, self.count = port, count
        self.selector = selectors.DefaultSelector()
        self.stopping = threading.Event()
        self.reopened = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def open(self, index):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        s.setblocking(False)
        self.selector.register(s, selectors.EVENT_READ, index)
        return s

    def reopen(self, index):
        s = self.sockets[index]
        if s is not None:
            self.selector.unregister(s)
            s.close()
        self.sockets[index] = None
        if not self.stopping.is_set():
            try:
                self.sockets[index] = self.open(index)
                self.reopened += 1
            except OSError:  # the daemon is gone: it was shut down
                pass

    def __enter__(self):
        self.sockets = [self.open(i) for i in range(self.count)]
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.thread.join(timeout=30)
        for s in self.sockets:
            if s is not None:
                s.close()
        self.selector.close()

    def run(self):
        line, next_line = 0, time.monotonic() + LINE_EVERY_SECONDS
        while not self.stopping.is_set():
            for key, _ in self.selector.select(timeout=0.2):
                try:
                    closed = key.fileobj.recv(4096) == b""
                except BlockingIOError:
                    closed = False
                except OSError:
                    closed = True
                if closed:
                    self.reopen(key.data)
            if time.monotonic() >= next_line:
                line, next_line = line + 1, next_line + LINE_EVERY_SECONDS
                for index, s in enumerate(self.sockets):
                    try:
                        if s is not None:
                            s.send(b"X-Slow-%d: %d\r\n" % (line, index))
                    except OSError:
                        self.reopen(index)


def get(port, path, timeout):
    """(status, seconds) of one GET from 127.0.0.1 on a fresh connection."""
    started = time.monotonic()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request("GET", path)
        response = connection.getresponse()
        response.read()
        return response.status, time.monotonic() - started
    finally:
        connection.close()


class SlowHttpClients(unittest.TestCase):
    def test_status_page_and_shutdown_answer_while_slow_clients_hang_on(self):
        daemon = Daemon().start()
        try:
            with SlowClients(daemon.http_port, SLOW_CLIENTS) as slow:
                started = time.monotonic()
                seconds = []
                for probe in range(1, PROBES + 1):
                    time.sleep(max(0.0, started + probe * HOLD_SECONDS / (PROBES + 1) - time.monotonic()))
                    status, took = get(daemon.http_port, "/", timeout=5)
                    seconds.append(took)
                    self.assertEqual(status, 200)
                    self.assertLess(took, 1.0, f"GET / took {took:.3f} s with {SLOW_CLIENTS} slow clients")
                time.sleep(max(0.0, started + HOLD_SECONDS - time.monotonic()))
                print(f"GET / with {SLOW_CLIENTS} slow clients: " + ", ".join(f"{s * 1000:.1f} ms" for s in seconds) +
                      f"; slow connections reopened after the daemon closed them: {slow.reopened}", file=sys.stderr)
                self.assertEqual(get(daemon.http_port, f"/ZOSHUTDOWN?AuthCode={TOKEN}", timeout=5)[0], 200)
                self.assertEqual(daemon.wait_exit(), 0)
            self.assertIn("external shutdown request", daemon.log())
        finally:
            daemon.stop()


if __name__ == "__main__":
    unittest.main()
