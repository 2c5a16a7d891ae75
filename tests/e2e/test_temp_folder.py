"""The temp folder stays bounded on the real daemon with the folder archive: no archived blob shares its data
with a name in the temp folder, the daemon's own files are swept once their retention time has passed (and at
start), a failed request leaves nothing, and below the free-space floor (a small tmpfs) document requests are
refused while ALIVE answers."""
import base64
import hashlib
import os
import re
import time
import unittest

from daemon_fixture import (BASICS, TOKEN, Daemon, DaemonTest, decode_reply, encoded_message, mount_small_tmpfs,
                            plain_message, request)

MiB = 1 << 20
ALIVE = b"<ALIVE><></ALIVE>"
OWN_NAME = re.compile(r"^[0-9A-F]{16}-[0-9]{7,}-[0-9A-F]{32}\.[0-9a-z]*$")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def own_name(n):
    return f"0123456789ABCDEF-{n:07d}-0123456789ABCDEF0123456789ABCDEF.bin"


def set_age(path, seconds):
    when = time.time() - seconds
    os.utime(path, (when, when), follow_symlinks=False)


class TempFolder(DaemonTest):
    def ask(self, message, timeout=60):
        kind, parts = decode_reply(request(self.daemon.tcp_port, message, timeout=timeout))
        self.assertEqual(kind, "RESULT")
        return parts

    def create(self, blob, form="mime"):
        message = (encoded_message("CREATEDOCEXT", [("IDXFORM", form.encode()), ("OBJ(bin)", blob)]) if form == "mime"
                   else plain_message("CREATEDOCEXT", [("IDXFORM", form.encode()), ("OBJ(bin)#", base64.b64encode(blob))]))
        result = dict(self.ask(message))
        self.assertEqual(result.get("Result"), "OK", result)
        return result["DocId"]

    def fetch_names(self, doc_id, extra=()):
        parts = self.ask(plain_message("GETDOCEXT", [("DOCID", doc_id.encode()), *extra]))
        self.assertEqual(parts[0], ("Result", "OK"), parts)
        return [value for key, value in parts if key.startswith("OBJ(")]

    def getblob(self, name):
        return request(self.daemon.tcp_port, f"<GETBLOB><{name}></GETBLOB>", timeout=60)

    def temp_entries(self):
        return sorted(os.listdir(self.daemon.temp))

    def alive(self):
        return request(self.daemon.tcp_port, ALIVE, timeout=10).startswith(b"<RESULT><Result=up and running>")

    def test_documents_come_back_whole_and_their_temp_files_are_swept(self):
        # A retention of 3 s: the test need not wait minutes for what a minute's setting does.
        self.daemon = Daemon(extra=(BASICS, "TempFileRetentionMinutes", "text", "0.05"))
        temp = self.daemon.temp
        outside = os.path.join(self.daemon.root, "outside.bin")
        with open(outside, "wb") as f:
            f.write(b"outside")
        with open(os.path.join(temp, "foreign.txt"), "wb") as f:
            f.write(b"not the daemon's")
        os.symlink(outside, os.path.join(temp, own_name(9)))
        for name in ("foreign.txt", own_name(9)):
            set_age(os.path.join(temp, name), 3600)
        set_age(outside, 3600)
        kept = sorted(["foreign.txt", own_name(9)])
        self.daemon.start()

        blobs = {}
        for i in range(24):
            blob = os.urandom(256 * 1024 + i)
            doc_id = self.create(blob, "mime" if i % 2 else "hash")
            blobs[doc_id] = blob
            # The document took its blob file: no name in the temp folder shares an archived blob's data.
            for name in os.listdir(temp):
                self.assertEqual(os.lstat(os.path.join(temp, name)).st_nlink, 1, name)
            stored = [n for n in os.listdir(os.path.join(self.daemon.archive, doc_id)) if n != "document.txt"]
            self.assertEqual([os.stat(os.path.join(self.daemon.archive, doc_id, n)).st_nlink for n in stored], [1])
        # Half the fetched copies are taken by GETBLOB, half never are.
        unfetched = []
        for i, (doc_id, blob) in enumerate(blobs.items()):
            names = self.fetch_names(doc_id)
            self.assertEqual(len(names), 1)
            self.assertRegex(names[0], OWN_NAME)
            if i % 2:
                self.assertEqual(sha256(self.getblob(names[0])), sha256(blob))
            else:
                unfetched.append(names[0])
        self.assertTrue(set(unfetched) <= set(self.temp_entries()))
        # A failed request leaves nothing: the conversion scheme named does not exist.
        before = self.temp_entries()
        doc_id = next(iter(blobs))
        failed = dict(self.ask(plain_message("GETDOCEXT", [("DOCID", doc_id.encode()), ("CREATEPDF", b"true"),
                                                           ("CONVERSIONSCHEME", b"Missing")])))
        self.assertEqual(failed.get("Result"), "ERROR", failed)
        failed = dict(self.ask(plain_message("CREATEDOCEXT", [("OBJ(bin)", b"x"), ("CREATEPDF", b"true"),
                                                              ("CONVERSIONSCHEME", b"Missing")])))
        self.assertEqual(failed.get("Result"), "ERROR", failed)
        self.assertEqual(self.temp_entries(), before)

        # Every request file goes once the retention time has passed; nothing else does.
        last_request = time.time()
        self.daemon.wait_until(lambda: self.temp_entries() == kept, "the request files to be swept", timeout=60)
        swept_after = time.time() - last_request
        self.assertLess(swept_after, 30)
        self.daemon.wait_log("temp file(s) older than the retention time removed")
        with open(outside, "rb") as f:
            self.assertEqual(f.read(), b"outside")
        # The archive is untouched by the sweep: every document comes back byte for byte.
        for doc_id, blob in blobs.items():
            names = self.fetch_names(doc_id)
            self.assertEqual(sha256(self.getblob(names[0])), sha256(blob))
        self.assertTrue(self.alive())

    def test_start_sweeps_old_files_of_the_daemons_form_only(self):
        self.daemon = Daemon()
        temp = self.daemon.temp
        for name, age in ((own_name(1), 2 * 86400), (own_name(2), 60), ("foreign.bin", 2 * 86400)):
            with open(os.path.join(temp, name), "wb") as f:
                f.write(b"x")
            set_age(os.path.join(temp, name), age)
        self.daemon.start()
        self.daemon.wait_until(lambda: not os.path.exists(os.path.join(temp, own_name(1))), "the start sweep")
        self.assertEqual(self.temp_entries(), sorted([own_name(2), "foreign.bin"]))

    def test_below_the_free_space_floor_requests_are_refused_and_alive_answers(self):
        self.daemon = Daemon(extra=(BASICS, "MinFreeTempMB", "int", "16"))
        mount_small_tmpfs(self.daemon.temp, "64m")
        self.mounted = self.daemon.temp
        self.daemon.start()
        blob = os.urandom(4 * MiB)
        doc_id = self.create(blob)
        # Each fetched copy stays in the temp folder until GETBLOB takes it, until the floor is reached.
        copies, refusal = [], None
        for _ in range(20):
            parts = dict(self.ask(plain_message("GETDOCEXT", [("DOCID", doc_id.encode())])))
            if parts["Result"] != "OK":
                refusal = parts
                break
            copies.append(parts["OBJ(BIN)"])
        self.assertIsNotNone(refusal, "the floor was never reached")
        self.assertGreaterEqual(len(copies), 5)
        self.assertTrue(refusal["Message"].startswith("too little free space in the temp folder ("), refusal)
        self.assertTrue(self.alive())

        archived = sorted(os.listdir(self.daemon.archive))
        before = self.temp_entries()
        parts = dict(self.ask(encoded_message("CREATEDOCEXT", [("OBJ(bin)", blob)])))
        self.assertEqual(parts["Result"], "ERROR")
        self.assertRegex(parts["Message"], r"^too little free space in the temp folder \(\d+ MB free, 4 MB needed, "
                                           r"16 MB kept free by MinFreeTempMB\)$")
        self.assertEqual(sorted(os.listdir(self.daemon.archive)), archived)
        self.assertEqual(self.temp_entries(), before)
        self.daemon.wait_log("create document failed (too little free space in the temp folder (")
        refused = [line for line in self.daemon.log().splitlines() if "create document failed (too little" in line]
        self.assertEqual(len(refused), 1)
        self.assertIn("127.0.0.1", refused[0])
        self.assertTrue(self.alive())

        # Fetching the copies frees the space, and documents are taken again, whole.
        for name in copies:
            self.assertEqual(sha256(self.getblob(name)), sha256(blob))
        again = self.create(blob)
        names = self.fetch_names(again)
        self.assertEqual(sha256(self.getblob(names[0])), sha256(blob))


if __name__ == "__main__":
    unittest.main()
