"""Raw HTTP exchanges with the daemon over plain sockets, so that requests no well-behaved client would send
reach it byte for byte."""
import resource
import socket
import time


def exchange(port, data, timeout=10, source="127.0.0.1"):
    """Sends data on a fresh connection from source (a loopback address) and returns (status, head, body, seconds)
    of the answer; the daemon closes the connection after it."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0)) as s:
        s.sendall(data)
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            chunks.append(chunk)
    reply = b"".join(chunks)
    head, _, body = reply.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.1 ") else 0
    return status, head.decode("latin-1"), body, time.monotonic() - started


def get(port, path, timeout=10):
    """(status, seconds) of a plain GET from 127.0.0.1."""
    status, _, _, seconds = exchange(port, f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode(), timeout)
    return status, seconds


def raise_open_file_limit(needed):
    """Raises this process's soft limit of open files to its hard limit; returns whether `needed` fit."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        soft = hard
    return soft == resource.RLIM_INFINITY or soft >= needed


def open_file_limit(pid):
    """The soft limit of open files of a running process, from /proc/PID/limits."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                value = line.split()[3]
                return float("inf") if value == "unlimited" else int(value)
    raise AssertionError(f"no open-file limit in /proc/{pid}/limits")
