"""A real zostowgatesrv in a throw-away installation: registry, data and temp folders, free ports."""
import base64
import ctypes
import fcntl
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import urllib.error
import urllib.request
import zlib

DAEMON = os.environ["ZO_DAEMON"]
SEED = os.environ["ZO_CONFIG_SEED"]
FOLDER_ARCHIVE = os.environ["ZO_FOLDERARCHIVE"]
TEST_BUSLOGIC = os.environ["ZO_TESTBUSLOGIC"]

BASICS = "/norvo/Software/norvo Stowgate/Basics"
ARCLIB = "/norvo/Software/norvo Stowgate/ArcLibConfig"
TOKEN = "5f0c2a9e41d84b7c9e3a61f2d0b8c7a4"


# Ports handed to the daemons of tests lie below the kernel's range for outgoing connections, so no
# client socket of another test takes one between the choice and the daemon's bind, and each is locked
# for the life of the test process that chose it (a lock file per port), so tests running side by side
# never choose the same.
PORT_RANGE = (20000, 32000)
PORT_LOCKS = os.path.join(tempfile.gettempdir(), "zo-test-ports")
_held_ports = []


def free_port():
    """A TCP port no other test holds and nothing listens on, kept for this process."""
    os.makedirs(PORT_LOCKS, exist_ok=True)
    rng = random.SystemRandom()
    for _ in range(1000):
        port = rng.randrange(*PORT_RANGE)
        fd = os.open(os.path.join(PORT_LOCKS, str(port)), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            with socket.socket() as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                s.bind(("0.0.0.0", port))
        except OSError:
            os.close(fd)
            continue
        _held_ports.append(fd)
        return port
    raise AssertionError(f"no free port in {PORT_RANGE}")


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def request(port, text, source="127.0.0.1", timeout=30):
    """Sends one tagged request, closes the sending side (so a malformed request is not waited on for the
    daemon's 60 s) and returns every byte the daemon sends before it closes."""
    with socket.socket() as s:
        s.settimeout(timeout)
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(text if isinstance(text, bytes) else text.encode("latin-1"))
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            data = s.recv(65536)
            if not data:
                return b"".join(chunks)
            chunks.append(data)


def unread_by(port, client):
    """Bytes the client sent that the daemon listening on port has not read yet: what the client's socket
    still holds plus what waits in the receive queue of the daemon's end (/proc/net/tcp)."""
    unsent = struct.unpack("i", fcntl.ioctl(client, termios.TIOCOUTQ, b"\0" * 4))[0]
    local = f"0100007F:{port:04X}"
    remote = f"0100007F:{client.getsockname()[1]:04X}"
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == local and fields[2] == remote:
                return unsent + int(fields[4].split(":")[1], 16)
    return unsent


def mount_small_tmpfs(folder, size):
    """Mounts a tmpfs of size (a mount option: "48m") on folder, only its owner's, as the small file system of a test
    of a fill; skips the test loudly where that cannot be done."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("SKIPPED LOUDLY: mounting a tmpfs for the temp folder needs root")
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", folder],
                           capture_output=True, text=True)
    if mount.returncode != 0:
        raise unittest.SkipTest(f"SKIPPED LOUDLY: cannot mount a tmpfs: {mount.stderr.strip()}")


class FolderEntries:
    """The names of the entries made in a folder (inotify), as they are made."""
    IN_CREATE, IN_MOVED_TO, IN_NONBLOCK, IN_CLOEXEC = 0x100, 0x80, 0o4000, 0o2000000

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.fd, os.fsencode(folder), self.IN_CREATE | self.IN_MOVED_TO) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"inotify_add_watch {folder}")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        os.close(self.fd)

    def wait(self, timeout):
        """The names made since the last call, waiting up to timeout seconds for the first."""
        select.select([self.fd], [], [], timeout)
        try:
            events = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        names, at = [], 0
        while at < len(events):
            length = int.from_bytes(events[at + 12:at + 16], sys.byteorder)  # struct inotify_event
            names.append(events[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace"))
            at += 16 + length
        return names


class DaemonTest(unittest.TestCase):
    """A test that may start a daemon (self.daemon) and mount a small file system for it (self.mounted): the
    daemon is stopped after the test, the file system taken away and the daemon's root removed."""

    def setUp(self):
        self.daemon = None
        self.mounted = None

    def tearDown(self):
        if self.daemon is not None:
            self.daemon.stop()
        if self.mounted:
            subprocess.run(["umount", self.mounted], check=False)
            shutil.rmtree(self.daemon.root, ignore_errors=True)


def plain_message(kind, parts):
    return f"<{kind}>".encode() + b"".join(b"<" + name.encode() + b"=" + value + b">" for name, value in parts) + \
        f"</{kind}>".encode()


def encoded_message(kind, parts, compress=False):
    body = b""
    for name, value in parts:
        entry = name.encode() + b"=" + value
        if compress:
            entry = zlib.compress(struct.pack("<i", len(entry)) + entry, 9)
        body += b"<" + base64.b64encode(entry) + b">"
    flags = b"<enc=mime><comp=true>" if compress else b"<enc=mime><comp=false>"
    return f"<{kind}>".encode() + flags + body + f"</{kind}>".encode()


def decode_reply(reply):
    """Type and parts of a tagged reply; encoded parts are Base64 of 'name=value'."""
    text = reply.decode("latin-1")
    tokens = re.findall(r"<([^<>]*)>", text)
    kind, encoded, parts = tokens[0], False, []
    for token in tokens[1:-1]:
        low = token.lower()
        if low in ("enc=mime", "enc=none", "comp=true", "comp=false"):
            encoded = encoded or low == "enc=mime"
            continue
        if encoded:
            token = base64.b64decode(token).decode("latin-1")
        name, _, value = token.partition("=")
        parts.append((name, value))
    return kind, parts


def write_token_file(path, token=TOKEN, mode=0o600):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)
    with os.fdopen(fd, "w") as f:
        f.write(token + "\n")
    os.chmod(path, mode)


def built_with_address_sanitizer(program):
    """True for a -DZO_SANITIZE=ON build: the program needs AddressSanitizer's runtime."""
    with open(program, "rb") as f:
        return b"libasan.so" in f.read()


SANITIZED = built_with_address_sanitizer(DAEMON)


def memory_kib(pid, field):
    """VmHWM (peak) or VmRSS (now) of a process, in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"{field} not in /proc/{pid}/status")


class HostMemoryGroup:
    """A memory control group of the test's own without a limit (cgroup v1's memory hierarchy where one is
    mounted, else v2's), below the test's own group: a process moved into it, with everything it starts from
    then on, is charged there, so what they make the machine hold is read from the kernel's own count rather
    than from the host's free memory, which every other program moves."""

    @classmethod
    def make(cls):
        """The group, or None where this process may make none."""
        with open("/proc/self/cgroup") as f:
            own = [line.rstrip("\n").split(":", 2) for line in f]
        with open("/proc/self/mountinfo") as f:
            mounts = [line.split() for line in f]
        for unified in (False, True):
            group = next((path for number, controllers, path in own
                          if ((number == "0" and not controllers) if unified else "memory" in controllers.split(","))),
                         None)
            for fields in mounts:
                rest = fields[fields.index("-") + 1:]
                kind, options = rest[0], rest[2].split(",")
                if group is None or kind != ("cgroup2" if unified else "cgroup") or \
                        (not unified and "memory" not in options) or not group.startswith(fields[3].rstrip("/")):
                    continue
                parent = fields[4] + group[len(fields[3].rstrip("/")):]
                try:
                    if unified and "memory" not in open(os.path.join(parent, "cgroup.subtree_control")).read():
                        with open(os.path.join(parent, "cgroup.subtree_control"), "w") as f:
                            f.write("+memory")
                    folder = tempfile.mkdtemp(prefix="zo-test-", dir=parent)
                except OSError:
                    continue
                return cls(folder, unified)
        return None

    def __init__(self, folder, unified):
        self.folder, self.unified = folder, unified

    def add(self, pid):
        with open(os.path.join(self.folder, "cgroup.procs"), "w") as f:
            f.write(str(pid))

    def usage(self):
        """The bytes charged to the group now, everything the kernel counts included."""
        with open(os.path.join(self.folder, "memory.current" if self.unified else "memory.usage_in_bytes")) as f:
            return int(f.read())

    def file_cache(self):
        """Of the usage, the cache of files on disk (which the kernel takes back on its own)."""
        with open(os.path.join(self.folder, "memory.stat")) as f:
            stat = dict(line.split() for line in f)
        keys = ("file",) if self.unified else ("total_active_file", "total_inactive_file")
        return sum(int(stat.get(key, 0)) for key in keys)

    def remove(self):
        """Removes the group once its processes have ended (and their groups below it with it)."""
        for below, _, _ in sorted(os.walk(self.folder), key=lambda entry: -len(entry[0])):
            try:
                os.rmdir(below)
            except OSError:
                pass


LOCK_FOLDER = "/run/norvo"


def instance_lock(instance):
    return os.path.join(LOCK_FOLDER, f"zostowgatesrv-{instance}.lock")


def remove_unheld_lock(path):
    """Removes the lock file at path while no process holds it, as the daemon's own stop does: one that a daemon a
    test killed left behind. Taken first, so no daemon starting meanwhile can hold the file removed."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return  # none, or not this user's to open
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        if os.stat(path, follow_symlinks=False).st_ino == os.fstat(fd).st_ino:
            os.unlink(path)
    except OSError:
        pass  # held, gone, or not this user's to remove
    finally:
        os.close(fd)


def make_instance_lock(instance, user):
    """As root: the lock file of the instance id for a daemon of another user, as root makes it for one (the
    README's steps); the caller removes it."""
    path = instance_lock(instance)
    os.makedirs(LOCK_FOLDER, exist_ok=True)
    os.chmod(LOCK_FOLDER, 0o755)
    fd = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    try:
        shutil.chown(path, user)
    finally:
        os.close(fd)
    return path


NOBODY = 65534
# How a process that cannot see the holder of an id is told that one holds it.
UNSEEN_HOLDER = "a process of another PID namespace, which this one cannot see"
# Whether the tests run in the machine's first PID namespace (not in a container): below it, the kernel's list
# of locks may leave a holder out, and another user's lock file is one a holder may have.
FIRST_PID_NAMESPACE = os.stat("/proc/self/ns/pid").st_ino == 0xEFFFFFFC
# A process of nobody's that holds the lock of the file it is given until its input ends.
LOCK_HOLDER = r"""
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.flock(fd, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
"""


def as_nobody(args, container=False):
    """As root: args run as nobody; container: in a PID namespace of its own with a /proc of its own, which hides
    the processes outside it and their locks, as a container does."""
    drop = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
    return (["unshare", "--pid", "--fork", "--mount-proc"] if container else []) + drop + list(args)


def hold_as_nobody(path):
    """A process of nobody's holding the lock of path, once it says so; closing its input ends it."""
    holder = subprocess.Popen(as_nobody(["/usr/bin/python3", "-c", LOCK_HOLDER, path]), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline() == "held\n"
    return holder


def holder_text(pid, uid=None):
    """How the daemon names the holder of an instance id: "process 1234, user root"."""
    import pwd
    uid = os.geteuid() if uid is None else uid
    try:
        user = "user " + pwd.getpwuid(uid).pw_name
    except KeyError:
        user = f"user id {uid}"
    return f"process {pid}, {user}"


class Daemon:
    def __init__(self, trusted="127.0.0.1", accept_external=False, archive_library=None, extra=(), token_file=False,
                 installation=None, root=None):
        """installation: the root of a `cmake --install` layout to run the daemon from, instead of the build tree
        in a throw-away root; it is left in place by stop(). root: the throw-away root, made by the caller (with a
        data-link file, say) before the values are seeded."""
        self.owns_root = installation is None
        self.root = (root or tempfile.mkdtemp(prefix="zo-e2e-")) if self.owns_root else installation
        programs = os.path.join(self.root, "sys")
        self.program = DAEMON if self.owns_root else os.path.join(programs, "zostowgatesrv")
        self.seed_program = SEED if self.owns_root else os.path.join(programs, "zo_config_seed")
        if archive_library is None:
            archive_library = FOLDER_ARCHIVE if self.owns_root else os.path.join(programs, "plugins", "zofolderarchive.so")
        self.http_port, self.tcp_port = free_port(), free_port()
        # The instance mutex is per machine: daemons of tests running side by side need their own ids.
        self.instance = self.tcp_port
        self.temp = os.path.join(self.root, "tmp" if self.owns_root else "sys/temp") + "/"
        self.archive = os.path.join(self.root, "archive")
        os.makedirs(self.temp, exist_ok=True)
        self.env = dict(os.environ, NORVOSYS=self.root, NORVO_REGISTRY=os.path.join(self.root, "registry"),
                        XDG_CONFIG_HOME=os.path.join(self.root, "xdg-config"),
                        XDG_DATA_HOME=os.path.join(self.root, "xdg-data"), TMPDIR=self.temp, HOME=self.root)
        self.seed(BASICS, "ArchiveLibrary", "text", archive_library,
                  BASICS, "TcpListenerPort", "int", str(self.tcp_port),
                  BASICS, "TrustedIpList", "text", trusted,
                  BASICS, "AcceptExternalRequests", "bool", "true" if accept_external else "false",
                  ARCLIB, "ArchivePath", "text", self.archive,
                  ARCLIB, "TempPath", "text", self.temp, *extra)
        self.process = None
        self.lock_files = []  # lock files root made for the daemon of another user, removed by stop()
        self.command = None  # a command line of the caller's in place of the one args() builds
        # The token in a file only its owner may read, so it never appears in the argument list.
        self.token_file = None
        if token_file:
            self.token_file = os.path.join(self.root, "cfg", f"zostowgatesrv-{self.instance}.token")
            write_token_file(self.token_file)

    def seed(self, *values):
        subprocess.run([self.seed_program, *values], env=self.env, check=True, timeout=60)

    def args(self, instance=None):
        if self.command and instance is None:
            return self.command
        token = f"--instancetokenfile={self.token_file}" if self.token_file else f"--instancetoken={TOKEN}"
        return [self.program, f"--port={self.http_port}", "--svcmode=true", f"--instanceid={instance or self.instance}", token]

    def start(self, wait=True):
        self.output = open(os.path.join(self.root, "stdout.txt"), "wb")
        self.process = subprocess.Popen(self.args(), env=self.env, stdout=self.output, stderr=subprocess.STDOUT)
        if wait:
            self.wait_until(lambda: port_open(self.tcp_port) and port_open(self.http_port), "the ports to open")
        return self

    def run_second(self, instance=None, timeout=120):
        """Runs a second process of this installation to its end; a process that does not end is killed and
        reported with what it printed and the log."""
        try:
            return subprocess.run(self.args(instance), env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired as e:
            raise AssertionError(f"second process still running after {timeout} s; output: {e.output!r}\n{self.log()}")

    def wait_until(self, done, what, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            if done():
                return
            if self.process is not None and self.process.poll() is not None:
                raise AssertionError(f"daemon ended (code {self.process.returncode}) waiting for {what}:\n{self.log()}")
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}:\n{self.log()}")

    def wait_exit(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def log(self):
        """Every log line written so far, oldest first."""
        folder = os.path.join(self.root, "log")
        lines = []
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    lines.extend(f.read().splitlines())
        return "\n".join(lines)

    def wait_log(self, text, timeout=30, seen=0):
        """Waits until text is in the log more than seen times: a restarted daemon's log holds its runs before."""
        self.wait_until(lambda: self.log().count(text) > seen, repr(text), timeout)

    def http(self, path, source="127.0.0.1"):
        """(status, body) of a GET from the given source address."""
        result = subprocess.run(["curl", "-s", "-o", "-", "-w", "\n%{http_code}", "--interface", source,
                                 f"http://127.0.0.1:{self.http_port}{path}"], capture_output=True, timeout=60)
        body, _, status = result.stdout.rpartition(b"\n")
        return int(status or 0), body

    def kill(self):
        """Ends the daemon with SIGKILL, as a crash would, and waits for it."""
        self.process.kill()
        self.process.wait(timeout=30)
        self.output.close()

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "output", None):
            self.output.close()
        for path in self.lock_files:
            try:
                os.unlink(path)
            except FileNotFoundError:  # never given away: its daemon of root's removed it at its stop
                pass
        self.lock_files = []
        if self.process is not None:
            remove_unheld_lock(instance_lock(self.instance))
        if self.owns_root:
            shutil.rmtree(self.root, ignore_errors=True)
