"""Process-level tests of archiving and fetching documents through the real daemon and the folder archive."""
import base64
import hashlib
import os
import re
import subprocess
import unittest

from daemon_fixture import BASICS, TOKEN, Daemon, decode_reply, encoded_message, plain_message, request

TEST_ENGINE = os.environ["ZO_TESTENGINE"]
ENGINE_NODE = "/norvo/Engines/Conversion/TestEngine"
SCHEME_NODE = "/norvo/Schemes/Conversion/ToPdf"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def make_pdf(path, pages):
    """A small real PDF with the given number of pages (each with a line of text), checked by qpdf."""
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [" + " ".join(f"{3 + 2 * i} 0 R" for i in range(pages)) + f"] /Count {pages} >>"]
    font = 3 + 2 * pages
    for i in range(pages):
        stream = f"BT /F1 24 Tf 72 700 Td (Page {i + 1} body) Tj ET"
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {4 + 2 * i} 0 R "
                       f"/Resources << /Font << /F1 {font} 0 R >> >> >>")
        objects.append(f"<< /Length {len(stream)} >>\nstream\n{stream}\nendstream")
    objects.append("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    out, offsets = b"%PDF-1.4\n", []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)
    return out


# The test engine as a conversion engine and a scheme "ToPdf" that sends every blob through it.
CONVERSION_SETUP = (
    ENGINE_NODE, "LibraryName", "text", os.path.basename(TEST_ENGINE),
    ENGINE_NODE, "LibraryHash", "md5", TEST_ENGINE,
    ENGINE_NODE, "LibraryData", "file", TEST_ENGINE,
    ENGINE_NODE, "LibraryConfig", "text", "Conversion=CREATEPDF",
    SCHEME_NODE, "Steps", "text", "Any",
    SCHEME_NODE + "/Any", "SourceExtension", "text", "*",
    SCHEME_NODE + "/Any", "ConversionEngine", "text", "TestEngine")


class Documents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon(extra=CONVERSION_SETUP + (
            # A stamp that fits the page upright, so every page shows all of it.
            BASICS, "StampSize", "int", "40", BASICS, "StampRotation", "int", "0"))
        cls.daemon.start()

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def create(self, message):
        kind, parts = decode_reply(request(self.daemon.tcp_port, message))
        self.assertEqual(kind, "RESULT")
        result = dict(parts)
        self.assertEqual(result.get("Result"), "OK", result.get("Message"))
        return result["DocId"]

    def archived_blobs(self, doc_id):
        folder = os.path.join(self.daemon.archive, doc_id)
        names = sorted(n for n in os.listdir(folder) if n != "document.txt")
        blobs = []
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                blobs.append(f.read())
        return blobs

    def fetch(self, doc_id):
        kind, parts = decode_reply(request(self.daemon.tcp_port, plain_message("GETDOCEXT", [("DOCID", doc_id.encode())])))
        self.assertEqual(parts[0], ("Result", "OK"), parts)
        return parts[1:]

    def test_blob_forms_are_archived_exactly_and_come_back_by_getblob(self):
        text = b"plain bytes without framing characters"
        binary = bytes(range(256)) * 40
        cases = [
            ("plain", "4711", plain_message("CREATEDOCEXT", [("IDXCUSTOMER", b"4711"), ("OBJ(txt)", text)]), text),
            ("hash", "4712", plain_message("CREATEDOCEXT", [("IDXCUSTOMER", b"4712"),
                                                             ("OBJ(bin)#", base64.b64encode(binary))]), binary),
            ("mime", "4713", encoded_message("CREATEDOCEXT", [("IDXCUSTOMER", b"4713"), ("OBJ(bin)", binary)]), binary),
            ("comp", "4714", encoded_message("CREATEDOCEXT", [("IDXCUSTOMER", b"4714"), ("OBJ(bin)", binary)], True),
             binary),
        ]
        for name, customer, message, expected in cases:
            with self.subTest(form=name):
                doc_id = self.create(message)
                self.assertEqual([sha256(b) for b in self.archived_blobs(doc_id)], [sha256(expected)])
                parts = self.fetch(doc_id)
                blobs = [value for key, value in parts if key.startswith("OBJ(")]
                self.assertIn(("IDXCUSTOMER", customer), parts)
                self.assertEqual(len(blobs), 1)
                temp_file = os.path.join(self.daemon.temp, blobs[0])
                self.assertTrue(os.path.exists(temp_file))
                got = request(self.daemon.tcp_port, f"<GETBLOB><{blobs[0]}></GETBLOB>")
                self.assertEqual(sha256(got), sha256(expected))
                self.assertFalse(os.path.exists(temp_file))

    def test_blob_files_are_numbered_private_and_named_without_the_token(self):
        doc_id = self.create(plain_message("CREATEDOCEXT", [("OBJ( PDF )", b"first"), ("OBJ(../x/y)", b"second")]))
        # The archive took the blob files; the copies GETDOCEXT announces carry the daemon's names too.
        with open(os.path.join(self.daemon.archive, doc_id, "document.txt")) as f:
            self.assertEqual(re.findall(r"^(OBJ\([a-z]*\))=", f.read(), re.M), ["OBJ(pdf)", "OBJ(xy)"])
        names = [value for key, value in self.fetch(doc_id) if key.startswith("OBJ(")]
        self.assertEqual(len(names), 2)
        self.assertRegex(names[0], r"^[0-9A-F]{16}-0000001-[0-9A-F]{32}\.pdf$")
        self.assertRegex(names[1], r"^[0-9A-F]{16}-0000002-[0-9A-F]{32}\.xy$")
        for name in names:
            self.assertEqual(os.stat(os.path.join(self.daemon.temp, name)).st_mode & 0o777, 0o600)
            self.assertNotIn(TOKEN.upper(), name.upper())
            request(self.daemon.tcp_port, f"<GETBLOB><{name}></GETBLOB>")

    def test_stamp_on_every_page_of_a_pdf(self):
        pdf = make_pdf(os.path.join(self.daemon.root, "in.pdf"), 3)
        doc_id = self.create(plain_message("CREATEDOCEXT", [("IDXTITLE", b"stamped"),
                                                             ("OBJ(pdf)#", base64.b64encode(pdf)),
                                                             ("STAMP", b"CONFIDENTIAL")]))
        archived = os.path.join(self.daemon.root, "archived.pdf")
        with open(archived, "wb") as f:
            f.write(self.archived_blobs(doc_id)[0])
        check = subprocess.run(["qpdf", "--check", archived], capture_output=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        pages = subprocess.run(["pdftotext", archived, "-"], capture_output=True, check=True).stdout.split(b"\f")
        stamped = [page for page in pages if page.strip()]
        self.assertEqual(len(stamped), 3)
        for page in stamped:
            self.assertIn(b"CONFIDENTIAL", page.replace(b"\n", b"").replace(b" ", b""))

    def test_createpdf_runs_the_scheme_through_the_test_engine(self):
        doc_id = self.create(plain_message("CREATEDOCEXT", [("IDXTITLE", b"converted"), ("OBJ(txt)", b"some text"),
                                                             ("CREATEPDF", b"true"), ("CONVERSIONSCHEME", b"ToPdf")]))
        blobs = self.archived_blobs(doc_id)
        self.assertEqual(len(blobs), 1)
        self.assertTrue(blobs[0].startswith(b"%PDF-"))
        self.daemon.wait_log("converting 1 blob(s) with conversion scheme ToPdf")

    def test_errors_answer_error_and_leave_nothing_half_written(self):
        before = sorted(os.listdir(self.daemon.archive)) if os.path.isdir(self.daemon.archive) else []
        cases = [
            (plain_message("CREATEDOCEXT", [("BUSLOGIC", b"nosuch"), ("OBJ(txt)", b"x")]), "business logic nosuch not found"),
            (plain_message("CREATEDOCEXT", [("OBJ(txt)", b"x"), ("CREATEPDF", b"true"),
                                            ("CONVERSIONSCHEME", b"Missing")]), "conversion scheme processing failed ("),
            (plain_message("GETDOCEXT", [("DOCID", b"00000000000000000000000000000000")]),
             "Archivelibrary returned an error ("),
        ]
        for message, expected in cases:
            with self.subTest(expected=expected):
                kind, parts = decode_reply(request(self.daemon.tcp_port, message))
                result = dict(parts)
                self.assertEqual(result.get("Result"), "ERROR")
                self.assertTrue(result.get("Message", "").startswith(expected), result)
        after = sorted(os.listdir(self.daemon.archive)) if os.path.isdir(self.daemon.archive) else []
        self.assertEqual(before, after)


class MissingStampFont(unittest.TestCase):
    def test_a_stamp_font_the_machine_lacks_is_warned_about_at_start_refresh_and_each_request(self):
        daemon = Daemon(extra=(BASICS, "StampFont", "text", "NoSuchFontXyz")).start()
        try:
            problem = (f"the StampFont NoSuchFontXyz of {BASICS} is not installed (`fc-list : family` lists the "
                       "families that are)")
            at_load = f"localhost       warning...: {problem}: PDFs are left unstamped"
            daemon.wait_log(at_load)
            self.assertEqual(daemon.http("/ZOREFRESH?Application=e2e")[0], 200)
            daemon.wait_until(lambda: daemon.log().count(at_load) == 2, "the warning of the refresh")
            pdf = make_pdf(os.path.join(daemon.root, "in.pdf"), 1)
            kind, parts = decode_reply(request(daemon.tcp_port, plain_message(
                "CREATEDOCEXT", [("OBJ(pdf)#", base64.b64encode(pdf)), ("STAMP", b"PAID")])))
            result = dict(parts)
            self.assertEqual(result["Result"], "OK", result)  # archived all the same, unstamped
            self.assertRegex(daemon.log(), re.compile(r"127\.0\.0\.1 +warning\.+: [0-9A-F]{16}-0000001-[0-9A-F]{32}\.pdf "
                                                      r"stays unstamped: " + re.escape(problem) + "$", re.M))
            folder = os.path.join(daemon.archive, result["DocId"])
            [name] = [n for n in os.listdir(folder) if n != "document.txt"]
            text = subprocess.run(["pdftotext", os.path.join(folder, name), "-"], capture_output=True, check=True).stdout
            self.assertNotIn(b"PAID", text)
        finally:
            daemon.stop()


class AlwaysConvert(unittest.TestCase):
    """AlwaysConvertInput and AlwaysConvertOutput run the default scheme without CREATEPDF, each on its own way."""

    def archive_and_fetch(self, convert_input, convert_output):
        """(archived bytes, fetched bytes) of a text blob through a daemon with the given switches."""
        daemon = Daemon(extra=CONVERSION_SETUP + (
            BASICS, "DefaultConversionScheme", "text", "ToPdf",
            BASICS, "AlwaysConvertInput", "bool", "true" if convert_input else "false",
            BASICS, "AlwaysConvertOutput", "bool", "true" if convert_output else "false"))
        daemon.start()
        try:
            kind, parts = decode_reply(request(daemon.tcp_port, plain_message(
                "CREATEDOCEXT", [("IDXTITLE", b"always"), ("OBJ(txt)", b"plain text in")])))
            result = dict(parts)
            self.assertEqual(result.get("Result"), "OK", result)
            folder = os.path.join(daemon.archive, result["DocId"])
            archived = [n for n in os.listdir(folder) if n != "document.txt"]
            self.assertEqual(len(archived), 1)
            with open(os.path.join(folder, archived[0]), "rb") as f:
                stored = f.read()
            kind, parts = decode_reply(request(daemon.tcp_port, plain_message(
                "GETDOCEXT", [("DOCID", result["DocId"].encode())])))
            self.assertEqual(parts[0], ("Result", "OK"), parts)
            blobs = [value for key, value in parts if key.startswith("OBJ(")]
            self.assertEqual(len(blobs), 1)
            return stored, request(daemon.tcp_port, f"<GETBLOB><{blobs[0]}></GETBLOB>")
        finally:
            daemon.stop()

    def test_input_only(self):
        stored, fetched = self.archive_and_fetch(True, False)
        self.assertTrue(stored.startswith(b"%PDF-"))
        self.assertEqual(sha256(fetched), sha256(stored))

    def test_output_only(self):
        stored, fetched = self.archive_and_fetch(False, True)
        self.assertEqual(stored, b"plain text in")
        self.assertTrue(fetched.startswith(b"%PDF-"))


class BusinessLogic(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon(extra=(BASICS, "BusLogLibrary0", "text", os.environ["ZO_TESTBUSLOGIC"]))
        self.record = os.path.join(self.daemon.root, "buslog-record.txt")
        config = os.path.join(self.daemon.root, "buslog.conf")
        with open(config, "w") as f:
            f.write(f"RecordFile={self.record}\nName= Rewriter \nModValue=IDXCUSTOMER=9999\n")
        self.daemon.env["ZO_TESTBUSLOGIC_CONFIG"] = config
        self.daemon.start()

    def tearDown(self):
        self.daemon.stop()

    def test_calls_come_in_order_and_rewrite_the_index_values(self):
        kind, parts = decode_reply(request(self.daemon.tcp_port, plain_message(
            "CREATEDOCEXT", [("BUSLOGIC", b"rewriter"), ("IDXCUSTOMER", b"4711"), ("IDXEMPTY", b""),
                             ("OBJ(txt)", b"body")])))
        result = dict(parts)
        self.assertEqual(result.get("Result"), "OK", result)
        with open(os.path.join(self.daemon.archive, result["DocId"], "document.txt")) as f:
            stored = f.read()
        self.assertIn("IDXCUSTOMER=9999", stored)
        self.assertNotIn("4711", stored)
        with open(self.record) as f:
            calls = [line.rstrip("\n") for line in f]
        startup = [c.split(" ", 2)[1] for c in calls[:4]]
        self.assertEqual(startup, ["100", "200", "250", "250"])
        request_calls = [" ".join(c.split(" ", 2)[1:]) for c in calls[4:]]
        self.assertEqual(request_calls, ["150 ", "200 IDXCUSTOMER=4711", "200 IDXEMPTY=", "500 ", "330 ", "340 0",
                                         f"200 DocId={result['DocId']}", "600 "])
        self.daemon.wait_log("business logic name is rewriter")


if __name__ == "__main__":
    unittest.main()
