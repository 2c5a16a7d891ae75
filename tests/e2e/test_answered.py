"""Every request the real daemon reads is stored and answered, or refused with an answer: a damaged document is
refused by name and never fetched or queried with values missing, added or changed, a damaged blob never fetched; a request the temp folder has no room
for (a small tmpfs of the test's own) gets an error reply and stores nothing; a GETDOCEXT whose reply does not
reach its client leaves nothing in the temp folder and is not logged as delivered; an orderly stop answers every
request it took, no CREATEDOCEXT it did not answer OK is in the archive, and the copies GETDOCEXT delivered that
no GETBLOB fetched before the port closed are gone with it."""
import hashlib
import os
import signal
import socket
import struct
import threading
import time
import unittest

from daemon_fixture import (BASICS, TOKEN, Daemon, DaemonTest, decode_reply, encoded_message, mount_small_tmpfs,
                            plain_message, request)

MiB = 1 << 20


class Answered(DaemonTest):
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

    def test_a_damaged_document_is_refused_by_name_never_fetched_or_queried_otherwise(self):
        # A small document the archive compares as it opens it, and one whose large value it compares as it reads
        # it; each cut at every line end (also inside a value that holds line breaks), emptied, with a byte of a
        # value or a name changed, two records swapped, or with a line "IDXZ=zz" added before its end line or after
        # it. GETDOCEXT and QUERYEXT in every form of condition that reads the document answer ERROR naming it, and
        # the query's failure is logged; a query of another document answers.
        daemon = self.start()
        other = dict(self.ask(plain_message("CREATEDOCEXT", [("IDXB", b"2")])))["DocId"]
        for big in (b"b", b"B" * (3 * MiB)):
            values = [("IDXA", b"1"), ("IDXNOTE", b"two\nlines\n"), ("IDXBIG", big)]
            created = dict(self.ask(encoded_message("CREATEDOCEXT", [*values, ("OBJ(txt)", b"blob text")])))
            self.assertEqual(created["Result"], "OK", created)
            doc_id = created["DocId"]
            fetch = plain_message("GETDOCEXT", [("DOCID", doc_id.encode())])
            queries = [[("ASSQ", f"DOCID={doc_id}".encode())], [("ASSQ", b"IDXA=1")], [("FULLTEXT", b"lines")],
                       [("ASSQ", b""), ("MAXHITS", b"5")]]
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
            value_a = whole.index(b"IDXA=1") + 5
            in_big = whole.index(b"IDXBIG=") + 7 + len(big) // 2
            for at in (value_a, whole.index(b"two"), in_big, whole.index(b"NOTE")):
                damages.append((f"byte {at} changed", whole[:at] + bytes([whole[at] ^ 1]) + whole[at + 1:]))
            record_a = whole.rindex(b"#", 0, value_a)
            record_note = value_a + 2
            record_big = whole.index(b"#", whole.index(b"lines\n\n"))
            damages.append(("two records swapped", whole[:record_a] + whole[record_note:record_big] +
                            whole[record_a:record_note] + whole[record_big:]))
            end_line = whole.rindex(b"\n", 0, len(whole) - 1) + 1
            damages.append(("IDXZ=zz added at the end", whole + b"IDXZ=zz\n"))
            damages.append(("IDXZ=zz added before the end line", whole[:end_line] + b"IDXZ=zz\n" + whole[end_line:]))
            damaged = f"document.txt of {doc_id} is damaged"
            for note, content in damages:
                with self.subTest(len(big), damage=note):
                    with open(path, "wb") as f:
                        f.write(content)
                    parts = dict(self.ask(fetch))
                    # Found as the document is opened, or where only a value's checksum shows it, as it is read.
                    found = [f"Archivelibrary returned an error ({damaged})",
                             f"unable to get index value for id 3 ({damaged})"]
                    self.assertEqual(parts["Result"], "ERROR")
                    self.assertIn(parts["Message"], found[1:] if len(big) > 1 and note == f"byte {in_big} changed"
                                  else found)
                    self.assertEqual(os.listdir(daemon.temp), [])
                    # The damaged value itself is a condition that reads it too.
                    changed_a = [[("ASSQ", b"IDXA=0")]] if note == f"byte {value_a} changed" else []
                    for query in queries + changed_a:
                        self.assertEqual(dict(self.ask(plain_message("QUERYEXT", query))),
                                         {"Result": "ERROR", "MESSAGE": f"query exception ({damaged})"}, query)
                    self.assertEqual(self.ask(plain_message("QUERYEXT", [("ASSQ", f"DOCID={other}".encode())])),
                                     [("Result", "TRUE"), ("HEADER", "DOCID\tIDXB"), ("ROW", f"{other}\t2")])
            daemon.wait_log(f"error during query (query exception ({damaged}))")
            with open(path, "wb") as f:
                f.write(whole)
            parts = self.ask(fetch)
            self.assertEqual(parts[2:], stored)
            request(daemon.tcp_port, f"<GETBLOB><{parts[1][1]}></GETBLOB>")
            self.assertEqual([n for n, _ in self.ask(plain_message("QUERYEXT", queries[0]))], ["Result", "HEADER", "ROW"])

    def test_a_damaged_blob_is_refused_by_name_and_never_reaches_getblob(self):
        # A blob file in the archive cut, emptied, extended or with a byte changed: GETDOCEXT answers ERROR naming
        # the blob and leaves no copy in the temp folder; whole again, GETBLOB gives its bytes.
        daemon = self.start()
        blob = os.urandom(2 * MiB)
        created = dict(self.ask(encoded_message("CREATEDOCEXT", [("IDXA", b"1"), ("OBJ(bin)", blob)])))
        self.assertEqual(created["Result"], "OK", created)
        doc_id = created["DocId"]
        fetch = plain_message("GETDOCEXT", [("DOCID", doc_id.encode())])
        path = os.path.join(daemon.archive, doc_id, "blob-1.bin")
        changed = bytearray(blob)
        changed[MiB] ^= 1
        for note, content in [("cut", blob[:-1]), ("emptied", b""), ("extended", blob + b"x"),
                              ("a byte changed", bytes(changed))]:
            with self.subTest(note):
                with open(path, "wb") as f:
                    f.write(content)
                self.assertEqual(dict(self.ask(fetch)),
                                 {"Result": "ERROR",
                                  "Message": f"Archivelibrary returned an error (blob-1.bin of {doc_id} is damaged)"})
                self.assertEqual(os.listdir(daemon.temp), [])
        with open(path, "wb") as f:
            f.write(blob)
        parts = dict(self.ask(fetch))
        self.assertEqual(parts["Result"], "OK", parts)
        self.assertEqual(request(daemon.tcp_port, f"<GETBLOB><{parts['OBJ(BIN)']}></GETBLOB>"), blob)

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
        self.daemon = Daemon(extra=(BASICS, "MinFreeTempMB", "int", "0"))
        mount_small_tmpfs(self.daemon.temp, "48m")
        self.mounted = self.daemon.temp
        self.daemon.start()
        parts = dict(self.ask(plain_message("CREATEDOCEXT", [("IDXA", b"1"), ("IDXBIG", b"v" * (100 * MiB))])))
        full = f"cannot write a spool file in {self.daemon.temp} (No space left on device)"
        self.assertEqual(parts, {"Result": "ERROR", "Message": full})
        self.assertEqual(self.archived(), [])
        self.daemon.wait_log(f"create document failed ({full})")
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
        # Sixteen requests of every kind on connections made before /ZOSHUTDOWN: eight sent whole before it, eight
        # whose last byte comes once the stop has begun. Each gets an answer (its result, or for a document request
        # that had not begun its work the refusal of a stopping daemon; the eight late ones that are document
        # requests are all refused), every document answered OK is in the archive and no other, and the libraries
        # are freed only after the last request was answered.
        daemon = self.start()
        blob = os.urandom(MiB)
        first = dict(self.ask(encoded_message("CREATEDOCEXT", [("IDXCUSTOMER", b"4711"), ("OBJ(bin)", blob)])))
        self.assertEqual(first["Result"], "OK", first)
        fetch = plain_message("GETDOCEXT", [("DOCID", first["DocId"].encode())])
        copies = [dict(self.ask(fetch))["OBJ(BIN)"] for _ in range(2)]
        messages = {"create": encoded_message("CREATEDOCEXT", [("IDXCUSTOMER", b"1"), ("OBJ(bin)", os.urandom(8 * MiB))]),
                    "fetch": fetch, "query": plain_message("QUERYEXT", [("ASSQ", b"customer=4711")]),
                    "alive": b"<ALIVE><></ALIVE>", "stat": b"<GETSRVSTAT><></GETSRVSTAT>",
                    "getblob0": f"<GETBLOB><{copies[0]}></GETBLOB>".encode(),
                    "getblob1": f"<GETBLOB><{copies[1]}></GETBLOB>".encode()}
        whole = ["create", "create", "create", "fetch", "query", "getblob0", "alive", "stat"]
        late = ["create", "create", "create", "fetch", "fetch", "query", "getblob1", "alive"]
        kinds = whole + late
        clients = [socket.create_connection(("127.0.0.1", daemon.tcp_port), timeout=120) for _ in kinds]
        for i, kind in enumerate(kinds):
            clients[i].sendall(messages[kind] if i < len(whole) else messages[kind][:-1])
        replies = [b""] * len(kinds)

        def read(i):
            while data := clients[i].recv(1 << 20):
                replies[i] += data

        readers = [threading.Thread(target=read, args=(i,)) for i in range(len(kinds))]
        for i, reader in enumerate(readers):
            if i < len(whole):
                clients[i].shutdown(socket.SHUT_WR)
            reader.start()
        status, _ = daemon.http(f"/ZOSHUTDOWN?AuthCode={TOKEN}")
        self.assertEqual(status, 200)
        daemon.wait_log("waiting for threads", timeout=10)
        for i in range(len(whole), len(kinds)):
            clients[i].sendall(messages[kinds[i]][-1:])
            clients[i].shutdown(socket.SHUT_WR)
        for reader in readers:
            reader.join(timeout=120)
        for client in clients:
            client.close()
        self.assertEqual(daemon.wait_exit(timeout=60), 0)

        answered_ok = [first["DocId"]]
        for i, (kind, reply) in enumerate(zip(kinds, replies)):
            with self.subTest(kind=kind, late=i >= len(whole)):
                self.assertTrue(reply, "no answer")
                if kind == "alive":
                    self.assertTrue(reply.startswith(b"<RESULT><Result=up and running>"), reply)
                elif kind == "stat":
                    self.assertTrue(reply.startswith(b"<RESULT><result=OK>"), reply)
                elif kind.startswith("getblob"):
                    self.assertEqual(reply, blob)
                elif kind == "query":
                    if i >= len(whole) or b"Result=ERROR" in reply:
                        self.assertEqual(reply, b"<RESULT><Result=ERROR><MESSAGE=the daemon is stopping></RESULT>")
                else:
                    parts = dict(decode_reply(reply)[1])
                    if i >= len(whole) or parts["Result"] != "OK":
                        self.assertEqual(parts, {"Result": "ERROR", "Message": "the daemon is stopping"})
                    elif kind == "create":
                        answered_ok.append(parts["DocId"])
        self.assertEqual(self.archived(), sorted(answered_ok))
        # No GETBLOB can come for the copies the fetches at the stop delivered: they went with the stop.
        fetched = [dict(decode_reply(reply)[1]) for kind, reply in zip(kinds, replies) if kind == "fetch"]
        delivered = [parts["OBJ(BIN)"] for parts in fetched if parts["Result"] == "OK"]
        self.assertTrue(delivered)
        self.assertEqual([name for name in delivered if os.path.exists(os.path.join(daemon.temp, name))], [])
        log = daemon.log().splitlines()
        freed = next(i for i, line in enumerate(log) if "deallocating interfaces und buffers" in line)
        answers = [i for i, line in enumerate(log) if "document successfully" in line or "create document failed" in line
                   or "error during" in line or "query successfully" in line]
        self.assertEqual(len(answers), 3 + 11)  # the first document and its two copies, then the eleven at the stop
        self.assertLess(max(answers), freed)

    def test_a_request_the_stop_cuts_off_is_logged_as_the_daemons_doing(self):
        # A client that sends part of a request and then nothing: the stop gives it its read grace, then ends the
        # reading itself; the log says so rather than that the client closed the connection.
        daemon = self.start()
        part = plain_message("CREATEDOCEXT", [("IDXCUSTOMER", b"1")])[:-3]
        # From an address of its own: the port probe's refusal took the first line of 127.0.0.1's minute.
        with socket.create_connection(("127.0.0.1", daemon.tcp_port), timeout=120,
                                      source_address=("127.0.45.7", 0)) as client:
            client.sendall(part)
            daemon.process.send_signal(signal.SIGTERM)
            self.assertEqual(daemon.wait_exit(timeout=60), 0)
        daemon.wait_log(f"unable to read from socket (the daemon's stop ended the connection after {len(part)} bytes, "
                        "which do not end with the closing token </CREATEDOCEXT>)")
        self.assertNotIn("the client closed the connection",
                         "\n".join(line for line in daemon.log().splitlines() if "127.0.45.7" in line))

    def test_a_stop_right_after_a_getdocext_removes_the_copies_no_getblob_fetched(self):
        # Two fetches answered just before the stop, one of whose copies a GETBLOB took: the port closes, so the
        # other copy's GETBLOB cannot come any more and the stop removes it. A file of the daemon's form that an
        # earlier run of the instance left is the sweep's, as is one of another instance.
        daemon = self.start()
        created = dict(self.ask(encoded_message("CREATEDOCEXT", [("IDXA", b"1"), ("OBJ(pdf)", b"%PDF-1.4 blob")])))
        fetch = plain_message("GETDOCEXT", [("DOCID", created["DocId"].encode())])
        copies = [dict(self.ask(fetch))["OBJ(PDF)"] for _ in range(2)]
        self.assertEqual(request(daemon.tcp_port, f"<GETBLOB><{copies[0]}></GETBLOB>".encode()), b"%PDF-1.4 blob")
        instance = hashlib.md5(TOKEN.encode()).hexdigest().upper()[:16]
        earlier = [f"{instance}-0000001-{'A' * 32}.pdf", f"{'B' * 16}-0000001-{'C' * 32}.pdf"]
        for name in earlier:
            path = os.path.join(daemon.temp, name)
            with open(path, "wb") as f:
                f.write(b"left")
            os.utime(path, (time.time() - 3600, time.time() - 3600))
        self.assertTrue(os.path.exists(os.path.join(daemon.temp, copies[1])))
        daemon.process.send_signal(signal.SIGTERM)
        self.assertEqual(daemon.wait_exit(timeout=60), 0)
        with self.assertRaises(ConnectionRefusedError):
            request(daemon.tcp_port, f"<GETBLOB><{copies[1]}></GETBLOB>".encode())
        self.assertEqual(sorted(os.listdir(daemon.temp)), sorted(earlier))
        self.assertIn("1 blob file(s) GETDOCEXT delivered and no GETBLOB fetched before the stop removed",
                      daemon.log())

    def test_with_a_retention_of_0_a_stop_keeps_the_copies_no_getblob_fetched(self):
        # TempFileRetentionMinutes 0 keeps every file of the daemon's: the copy a GETDOCEXT delivered stays.
        daemon = self.start(BASICS, "TempFileRetentionMinutes", "int", "0")
        created = dict(self.ask(encoded_message("CREATEDOCEXT", [("IDXA", b"1"), ("OBJ(pdf)", b"%PDF-1.4 blob")])))
        copy = dict(self.ask(plain_message("GETDOCEXT", [("DOCID", created["DocId"].encode())])))["OBJ(PDF)"]
        daemon.process.send_signal(signal.SIGTERM)
        self.assertEqual(daemon.wait_exit(timeout=60), 0)
        self.assertEqual(os.listdir(daemon.temp), [copy])
        self.assertNotIn("no GETBLOB fetched before the stop removed", daemon.log())


if __name__ == "__main__":
    unittest.main()
