"""A request is stored exactly as sent or refused with an answer, never answered OK with other bytes: large
values whose names the memory budget spools too, many clients at once, and zero bytes in every place.
Every stored value is read back through GETDOCEXT and every blob through GETBLOB, byte for byte."""
import base64
import contextlib
import hashlib
import os
import random
import socket
import struct
import threading
import time
import unittest
import zlib

from daemon_fixture import BASICS, Daemon, decode_reply, encoded_message, plain_message, request, unread_by

ALIVE = b"<ALIVE><></ALIVE>"
BIG_NAME = "IDXBIGNAME0123456789"


def value_bytes(rng, size):
    """Random bytes without the zero byte, which no index value can carry."""
    return bytes(rng.randrange(1, 256) for _ in range(size)) if size < 4096 else \
        bytes(b or 1 for b in rng.randbytes(size))


@contextlib.contextmanager
def held_requests(daemon, count, size):
    """Connections that each send the first size bytes of a request and then wait, so that the daemon
    holds their bytes in its request memory until the block ends; entered once the daemon has read them."""
    holders = [socket.create_connection(("127.0.0.1", daemon.tcp_port)) for _ in range(count)]
    try:
        for holder in holders:
            holder.sendall(b"<CREATEDOCEXT><IDXHELD=" + b"h" * size)
        daemon.wait_until(lambda: all(unread_by(daemon.tcp_port, h) == 0 for h in holders),
                          "the daemon to read the held requests")
        yield
    finally:
        for holder in holders:
            holder.close()


class Exact(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A small budget, so that values and names of a few clients' requests fill it.
        cls.daemon = Daemon(extra=(BASICS, "RequestMemoryMB", "int", "2")).start()

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    def send(self, message, timeout=120, daemon=None):
        kind, parts = decode_reply(request((daemon or self.daemon).tcp_port, message, timeout=timeout))
        self.assertEqual(kind, "RESULT")
        return dict(parts)

    def fetch(self, doc_id, daemon):
        """The index values and the blob bytes of a stored document, fetched as a client does."""
        kind, parts = decode_reply(request(daemon.tcp_port, plain_message(
            "GETDOCEXT", [("DOCID", doc_id.encode())]), timeout=120))
        self.assertEqual(parts[0], ("Result", "OK"), parts[:2])
        values = {name: value.encode("latin-1") for name, value in parts[1:] if not name.startswith("OBJ(")}
        blobs = [request(daemon.tcp_port, f"<GETBLOB><{value}></GETBLOB>".encode(), timeout=120)
                 for name, value in parts[1:] if name.startswith("OBJ(")]
        return values, blobs

    def assert_exact_or_refused(self, result, values, blobs, daemon=None):
        """An answer OK must have stored exactly these values and blobs; ERROR must say why."""
        if result.get("Result") != "OK":
            self.assertEqual(result.get("Result"), "ERROR", result)
            self.assertTrue(result.get("Message"), result)
            return False
        got_values, got_blobs = self.fetch(result["DocId"], daemon or self.daemon)
        for name, value in values.items():
            got = got_values.get(name.upper(), b"")
            self.assertEqual((len(got), hashlib.sha256(got).hexdigest(), got[:24]),
                             (len(value), hashlib.sha256(value).hexdigest(), value[:24]), name)
        self.assertEqual([hashlib.sha256(b).hexdigest() for b in got_blobs],
                         [hashlib.sha256(b).hexdigest() for b in blobs])
        return True

    def check_large_value_behind_small_parts(self, daemon, small_parts):
        """The first part's value is too large for memory; the small parts after it fill the budget, so
        its name goes to the spool file too."""
        big = value_bytes(random.Random(1), 300000)
        filler = b"<PQ==>" * small_parts  # each part "=": no name, no value
        for name in (BIG_NAME, "OBJ(binary_ext_x)"):
            with self.subTest(part=name, small_parts=small_parts):
                message = b"<CREATEDOCEXT><enc=mime><comp=false><" + \
                    base64.b64encode(name.encode() + b"=" + big) + b">" + filler + b"</CREATEDOCEXT>"
                result = self.send(message, daemon=daemon)
                if name.startswith("OBJ"):
                    self.assert_exact_or_refused(result, {}, [big], daemon)
                else:
                    self.assert_exact_or_refused(result, {name: big}, [], daemon)

    def test_a_large_base64_value_behind_many_small_parts_is_stored_exactly(self):
        self.check_large_value_behind_small_parts(self.daemon, 98400)  # a 1 MB request
        # Under the default budget (256 MB) it takes a 75 MB request.
        daemon = Daemon().start()
        try:
            self.check_large_value_behind_small_parts(daemon, 12600000)
        finally:
            daemon.stop()

    def test_eight_clients_with_large_values_and_long_names_each_store_exactly(self):
        rng = random.Random(2)
        requests = []
        for client in range(8):
            # Each value goes to the spool file (over 256 KiB) and fits, with its name, into the quarter of
            # the budget that requests being read leave for what must be in memory: the buffer it is handed
            # to the archive library in.
            values = {f"IDXLONGNAME{client}ABCDEFGHIJKLMNOPQRSTUVWXYZ{i}": value_bytes(rng, 300000 - i * 1000)
                      for i in range(6)}
            requests.append((values, encoded_message("CREATEDOCEXT", list(values.items()))))
        results = [None] * len(requests)

        def send(index):
            kind, parts = decode_reply(request(self.daemon.tcp_port, requests[index][1], timeout=300))
            results[index] = dict(parts)

        threads = [threading.Thread(target=send, args=(i,)) for i in range(len(requests))]
        # Eight requests being read hold nearly all of the budget's share for bytes that may go to a file
        # (3/4 of 2 MiB), as other clients' large requests do under load, so long names go to the spool
        # file too.
        with held_requests(self.daemon, 8, 200000):
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join(timeout=300)
        stored = 0
        for (values, _), result in zip(requests, results):
            self.assertIsNotNone(result)
            stored += self.assert_exact_or_refused(result, values, [])
        self.assertGreater(stored, 0, "every request was refused")

    def test_random_requests_round_trip_byte_for_byte(self):
        # Parts of every size across the 64 KiB read windows, large ones among many small, in the three
        # forms, several clients at once.
        rng = random.Random(3)

        def random_request(seed):
            r = random.Random(seed)
            values, blobs, parts = {}, [], []
            for i in range(r.randrange(1, 40)):
                size = r.choice([0, 1, r.randrange(2, 300), r.randrange(60000, 70000), r.randrange(250000, 400000)])
                if r.random() < 0.2:
                    blob = r.randbytes(size)  # zero bytes included
                    blobs.append(blob)
                    parts.append(("OBJ(bin)", blob))
                else:
                    name = f"IDX{i}" + "N" * r.choice([0, 1, 20, 300])
                    values[name] = value_bytes(r, size)
                    parts.append((name, values[name]))
            form = r.choice(["plain", "mime", "comp"])
            if form == "plain":
                # A plain message cannot carry "<" or ">" in its values, nor a blob's arbitrary bytes.
                values = {n: v.translate(bytes.maketrans(b"<>", b"()")) for n, v in values.items()}
                parts = [(n, values[n]) for n, _ in parts if not n.startswith("OBJ")]
                blobs = []
                return values, blobs, plain_message("CREATEDOCEXT", parts)
            return values, blobs, encoded_message("CREATEDOCEXT", parts, compress=form == "comp")

        requests = [random_request(rng.randrange(1 << 30)) for _ in range(24)]
        results = [None] * len(requests)

        def client(indices):
            for index in indices:
                kind, parts = decode_reply(request(self.daemon.tcp_port, requests[index][2], timeout=300))
                results[index] = dict(parts)

        threads = [threading.Thread(target=client, args=(range(c, len(requests), 4),)) for c in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=600)
        for (values, blobs, _), result in zip(requests, results):
            self.assertIsNotNone(result)
            self.assert_exact_or_refused(result, values, blobs)

    def test_getblob_gives_the_blob_whatever_the_budget_holds(self):
        # Six clients keep the budget full with requests of 45,000 parts (refused or stored, either way read and
        # parsed) while a document's blob is fetched again and again; the name a GETBLOB carries may then go to
        # the spool file with the parts of other requests.
        blob = value_bytes(random.Random(4), 3000)
        stored = self.send(plain_message("CREATEDOCEXT", [("IDXKIND", b"fetched"), ("OBJ(bin)#", base64.b64encode(blob))]))
        self.assertEqual(stored.get("Result"), "OK", stored)
        flood = plain_message("CREATEDOCEXT", [(f"IDX{i}", b"v%d" % i) for i in range(45000)])
        running = threading.Event()
        running.set()

        def flooder():
            while running.is_set():
                request(self.daemon.tcp_port, flood, timeout=120)

        threads = [threading.Thread(target=flooder) for _ in range(6)]
        for thread in threads:
            thread.start()
        fetched, before = 0, sorted(os.listdir(self.daemon.temp))
        try:
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                kind, parts = decode_reply(request(self.daemon.tcp_port, plain_message(
                    "GETDOCEXT", [("DOCID", stored["DocId"].encode())]), timeout=120))
                if dict(parts).get("Result") != "OK":
                    continue  # refused for the budget: nothing was copied
                [name] = [value for part, value in parts if part.startswith("OBJ(")]
                got = request(self.daemon.tcp_port, f"<GETBLOB><{name}></GETBLOB>".encode(), timeout=120)
                self.assertEqual(hashlib.sha256(got).hexdigest(), hashlib.sha256(blob).hexdigest(), name)
                fetched += 1
        finally:
            running.clear()
            for thread in threads:
                thread.join(timeout=300)
        print(f"{fetched} blobs fetched under a full budget", flush=True)
        self.assertGreater(fetched, 0)
        self.daemon.wait_until(lambda: sorted(os.listdir(self.daemon.temp)) == before, "no blob copy left", timeout=15)

    def test_raw_compressed_requests_are_judged_by_what_their_parts_decode_to(self):
        # Parts compressed but not Base64-encoded, as "<comp=true>" alone sends them: their zlib bytes hold zero
        # bytes, which no decoded part needs to. A part whose compressed bytes hold a ">" cannot be sent so.
        rng = random.Random(6)

        def compressed(entry):
            return zlib.compress(struct.pack("<i", len(entry)) + entry, 9)

        sent = refused = 0
        while sent < 150:
            values, entries = {}, []
            for i in range(rng.randrange(1, 12)):
                name = f"IDX{i}" + "N" * rng.choice([0, 1, 20])
                value = value_bytes(rng, rng.choice([0, 1, rng.randrange(2, 120)]))
                if rng.random() < 0.05:
                    value += b"\0"
                values[name] = value
                entries.append(name.encode() + b"=" + value)
            if rng.random() < 0.3:
                entries.append(rng.choice([b"", b"bare", b"=no name"]))  # parts without a name reach no library
            parts = [compressed(entry) for entry in entries]
            if any(b">" in part for part in parts):
                continue
            sent += 1
            result = self.send(b"<CREATEDOCEXT><comp=true>" + b"".join(b"<" + p + b">" for p in parts) +
                               b"</CREATEDOCEXT>")
            zero = [name for name, value in values.items() if b"\0" in value]
            if zero:
                self.assertEqual(result, {"Result": "ERROR", "Message": f"the value of {zero[0]} holds a zero byte"})
                refused += 1
            else:
                self.assertEqual(result.get("Result"), "OK", result)
                self.assertTrue(self.assert_exact_or_refused(result, values, []))
        print(f"{sent} raw compressed requests, {refused} refused for a zero byte in a decoded value", flush=True)

    def test_zero_bytes_are_kept_in_blobs_and_refused_in_other_values(self):
        blob = bytes(range(256)) * 8
        long_value = b"ab\0" + b"#" * 9977 + b"cd"
        refused = [
            ("plain value across its read", plain_message("CREATEDOCEXT", [("IDXA", long_value)]),
             "the value of IDXA holds a zero byte"),
            ("short plain request", plain_message("CREATEDOCEXT", [("IDXA", b"a\0b")]),
             "the value of IDXA holds a zero byte"),
            ("Base64 value", encoded_message("CREATEDOCEXT", [("IDXB", b"ab\0cd")]),
             "the value of IDXB holds a zero byte"),
            ("compressed value", encoded_message("CREATEDOCEXT", [("IDXC", b"ab\0cd")], compress=True),
             "the value of IDXC holds a zero byte"),
            ("header value", encoded_message("CREATEDOCEXT", [("ARCHIVE", b"x\0y")]),
             "the value of ARCHIVE holds a zero byte"),
            ("part name", encoded_message("CREATEDOCEXT", [("IDX\0D", b"1")]), "a part name holds a zero byte"),
            ("document id", encoded_message("GETDOCEXT", [("DOCID", b"0123\0")]),
             "the value of DOCID holds a zero byte"),
        ]
        for note, message, expected in refused:
            with self.subTest(note):
                self.assertEqual(self.send(message), {"Result": "ERROR", "Message": expected})
        # A query failure is answered in plain text.
        reply = request(self.daemon.tcp_port, plain_message("QUERYEXT", [("ASSQ", b"idxa=1\0 or 1=1")]))
        self.assertEqual(reply, b"<RESULT><Result=ERROR><MESSAGE=the value of ASSQ holds a zero byte></RESULT>")

        stored = [
            ("zero byte between parts", plain_message("CREATEDOCEXT", [("IDXA", b"1")])[:-len("</CREATEDOCEXT>")] +
             b"\0<IDXB=2></CREATEDOCEXT>", {"IDXA": b"1", "IDXB": b"2"}, []),
            ("plain blob", plain_message("CREATEDOCEXT", [("IDXA", b"3"), ("OBJ(bin)", b"x\0y\0" * 5000)]),
             {"IDXA": b"3"}, [b"x\0y\0" * 5000]),
            ("hash blob", plain_message("CREATEDOCEXT", [("OBJ(bin)#", base64.b64encode(blob))]), {}, [blob]),
            ("Base64 blob", encoded_message("CREATEDOCEXT", [("OBJ(bin)", blob)]), {}, [blob]),
        ]
        for note, message, values, blobs in stored:
            with self.subTest(note):
                result = self.send(message)
                self.assertEqual(result.get("Result"), "OK", result)
                self.assertTrue(self.assert_exact_or_refused(result, values, blobs))


if __name__ == "__main__":
    unittest.main()
