"""Hostile PDFs sent to the real daemon for stamping, on the way in (CREATEDOCEXT) and out (GETDOCEXT): each
gets a reply, the daemon stays up within its memory, and an ordinary PDF is still stamped afterwards. A stamp
helper taken over by such a PDF (a stand-in in its place) gets nothing back to the daemon but a regular file
within the bounds."""
import base64
import fcntl
import os
import re
import resource
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from daemon_fixture import (BASICS, SANITIZED, Daemon, FolderEntries, HostMemoryGroup, decode_reply, memory_kib,
                            plain_message, request)
from test_documents import make_pdf

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
sys.path.insert(0, SUPPORT)
import hostile_pdfs  # noqa: E402

MISBEHAVING = os.path.join(SUPPORT, "misbehaving_converter.py")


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


def commands_below(pid):
    """The command lines of the processes below pid."""
    commands = []
    for child in descendants_of(pid):
        try:
            with open(f"/proc/{child}/cmdline", "rb") as f:
                commands.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended meanwhile
    return commands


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
            # The answer names the cause, as the log line does.
            self.assertRegex(result.get("Message", ""), r"^error during pdf stamping \(.+\)$", result)
            self.daemon.wait_log(result["Message"])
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


# The misbehaving stand-in's cases (misbehaving_converter.py), what it points at, the requests that meet it
# and the refusal the log line "error during pdf stamping (...)" gives.
BOUND_MB = 384  # MaxConverterOutputMB: below its default so the table writes less, above the sandbox's /tmp
TIME_SECONDS_WAY_BACK = 20
BOTH = ("CREATEDOCEXT", "GETDOCEXT")
REFUSALS = [
    ("symlink", "secret", BOTH, "stamp helper's output is a symbolic link, not a file"),
    ("symlink", "token", ("CREATEDOCEXT",), "stamp helper's output is a symbolic link, not a file"),
    ("hardlink", None, ("CREATEDOCEXT",), "stamp helper's output has 2 names (hard links), not one"),
    ("fifo", None, BOTH, "stamp helper's output is a FIFO, not a file"),
    ("socket", None, ("CREATEDOCEXT",), "stamp helper's output is a socket, not a file"),
    ("bigwrite", None, ("CREATEDOCEXT",), f"stamp helper wrote a file larger than {BOUND_MB} MB and was stopped"),
    ("bigwrite-quiet", None, ("CREATEDOCEXT",), f"stamp helper's output is larger than {BOUND_MB} MB"),
    ("sparse", None, BOTH, f"stamp helper wrote a file larger than {BOUND_MB} MB and was stopped"),
]
# Room above the free-space floor while the table runs: far more than the output bound, so the bound and not
# the floor cuts the big writes even while tests running beside this one spool a request of 1.5 GB.
ROOM_MB = 4096


def free_mb(folder):
    return shutil.disk_usage(folder).free >> 20


class WayBack(unittest.TestCase):
    """The real daemon and sandbox with a stand-in in the stamp helper's place (beside a copy of the daemon,
    where the daemon looks for it) that misbehaves as each PDF tells it."""

    @classmethod
    def setUpClass(cls):
        cls.floor_mb = free_mb(tempfile.gettempdir()) - ROOM_MB
        if cls.floor_mb < 512:
            raise unittest.SkipTest(f"SKIPPED LOUDLY: the temp folder's disk has less than {ROOM_MB + 512} MB free")
        cls.daemon = daemon = Daemon(token_file=True)
        programs = os.path.join(daemon.root, "bin")
        os.makedirs(programs)
        daemon.program = shutil.copy2(daemon.program, os.path.join(programs, "zostowgatesrv"))
        shutil.copy2(MISBEHAVING, os.path.join(programs, "zostamphelper"))
        daemon.seed(BASICS, "MinFreeTempMB", "int", str(cls.floor_mb),
                    BASICS, "MaxConverterOutputMB", "int", str(BOUND_MB),
                    BASICS, "StampTimeLimit", "int", str(TIME_SECONDS_WAY_BACK))
        # A variable only the daemon's own environment holds.
        cls.variable = "ZO_DAEMON_ONLY_" + secrets.token_hex(8).upper()
        daemon.env[cls.variable] = "daemon-only-value"
        # A file only its owner (root, or the daemon's user) may read, and the instance token's file.
        cls.secret = os.path.join(daemon.root, "root-only.txt")
        with open(os.open(cls.secret, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("root-only " + secrets.token_hex(16) + "\n")
        cls.targets = {"secret": cls.secret, "token": daemon.token_file}
        daemon.start()

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def send(self, message, timeout=120):
        kind, parts = decode_reply(request(self.daemon.tcp_port, message, timeout=timeout))
        self.assertEqual(kind, "RESULT")
        return dict(parts)

    def creation(self, case, target=None, stamp=True):
        """CREATEDOCEXT of a PDF that tells the stand-in its case; with stamp, the stand-in meets it."""
        said = f"misbehave={case}" + (f" target={self.targets[target]}" if target else "")
        pdf = b"%PDF-1.4\n% " + said.encode() + b"\n%%EOF\n"
        parts = [("IDXTITLE", case.encode()), ("OBJ(pdf)#", base64.b64encode(pdf))]
        return plain_message("CREATEDOCEXT", parts + ([("STAMP", b"WAY BACK")] if stamp else []))

    def store(self, case, target=None, stamp=True):
        return self.send(self.creation(case, target, stamp))

    def fetch_stamped(self, doc_id):
        return self.send(plain_message("GETDOCEXT", [("DOCID", doc_id.encode()), ("STAMP", b"WAY BACK")]))

    def every_file(self):
        """The bytes of every file in the archive and the temp folder."""
        for folder in (self.daemon.archive, self.daemon.temp):
            for top, _, names in os.walk(folder):
                for name in names:
                    path = os.path.join(top, name)
                    if os.path.isfile(path) and not os.path.islink(path):
                        with open(path, "rb") as f:
                            yield path, f.read()

    def archived(self, doc_id):
        folder = os.path.join(self.daemon.archive, doc_id)
        [blob] = [n for n in os.listdir(folder) if n != "document.txt"]
        with open(os.path.join(folder, blob), "rb") as f:
            return f.read()

    def state_of_targets(self):
        found = {}
        for name, path in self.targets.items():
            with open(path, "rb") as f:
                found[name] = (os.stat(path).st_mode, f.read())
        return found

    def test_the_daemon_takes_back_only_a_bounded_regular_file_and_still_stops(self):
        targets_before = self.state_of_targets()
        lowest_free = []
        for case, target, ways, refusal in REFUSALS:
            for way in ways:
                with self.subTest(case=case, target=target, way=way):
                    started = time.time()
                    sampler = Sampler(lambda: free_mb(self.daemon.temp), min, free_mb(self.daemon.temp), 0.02)
                    with sampler:
                        if way == "CREATEDOCEXT":
                            reply = self.store(case, target)
                        else:
                            stored = self.store(case, target, stamp=False)
                            self.assertEqual(stored.get("Result"), "OK", stored)
                            reply = self.fetch_stamped(stored["DocId"])
                    self.assertLess(time.time() - started, TIME_SECONDS_WAY_BACK + 5)
                    lowest_free.append(sampler.value)
                    self.assertEqual(reply.get("Result"), "ERROR", reply)
                    self.assertTrue(reply.get("Message", "").startswith(f"error during pdf stamping ({refusal}"), reply)
                    self.daemon.wait_log(f"error during pdf stamping ({refusal}")
                    for name, (_, content) in targets_before.items():
                        self.assertNotIn(content.strip(), repr(reply).encode(), name)
                        for path, data in self.every_file():
                            self.assertNotIn(content.strip(), data, (name, path))
                    self.assertEqual(self.state_of_targets(), targets_before)
                    for path, data in self.every_file():
                        self.assertLessEqual(len(data), BOUND_MB << 20, path)
                    # Gone by the reply, unless a machine busy enough to hold up the sandbox for the whole
                    # time limit left it to the background.
                    self.daemon.wait_until(lambda: not [n for n in os.listdir(self.daemon.temp)
                                                        if n.startswith("zostamp-")], "the job folder to go")
                    self.assertEqual(self.store("none", stamp=False).get("Result"), "OK")
        self.assertGreaterEqual(min(lowest_free), self.floor_mb)

        # What the helper can see of the daemon, and how much its /tmp takes, comes back in the "PDF".
        probe = self.store("probe")
        self.assertEqual(probe.get("Result"), "OK", probe)
        seen = self.archived(probe["DocId"])
        # The helper's own environment; its namespace's first process lets it read no more than its command line.
        self.assertIn(b"/proc/1/cmdline: ", seen)
        self.assertIn(b"/proc/2/environ: ", seen)
        self.assertNotIn(b"/proc/1/environ: ", seen)
        self.assertNotIn(self.variable.encode(), seen)
        for folder in (self.daemon.temp, os.path.realpath(self.daemon.temp)):
            self.assertNotIn(folder.rstrip("/").encode(), seen)
        filled = self.store("tmpfill")
        self.assertEqual(filled.get("Result"), "OK", filled)
        reached = int(self.archived(filled["DocId"]).split()[-1])
        self.assertGreater(reached, 0)
        self.assertLessEqual(reached, 256 << 20)

        # A request waiting for the helper does not hold up the stop, nor does one waiting for the request lock
        # behind it: each gets its error reply with a reason.
        replies = {}

        def stamp(name):
            replies[name] = dict(decode_reply(request(self.daemon.tcp_port, self.creation("sleep"), timeout=60))[1])
        at_work = threading.Thread(target=stamp, args=("at work",))
        at_work.start()
        self.daemon.wait_until(lambda: any("python3" in command and "zostamphelper" in command
                                           for command in commands_below(self.daemon.process.pid)),
                               "the stand-in to run")
        queued = threading.Thread(target=stamp, args=("queued",))
        read_before = self.daemon.log().count("<IDXTITLE=sleep>")
        queued.start()
        self.daemon.wait_until(lambda: self.daemon.log().count("<IDXTITLE=sleep>") > read_before,
                               "the second request to wait for the lock")
        stopping = time.time()
        self.daemon.process.send_signal(signal.SIGTERM)
        self.daemon.wait_exit(timeout=10)
        self.assertLess(time.time() - stopping, 10)
        at_work.join(timeout=10)
        queued.join(timeout=10)
        self.assertEqual(replies, {"at work": {"Result": "ERROR", "Message": "error during pdf stamping (stamp helper was "
                                                                        "stopped: the program is shutting down)"},
                                   "queued": {"Result": "ERROR", "Message": "the daemon is stopping"}})
        self.assertIn("done", self.daemon.log().splitlines()[-1])


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def from_clients(send, clients, each):
    """send() from `clients` threads at once, `each` times in each: the results and how long each took."""
    results, seconds = [], []

    def client():
        for _ in range(each):
            started = time.time()
            results.append(send())
            seconds.append(time.time() - started)

    threads = [threading.Thread(target=client) for _ in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results, seconds


class Sampler:
    """The highest value of measure() while the block runs (the lowest with keep=min, starting from first),
    looked at every period seconds; a process or file that is gone meanwhile is skipped."""

    def __init__(self, measure, keep=max, first=0, period=0.01):
        self.measure, self.keep, self.value, self.period, self.running = measure, keep, first, period, False

    def __enter__(self):
        self.running = True
        self.thread = threading.Thread(target=self.sample)
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.running = False
        self.thread.join()

    def sample(self):
        while self.running:
            try:
                self.value = self.keep(self.value, self.measure())
            except (FileNotFoundError, ProcessLookupError):
                pass
            time.sleep(self.period)


REQUESTS_PER_CLIENT = 4


class StandIn:
    """The real daemon and sandbox with the misbehaving stand-in as its stamp helper, and StampTimeLimit
    STAMP_SECONDS. The temp folder is a tmpfs of the test's own, so the files the stand-in makes there by the
    hundred thousand cost the shared disk nothing."""
    STAMP_SECONDS = None
    SETTINGS = ()  # further settings of the daemon, as Daemon.seed takes them
    # False: the daemon sees no control group file system, as in a container without one, so the bounds
    # that hold without a memory group are what holds.
    MEMORY_GROUPS = True

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("SKIPPED LOUDLY: mounting a tmpfs for the temp folder needs root")
        cls.daemon = daemon = Daemon()
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m,nr_inodes=200k,mode=0700", "zo-e2e",
                                daemon.temp], capture_output=True, text=True)
        if mount.returncode != 0:
            shutil.rmtree(daemon.root, ignore_errors=True)
            raise unittest.SkipTest(f"SKIPPED LOUDLY: cannot mount a tmpfs: {mount.stderr.strip()}")
        # A class cleanup runs even where the rest of the set-up fails. The daemon's stop cannot remove the
        # root while the tmpfs is mounted in it: the root goes once the tmpfs has.
        cls.addClassCleanup(shutil.rmtree, daemon.root, ignore_errors=True)
        cls.addClassCleanup(subprocess.run, ["umount", "-l", daemon.temp], check=False)
        cls.addClassCleanup(daemon.stop)
        with_stand_in(daemon)
        daemon.seed(BASICS, "MinFreeTempMB", "int", "16", BASICS, "StampTimeLimit", "int", str(cls.STAMP_SECONDS),
                    *cls.SETTINGS)
        if not cls.MEMORY_GROUPS:
            daemon.command = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                              'mount -t tmpfs zo-no-groups /sys/fs/cgroup && exec "$@"', "sh", *daemon.args()]
        daemon.start()

    @classmethod
    def tearDownClass(cls):
        # Before the cleanups: a subclass takes the daemon's memory group away once it has stopped.
        cls.daemon.stop()

    def stamp(self, case, timeout=120, daemon=None):
        said = f"misbehave={case}"
        pdf = b"%PDF-1.4\n% " + said.encode() + b"\n%%EOF\n"
        message = plain_message("CREATEDOCEXT", [("IDXTITLE", case.encode()), ("OBJ(pdf)#", base64.b64encode(pdf)),
                                                 ("STAMP", b"WHOLE")])
        kind, parts = decode_reply(request((daemon or self.daemon).tcp_port, message, timeout=timeout))
        self.assertEqual(kind, "RESULT")
        return dict(parts)

    def archived(self, doc_id):
        folder = os.path.join(self.daemon.archive, doc_id)
        [blob] = [n for n in os.listdir(folder) if n != "document.txt"]
        with open(os.path.join(folder, blob), "rb") as f:
            return f.read()

    def said(self, reply, word):
        """The number after word in the stamped copy of an answered request."""
        self.assertEqual(reply.get("Result"), "OK", reply)
        return int(re.search(rb"(?:^|\s)" + re.escape(word) + rb"(\d+)", self.archived(reply["DocId"])).group(1))

    def job_folders(self):
        return [n for n in os.listdir(self.daemon.temp) if n.startswith("zostamp-")]

    def wait_for_the_job_folders_to_go(self, timeout=30):
        """Job folders may outlive their reply: what is left at the time limit is removed in the background."""
        self.daemon.wait_until(lambda: not self.job_folders(), "the job folders to go", timeout=timeout)


class WholeSandbox(StandIn, unittest.TestCase):
    """A stamp helper that writes into every folder it can, starts processes, nests its job folder deep and
    says things for the log: the sandbox is bounded as a whole. The time limit lies far beyond what any case
    takes on a busy machine, so each meets the bound it is about rather than the clock."""
    STAMP_SECONDS = 100

    def test_what_the_sandbox_may_write_or_start_is_bounded_together(self):
        # In memory: a read-only root, /tmp and /dev/shm of their sizes (the host's Shmem rises by 288 MiB at
        # most).
        for case in ("fill-root", "fill-tmp", "fill-shm", "fill-all"):
            with self.subTest(case=case):
                reply = self.stamp(case)
                places = {"fill-root": [b"/="], "fill-tmp": [b"/tmp="], "fill-shm": [b"/dev/shm="],
                          "fill-all": [b"/tmp=", b"/dev/shm=", b"/="]}[case]
                reached = sum(self.said(reply, place) for place in places)
                self.assertLessEqual(reached, (256 + 32) << 20)
        self.assertIn(b"userns refused", self.archived(self.stamp("userns")["DocId"]))
        # Six processes of 400 MB: their memory counts together.
        reply = self.stamp("memory")
        memory = "error during pdf stamping (stamp helper passed its memory limit (ConverterMemoryMB 2048) and was stopped)"
        self.assertEqual((reply.get("Result"), reply.get("Message")), ("ERROR", memory), reply)
        self.daemon.wait_log(memory)
        # 2,000 sleeping processes: a bound counts them (or their memory stops them first), and none is left:
        # at the reply when the helper ended, soon after it when a bound stopped them (killed at once, their
        # end may come later on a busy machine).
        pid = self.daemon.process.pid
        with Sampler(lambda: len(descendants_of(pid))) as processes:
            reply = self.stamp("processes")
            if reply.get("Result") == "OK":
                self.assertEqual(descendants_of(pid), [])
            self.daemon.wait_until(lambda: not descendants_of(pid), "the helper's processes to end")
        self.assertLessEqual(processes.value, 512)
        if reply.get("Result") == "OK":
            self.assertLess(self.said(reply, b"started "), 500)
        self.wait_for_the_job_folders_to_go()

    def test_a_deep_job_folder_goes_with_few_descriptors(self):
        pid = self.daemon.process.pid
        resident_before = memory_kib(pid, "VmRSS")
        with Sampler(lambda: open_descriptors(pid)) as descriptors:
            reply = self.stamp("deep")
            self.assertEqual(reply.get("Result"), "OK", reply)
            self.wait_for_the_job_folders_to_go()
        self.assertLessEqual(descriptors.value, 1000)
        self.assertLessEqual(memory_kib(pid, "VmRSS") - resident_before, 64 << 10)

    def test_what_the_helper_says_reaches_the_log_escaped_and_cut_and_nothing_empty_is_archived(self):
        archived = sorted(os.listdir(self.daemon.archive))
        reply = self.stamp("empty")
        self.assertEqual(reply.get("Result"), "ERROR", reply)
        self.daemon.wait_log("error during pdf stamping (stamp helper's output is empty)")
        self.assertEqual(sorted(os.listdir(self.daemon.archive)), archived)
        self.assertEqual(self.stamp("noise").get("Result"), "ERROR")
        self.daemon.wait_log("error during pdf stamping (noise\\x0Dhidden\\x1B[2J")
        folder = os.path.join(self.daemon.root, "log")
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), "rb") as f:
                for line in f.read().split(b"\r\n"):
                    self.assertNotIn(b"\r", line)
                    self.assertNotIn(b"\x1b", line)
                    self.assertLessEqual(len(line), 2048)


class TimeLimitedSandbox(StandIn, unittest.TestCase):
    """A stamp helper that leaves a writer running or fills its job folder until it is killed at a short time
    limit: nothing it started outlives the reply, which comes soon after the limit (bench/sandbox-bounds.sh
    measures the same at 10 s, and three clients of eight requests each)."""
    STAMP_SECONDS = 5

    def test_nothing_the_helper_started_outlives_its_reply(self):
        pid = self.daemon.process.pid
        reply = self.stamp("background")
        self.assertEqual(reply.get("Result"), "OK", reply)
        self.assertEqual(descendants_of(pid), [])
        self.wait_for_the_job_folders_to_go()
        replies, slowest = from_clients(lambda: self.stamp("background"), 3, REQUESTS_PER_CLIENT)
        self.assertEqual([r.get("Result") for r in replies], ["OK"] * 3 * REQUESTS_PER_CLIENT, replies)
        self.assertLess(max(slowest), self.STAMP_SECONDS + 5)
        self.wait_for_the_job_folders_to_go()
        self.assertNotIn("File too large", self.daemon.log())

    def test_a_full_job_folder_goes_without_holding_the_lock(self):
        # Processes that create files until they are killed at the time limit: the reply comes soon after
        # it, and the request lock does not wait for the folder's removal.
        queried = []

        def query():
            started = time.time()
            queried.append(request(self.daemon.tcp_port, "<QUERYEXT><ASSQ=customer=1></QUERYEXT>", timeout=60))
            queried.append(time.time() - started)

        started = time.time()
        querier = threading.Timer(1, query)
        querier.start()
        reply = self.stamp("manyfiles")
        answered = time.time() - started
        querier.join()
        self.assertEqual(reply.get("Result"), "ERROR", reply)
        self.assertLess(answered, self.STAMP_SECONDS + 5)
        self.assertTrue(queried[0].startswith(b"<RESULT>"), queried)
        self.assertLess(queried[1], self.STAMP_SECONDS + 5)
        self.daemon.wait_log(f"error during pdf stamping (stamp helper passed its time limit ({self.STAMP_SECONDS} s))")
        self.wait_for_the_job_folders_to_go(timeout=60)


class KernelMemory(StandIn, unittest.TestCase):
    """ConverterMemoryMB 256: what the helper makes the machine hold counts, however it hides it, or is refused:
    memory the kernel holds beyond the resident pages at an attack's sizes, file locks, mapped areas and the
    files they keep, and files in memory behind an unreaped zombie; with a memory group and without one,
    confined or not. Each attack is measured by what the kernel took of it (the bytes it queued), never by the
    host's free memory, which every other program moves."""
    STAMP_SECONDS = 100
    SETTINGS = (BASICS, "ConverterMemoryMB", "int", "256")
    MEMORY_LIMIT = ("error during pdf stamping (stamp helper passed its memory limit (ConverterMemoryMB 256) and was "
                    "stopped)")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The daemon and all it starts from now on are charged to a group of the test's own.
        cls.host_group = HostMemoryGroup.make()
        if cls.host_group:
            cls.host_group.add(cls.daemon.process.pid)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if cls.host_group:
            cls.host_group.remove()

    def stamp_within_memory(self, case):
        """The reply to a stamp with case, checking that a failure is the helper stopped at the memory bound:
        one more line in the log says so."""
        logged = self.daemon.log().count(self.MEMORY_LIMIT)
        reply = self.stamp(case)
        if reply.get("Result") != "OK":
            self.daemon.wait_until(lambda: self.daemon.log().count(self.MEMORY_LIMIT) > logged, self.MEMORY_LIMIT)
        return reply

    def test_socket_buffers_shared_memory_and_message_queues_are_refused_or_bounded(self):
        # Pipes lent huge pages, socket pairs at their default sizes in four processes, and pipes filled in as
        # many processes as may be, each with as many as its descriptors allow: pipes alone are left, 64 KiB
        # for each of the 64 descriptors of each of 32 processes (where the stand-in's own processes do not
        # pass the bound first).
        for case, most in (("socketbuffers", 0), ("socketpairs", 0), ("hugepipes", 0), ("pipes", 128 << 20),
                           ("shared-anon", 0), ("shared-zero", 0), ("msgqueues", 0)):
            with self.subTest(case=case):
                reply = self.stamp_within_memory(case)
                if reply.get("Result") == "OK":
                    self.assertLessEqual(self.said(reply, b"held "), most)
                self.assertEqual(self.stamp("plain").get("Result"), "OK")

    def test_file_locks_are_refused_and_mapped_areas_count(self):
        # 8 processes of 10,000 files mapped with 100 locks on each, 24 processes of 65,000 areas: the locks
        # are refused, the areas pass the bound.
        self.assertIn(b"posixlock refused EPERM ofdlock refused EPERM flock refused EPERM lease refused EPERM",
                      self.archived(self.stamp("locks")["DocId"]))
        for case in ("lockedmaps", "maps"):
            with self.subTest(case=case):
                self.assertEqual(self.stamp_within_memory(case).get("Result"), "ERROR")
                self.assertEqual(self.stamp("plain").get("Result"), "OK")

    def test_the_log_says_whether_conversions_get_memory_groups(self):
        if not self.MEMORY_GROUPS:
            self.daemon.wait_log("conversions run without memory groups: no control group file system with the "
                                 "memory controller is mounted")
        else:
            self.daemon.wait_until(
                lambda: re.search(r"conversions run (in memory groups below /|without memory groups: )",
                                  self.daemon.log()), "the line on memory groups")

    def test_what_no_converter_uses_is_refused(self):
        for case, said in (("hugepipes", b"vmsplice refused"), ("socketpairs", b"socketpair refused connect refused"),
                           ("aio", b"io_setup refused")):
            with self.subTest(case=case):
                reply = self.stamp(case)
                self.assertEqual(reply.get("Result"), "OK", reply)
                self.assertIn(said + b" held 0", self.archived(reply["DocId"]))

    def test_a_process_whose_main_thread_ended_and_file_pages_lent_to_pipes_stay_within_the_bound(self):
        # Three processes whose main thread ended hold 300 MB each in a second thread; three lend one byte of
        # every 2 MiB of a file to pipes and remove the file. What the machine held meanwhile is read from the
        # kernel's count of a group around the daemon.
        if not self.host_group:
            raise unittest.SkipTest("SKIPPED LOUDLY: no memory group can be made around the daemon")
        for case, result in (("leaderexit", "ERROR"), ("sendfilepages size=32", "OK")):
            with self.subTest(case=case):
                before = self.host_group.usage()
                with Sampler(lambda: self.host_group.usage() - before, period=0.005) as held:
                    reply = self.stamp_within_memory(case)
                self.assertEqual(reply.get("Result"), result, reply)
                if result == "OK":
                    self.assertIn(b"sendfile refused held 0", self.archived(reply["DocId"]))
                # The bound, what one look of the watch lets through, and the helper's own start.
                self.assertLess(held.value, (256 + 160) << 20)
                self.assertEqual(self.stamp("plain").get("Result"), "OK")

    def test_memory_moved_from_process_to_process_stays_within_the_bound(self):
        # Four processes of 100 MB, each forking its successor and ending every 2 ms, below a subreaper that takes in
        # the orphans; then the same carrying 8,000 mapped areas of a file with a long path, slow to list. What the
        # machine held meanwhile is read from the kernel's count of a group around the daemon.
        if not self.host_group:
            raise unittest.SkipTest("SKIPPED LOUDLY: no memory group can be made around the daemon")
        for case in ("hoppers decoy=0", "hoppers"):
            with self.subTest(case=case):
                before = self.host_group.usage()
                with Sampler(lambda: self.host_group.usage() - before, period=0.005) as held:
                    reply = self.stamp_within_memory(case)
                if reply.get("Result") == "OK":  # a machine too busy for the hoppers to grow past the bound
                    self.assertLess(held.value, 256 << 20)
                self.assertLess(held.value, (256 + 160) << 20)
                self.assertEqual(self.stamp("plain").get("Result"), "OK")

    def test_files_in_memory_count_behind_an_unreaped_zombie(self):
        self.assertEqual(self.stamp_within_memory("zombie-fill").get("Result"), "ERROR")
        self.assertEqual(self.stamp("plain").get("Result"), "OK")


class KernelMemoryWithoutGroups(KernelMemory):
    MEMORY_GROUPS = False


class KernelMemoryUnconfinedWithoutGroups(KernelMemory):
    SETTINGS = KernelMemory.SETTINGS + (BASICS, "ConverterSandbox", "bool", "false")
    MEMORY_GROUPS = False


def with_stand_in(daemon):
    """The daemon with the misbehaving stand-in as its stamp helper (beside a copy of the daemon's program)."""
    programs = os.path.join(daemon.root, "bin")
    os.makedirs(programs)
    daemon.program = shutil.copy2(daemon.program, os.path.join(programs, "zostowgatesrv"))
    shutil.copy2(MISBEHAVING, os.path.join(programs, "zostamphelper"))
    return daemon


def stand_in_below(pid, timeout=60):
    """The stand-in helper below pid once it runs: the one python3 below the daemon (running zostamphelper, or
    the program shown under another name to a helper of root's running unconfined)."""
    end = time.time() + timeout
    while time.time() < end:
        for child in descendants_of(pid):
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    words = f.read().split(b"\0")
            except (FileNotFoundError, ProcessLookupError):
                continue
            if os.path.basename(words[0]).startswith(b"python3"):
                return child
        time.sleep(0.01)
    raise AssertionError("no stand-in helper started")


def wait_until_unheld(paths, timeout=30):
    """Waits until no process holds any of the folders locked, as a job folder's owner does while it runs."""
    end = time.time() + timeout
    for path in paths:
        while True:
            try:
                fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
            except FileNotFoundError:
                break  # gone already: nobody holds it
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.time() > end:
                    raise AssertionError(f"{path} still held after {timeout} s")
            finally:
                os.close(fd)  # lets go of the lock taken
            time.sleep(0.01)


def processes_in_pid_namespace(inode):
    """The ids of the processes in the PID namespace of that inode."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat(f"/proc/{entry}/ns/pid").st_ino == inode:
                found.append(int(entry))
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            pass  # ended meanwhile, or not this machine's to look into (what runs the tests)
    return found


class Unconfined(unittest.TestCase):
    """ConverterSandbox=false: the helper runs as a plain child process, and still nothing it started (not even a
    process of its own session) outlives the reply."""

    def test_a_detached_grandchild_goes_with_the_helper(self):
        daemon = with_stand_in(Daemon(extra=(BASICS, "ConverterSandbox", "bool", "false")))
        daemon.start()
        try:
            pdf = b"%PDF-1.4\n% misbehave=detached\n%%EOF\n"
            message = plain_message("CREATEDOCEXT", [("OBJ(pdf)#", base64.b64encode(pdf)), ("STAMP", b"OPEN")])
            kind, parts = decode_reply(request(daemon.tcp_port, message, timeout=120))
            reply = dict(parts)
            self.assertEqual(reply.get("Result"), "OK", reply)
            self.assertEqual(descendants_of(daemon.process.pid), [])
            folder = os.path.join(daemon.archive, reply["DocId"])
            [blob] = [n for n in os.listdir(folder) if n != "document.txt"]
            with open(os.path.join(folder, blob), "rb") as f:
                detached, namespace = map(int, re.search(rb"detached (\d+) ns (\d+)", f.read()).groups())
            if namespace == os.stat("/proc/self/ns/pid").st_ino:
                self.assertFalse(os.path.exists(f"/proc/{detached}"))
            else:  # the pid is one of the helper's own namespace, of which nothing is left
                self.assertEqual(processes_in_pid_namespace(namespace), [])
        finally:
            daemon.stop()


class UnconfinedReach(StandIn, unittest.TestCase):
    """ConverterSandbox=false, where the system gives the helper namespaces of its own (a daemon running as root
    always can): it reaches no listener on the host's loopback, sees and signals no process but its own (neither
    this daemon nor another daemon's helper), and what it leaves in /tmp, /var/tmp and /dev/shm stays its own."""
    STAMP_SECONDS = 60
    SETTINGS = (BASICS, "ConverterSandbox", "bool", "false")

    def reached(self, case):
        """What the helper wrote for case, in a request answered OK."""
        reply = self.stamp(case)
        self.assertEqual(reply.get("Result"), "OK", reply)
        return self.archived(reply["DocId"])

    def test_the_helper_reaches_no_listener_and_sees_only_its_own_processes(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            listener.setblocking(False)
            # No socket but AF_UNIX (the filter), and no network of the host's behind it (the unit tests show each).
            self.assertIn(b"connect refused", self.reached(f"connect target={listener.getsockname()[1]}"))
            with self.assertRaises(BlockingIOError):
                listener.accept()
        # Its namespace's first process and itself; the first ignores its signals, even SIGKILL.
        self.assertEqual({int(pid) for pid in re.findall(rb"/proc/(\d+)/cmdline", self.reached("probe"))}, {1, 2})
        self.assertIn(b"init signalled still running", self.reached("killinit"))

    def test_what_the_helper_leaves_in_tmp_stays_its_own(self):
        name = f"zo-left-{secrets.token_hex(8)}"
        self.assertIn(b"left", self.reached(f"leave target={name}"))
        for folder in ("/tmp", "/var/tmp", "/dev/shm"):
            self.assertFalse(os.path.exists(os.path.join(folder, name)), folder)
        self.wait_for_the_job_folders_to_go()

    def test_the_helper_cannot_signal_this_daemon_nor_another_daemons_helper(self):
        other = with_stand_in(Daemon())
        other.seed(BASICS, "StampTimeLimit", "int", "60")
        other.start()
        def sleep():
            try:
                self.stamp("sleep", daemon=other)
            except (OSError, AssertionError):
                pass  # the daemon stops meanwhile

        sleeping = threading.Thread(target=sleep)
        try:
            sleeping.start()
            sleeper = stand_in_below(other.process.pid)
            said = self.reached(f"signal target={sleeper},{self.daemon.process.pid}")
            daemon = self.daemon.process.pid
            self.assertIn(f"signal {sleeper} refused ESRCH signal {daemon} refused ESRCH".encode(), said)
            os.kill(sleeper, 0)  # it still runs, and a process outside may signal it
        finally:
            other.stop()
            sleeping.join()


class Apart(StandIn, unittest.TestCase):
    """A helper taken over, as a daemon running as root runs it: it holds no descriptor but its standard three
    (nor do its children), walking ".." from them and from its working folder reaches no folder of the host's,
    and another conversion's running job folder, named to it, can be neither listed nor written."""
    STAMP_SECONDS = 60

    def said(self, case):
        reply = self.stamp(case)
        self.assertEqual(reply.get("Result"), "OK", reply)
        return self.archived(reply["DocId"])

    def test_the_helper_holds_no_descriptor_that_leads_out(self):
        marker = f"zo-marker-{secrets.token_hex(8)}"
        for folder in (self.daemon.temp, self.daemon.root):
            with open(os.path.join(folder, marker), "wb"):
                pass
        self.assertEqual(self.said(f"descriptors target={marker}"), b"%PDF-1.4\n% descriptors checked\n")

    def test_another_conversions_job_folder_is_out_of_reach(self):
        other = with_stand_in(Daemon())
        other.seed(BASICS, "StampTimeLimit", "int", "30", *self.SETTINGS)
        # Folders above the job folder that any user may pass: only the job folder's own owner and mode keep
        # the helper out.
        os.chmod(other.root, 0o755)
        other.start()
        sleeping = threading.Thread(target=lambda: self.stamp("sleep", daemon=other))
        try:
            sleeping.start()
            stand_in_below(other.process.pid)
            [job] = [name for name in os.listdir(other.temp) if name.startswith("zostamp-")]
            said = self.said(f"tamper target={os.path.join(other.temp, job)}")
            self.assertRegex(said, rb"tamper list refused E[A-Z]+ tamper write refused E[A-Z]+")
            self.assertFalse(os.path.exists(os.path.join(other.temp, job, "tampered")))
        finally:
            sleeping.join()
            other.stop()


class ApartUnconfined(Apart):
    SETTINGS = (BASICS, "ConverterSandbox", "bool", "false")


FIRST_CONVERTER_ID, CONVERTER_IDS = 0x70005A00, 4096


def stamp_case(daemon, case, timeout=120):
    """The reply of daemon to a stamp of a PDF that tells the stand-in its case."""
    pdf = b"%PDF-1.4\n% misbehave=" + case.encode() + b"\n%%EOF\n"
    message = plain_message("CREATEDOCEXT", [("OBJ(pdf)#", base64.b64encode(pdf)), ("STAMP", b"APART")])
    return dict(decode_reply(request(daemon.tcp_port, message, timeout=timeout))[1])


class LeasesApart(unittest.TestCase):
    """Two daemons running as root, the second in a mount namespace of its own where an empty folder of the
    test's covers /run/norvo (as in a container, or a unit with a /run of its own): its start ends nothing of the
    first's running conversion, and it never runs a conversion as the first's user id, even where the leases of
    its own /run/norvo, all held by the test but that one, leave it no other."""

    def test_a_daemon_with_a_run_of_its_own_spares_anothers_conversion_and_its_id(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("SKIPPED LOUDLY: leases are taken by root alone")
        first = with_stand_in(Daemon(extra=(BASICS, "StampTimeLimit", "int", "60")))
        second = with_stand_in(Daemon(extra=(BASICS, "StampTimeLimit", "int", "60")))
        own_run = tempfile.mkdtemp(prefix="zo-run-")
        replies, held = {}, []
        waiting = threading.Thread(target=lambda: replies.update(first=stamp_case(first, "whoami")))
        try:
            first.start()
            waiting.start()
            helper = stand_in_below(first.process.pid)
            with open(f"/proc/{helper}/status") as f:
                uid = int(re.search(r"\nUid:\t(\d+)", f.read()).group(1))
            self.assertGreaterEqual(uid, FIRST_CONVERTER_ID)
            leases = os.path.join(own_run, "converter-users")
            os.mkdir(leases, 0o700)
            _, most = resource.getrlimit(resource.RLIMIT_NOFILE)
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(most, 8192), most))
            for other in range(FIRST_CONVERTER_ID, FIRST_CONVERTER_ID + CONVERTER_IDS):
                if other != uid:
                    held.append(os.open(os.path.join(leases, f"{other}.lock"), os.O_RDWR | os.O_CREAT, 0o600))
                    fcntl.flock(held[-1], fcntl.LOCK_EX | fcntl.LOCK_NB)
            os.makedirs("/run/norvo", exist_ok=True)
            second.command = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                              'mount --bind "$0" /run/norvo && exec "$@"', own_run, *second.args()]
            second.start()
            self.assertEqual(stamp_case(second, "whoami").get("Result"), "ERROR")
            second.wait_log("error during pdf stamping (cannot lease a user id for the converter: all 4096 are in use)")
            [job] = [name for name in os.listdir(first.temp) if name.startswith("zostamp-")]
            open(os.path.join(first.temp, job, "go"), "wb").close()
            waiting.join()
            self.assertEqual(replies["first"].get("Result"), "OK", replies)
            folder = os.path.join(first.archive, replies["first"]["DocId"])
            [blob] = [n for n in os.listdir(folder) if n != "document.txt"]
            with open(os.path.join(folder, blob), "rb") as f:
                self.assertIn(b"whoami %d" % uid, f.read())
            self.assertNotIn("process(es) of conversions of ended processes ended", second.log())
        finally:
            for fd in held:
                os.close(fd)
            second.stop()
            first.stop()
            if waiting.ident:
                waiting.join()
            shutil.rmtree(own_run, ignore_errors=True)


class LeftBehind(unittest.TestCase):
    """What stopped converters leave in the temp folder: an orderly stop ends only once their job folders are
    gone, and what a kill of the daemon leaves (a running helper's job folder, the copy of a stamped file cut
    short on its way back) goes at the next start."""

    def setUp(self):
        self.daemon = with_stand_in(Daemon(extra=(BASICS, "StampTimeLimit", "int", "60")))

    def tearDown(self):
        self.daemon.stop()

    def send(self, case):
        """Sends a stamp request of case on a thread of its own, which ends with the daemon."""
        def stamp():
            pdf = b"%PDF-1.4\n% misbehave=" + case.encode() + b"\n%%EOF\n"
            try:
                request(self.daemon.tcp_port, plain_message("CREATEDOCEXT", [("OBJ(pdf)#", base64.b64encode(pdf)),
                                                                             ("STAMP", b"LEFT")]), timeout=120)
            except OSError:
                pass  # the daemon stops or is killed meanwhile
        thread = threading.Thread(target=stamp)
        thread.start()
        return thread

    def left(self, prefix):
        return [name for name in os.listdir(self.daemon.temp) if name.startswith(prefix)]

    def test_an_orderly_stop_removes_the_job_folders_first(self):
        self.daemon.start()
        sending = self.send("manyfiles")
        self.daemon.wait_until(lambda: any(len(os.listdir(os.path.join(self.daemon.temp, job))) > 1000
                                           for job in self.left("zostamp-")), "the helper's files")
        self.daemon.process.send_signal(signal.SIGTERM)
        self.daemon.process.wait(timeout=60)
        sending.join()
        self.assertEqual(self.left("zostamp-"), [])
        self.assertTrue(self.daemon.log().rstrip().endswith("done"), self.daemon.log()[-2000:])

    def test_a_start_ends_what_runs_as_a_user_id_of_a_lease_nobody_holds(self):
        # What a daemon killed while it converted may leave: a process of a leased user id, its lease gone.
        if os.geteuid() != 0:
            raise unittest.SkipTest("SKIPPED LOUDLY: leases are taken by root alone")
        uid = 0x70005A00 + secrets.randbelow(4096)
        left = subprocess.Popen(["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "sleep", "60"])
        try:
            self.daemon.start()
            self.daemon.wait_log("process(es) of conversions of ended processes ended")
            self.assertEqual(left.wait(timeout=30), -signal.SIGKILL)
        finally:
            left.kill()
            left.wait()

    def test_what_a_kill_leaves_goes_at_the_next_start(self):
        # A copy on its way back, cut short.
        self.daemon.start()
        # A copy is on its way for a moment only, which a loaded machine may let pass unseen: the request is
        # sent again until one is seen. The test sleeps until the folder gets an entry: a loop that looks
        # for it would take the processor from the helper it waits for.
        end = time.time() + 120
        caught = False
        with FolderEntries(self.daemon.temp) as entries:
            while not caught and time.time() < end:
                sending = self.send("large size=40")
                while sending.is_alive() and time.time() < end:
                    if not any(name.startswith(".~zo") for name in entries.wait(0.5)):
                        continue
                    # Held still, so the copy seen cannot reach its place before the kill.
                    self.daemon.process.send_signal(signal.SIGSTOP)
                    caught = bool(self.left(".~zo"))
                    if caught:
                        break
                    self.daemon.process.send_signal(signal.SIGCONT)
                if not caught:
                    sending.join()
        self.daemon.kill()
        sending.join()
        copies = self.left(".~zo")
        # A running helper's job folder.
        self.daemon.start()
        sending = self.send("sleep")
        stand_in_below(self.daemon.process.pid)
        self.daemon.kill()
        sending.join()
        jobs = self.left("zostamp-")
        self.assertTrue(copies and jobs, (copies, jobs, self.daemon.log()[-3000:]))
        # The killed daemon's helper holds its job folder until it has been ended, and a start removes only
        # what nobody holds.
        wait_until_unheld(os.path.join(self.daemon.temp, job) for job in jobs)
        swept = "job folder(s) and temp file(s) of ended processes removed"
        seen = self.daemon.log().count(swept)  # the second start's sweep of what the first left
        self.daemon.start()
        self.daemon.wait_log(swept, seen=seen)
        self.assertEqual(self.left(".~zo") + self.left("zostamp-"), [], (copies, jobs, self.daemon.log()[-3000:]))

if __name__ == "__main__":
    unittest.main()
