"""What clients can make the real daemon log: the token in no line, not even cut; engine messages logged."""
import os
import re
import signal
import unittest

from daemon_fixture import TOKEN, Daemon, decode_reply, plain_message, request, write_token_file
from http_raw import exchange
from test_documents import CONVERSION_SETUP
from test_http_guards import SyslogReceiver, address_lines, get_request


def token_runs(text, token=TOKEN, run=8):
    """The runs of eight characters of the token (any case) that text holds."""
    lower = text.lower()
    return sorted({token[i:i + run] for i in range(len(token) - run + 1) if token[i:i + run] in lower})


class TokenAtTheCut(unittest.TestCase):
    """A value that ends with the token shows no eight of its characters in a row, wherever the cut falls."""

    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon(extra=CONVERSION_SETUP)
        # Without --svcmode the lines go to the console (standard output) as well.
        cls.daemon.command = [a for a in cls.daemon.args() if not a.startswith("--svcmode")]
        cls.daemon.start()

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def console(self):
        with open(self.daemon.output.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_no_run_of_the_token_in_the_file_the_console_or_the_log_xml(self):
        d = self.daemon
        befores = list(range(200, 271, 7)) + [227, 256, 262, 270]
        for i, before in enumerate(befores):
            pad = "P" * before
            # A path and a query that end with it, percent-encoded in the query.
            status, _ = d.http(f"/{pad}{TOKEN}?x={pad}{''.join('%%%02X' % ord(c) for c in TOKEN)}")
            self.assertEqual(status, 404)
            # A document id, and tagged bytes that are no request, from an address each so that no
            # refusal is only counted.
            request(d.tcp_port, plain_message("GETDOCEXT", [("DOCID", (pad + TOKEN).encode())]))
            source = f"127.0.42.{i + 1}"
            request(d.tcp_port, (pad + TOKEN).encode(), source=source)
            request(d.tcp_port, f"<NOSUCH>{pad}{TOKEN}</NOSUCH>".encode(), source=f"127.0.43.{i + 1}")
        d.wait_log("127.0.43.%d" % len(befores))
        d.wait_until(lambda: "127.0.43.%d" % len(befores) in self.console(), "the console to show the last line")
        status, xml = d.http("/ZOGETLOGXML")
        self.assertEqual(status, 200)
        for name, text in (("log file", d.log()), ("console", self.console()), ("log xml", xml.decode("utf-8"))):
            with self.subTest(name):
                self.assertEqual(token_runs(text), [], name)
                # The values are there, with the token masked where the cut left room for it (the
                # console shows the first 146 characters of a line).
                self.assertIn("P" * 90 if name == "console" else "P" * 200 + "***c7a4", text)
        log = d.log()
        self.assertIn("instance token is ***c7a4", log)
        self.assertRegex(log, r"docid=P{200}\*\*\*c7a4")
        self.assertRegex(log, r"which are no tagged request: P{64}\.\.\.")

    def test_a_cut_console_line_keeps_whole_escapes(self):
        # Lines of escapes (a carriage return is four characters, \x0D) whose cut falls at every position
        # of an escape.
        d = self.daemon
        for pad in range(80, 90):
            request(d.tcp_port, b"<NOSUCH>" + b"P" * pad + b"\r" * 20 + b"</NOSUCH>", source=f"127.0.46.{pad}")
        d.wait_until(lambda: "127.0.46.89" in self.console(), "the console to show the last line")
        lines = [line for line in self.console().splitlines() if "127.0.46." in line]
        self.assertTrue(any(line.endswith("...") and "\\x0D" in line for line in lines), "\n".join(lines))
        for line in lines:
            self.assertIsNone(re.search(r"\\(?!x[0-9A-F]{2})", line), line)

    def test_an_engine_message_is_logged(self):
        request(self.daemon.tcp_port, plain_message("CREATEDOCEXT", [
            ("IDXTITLE", b"converted"), ("OBJ(txt)", b"some text"), ("CREATEPDF", b"true"),
            ("CONVERSIONSCHEME", b"ToPdf")]))
        self.daemon.wait_log("engine message: converted 1 file(s)")


class WrittenAsTheDaemonMakesIt(unittest.TestCase):
    """An engine's line breaks are written out, and a token with letters beyond ASCII is masked once the daemon
    has upper-cased it."""
    TOKEN_BEYOND_ASCII = "k\u00e412345\u00f667890\u00b5\u00ffxyz\u0161\u00e9"  # a Windows-1252 text

    @classmethod
    def setUpClass(cls):
        failing = tuple(v + ";FailCode=600;FailMessage=first\\r\\nsecond" if v == "Conversion=CREATEPDF" else v
                        for v in CONVERSION_SETUP)
        cls.daemon = Daemon(extra=failing)
        cls.daemon.command = [f"--instancetoken={cls.TOKEN_BEYOND_ASCII}" if a.startswith("--instancetoken=") else a
                              for a in cls.daemon.args()]
        cls.daemon.start()

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def test_an_engines_line_break_is_written_out(self):
        kind, parts = decode_reply(request(self.daemon.tcp_port, plain_message("CREATEDOCEXT", [
            ("IDXTITLE", b"fails"), ("OBJ(txt)", b"some text"), ("CREATEPDF", b"true"),
            ("CONVERSIONSCHEME", b"ToPdf")])))
        self.assertNotEqual(dict(parts).get("Result"), "OK")
        self.daemon.wait_log("create document failed (")
        failed = [line for line in self.daemon.log().splitlines() if "create document failed (" in line]
        self.assertEqual(len(failed), 1, failed)
        self.assertIn("(600 - first\\x0D\\x0Asecond)", failed[0])

    def test_an_upper_cased_token_beyond_ascii_is_masked(self):
        token = self.TOKEN_BEYOND_ASCII
        request(self.daemon.tcp_port, f"<{token}><a=1></{token}>".encode("cp1252"), source="127.0.45.1")
        self.daemon.wait_log("127.0.45.1")
        log = self.daemon.log()
        self.assertIn("unknown command ***yz\u0161\u00e9 - the request is not answered", log)
        for form in (token, token.upper(), "K\u00c412345\u00d667890"):
            self.assertNotIn(form[2:10], log)
            self.assertNotIn(form[2:10].lower(), log)


def summed(lines, address):
    """The refusals the summaries of an address count, and the lines of those summaries."""
    marker = f" more request(s) from {address} refused within a minute"
    found = [line for line in lines if marker in line]
    return sum(int(line.split(": ", 1)[1].split(" ", 1)[0]) for line in found), found


class TaggedRefusals(unittest.TestCase):
    """What a client of the tagged port can repeat at will keeps to a bound per address, as HTTP refusals do."""

    def setUp(self):
        self.syslog = SyslogReceiver()
        self.daemon = Daemon(extra=self.syslog.settings(2)).start()

    def tearDown(self):
        self.syslog.close()
        self.daemon.stop()

    def test_five_thousand_refused_connections_write_a_few_lines_and_a_count(self):
        d, source = self.daemon, "127.0.44.1"
        kinds = [b"garbage", b"<NOSUCH><a=1></NOSUCH>", b"<CREATEDOCEXT", b"<GETBLOB><missing.pdf></GETBLOB>"]
        for i in range(5000):
            self.assertEqual(request(d.tcp_port, kinds[i % len(kinds)], source=source), b"")
        # A well-formed request that fails for a reason of its own is logged every time.
        for _ in range(3):
            request(d.tcp_port, plain_message("GETDOCEXT", [("DOCID", b"no-such-document")]), source=source)
        d.wait_until(lambda: d.log().count("error during getdocext") == 3, "the three archive errors")
        # Stopped, the daemon sums what is left of the minute.
        d.process.send_signal(signal.SIGTERM)
        self.assertEqual(d.wait_exit(), 0)
        self.syslog.holds("")
        # The lines of the flood, not those of the start's port probe from 127.0.0.1.
        refusals = (b"unable to read from socket (the client closed the connection after", b"unknown command",
                    b"Cannot open file", source.encode())
        datagrams = [x for x in self.syslog.received if any(r in x for r in refusals)]
        lines = [line for line in address_lines(d.log(), source) if "error during getdocext" not in line
                 and "<GETDOCEXT>" not in line and "docid=no-such-document" not in line]
        print(f"5,000 refused connections of four kinds from one address: {len(lines)} log lines, "
              f"{len(datagrams)} syslog datagrams", flush=True)
        # The first (bytes that are no request: no request line) and the summary.
        self.assertEqual(len(lines), 2, "\n".join(lines))
        count, summaries = summed(lines, source)
        self.assertEqual(len(summaries), 1, "\n".join(lines))
        for kind in ["unreadable tagged request(s)", "tagged request(s) with an unknown command",
                     "GETBLOB request(s) for a file the temp folder does not hold"]:
            self.assertIn(kind, summaries[0])
        refusal_lines = [line for line in lines if line not in summaries and "debug....." not in line]
        self.assertEqual(len(refusal_lines) + count, 5000, "\n".join(lines))
        self.assertLessEqual(len(datagrams), len(lines))
        self.assertTrue(any(b"more request(s)" in x for x in datagrams))

    def test_a_zero_byte_in_a_blob_name_is_written_out_and_the_reason_kept(self):
        d = self.daemon
        with open(d.temp + "report.pdf", "wb") as f:
            f.write(b"kept")
        self.assertEqual(request(d.tcp_port, b"<GETBLOB><report.pdf\0xyz></GETBLOB>", source="127.0.44.2"), b"")
        d.wait_log(f'Cannot open file "{d.temp}report.pdf\\x00xyz". A blob is named by one plain file name of the '
                   'temp folder, without a separator, ".." or a control character)')
        with open(d.temp + "report.pdf", "rb") as f:
            self.assertEqual(f.read(), b"kept")

    def test_a_blob_name_that_leaves_the_temp_folder_is_refused_as_such_not_as_missing(self):
        d = self.daemon
        token = os.path.join(d.root, "cfg", "zostowgatesrv-1.token")
        write_token_file(token)  # a file that exists, beside the temp folder
        name = os.path.relpath(token, d.temp)
        self.assertEqual(request(d.tcp_port, f"<GETBLOB><{name}></GETBLOB>", source="127.0.44.3"), b"")
        d.wait_log(f'internal server error (EFOpenError - Cannot open file "{d.temp}{name}". A blob is named by one '
                   'plain file name of the temp folder, without a separator, ".." or a control character)')


class HttpRefusalSummaries(unittest.TestCase):
    def test_a_summary_names_the_refused_shutdowns(self):
        daemon = Daemon(accept_external=True).start()
        try:
            port, source, own = daemon.http_port, "127.0.97.1", f"127.0.0.1:{daemon.http_port}"
            self.assertEqual(exchange(port, get_request("/", "evil.example"), source=source)[0], 403)
            for _ in range(1000):
                self.assertEqual(exchange(port, get_request("/ZOSHUTDOWN?AuthCode=wrong", own), source=source)[0], 401)
            daemon.process.send_signal(signal.SIGTERM)
            self.assertEqual(daemon.wait_exit(), 0)
            lines = address_lines(daemon.log(), source)
            self.assertIn(f"1000 more request(s) from {source} refused within a minute: 1000 unauthorized shutdown "
                          "request(s)", "\n".join(lines))
            self.assertLessEqual(len(lines), 3, "\n".join(lines))
        finally:
            daemon.stop()


if __name__ == "__main__":
    unittest.main()
