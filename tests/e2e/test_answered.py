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

    def test_an_empty_index_value_is_answered_ok_and_never_stored(self):
        daemon = self.start()
        created = dict(self.ask(plain_message("CREATEDOCEXT", [("IDXA", b"1"), ("IDXE", b""), ("IDXB", b"2")])))
        self.assertEqual(created["Result"], "OK", created)
        self.assertEqual(self.ask(plain_message("GETDOCEXT", [("DOCID", created["DocId"].encode())])),
                         [("Result", "OK"), ("IDXA", "1"), ("IDXB", "2")])
        with open(os.path.join(daemon.archive, created["DocId"], "document.txt"), "rb") as f:
            self.assertNotIn(b"IDXE", f.read())

    def test_a_request_the_temp_folder_cannot_hold_is_answered_and_stores_nothing(self):
        # The temp folder a 48 MiB file system of the test's own, without a free-space floor: a CREATEDOCEXT of a
        # 100 MiB value cannot be spooled; it is read to its end and answered with the reason, and the space it
        # took is free again for the next request.
        if os.geteuid() != 0:
            self.skipTest("SKIPPED LOUDLY: mounting a tmpfs for the temp folder needs root")
        self.daemon = Daemon(extra=(BASICS, "MinFreeTempMB", "int", "0"))
        mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=48m,mode=0700", "tmpfs", self.daemon.temp],
                               capture_output=True, text=True)
        if mount.returncode != 0:
            self.skipTest(f"SKIPPED LOUDLY: cannot mount a tmpfs: {mount.stderr.strip()}")
        self.mounted = self.daemon.temp
        self.daemon.start()
        parts = dict(self.ask(plain_message("CREATEDOCEXT", [("IDXA", b"1"), ("IDXBIG", b"v" * (100 * MiB))])))
        self.assertEqual(parts, {"Result": "ERROR", "Message": "cannot write a spool file (No space left on device)"})
        self.assertEqual(self.archived(), [])
        self.daemon.wait_log("create document failed (cannot write a spool file (No space left on device))")
        created = dict(self.ask(encoded_message("CREATEDOCEXT", [("IDXA", b"2"), ("OBJ(bin)", os.urandom(4 * MiB))])))
        self.assertEqual(created["Result"], "OK", created)
        self.assertEqual(self.archived(), [created["DocId"]])

    def test_a_getdocext_whose_reply_is_cut_leaves_nothing_and_is_not_delivered(self):
        # The client reads 512 KB of the reply to a document of a 30 MB value and a 10 MB blob, then resets.
        daemon = self.start()
        created = dict(self.ask(encoded_message("CREATEDOCEXT", [("IDXBIG", b"x" * (30 * 1000 * 1000)),
                                                                  ("OBJ(bin)", os.urandom(10 * 1000 * 1000))])))
        self.assertEqual(created["Result"], "OK", created)
        with socket.create_connection(("127.0.0.1", daemon.tcp_port), timeout=60) as s:
            s.sendall(plain_message("GETDOCEXT", [("DOCID", created["DocId"].encode())]))
            received = 0
            while received < 512 * 1024:
                data = s.recv(65536)
                self.assertTrue(data, "the reply ended early")
                received += len(data)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        daemon.wait_until(lambda: os.listdir(daemon.temp) == [], "the fetched blob to go", timeout=5)
        daemon.wait_log("document not delivered: the client did not take the reply")
        self.assertNotIn("document successfully delivered", daemon.log())

    def test_an_orderly_stop_answers_every_request_it_took(self):
        # Sixteen requests of every kind, each sent whole before /ZOSHUTDOWN: each gets an answer (its result or
        # the refusal of a stopping daemon), every document answered OK is in the archive and no other, and the
        # libraries are freed only after the last request was answered.
        daemon = self.start()
        blob = os.urandom(MiB)
        first = dict(self.ask(encoded_message("CREATEDOCEXT", [("IDXCUSTOMER", b"4711"), ("OBJ(bin)", blob)])))
        self.assertEqual(first["Result"], "OK", first)
        fetch = plain_message("GETDOCEXT", [("DOCID", first["DocId"].encode())])
        copies = [dict(self.ask(fetch))["OBJ(BIN)"] for _ in range(2)]
        big = os.urandom(32 * MiB)
        kinds = (["create"] * 6 + ["fetch"] * 3 + ["query"] * 3 + ["getblob"] * 2 + ["alive", "stat"])
        messages = {"create": encoded_message("CREATEDOCEXT", [("IDXCUSTOMER", b"1"), ("OBJ(bin)", big)]),
                    "fetch": fetch, "query": plain_message("QUERYEXT", [("ASSQ", b"customer=4711")]),
                    "alive": b"<ALIVE><></ALIVE>", "stat": b"<GETSRVSTAT><></GETSRVSTAT>"}
        clients = []
        for i, kind in enumerate(kinds):
            s = socket.create_connection(("127.0.0.1", daemon.tcp_port), timeout=120)
            s.sendall(messages[kind] if kind != "getblob" else f"<GETBLOB><{copies[i % 2]}></GETBLOB>".encode())
            s.shutdown(socket.SHUT_WR)
            clients.append(s)
        replies = [b""] * len(kinds)

        def read(i):
            with clients[i] as s:
                while data := s.recv(1 << 20):
                    replies[i] += data

        readers = [threading.Thread(target=read, args=(i,)) for i in range(len(kinds))]
        for reader in readers:
            reader.start()
        status, _ = daemon.http(f"/ZOSHUTDOWN?AuthCode={TOKEN}")
        self.assertEqual(status, 200)
        for reader in readers:
            reader.join(timeout=120)
        self.assertEqual(daemon.wait_exit(timeout=60), 0)

        answered_ok, refused = [first["DocId"]], 0
        for kind, reply in zip(kinds, replies):
            with self.subTest(kind=kind):
                self.assertTrue(reply, "no answer")
                if kind == "alive":
                    self.assertTrue(reply.startswith(b"<RESULT><Result=up and running>"), reply)
                elif kind == "stat":
                    self.assertTrue(reply.startswith(b"<RESULT><result=OK>"), reply)
                elif kind == "getblob":
                    self.assertEqual(reply, blob)
                elif kind == "query" and b"Result=ERROR" in reply:
                    self.assertEqual(reply, b"<RESULT><Result=ERROR><MESSAGE=the daemon is stopping></RESULT>")
                    refused += 1
                elif kind != "query":
                    parts = dict(decode_reply(reply)[1])
                    if parts["Result"] == "OK" and kind == "create":
                        answered_ok.append(parts["DocId"])
                    elif parts["Result"] != "OK":
                        self.assertEqual(parts, {"Result": "ERROR", "Message": "the daemon is stopping"})
                        refused += 1
        self.assertEqual(self.archived(), sorted(answered_ok))
        self.assertGreater(refused, 0, "the stop came after every request was done")
        log = daemon.log().splitlines()
        freed = next(i for i, line in enumerate(log) if "deallocating interfaces und buffers" in line)
        answers = [i for i, line in enumerate(log) if "document successfully" in line or "create document failed" in line
                   or "error during" in line or "query successfully" in line]
        self.assertLess(max(answers), freed)


if __name__ == "__main__":
    unittest.main()
