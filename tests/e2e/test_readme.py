"""The README's sessions, run as they stand against the demo that scripts/start.sh starts: archiving and fetching
a document, and the configuration tree on PostgreSQL (against the tests' throw-away cluster)."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from daemon_fixture import decode_reply, free_port, port_open, request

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

    def start(self, script):
        """Runs the shell script (its last command starts the demo) and waits for the ports."""
        self.output = open(os.path.join(self.folder, "output.txt"), "wb")
        self.process = subprocess.Popen(["bash", "-euc", script], cwd=self.folder, env=self.env, stdout=self.output,
                                        stderr=subprocess.STDOUT)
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

    def run(self, script):
        return subprocess.run(["bash", "-c", script], cwd=self.folder, env=self.env, capture_output=True, text=True,
                              timeout=300)

    def stop(self):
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
        shutil.rmtree(self.folder, ignore_errors=True)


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


def cluster():
    """Host, port and administrator of the tests' PostgreSQL cluster (ZO_TEST_PG), or None."""
    connection = os.environ.get("ZO_TEST_PG", "")
    if not connection:
        return None
    settings = dict(part.split("=", 1) for part in connection.split(";") if part)
    return settings["Host"], settings["Port"], settings["User ID"]


@unittest.skipUnless(cluster() or os.environ.get("ZO_REQUIRE_PG") == "1", "no PostgreSQL cluster (ZO_TEST_PG)")
class ConfigurationTreeOnPostgreSQL(unittest.TestCase):
    def psql(self, database, sql):
        host, port, admin = cluster()
        return subprocess.run(["psql", "-X", "-At", "-h", host, "-p", port, "-U", admin, "-d", database, "-c", sql],
                              check=True, capture_output=True, text=True, timeout=60).stdout

    def test_the_demo_runs_on_the_database_the_data_link_file_names(self):
        self.assertIsNotNone(cluster(), "ZO_REQUIRE_PG is set but ZO_TEST_PG is not")
        host, port, admin = cluster()
        database = f"zoreadme{os.getpid()}"
        [block] = [b for b in code_blocks(readme_section("#### The configuration tree on PostgreSQL"))
                   if "scripts/start.sh" in b]
        values, rest = block.split("\n", 1)
        self.assertTrue(values.startswith("host="), values)
        # The first line holds the reader's own values; the cluster's stand in for them.
        ours = f"host={host} port={port} admin={admin} user={admin} password=s3cret-Passw0rd database={database}\n"
        demo = Demo(self)
        try:
            demo.start(ours + rest)
            kind, parts = decode_reply(request(demo.tcp, "<ALIVE><></ALIVE>"))
            self.assertEqual(dict(parts)["Result"], "up and running")
            link = os.path.join(demo.demo, "cfg", "zosyscfg.udl")
            self.assertEqual(os.stat(link).st_mode & 0o777, 0o600)
            # The tree the demo seeded lives in the cluster; no SQLite file was made.
            stored = self.psql(database, f"SELECT KEYVALUE FROM zo_configuration WHERE KEYNAME = '{SEED_VALUE[1]}'")
            self.assertTrue(stored.strip().endswith("/zofolderarchive.so"), stored)
            self.assertFalse(os.path.exists(os.path.join(demo.demo, "data", "zosyscfg.db")))
            self.assertNotIn("cannot be opened", demo.printed())

            # A database that does not exist is named with the server's words.
            with open(link, "w") as f:
                f.write(f"[oledb]\nProvider=PostgreSQL;Host={host};Port={port};Database={database}x;User ID={admin}\n")
            seed = subprocess.run([os.environ["ZO_CONFIG_SEED"], SEED_VALUE[0], "X", "text", "y"], capture_output=True,
                                  text=True, timeout=60, env=dict(demo.env, NORVOSYS=demo.demo,
                                                                  NORVO_REGISTRY=os.path.join(demo.demo, "registry")))
            self.assertEqual(seed.returncode, 1)
            self.assertIn(f'database "{database}x" does not exist', seed.stderr)
        finally:
            demo.stop()
            self.psql("postgres", f"DROP DATABASE IF EXISTS {database}")


if __name__ == "__main__":
    unittest.main()
