"""Hostile PDFs sent to the real daemon for stamping, on the way in (CREATEDOCEXT) and out (GETDOCEXT): each
gets a reply, the daemon stays up within its memory, and an ordinary PDF is still stamped afterwards."""
import base64
import os
import subprocess
import sys
import threading
import time
import unittest

from daemon_fixture import BASICS, SANITIZED, Daemon, decode_reply, memory_kib, plain_message, request
from test_documents import make_pdf

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import hostile_pdfs  # noqa: E402


# The CPU limit, not the wall time, ends the hostile files here, however busy the machine is. Under the
# sanitizers an ordinary file needs more than a second of CPU on a busy machine.
CPU_SECONDS = 4 if SANITIZED else 1
TIME_SECONDS = 60
# How each file ends the stamp helper, by engine; None: the file is refused or stamped, either way a
# plain reply.
CRASH = "stamp helper ended by signal (SIGSEGV)"
CPU_LIMIT = f"stamp helper passed its CPU time limit ({CPU_SECONDS} s)"
EXPECTED_END = {
    ("aes256-without-oe", ""): CRASH,
    ("aes256-without-oe", "AMYUNI"): CRASH,
    ("nested-dictionaries-deep", ""): CRASH,
    ("nested-dictionaries-deep", "AMYUNI"): CRASH,
    ("nested-dictionaries", ""): CPU_LIMIT,
    ("nested-dictionaries", "AMYUNI"): CPU_LIMIT,
    ("far-first-object", "AMYUNI"): CPU_LIMIT,
}
GIB_KB = 1 << 20


def children_of(pid):
    """The ids of the processes whose parent is pid."""
    children = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                # pid (comm) state ppid ...: the command may hold blanks and parentheses, the last ")" ends it.
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    children.append(int(entry))
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile
    return children


def descendants_of(pid):
    """The ids of the processes below pid: its children, theirs, and so on."""
    found, waiting = [], children_of(pid)
    while waiting:
        child = waiting.pop()
        found.append(child)
        waiting += children_of(child)
    return found


def helper_of(pid, timeout=60):
    """The first process below pid once it runs the stamp helper (before its exec it is a copy of the
    daemon, with the daemon's descriptors); it runs in the sandbox, below bubblewrap's processes."""
    end = time.time() + timeout
    while time.time() < end:
        for child in descendants_of(pid):
            try:
                if os.readlink(f"/proc/{child}/exe").endswith("/zostamphelper"):
                    return int(child)
            except (FileNotFoundError, PermissionError):
                pass
        time.sleep(0.01)
    raise AssertionError("no stamp helper started")


class HostileStamping:
    """The cases, run against a daemon with the stamp engine ENGINE ("" is the default imaging engine)."""
    ENGINE = ""

    @classmethod
    def setUpClass(cls):
        extra = (BASICS, "StampCpuTimeLimit", "int", str(CPU_SECONDS), BASICS, "StampTimeLimit", "int",
                 str(TIME_SECONDS), BASICS, "StampSize", "int", "40", BASICS, "StampRotation", "int", "0")
        if cls.ENGINE:
            extra += (BASICS, "StampEngine", "text", cls.ENGINE)
        cls.daemon = Daemon(extra=extra).start()

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def send(self, message):
        kind, parts = decode_reply(request(self.daemon.tcp_port, message, timeout=120))
        self.assertEqual(kind, "RESULT")
        return dict(parts)

    def create(self, pdf, stamp):
        parts = [("IDXTITLE", b"hostile"), ("OBJ(pdf)#", base64.b64encode(pdf))]
        return self.send(plain_message("CREATEDOCEXT", parts + ([("STAMP", stamp)] if stamp else [])))

    def assert_answered(self, result, kind):
        self.assertIn(result.get("Result"), ("OK", "ERROR"), result)
        if result["Result"] == "ERROR":
            self.assertEqual(result.get("Message"), "error during pdf stamping", result)
        end = EXPECTED_END.get((kind, self.ENGINE))
        if end:
            self.assertEqual(result["Result"], "ERROR", result)
        self.assertIn(b"up and running", request(self.daemon.tcp_port, "<ALIVE><></ALIVE>"))
        return end

    def test_the_helper_has_only_its_job_and_its_limits(self):
        pdf = hostile_pdfs.KINDS["nested-dictionaries"]()
        replies = []
        sender = threading.Thread(target=lambda: replies.append(self.create(pdf, b"HOSTILE")))
        sender.start()
        try:
            helper = helper_of(self.daemon.process.pid)
            try:
                targets = [os.readlink(f"/proc/{helper}/fd/{fd}") for fd in os.listdir(f"/proc/{helper}/fd")]
                with open(f"/proc/{helper}/limits") as f:
                    limits = f.read()
                namespaces = {kind: (os.readlink(f"/proc/{helper}/ns/{kind}"), os.readlink(f"/proc/self/ns/{kind}"))
                              for kind in ("mnt", "net", "pid", "ipc")}
            except FileNotFoundError:
                self.skipTest("the helper ended before it was looked at")
        finally:
            sender.join()
        # No socket and no file of the installation but the job's own: what the helper opens itself (its
        # libraries' data) lies elsewhere.
        root = os.path.realpath(self.daemon.root) + "/"
        job_folder = os.path.realpath(self.daemon.temp) + "/zostamp-"
        for target in targets:
            self.assertFalse(target.startswith("socket:"), targets)
            self.assertFalse(target.startswith(root) and not target.startswith(job_folder), targets)
        memory = (512 << 20) + 8 * len(pdf)
        if SANITIZED:
            # Its shadow memory fits no address-space limit, so such builds go without one.
            memory = "unlimited"
        self.assertRegex(limits, rf"Max address space\s+{memory}\s+{memory}\s+bytes")
        self.assertRegex(limits, rf"Max cpu time\s+{CPU_SECONDS}\s+{CPU_SECONDS + 1}\s+seconds")
        self.assertRegex(limits, r"Max core file size\s+0\s+0\s+bytes")
        # The sandbox: files, network, processes and IPC of its own.
        for kind, (helpers, ours) in namespaces.items():
            self.assertNotEqual(helpers, ours, kind)
        self.assertEqual(replies[0].get("Result"), "ERROR", replies)

    def test_every_hostile_pdf_gets_a_reply_and_the_daemon_stays_up(self):
        pid = self.daemon.process.pid
        peak_before = memory_kib(pid, "VmHWM")
        for kind, build in hostile_pdfs.KINDS.items():
            pdf = build()
            with self.subTest(kind=kind, way="CREATEDOCEXT"):
                end = self.assert_answered(self.create(pdf, b"HOSTILE"), kind)
                if end:
                    self.daemon.wait_log(f"error during pdf stamping ({end})")
            with self.subTest(kind=kind, way="GETDOCEXT"):
                stored = self.create(pdf, None)
                self.assertEqual(stored.get("Result"), "OK", stored)
                fetched = self.send(plain_message("GETDOCEXT", [("DOCID", stored["DocId"].encode()),
                                                                ("STAMP", b"HOSTILE")]))
                self.assert_answered(fetched, kind)
        lines = [line for line in self.daemon.log().splitlines() if "error during pdf stamping (stamp helper" in line]
        self.assertTrue(lines)
        for line in lines:
            self.assertIn("127.0.0.1", line)
        self.assertIsNone(self.daemon.process.poll())
        self.assertLess(memory_kib(pid, "VmHWM") - peak_before, GIB_KB)
        # Every job cleaned up after itself: no job folder, no helper left running.
        self.assertEqual([n for n in os.listdir(self.daemon.temp) if n.startswith("zostamp-")], [])
        self.assertEqual(children_of(pid), [])

        # An ordinary PDF is still stamped on every page.
        ordinary = make_pdf(os.path.join(self.daemon.root, "ordinary.pdf"), 2)
        result = self.create(ordinary, b"CONFIDENTIAL")
        self.assertEqual(result.get("Result"), "OK", result)
        folder = os.path.join(self.daemon.archive, result["DocId"])
        archived = [os.path.join(folder, n) for n in os.listdir(folder) if n != "document.txt"]
        self.assertEqual(len(archived), 1)
        self.assertEqual(subprocess.run(["qpdf", "--check", archived[0]], capture_output=True).returncode, 0)
        pages = subprocess.run(["pdftotext", archived[0], "-"], capture_output=True, check=True).stdout.split(b"\f")
        stamped = [page for page in pages if page.strip()]
        self.assertEqual(len(stamped), 2)
        for page in stamped:
            self.assertIn(b"CONFIDENTIAL", page.replace(b"\n", b"").replace(b" ", b""))


class ImagingEngine(HostileStamping, unittest.TestCase):
    ENGINE = ""


class ComponentEngine(HostileStamping, unittest.TestCase):
    ENGINE = "AMYUNI"


if __name__ == "__main__":
    unittest.main()
