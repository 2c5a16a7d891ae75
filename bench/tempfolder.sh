#!/usr/bin/env bash
# The temp folder under sustained use: COUNT CREATEDOCEXT of 1 MiB (alternately "#" value and
# enc=mime) into the folder archive library, with TempFileRetentionMinutes 1. Reports the highest link
# count seen on any file in the temp folder (scanned throughout), every document fetched back through
# GETDOCEXT and GETBLOB and compared byte for byte (a tenth of the fetched copies left unfetched), and
# how long after the last request the temp folder held none of the request files.
#   bench/tempfolder.sh [COUNT]
set -euo pipefail
count=${1:-2000}
source "$(dirname "$0")/daemon-env.sh"
"$build/scripts/seed/zo_config_seed" "$basics" TempFileRetentionMinutes int 1
start_daemon

python3 - "$tcp" "$root/tmp" "$count" <<'EOF'
import base64, hashlib, os, random, re, socket, sys, threading, time

port, temp, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
MiB = 1 << 20


def request(data, timeout=120):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while chunk := s.recv(1 << 20):
            chunks.append(chunk)
        return b"".join(chunks)


def parts(reply):
    text = reply.decode("latin-1")
    tokens = re.findall(r"<([^<>]*)>", text)[1:-1]
    encoded = "enc=mime" in (t.lower() for t in tokens)
    out = {}
    for token in tokens:
        if token.lower() in ("enc=mime", "enc=none", "comp=true", "comp=false"):
            continue
        name, _, value = (base64.b64decode(token).decode("latin-1") if encoded else token).partition("=")
        out[name] = value
    return out


def blob(i):
    return random.Random(i).randbytes(MiB)


def create(i):
    data = blob(i)
    if i % 2:
        body = b"<" + base64.b64encode(b"IDXNO=" + str(i).encode()) + b"><" + base64.b64encode(b"OBJ(bin)=" + data) + b">"
        message = b"<CREATEDOCEXT><enc=mime><comp=false>" + body + b"</CREATEDOCEXT>"
    else:
        message = b"<CREATEDOCEXT><IDXNO=" + str(i).encode() + b"><OBJ(bin)#=" + base64.b64encode(data) + b"></CREATEDOCEXT>"
    return parts(request(message))


highest_links, scans, stop = [1], [0], threading.Event()


def scan():
    while not stop.is_set():
        for name in os.listdir(temp):
            try:
                highest_links[0] = max(highest_links[0], os.lstat(os.path.join(temp, name)).st_nlink)
            except FileNotFoundError:
                pass
        scans[0] += 1
        time.sleep(0.05)


scanner = threading.Thread(target=scan)
scanner.start()
failures, docs, started = 0, {}, time.time()
for i in range(count):
    result = create(i)
    if result.get("Result") == "OK":
        docs[i] = result["DocId"]
    else:
        failures += 1
created = time.time() - started
mismatches, unfetched = 0, 0
for i, doc_id in docs.items():
    result = parts(request(b"<GETDOCEXT><DOCID=" + doc_id.encode() + b"></GETDOCEXT>"))
    name = result.get("OBJ(BIN)")
    if result.get("Result") != "OK" or not name:
        failures += 1
        continue
    if i % 10 == 9:
        unfetched += 1
        continue
    if hashlib.sha256(request(f"<GETBLOB><{name}></GETBLOB>".encode())).digest() != hashlib.sha256(blob(i)).digest():
        mismatches += 1
last = time.time()
stop.set()
scanner.join()
print(f"{len(docs)} of {count} documents of 1 MiB archived in {created:.0f} s ({len(docs) / created:.0f} docs/s); "
      f"failures {failures}; highest link count in the temp folder over {scans[0]} scans: {highest_links[0]}")
print(f"fetched back byte-identical: {len(docs) - unfetched - mismatches} of {len(docs) - unfetched}; "
      f"{unfetched} fetched copies left unfetched")
left = len(os.listdir(temp))
while left and time.time() - last < 240:
    time.sleep(1)
    left = len(os.listdir(temp))
print(f"temp folder: {left} file(s) left {time.time() - last:.0f} s after the last request (retention 1 minute)")
# The sweep leaves the archive alone: a sample comes back whole once more.
sample = list(docs.items())[::20]
again = sum(
    hashlib.sha256(request(f"<GETBLOB><{parts(request(b'<GETDOCEXT><DOCID=' + d.encode() + b'></GETDOCEXT>'))['OBJ(BIN)']}></GETBLOB>".encode())).digest()
    == hashlib.sha256(blob(i)).digest() for i, d in sample)
print(f"after the sweep: {again} of {len(sample)} sampled documents byte-identical")
EOF
stop_daemon
