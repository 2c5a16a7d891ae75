"""The README's sessions, run as they stand against the demo that scripts/start.sh starts: archiving and fetching
a document, and the configuration tree on PostgreSQL (against the tests' throw-away cluster)."""
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import time
import unittest

from daemon_fixture import decode_reply, free_port, holder_text, port_open, request

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEED_VALUE = ("/norvo/Software/norvo Stowgate/Basics", "ArchiveLibrary")


def readme_section(heading):
    """The text of the README's section under the given heading, up to the next heading of any level."""
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n" + heading + "\n")
    end = re.compile(r"^#", re.M).search(text, start + len(heading) + 2)
    return text[start:end.start() if end else len(text)]


def code_blocks(section, kind=""):
    return re.findall(r"^```" + kind + r"\n(.*?)^```$", section, re.M | re.S)


def session(section):
    """(command, shown output lines) for every "$ " line of the section's console blocks."""
    steps = []
    for block in code_blocks(section, "console"):
        for line in block.splitlines():
            if line.startswith("$ "):
                steps.append((line[2:], []))
            else:
                steps[-1][1].append(line)
    return steps


def comparable(lines):
    """Output lines with what differs from run to run (document ids, blob file names, blank lines, runs of blanks
    and tabs) made equal; hit rows come in document id order, so they are compared as a set."""
    out = []
    for line in lines:
        line = re.sub(r"\b[0-9A-F]{16}-\d{7}-[0-9A-F]{32}\b", "<blob>", line)
        line = re.sub(r"\b[0-9a-f]{32}\b", "<id>", line)
        line = re.sub(r"[ \t\f]+", " ", line).strip()
        if line:
            out.append(line)
    return [line for line in out if not line.startswith("ROW=")] + sorted(l for l in out if l.startswith("ROW="))


class Demo:
    """scripts/start.sh, run as the README says but in a folder of its own: the README's scripts/ is the
    checkout's, its demo/ the demo installation, on free ports with an instance id of its own."""

    def __init__(self, test):
        self.folder = tempfile.mkdtemp(prefix="zo-readme-")
        os.symlink(os.path.join(TOP, "scripts"), os.path.join(self.folder, "scripts"))
        self.demo = os.path.join(self.folder, "demo")
        self.tcp, self.http, self.instance = free_port(), free_port(), free_port()
        self.env = dict(os.environ, ZO_DEMO_DIR=self.demo, ZO_TCP_PORT=str(self.tcp), ZO_HTTP_PORT=str(self.http),
                        ZO_INSTANCE_ID=str(self.instance))
        self.test = test
        self.process = None

    def start(self, script, input=""):
        """Runs the shell script (its last command starts the demo) with the given standard input and waits for
        the ports."""
        self.output = open(os.path.join(self.folder, "output.txt"), "wb")
        self.process = subprocess.Popen(["bash", "-euc", script], cwd=self.folder, env=self.env, stdin=subprocess.PIPE,
                                        stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)
        self.process.stdin.write(input.encode())
        self.process.stdin.close()
        deadline = time.time() + 900  # the script builds first
        while not (port_open(self.tcp) and port_open(self.http)):
            if self.process.poll() is not None:
                self.test.fail(f"the demo ended before its ports opened:\n{self.printed()}")
            self.test.assertLess(time.time(), deadline, "the demo's ports did not open")
            time.sleep(0.2)
        return self

    def printed(self):
        with open(os.path.join(self.folder, "output.txt"), errors="replace") as f:
            return f.read()

    def log(self):
        """The demo's log files (the console cuts long lines)."""
        folder = os.path.join(self.demo, "log")
        text = ""
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), errors="replace") as f:
                text += f.read()
        return text

    def run(self, script):
        return subprocess.run(["bash", "-c", script], cwd=self.folder, env=self.env, capture_output=True, text=True,
                              timeout=300)

    def daemon_pid(self):
        """The process of the demo's daemon (the script ends in it)."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    args = f.read().split(b"\0")
            except OSError:
                continue
            if args[0].endswith(b"/zostowgatesrv") and f"--instanceid={self.instance}".encode() in args and \
                    not any(arg.startswith(b"--checkinstance") for arg in args):
                return int(pid)
        self.test.fail("no daemon process of the demo")

    def stop(self):
        self.stop_daemon()
        shutil.rmtree(self.folder, ignore_errors=True)

    def stop_daemon(self):
        if self.process is not None and self.process.poll() is None:
            with open(os.path.join(self.demo, "cfg", f"zostowgatesrv-{self.instance}.token")) as f:
                token = f.read().strip()
            subprocess.run(["curl", "-s", "-o", "/dev/null", f"http://127.0.0.1:{self.http}/ZOSHUTDOWN?AuthCode={token}"],
                           timeout=60)
            try:
                self.test.assertEqual(self.process.wait(timeout=60), 0)
            finally:
                if self.process.poll() is None:
                    self.process.kill()
                    self.process.wait()
        if getattr(self, "output", None):
            self.output.close()


class ArchivingAndFetching(unittest.TestCase):
    def test_the_session_answers_as_the_readme_shows(self):
        steps = session(readme_section("### Archiving and fetching a document"))
        self.assertGreaterEqual(len(steps), 8)
        demo = Demo(self).start("scripts/start.sh")
        try:
            # One shell for the whole session, as a user pastes it; a line of its own before every command.
            marker = "@@@ next command @@@"
            script = "exec 2>&1\n" + "".join(f"echo '{marker}'\n{command} || echo \"exit code $?\"\n"
                                              for command, _ in steps)
            result = demo.run(script)
            outputs = result.stdout.split(marker + "\n")[1:]
            self.assertEqual(len(outputs), len(steps), result.stdout)
            for (command, shown), output in zip(steps, outputs):
                with self.subTest(command=command):
                    self.assertEqual(comparable(output.splitlines()), comparable(shown))
        finally:
            demo.stop()


class StampSettings(unittest.TestCase):
    TEXT = "PAID 2024-05-01 ACCOUNTS"

    def stamped_characters(self, demo):
        """The characters of the stamp that pdftotext finds on a stamped blank A4 page: those off the page are
        lost."""
        script = ("gs -q -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o demo/blank.pdf -c showpage && "
                  "doc=$(scripts/request.py --part DocId CREATEDOCEXT IDXCUSTOMER=1 'OBJ(pdf)#=@demo/blank.pdf' "
                  f"'STAMP={self.TEXT}') && blob=$(scripts/request.py --part 'OBJ(PDF)' GETDOCEXT DOCID=$doc) && "
                  "scripts/request.py GETBLOB \"$blob\" > demo/stamped.pdf && pdftotext -bbox demo/stamped.pdf -")
        result = demo.run(script)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted("".join(re.findall(r"<word [^>]*>([^<]*)</word>", result.stdout)))

    def test_the_settings_fit_a_long_text(self):
        [block] = [b for b in code_blocks(readme_section("#### The stamp")) if "zo_config_seed" in b]
        demo = Demo(self).start("scripts/start.sh")
        try:
            os.symlink(os.environ["ZO_BUILD_DIR"], os.path.join(demo.folder, "build"))
            block = block.replace("127.0.0.1:4470/", f"127.0.0.1:{demo.http}/")
            every = sorted(self.TEXT.replace(" ", ""))
            cases = (("the defaults", None, False),
                     ("the example", block, True),
                     ("the example, level", block.replace("StampRotation text 4.5", "StampRotation int 0"), True))
            for note, settings, fits in cases:
                with self.subTest(note):
                    if settings:
                        loads = demo.log().count("loading base service configuration")
                        result = demo.run(settings)
                        self.assertEqual(result.returncode, 0, result.stderr)
                        deadline = time.time() + 60
                        while demo.log().count("loading base service configuration") == loads:
                            self.assertLess(time.time(), deadline, "the refresh did not happen")
                            time.sleep(0.1)
                    found = self.stamped_characters(demo)
                    if fits:
                        self.assertEqual(found, every)
                    else:
                        self.assertLess(len(found), len(every) / 2, found)
        finally:
            demo.stop()


def cluster():
    """Host, port, administrator and folder (socket and data) of the tests' PostgreSQL cluster (ZO_TEST_PG,
    ZO_PG_CLUSTER_DIR), or None."""
    connection = os.environ.get("ZO_TEST_PG", "")
    folder = os.environ.get("ZO_PG_CLUSTER_DIR", "")
    if not connection or not folder:
        return None
    settings = dict(part.split("=", 1) for part in connection.split(";") if part)
    return settings["Host"], settings["Port"], settings["User ID"], folder


class SecondRun(unittest.TestCase):
    """scripts/start.sh run again: for an id in use it changes nothing; on a stopped demo it keeps what the demo
    holds."""

    def tree(self, demo):
        """The demo's configuration values (node id, name, type, value), as sqlite3 reads them."""
        with sqlite3.connect(os.path.join(demo.demo, "data", "zosyscfg.db")) as db:
            return sorted(db.execute("SELECT PARENTID, KEYNAME, DATATYPE, KEYVALUE FROM zo_configuration "
                                     "WHERE DATATYPE <> 'TREE'").fetchall())

    def value(self, demo, name):
        return [row[3] for row in self.tree(demo) if row[1] == name]

    def test_a_second_run_changes_nothing_of_a_running_instance_and_keeps_what_the_demo_holds(self):
        demo = Demo(self).start("scripts/start.sh")
        try:
            token_file = os.path.join(demo.demo, "cfg", f"zostowgatesrv-{demo.instance}.token")
            with open(token_file) as f:
                token = f.read()
            before = self.tree(demo)
            # The README's way to read a value back.
            [block] = [b for b in code_blocks(readme_section("### Configuration values")) if "--get" in b]
            os.symlink(os.environ["ZO_BUILD_DIR"], os.path.join(demo.folder, "build"))
            got = demo.run(block)
            self.assertEqual((got.returncode, got.stdout), (0, f"{demo.tcp}\n"), got.stderr)
            # Another port for everything, the same id: the running instance's tree is not touched.
            second = subprocess.run(["scripts/start.sh"], cwd=demo.folder, capture_output=True, text=True, timeout=900,
                                    env=dict(demo.env, ZO_TCP_PORT=str(free_port()), ZO_HTTP_PORT=str(free_port())))
            self.assertEqual(second.returncode, 3, second.stdout + second.stderr)
            self.assertEqual(second.stderr.splitlines()[-1],
                             f"zostowgatesrv: instance id {demo.instance} is already running "
                             f"({holder_text(demo.daemon_pid())})")
            self.assertEqual(self.tree(demo), before)
            self.assertIn(b"up and running", request(demo.tcp, "<ALIVE><></ALIVE>"))
            demo.stop_daemon()

            # Stopped: a value the operator wrote since is kept, and so is the port, whatever ZO_TCP_PORT says.
            subprocess.run([os.path.join(os.environ["ZO_BUILD_DIR"], "scripts/seed/zo_config_seed"), SEED_VALUE[0],
                            "TrustedIpList", "text", "127.0.0.1,192.0.2.7"], check=True, timeout=60,
                           env=dict(demo.env, NORVOSYS=demo.demo, NORVO_REGISTRY=os.path.join(demo.demo, "registry")))
            other = free_port()
            demo.env["ZO_TCP_PORT"] = str(other)
            demo.start("scripts/start.sh")  # waits for the demo's first TCP port
            self.assertEqual(self.value(demo, "TrustedIpList"), ["127.0.0.1,192.0.2.7"])
            self.assertEqual(self.value(demo, "TcpListenerPort"), [str(demo.tcp)])
            self.assertFalse(port_open(other))
            self.assertIn(f"start: TcpListenerPort stays {demo.tcp}, the demo's value", demo.printed())
            with open(token_file) as f:
                self.assertEqual(f.read(), token)
        finally:
            demo.stop()


class PasswordLogins:
    """Makes the cluster, which trusts every client, ask one role for its password over TCP, as Debian's server
    asks every TCP client; undone by close()."""

    def __init__(self, test, role):
        host, port, admin, folder = cluster()
        self.test, self.host, self.port, self.role = test, host, port, role
        self.hba = os.path.join(folder, "data", "pg_hba.conf")
        with open(self.hba) as f:
            self.original = f.read()
        self.write(f"host all {role} {host}/32 scram-sha-256\n" + self.original)
        # The server reads the file again a moment after the reload: until then the role is still trusted.
        deadline = time.time() + 60
        while "password authentication failed" not in self.login("wrong password"):
            test.assertLess(time.time(), deadline, "the cluster does not ask for passwords")
            time.sleep(0.1)

    def write(self, text):
        with open(self.hba, "w") as f:  # in place: the file stays the cluster owner's
            f.write(text)
        admin_sql("postgres", "SELECT pg_reload_conf()")

    def login(self, password):
        """What psql says when the role logs in over TCP with this password."""
        result = subprocess.run(["psql", "-X", "-At", "-w", "-h", self.host, "-p", self.port, "-U", self.role, "-d",
                                 "postgres", "-c", "SELECT 1"], env=dict(os.environ, PGPASSWORD=password),
                                capture_output=True, text=True, timeout=60)
        return result.stdout + result.stderr

    def close(self):
        self.write(self.original)


def admin_sql(database, sql):
    host, port, admin, _ = cluster()
    return subprocess.run(["psql", "-X", "-At", "-h", host, "-p", port, "-U", admin, "-d", database, "-c", sql],
                          check=True, capture_output=True, text=True, timeout=60).stdout


def as_administrator(script):
    """The README's lines for the database server's administrator, run against the cluster: its socket and port
    stand in for the server's own, and without root (no user postgres to become) they run as we are."""
    host, port, admin, folder = cluster()
    env = dict(os.environ, PGHOST=folder, PGPORT=port, PGUSER=admin)
    if os.geteuid() != 0:
        script = script.replace("runuser -u postgres -- ", "")
    return script, env


@unittest.skipUnless(cluster() or os.environ.get("ZO_REQUIRE_PG") == "1",
                     "no PostgreSQL cluster (ZO_TEST_PG, ZO_PG_CLUSTER_DIR)")
class ConfigurationTreeOnPostgreSQL(unittest.TestCase):
    def test_the_demo_runs_on_the_database_and_user_the_steps_create(self):
        self.assertIsNotNone(cluster(), "ZO_REQUIRE_PG is set but ZO_TEST_PG or ZO_PG_CLUSTER_DIR is not")
        host, port, admin, _ = cluster()
        # A password with the characters that need quoting in a connection string or a shell.
        role, database, password = f"zoreadme{os.getpid()}", f"zoreadme{os.getpid()}db", "s3cret\"Pa'ss;w0rd $x"
        section = readme_section("#### The configuration tree on PostgreSQL")
        [server] = [b for b in code_blocks(section) if "createuser" in b]
        [block] = [b for b in code_blocks(section) if "scripts/start.sh" in b]
        values, rest = block.split("\n", 1)
        self.assertTrue(values.startswith("host="), values)
        logins = PasswordLogins(self, role)
        demo = Demo(self)
        try:
            # The README's names stand in for ours, so runs against one cluster do not meet.
            script, env = as_administrator(re.sub(r"\bnorvo\b", database, server.replace("zostowgate", role)))
            # No terminal: createuser asks on standard input.
            created = subprocess.run(["bash", "-euc", script], input=f"{password}\n{password}\n", env=env,
                                     capture_output=True, text=True, timeout=120, start_new_session=True)
            self.assertEqual(created.returncode, 0, created.stderr)
            self.assertEqual(admin_sql("postgres", f"SELECT rolsuper FROM pg_roles WHERE rolname = '{role}'"), "f\n")

            # The first line holds the reader's own values; the cluster's stand in for them.
            ours = f"host={host} port={port} user={role} database={database}\n"
            demo.start(ours + rest, input=password + "\n")
            kind, parts = decode_reply(request(demo.tcp, "<ALIVE><></ALIVE>"))
            self.assertEqual(dict(parts)["Result"], "up and running")
            link = os.path.join(demo.demo, "cfg", "zosyscfg.udl")
            self.assertEqual(os.stat(link).st_mode & 0o777, 0o600)
            # The tree the demo seeded lives in the cluster, in a table of the user; no SQLite file was made.
            stored = admin_sql(database, f"SELECT KEYVALUE FROM zo_configuration WHERE KEYNAME = '{SEED_VALUE[1]}'")
            self.assertTrue(stored.strip().endswith("/zofolderarchive.so"), stored)
            self.assertEqual(admin_sql(database, "SELECT tableowner FROM pg_tables WHERE tablename = 'zo_configuration'"),
                             role + "\n")
            self.assertFalse(os.path.exists(os.path.join(demo.demo, "data", "zosyscfg.db")))
            log = demo.log()
            self.assertNotIn("cannot be opened", log)
            self.assertIn(f"configuration database is the PostgreSQL database {database} on {host} port {port} as user "
                          f"{role}\n", log)
            self.assertNotIn(password, log)

            # A database that does not exist and a wrong password are named with the server's words, after the
            # data-link file that names the database.
            seed_env = dict(demo.env, NORVOSYS=demo.demo, NORVO_REGISTRY=os.path.join(demo.demo, "registry"))
            quoted = '"' + password.replace('"', '""') + '"'
            for wrong, words in ((f"Database={database}x;Password={quoted}", f'database "{database}x" does not exist'),
                                 (f"Database={database};Password=wrong", f'password authentication failed for user "{role}"')):
                with self.subTest(words):
                    with open(link, "w") as f:
                        f.write(f"[oledb]\nProvider=PostgreSQL;Host={host};Port={port};User ID={role};{wrong}\n")
                    seed = subprocess.run([os.environ["ZO_CONFIG_SEED"], SEED_VALUE[0], "X", "text", "y"],
                                          capture_output=True, text=True, timeout=60, env=seed_env)
                    # As the README's table under "When start-up fails" has it.
                    self.assertEqual((seed.returncode, seed.stderr),
                                     (1, f"zo_config_seed: configuration database cannot be opened (the data-link file "
                                         f"{link} names it: cannot connect to the database: connection to server at "
                                         f'"{host}", port {port} failed: FATAL:  {words})\n'))
        finally:
            demo.stop()
            logins.close()
            admin_sql("postgres", f"DROP DATABASE IF EXISTS {database}")
            admin_sql("postgres", f"DROP ROLE IF EXISTS {role}")


if __name__ == "__main__":
    unittest.main()
