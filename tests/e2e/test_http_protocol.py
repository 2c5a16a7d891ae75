"""The real daemon's HTTP interface over raw sockets: chunked bodies, the Host field, methods, oversized
heads, and administration paths refusing requests that a browser marks as sent from another site."""
import unittest

from daemon_fixture import TOKEN, Daemon
from http_raw import exchange

CHUNKED = b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"


class HttpProtocol(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon().start()  # 127.0.0.1 is trusted: no token needed, as on an operator's host
        cls.port = cls.daemon.http_port

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def status(self, data):
        return exchange(self.port, data)[0]

    def test_chunked_bodies_with_bare_line_feeds_or_odd_extensions_are_refused(self):
        cases = [
            (b"3;a\nxx\r\nabc\r\n0\r\n\r\n", 400, "bare LF after a size, read differently by a proxy"),
            (b"3\r\nabc\n0\r\n\r\n", 400, "bare LF after chunk data"),
            (b"0\r\nX-Trailer: 1\n\r\n", 400, "bare LF in the trailers"),
            (b"0\r\n\n", 400, "bare LF ending the trailers"),
            (b"3 ;a\r\nabc\r\n0\r\n\r\n", 400, "blank before an extension"),
            (b"3;a=\r\nabc\r\n0\r\n\r\n", 400, "extension without a value"),
            (b'3;a="b\r\nabc\r\n0\r\n\r\n', 400, "quote left open"),
            (b"3;a\rb\r\nabc\r\n0\r\n\r\n", 400, "bare CR in an extension"),
            # A well-formed body is read whole; the interface takes no POST, which is what it answers.
            (b'3;a=b;q="x;y"\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n', 405, "well formed"),
        ]
        for body, expected, note in cases:
            with self.subTest(note):
                self.assertEqual(self.status(CHUNKED + body), expected)

    def test_host_field_is_required_once_in_http_1_1(self):
        cases = [
            (b"GET / HTTP/1.1\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400),
            (b"GET / HTTP/1.0\r\nHost: a\r\nhost: b\r\n\r\n", 400),
            (b"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400),
            (b"GET / HTTP/1.0\r\n\r\n", 200),
            (b"GET / HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n", 200),
        ]
        for request, expected in cases:
            with self.subTest(request):
                self.assertEqual(self.status(request), expected)

    def test_methods_other_than_get_and_head_get_405(self):
        for method, path, expected in [("DELETE", "/ZOGETSTATUSXML", 405), ("PUT", "/", 405), ("OPTIONS", "/", 405),
                                       ("PATCH", "/ZOSHUTDOWN", 405), ("GET", "/ZOGETSTATUSXML", 200)]:
            with self.subTest(method=method, path=path):
                status, head, body, _ = exchange(self.port, f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                 "Content-Length: 0\r\n\r\n".encode())
                self.assertEqual(status, expected)
                if expected == 405:
                    self.assertIn("\r\nAllow: GET, HEAD\r\n", head)
        status, head, body, _ = exchange(self.port, b"HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertEqual((status, body), (200, b""))
        self.assertNotIn("\r\nContent-Length: 0\r\n", head)
        self.assertTrue(self.daemon.process.poll() is None)

    def test_oversized_heads_are_refused_whole(self):
        big = "v" * 8000
        eight = "".join(f"X-{i}: {big}\r\n" for i in range(8))  # each within 8 KB, together within 64 KB
        cases = [
            (f"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n{eight}X-8: {big}\r\n\r\n", 431),
            (f"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: {'v' * 8193}\r\n\r\n", 431),
            (f"GET /{'t' * 16384} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414),
            (f"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n{eight}\r\n", 200),
        ]
        for request, expected in cases:
            with self.subTest(size=len(request), expected=expected):
                self.assertEqual(self.status(request.encode()), expected)

    def test_administration_paths_refuse_requests_from_other_sites(self):
        own = f"http://127.0.0.1:{self.port}"
        host = f"Host: 127.0.0.1:{self.port}\r\n"
        marks = ["Sec-Fetch-Site: cross-site", "Sec-Fetch-Site: same-site", "Origin: http://evil.example",
                 "Origin: null", f"Origin: https://127.0.0.1:{self.port}", f"Referer: http://localhost:{self.port}/"]
        for path in ["/ZOSHUTDOWN", f"/ZOSHUTDOWN?AuthCode={TOKEN}", "/ZOREFRESH", "/ZOGETSTATUSXML", "/zogetlogxml"]:
            for mark in marks:
                with self.subTest(path=path, mark=mark):
                    self.assertEqual(self.status(f"GET {path} HTTP/1.1\r\n{host}{mark}\r\n\r\n".encode()), 403)
        self.assertIsNone(self.daemon.process.poll(), "a cross-site shutdown was obeyed")
        self.daemon.wait_log("cross-site request refused - /ZOSHUTDOWN")
        # The daemon's own pages and clients without these fields are served.
        for extra in ["", "Sec-Fetch-Site: same-origin\r\n", "Sec-Fetch-Site: none\r\n", f"Origin: {own}\r\n",
                      f"Referer: {own}/\r\n"]:
            with self.subTest(extra=extra):
                self.assertEqual(self.status(f"GET /ZOGETSTATUSXML HTTP/1.1\r\n{host}{extra}\r\n".encode()), 200)
        self.assertEqual(self.status(f"GET / HTTP/1.1\r\n{host}Sec-Fetch-Site: cross-site\r\n\r\n".encode()), 200)


if __name__ == "__main__":
    unittest.main()
