#!/usr/bin/env python3
"""GETDOCEXT through the real daemon against the same through the daemon of another build (the code before a
change), each with its own folder archive library and installation: a document with a 100 MB index value, one
with 10,000 values of 100 bytes and one with a 100 MB blob, fetched alternately ROUNDS times CALLS each; medians of
fetches/s and their ratio. Every reply is read whole and its length checked against the first one's; a blob's
copy is removed from the temp folder after each fetch, as GETBLOB removes it.
  bench/getdocext_before.py BEFORE_BUILD_DIR [ROUNDS] [CALLS]
The build of this checkout is $ZO_BUILD_DIR (default build/)."""
import os
import socket
import statistics
import sys
import time

top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.environ.get("ZO_BUILD_DIR", os.path.join(top, "build"))
before = os.path.abspath(sys.argv[1])
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
calls = int(sys.argv[3]) if len(sys.argv) > 3 else 3
os.environ.update(ZO_DAEMON=os.path.join(build, "daemon/zostowgatesrv"),
                  ZO_CONFIG_SEED=os.path.join(build, "scripts/seed/zo_config_seed"),
                  ZO_FOLDERARCHIVE=os.path.join(build, "plugins/folderarchive/zofolderarchive.so"),
                  ZO_TESTBUSLOGIC=os.path.join(build, "plugins/testbuslogic/zotestbuslogic.so"))
sys.path.insert(0, os.path.join(top, "tests/e2e"))
from daemon_fixture import Daemon, decode_reply, encoded_message, plain_message, request  # noqa: E402


def fetch_length(daemon, doc_id):
    reply = bytearray()
    with socket.create_connection(("127.0.0.1", daemon.tcp_port), timeout=300) as s:
        s.sendall(plain_message("GETDOCEXT", [("DOCID", doc_id.encode())]))
        s.shutdown(socket.SHUT_WR)
        while data := s.recv(1 << 20):
            reply += data
    # A long reply holds index values, no blob's entry: decoding it would time python, not the daemon.
    for name, value in decode_reply(bytes(reply))[1] if len(reply) < 4096 else []:
        if name.startswith("OBJ("):
            os.remove(os.path.join(daemon.temp, value))
    return len(reply)


def store(daemon, message):
    reply = dict(decode_reply(request(daemon.tcp_port, message, timeout=300))[1])
    if reply.get("Result") != "OK":
        raise SystemExit(f"CREATEDOCEXT failed: {reply}")
    return reply["DocId"]


def main():
    now = Daemon()
    then = Daemon(archive_library=os.path.join(before, "plugins/folderarchive/zofolderarchive.so"))
    then.program = os.path.join(before, "daemon/zostowgatesrv")
    daemons = [now.start(), then.start()]
    try:
        blob = os.urandom(100_000_000)
        many = [(f"IDX{i}", bytes([97 + i % 26]) * 100) for i in range(10_000)]
        documents = [("a 100 MB value", plain_message("CREATEDOCEXT", [("IDXBIG", b"z" * 100_000_000)])),
                     ("10,000 values of 100 bytes", plain_message("CREATEDOCEXT", many)),
                     ("a 100 MB blob", encoded_message("CREATEDOCEXT", [("IDXA", b"1"), ("OBJ(bin)", blob)]))]
        for what, message in documents:
            ids = [store(d, message) for d in daemons]
            lengths = [fetch_length(d, i) for d, i in zip(daemons, ids)]
            rates = [[], []]
            for _ in range(rounds):
                for k, (d, doc_id) in enumerate(zip(daemons, ids)):
                    t0 = time.monotonic()
                    for _ in range(calls):
                        if fetch_length(d, doc_id) != lengths[k]:
                            raise SystemExit("a reply of another length")
                    rates[k].append(calls / (time.monotonic() - t0))
            a, b = statistics.median(rates[0]), statistics.median(rates[1])
            print(f"GETDOCEXT of {what}: {a:.2f} fetches/s, the build before {b:.2f} fetches/s, ratio {a / b:.2f} "
                  f"(medians of {rounds} alternating rounds)", flush=True)
    finally:
        for d in daemons:
            d.stop()


if __name__ == "__main__":
    main()
