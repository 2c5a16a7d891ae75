"""What clients can make the real daemon log: the token in no line, not even cut; engine messages logged."""
import re
import subprocess
import unittest

from daemon_fixture import TOKEN, Daemon, plain_message, request
from test_documents import CONVERSION_SETUP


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

    def test_an_engine_message_is_logged(self):
        request(self.daemon.tcp_port, plain_message("CREATEDOCEXT", [
            ("IDXTITLE", b"converted"), ("OBJ(txt)", b"some text"), ("CREATEPDF", b"true"),
            ("CONVERSIONSCHEME", b"ToPdf")]))
        self.daemon.wait_log("engine message: converted 1 file(s)")


if __name__ == "__main__":
    unittest.main()
