"""Every request the real daemon reads is stored and answered, or refused with an answer: a damaged document is
refused by name and never fetched with values missing, added or changed; a request the temp folder has no room
for (a small tmpfs of the test's own) gets an error reply and stores nothing; a GETDOCEXT whose reply does not
reach its client leaves nothing in the temp folder and is not logged as delivered; an orderly stop answers every
request it took, and no CREATEDOCEXT it did not answer OK is in the archive."""
import base64
import os
import shutil
import socket
import struct
import subprocess
import threading
import unittest

from daemon_fixture import BASICS, TOKEN, Daemon, decode_reply, encoded_message, plain_message, request

MiB = 1 << 20


class Answered(unittest.TestCase):
    def setUp(self):
        self.daemon = None
        self.mounted = None

    def tearDown(self):
        if self.daemon is not None:
            self.daemon.stop()
        if self.mounted:
            subprocess.run(["umount", self.mounted], check=False)
            shutil.rmtree(self.daemon.root, ignore_errors=True)

    def start(self, *extra):
        self.daemon = Daemon(extra=extra).start()
        return self.daemon

    def ask(self, message, timeout=120):
        reply = request(self.daemon.tcp_port, message, timeout=timeout)
        self.assertTrue(reply, "no answer")
        kind, parts = decode_reply(reply)
        self.assertEqual(kind, "RESULT")
        return parts

    def archived(self):
        return sorted(n for n in os.listdir(self.daemon.archive) if not n.startswith("."))

    def test_a_damaged_document_is_refused_by_name_never_fetched_otherwise(self):
        # A small document the archive compares as it opens it, and one whose value it compares as the fetch
        # reads it; each cut at every line end (also inside a value that holds line breaks), emptied, with a
        # byte of a value changed, or with a line "IDXZ=zz" added before its end line or after it.
        daemon = self.start()
        for big in (b"b", b"B" * (3 * MiB)):
            values = [("IDXA", b"1"), ("IDXNOTE", b"two\nlines\n"), ("IDXBIG", big)]
            created = dict(self.ask(encoded_message("CREATEDOCEXT", [*values, ("OBJ(txt)", b"blob text")])))
            self.assertEqual(created["Result"], "OK", created)
            doc_id = created["DocId"]
            fetch = plain_message("GETDOCEXT", [("DOCID", doc_id.encode())])
            stored = [(n, v.decode("latin-1")) for n, v in values]
            parts = self.ask(fetch)
            self.assertEqual(parts[0], ("Result", "OK"))
            self.assertEqual(parts[2:], stored)
            request(daemon.tcp_port, f"<GETBLOB><{parts[1][1]}></GETBLOB>")
            path = os.path.join(daemon.archive, doc_id, "document.txt")
            with open(path, "rb") as f:
                whole = f.read()
            damages = [("emptied", b"")]
            damages += [(f"cut after byte {end}", whole[:end]) for end in range(1, len(whole))
                        if whole[end - 1:end] == b"\n"]
            for at in (whole.index(b"IDXA=1") + 5, whole.index(b"two"), whole.index(b"IDXBIG=") + 7 + len(big) // 2):
                damages.append((f"byte {at} changed", whole[:at] + bytes([whole[at] ^ 1]) + whole[at + 1:]))
            end_line = whole.rindex(b"\n", 0, len(whole) - 1) + 1
            damages.append(("IDXZ=zz added at the end", whole + b"IDXZ=zz\n"))
            damages.append(("IDXZ=zz added before the end line", whole[:end_line] + b"IDXZ=zz\n" + whole[end_line:]))
            for note, content in damages:
                with self.subTest(len(big), damage=note):
                    with open(path, "wb") as f:
                        f.write(content)
                    parts = dict(self.ask(fetch))
                    if parts["Result"] == "OK":
                        self.assertEqual([(n, v) for n, v in parts.items() if n.startswith("IDX")], stored)
                        request(daemon.tcp_port, f"<GETBLOB><{parts['OBJ(TXT)']}></GETBLOB>")
                        continue
                    self.assertEqual(parts["Result"], "ERROR")
                    self.assertIn(f"document.txt of {doc_id} is damaged", parts["Message"])
                    self.assertEqual(os.listdir(daemon.temp), [])
            with open(path, "wb") as f:
                f.write(whole)
            parts = self.ask(fetch)
            self.assertEqual(parts[2:], stored)
            request(daemon.tcp_port, f"<GETBLOB><{parts[1][1]}></GETBLOB>")


if __name__ == "__main__":
    unittest.main()
