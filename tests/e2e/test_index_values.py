"""Index values on the real daemon with the folder archive: every form of a request under the same memory
budget, large values stored and fetched within bounded memory, no value stored that GETDOCEXT could not give
back, the memory of a fetch given back, and a query that steps over a large value. A value is read back
exactly when the GETDOCEXT reply is byte for byte the one python3's base64 makes of the values sent (compared
by SHA-256, so a reply of hundreds of MB is never held). Memory is read from /proc/<pid>/status of the daemon."""
import base64
import hashlib
import os
import socket
import struct
import unittest
import zlib

from daemon_fixture import BASICS, Daemon, decode_reply, memory_kib, plain_message, request

MiB = 1 << 20
# The most GETDOCEXT takes back of one entry: its name, "=" and its value.
ENTRY_BOUND = 256 * MiB


def join_message(kind, tokens):
    """The message "<kind>" + "<token>"... + "</kind>" of an iterable of tokens."""
    return b"".join([f"<{kind}>".encode(), *(b"<" + token + b">" for token in tokens), f"</{kind}>".encode()])


def stored_zlib(data, block=60000):
    """A zlib stream of data in stored deflate blocks of the given size: the data's own bytes with a 5-byte
    header per block (whose lengths, 60000 = EA60 and its complement 159F, hold no "<" or ">")."""
    out = [b"\x78\x01"]
    for start in range(0, max(len(data), 1), block):
        piece = data[start:start + block]
        last = start + block >= len(data)
        out.append(struct.pack("<BHH", 1 if last else 0, len(piece), 0xFFFF ^ len(piece)) + piece)
    out.append(struct.pack(">I", zlib.adler32(data)))
    return b"".join(out)


def compressed(entry, level=-1):
    """The protocol's compressed form of an entry: its length (4 bytes, little-endian) and its bytes, deflated
    (level 0: in stored blocks of our own)."""
    data = struct.pack("<i", len(entry)) + entry
    return stored_zlib(data) if level == 0 else zlib.compress(data, level)


def framing_safe_values(count, size):
    """Values of size bytes whose raw compressed entries "IDX%06d=value" hold no "<" or ">" (zlib's check value
    decides for some values, so the letters are chosen until it does not)."""
    values = []
    for i in range(count):
        for shift in range(26 * 26):
            value = (bytes([97 + (i + shift) % 26, 97 + (i // 26 + shift // 26) % 26]) * size)[:size]
            packed = compressed(b"IDX%06d=" % i + value)
            if b"<" not in packed and b">" not in packed:
                values.append(value)
                break
    return values


def request_message(form, entries, level=-1):
    """The CREATEDOCEXT of entries ("name=value" bytes) in a form of the protocol (compressed at zlib's level)."""
    if form == "plain":
        return join_message("CREATEDOCEXT", entries)
    if form == "Base64":
        return join_message("CREATEDOCEXT", [b"enc=mime", b"comp=false", *(base64.b64encode(e) for e in entries)])
    if form == "compressed":
        return join_message("CREATEDOCEXT", [b"enc=mime", b"comp=true",
                                             *(base64.b64encode(compressed(e, level)) for e in entries)])
    packed = [compressed(e, level) for e in entries]
    assert not any(b"<" in p or b">" in p for p in packed), "a raw compressed entry holds < or >"
    return join_message("CREATEDOCEXT", [b"enc=none", b"comp=true", *packed])


def reply_digest(entries):
    """SHA-256 and length of the GETDOCEXT reply to a document of these index entries and no blob."""
    digest, length = hashlib.sha256(), 0
    for piece in [b"<RESULT><enc=mime><comp=false><", base64.b64encode(b"Result=OK"), b">"]:
        digest.update(piece)
        length += len(piece)
    for entry in entries:
        for piece in [b"<", base64.b64encode(entry), b">"]:
            digest.update(piece)
            length += len(piece)
    digest.update(b"</RESULT>")
    return digest.hexdigest(), length + len(b"</RESULT>")


def fetched_digest(port, doc_id, timeout=300):
    """SHA-256 and length of the reply to GETDOCEXT of doc_id, read as it comes."""
    digest, length = hashlib.sha256(), 0
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(plain_message("GETDOCEXT", [("DOCID", doc_id.encode())]))
        s.shutdown(socket.SHUT_WR)
        while data := s.recv(1 << 20):
            digest.update(data)
            length += len(data)
    return digest.hexdigest(), length


# Random bytes a plain request can carry (no zero byte, "<" or ">"), as many as a prime: large values repeat
# them, so a value moved by less than this many bytes, or cut, does not read back the same.
TEXT_BLOCK = os.urandom(1048573).translate(bytes.maketrans(b"\0<>", b"123"))


def text_value(size, seed):
    """size bytes a plain request can carry, from the random block, starting at a place of their own."""
    start = seed * 7919 % len(TEXT_BLOCK)
    return (TEXT_BLOCK[start:] + TEXT_BLOCK * (size // len(TEXT_BLOCK) + 1))[:size]


def raw_safe_entry(name, size, seed):
    """name=value of a value of size bytes, or up to 63 fewer, whose stored (level 0) zlib form holds no "<" or
    ">": the value's bytes hold none, and a size and seed are chosen for which the length of the last block and
    the check value hold none either."""
    for attempt in range(512):
        entry = name + b"=" + text_value(size - attempt // 8, seed + attempt % 8)
        packed = compressed(entry, 0)
        if b"<" not in packed and b">" not in packed:
            return entry
    raise AssertionError(f"no framing-safe value of about {size} bytes")


FORMS = ("plain", "raw compressed", "Base64", "compressed")


class IndexValues(unittest.TestCase):
    def setUp(self):
        self.daemon = None

    def tearDown(self):
        if self.daemon is not None:
            self.daemon.stop()

    def start(self, request_memory_mb=None):
        extra = (BASICS, "RequestMemoryMB", "int", str(request_memory_mb)) if request_memory_mb else ()
        self.daemon = Daemon(extra=extra).start()
        return self.daemon

    def create(self, message, timeout=300):
        kind, parts = decode_reply(request(self.daemon.tcp_port, message, timeout=timeout))
        self.assertEqual(kind, "RESULT")
        return dict(parts)

    def assert_stored_and_fetched(self, message, entries):
        result = self.create(message)
        self.assertEqual(result.get("Result"), "OK", result)
        self.assertEqual(fetched_digest(self.daemon.tcp_port, result["DocId"]), reply_digest(entries))
        return result["DocId"]

    def reset_peak(self):
        """The daemon's resident memory now, in KiB, from which its peak is counted again."""
        with open(f"/proc/{self.daemon.process.pid}/clear_refs", "w") as f:
            f.write("5")
        return memory_kib(self.daemon.process.pid, "VmRSS")

    def peak_growth_mib(self, before_kib):
        return (memory_kib(self.daemon.process.pid, "VmHWM") - before_kib) / 1024

    def archived(self):
        return sorted(n for n in os.listdir(self.daemon.archive) if not n.startswith("."))

    def test_every_form_of_a_request_is_stored_under_a_small_budget(self):
        # 9,590 values of 100 bytes under RequestMemoryMB 2: the values the budget cannot hold among the names
        # go to the spool file in every form, plain and raw compressed as Base64 and compressed.
        self.start(2)
        values = framing_safe_values(9590, 100)
        entries = [b"IDX%06d=" % i + value for i, value in enumerate(values)]
        for form in FORMS:
            with self.subTest(form=form):
                self.assert_stored_and_fetched(request_message(form, entries), entries)

    def test_values_held_in_memory_make_way_for_the_buffer_of_a_large_value(self):
        # A request is refused only when its names, records and the buffer of its largest value do not fit; the
        # values the parser kept in memory go to the spool file to make room, and so does a request held in a
        # kept block (RequestMemoryMB 4 grants one: its share for bytes that could go to a file is 3 MB). Requests
        # just inside and just outside that, in every form: the stored ones read back exactly, the refused ones
        # store nothing.
        for mb in (2, 4):
            self.start(mb)
            budget = mb * MiB
            small = [raw_safe_entry(b"IDXS%d" % i, 250_000, 10 * i) for i in range(5)]
            inside = raw_safe_entry(b"IDXBIG", budget - 64 * 1024, 100)
            outside = raw_safe_entry(b"IDXBIG", budget - 16, 200)  # its buffer alone leaves at most 71 bytes
            rows = [("five values of 250,000 bytes and one of 900,000",
                     small + [raw_safe_entry(b"IDXBIG", 900_000, 300)], True),
                    ("one value whose buffer leaves 64 KiB", [inside], True),
                    ("five values of 250,000 bytes and one whose buffer leaves 64 KiB", small + [inside], True),
                    ("one value whose buffer leaves 71 bytes", [outside], False),
                    ("five values of 250,000 bytes and one whose buffer leaves 71 bytes", small + [outside], False)]
            for note, entries, stored in rows:
                for form in FORMS:
                    with self.subTest(note, form=form, request_memory_mb=mb):
                        message = request_message(form, entries, level=0)
                        if stored:
                            self.assert_stored_and_fetched(message, entries)
                            continue
                        before = self.archived()
                        reply = self.create(message)
                        self.assertEqual(reply.get("Result"), "ERROR", reply)
                        # It could never fit: the refusal says so rather than suggest a retry.
                        self.assertEqual(reply.get("Message"),
                                         f"request needs {mb}.1 MB, more than RequestMemoryMB ({mb} MB) allows")
                        self.assertEqual(self.archived(), before)
            self.daemon.stop()
            self.daemon = None

    def test_48000_values_of_4000_bytes_and_one_of_80_MB_are_stored_at_the_default_budget(self):
        # The small values fill most of the budget's share for values; they make way for the 80 MB value's buffer.
        self.start()
        entries = [b"IDX%06d=" % i + (b"%06d:" % i * 800)[:4000] for i in range(48000)]
        entries.append(b"IDXBIG=" + text_value(80_000_000, 3))
        self.assert_stored_and_fetched(request_message("plain", entries), entries)

    def test_70000_plain_values_of_4000_bytes_are_stored_at_the_default_budget(self):
        self.start()
        entries = [b"IDX%06d=" % i + (b"%06d:" % i * 800)[:4000] for i in range(70000)]
        self.assert_stored_and_fetched(request_message("plain", entries), entries)

    def test_five_values_of_100_MiB_cost_the_largest_not_the_sum(self):
        # Each value goes to the archive's file as it is handed over and comes back from a spool file, so
        # storing and fetching them raises the daemon's peak by about one value.
        self.start()
        entries = [b"IDXV%d=" % i + text_value(100 * MiB, i) for i in range(5)]
        message = request_message("plain", entries)
        before = self.reset_peak()
        result = self.create(message)
        stored = self.peak_growth_mib(before)
        del message
        self.assertEqual(result.get("Result"), "OK", result)
        before = self.reset_peak()
        self.assertEqual(fetched_digest(self.daemon.tcp_port, result["DocId"]), reply_digest(entries))
        fetched = self.peak_growth_mib(before)
        print(f"five values of 100 MiB: peak +{stored:.0f} MiB stored, +{fetched:.0f} MiB fetched", flush=True)
        self.assertLessEqual(stored, 300)
        self.assertLessEqual(fetched, 300)

    def test_no_value_is_stored_that_getdocext_could_not_give_back(self):
        # Under RequestMemoryMB 400 the budget takes a value GETDOCEXT could not: it is refused with the bound,
        # and one of exactly the bound is stored and fetched back.
        self.start(400)
        name = b"IDXBIG"
        too_large = self.create(plain_message("CREATEDOCEXT", [("IDXSMALL", b"1"), ("IDXBIG", b"v" * (ENTRY_BOUND + 1000))]))
        self.assertEqual(too_large, {"Result": "ERROR", "Message": "index value IDXBIG too large to be fetched again "
                                                                   f"({ENTRY_BOUND + 1007} bytes with its name, at "
                                                                   f"most {ENTRY_BOUND})"})
        self.assertEqual(self.archived(), [])
        entries = [b"IDXSMALL=1", name + b"=" + text_value(ENTRY_BOUND - len(name) - 1, 1)]
        self.assert_stored_and_fetched(request_message("plain", entries), entries)

    def test_the_memory_of_a_fetch_is_given_back(self):
        self.start()
        entries = [b"IDXBIG=" + text_value(150 * MiB, 2)]
        result = self.create(request_message("plain", entries))
        self.assertEqual(result.get("Result"), "OK", result)
        pid = self.daemon.process.pid
        before = memory_kib(pid, "VmRSS")
        self.assertEqual(fetched_digest(self.daemon.tcp_port, result["DocId"]), reply_digest(entries))

        def grown_mib():
            return (memory_kib(pid, "VmRSS") - before) / 1024

        try:
            self.daemon.wait_until(lambda: grown_mib() <= 40, "the fetch's memory to be given back", timeout=5)
        except AssertionError:
            self.fail(f"resident memory {grown_mib():.0f} MiB above its level before the fetch after 5 s")

    def test_a_query_steps_over_a_large_value_it_does_not_compare(self):
        # What the daemon reads for a query that matches only small documents does not grow with a 100 MB value
        # of another document (the query's speed against the same archive without it: bench/README.md).
        self.start()
        small = []
        for i in range(200):
            customer = b"4711" if i % 50 == 0 else b"%d" % (1000 + i)
            result = self.create(plain_message("CREATEDOCEXT", [("IDXCUSTOMER", customer), ("IDXSUBJECT", b"letter %d" % i)]))
            self.assertEqual(result.get("Result"), "OK", result)
            if customer == b"4711":
                small.append(f"{result['DocId']}\t4711\tletter {i}")
        query = plain_message("QUERYEXT", [("ASSQ", b"customer=4711")])
        # Rows come in document id order.
        expected = [("Result", "TRUE"), ("HEADER", "DOCID\tIDXCUSTOMER\tIDXSUBJECT")] + [("ROW", row) for row in sorted(small)]

        def bytes_read_by(send):
            with open(f"/proc/{self.daemon.process.pid}/io") as f:
                before = int(next(line for line in f if line.startswith("rchar:")).split()[1])
            reply = send()
            with open(f"/proc/{self.daemon.process.pid}/io") as f:
                return reply, int(next(line for line in f if line.startswith("rchar:")).split()[1]) - before

        (kind, without_parts), without = bytes_read_by(lambda: decode_reply(request(self.daemon.tcp_port, query)))
        big = self.create(plain_message("CREATEDOCEXT", [("IDXCUSTOMER", b"1"), ("IDXBIG", b"z" * (100 * 1000 * 1000))]))
        self.assertEqual(big.get("Result"), "OK", big)
        (kind, with_parts), with_big = bytes_read_by(lambda: decode_reply(request(self.daemon.tcp_port, query)))
        print(f"QUERYEXT over 200 small documents: the daemon read {without} bytes, {with_big} with a 100 MB value "
              f"beside them", flush=True)
        self.assertEqual(without_parts, expected)
        self.assertEqual(with_parts, expected)
        self.assertLessEqual(with_big, 3 * without + MiB)


if __name__ == "__main__":
    unittest.main()
