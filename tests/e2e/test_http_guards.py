"""The real daemon's HTTP interface against a hostile web page and a flood of refused requests, over raw sockets:
only requests whose Host names the daemon are served (a page that rebinds its own name to 127.0.0.1 reaches
nothing), answers carry the browser security headers, and neither refused requests nor the values of tagged
requests can fill the disk with log lines."""
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import unittest
import urllib.parse
from collections import Counter

from daemon_fixture import BASICS, TEST_BUSLOGIC, TOKEN, Daemon, plain_message, request
from http_raw import exchange

HTTP_NODE = "/norvo/Software/Basics/HTTP"
PUBLIC_FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "daemon", "pub")
NOSNIFF = {"x-content-type-options": "nosniff"}
PAGE = {**NOSNIFF, "content-security-policy": "default-src 'self'; frame-ancestors 'none'",
        "x-frame-options": "DENY", "referrer-policy": "no-referrer"}
ADMINISTRATION = {**PAGE, "cache-control": "no-store"}


def header_fields(head):
    """Every header field of an answer's head: lower-cased name -> list of values."""
    fields = {}
    for line in head.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        fields.setdefault(name.strip().lower(), []).append(value.strip())
    return fields


def machine_names():
    """The machine's short and fully qualified host names, as hostname(1) tells them."""
    full = subprocess.run(["hostname", "-f"], capture_output=True, text=True, check=True).stdout.strip()
    return sorted({socket.gethostname().split(".")[0], full})


def get_request(path, host, extra=""):
    """The bytes of a GET naming host; None: an HTTP/1.0 request without Host."""
    head = f"GET {path} HTTP/1.0\r\n" if host is None else f"GET {path} HTTP/1.1\r\nHost: {host}\r\n"
    return (head + extra + "\r\n").encode()


def log_bytes(daemon):
    folder = os.path.join(daemon.root, "log")
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


class HostAndHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # 127.0.0.1 is trusted, so it needs no token: what a page rebound to it would abuse.
        cls.daemon = Daemon()
        # Names as operators write them: any case, with a port.
        cls.daemon.seed(HTTP_NODE, "AllowedHostNames", "text",
                        f"Docs.Example; status.example, withport.example:{cls.daemon.http_port} status.example.com")
        shutil.copytree(PUBLIC_FILES, os.path.join(cls.daemon.root, "sys", "pub"))  # the public folder installed
        cls.daemon.start()
        cls.port = cls.daemon.http_port

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def get(self, path, host, extra="", source="127.0.0.1"):
        """A GET naming host (None: an HTTP/1.0 request without Host)."""
        return exchange(self.port, get_request(path, host, extra), source=source)

    def test_only_requests_naming_the_daemon_are_served(self):
        # This is the class's one test with refusals from 127.0.0.1, so its first one is logged in full.
        rebound = f"rebind.example:{self.port}"
        page = f"Origin: http://{rebound}\r\nSec-Fetch-Site: same-origin\r\nReferer: http://{rebound}/\r\n"
        for path in ["/", "/ZOGETSTATUSXML", "/ZOGETLOGXML", "/ZOREFRESH?Application=page", "/ZOSHUTDOWN",
                     f"/ZOSHUTDOWN?AuthCode={TOKEN}", "/pub/zokelvansrv.css"]:
            with self.subTest(path=path):
                status, _, body, _ = self.get(path, rebound, page)
                self.assertEqual((status, body), (403, b""))
        with self.subTest("absolute target"):
            status = exchange(self.port, f"GET http://{rebound}/ZOSHUTDOWN HTTP/1.1\r\n"
                                         f"Host: 127.0.0.1:{self.port}\r\n\r\n".encode())[0]
            self.assertEqual(status, 403)
        with self.subTest("empty Host"):
            self.assertEqual(self.get("/ZOGETSTATUSXML", "")[0], 403)
        self.daemon.wait_log(f"127.0.0.1       warning...: request for another host refused - {rebound} from 127.0.0.1")

        with self.subTest("a listed name with a port, another port"):
            self.assertEqual(self.get("/", f"withport.example:{self.port + 1}")[0], 403)
        served = [f"127.0.0.1:{self.port}", "127.0.0.1", f"localhost:{self.port}", f"[::1]:{self.port}",
                  *(f"{name}:{self.port}" for name in machine_names()), f"docs.example:{self.port}", "STATUS.example",
                  f"withport.example:{self.port}", "withport.example", "status.example.com.",
                  f"status.example.com.:{self.port}", f"localhost.:{self.port}", None]
        for host in served:
            for path in ["/", "/ZOGETSTATUSXML"]:
                with self.subTest(host=host, path=path):
                    self.assertEqual(self.get(path, host)[0], 200)
        # A refresh asked under a name of the daemon runs; the log is written in order, so once its line is there
        # the rebound page's would be too, had it run.
        self.assertEqual(self.get("/ZOREFRESH?Application=operator", f"localhost:{self.port}")[0], 200)
        self.daemon.wait_log("refreshing cached objects - external trigger from operator")
        self.assertNotIn("external trigger from page", self.daemon.log())
        self.assertIsNone(self.daemon.process.poll(), "a rebound page stopped the daemon")

    def test_answers_carry_the_browser_security_headers(self):
        own = f"127.0.0.1:{self.port}"
        cases = [
            (get_request("/", own), "127.0.0.1", 200, PAGE),
            (get_request("/pub/zokelvansrv.css", own), "127.0.0.1", 200, NOSNIFF),
            (get_request("/pub/missing.css", own), "127.0.0.1", 404, ADMINISTRATION),
            (get_request("/no-such-page", own), "127.0.0.1", 404, ADMINISTRATION),
            (get_request("/ZOGETSTATUSXML", own), "127.0.0.1", 200, ADMINISTRATION),
            (get_request("/ZOGETLOGXML", own), "127.0.0.1", 200, ADMINISTRATION),
            (get_request("/ZOREFRESH", own), "127.0.0.1", 200, ADMINISTRATION),
            (get_request("/ZOGETSTATUSXML", own), "127.0.0.2", 401, ADMINISTRATION),  # not trusted
            # The server's own answers, before the daemon sees the request.
            (b"GET / HTTP/1.1\r\n\r\n", "127.0.0.1", 400, ADMINISTRATION),  # no Host
            (get_request("/", own, "Content-Length: 70000000\r\n"), "127.0.0.1", 413, ADMINISTRATION),
            (get_request("/" + "t" * 16384, own), "127.0.0.1", 414, ADMINISTRATION),
            (get_request("/", own, "X-Big: " + "v" * 8193 + "\r\n"), "127.0.0.1", 431, ADMINISTRATION),
            (get_request("/", own, "Transfer-Encoding: gzip\r\n"), "127.0.0.1", 501, ADMINISTRATION),
            (b"GET / HTTP/2.0\r\n\r\n", "127.0.0.1", 505, ADMINISTRATION),
        ]
        for data, source, status, expected in cases:
            with self.subTest(request=data.split(b"\r\n")[0], source=source, status=status):
                got, head, _, _ = exchange(self.port, data, source=source)
                self.assertEqual(got, status)
                fields = header_fields(head)
                self.assertEqual({name: fields.get(name) for name in expected},
                                 {name: [value] for name, value in expected.items()})


class HostNamesOfTheMachine(unittest.TestCase):
    def test_loopback_names_of_the_hosts_file_are_served_and_listed_names_are_read_again_at_refresh(self):
        daemon = Daemon()
        hosts = os.path.join(daemon.root, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost localhost.localdomain\n127.0.1.1 loopname.example\n10.9.9.9 elsewhere.example\n")
        # The daemon sees this file as /etc/hosts, in a mount namespace of its own.
        wrap = ["bwrap", "--dev-bind", "/", "/", "--ro-bind", hosts, "/etc/hosts", "--die-with-parent"]
        if subprocess.run([*wrap, "true"], capture_output=True).returncode != 0:
            self.skipTest("bwrap cannot bind a file over /etc/hosts here")
        daemon.command = [*wrap, *daemon.args()]
        daemon.seed(HTTP_NODE, "AllowedHostNames", "text", "kept.example, removed.example")
        daemon.start()
        try:
            port = daemon.http_port

            def status(host):
                return exchange(port, get_request("/", f"{host}:{port}"))[0]

            for host, expected in [("localhost.localdomain", 200), ("loopname.example", 200), ("kept.example", 200),
                                   ("removed.example", 200), ("added.example", 403), ("elsewhere.example", 403),
                                   ("evil.example", 403)]:
                with self.subTest(host=host):
                    self.assertEqual(status(host), expected)

            # A name added and one removed in the tree count once the configuration is refreshed.
            daemon.seed(HTTP_NODE, "AllowedHostNames", "text", "kept.example; added.example")
            self.assertEqual(exchange(port, get_request("/ZOREFRESH?Application=test", f"localhost:{port}"))[0], 200)
            refreshed = time.monotonic()
            daemon.wait_until(lambda: status("added.example") == 200 and status("removed.example") == 403,
                              "the refreshed host names", timeout=5)
            print(f"the refreshed host names were served {time.monotonic() - refreshed:.2f} s after /ZOREFRESH",
                  flush=True)
            for host, expected in [("kept.example", 200), ("localhost.localdomain", 200), ("evil.example", 403)]:
                with self.subTest(host=host, refreshed=True):
                    self.assertEqual(status(host), expected)

            # 80,000 listed names, then at once another list and a second refresh, which may come while the
            # first runs: the last list counts.
            def refresh_with(names):
                listed = os.path.join(daemon.root, "names.txt")
                with open(listed, "w") as f:
                    f.write(", ".join(names + [f"name{i}.example" for i in range(80000)]))
                daemon.seed(HTTP_NODE, "AllowedHostNames", "textfile", listed)
                self.assertEqual(exchange(port, get_request("/ZOREFRESH", f"localhost:{port}"))[0], 200)

            refresh_with(["first.example"])
            refresh_with(["second.example"])
            refreshed = time.monotonic()
            daemon.wait_until(lambda: status("second.example") == 200 and status("first.example") == 403,
                              "the last list of 80,000 names", timeout=10)
            print(f"the last of two lists of 80,000 names was served {time.monotonic() - refreshed:.2f} s after "
                  f"its /ZOREFRESH", flush=True)
            self.assertEqual(status("name79999.example"), 200)
        finally:
            daemon.stop()


class RefusalFlood(unittest.TestCase):
    def test_refused_requests_cannot_fill_the_log(self):
        daemon = Daemon().start()  # 127.0.0.1 is trusted, 127.0.0.2 is not
        try:
            daemon.wait_log("starting tcp server")
            before = log_bytes(daemon)
            path = "/" + "a" * 2047
            flood = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{daemon.http_port}\r\n\r\n".encode()
            statuses = Counter(exchange(daemon.http_port, flood, source="127.0.0.2")[0] for _ in range(5000))
            self.assertEqual(statuses, Counter({401: 5000}))
            # A tagged request whose command is 100,000 characters long is refused with a line of a few hundred.
            command = "X" * 100000
            # From an address of its own: the start's port probe was 127.0.0.1's refusal of this minute.
            self.assertEqual(request(daemon.tcp_port, f"<{command}><A=1></{command}>", source="127.0.0.3"), b"")

            # The operator stops the daemon over HTTP; that answer is an administration reply as well.
            status, head, _, _ = exchange(daemon.http_port,
                                          f"GET /ZOSHUTDOWN HTTP/1.1\r\nHost: localhost:{daemon.http_port}\r\n\r\n"
                                          .encode())
            self.assertEqual(status, 200)
            fields = header_fields(head)
            self.assertEqual({name: fields.get(name) for name in ADMINISTRATION},
                             {name: [value] for name, value in ADMINISTRATION.items()})
            self.assertEqual(daemon.wait_exit(), 0)
            grown = log_bytes(daemon) - before
            print(f"log grew by {grown} bytes for 5,000 refused requests with 2 KB paths", flush=True)
            self.assertLessEqual(grown, 1 << 20)

            log = daemon.log()
            # The first refusal is logged as before, its path cut with its length noted; the others are summed
            # (the last summary when the daemon stopped), every refusal counted once.
            self.assertRegex(log, r"127\.0\.0\.2 +debug\.+: /a{255}\.\.\. \(2049 characters\)\n")
            logged = log.count("127.0.0.2       debug.....: source is not trustworthy - request denied")
            summed = sum(int(n) for n in re.findall(r"(\d+) more request\(s\) from 127\.0\.0\.2 refused within a minute",
                                                     log))
            self.assertGreaterEqual(logged, 1)
            self.assertEqual(logged + summed, 5000)
            self.assertRegex(log, r"unknown command X{256}\.\.\. \(100000 characters\) - the request is not answered\n")
        finally:
            daemon.stop()


# What would end a line, move a terminal's cursor or reorder a line if it reached a log line as sent: CR, ESC,
# NUL, VT, FF, BS, BEL, and in UTF-8 NEL, the line and paragraph separators and the right-to-left override.
RAW_IN_NO_LINE = [b"\r", b"\x1b", b"\0", b"\x0b", b"\x0c", b"\x08", b"\x07", b"\xc2\x85", b"\xe2\x80\xa8",
                  b"\xe2\x80\xa9", b"\xe2\x80\xae"]
FORGED = "\r14.12.26 11:00:00-000 127.0.0.1       shutdown..: external shutdown request\x1b[K"
LINE_START = re.compile(rb"\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d-\d{3} ")


class HostileTextInTheLog(unittest.TestCase):
    """Text a client sends over HTTP or in a tagged request reaches the log file, the console and /ZOGETLOGXML
    written out: no raw control character, separator or bidi control, and no line that starts where a client
    wants one to."""

    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon()
        # Console lines, which a service does without, go to the daemon's standard output here.
        cls.daemon.command = [arg for arg in cls.daemon.args() if not arg.startswith("--svcmode")]
        cls.daemon.start()
        cls.daemon.wait_log("starting tcp server")

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def assert_lines_hold_no_raw_text(self, lines, where):
        for line in lines:
            for raw in RAW_IN_NO_LINE:
                self.assertNotIn(raw, line, (where, line))
            self.assertRegex(line, LINE_START, where)
            self.assertNotRegex(line, rb"^\S+ \S+ 127\.0\.0\.1 +shutdown", where)
            line.decode("utf-8")

    def test_no_client_text_starts_or_hides_a_line(self):
        port, tcp = self.daemon.http_port, self.daemon.tcp_port
        quoted = urllib.parse.quote(FORGED + "\0\x0b\x0c\x08\x07\u0085\u2028\u2029\u202e", safe="")
        # A client's own text that reads like an escape, and bytes that are no UTF-8, in a path and a query.
        for target, source, expected in [(f"/{quoted}", "127.0.0.2", 401), (f"/{quoted}", "127.0.0.1", 404),
                                         (f"/ZOREFRESH?Application={quoted}", "127.0.0.1", 200),
                                         ("/a%5Cx0Db%FF%FE", "127.0.0.1", 404),
                                         ("/ZOREFRESH?Application=%5Cx0D%0D%FF%FE", "127.0.0.1", 200)]:
            with self.subTest(target=target, source=source):
                head = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"
                self.assertEqual(exchange(port, head.encode(), source=source)[0], expected)
        # A Host of bytes that Windows-1252 leaves without a character (read as C1 controls), if the server takes
        # it at all.
        self.assertIn(exchange(port, b"GET / HTTP/1.1\r\nHost: evil\x81\x8d\x9d.example\r\n\r\n")[0], (400, 403))
        # Tagged requests are 8-bit text: C0 controls and the bytes Windows-1252 has no character for.
        hostile = FORGED.encode() + b"\x0b\x0c\x08\x07\x81\x9d"
        # The two refused ones (an unknown command, a missing file) from addresses of their own: the second
        # refusal of an address within a minute is only counted.
        for message, source in [(b"<NO" + hostile + b"><A=1></NO" + hostile + b">", "127.0.0.3"),
                                (plain_message("GETDOCEXT", [("DOCID", b"\\x0D\r")]), "127.0.0.1"),
                                (plain_message("CREATEDOCEXT", [("IDX" + hostile.decode("latin-1"), b"a\0b")]),
                                 "127.0.0.1"),
                                (plain_message("GETDOCEXT", [("DOCID", hostile)]), "127.0.0.1"),
                                (plain_message("QUERYEXT", [("ASSQ", hostile), ("MAXHITS", hostile)]), "127.0.0.1"),
                                (b"<GETBLOB><" + hostile + b"></GETBLOB>", "127.0.0.4")]:
            with self.subTest(message=message[:12]):
                request(tcp, message, source=source)
        # The log is written in order: once this request's line is there, every line before it is too.
        request(tcp, plain_message("GETDOCEXT", [("DOCID", b"last-marker")]))
        self.daemon.wait_log("docid=last-marker")

        folder = os.path.join(self.daemon.root, "log")
        written = b"".join(open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder)))
        self.assertTrue(written.endswith(b"\r\n"))
        self.assert_lines_hold_no_raw_text(written[:-2].split(b"\r\n"), "log file")
        for escaped in [b"\\x0D14.12.26 11:00:00-000 127.0.0.1       shutdown..: external shutdown request\\x1B[K",
                        b"\\xE2\\x80\\xAE", b"\\xC2\\x81\\xC2\\x9D", b"unknown command NO\\x0D14.12.26",
                        b"the value of IDX\\x0D14.12.26", b"docid=\\x0D14.12.26", b"assq = \\x0D14.12.26",
                        b"hitlimit = \\x0D14.12.26", b"EFOpenError - Cannot open file",
                        b"debug.....: /a\\x5Cx0Db\\xFF\\xFE?\r\n",
                        b"external trigger from \\x5Cx0D\\x0D\\xFF\\xFE\r\n", b"docid=\\x5Cx0D\\x0D\r\n"]:
            self.assertIn(escaped, written)
        # Every \xNN in a line is the daemon's: no backslash stands for itself.
        for line in written.split(b"\r\n"):
            self.assertNotRegex(line, rb"\\(?!x[0-9A-F]{2})", line)
        console = os.path.join(self.daemon.root, "stdout.txt")
        self.daemon.wait_until(lambda: b"docid=last-marker" in open(console, "rb").read(), "the console line")
        self.assert_lines_hold_no_raw_text(open(console, "rb").read().split(b"\n")[:-1], "console")
        status, body = self.daemon.http("/ZOGETLOGXML")
        self.assertEqual(status, 200)
        self.assertIn(b"docid=last-marker", body)
        for raw in RAW_IN_NO_LINE:
            self.assertNotIn(raw, body)


class ClientValuesInTheLog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon(extra=(BASICS, "BusLogLibrary0", "text", TEST_BUSLOGIC)).start()
        cls.daemon.wait_log("starting tcp server")

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def test_tagged_values_are_logged_cut_with_their_length(self):
        big = b"d" * 100000
        # The longest DOCID GETDOCEXT hands on: "DOCID=" and it fill its 100,000-byte buffer with the zero byte.
        docid = b"d" * 99993
        floods = [
            ("GETDOCEXT", [("DOCID", docid)], 500, "getdocext.: docid=" + "d" * 256 + "... (99993 characters)"),
            ("QUERYEXT", [("ASSQ", b"IDXA=" + big)], 200, "queryext..: assq = IDXA=" + "d" * 251 +
             "... (100005 characters), fulltext =  (hitlimit = )"),
            ("QUERYEXT", [("MAXHITS", b"9" * 100), ("FULLTEXT", big)], 200, "queryext..: assq = , fulltext = " +
             "d" * 256 + "... (100000 characters) (hitlimit = " + "9" * 32 + "... (100 characters))"),
            # Index values handed to business logic are logged one a line.
            ("CREATEDOCEXT", [("BUSLOGIC", b"testbuslogic"), ("IDXBIG", big)], 20,
             "debug.....: IDXBIG=" + "d" * 249 + "... (100007 characters)"),
        ]
        for number, (kind, parts, count, line) in enumerate(floods):
            with self.subTest(kind=kind, part=parts[-1][0]):
                before = log_bytes(self.daemon)
                message = plain_message(kind, parts)
                for _ in range(count):
                    request(self.daemon.tcp_port, message)
                # The log is written in order: once a later request's line is there, the flood's are too. A
                # document id of a normal length is logged whole.
                marker = f"marker-{number}-" + "m" * 200
                request(self.daemon.tcp_port, plain_message("GETDOCEXT", [("DOCID", marker.encode())]))
                self.daemon.wait_log(f"getdocext.: docid={marker}\n")
                grown = log_bytes(self.daemon) - before
                print(f"{count} {kind} with a {len(parts[-1][1]):,}-byte {parts[-1][0]}: the log grew by {grown} bytes",
                      flush=True)
                self.assertLessEqual(grown, count * (1 << 20) // 500)
                self.assertIn(line, self.daemon.log())
        longest = max(len(line.encode()) for line in self.daemon.log().split("\n"))
        print(f"the longest log line has {longest} bytes", flush=True)
        self.assertLessEqual(longest, 2048)

    def test_a_warning_is_not_hidden_behind_a_refusal_of_lower_severity(self):
        port = self.daemon.http_port
        own, foreign = f"127.0.0.1:{port}", f"evil.example:{port}"
        self.assertEqual(exchange(port, f"POST / HTTP/1.1\r\nHost: {own}\r\nContent-Length: 0\r\n\r\n".encode())[0],
                         405)
        first = time.monotonic()
        for _ in range(100):
            self.assertEqual(exchange(port, get_request("/ZOSHUTDOWN", foreign))[0], 403)
        self.daemon.wait_log(f"127.0.0.1       warning...: request for another host refused - {foreign} from 127.0.0.1",
                             timeout=max(0.1, first + 5 - time.monotonic()))
        print(f"the foreign host's warning was in the log {time.monotonic() - first:.2f} s after the first 403",
              flush=True)
        self.assertEqual(self.daemon.log().count("request for another host refused"), 1)
        self.assertIsNone(self.daemon.process.poll())


SYSLOG_NODE = "/norvo/Software/Basics/SysLog"


class SyslogReceiver:
    """A UDP socket on loopback standing in for a syslog server."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.setblocking(False)
        self.received = []

    def settings(self, level):
        port = self.socket.getsockname()[1]
        return (SYSLOG_NODE, "Active", "bool", "true", SYSLOG_NODE, "Server", "text", "127.0.0.1",
                SYSLOG_NODE, "Port", "int", str(port), SYSLOG_NODE, "LogLevel", "int", str(level))

    def holds(self, text):
        """Whether a datagram holding text has come (what came is kept in received)."""
        while True:
            try:
                self.received.append(self.socket.recv(65536))
            except BlockingIOError:
                return any(text.encode() in datagram for datagram in self.received)

    def close(self):
        self.socket.close()


def address_lines(log, address):
    """The log lines logged from address."""
    return [line for line in log.splitlines() if line[22:].startswith(address + " ")]


class RefusalsOfOneAddress(unittest.TestCase):
    def test_refused_shutdowns_name_the_client_and_keep_to_the_bound(self):
        syslog = SyslogReceiver()
        daemon = Daemon(accept_external=True, extra=syslog.settings(2)).start()
        try:
            daemon.wait_log("starting tcp server")
            port, source, own = daemon.http_port, "127.0.18.1", f"127.0.0.1:{daemon.http_port}"
            # A refused method (debug) first, so that the first refused shutdown, a warning, is logged in full as
            # well; then a quarter shutdowns with a wrong token, the rest refusals of the other kinds.
            kinds = [
                (get_request("/ZOSHUTDOWN?AuthCode=wrong", own), 401),
                (f"POST /ZOGETSTATUSXML HTTP/1.1\r\nHost: {own}\r\nContent-Length: 0\r\n\r\n".encode(), 405),
                (get_request("/", f"evil.example:{port}"), 403),
                (get_request(f"/ZOREFRESH?AuthCode={TOKEN}", own, "Sec-Fetch-Site: cross-site\r\n"), 403),
                (get_request("/ZOGETSTATUSXML?AuthCode=wrong", own), 404),
            ]
            order = [0 if i % 4 == 1 else 1 + (i // 4) % 4 for i in range(5000)]
            statuses = Counter(exchange(port, kinds[k][0], source=source)[0] for k in order)
            self.assertEqual(statuses, Counter(kinds[k][1] for k in order))
            self.assertEqual(statuses[401], 1250)
            daemon.wait_log(f"{source}      warning...: unauthorized shutdown request from {source}")
            daemon.wait_until(lambda: syslog.holds(f"unauthorized shutdown request from {source}"),
                              "the warning at the syslog server")
            # Stopped, the daemon sums what is left of the minute.
            daemon.process.send_signal(signal.SIGTERM)
            self.assertEqual(daemon.wait_exit(), 0)
            lines = address_lines(daemon.log(), source)
            print(f"5,000 refused requests of five kinds from one address: {len(lines)} log lines", flush=True)
            self.assertLessEqual(len(lines), 5, "\n".join(lines))
            # Every refusal is either logged in full (its request line) or counted in a summary, never both.
            logged = [line for line in lines if re.search(r"debug\.+: /", line)]
            summed = sum(int(n) for n in re.findall(rf"(\d+) more request\(s\) from {re.escape(source)} refused",
                                                     "\n".join(lines)))
            self.assertEqual(len(logged) + summed, 5000, "\n".join(lines))
            self.assertFalse([line for line in daemon.log().splitlines() if "localhost" in line and "unauthorized" in line])
        finally:
            syslog.close()
            daemon.stop()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def decoded_forms(data):
    """What a reader makes of logged bytes: the text as it stands and again after each round of decoding its percent
    escapes, its "+" and its \\xNN escapes, lower-cased."""
    text = data.decode("utf-8", "replace")
    forms = [text]
    for _ in range(4):
        text = urllib.parse.unquote_plus(text)
        text = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), text)
        forms.append(text)
    return "\n".join(forms).lower()


class TheTokenInTheLog(unittest.TestCase):
    """A client that sends the instance token in a form the daemon does not take sees it in no log line, no console
    output, no log XML and no syslog message, however it is written."""

    def test_no_form_of_the_token_is_logged(self):
        syslog = SyslogReceiver()
        daemon = Daemon(accept_external=True, extra=syslog.settings(5))
        daemon.command = [arg for arg in daemon.args() if not arg.startswith("--svcmode")]  # console on stdout
        daemon.start()
        try:
            daemon.wait_log("starting tcp server")
            port = daemon.http_port
            first = f"{ord(TOKEN[0]):02X}"
            forms = [f"x=1;AuthCode={TOKEN}", f"Auth+Code={TOKEN}", f"AUTHCODE%3D{TOKEN}", f"x=1&amp;AuthCode={TOKEN}",
                     f"x=1;AuthCode=%{first}{TOKEN[1:]}", "AuthCode%3D" + "".join(f"%{ord(c):02x}" for c in TOKEN),
                     f"x=1&amp;AuthCode={TOKEN.upper()}", f"x=%25{first}{TOKEN[1:]}", f"x=%5Cx{first}{TOKEN[1:]}",
                     f"x=%u00{first}{TOKEN[1:]}"]
            for number, form in enumerate(forms):
                with self.subTest(form=form):
                    # Refused from an address of its own (so each is the first of its address, logged in full),
                    # and an unknown path, logged every time.
                    source = f"127.0.19.{number + 1}"
                    self.assertEqual(exchange(port, get_request(f"/ZOGETSTATUSXML?{form}", f"127.0.0.1:{port}"),
                                              source=source)[0], 404)
                    self.assertEqual(exchange(port, get_request(f"/nothing?{form}", f"127.0.0.1:{port}"))[0], 404)
            for path in [f"/{TOKEN}", f"/%{first}{TOKEN[1:]}", f"/ZOREFRESH?Application={TOKEN}"]:
                exchange(port, get_request(path, f"127.0.0.1:{port}"))
            request(daemon.tcp_port, plain_message("GETDOCEXT", [("DOCID", TOKEN.encode())]))
            request(daemon.tcp_port, b"x" + TOKEN.encode(), source="127.0.19.99")
            request(daemon.tcp_port, plain_message("GETDOCEXT", [("DOCID", b"last-marker")]))
            daemon.wait_log("docid=last-marker")
            daemon.wait_until(lambda: syslog.holds("docid=last-marker"), "the last line at the syslog server")
            console = os.path.join(daemon.root, "stdout.txt")
            daemon.wait_until(lambda: b"docid=last-marker" in read_bytes(console), "the console line")
            status, log_xml = daemon.http("/ZOGETLOGXML")
            self.assertEqual(status, 200)

            folder = os.path.join(daemon.root, "log")
            written = b"".join(read_bytes(os.path.join(folder, name)) for name in sorted(os.listdir(folder)))
            masked = f"***{TOKEN[-4:]}"
            # The lines are there, the token masked in them.
            for line in [f"/nothing?x=1;AuthCode={masked}", f"/nothing?x=1&amp;AuthCode={masked}",
                         f"127.0.19.3      debug.....: /ZOGETSTATUSXML?AUTHCODE%3D{masked}",
                         f"/nothing?AuthCode%3D{masked}", f"/nothing?x={masked}\r\n", f"debug.....: /{masked}?",
                         f"external trigger from {masked}", f"docid={masked}", f"which are no tagged request: x{masked})"]:
                self.assertIn(line.encode(), written)
            for where, data in [("log file", written), ("console", read_bytes(console)),
                                ("log XML", log_xml), ("syslog", b"\n".join(syslog.received))]:
                with self.subTest(where=where):
                    self.assertIn(b"docid=", data)
                    self.assertNotIn(TOKEN, decoded_forms(data))
        finally:
            syslog.close()
            daemon.stop()


if __name__ == "__main__":
    unittest.main()
