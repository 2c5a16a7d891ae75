"""The seeding tool zo_config_seed: every value read strictly, a bad one named and nothing written, values kept
with --keep and read back with --get. The stored rows are read with sqlite3."""
import os
import sqlite3
import subprocess
import tempfile
import unittest

from daemon_fixture import BASICS, SEED, Daemon

INT_RULE = "a whole number from -2147483648 to 2147483647"
BOOL_RULE = "true/false, 1/0, yes/no or on/off, in any case"


class SeedingTool(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon()  # a throw-away root with its seeded tree; never started

    def tearDown(self):
        self.daemon.stop()

    def seed(self, *args):
        return subprocess.run([SEED, *args], env=self.daemon.env, capture_output=True, text=True, timeout=60)

    def stored(self, name):
        """(DATATYPE, KEYVALUE) of the value rows named name, as sqlite3 reads them."""
        with sqlite3.connect(os.path.join(self.daemon.root, "data", "zosyscfg.db")) as db:
            return db.execute("SELECT DATATYPE, KEYVALUE FROM zo_configuration WHERE KEYNAME = ?", (name,)).fetchall()

    def test_values_are_read_strictly_and_a_bad_one_writes_nothing(self):
        cases = [  # (type, value, the stored row, or the rule a refusal names)
            ("bool", "TRUE", ("BOOLEAN", "True")), ("bool", "True", ("BOOLEAN", "True")),
            ("bool", "1", ("BOOLEAN", "True")), ("bool", "yes", ("BOOLEAN", "True")),
            ("bool", "On", ("BOOLEAN", "True")), ("bool", "false", ("BOOLEAN", "False")),
            ("bool", "0", ("BOOLEAN", "False")), ("bool", "NO", ("BOOLEAN", "False")),
            ("bool", "off", ("BOOLEAN", "False")),
            ("bool", "maybe", BOOL_RULE), ("bool", "", BOOL_RULE), ("bool", "truee", BOOL_RULE),
            ("bool", "y", BOOL_RULE), ("bool", "2", BOOL_RULE),
            ("int", "42", ("INT", "42")), ("int", "-2147483648", ("INT", "-2147483648")),
            ("int", "+7", ("INT", "7")), ("int", "+-7", INT_RULE),
            ("int", "abc", INT_RULE), ("int", "2147483648", INT_RULE), ("int", " 7", INT_RULE),
            ("int", "7.0", INT_RULE), ("int", "0x10", INT_RULE), ("int", "", INT_RULE),
            ("text", "Grüße; \"quoted\"", ("UCS4STR", "Grüße; \"quoted\"")),
        ]
        for kind, value, expected in cases:
            with self.subTest(kind=kind, value=value):
                before = self.stored("ZoSeedCase")
                # A good value first in the same call: a refused one after it must leave it unwritten too.
                result = self.seed(BASICS, "ZoSeedEarlier", "text", f"{kind} {value}", BASICS, "ZoSeedCase", kind, value)
                if isinstance(expected, tuple):
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertEqual(self.stored("ZoSeedCase"), [expected])
                    got = self.seed("--get", BASICS, "ZoSeedCase")
                    self.assertEqual((got.returncode, got.stdout), (0, expected[1] + "\n"))
                else:
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr, f"zo_config_seed: value ZoSeedCase of {BASICS}: '{value}' is no "
                                                    f"{kind} ({expected}); nothing was written\n")
                    self.assertEqual(self.stored("ZoSeedCase"), before)
                    self.assertNotIn(("UCS4STR", f"{kind} {value}"), self.stored("ZoSeedEarlier"))

    def test_unknown_types_and_unreadable_files_are_named(self):
        missing = os.path.join(self.daemon.root, "missing.bin")
        cases = [
            (("bolean", "true"), "unknown type 'bolean' (the types are text, textfile, int, bool, file and md5)"),
            (("textfile", missing), f"cannot read {missing} (No such file or directory)"),
            (("md5", missing), f"cannot read {missing} (No such file or directory)"),
        ]
        for (kind, value), problem in cases:
            with self.subTest(kind=kind):
                result = self.seed(BASICS, "ZoSeedCase", kind, value)
                self.assertEqual((result.returncode, result.stderr),
                                 (2, f"zo_config_seed: value ZoSeedCase of {BASICS}: {problem}; nothing was written\n"))
        self.assertEqual(self.stored("ZoSeedCase"), [])

    def test_keep_writes_only_what_is_missing_and_get_reads_a_value_back(self):
        result = self.seed("--keep", BASICS, "TcpListenerPort", "int", "1", BASICS, "ZoSeedNew", "text", "fresh")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(self.stored("TcpListenerPort"), [("INT", str(self.daemon.tcp_port))])
        for name, text in (("TcpListenerPort", str(self.daemon.tcp_port)), ("ZoSeedNew", "fresh")):
            got = self.seed("--get", BASICS, name)
            self.assertEqual((got.returncode, got.stdout, got.stderr), (0, text + "\n", ""))
        got = self.seed("--get", BASICS, "ZoSeedMissing")
        database = os.path.join(self.daemon.root, "data", "zosyscfg.db")
        self.assertEqual((got.returncode, got.stdout, got.stderr),
                         (1, "", f"zo_config_seed: no value ZoSeedMissing in {BASICS} of the SQLite file {database}\n"))

    def test_get_names_a_tree_that_is_not_there_and_makes_none(self):
        with tempfile.TemporaryDirectory() as root:
            env = dict(self.daemon.env, NORVOSYS=root, NORVO_REGISTRY=os.path.join(root, "registry"))
            got = subprocess.run([SEED, "--get", BASICS, "TcpListenerPort"], env=env, capture_output=True, text=True,
                                 timeout=60)
            database = os.path.join(root, "data", "zosyscfg.db")
            self.assertEqual((got.returncode, got.stdout, got.stderr),
                             (1, "", f"zo_config_seed: no value TcpListenerPort in {BASICS}: the SQLite file {database} "
                                     f"is not there\n"))
            self.assertFalse(os.path.exists(os.path.dirname(database)))


if __name__ == "__main__":
    unittest.main()
