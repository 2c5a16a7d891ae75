"""The real daemon killed with SIGKILL while the folder archive writes a document: what is in the archive
afterwards is whole, and the next start clears what the dead writer left."""
import hashlib
import os
import threading
import time
import unittest

from daemon_fixture import Daemon, FolderEntries, decode_reply, encoded_message, request

BLOBS = 4
BLOB_SIZE = 2 * 1024 * 1024


def blob(seq, i):
    """The bytes of blob i of document seq: every document and blob different, rebuilt for checking."""
    return hashlib.sha256(f"{seq}-{i}".encode()).digest() * (BLOB_SIZE // 32)


def document(seq):
    parts = [("IDXSEQ", str(seq).encode())] + [(f"OBJ(bin)", blob(seq, i)) for i in range(BLOBS)]
    return encoded_message("CREATEDOCEXT", parts)


class KillDuringArchiving(unittest.TestCase):
    def setUp(self):
        self.daemon = Daemon()

    def tearDown(self):
        self.daemon.stop()

    def send_until_killed(self, first_seq, acknowledged):
        """Sends documents one after the other until the connection fails; records each acknowledged one."""
        seq = first_seq
        while True:
            try:
                kind, parts = decode_reply(request(self.daemon.tcp_port, document(seq), timeout=60))
            except (OSError, IndexError):
                return
            result = dict(parts)
            if result.get("Result") != "OK":
                return
            acknowledged[result["DocId"]] = seq
            seq += 1

    def pending(self):
        return [n for n in os.listdir(self.daemon.archive) if n.startswith(".new-")] \
            if os.path.isdir(self.daemon.archive) else []

    def kill_while_writing(self, first_seq, acknowledged):
        """Starts the daemon, feeds it documents and kills it the moment a document folder is being written.
        True when the kill left such a folder behind."""
        self.daemon.start()
        sender = threading.Thread(target=self.send_until_killed, args=(first_seq, acknowledged))
        sender.start()
        end = time.time() + 60
        self.daemon.wait_until(lambda: os.path.isdir(self.daemon.archive), "the archive folder")
        # Asleep until the folder gets an entry: a loop that looks for one would take the processor from the daemon.
        with FolderEntries(self.daemon.archive) as entries:
            while not self.pending() and time.time() < end:
                entries.wait(0.5)
        self.daemon.kill()
        sender.join(timeout=60)
        self.assertFalse(sender.is_alive())
        return bool(self.pending())

    def assert_archive_whole(self, acknowledged):
        """Every placed document has its index file and every blob it lists, with the bytes sent."""
        placed = [n for n in os.listdir(self.daemon.archive) if not n.startswith(".")]
        for doc_id in acknowledged:
            self.assertIn(doc_id, placed)
        for doc_id in placed:
            folder = os.path.join(self.daemon.archive, doc_id)
            with open(os.path.join(folder, "document.txt")) as f:
                lines = f.read().splitlines()
            seq = int(next(line for line in lines if line.startswith("IDXSEQ=")).split("=", 1)[1])
            stored = [line.split("=", 1)[1] for line in lines if line.startswith("OBJ(")]
            self.assertEqual(len(stored), BLOBS, doc_id)
            for i, name in enumerate(stored):
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).digest(), hashlib.sha256(blob(seq, i)).digest())

    def test_archive_is_whole_after_kill_and_restart_removes_the_dead_writers_folder(self):
        acknowledged = {}
        # The kill may land just after a document was renamed into place; try again until one is caught
        # half-written.
        caught = False
        for round_ in range(5):
            caught = self.kill_while_writing(1000 * round_, acknowledged)
            self.assert_archive_whole(acknowledged)
            if caught:
                break
        self.assertTrue(caught, "no kill landed while a document was being written")

        self.daemon.start()
        self.assertEqual(self.pending(), [])
        self.assert_archive_whole(acknowledged)
        # The restarted daemon archives and fetches as before.
        kind, parts = decode_reply(request(self.daemon.tcp_port, document(99999)))
        self.assertEqual(dict(parts).get("Result"), "OK", parts)


if __name__ == "__main__":
    unittest.main()
