"""The real daemon's HTTP interface keeps serving its operator while slow or oversized clients hang on:
slow heads, slow bodies and slow readers at the connection bound (where a download at a normal rate
outlasts them), heads that never end, TLS handshakes that stall. Memory is read from /proc/PID/status of
the daemon."""
import multiprocessing
import os
import selectors
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from daemon_fixture import SANITIZED, TOKEN, Daemon, memory_kib
from http_raw import get, open_file_limit, raise_open_file_limit

SLOW_CLIENTS = 300
HOLD_SECONDS = 30
LINE_EVERY_SECONDS = 2
PROBES = 5
# More slow bodies than the daemon's 2,048 connection slots.
SLOW_BODIES = 2500
BYTE_EVERY_SECONDS = 20
BODY_HEAD = b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n"
# Heads that never end: a 16 KB target, then up to 99 fields of 8,000 bytes each.
BIG_HEADS = 600
BIG_HEAD_FIELDS = 99
KIB_PER_MIB = 1024
HTTP_NODE = "/norvo/Software/Basics/HTTP"
SSL_NODE = "/norvo/Software/Basics/HTTP/SSL"
# More readers of a large file than the connection slots, each taking a byte a second.
SLOW_READERS = 2100
BIG_FILE_BYTES = 10 * 1024 * 1024
READER_RECEIVE_BUFFER = 1024
# The reply window in place of the daemon's minute, and how long the operator probes meanwhile.
REPLY_WINDOW_SECONDS = 4
READERS_HOLD_SECONDS = 30
STALLED_HANDSHAKES = 2100
# An honest download beside the readers: how fast it reads, how long before them it starts, and their pace.
# The readers stay READERS_HOLD_SECONDS and the rest of the file then comes at full speed; with
# ZO_E2E_DOWNLOAD_AT_RATE set the whole file comes at that rate with the readers there (about 105 s).
DOWNLOAD_RATE = 100 * 1000
READERS_AFTER_SECONDS = 3
TRICKLE_EVERY_SECONDS = 10
DOWNLOAD_AT_RATE_TO_THE_END = bool(os.environ.get("ZO_E2E_DOWNLOAD_AT_RATE"))
# How soon memory must be given back after a burst closes, and how close to the start it must come.
GIVE_BACK_SECONDS = 30
GIVE_BACK_MIB = 32
TCP_ESTABLISHED = 1


class SlowClients:
    """Connections from 127.0.0.1 that each send `head` and then `drip(round, index)` every `every`
    seconds, never ending their request. One the daemon closes is opened again on the next second, so
    that `count` keep trying throughout."""

    def __init__(self, port, count, head, drip, every):
        self.port, self.count, self.head, self.drip, self.every = port, count, head, drip, every
        self.selector = selectors.DefaultSelector()
        self.stopping = threading.Event()
        self.reopened = 0
        self.closed = []  # indexes waiting to be opened again
        self.thread = threading.Thread(target=self.run, daemon=True)

    def open(self, index):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        s.sendall(self.head)
        s.setblocking(False)
        self.selector.register(s, selectors.EVENT_READ, index)
        return s

    def close(self, index):
        s = self.sockets[index]
        if s is not None:
            self.selector.unregister(s)
            s.close()
            self.sockets[index] = None
            self.closed.append(index)

    def reopen_closed(self):
        closed, self.closed = self.closed, []
        for index in closed:
            if self.stopping.is_set():
                return
            try:
                self.sockets[index] = self.open(index)
                self.reopened += 1
            except OSError:  # the daemon is gone: it was shut down
                pass

    def __enter__(self):
        self.sockets = [self.open(i) for i in range(self.count)]
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.thread.join(timeout=30)
        for s in self.sockets:
            if s is not None:
                s.close()
        self.selector.close()

    def run(self):
        drip_round, next_drip, next_reopen = 0, time.monotonic() + self.every, time.monotonic() + 1
        while not self.stopping.is_set():
            for key, _ in self.selector.select(timeout=0.2):
                try:
                    closed = key.fileobj.recv(4096) == b""
                except BlockingIOError:
                    closed = False
                except OSError:
                    closed = True
                if closed:
                    self.close(key.data)
            now = time.monotonic()
            if now >= next_reopen:
                next_reopen = now + 1
                self.reopen_closed()
            if now >= next_drip:
                drip_round, next_drip = drip_round + 1, next_drip + self.every
                for index, s in enumerate(self.sockets):
                    try:
                        if s is not None:
                            s.send(self.drip(drip_round, index))
                    except OSError:
                        self.close(index)


def probe_while(port, hold_seconds, probes=PROBES):
    """Seconds of `probes` GET / spread over hold_seconds; each must be answered 200."""
    started = time.monotonic()
    seconds = []
    for probe in range(1, probes + 1):
        time.sleep(max(0.0, started + probe * hold_seconds / (probes + 1) - time.monotonic()))
        status, took = get(port, "/", timeout=5)
        assert status == 200, f"GET / answered {status}"
        seconds.append(took)
    time.sleep(max(0.0, started + hold_seconds - time.monotonic()))
    return seconds


def probe_until(port, stop, results):
    while not stop.is_set():
        try:
            results.put(get(port, "/", timeout=5))
        except OSError:  # not even connected: a failed probe
            results.put((0, 5.0))
        stop.wait(0.5)


class Prober:
    """GET / from 127.0.0.1 every half second, in a process of its own so that the senders' work in this
    one cannot delay it."""

    def __init__(self, port):
        context = multiprocessing.get_context("fork")
        self.stopping, self.results = context.Event(), context.Queue()
        self.process = context.Process(target=probe_until, args=(port, self.stopping, self.results), daemon=True)
        self.process.start()

    def stop(self):
        """The (status, seconds) of every probe."""
        self.stopping.set()
        self.process.join(timeout=30)
        probes = []
        while not self.results.empty():
            probes.append(self.results.get())
        return probes


def big_head_writes(port):
    """The writes of one head that never ends: request line with a 16 KB target, then the fields."""
    yield b"GET /" + b"t" * (16 * 1024 - 1) + b" HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % port
    for field in range(BIG_HEAD_FIELDS):
        yield b"X-Big-%02d: " % field + b"v" * 8000 + b"\r\n"


def tcp_state(s):
    """The kernel's TCP state of a socket (1 established; 7 closed, as after a reset; 8 the peer ended)."""
    return s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]


class SlowReaders:
    """`count` connections from 127.0.0.1, each with a receive buffer of READER_RECEIVE_BUFFER, asking for
    `path` and then reading one byte every `every` seconds. The kernel's TCP state of each tells when the
    daemon dropped it, however many bytes still wait unread; a dropped one is opened again on the next
    second, so that `count` keep reading throughout. `lifetimes` holds the seconds each dropped one stayed
    connected."""

    def __init__(self, port, count, path, every=1):
        self.port, self.count, self.every = port, count, every
        self.request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
        self.readers = [None] * count  # [socket, opened at, first byte seen] of each, None while closed
        self.lifetimes = []
        self.answered = 0  # readers whose first byte was that of "HTTP/1.1 200 OK"
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)

    def open(self, index):
        s = socket.socket()
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, READER_RECEIVE_BUFFER)
            s.settimeout(10)
            s.connect(("127.0.0.1", self.port))
            s.sendall(self.request)
            s.setblocking(False)
        except OSError:  # tried again on the next second
            s.close()
            return
        self.readers[index] = [s, time.monotonic(), False]

    def __enter__(self):
        for index in range(self.count):
            self.open(index)
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.thread.join(timeout=30)
        for reader in filter(None, self.readers):
            reader[0].close()

    def oldest_connected(self):
        """Seconds the longest-connected reader has been connected."""
        now = time.monotonic()
        return max((now - opened for _, opened, _ in filter(None, self.readers)), default=0.0)

    @staticmethod
    def dropped(reader):
        """Whether the daemon has dropped the connection, without reading."""
        return tcp_state(reader[0]) != TCP_ESTABLISHED

    def read_byte(self, reader):
        """Reads one byte; whether the daemon has dropped the connection."""
        s = reader[0]
        try:
            byte = s.recv(1)
        except BlockingIOError:
            byte = None
        except OSError:
            return True
        if byte and not reader[2]:
            reader[2] = True
            self.answered += byte == b"H"
        return byte == b"" or tcp_state(s) != TCP_ESTABLISHED

    def run(self):
        ticks = 0
        while not self.stopping.wait(1):
            ticks += 1
            reading = ticks % self.every == 0
            for index, reader in enumerate(self.readers):
                if reader is not None and not (self.read_byte(reader) if reading else self.dropped(reader)):
                    continue
                if reader is not None:
                    self.lifetimes.append(time.monotonic() - reader[1])
                    reader[0].close()
                    self.readers[index] = None
                if not self.stopping.is_set():
                    self.open(index)


class Download:
    """A GET of `path` from 127.0.0.1 in a thread of its own, read at `rate` bytes a second (None: as fast as
    it comes) with the system's usual receive buffer; `full_speed` lets it go as fast as it can from then on.
    `body` holds what arrived after the head and `ended` why reading stopped."""

    def __init__(self, port, path, rate):
        self.port, self.path, self.rate = port, path, rate
        self.full_speed = threading.Event()
        self.received = bytearray()
        self.ended = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    @property
    def body(self):
        return bytes(self.received).partition(b"\r\n\r\n")[2]

    def run(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
                s.sendall(f"GET {self.path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n\r\n".encode())
                started = time.monotonic()
                while True:
                    if self.rate and not self.full_speed.is_set():
                        ahead = len(self.received) / self.rate - (time.monotonic() - started)
                        if ahead > 0:
                            time.sleep(min(ahead, 0.05))
                            continue
                    chunk = s.recv(16384)
                    if not chunk:
                        self.ended = "closed by the daemon"
                        return
                    self.received += chunk
        except OSError as e:
            self.ended = f"{type(e).__name__}: {e}"


def stalled_client_hello():
    """The first flight of a TLS client (a ClientHello with a fresh key share), to be sent and never followed."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname="localhost")
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def wait_memory_given_back(pid, rss_start, seconds=GIVE_BACK_SECONDS):
    """The daemon's RSS once it is within GIVE_BACK_MIB of rss_start, or when `seconds` have passed."""
    deadline = time.monotonic() + seconds
    while True:
        rss = memory_kib(pid, "VmRSS")
        if rss - rss_start < GIVE_BACK_MIB * KIB_PER_MIB or time.monotonic() >= deadline:
            return rss
        time.sleep(0.5)


class SlowHttpClients(unittest.TestCase):
    def test_status_page_and_shutdown_answer_while_slow_heads_hang_on(self):
        daemon = Daemon().start()
        try:
            with SlowClients(daemon.http_port, SLOW_CLIENTS, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n",
                             lambda line, index: b"X-Slow-%d: %d\r\n" % (line, index), LINE_EVERY_SECONDS) as slow:
                seconds = probe_while(daemon.http_port, HOLD_SECONDS)
                print(f"GET / with {SLOW_CLIENTS} slow heads: " + ", ".join(f"{s * 1000:.1f} ms" for s in seconds) +
                      f"; slow connections reopened after the daemon closed them: {slow.reopened}", file=sys.stderr)
                self.assertLess(max(seconds), 1.0)
                self.assertEqual(get(daemon.http_port, f"/ZOSHUTDOWN?AuthCode={TOKEN}", timeout=5)[0], 200)
                self.assertEqual(daemon.wait_exit(), 0)
            self.assertIn("external shutdown request", daemon.log())
        finally:
            daemon.stop()

    def test_slow_bodies_beyond_the_connection_bound_leave_room_for_the_operator(self):
        if not raise_open_file_limit(SLOW_BODIES + 64):
            self.skipTest(f"the hard limit of open files is below {SLOW_BODIES + 64}")
        daemon = Daemon().start()
        try:
            # The daemon raises its own soft limit to its hard one; it must hold its 2,048 connections.
            self.assertGreaterEqual(open_file_limit(daemon.process.pid), 2048 + 64)
            with SlowClients(daemon.http_port, SLOW_BODIES, BODY_HEAD, lambda _, __: b"x", BYTE_EVERY_SECONDS) as slow:
                seconds = probe_while(daemon.http_port, HOLD_SECONDS)
                print(f"GET / with {SLOW_BODIES} slow bodies: " + ", ".join(f"{s * 1000:.1f} ms" for s in seconds) +
                      f"; slow bodies dropped at the bound and opened again: {slow.reopened}; daemon VmRSS "
                      f"{memory_kib(daemon.process.pid, 'VmRSS') // 1024} MiB", file=sys.stderr)
                self.assertLess(max(seconds), 1.0)
                # Only the connection bound can have dropped them: no request is older than its 60 s.
                self.assertGreater(slow.reopened, SLOW_BODIES - 2048)
            self.assertEqual(get(daemon.http_port, f"/ZOSHUTDOWN?AuthCode={TOKEN}", timeout=5)[0], 200)
            self.assertEqual(daemon.wait_exit(), 0)
        finally:
            daemon.stop()

    def test_heads_that_never_end_stay_within_memory_and_give_it_back(self):
        daemon = Daemon().start()
        try:
            pid = daemon.process.pid
            self.assertEqual(get(daemon.http_port, "/")[0], 200)
            rss_before = memory_kib(pid, "VmRSS")
            prober = Prober(daemon.http_port)
            sockets = [socket.create_connection(("127.0.0.1", daemon.http_port), timeout=10) for _ in range(BIG_HEADS)]
            writes = [big_head_writes(daemon.http_port) for _ in sockets]
            pending = [None] * len(sockets)  # what each connection still has to send of its current write
            deadline = time.monotonic() + 120
            live = set(range(len(sockets)))
            for s in sockets:
                s.setblocking(False)
            answered, ended = set(), set()

            def answer_seen(index):
                if index not in answered:
                    try:
                        data = sockets[index].recv(64, socket.MSG_PEEK)
                        if data.startswith(b"HTTP/1.1 431 "):
                            answered.add(index)
                        elif not data:
                            ended.add(index)
                    except BlockingIOError:
                        pass
                    except OSError:
                        ended.add(index)
                return index in answered

            while live and time.monotonic() < deadline:
                for index in list(live):
                    if answer_seen(index) or index in ended:
                        live.discard(index)
                        continue
                    try:
                        if pending[index] is None:
                            pending[index] = next(writes[index])
                        sent = sockets[index].send(pending[index])
                        pending[index] = pending[index][sent:] or None
                    except StopIteration:  # every field sent: the socket buffers may hold them unread yet
                        pass
                    except BlockingIOError:
                        pass
                    except OSError:  # refused and closed by the daemon
                        live.discard(index)
            for index in range(len(sockets)):
                answer_seen(index)
            refused = len(answered)
            peak_growth = memory_kib(pid, "VmHWM") - rss_before
            for s in sockets:
                s.close()
            time.sleep(2)
            probes = prober.stop()
            rss_after = memory_kib(pid, "VmRSS")
            slowest = max((seconds for _, seconds in probes), default=0.0)
            print(f"{BIG_HEADS} heads that never end: {refused} answered 431; peak RSS growth {peak_growth // KIB_PER_MIB} MiB, "
                  f"{(rss_after - rss_before) // KIB_PER_MIB} MiB above the start after they closed; {len(probes)} GET / "
                  f"meanwhile: " + ", ".join(f"{s * 1000:.0f} ms" for _, s in probes), file=sys.stderr)
            self.assertFalse(live, "connections neither answered nor closed when time ran out")
            self.assertGreater(refused, BIG_HEADS // 2)
            # AddressSanitizer's allocator keeps freed blocks in quarantine and its own shadow memory: the
            # daemon's figures are the ordinary build's.
            if not SANITIZED:
                self.assertLess(peak_growth, 128 * KIB_PER_MIB)
                self.assertLess(rss_after - rss_before, 32 * KIB_PER_MIB)
            self.assertTrue(probes and all(status == 200 for status, _ in probes), probes)
            self.assertLess(slowest, 1.0)
        finally:
            daemon.stop()

    def test_slow_readers_of_a_large_file_leave_room_for_the_operator_and_are_cut_off(self):
        if not raise_open_file_limit(SLOW_READERS + 64):
            self.skipTest(f"the hard limit of open files is below {SLOW_READERS + 64}")
        daemon = Daemon(extra=(HTTP_NODE, "ReplyWindow", "int", str(REPLY_WINDOW_SECONDS * 1000)))
        public = os.path.join(daemon.root, "sys", "pub")
        os.makedirs(public, exist_ok=True)
        with open(os.path.join(public, "big.bin"), "wb") as f:
            f.write(os.urandom(BIG_FILE_BYTES))
        daemon.start()
        try:
            pid = daemon.process.pid
            self.assertEqual(get(daemon.http_port, "/")[0], 200)
            rss_start = memory_kib(pid, "VmRSS")
            prober = Prober(daemon.http_port)
            with SlowReaders(daemon.http_port, SLOW_READERS, "/pub/big.bin") as readers:
                time.sleep(READERS_HOLD_SECONDS)
                probes = prober.stop()
                oldest, lifetimes, answered = readers.oldest_connected(), list(readers.lifetimes), readers.answered
                rss_peak = memory_kib(pid, "VmRSS")
            rss_after = wait_memory_given_back(pid, rss_start)
            quick = [seconds for status, seconds in probes if status == 200 and seconds < 1.0]
            print(f"{SLOW_READERS} readers of a {BIG_FILE_BYTES >> 20} MB file at a byte a second: GET / answered within "
                  f"1 s in {len(quick)} of {len(probes)} probes (slowest "
                  f"{max((s for _, s in probes), default=0) * 1000:.0f} ms); {len(lifetimes)} readers dropped after "
                  f"{min(lifetimes, default=0):.1f} to {max(lifetimes, default=0):.1f} s, the oldest still connected "
                  f"{oldest:.1f} s; {answered} got their answer; RSS {(rss_peak - rss_start) // KIB_PER_MIB} MiB above "
                  f"the start with them, {(rss_after - rss_start) // KIB_PER_MIB} MiB after they closed", file=sys.stderr)
            self.assertGreaterEqual(len(probes), READERS_HOLD_SECONDS)
            self.assertGreaterEqual(len(quick), 0.95 * len(probes))
            self.assertGreater(answered, SLOW_READERS // 2)
            # A reader that takes less than the window's bytes is dropped when its first window ends, or its
            # second when the socket buffers took a window's worth at once; the check runs four times a second.
            reply_limit = 2 * REPLY_WINDOW_SECONDS + 1.5
            self.assertLess(max(lifetimes, default=reply_limit), reply_limit)
            self.assertLess(oldest, reply_limit)
            if not SANITIZED:
                self.assertLess(rss_after - rss_start, GIVE_BACK_MIB * KIB_PER_MIB)
            self.assertEqual(get(daemon.http_port, f"/ZOSHUTDOWN?AuthCode={TOKEN}", timeout=5)[0], 200)
            self.assertEqual(daemon.wait_exit(), 0)
        finally:
            daemon.stop()

    def test_a_download_at_a_normal_rate_outlasts_trickling_readers_at_the_bound(self):
        if not raise_open_file_limit(SLOW_READERS + 64):
            self.skipTest(f"the hard limit of open files is below {SLOW_READERS + 64}")
        daemon = Daemon()
        public = os.path.join(daemon.root, "sys", "pub")
        os.makedirs(public, exist_ok=True)
        content = os.urandom(BIG_FILE_BYTES)
        with open(os.path.join(public, "big.bin"), "wb") as f:
            f.write(content)
        daemon.start()
        try:
            self.assertEqual(get(daemon.http_port, "/")[0], 200)
            download = Download(daemon.http_port, "/pub/big.bin", DOWNLOAD_RATE)
            time.sleep(READERS_AFTER_SECONDS)
            prober = Prober(daemon.http_port)
            with SlowReaders(daemon.http_port, SLOW_READERS, "/pub/big.bin", TRICKLE_EVERY_SECONDS) as readers:
                if DOWNLOAD_AT_RATE_TO_THE_END:
                    download.thread.join(timeout=BIG_FILE_BYTES / DOWNLOAD_RATE + 60)
                else:
                    time.sleep(READERS_HOLD_SECONDS)
                probes = prober.stop()
                dropped, answered = len(readers.lifetimes), readers.answered
            at_end = len(download.received)
            if not DOWNLOAD_AT_RATE_TO_THE_END:
                download.full_speed.set()
            download.thread.join(timeout=BIG_FILE_BYTES / DOWNLOAD_RATE + 60)
            quick = [seconds for status, seconds in probes if status == 200 and seconds < 1.0]
            print(f"a {BIG_FILE_BYTES >> 20} MiB download at {DOWNLOAD_RATE // 1000} KB/s with {SLOW_READERS} readers "
                  f"of a byte every {TRICKLE_EVERY_SECONDS} s from {READERS_AFTER_SECONDS} s on: {at_end} bytes while "
                  f"they were there, {len(download.body)} in all ({download.ended}); {dropped} readers dropped at the "
                  f"bound, {answered} got their answer; GET / answered within 1 s in {len(quick)} of {len(probes)} "
                  f"probes (slowest {max((s for _, s in probes), default=0) * 1000:.0f} ms)", file=sys.stderr)
            self.assertEqual(len(download.body), BIG_FILE_BYTES, f"the download ended early: {download.ended}")
            self.assertTrue(download.body == content, "the download's bytes differ from the file's")
            self.assertGreater(dropped, 0, "the readers never reached the bound")
            self.assertGreaterEqual(len(probes), READERS_HOLD_SECONDS)
            self.assertGreaterEqual(len(quick), 0.95 * len(probes))
            self.assertEqual(get(daemon.http_port, f"/ZOSHUTDOWN?AuthCode={TOKEN}", timeout=5)[0], 200)
            self.assertEqual(daemon.wait_exit(), 0)
        finally:
            daemon.stop()

    def test_memory_of_stalled_tls_handshakes_is_given_back(self):
        if not raise_open_file_limit(STALLED_HANDSHAKES + 64):
            self.skipTest(f"the hard limit of open files is below {STALLED_HANDSHAKES + 64}")
        with tempfile.TemporaryDirectory() as keys:
            cert, key = os.path.join(keys, "cert.pem"), os.path.join(keys, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-subj", "/CN=localhost", "-days", "1"], check=True, capture_output=True)
            daemon = Daemon(extra=(SSL_NODE, "Active", "bool", "true", SSL_NODE, "CertFile", "text", cert,
                                   SSL_NODE, "KeyFile", "text", key)).start()
            try:
                pid = daemon.process.pid
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
                context.load_verify_locations(cert)
                with context.wrap_socket(socket.create_connection(("127.0.0.1", daemon.http_port), timeout=10),
                                         server_hostname="localhost") as tls:
                    tls.sendall(f"GET / HTTP/1.1\r\nHost: localhost:{daemon.http_port}\r\n\r\n".encode())
                    self.assertTrue(tls.recv(64).startswith(b"HTTP/1.1 200 "))
                rss_start = memory_kib(pid, "VmRSS")
                sockets = []
                for _ in range(STALLED_HANDSHAKES):
                    s = socket.create_connection(("127.0.0.1", daemon.http_port), timeout=10)
                    s.sendall(stalled_client_hello())
                    sockets.append(s)
                # Each waits for the daemon's flight, which shows that the handshake got that far.
                answered = 0
                deadline = time.monotonic() + 60
                for s in sockets:
                    s.settimeout(max(0.01, deadline - time.monotonic()))
                    try:
                        answered += len(s.recv(1, socket.MSG_PEEK)) == 1
                    except OSError:
                        pass
                rss_peak = memory_kib(pid, "VmRSS")
                for s in sockets:
                    s.close()
                rss_after = wait_memory_given_back(pid, rss_start)
                print(f"{STALLED_HANDSHAKES} stalled TLS handshakes: {answered} got the daemon's flight; RSS "
                      f"{(rss_peak - rss_start) // KIB_PER_MIB} MiB above the start with them, "
                      f"{(rss_after - rss_start) // KIB_PER_MIB} MiB after they closed", file=sys.stderr)
                self.assertGreater(answered, STALLED_HANDSHAKES // 2)
                if not SANITIZED:
                    self.assertLess(rss_after - rss_start, GIVE_BACK_MIB * KIB_PER_MIB)
            finally:
                daemon.stop()


if __name__ == "__main__":
    unittest.main()
