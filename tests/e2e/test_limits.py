"""Bounded requests on the real daemon: a decompression bomb, requests that never complete, and a large
blob that must still come back whole. Memory is read from /proc/<pid>/status of the daemon."""
import base64
import hashlib
import os
import socket
import struct
import threading
import unittest
import zlib

from daemon_fixture import BASICS, Daemon, decode_reply, encoded_message, memory_kib, plain_message, request, unread_by

MiB = 1 << 20
ALIVE = b"<ALIVE><></ALIVE>"


def zero_part(prefix, zeros, chunk=8 * MiB):
    """The compressed form of one part, prefix followed by `zeros` zero bytes: the 4-byte length and the
    bytes, deflated. One flushed block of zeros is repeated, so a gigabyte costs a second, and the check
    value is computed over every byte, so the stream is sound."""
    body = struct.pack("<i", len(prefix) + zeros) + prefix
    c = zlib.compressobj(9)
    head = c.compress(body) + c.flush(zlib.Z_FULL_FLUSH)
    zero = bytes(chunk)
    block = c.compress(zero) + c.flush(zlib.Z_FULL_FLUSH)
    check = zlib.adler32(body)
    for _ in range(zeros // chunk):
        check = zlib.adler32(zero, check)
    return head + block * (zeros // chunk) + b"\x03\x00" + struct.pack(">I", check)


def six_at_once(send, message):
    """The results of send(message) from six threads at once."""
    results = [None] * 6

    def one(index):
        results[index] = send(message)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


class Limits(unittest.TestCase):
    def setUp(self):
        self.daemon = None

    def tearDown(self):
        if self.daemon is not None:
            self.daemon.stop()

    def start(self, *extra):
        self.daemon = Daemon(extra=extra).start()
        self.assertTrue(request(self.daemon.tcp_port, ALIVE).startswith(b"<RESULT><Result=up and running>"))
        return self.daemon

    def alive(self, timeout=10):
        return request(self.daemon.tcp_port, ALIVE, timeout=timeout).startswith(b"<RESULT><Result=up and running>")

    def archived(self):
        return sorted(os.listdir(self.daemon.archive)) if os.path.isdir(self.daemon.archive) else []

    def test_sixteen_gigabyte_bomb_is_refused_in_bounded_memory_and_archives_nothing(self):
        daemon = self.start()
        part = base64.b64encode(zero_part(b"OBJ(bin)=", 1000 * MiB))
        bomb = b"<CREATEDOCEXT><enc=mime><comp=true>" + b"".join(b"<" + part + b">" for _ in range(16)) + \
            b"</CREATEDOCEXT>"
        self.assertLess(len(bomb), 24 * MiB)
        before_docs = self.archived()
        rss_before = memory_kib(daemon.process.pid, "VmRSS")
        answers = {}
        # From an address of its own: the start's port probe from 127.0.0.1 was a refusal, and the next within a
        # minute is only counted.
        sender = threading.Thread(target=lambda: answers.update(
            bomb=request(daemon.tcp_port, bomb, timeout=120, source="127.0.7.9")))
        sender.start()
        self.assertTrue(self.alive())
        sender.join(timeout=120)
        self.assertFalse(sender.is_alive())

        kind, parts = decode_reply(answers["bomb"])
        expected = "request decodes to more than MaxDecodedRequestMB (1536 MB)"
        self.assertEqual(parts, [("Result", "ERROR"), ("Message", expected)])
        growth = memory_kib(daemon.process.pid, "VmHWM") - rss_before
        self.assertLess(growth, 3 * 1024 * 1024, f"peak memory grew by {growth} KiB")
        self.assertEqual(self.archived(), before_docs)
        daemon.wait_log(f"create document failed ({expected})")
        self.assertTrue(self.alive())

    def test_requests_that_never_complete_stay_within_memory(self):
        daemon = self.start()
        piece = b"A" * MiB
        clients = []
        try:
            # From four addresses: the second refusal of an address within a minute is only counted.
            for i in range(4):
                s = socket.create_connection(("127.0.0.1", daemon.tcp_port), timeout=60,
                                             source_address=(f"127.0.7.{i + 1}", 0))
                s.sendall(b"<CREATEDOCEXT><enc=mime><")
                clients.append(s)
            # 200 MiB each, written side by side; the daemon reads them all at once.
            for _ in range(200):
                for s in clients:
                    s.sendall(piece)
            daemon.wait_until(lambda: all(unread_by(daemon.tcp_port, s) == 0 for s in clients),
                              "the daemon to read every byte sent", timeout=120)
            self.assertTrue(self.alive())
            peak = memory_kib(daemon.process.pid, "VmHWM")
            self.assertLess(peak, 1000 * 1000, f"peak memory {peak} KiB")
        finally:
            for s in clients:
                s.close()
        # Nothing of them stays behind: spool files have no names, and the daemon serves on.
        daemon.wait_until(lambda: daemon.log().count("unable to read from socket") >= 4, "the four reads to end")
        self.assertEqual(os.listdir(daemon.temp), [])
        self.assertTrue(self.alive())

    def test_documents_of_many_index_values_give_their_memory_back(self):
        # Each request is served by another request thread; what one document of 300,000 index values
        # costs must not stay behind in a heap of each of them (forty such documents left 800 MB).
        daemon = self.start()
        message = plain_message("CREATEDOCEXT", [("ARCHIVE", b"bench")] + [("IDXA", b"1")] * 300000)
        request(daemon.tcp_port, message, timeout=120)
        rss_before = memory_kib(daemon.process.pid, "VmRSS")
        for _ in range(20):
            kind, parts = decode_reply(request(daemon.tcp_port, message, timeout=120))
            self.assertEqual(parts[0], ("Result", "OK"))
        # The last request thread gives its memory back after its reply has gone out.
        def growth():
            return memory_kib(daemon.process.pid, "VmRSS") - rss_before

        try:
            daemon.wait_until(lambda: growth() < 32 * 1024, "the memory to be given back", timeout=10)
        except AssertionError:
            self.fail(f"resident memory grew by {growth()} KiB over 20 documents")

    def test_a_large_index_value_costs_at_most_twice_its_size(self):
        # An index value goes to the archive library from the spool file in one buffer of its own, which
        # counts toward RequestMemoryMB (the folder archive writes it to the document during that call and
        # keeps no copy), and comes back in one, its reply encoded a piece at a time: the daemon holds
        # about the value once, well within twice.
        daemon = self.start()
        pid = daemon.process.pid
        bound_kib = 320 * 1024
        value = os.urandom(100 * MiB).translate(bytes.maketrans(b"\0<>", b"123"))

        def peak_growth(send):
            """send()'s result and how far the daemon's resident memory rose above where it stood."""
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")  # the peak starts again from what is resident now
            before = memory_kib(pid, "VmRSS")
            result = send()
            return result, memory_kib(pid, "VmHWM") - before

        def create(message):
            return dict(decode_reply(request(daemon.tcp_port, message, timeout=300))[1])

        for form, message in [("plain", plain_message("CREATEDOCEXT", [("IDXBIG", value)])),
                              ("Base64", encoded_message("CREATEDOCEXT", [("IDXBIG", value)]))]:
            with self.subTest(form=form):
                result, growth = peak_growth(lambda: create(message))
                self.assertEqual(result.get("Result"), "OK", result)
                self.assertLessEqual(growth, bound_kib)
                fetch = plain_message("GETDOCEXT", [("DOCID", result["DocId"].encode())])
                (kind, parts), growth = peak_growth(lambda: decode_reply(request(daemon.tcp_port, fetch, timeout=300)))
                self.assertEqual(parts[0], ("Result", "OK"))
                self.assertTrue(dict(parts).get("IDXBIG", "").encode("latin-1") == value)
                self.assertLessEqual(growth, bound_kib)
                print(f"{form}: a 100 MB index value stored and read back exactly, {growth >> 10} MiB more resident "
                      f"while read back", flush=True)

        # Larger values, and several at once: each is answered within the same bound, OK or refused with the
        # command's error reply. 300 MB is more than GETDOCEXT could fetch again, which no setting changes, so
        # the refusal names that bound, not RequestMemoryMB.
        large = plain_message("CREATEDOCEXT", [("IDXBIG", value * 3)])
        answers = []
        for sending in [lambda: [create(large)], lambda: six_at_once(create, message)]:
            results, growth = peak_growth(sending)
            for result in results:
                self.assertIn(result.get("Result"), ("OK", "ERROR"), result)
                if result["Result"] != "ERROR":
                    continue
                if len(results) == 1:
                    self.assertEqual(result.get("Message"), "index value IDXBIG too large to be fetched again "
                                                            f"({len(value) * 3 + 7} bytes with its name, at most "
                                                            f"{256 * MiB})")
                else:
                    # Refused for what is free now: each of them fits on its own.
                    self.assertEqual(result.get("Message"),
                                     "request needs more memory than is free of RequestMemoryMB (256 MB)")
            self.assertLessEqual(growth, bound_kib)
            answers.append(f"{[result['Result'] for result in results]} with {growth >> 10} MiB more resident")
        print(f"300 MB: {answers[0]}; six of 100 MB at once: {answers[1]}", flush=True)
        self.assertEqual(create(plain_message("CREATEDOCEXT", [("IDXA", b"1")])).get("Result"), "OK")

    def test_large_blobs_come_back_whole_through_the_spool(self):
        # A small memory budget sends the request and its values to spool files.
        daemon = self.start(BASICS, "RequestMemoryMB", "int", "16")
        big = os.urandom(64 * MiB)
        hashed = os.urandom(8 * MiB)
        cases = [("mime", encoded_message("CREATEDOCEXT", [("IDXFORM", b"mime"), ("OBJ(bin)", big)]), big),
                 ("hash", plain_message("CREATEDOCEXT", [("IDXFORM", b"hash"), ("OBJ(bin)#", base64.b64encode(hashed))]),
                  hashed)]
        for form, message, blob in cases:
            with self.subTest(form=form):
                kind, parts = decode_reply(request(daemon.tcp_port, message, timeout=120))
                result = dict(parts)
                self.assertEqual(result.get("Result"), "OK", result)
                kind, parts = decode_reply(request(daemon.tcp_port, plain_message(
                    "GETDOCEXT", [("DOCID", result["DocId"].encode())]), timeout=120))
                self.assertEqual(parts[0], ("Result", "OK"), parts)
                self.assertIn(("IDXFORM", form), parts)
                names = [value for key, value in parts if key.startswith("OBJ(")]
                self.assertEqual(len(names), 1)
                got = request(daemon.tcp_port, f"<GETBLOB><{names[0]}></GETBLOB>", timeout=120)
                self.assertEqual(hashlib.sha256(got).hexdigest(), hashlib.sha256(blob).hexdigest())
        for failure in ("create document failed", "error during getdocext", "internal server error"):
            self.assertNotIn(failure, daemon.log())


if __name__ == "__main__":
    unittest.main()
