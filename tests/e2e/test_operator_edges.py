"""What an operator meets at the edges: one process per instance id, a taken port, the numeric forms of loopback."""
import os
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import unittest

from daemon_fixture import (FIRST_PID_NAMESPACE, LOCK_FOLDER, NOBODY, UNSEEN_HOLDER, Daemon, as_nobody, decode_reply,
                            hold_as_nobody, holder_text, instance_lock, make_instance_lock, plain_message, request)
from http_raw import exchange
from test_http_guards import get_request


# Another user's process that tries every way to take an instance id before the daemon: the abstract socket
# name of old, the lock folder, the lock file and a symbolic link in its place. It prints what it got, then on
# each line of input tries the lock file again.
SQUATTER = r"""
import errno, fcntl, os, socket, sys
path, name = sys.argv[1], sys.argv[2]
held, seen = [], []

def attempt(what, make):
    try:
        fd = make()
        if fd is not None:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            held.append(fd)
        seen.append(what + " taken")
    except OSError as e:
        seen.append(what + " " + errno.errorcode[e.errno])

abstract = socket.socket(socket.AF_UNIX)
abstract.bind("\0" + name)
held.append(abstract)
attempt("folder", lambda: os.mkdir(os.path.dirname(path)))
attempt("file", lambda: os.open(path, os.O_RDONLY | os.O_CREAT, 0o666))
attempt("link", lambda: os.symlink("/tmp", path))
print(" ".join(seen), flush=True)
for line in sys.stdin:
    seen = []
    attempt("file", lambda: os.open(path, os.O_RDONLY | os.O_CREAT, 0o666))
    print(" ".join(seen), flush=True)
"""


class OneProcessPerInstance(unittest.TestCase):
    def assert_refused_naming_the_holder(self, daemon, second):
        """The second process ended with code 3 and the line naming the holder, on stderr and in the log beside the
        holder's lines; the holder runs on."""
        line = f"instance id {daemon.instance} is already running ({holder_text(daemon.process.pid)})"
        self.assertEqual(second.returncode, 3, second.stderr)
        self.assertEqual(second.stderr.decode().splitlines(), [f"zostowgatesrv: {line}"])
        self.assertIn(line, daemon.log())
        self.assertIsNone(daemon.process.poll())

    def test_a_second_process_with_its_own_runtime_folder_ends_with_code_3_naming_the_holder(self):
        daemon = Daemon().start()
        try:
            with tempfile.TemporaryDirectory() as runtime:
                # A root shell or another user's session: another runtime and temp folder, the same id.
                daemon.env = dict(daemon.env, XDG_RUNTIME_DIR=runtime, TMPDIR=runtime + "/")
                self.assert_refused_naming_the_holder(daemon, daemon.run_second())
        finally:
            daemon.stop()

    def test_a_second_daemon_in_another_network_namespace_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for a network namespace")
        daemon = Daemon().start()
        try:
            daemon.command = ["unshare", "--net", *daemon.args()]
            self.assert_refused_naming_the_holder(daemon, daemon.run_second())
        finally:
            daemon.stop()

    def test_a_user_namespace_of_its_own_is_told_who_holds_its_id(self):
        """Root's folder is an unmapped user's there: the holder is named all the same."""
        if os.geteuid() != 0:
            self.skipTest("needs root to run a process as another user")
        daemon = Daemon()
        daemon.lock_files.append(make_instance_lock(daemon.instance, "nobody"))
        holder = hold_as_nobody(instance_lock(daemon.instance))
        try:
            program = program_for_nobody(daemon)
            second = subprocess.run(as_nobody(["unshare", "-rn", program, "--svcmode=true",
                                               f"--instanceid={daemon.instance}", "--checkinstance=true"]),
                                    env=daemon.env, capture_output=True, text=True, timeout=120)
            if second.returncode != 3 and "unshare:" in second.stderr:
                self.skipTest(f"no user namespace for nobody here: {second.stderr.strip()}")
            self.assertEqual(second.returncode, 3, second.stderr)
            self.assertRegex(second.stderr, rf"\Azostowgatesrv: instance id {daemon.instance} is already running "
                                            rf"\(process {holder.pid}, user \w+\)\n\Z")
        finally:
            holder.stdin.close()
            holder.wait(timeout=30)
            holder.stdout.close()
            daemon.stop()

    def test_another_user_can_neither_keep_the_id_from_the_daemon_nor_take_it(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run a process as another user")
        daemon = Daemon()
        path = instance_lock(daemon.instance)
        os.makedirs(LOCK_FOLDER, mode=0o755, exist_ok=True)  # as any daemon of root's leaves it
        squatter = subprocess.Popen(["/usr/bin/python3", "-c", SQUATTER, path, f"norvo/zostowgatesrv-{daemon.instance}"],
                                    user="nobody", stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(squatter.stdout.readline().split(), ["folder", "EEXIST", "file", "EACCES", "link", "EACCES"])
            for round in range(2):  # a start, and a restart right after a stop
                daemon.start()
                self.assertIn(b"up and running", request(daemon.tcp_port, "<ALIVE><></ALIVE>"))
                squatter.stdin.write("again\n")
                squatter.stdin.flush()
                self.assertEqual(squatter.stdout.readline().split(), ["file", "EACCES"], round)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                daemon.process.send_signal(signal.SIGTERM)
                self.assertEqual(daemon.wait_exit(), 0)
                daemon.output.close()
        finally:
            squatter.stdin.close()
            squatter.wait(timeout=30)
            squatter.stdout.close()
            daemon.stop()


def program_for_nobody(daemon):
    """A copy of the daemon in its root that nobody may run: the build tree may lie where nobody cannot pass."""
    os.chmod(daemon.root, 0o755)
    os.makedirs(os.path.join(daemon.root, "sys"), exist_ok=True)
    return shutil.copy(daemon.program, os.path.join(daemon.root, "sys"))


class LockFileOfAnotherUser(unittest.TestCase):
    """Root's daemon serves an id whose lock file nobody asks for: from a container, whose PID namespace hides root's
    process and its lock, or where a new file was put in the lock file's place."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for another user and a PID namespace")
        self.daemon = Daemon().start()
        self.addCleanup(self.daemon.stop)
        self.program = program_for_nobody(self.daemon)
        self.lock = instance_lock(self.daemon.instance)

    def nobody_runs(self, *extra, container=True):
        return subprocess.run(as_nobody([self.program, "--svcmode=true", f"--instanceid={self.daemon.instance}", *extra],
                                        container), env=self.daemon.env, capture_output=True, text=True, timeout=120)

    def assert_nobody_s_in_place(self, inode):
        info = os.stat(self.lock)
        self.assertEqual((info.st_ino, info.st_uid, stat.S_IMODE(info.st_mode)), (inode, NOBODY, 0o600))

    def test_the_printed_command_gives_the_held_file_in_place_and_the_user_is_refused(self):
        refused = self.nobody_runs("--checkinstance=true")
        said = (f"zostowgatesrv: instance id {self.daemon.instance} cannot be locked: the lock file {self.lock} belongs "
                f"to user root, not to user nobody, and {UNSEEN_HOLDER}, may hold it; root gives it to user nobody in "
                f"place (a holder keeps holding it) with: ")
        self.assertEqual(refused.returncode, 2, refused)
        self.assertTrue(refused.stderr.startswith(said), refused.stderr)
        inode = os.stat(self.lock).st_ino
        subprocess.run(["sh", "-c", refused.stderr[len(said):]], check=True, timeout=60)
        self.daemon.lock_files.append(self.lock)  # nobody's now: root's daemon leaves it
        self.assert_nobody_s_in_place(inode)
        for extra in (("--checkinstance=true",), ()):  # a check, and a start
            second = self.nobody_runs(*extra)
            self.assertEqual((second.returncode, second.stderr),
                             (3, f"zostowgatesrv: instance id {self.daemon.instance} is already running "
                                 f"({UNSEEN_HOLDER})\n"))
        self.assertIn(b"up and running", request(self.daemon.tcp_port, "<ALIVE><></ALIVE>"))
        self.daemon.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.daemon.wait_exit(), 0)
        self.assert_nobody_s_in_place(inode)
        self.assertEqual(self.nobody_runs("--checkinstance=true").returncode, 0)

    def test_root_s_file_is_named_as_root_s_after_a_kill_and_gone_after_a_stop(self):
        command = (f"install -d -m 755 {LOCK_FOLDER} && (umask 077 && touch {self.lock}) && chown nobody "
                   f"{self.lock}\n")
        # Below the first PID namespace a file of root's is one a hidden holder may have.
        maybe_held = (("", "") if FIRST_PID_NAMESPACE
                      else (f", and {UNSEEN_HOLDER}, may hold it", " (a holder keeps holding it)"))
        for stop, said in ((signal.SIGKILL, f"belongs to user root, not to user nobody{maybe_held[0]}; root gives it to "
                                            f"user nobody in place{maybe_held[1]} with: {command}"),
                           (signal.SIGTERM, f"is not there; root makes it for user nobody with: {command}")):
            with self.subTest(stop.name):
                if self.daemon.process.poll() is not None:
                    self.daemon.output.close()
                    self.daemon.start()
                self.daemon.process.send_signal(stop)
                self.daemon.wait_exit()
                second = self.nobody_runs("--checkinstance=true", container=False)
                self.assertEqual((second.returncode, second.stderr),
                                 (2, f"zostowgatesrv: instance id {self.daemon.instance} cannot be locked: the lock "
                                     f"file {self.lock} {said}"))

    def test_a_file_put_in_the_lock_file_s_place_outlives_the_daemon_s_stop(self):
        # As `install` put one: a new file of nobody's at the name, which a process of nobody's then locks.
        made = self.lock + ".new"
        fd = os.open(made, os.O_RDONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.fchown(fd, NOBODY, NOBODY)
        os.close(fd)
        os.rename(made, self.lock)
        self.daemon.lock_files.append(self.lock)
        holder = hold_as_nobody(self.lock)
        try:
            self.daemon.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.daemon.wait_exit(), 0)
            second = self.nobody_runs("--checkinstance=true", container=False)
            self.assertEqual((second.returncode, second.stderr),
                             (3, f"zostowgatesrv: instance id {self.daemon.instance} is already running "
                                 f"({holder_text(holder.pid, NOBODY)})\n"))
        finally:
            holder.stdin.close()
            holder.wait(timeout=30)
            holder.stdout.close()


class StartParameters(unittest.TestCase):
    def test_a_mistyped_instance_id_is_refused_and_no_other_taken_in_its_place(self):
        daemon = Daemon()
        try:
            for value in ("abc", "7x", "1e3", "99999999999", "4294967296", " 5", ""):
                for extra in ((), ("--checkinstance=true",)):
                    with self.subTest(value=value, check=bool(extra)):
                        result = subprocess.run([daemon.program, "--svcmode=true", f"--port={daemon.http_port}",
                                                 f"--instanceid={value}", *extra], env=daemon.env,
                                                capture_output=True, text=True, timeout=60)
                        self.assertEqual((result.returncode, result.stderr),
                                         (2, f'zostowgatesrv: --instanceid="{value}" is no instance id (a whole number '
                                             f'from -2147483648 to 2147483647, written in decimal)\n'))
            self.assertEqual(daemon.log(), "")  # no start began, of id 0 or any other
        finally:
            daemon.stop()

    def test_a_mistyped_parameter_is_warned_about_by_name(self):
        daemon = Daemon()
        try:
            daemon.command = [*daemon.args(), "--prot=10304"]
            daemon.start()
            daemon.wait_log("warning...: unknown start parameter --prot ignored (the daemon reads --port, ")
            self.assertNotIn("10304", daemon.log())
        finally:
            daemon.stop()

    def test_a_token_given_after_a_blank_is_never_logged(self):
        # The token in force is the fixture's: the mask does not cover the one the operator meant to give.
        daemon = Daemon()
        try:
            daemon.command = [*daemon.args(), "--instancetoken", "e1d2c3b4a5f60718"]
            daemon.start()
            daemon.wait_log("warning...: unknown start parameter (the argument after --instancetoken, not shown) "
                            "ignored (the daemon reads --port, ")
            self.assertIn('start parameter --instancetoken ignored: it takes its value after "="', daemon.log())
            self.assertNotIn("e1d2c3b4a5f60718", daemon.log())
        finally:
            daemon.stop()


REQUEST_PY = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "scripts",
                          "request.py")


class RequestScript(unittest.TestCase):
    def test_any_answer_prints_on_any_terminal(self):
        daemon = Daemon().start()
        try:
            # A value with letters beyond ASCII, the euro sign and a byte Windows-1252 leaves undefined.
            value = b"Gr\xfc\xdfe \x80\x81"
            kind, parts = decode_reply(request(daemon.tcp_port, plain_message("CREATEDOCEXT", [("IDXNAME", value)])))
            doc_id = dict(parts)["DocId"]
            cases = [  # (PYTHONIOENCODING, the line of the value as the terminal gets it)
                ("utf-8", "IDXNAME=Grüße €\x81".encode()),
                ("cp1252", b"IDXNAME=Gr\xfc\xdfe \x80\\x81"),
                ("ascii", b"IDXNAME=Gr\\xfc\\xdfe \\u20ac\\x81"),
            ]
            for encoding, line in cases:
                with self.subTest(encoding=encoding):
                    env = dict(os.environ, ZO_TCP_PORT=str(daemon.tcp_port), PYTHONIOENCODING=encoding, LANG="C",
                               LC_ALL="C")
                    result = subprocess.run(["python3", REQUEST_PY, "GETDOCEXT", f"DOCID={doc_id}"], env=env,
                                            capture_output=True, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn(line + b"\n", result.stdout)
        finally:
            daemon.stop()


class UntrustedShutdown(unittest.TestCase):
    def test_a_shutdown_from_an_untrusted_address_is_named_as_such_and_summed_so(self):
        daemon = Daemon().start()  # AcceptExternalRequests false, only 127.0.0.1 trusted
        try:
            for _ in range(3):
                self.assertEqual(daemon.http("/ZOSHUTDOWN", "127.0.0.9")[0], 401)
            daemon.process.send_signal(signal.SIGTERM)  # the minute's summary is written at the stop at the latest
            self.assertEqual(daemon.wait_exit(), 0)
            log = daemon.log()
            self.assertIn("127.0.0.9       warning...: unauthorized shutdown request from 127.0.0.9: the address is not "
                          "trusted\n", log)
            self.assertIn("2 more request(s) from 127.0.0.9 refused within a minute: 2 shutdown request(s) from an "
                          "untrusted address", log)
        finally:
            daemon.stop()


class TakenPorts(unittest.TestCase):
    def test_a_taken_tagged_port_is_reported_as_the_tagged_port(self):
        daemon = Daemon()
        with socket.socket() as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("0.0.0.0", daemon.tcp_port))
            taken.listen()
            try:
                daemon.start(wait=False)
                daemon.wait_log("tcp server is not listening")
                log = daemon.log()
                self.assertIn(f"unable to start tcp server (bind to 0.0.0.0 port {daemon.tcp_port}: Address already "
                              "in use)", log)
                self.assertNotIn("unable to start http server", log)
            finally:
                daemon.stop()


class NumericLoopbackHosts(unittest.TestCase):
    def test_curl_reaches_the_daemon_by_the_short_forms_of_loopback(self):
        daemon = Daemon().start()
        try:
            for host in ["127.1", "2130706433", "0x7f.1", "127.0.0.1"]:
                with self.subTest(host=host):
                    # curl sends the form it was given as the Host.
                    result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                             f"http://{host}:{daemon.http_port}/"], capture_output=True, timeout=60)
                    self.assertEqual(result.stdout, b"200")
            # A short form of another address names another host.
            self.assertEqual(exchange(daemon.http_port, get_request("/", f"10.1:{daemon.http_port}"))[0], 403)
        finally:
            daemon.stop()


if __name__ == "__main__":
    unittest.main()
