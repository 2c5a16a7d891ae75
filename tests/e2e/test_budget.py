"""The request budget on the real daemon at RequestMemoryMB 2: a request that can never fit is refused saying
what it needs, counted as the README's "Requests are bounded" counts it, and one just within is served, in the
four forms of the protocol and for every command; requests that fill the budget on their own are served one
after the other on a quiet daemon, each sent as soon as the reply before it is whole."""
import base64
import os
import socket
import unittest

from daemon_fixture import BASICS, Daemon, decode_reply, plain_message, request
from test_index_values import FORMS, compressed, join_message, raw_safe_entry, text_value

KiB, MiB = 1 << 10, 1 << 20
LIMIT = 2 * MiB
# How far inside or outside the budget the requests of the tests lie.
MARGIN = 4 * KiB
# The values each command reads into memory (README).
READ_PARTS = {
    "CREATEDOCEXT": {b"ARCHIVE", b"INDEX", b"SAPDOC", b"SAPCONTREP", b"TITLE", b"CHARSET", b"EXTERNALKEY",
                     b"LINKDOCID", b"LINKFIELD", b"BUSLOGIC", b"CREATEPDF", b"CONVERSIONSCHEME", b"STAMP"},
    "GETDOCEXT": {b"DOCID", b"SAPCONTREP", b"TECHNAMES", b"CREATEPDF", b"CONVERSIONSCHEME", b"STAMP"},
    "QUERYEXT": {b"ASSQ", b"FULLTEXT", b"MAXHITS", b"VIEWALIAS"},
}
# The commands that have no error reply: a refusal is only logged, once a minute per address, so each request
# refused comes from an address of its own.
SILENT = ("GETBLOB", "ALIVE", "GETSRVSTAT")
ADDRESSES = [f"127.0.0.{i}" for i in range(1, 2 + len(SILENT) * len(FORMS))]


def in_pages(size):
    """Memory of a block of size bytes: from 256 KiB on, whole pages of 4 KiB."""
    return size if size < 256 * KiB else -(-size // 4096) * 4096


def sizes(entries, times=1):
    """(name, length of the value, times) of each entry ("name=value" bytes; a token without "=" has no name
    and is its own value), for parts that come that many times."""
    return [(e.partition(b"=")[0], len(e.partition(b"=")[2]), times) if b"=" in e else (b"", len(e), times)
            for e in entries]


def needed(command, parts):
    """The memory a request of these parts ((name, value length, times) each) needs, as the README counts it:
    the parts' records, their names (twice with lower-case letters) and values of up to 16 bytes (a longer
    value 16), and beside them the more of what reading them holds (the closing token and the longest name,
    twice each) and what the command takes: the values it reads longer than 16 bytes, and CREATEDOCEXT the
    buffer of its largest index value."""
    parts = [part for part in parts if part[2] > 0]
    records = 16 * sum(t for _, _, t in parts)
    block = sum(t * (len(n) * (2 if n.upper() != n else 1) + min(v, 16)) for n, v, t in parts)
    reading = 2 * len("/" + command) + 2 * max(len(n) for n, _, _ in parts)
    beside = sum(t * v for n, v, t in parts if n.upper() in READ_PARTS.get(command, ()) and v > 16)
    if command == "CREATEDOCEXT":
        beside += max((len(n) + v + 2 for n, v, _ in parts if n.upper().startswith(b"IDX")), default=0)
    return in_pages(records) + (in_pages(block) if block else 0) + max(reading, beside)


def largest_within(bound, need):
    """The largest count n for which need(n) stays within bound (need grows with n)."""
    count, step = 0, 1 << 22
    while step:
        if need(count + step) <= bound:
            count += step
        step //= 2
    return count


def never_fits(size):
    tenths = -(-size * 10 // MiB)
    return f"request needs {tenths // 10}.{tenths % 10} MB, more than RequestMemoryMB (2 MB) allows"


def message(kind, form, entries):
    """The request of entries in a form of the protocol; a raw compressed entry must hold no "<" or ">"."""
    if form == "plain":
        return join_message(kind, entries)
    if form == "Base64":
        return join_message(kind, [b"enc=mime", b"comp=false", *(base64.b64encode(e) for e in entries)])
    packed = [compressed(e, 0) for e in entries]
    if form == "compressed":
        return join_message(kind, [b"enc=mime", b"comp=true", *(base64.b64encode(p) for p in packed)])
    assert not any(b"<" in p or b">" in p for p in packed), "a raw compressed entry holds < or >"
    return join_message(kind, [b"enc=none", b"comp=true", *packed])


def raw_safe(entry):
    packed = compressed(entry, 0)
    return b"<" not in packed and b">" not in packed


def first_raw_safe(entries):
    return next(e for e in entries if raw_safe(e))


# The part the requests of the tests repeat: "IDXA=" and a digit for which its raw compressed form is safe.
FILLER = first_raw_safe(b"IDXA=%d" % d for d in range(10))


def with_parts(command, head, inside):
    """head followed by as many fillers as put the request MARGIN inside the budget, or just past MARGIN
    outside it."""
    def need(count):
        return needed(command, sizes(head) + sizes([FILLER], count))

    count = largest_within(LIMIT - MARGIN if inside else LIMIT + MARGIN, need) + (0 if inside else 1)
    return head + [FILLER] * count


def until_whole(port, text):
    """The reply to text, read until its closing token came, as a client that goes on at once reads it."""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
        s.sendall(text)
        reply = b""
        while not reply.endswith(b"</RESULT>"):
            data = s.recv(65536)
            if not data:
                break
            reply += data
    return reply


class Budget(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon(trusted=",".join(ADDRESSES), extra=(BASICS, "RequestMemoryMB", "int", "2")).start()
        # A document with a blob, whose id and the name of each copy GETDOCEXT delivers can go in a raw
        # compressed request.
        while True:
            cls.doc = cls.create(plain_message("CREATEDOCEXT", [("IDXCUSTOMER", b"4711"), ("OBJ(txt)", b"blob")]))
            if raw_safe(b"DOCID=" + cls.doc.encode()):
                break

    @classmethod
    def tearDownClass(cls):
        cls.daemon.stop()

    @classmethod
    def create(cls, text):
        result = dict(decode_reply(request(cls.daemon.tcp_port, text, timeout=120))[1])
        assert result.get("Result") == "OK", result
        return result["DocId"]

    def copy_name(self):
        """The name of a fresh copy of the document's blob that GETDOCEXT delivered."""
        while True:
            parts = dict(decode_reply(request(self.daemon.tcp_port, plain_message(
                "GETDOCEXT", [("DOCID", self.doc.encode())])))[1])
            if raw_safe(b"X=" + parts["OBJ(TXT)"].encode()):
                return parts["OBJ(TXT)"].encode()

    def head(self, command):
        """The parts of a request of command that it is served by."""
        if command == "GETDOCEXT":
            return [b"DOCID=" + self.doc.encode()]
        if command == "QUERYEXT":
            return [first_raw_safe(b"ASSQ=customer=%d" % i for i in range(100))]
        if command == "GETBLOB":
            return [b"X=" + self.copy_name()]
        return []

    def archived(self):
        return sorted(os.listdir(self.daemon.archive))

    def test_requests_just_inside_are_served_and_just_outside_refused_saying_what_they_need(self):
        silent = iter(ADDRESSES[1:])
        for command in ("CREATEDOCEXT", "GETDOCEXT", "QUERYEXT", *SILENT):
            for form in FORMS:
                with self.subTest(command=command, form=form, request="inside"):
                    reply = request(self.daemon.tcp_port, message(command, form, with_parts(
                        command, self.head(command), True)), timeout=120)
                    if command in SILENT:
                        expected = {"GETBLOB": b"blob", "ALIVE": b"<RESULT><Result=up and running>",
                                    "GETSRVSTAT": b"<RESULT><result=OK>"}[command]
                        self.assertTrue(reply.startswith(expected), reply[:80])
                    else:
                        result = dict(decode_reply(reply)[1])
                        self.assertEqual(result.get("Result"), "TRUE" if command == "QUERYEXT" else "OK", result)
                with self.subTest(command=command, form=form, request="outside"):
                    entries = with_parts(command, self.head(command), False)
                    refusal = never_fits(needed(command, sizes(entries)))
                    source = next(silent) if command in SILENT else "127.0.0.1"
                    before = self.archived()
                    reply = request(self.daemon.tcp_port, message(command, form, entries), source=source,
                                    timeout=120)
                    if command in SILENT:
                        # No error reply: nothing is sent, the log says why.
                        self.assertEqual(reply, b"")
                        self.daemon.wait_log(f"{source:<15} error.....: internal server error (Exception - "
                                             f"{refusal})")
                    else:
                        message_part = "MESSAGE" if command == "QUERYEXT" else "Message"
                        self.assertEqual(dict(decode_reply(reply)[1]), {"Result": "ERROR", message_part: refusal})
                    self.assertEqual(self.archived(), before)

    def test_the_example_of_a_large_value_behind_many_small_ones(self):
        # 10,000 index values of 10 bytes with 20-byte names and one large value: the values kept in memory make
        # way for the large value's buffer, so the request is stored as long as its parts and that buffer fit,
        # in every form.
        small = [first_raw_safe(b"IDXNAME%013d=%09d%c" % (i, i, c) for c in b"abcdefghijklmnopqrstuvwxyz")
                 for i in range(10000)]
        for inside in (True, False):
            size = largest_within(LIMIT + (-MARGIN if inside else MARGIN),
                                  lambda n: needed("CREATEDOCEXT", sizes(small) + [(b"IDXBIG", n, 1)]))
            # Up to 63 bytes shorter, so its raw compressed form is safe: still well past the budget.
            entries = small + [raw_safe_entry(b"IDXBIG", size if inside else size + 64 + 1, 5)]
            for form in FORMS:
                with self.subTest(form=form, inside=inside):
                    result = dict(decode_reply(request(self.daemon.tcp_port, message("CREATEDOCEXT", form, entries),
                                                       timeout=120))[1])
                    if inside:
                        self.assertEqual(result.get("Result"), "OK", result)
                    else:
                        self.assertEqual(result, {"Result": "ERROR",
                                                  "Message": never_fits(needed("CREATEDOCEXT", sizes(entries)))})

    def test_a_quiet_daemon_serves_requests_that_fill_the_budget_one_after_the_other(self):
        # Each request's memory is back before its reply is whole, so the next one, sent at once, finds the
        # budget as the one before found it.
        value = text_value(LIMIT - 8 * KiB, 9)
        text = plain_message("CREATEDOCEXT", [("IDXFULL", value)])
        for attempt in range(20):
            result = dict(decode_reply(until_whole(self.daemon.tcp_port, text))[1])
            self.assertEqual(result.get("Result"), "OK", (attempt, result))


if __name__ == "__main__":
    unittest.main()
