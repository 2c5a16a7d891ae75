"""Process-level tests: the real zostowgatesrv over real TCP and HTTP sockets."""
import os
import resource
import signal
import socket
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

from daemon_fixture import BASICS, TOKEN, Daemon, decode_reply, encoded_message, free_port, holder_text, port_open, request

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


class RunningDaemon(unittest.TestCase):
    """One daemon for the read-only checks: 127.0.0.1 trusted, 127.0.0.2 not, external requests accepted."""

    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon(trusted="127.0.0.1", accept_external=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def test_alive_and_server_statistics(self):
        reply = request(self.daemon.tcp_port, "<ALIVE><></ALIVE>").decode()
        self.assertRegex(reply, r"^<RESULT><Result=up and running><APPID=QZTSGWRKSRV>"
                                r"<APPNAME=NORVO STOWGATE DAEMON><UPTIME=\d+></RESULT>$")
        stat = request(self.daemon.tcp_port, "<GETSRVSTAT><></GETSRVSTAT>").decode()
        self.assertRegex(stat, r"^<RESULT><result=OK><errors=\d+><warnings=\d+><uptime=\d+><requests=\d+></RESULT>$")

    def test_query_through_the_folder_archive(self):
        doc = os.path.join(self.daemon.archive, "0123456789abcdef0123456789abcdef")
        os.makedirs(doc, exist_ok=True)
        with open(os.path.join(doc, "document.txt"), "w") as f:
            f.write("IDXCUSTOMER=4711\nIDXTITLE=Invoice\n")
        kind, parts = decode_reply(request(self.daemon.tcp_port,
                                           "<QUERYEXT><ASSQ=customer=4711><MAXHITS=10></QUERYEXT>"))
        self.assertEqual(kind, "RESULT")
        self.assertEqual(parts[0], ("Result", "TRUE"))
        self.assertEqual(parts[1], ("HEADER", "DOCID\tIDXCUSTOMER\tIDXTITLE"))
        self.assertEqual(parts[2:], [("ROW", "0123456789abcdef0123456789abcdef\t4711\tInvoice")])
        kind, parts = decode_reply(request(self.daemon.tcp_port, "<QUERYEXT><ASSQ=customer=1></QUERYEXT>"))
        self.assertEqual([name for name, _ in parts], ["Result", "HEADER"])
        self.daemon.wait_log("0 hits found")

    def test_every_error_reply_reaches_the_client_whole(self):
        # Messages holding the tag brackets and "=": a document command's reply is encoded, and so is QUERYEXT's
        # where its plain text could not carry the message. (GETBLOB has no error reply; ALIVE and GETSRVSTAT
        # cannot fail; a message holding a zero byte, which no cause here makes, is read back by a unit test.)
        doc = dict(decode_reply(request(self.daemon.tcp_port, "<CREATEDOCEXT><IDXA=1></CREATEDOCEXT>"))[1])["DocId"]
        scheme = b"a<b=c>d"
        unknown_scheme = ("conversion scheme processing failed (error loading conversion scheme definition a<b=c>d "
                          "(conversion scheme a<b=c>d not found!))")
        cases = [(encoded_message("CREATEDOCEXT", [("IDXA", b"1"), ("CREATEPDF", b"1"), ("CONVERSIONSCHEME", scheme)]),
                  "Message", unknown_scheme),
                 (encoded_message("GETDOCEXT", [("DOCID", doc.encode()), ("CREATEPDF", b"1"),
                                                ("CONVERSIONSCHEME", scheme)]), "Message", unknown_scheme),
                 (encoded_message("QUERYEXT", [("ASSQ", b"customer>4711")]), "MESSAGE",
                  "query exception (invalid query condition customer>4711)"),
                 (encoded_message("QUERYEXT", [("ASSQ", b"x=1 AND <b>")]), "MESSAGE",
                  "query exception (invalid query condition <b>)")]
        for text, part, message in cases:
            with self.subTest(request=text[:40]):
                self.assertEqual(decode_reply(request(self.daemon.tcp_port, text)),
                                 ("RESULT", [("Result", "ERROR"), (part, message)]))
        # The request script reads the query failure whole too.
        script = subprocess.run([sys.executable, os.path.join(SCRIPTS, "request.py"), "QUERYEXT", "ASSQ=customer>4711"],
                                env=dict(os.environ, ZO_TCP_PORT=str(self.daemon.tcp_port)), capture_output=True,
                                timeout=60)
        self.assertEqual((script.returncode, script.stdout.decode()),
                         (1, "Result=ERROR\nMESSAGE=query exception (invalid query condition customer>4711)\n"))

    def test_bad_and_unknown_requests_get_no_answer(self):
        # Each line says why: what came, and how the reading ended.
        closed = "the client closed the connection after"
        cases = [(b"<ALIVE><a=1></alive>garbage>",
                  f"bad request - parse error ({closed} 28 bytes, which do not end with the closing token </ALIVE>)"),
                 (b"<CREATEDOCEXT><IDXA=1",
                  f"unable to read from socket ({closed} 21 bytes, which do not end with the closing token "
                  "</CREATEDOCEXT>)"),
                 (b"garbage", f"unable to read from socket ({closed} 7 bytes, which are no tagged request: garbage)"),
                 (b"GET / HTTP/1.0\r\n\r\n",
                  f"unable to read from socket ({closed} 18 bytes, which are an HTTP request, not a tagged one: "
                  "GET / HTTP/1.0)"),
                 (b"<FROBNICATE><x=1></FROBNICATE>", "unknown command FROBNICATE - the request is not answered"),
                 (b"<GETBLOB><../stdout.txt></GETBLOB>", "internal server error (")]
        # Each from an address of its own: the second refusal of an address within a minute is only counted.
        for i, (text, logged) in enumerate(cases):
            with self.subTest(text=text):
                self.assertEqual(request(self.daemon.tcp_port, text, source=f"127.0.6.{i + 1}"), b"")
                self.daemon.wait_log(logged)
        self.assertTrue(os.path.exists(os.path.join(self.daemon.root, "stdout.txt")))
        self.assertIn(b"up and running", request(self.daemon.tcp_port, "<ALIVE><></ALIVE>"))

    def test_getblob_sends_a_temp_file_once(self):
        payload = os.urandom(100_000)
        with open(os.path.join(self.daemon.temp, "blob-e2e.bin"), "wb") as f:
            f.write(payload)
        self.assertEqual(request(self.daemon.tcp_port, "<GETBLOB><blob-e2e.bin></GETBLOB>"), payload)
        self.assertFalse(os.path.exists(os.path.join(self.daemon.temp, "blob-e2e.bin")))

    def test_status_page_and_authorisation(self):
        status, body = self.daemon.http("/")
        self.assertEqual(status, 200)
        self.assertIn(b"is up and running", body)
        cases = [("/ZOGETSTATUSXML", "127.0.0.1", 200), ("/ZOGETSTATUSXML", "127.0.0.2", 404),
                 (f"/ZOGETSTATUSXML?AuthCode={TOKEN}", "127.0.0.2", 200),
                 (f"/zogetlogxml?AuthCode=%20{TOKEN}%20", "127.0.0.2", 200),
                 (f"/ZOGETLOGXML?AuthCode={TOKEN.upper()}", "127.0.0.2", 404),
                 ("/ZOSHUTDOWN", "127.0.0.2", 401)]
        for path, source, expected in cases:
            with self.subTest(path=path, source=source):
                self.assertEqual(self.daemon.http(path, source)[0], expected)
        _, body = self.daemon.http("/ZOGETSTATUSXML")
        root = ET.fromstring(body)
        self.assertEqual(root.tag, "zoStatus")
        self.assertEqual(root.findtext("ServerName"), "NORVO STOWGATE DAEMON")
        self.assertEqual(root.findtext("InstanceId"), str(self.daemon.instance))
        self.assertNotIn(TOKEN, body.decode())
        _, logxml = self.daemon.http("/ZOGETLOGXML")
        self.assertEqual(ET.fromstring(logxml).tag, "zoStatusLog")
        self.assertNotIn(TOKEN, logxml.decode())
        self.assertNotIn(TOKEN, self.daemon.log())
        self.daemon.wait_log("unauthorized shutdown request")
        self.assertIsNone(self.daemon.process.poll())

    def test_refresh_reloads_the_base_configuration(self):
        loads = self.daemon.log().count("loading base service configuration")
        self.assertEqual(self.daemon.http("/ZOREFRESH?Application=e2e")[0], 200)
        self.daemon.wait_log("refreshing cached objects - external trigger from e2e")
        self.daemon.wait_until(lambda: self.daemon.log().count("loading base service configuration") > loads,
                               "the reload")

    def test_second_instance_with_the_same_id_says_so_and_fails(self):
        lines = self.daemon.log().count("\n")
        second = self.daemon.run_second()
        self.assertEqual(second.returncode, 3)
        self.assertEqual(second.stderr.decode().splitlines(),
                         [f"zostowgatesrv: instance id {self.daemon.instance} is already running "
                          f"({holder_text(self.daemon.process.pid)})"])
        self.assertIn(b"up and running", request(self.daemon.tcp_port, "<ALIVE><></ALIVE>"))
        self.assertNotIn("welcome to", "\n".join(self.daemon.log().splitlines()[lines + 1:]))

    def test_token_given_as_an_argument_is_blanked_in_the_argument_list(self):
        with open(f"/proc/{self.daemon.process.pid}/cmdline", "rb") as f:
            args = f.read().split(b"\0")
        self.assertIn(b"--instancetoken=" + b"*" * len(TOKEN), args)
        self.assertNotIn(TOKEN.encode(), b" ".join(args))

    def test_a_thousand_idle_connections_do_not_exhaust_the_daemon(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        idle = []
        try:
            for _ in range(1000):
                idle.append(socket.create_connection(("127.0.0.1", self.daemon.tcp_port), timeout=10))
            self.assertIn(b"up and running", request(self.daemon.tcp_port, "<ALIVE><></ALIVE>"))
        finally:
            for s in idle:
                s.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


class TokenFile(unittest.TestCase):
    def tearDown(self):
        self.daemon.stop()

    def test_token_from_a_private_file_authorises_and_never_shows(self):
        self.daemon = Daemon(accept_external=True, token_file=True).start()
        with open(f"/proc/{self.daemon.process.pid}/cmdline", "rb") as f:
            self.assertNotIn(TOKEN.encode(), f.read())
        self.assertEqual(self.daemon.http(f"/ZOGETSTATUSXML?AuthCode={TOKEN}", "127.0.0.2")[0], 200)
        self.assertEqual(self.daemon.http(f"/ZOGETSTATUSXML?AuthCode={TOKEN[:-1]}", "127.0.0.2")[0], 404)
        self.assertNotIn(TOKEN, self.daemon.log())

    def test_a_token_file_others_may_read_stops_the_start(self):
        self.daemon = Daemon(token_file=True)
        os.chmod(self.daemon.token_file, 0o644)
        run = self.daemon.run_second()
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stderr.decode().splitlines(),
                         [f'zostowgatesrv: instance token file "{self.daemon.token_file}" is open to other users '
                          "(mode 0644); allow its owner only (chmod 600)"])
        self.assertFalse(port_open(self.daemon.http_port))
        self.assertNotIn(TOKEN, self.daemon.log())


def file_holds(path, text):
    try:
        with open(path) as f:
            return text in f.read()
    except FileNotFoundError:
        return False


class Stopping(unittest.TestCase):
    def tearDown(self):
        self.daemon.stop()

    def assert_stopped_in_order(self):
        self.assertEqual(self.daemon.wait_exit(), 0)
        self.assertFalse(port_open(self.daemon.tcp_port))
        self.assertFalse(port_open(self.daemon.http_port))
        lines = [line.split(": ", 1)[-1] for line in self.daemon.log().splitlines()]
        order = ["waiting for threads", "thread TWorkThread finished", "threads finished",
                 "deallocating interfaces und buffers", "done"]
        positions = [lines.index(text) for text in order]
        self.assertEqual(positions, sorted(positions))
        self.assertEqual(lines[-1], "done")

    def test_zoshutdown_stops_in_order(self):
        self.daemon = Daemon(accept_external=True).start()
        self.assertEqual(self.daemon.http(f"/ZOSHUTDOWN?AuthCode={TOKEN}", "127.0.0.2")[0], 200)
        self.assert_stopped_in_order()
        self.assertIn("external shutdown request", self.daemon.log())

    def test_a_signal_stops_in_order_and_is_named(self):
        for sent in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sent.name):
                self.daemon = Daemon().start()
                self.addCleanup(self.daemon.stop)  # a failed round's daemon too
                self.daemon.process.send_signal(sent)
                self.assert_stopped_in_order()
                lines = [line.split(": ", 1)[-1] for line in self.daemon.log().splitlines()]
                # The probe of the start's readiness may still be logged after the signal's line.
                self.assertLess(lines.index(f"shutdown request by signal {sent.name}"), lines.index("waiting for threads"))
                self.daemon.stop()

    def test_sigterm_while_starting_stops_once_started(self):
        # The business logic library holds start-up in its initialisation while the signal arrives.
        self.daemon = Daemon(extra=(BASICS, "BusLogLibrary0", "text", os.environ["ZO_TESTBUSLOGIC"]))
        record = os.path.join(self.daemon.root, "buslog-record.txt")
        config = os.path.join(self.daemon.root, "buslog.conf")
        with open(config, "w") as f:
            f.write(f"RecordFile={record}\nInitDelayMs=2000\n")
        self.daemon.env["ZO_TESTBUSLOGIC_CONFIG"] = config
        self.daemon.start(wait=False)
        self.daemon.wait_until(lambda: file_holds(record, " 100 "), "the business logic library's initialisation")
        self.daemon.process.send_signal(signal.SIGTERM)
        self.assert_stopped_in_order()
        lines = [line.split(": ", 1)[-1] for line in self.daemon.log().splitlines()]
        # Named once the start is complete, where the stop begins.
        self.assertLess(lines.index("waiting for some work"), lines.index("shutdown request by signal SIGTERM"))
        self.assertLess(lines.index("waiting for some work"), lines.index("waiting for threads"))

    def test_missing_archive_library_ends_start_up(self):
        self.daemon = Daemon(archive_library="/nonexistent/libarchive.so").start(wait=False)
        self.assertNotEqual(self.daemon.wait_exit(), 0)
        log = self.daemon.log()
        self.assertIn("unexpected exception (archive library /nonexistent/libarchive.so not found!)", log)
        self.assertEqual(log.splitlines()[-1].split(": ", 1)[-1], "done")

    def test_offline_configuration_database_ends_start_up_at_once(self):
        self.daemon = Daemon()
        cfg = os.path.join(self.daemon.root, "cfg")
        os.makedirs(cfg)
        port = free_port()
        link = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" \
               f"Provider=PostgreSQL;Host=127.0.0.1;Port={port};Database=none;User ID=none\r\n"
        with open(os.path.join(cfg, "zosyscfg.udl"), "wb") as f:
            f.write(b"\xff\xfe" + link.encode("utf-16-le"))
        self.daemon.start(wait=False)
        self.assertEqual(self.daemon.wait_exit(timeout=120), 1)
        lines = [line.split(": ", 1)[-1] for line in self.daemon.log().splitlines()]
        # One line names the file and the server's reason; nothing is published or loaded after it.
        self.assertEqual(lines[-2].split(": connection to server")[0],
                         f"configuration database cannot be opened (the data-link file {cfg}/zosyscfg.udl names it: "
                         "cannot connect to the database")
        self.assertIn(f'port {port} failed: Connection refused', lines[-2])
        self.assertEqual(lines[-1], "done")
        self.assertEqual(lines[-3], f"configuration database is the PostgreSQL database none on 127.0.0.1 port {port} "
                                    "as user none")
        self.assertFalse([line for line in lines if line.startswith(("publishing", "unexpected", "configmanager"))])


if __name__ == "__main__":
    unittest.main()
