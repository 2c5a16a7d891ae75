"""Nothing in the archive or temp folder, and no call that never returns, holds the real daemon or its stop:
what stands in the archive where a file belongs (a FIFO, a folder, a link, a socket) or is missing is refused at
once by name while other requests go on; a stop with a request stuck in its archive library (a FIFO opened the
way that waits) answers the requests waiting for their turn and ends within its bound, naming the request it
could not finish; the start after a kill removes the files of the requests the killed run never answered and
keeps what it announced."""
import hashlib
import os
import re
import shutil
import signal
import socket
import threading
import unittest

from daemon_fixture import (BASICS, TEST_BUSLOGIC, TOKEN, Daemon, DaemonTest, decode_reply, encoded_message, plain_message,
                            request)

OWN_FORM = re.compile(r"^[0-9A-F]{16}-[0-9]{7,}-[0-9A-F]{32}\.[0-9a-z]*$")


def waits_for_a_partner(pid):
    """True when a thread of the process waits in the open of a FIFO for its other end."""
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/wchan") as f:
                if f.read() == "wait_for_partner":
                    return True
        except OSError:
            pass
    return False


class FifoReaderWatch:
    """While it is entered, tells whether a thread of the process pid waited in the open of the FIFO at path for
    a writer, letting it go on instead of waiting for ever. An open that does not wait is not counted."""

    def __init__(self, path, pid):
        self.path, self.pid, self.waited, self.done = path, pid, False, threading.Event()
        self.thread = threading.Thread(target=self.watch)

    def watch(self):
        while not self.done.wait(0.001):
            if waits_for_a_partner(self.pid):
                self.waited = True
                try:
                    os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK | os.O_NOFOLLOW))
                except OSError:
                    pass

    def __enter__(self):
        if os.path.exists(self.path) and not os.path.islink(self.path) and \
                os.stat(self.path).st_mode & 0o170000 == 0o010000:
            self.thread.start()
        return self

    def __exit__(self, *exc):
        self.done.set()
        if self.thread.is_alive():
            self.thread.join()


def make_socket(path):
    with socket.socket(socket.AF_UNIX) as s:
        s.bind(path)


class Stuck(DaemonTest):
    def ask(self, message, timeout=60):
        reply = request(self.daemon.tcp_port, message, timeout=timeout)
        self.assertTrue(reply, "no answer")
        return dict(decode_reply(reply)[1])

    def create(self, *parts):
        result = self.ask(encoded_message("CREATEDOCEXT", list(parts)))
        self.assertEqual(result.get("Result"), "OK", result)
        return result["DocId"]

    def stuck_library(self, code):
        """A copy of the test library as the archive library whose call `code` opens a FIFO the way that waits."""
        library = os.path.join(self.daemon.root, "stuckarchive.so")
        shutil.copy(TEST_BUSLOGIC, library)
        self.fifo = os.path.join(self.daemon.root, "never-written")
        os.mkfifo(self.fifo)
        self.record = os.path.join(self.daemon.root, "calls.txt")
        with open(library + ".conf", "w") as f:
            f.write(f"RecordFile={self.record}\nHangCode={code}\nHangFile={self.fifo}\n")
        return library

    def calls(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return f.read().splitlines()

    def test_what_is_no_plain_file_in_the_archive_is_refused_at_once_by_name(self):
        self.daemon = Daemon().start()
        doc = self.create(("IDXA", b"1"), ("IDXNOTE", b"two lines"), ("OBJ(txt)", b"first"), ("OBJ(txt)", b"second"))
        other = self.create(("IDXB", b"2"))
        folder = os.path.join(self.daemon.archive, doc)
        kinds = [("a FIFO", os.mkfifo), ("a folder", os.mkdir),
                 ("a symbolic link", lambda p: os.symlink(os.path.join(folder, "keep"), p)),
                 ("a socket", make_socket), (None, lambda p: None)]
        for name in ("blob-2.txt", "document.txt"):
            path = os.path.join(folder, name)
            shutil.copy(path, os.path.join(folder, "keep"))
            for kind, make in kinds:
                with self.subTest(name, kind=kind):
                    os.remove(path)
                    make(path)
                    named = f"{name} of {doc}"
                    expected = f"{named} is not a plain file ({kind})" if kind else f"{named} is missing"
                    with FifoReaderWatch(path, self.daemon.process.pid) as watch:
                        self.assertEqual(self.ask(plain_message("GETDOCEXT", [("DOCID", doc.encode())])),
                                         {"Result": "ERROR", "Message": f"Archivelibrary returned an error ({expected})"})
                        for query in ([("ASSQ", b"")], [("ASSQ", b"a=1")], [("FULLTEXT", b"lines")]):
                            answer = self.ask(plain_message("QUERYEXT", query))
                            if name == "document.txt":
                                self.assertEqual(answer, {"Result": "ERROR", "MESSAGE": f"query exception ({expected})"})
                            else:
                                self.assertEqual(answer["Result"], "TRUE", answer)
                        # Other requests go on.
                        self.assertEqual(self.ask(plain_message("QUERYEXT", [("ASSQ", f"DOCID={other}".encode())]))
                                         ["ROW"], f"{other}\t2")
                        self.create(("IDXC", b"3"), ("OBJ(txt)", b"third"))
                    self.assertFalse(watch.waited, "a read waited for a writer of the FIFO")
                    self.assertEqual(os.listdir(self.daemon.temp), [])
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    elif os.path.lexists(path):
                        os.remove(path)
                    open(path, "w").close()
            os.replace(os.path.join(folder, "keep"), path)
        answer = self.ask(plain_message("GETDOCEXT", [("DOCID", doc.encode())]))
        self.assertEqual(answer["Result"], "OK", answer)
        self.daemon.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.daemon.wait_exit(), 0)
        self.assertTrue(self.daemon.log().endswith("done"))

    def test_a_stop_ends_within_its_bound_when_a_request_never_returns(self):
        self.daemon = Daemon()
        self.daemon.seed(BASICS, "ArchiveLibrary", "text", self.stuck_library(300))
        replies = {}

        def send(key, message):
            try:
                replies[key] = request(self.daemon.tcp_port, message, timeout=120)
            except OSError as e:
                replies[key] = e

        self.daemon.start()
        fetch = threading.Thread(target=send, args=("fetch", plain_message("GETDOCEXT", [("DOCID", b"x")])))
        fetch.start()
        self.daemon.wait_until(lambda: any(c.startswith("ArchiveRequest 300") for c in self.calls()),
                               "the archive library to be called with 300")
        # The library records the call before it opens the FIFO: the open is waited for, not looked at once.
        self.daemon.wait_until(lambda: waits_for_a_partner(self.daemon.process.pid),
                               "a thread of the daemon to wait in the open of the FIFO")
        query = threading.Thread(target=send, args=("query", plain_message("QUERYEXT", [("ASSQ", b"")])))
        query.start()

        def requests_read():
            answer = request(self.daemon.tcp_port, b"<GETSRVSTAT></GETSRVSTAT>", timeout=30)
            return int(re.search(rb"<requests=(\d+)>", answer).group(1))
        self.daemon.wait_until(lambda: requests_read() >= 4, "the query to wait for its turn")

        self.daemon.process.send_signal(signal.SIGTERM)
        query.join(timeout=60)
        self.assertEqual(decode_reply(replies["query"]),
                         ("RESULT", [("Result", "ERROR"), ("MESSAGE", "the daemon is stopping")]))
        self.assertEqual(self.daemon.wait_exit(timeout=120), 1)
        fetch.join(timeout=60)
        # The stuck request gets no answer: its connection ends with the process.
        self.assertFalse(isinstance(replies["fetch"], bytes) and replies["fetch"], replies["fetch"])
        lines = [line.split(": ", 1)[-1] for line in self.daemon.log().splitlines()]
        self.assertIn("the stop could not end in order: answering the requests taken did not end within 25 s", lines)
        unfinished = [line for line in lines if line.startswith("the stop could not finish ")]
        self.assertEqual(len(unfinished), 1, lines)
        self.assertRegex(unfinished[0], r"^the stop could not finish GETDOCEXT from 127\.0\.0\.1 \(at work for "
                                        r"\d+ s\): the process ends without it$")
        self.assertEqual(lines[-1], "done")

    def test_the_start_after_a_kill_removes_the_files_of_requests_it_never_answered(self):
        self.daemon = Daemon()
        library = self.stuck_library(400)
        self.daemon.seed(BASICS, "ArchiveLibrary", "text", library)
        # A copy announced to a client before: no record names it, so it waits for its retention time.
        instance = hashlib.md5(TOKEN.encode()).hexdigest().upper()[:16]
        announced = f"{instance}-0000001-{'A' * 32}.pdf"
        with open(os.path.join(self.daemon.temp, announced), "wb") as f:
            f.write(b"announced")
        self.daemon.start()
        # The larger blob is decoded into a file of its own, which becomes its blob file; the smaller is copied.
        sender = threading.Thread(target=lambda: request(self.daemon.tcp_port, encoded_message(
            "CREATEDOCEXT", [("IDXA", b"1"), ("OBJ(pdf)", b"%PDF-1.4 one"), ("OBJ(tif)", b"II*\0" + os.urandom(400_000))]),
            timeout=60))
        sender.start()
        self.daemon.wait_until(lambda: any(c.startswith("ArchiveRequest 400") for c in self.calls()),
                               "the archive library to be called with 400")
        in_flight = [n for n in os.listdir(self.daemon.temp) if OWN_FORM.match(n) and n != announced]
        self.assertEqual(len(in_flight), 2, os.listdir(self.daemon.temp))
        self.daemon.kill()
        sender.join(timeout=60)
        with open(library + ".conf", "w") as f:
            f.write(f"RecordFile={self.record}\n")
        self.daemon.start()
        self.daemon.wait_log("2 temp file(s) of requests that ended processes never answered removed")
        self.assertEqual(os.listdir(self.daemon.temp), [announced])


if __name__ == "__main__":
    unittest.main()
