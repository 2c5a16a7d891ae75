"""What a new operator meets, as the README says it: the demo script with ports and id of their choosing, a port
that cannot be bound, and a configuration database the daemon's user may not open."""
import contextlib
import json
import os
import pwd
import re
import shutil
import signal
import socket
import sqlite3
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from daemon_fixture import (BASICS, DAEMON, NOBODY, UNSEEN_HOLDER, Daemon, as_nobody, decode_reply, free_port,
                            instance_lock, make_instance_lock, port_open, request)
from test_daemon import file_holds

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def log_messages(daemon):
    return [line.split(": ", 1)[-1] for line in daemon.log().splitlines()]


class NotifySocket:
    """A datagram socket standing in for systemd's NOTIFY_SOCKET."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "notify")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.socket.settimeout(60)

    def receive(self):
        return dict(line.split("=", 1) for line in self.socket.recv(4096).decode().splitlines())

    def close(self):
        self.socket.close()


class StartScript(unittest.TestCase):
    def test_demo_runs_on_the_ports_and_id_the_environment_chooses(self):
        demo = tempfile.mkdtemp(prefix="zo-demo-")
        tcp, http, instance = free_port(), free_port(), free_port()
        env = dict(os.environ, ZO_DEMO_DIR=demo, ZO_TCP_PORT=str(tcp), ZO_HTTP_PORT=str(http),
                   ZO_INSTANCE_ID=str(instance))
        with open(os.path.join(demo, "output.txt"), "wb") as output:
            process = subprocess.Popen([os.path.join(TOP, "scripts/start.sh")], env=env, stdout=output,
                                       stderr=subprocess.STDOUT)
        try:
            # The script builds first: on a fresh build folder that takes a while.
            deadline = time.time() + 900
            while not (port_open(tcp) and port_open(http)):
                self.assertIsNone(process.poll(), "start.sh ended before the ports opened")
                self.assertLess(time.time(), deadline, "the demo's ports did not open")
                time.sleep(0.2)
            kind, parts = decode_reply(request(tcp, "<ALIVE><></ALIVE>"))
            self.assertEqual((kind, dict(parts)["Result"]), ("RESULT", "up and running"))
            self.assertTrue(os.path.isdir(os.path.join(demo, "registry")))
            token_file = os.path.join(demo, "cfg", f"zostowgatesrv-{instance}.token")
            self.assertEqual(stat.S_IMODE(os.stat(token_file).st_mode), 0o600)
            with open(token_file) as f:
                token = f.read().strip()
            self.assertRegex(token, r"^[0-9a-f]{32}$")
            # The log thread writes its first lines a moment after the ports open.
            log = os.path.join(demo, "log")
            deadline = time.time() + 30
            while not (os.path.isdir(log) and os.listdir(log)):
                self.assertLess(time.time(), deadline, "the demo wrote no log file")
                time.sleep(0.1)
            # The README's way to stop it.
            result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                     f"http://127.0.0.1:{http}/ZOSHUTDOWN?AuthCode={token}"],
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(result.stdout, "200")
            self.assertEqual(process.wait(timeout=60), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            shutil.rmtree(demo, ignore_errors=True)

    def test_a_user_with_its_own_lock_file_is_told_the_check_s_failure_once_and_asked_no_sudo(self):
        """The check's exit code 2 is not only the lock's: a configuration that cannot be read gives it too. nobody,
        with the lock file root made for it, runs start.sh with a sudo that refuses."""
        if os.geteuid() != 0:
            self.skipTest("needs root to make a lock file for another user and run start.sh as that user")
        instance = free_port()
        lock = make_instance_lock(instance, "nobody")
        checkout = NobodysCheckout(instance)
        try:
            checkout.tool("sudo", 'echo "sudo $*: refused" >&2; exit 1')
            # A configuration database whose table lacks the columns the daemon reads (it retries for some 20 s).
            with contextlib.closing(sqlite3.connect(os.path.join(checkout.data, "zosyscfg.db"))) as database:
                database.execute("CREATE TABLE zo_configuration (x INTEGER)")
                database.commit()
            shutil.chown(os.path.join(checkout.data, "zosyscfg.db"), "nobody")
            result = checkout.run()
            self.assertEqual(result.returncode, 2, result)
            self.assertEqual(result.stdout, "")
            self.assertRegex(result.stderr, r"\Azostowgatesrv: [^\n]*no such column[^\n]*\n\Z")
            self.assertEqual(os.stat(lock).st_uid, pwd.getpwnam("nobody").pw_uid)
        finally:
            os.remove(lock)
            checkout.remove()

    def test_root_gives_a_user_in_a_container_the_held_file_in_place_and_the_user_is_refused(self):
        """Root's daemon serves the id; nobody runs start.sh from a container that hides root's process, with a sudo
        that has this test run its commands as root."""
        if os.geteuid() != 0:
            self.skipTest("needs root for another user, a PID namespace and what sudo runs")
        daemon = Daemon().start()
        lock = instance_lock(daemon.instance)
        inode = os.stat(lock).st_ino
        checkout = NobodysCheckout(daemon.instance)
        sudo = RootForNobody(checkout)
        try:
            result = checkout.run(container=True)
            daemon.lock_files.append(lock)  # nobody's now: root's daemon leaves it
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (3, f"start: giving {lock} to nobody (sudo)\n",
                              f"zostowgatesrv: instance id {daemon.instance} is already running ({UNSEEN_HOLDER})\n"))
            self.assertEqual([command[0] for command in sudo.commands], ["install", "sh"])
            info = os.stat(lock)
            self.assertEqual((info.st_ino, info.st_uid, stat.S_IMODE(info.st_mode)), (inode, NOBODY, 0o600))
            kind, parts = decode_reply(request(daemon.tcp_port, "<ALIVE><></ALIVE>"))
            self.assertEqual(dict(parts)["Result"], "up and running")
        finally:
            sudo.close()
            checkout.remove()
            daemon.stop()

    def test_without_sudo_the_line_for_root_is_shown_and_its_code_returned(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run start.sh as another user")
        instance = free_port()
        lock = instance_lock(instance)
        checkout = NobodysCheckout(instance, without=("sudo",))
        try:
            result = checkout.run()
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (2, "", f"zostowgatesrv: instance id {instance} cannot be locked: the lock file {lock} is "
                                     f"not there; root makes it for user nobody with: install -d -m 755 /run/norvo && "
                                     f"(umask 077 && touch {lock}) && chown nobody {lock}\n"
                                     f"start: sudo is not installed: root runs what the line above names, then "
                                     f"start.sh again\n"))
            self.assertFalse(os.path.exists(lock))
        finally:
            checkout.remove()


def write_program(path, body, interpreter="/bin/sh"):
    with open(path, "w") as f:
        f.write(f"#!{interpreter}\n{body}\n")
    os.chmod(path, 0o755)


class NobodysCheckout:
    """A copy of start.sh that nobody runs beside a build.sh that builds nothing (the build folder is root's) and the
    daemon it would have built, in a checkout of its own with nobody's demo folder; bin/ leads its PATH, which
    has the system's commands but those named in without."""

    def __init__(self, instance, without=()):
        self.top = tempfile.mkdtemp(prefix="zo-start-")
        os.chmod(self.top, 0o755)
        self.bin = os.path.join(self.top, "bin")
        self.data = os.path.join(self.top, "demo", "data")
        scripts, programs = os.path.join(self.top, "scripts"), os.path.join(self.top, "build", "daemon")
        for folder in (scripts, programs, self.bin, self.data):
            os.makedirs(folder)
        for folder in (os.path.join(self.top, "demo"), self.data):
            shutil.chown(folder, "nobody")
        shutil.copy(os.path.join(TOP, "scripts", "start.sh"), scripts)
        shutil.copy(DAEMON, programs)
        write_program(os.path.join(scripts, "build.sh"), "exit 0")
        system = ["/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"]
        if without:
            # The system's commands but those left out, each a link in a folder of its own.
            commands = os.path.join(self.top, "system")
            os.makedirs(commands)
            for folder in system:
                for name in os.listdir(folder) if os.path.isdir(folder) else ():
                    if name not in without and not os.path.lexists(os.path.join(commands, name)):
                        os.symlink(os.path.join(folder, name), os.path.join(commands, name))
            system = [commands]
        self.env = dict(os.environ, ZO_DEMO_DIR=os.path.join(self.top, "demo"),
                        ZO_BUILD_DIR=os.path.join(self.top, "build"), ZO_INSTANCE_ID=str(instance),
                        PATH=":".join([self.bin, *system]), HOME=self.top)

    def tool(self, name, body, interpreter="/bin/sh"):
        """A command of the checkout's own on nobody's PATH."""
        write_program(os.path.join(self.bin, name), body, interpreter)

    def run(self, container=False):
        return subprocess.run(as_nobody([os.path.join(self.top, "scripts", "start.sh")], container), env=self.env,
                              capture_output=True, text=True, timeout=120)

    def remove(self):
        shutil.rmtree(self.top, ignore_errors=True)


class RootForNobody:
    """sudo for nobody's start.sh (no sudo is installed): a stand-in on its PATH hands its command to this test, which
    runs it as root, so what start.sh has root do really happens."""

    STAND_IN = """import json, socket, sys
client = socket.socket(socket.AF_UNIX)
client.connect(sys.argv[0] + ".socket")
client.sendall(json.dumps(sys.argv[1:]).encode())
client.shutdown(socket.SHUT_WR)
reply = json.loads(b"".join(iter(lambda: client.recv(65536), b"")))
sys.stderr.write(reply["stderr"])
sys.exit(reply["code"])"""

    def __init__(self, checkout):
        checkout.tool("sudo", self.STAND_IN, "/usr/bin/python3")
        self.commands = []
        self.server = socket.socket(socket.AF_UNIX)
        path = os.path.join(checkout.bin, "sudo.socket")
        self.server.bind(path)
        os.chmod(path, 0o777)
        self.server.listen()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return  # closed
            with connection:
                command = json.loads(b"".join(iter(lambda: connection.recv(65536), b"")))
                self.commands.append(command)
                done = subprocess.run(command, capture_output=True, text=True, timeout=60)
                connection.sendall(json.dumps({"code": done.returncode, "stderr": done.stderr}).encode())

    def close(self):
        self.server.shutdown(socket.SHUT_RDWR)
        self.server.close()
        self.thread.join(timeout=30)


class PortThatCannotBeBound(unittest.TestCase):
    """The daemon keeps running without the listener; the log and the service manager's status say which."""

    CASES = (
        ("tcp", "tcp server is not listening on port {tcp}: tagged requests are refused until the daemon is restarted",
         r"^tcp port {tcp} NOT LISTENING, http port {http} listening \(bind to 0\.0\.0\.0 port {tcp}: "
         r"Address already in use\)$"),
        ("http", "http server is not listening on port {http} and the tcp server was not started: the daemon serves "
                 "nothing until it is stopped",
         r"^tcp port {tcp} NOT LISTENING, http port {http} NOT LISTENING \(.+\)$"),
    )

    def test_a_taken_port_is_reported_and_the_daemon_runs_on(self):
        for taken, line, status in self.CASES:
            with self.subTest(port=taken):
                daemon = Daemon()
                notify = NotifySocket(daemon.root)
                daemon.env["NOTIFY_SOCKET"] = notify.path
                blocker = socket.socket()
                blocker.bind(("0.0.0.0", daemon.tcp_port if taken == "tcp" else daemon.http_port))
                blocker.listen()
                try:
                    daemon.start(wait=False)
                    fields = notify.receive()
                    ports = {"tcp": daemon.tcp_port, "http": daemon.http_port}
                    self.assertEqual(fields.get("READY"), "1")
                    self.assertRegex(fields.get("STATUS", ""), status.format(**ports))
                    daemon.wait_log(line.format(**ports))
                    if taken == "tcp":
                        self.assertEqual(daemon.http("/")[0], 200)
                    self.assertIsNone(daemon.process.poll())
                    daemon.process.send_signal(signal.SIGTERM)
                    self.assertEqual(daemon.wait_exit(), 0)
                    self.assertEqual(notify.receive(), {"STOPPING": "1"})
                finally:
                    blocker.close()
                    notify.close()
                    daemon.stop()


def write_data_link(path, connection, header=True):
    """A data-link file as the system writes it: UTF-16LE with its mark, CR LF, mode 0600; header=False leaves out
    its [oledb] line."""
    lines = (["[oledb]", "; Everything after this line is an OLE DB initstring"] if header else []) + [connection]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le"))


def hand_to_nobody(daemon):
    """Lets nobody run the daemon of this root: the folders it writes become nobody's, the rest stays root's, and
    root makes nobody the lock file of its instance id (removed with the daemon's root). The program is a copy in
    the root, since the build tree may lie where nobody cannot pass (a checkout under /root)."""
    os.chmod(daemon.root, 0o755)
    daemon.lock_files.append(make_instance_lock(daemon.instance, "nobody"))
    programs = os.path.join(daemon.root, "sys")
    os.makedirs(programs, exist_ok=True)
    daemon.program = shutil.copy(daemon.program, programs)
    for folder in ("log", "tmp", "registry", "xdg-config", "xdg-data"):
        path = os.path.join(daemon.root, folder)
        os.makedirs(path, exist_ok=True)
        shutil.chown(path, "nobody")


class BadConfigurations(unittest.TestCase):
    """Each bad configuration ends start-up with exit code 1 and log lines that name what to mend."""

    FORM = ("expected the line [oledb], then a line Provider=PostgreSQL;Host=<host>;Port=<port>;Database=<database>;"
            "User ID=<user>;Password=<password> (or Provider=SQLite;Data Source=<file>)")

    def database_of_root(self, daemon):
        database = os.path.join(daemon.root, "data", "zosyscfg.db")  # seeded as root: mode 0600
        self.assertEqual(stat.S_IMODE(os.stat(database).st_mode), 0o600)
        return [f"configuration database cannot be opened (cannot connect to the database: unable to open database "
                f"file: {database} (Permission denied))"]

    def data_link_of_root(self, daemon):
        link = os.path.join(daemon.root, "cfg", "zosyscfg.udl")
        write_data_link(link, "Provider=PostgreSQL;Host=127.0.0.1;Port=5432;Database=norvo;User ID=zo;Password=pw")
        os.chmod(os.path.dirname(link), 0o755)
        return [f"configuration database cannot be opened (cannot read the data-link file {link} (Permission denied))"]

    def data_link_without_header(self, daemon):
        link = os.path.join(daemon.root, "cfg", "zosyscfg.udl")
        write_data_link(link, "Provider=PostgreSQL;Host=127.0.0.1;Port=5432;Database=norvo;User ID=zo;Password=pw",
                        header=False)
        reason = (f"the data-link file {link} holds no usable connection string: no [oledb] line before its "
                  f"connection string; {self.FORM}")
        seed = subprocess.run([daemon.seed_program, BASICS, "TcpListenerPort", "int", "5001"], env=daemon.env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual((seed.returncode, seed.stderr),
                         (1, f"zo_config_seed: configuration database cannot be opened ({reason})\n"))
        return [f"configuration database cannot be opened ({reason})"]

    def data_link_leads_nowhere(self, daemon):
        # A data-link file on a share that is not mounted: the link is there, its target is not.
        link = os.path.join(daemon.root, "cfg", "zosyscfg.udl")
        target = os.path.join(daemon.root, "share", "zosyscfg.udl")
        os.makedirs(os.path.dirname(link), exist_ok=True)
        os.symlink(target, link)
        return [f"configuration database cannot be opened (cannot read the data-link file {link} (No such file or "
                f"directory: the symbolic link {link} leads to {target}, which is not there))"]

    def configuration_folder_leads_nowhere(self, daemon):
        folder = os.path.join(daemon.root, "cfg")
        target = os.path.join(daemon.root, "share", "cfg")
        os.symlink(target, folder)
        return [f"configuration database cannot be opened (cannot read the data-link file {folder}/zosyscfg.udl (No "
                f"such file or directory: the symbolic link {folder} leads to {target}, which is not there))"]

    def no_archive_library(self, daemon):
        daemon.seed(BASICS, "ArchiveLibrary", "text", "")
        return ["loading archive library  version Unknown",
                "the ArchiveLibrary value of /norvo/Software/norvo Stowgate/Basics is empty: it must name the archive "
                "library's file",
                "unexpected exception (archive library  not found!)"]

    CASES = (  # (what, run by nobody)
        ("database_of_root", True),
        ("data_link_of_root", True),
        ("data_link_without_header", False),
        ("data_link_leads_nowhere", False),
        ("configuration_folder_leads_nowhere", False),
        ("no_archive_library", False),
    )

    def test_the_log_says_what_to_mend(self):
        for what, as_nobody in self.CASES:
            with self.subTest(what):
                if as_nobody and os.geteuid() != 0:
                    self.skipTest("needs root to write files as root and run the daemon as nobody")
                daemon = Daemon()
                try:
                    expected = getattr(self, what)(daemon)
                    if as_nobody:
                        hand_to_nobody(daemon)
                    result = subprocess.run(daemon.args(), env=daemon.env, user="nobody" if as_nobody else None,
                                            capture_output=True, timeout=120)
                    self.assertEqual(result.returncode, 1, result)
                    messages = log_messages(daemon)
                    self.assertEqual(messages[-1], "done")
                    # The console cuts long lines: the reason is on stderr whole.
                    self.assertEqual(result.stderr.decode().splitlines()[-1], "zostowgatesrv: " + expected[-1])
                    if len(expected) == 1:
                        self.assertIn(expected[0], messages)
                    else:
                        self.assertEqual(messages[-1 - len(expected):-1], expected)
                finally:
                    daemon.stop()


PG_CLUSTER = os.path.join(TOP, "scripts", "pg-cluster.sh")


@unittest.skipUnless(shutil.which("psql") or os.environ.get("ZO_REQUIRE_PG") == "1", "PostgreSQL is not installed")
class ConfigurationDatabaseGoesAway(unittest.TestCase):
    """A PostgreSQL cluster of this class's own, which its tests stop and start again: the shared one stays up for the
    suites beside it."""

    @classmethod
    def setUpClass(cls):
        started = subprocess.run([PG_CLUSTER, "start"], capture_output=True, text=True, timeout=300, check=True)
        exports = dict(re.findall(r"export (\w+)='([^']*)'", started.stdout))
        cls.folder, cls.connection = exports["ZO_PG_CLUSTER_DIR"], exports["ZO_TEST_PG"]
        cls.port = re.search(r"Port=(\d+)", cls.connection).group(1)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([PG_CLUSTER, "stop", cls.folder], capture_output=True, timeout=300)

    def cluster(self, command):
        subprocess.run([PG_CLUSTER, command, self.folder], capture_output=True, timeout=300, check=True)

    def daemon_on_a_database_of_its_own(self, extra=()):
        database = f"zogone{free_port()}"
        subprocess.run(["psql", "-X", "-q", "-h", "127.0.0.1", "-p", self.port, "-U", "postgres", "-d", "zotest", "-c",
                        f"CREATE DATABASE {database}"], check=True, capture_output=True, timeout=60)
        root = tempfile.mkdtemp(prefix="zo-e2e-")
        write_data_link(os.path.join(root, "cfg", "zosyscfg.udl"), self.connection.replace("zotest", database))
        return Daemon(extra=extra, root=root), database

    def described(self, database):
        return f"the PostgreSQL database {database} on 127.0.0.1 port {self.port} as user postgres"

    def test_a_refresh_while_the_server_is_down_names_the_database_and_the_reason(self):
        daemon, database = self.daemon_on_a_database_of_its_own()
        try:
            daemon.start()
            self.cluster("halt")
            try:
                self.assertEqual(daemon.http("/ZOREFRESH?Application=e2e")[0], 200)
                daemon.wait_log("work thread processing exception (")
            finally:
                self.cluster("resume")
            [line] = [m for m in log_messages(daemon) if m.startswith("work thread processing exception (")]
            self.assertTrue(line.startswith(
                f"work thread processing exception (configuration database not reachable, {self.described(database)}: "
                f"the data-link file {daemon.root}/cfg/zosyscfg.udl names it: cannot connect to the database: "
                f'connection to server at "127.0.0.1", port {self.port} failed: Connection refused'), line)
            self.assertTrue(line.endswith(")!"), line)
            self.assertIsNone(daemon.process.poll())
        finally:
            daemon.stop()

    def test_a_server_lost_during_start_up_is_one_line_naming_the_database_and_the_reason(self):
        # The business logic library holds the start in its initialisation while the server stops.
        daemon, database = self.daemon_on_a_database_of_its_own(
            extra=(BASICS, "BusLogLibrary0", "text", os.environ["ZO_TESTBUSLOGIC"]))
        record = os.path.join(daemon.root, "buslog-record.txt")
        config = os.path.join(daemon.root, "buslog.conf")
        with open(config, "w") as f:
            f.write(f"RecordFile={record}\nInitDelayMs=2000\n")
        daemon.env["ZO_TESTBUSLOGIC_CONFIG"] = config
        try:
            daemon.start(wait=False)
            daemon.wait_until(lambda: file_holds(record, " 100 "), "the business logic library's initialisation")
            self.cluster("halt")
            try:
                self.assertEqual(daemon.wait_exit(timeout=120), 1)
            finally:
                self.cluster("resume")
            messages = log_messages(daemon)
            self.assertEqual(messages[-1], "done")
            self.assertTrue(messages[-2].startswith(f"configuration database lost during start-up "
                                                    f"({self.described(database)}: database connection lost: "),
                            messages[-2])
            self.assertFalse([m for m in messages if m.startswith("unexpected exception")])
        finally:
            daemon.stop()


class ConfigurationDatabaseInUse(unittest.TestCase):
    def test_the_log_names_the_sqlite_file(self):
        daemon = Daemon().start()
        try:
            database = os.path.join(daemon.root, "data", "zosyscfg.db")
            daemon.wait_log(f"configuration database is the SQLite file {database}")
            self.assertTrue(os.path.isfile(database))
        finally:
            daemon.stop()


class ErrorsNameTheirCause(unittest.TestCase):
    def test_an_archive_folder_that_cannot_be_written_is_named(self):
        daemon = Daemon()
        os.makedirs(daemon.archive)
        # The daemon sees its archive folder read-only, in a mount namespace of its own; root would write a folder
        # whatever its mode.
        wrap = ["bwrap", "--dev-bind", "/", "/", "--ro-bind", daemon.archive, daemon.archive, "--die-with-parent"]
        if subprocess.run([*wrap, "true"], capture_output=True).returncode != 0:
            self.skipTest("bwrap cannot bind a folder read-only here")
        daemon.command = [*wrap, *daemon.args()]
        daemon.start()
        try:
            kind, parts = decode_reply(request(daemon.tcp_port, "<CREATEDOCEXT><IDXA=1></CREATEDOCEXT>"))
            reason = f"cannot create document in archive folder {daemon.archive}/ (Read-only file system)"
            self.assertEqual((kind, dict(parts)), ("RESULT", {"Result": "ERROR", "Message": reason}))
            daemon.wait_log(f"create document failed ({reason})")
        finally:
            daemon.stop()


class ServiceBuildWithoutTests(unittest.TestCase):
    def test_the_service_build_configures_no_test_or_benchmark(self):
        folder = tempfile.mkdtemp(prefix="zo-service-build-")
        try:
            subprocess.run([os.environ["ZO_CMAKE"], "-S", TOP, "-B", folder, "-G", "Ninja", "-DBUILD_TESTING=OFF"],
                           check=True, capture_output=True, timeout=600)
            targets = subprocess.run(["ninja", "-C", folder, "-t", "targets", "all"], check=True, capture_output=True,
                                     text=True).stdout
            names = {re.sub(r":.*", "", line) for line in targets.splitlines()}
            self.assertIn("daemon/zostowgatesrv", names)
            self.assertFalse([n for n in names if n.startswith(("tests/", "bench/")) or "zotest" in n])
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_the_demo_builds_what_it_runs_and_no_test(self):
        # scripts/start.sh builds the target zo_runtime of a build folder that scripts/test.sh configures with tests.
        def ninja(*tool):
            return subprocess.run(["ninja", "-C", os.environ["ZO_BUILD_DIR"], "-t", *tool, "zo_runtime"], check=True,
                                  capture_output=True, text=True).stdout.split()
        query = ninja("query")
        self.assertEqual(sorted(query[query.index("input:") + 2:query.index("outputs:")]),
                         ["daemon/zostamphelper", "daemon/zostowgatesrv", "platform/office/init/zoconverterinit",
                          "platform/office/preload/zoofficelaunch.so", "plugins/folderarchive/zofolderarchive.so",
                          "scripts/seed/zo_config_seed"])
        tests = [i for i in ninja("inputs") if i.startswith(("tests/", "bench/", "fuzz/")) or "zotest" in i]
        self.assertEqual(tests, [])

if __name__ == "__main__":
    unittest.main()
