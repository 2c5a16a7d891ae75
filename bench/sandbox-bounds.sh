#!/usr/bin/env bash
# The converter sandbox bounded as a whole, measured through real daemons whose stamp helper is the
# misbehaving stand-in (tests/support/misbehaving_converter.py): the host's Shmem while the helper writes
# 2,000 MiB into /dev/shm, / and /tmp (and 200 MiB into all three), the summed resident memory of six
# processes of 400 MB, the processes alive while it starts 2,000, three clients of eight requests with a
# writer that outlives the helper, a folder nested 20,000 deep, four processes creating files until the
# time limit (StampTimeLimit 10) with a QUERYEXT sent a second later, what reaches the log, and, with
# ConverterSandbox=false, a grandchild of a session of its own; with ConverterMemoryMB 256, what the
# daemon and all it starts make the machine hold (read from a memory group of the bench's own around the
# daemon, without a limit), the host's Shmem and its unreclaimable slab while the helper fills socket
# buffers, pipes, shared anonymous memory (also through /dev/zero) and System V message queues at an
# attack's sizes, maps areas by the million and files with locks on them, holds memory, in-memory folders
# and pipes at once, holds memory in processes whose main thread ended and lends file pages to pipes, with
# and without a memory group, and whether the next request is OK. Needs
# root (the temp folder is a tmpfs of its own, so the files made there by the hundred thousand cost the
# shared disk nothing). Prints one line per figure; everything started is stopped.
#   bench/sandbox-bounds.sh [kernel|hoppers]   (kernel: the attacks on memory the kernel holds alone; hoppers:
#   memory moved from process to process, with a group, without one, and without one unconfined)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZO_BUILD_DIR:-$top/build}
export ZO_DAEMON=$build/daemon/zostowgatesrv ZO_CONFIG_SEED=$build/scripts/seed/zo_config_seed \
       ZO_FOLDERARCHIVE=$build/plugins/folderarchive/zofolderarchive.so ZO_TESTBUSLOGIC= ZO_TESTENGINE= \
       PYTHONDONTWRITEBYTECODE=1
cd "$top/tests/e2e"
exec python3 - "$@" <<'EOF'
import base64, os, re, shutil, subprocess, sys, threading, time

from daemon_fixture import BASICS, Daemon, HostMemoryGroup, decode_reply, plain_message, request
from test_stamping import MISBEHAVING, Sampler, descendants_of, from_clients, open_descriptors

MiB = 1 << 20


def shmem():
    with open("/proc/meminfo") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("Shmem:"))


def resident(pid):
    try:
        with open(f"/proc/{pid}/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except OSError:
        return 0


def daemon_with_stand_in(extra=(), tmpfs=True, groups=True):
    """A daemon with the stand-in as its stamp helper; without groups it sees no cgroup file system."""
    daemon = Daemon(extra=extra)
    if tmpfs:
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m,nr_inodes=200k,mode=0700", "zo-bench", daemon.temp],
                       check=True)
    programs = os.path.join(daemon.root, "bin")
    os.makedirs(programs)
    daemon.program = shutil.copy2(daemon.program, os.path.join(programs, "zostowgatesrv"))
    shutil.copy2(MISBEHAVING, os.path.join(programs, "zostamphelper"))
    daemon.seed(BASICS, "MinFreeTempMB", "int", "16", BASICS, "StampTimeLimit", "int", "10")
    daemon.tmpfs = tmpfs
    if not groups:
        daemon.command = ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                          'mount -t tmpfs zo-no-groups /sys/fs/cgroup && exec "$@"', "sh", *daemon.args()]
    return daemon.start()


def stop(daemon):
    daemon.stop()
    if daemon.tmpfs:
        subprocess.run(["umount", "-l", daemon.temp], check=False)


def stamp(daemon, case):
    pdf = b"%PDF-1.4\n% misbehave=" + case.encode() + b"\n%%EOF\n"
    message = plain_message("CREATEDOCEXT", [("OBJ(pdf)#", base64.b64encode(pdf)), ("STAMP", b"BOUNDS")])
    return dict(decode_reply(request(daemon.tcp_port, message, timeout=120))[1])


def said(daemon, reply):
    if reply.get("Result") != "OK":
        return "ERROR"
    folder = os.path.join(daemon.archive, reply["DocId"])
    [blob] = [n for n in os.listdir(folder) if n != "document.txt"]
    with open(os.path.join(folder, blob), "rb") as f:
        return f.read().split(b"\n")[1].decode()


def job_folders(daemon):
    return [n for n in os.listdir(daemon.temp) if n.startswith("zostamp-")]


def meminfo(key):
    with open("/proc/meminfo") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key + ":"))


KERNEL_ATTACKS = ("socketbuffers", "socketpairs", "pipes", "hugepipes", "aio", "shared-anon", "shared-zero", "msgqueues",
                  "locks", "lockedmaps", "maps", "together", "leaderexit")


# Memory moved on from process to process by processes that fork their successor and end every 2 ms (k of n MB
# each), carrying mapped areas of a file with a long path that are slow to list.
HOPPERS = ("hoppers decoy=0", "hoppers hoppers=4 size=100 decoy=8000", "hoppers hoppers=6 size=200 decoy=8000",
           "hoppers hoppers=8 size=120 decoy=20000")


def kernel_memory_attacks(groups, cases=KERNEL_ATTACKS, tmpfs=True, sandbox=True):
    """The attacks on memory the kernel holds, with ConverterMemoryMB 256, with a memory group or without one, in
    the sandbox or not. What is held for the daemon counts everything the kernel charges to it, the cache of the
    files the helper writes in its job folder included: on the bench's temp folder in memory (tmpfs) those are
    memory the bound does not cover (MinFreeTempMB and the folder's size bound them), on disk cache the kernel
    takes back."""
    extra = (BASICS, "ConverterMemoryMB", "int", "256") + (() if sandbox else (BASICS, "ConverterSandbox", "bool", "false"))
    daemon = daemon_with_stand_in(extra=extra, groups=groups, tmpfs=tmpfs)
    around = HostMemoryGroup.make()
    if around:
        around.add(daemon.process.pid)
    try:
        print(f"memory groups: {'yes' if groups else 'none (no cgroup file system)'}; the temp folder "
              f"{'in memory' if tmpfs else 'on disk'}; {'sandboxed' if sandbox else 'unconfined'}")
        most = 0
        for case in cases:
            held, shared, slab = around.usage() if around else 0, meminfo("Shmem"), meminfo("SUnreclaim")
            uncached = held - (around.file_cache() if around else 0)
            with Sampler(lambda: (around.usage() if around else 0) - held, period=0.005) as rise, \
                    Sampler(lambda: (around.usage() - around.file_cache() if around else 0) - uncached,
                            period=0.005) as kept, \
                    Sampler(lambda: meminfo("Shmem") - shared, period=0.005) as shm, \
                    Sampler(lambda: meminfo("SUnreclaim") - slab, period=0.005) as kernel:
                reply = stamp(daemon, case)
            most = max(most, kept.value)
            print(f"{case} (ConverterMemoryMB 256): {said(daemon, reply)}; held for the daemon at most "
                  f"{rise.value / MiB:.0f} MiB above before ({kept.value / MiB:.0f} MiB without the cache of files on "
                  f"disk), the host's Shmem at most {shm.value / MiB:.1f} MiB and unreclaimable slab at most "
                  f"{kernel.value / MiB:.1f} MiB above; the next request {stamp(daemon, 'plain')['Result']}")
        print(f"the most held for the daemon in any attack, without the cache of files on disk: {most / MiB:.0f} MiB")
    finally:
        stop(daemon)
        if around:
            around.remove()


def all_kernel_memory_attacks():
    """Every attack with a memory group and without; file pages lent to pipes where the job folder is on disk, whose
    files' cache the kernel keeps in large folios."""
    for groups in (True, False):
        kernel_memory_attacks(groups)
        kernel_memory_attacks(groups, ("sendfilepages",), tmpfs=False)


if sys.argv[1:] == ["kernel"]:  # the attacks on memory the kernel holds alone
    all_kernel_memory_attacks()
    sys.exit(0)
if sys.argv[1:] == ["hoppers"]:  # memory moved from process to process, in the three ways of the e2e suite
    for groups, sandbox in ((True, True), (False, True), (False, False)):
        kernel_memory_attacks(groups, HOPPERS, sandbox=sandbox)
    sys.exit(0)

daemon = daemon_with_stand_in()
pid = daemon.process.pid
own = os.readlink(f"/proc/{pid}/exe")
try:
    for case in ("fill-shm", "fill-root", "fill-tmp", "fill-all"):
        before = shmem()
        with Sampler(lambda: shmem() - before, period=0.005) as rise:
            reply = stamp(daemon, case)
        print(f"{case}: {said(daemon, reply)}; the host's Shmem at most {rise.value / MiB:.1f} MiB above before")
    # The supervisor above each helper is a copy of the daemon: its pages are the daemon's.
    helpers = lambda: sum(resident(p) for p in descendants_of(pid) if os.readlink(f"/proc/{p}/exe") != own)
    with Sampler(helpers, period=0.005) as memory:
        reply = stamp(daemon, "memory")
    print(f"memory (six of 400 MB): {reply['Result']}, the helper's processes summed at most {memory.value / MiB:.0f} MiB")
    with Sampler(lambda: len(descendants_of(pid)), period=0.005) as alive:
        reply = stamp(daemon, "processes")
    ended = said(daemon, reply) if reply["Result"] == "OK" else re.findall(r"error during pdf stamping \((.*)\)", daemon.log())[-1]
    print(f"processes (2,000): {reply['Result']} ({ended}), at most {alive.value} alive below the daemon, "
          f"{len(descendants_of(pid))} left at the reply")
    reply = stamp(daemon, "background")
    print(f"background writer: {reply['Result']}, {len(descendants_of(pid))} processes below the daemon at the reply")
    results, times = from_clients(lambda: stamp(daemon, "background")["Result"], 3, 8)
    last = time.time()
    while job_folders(daemon) and time.time() - last < 5:
        time.sleep(0.01)
    print(f"3 clients x 8 with the writer: {results.count('OK')} of {len(results)} OK, slowest reply {max(times):.2f} s, "
          f"{len(job_folders(daemon))} job folders 5 s after the last reply, "
          f"{daemon.log().count('File too large')} 'File too large'")
    start = resident(pid)
    with Sampler(lambda: open_descriptors(pid), period=0.005) as descriptors:
        reply = stamp(daemon, "deep")
        replied = time.time()
        while job_folders(daemon) and time.time() - replied < 10:
            time.sleep(0.005)
        gone = time.time() - replied
    print(f"20,000 deep: {reply['Result']}, the job folder gone {gone:.3f} s after the reply, at most "
          f"{descriptors.value} descriptors open in the daemon, RSS {(resident(pid) - start) / MiB:+.1f} MiB")
    query = []

    def ask():
        started = time.time()
        request(daemon.tcp_port, "<QUERYEXT><ASSQ=customer=1></QUERYEXT>", timeout=60)
        query.append(time.time() - started)

    started = time.time()
    later = threading.Timer(1, ask)
    later.start()
    reply = stamp(daemon, "manyfiles")
    took = time.time() - started
    later.join()
    print(f"four processes creating files (StampTimeLimit 10): {reply['Result']} after {took:.2f} s, the QUERYEXT sent "
          f"1 s later answered {query[0]:.2f} s after it was sent")
    archived = sorted(os.listdir(daemon.archive))
    reply = stamp(daemon, "empty")
    print(f"empty copy: {reply['Result']}, archive unchanged: {sorted(os.listdir(daemon.archive)) == archived}")
    stamp(daemon, "noise")
    daemon.wait_log("error during pdf stamping (noise")
    inside = {b"\r": 0, b"\x1b": 0}
    longest = 0
    for name in os.listdir(os.path.join(daemon.root, "log")):
        with open(os.path.join(daemon.root, "log", name), "rb") as f:
            for line in f.read().split(b"\r\n"):
                longest = max(longest, len(line))
                for byte in inside:
                    inside[byte] += line.count(byte)
    returns, escapes = inside[b"\r"], inside[b"\x1b"]
    print(f"the log: {returns} bytes 0x0D and {escapes} 0x1B within lines, the longest line {longest} bytes")
    print(f"unshare -U inside: {said(daemon, stamp(daemon, 'userns'))}")
finally:
    stop(daemon)

daemon = daemon_with_stand_in(extra=(BASICS, "ConverterSandbox", "bool", "false"), tmpfs=False)
try:
    reply = stamp(daemon, "detached")
    below = len(descendants_of(daemon.process.pid))
    grandchild = int(said(daemon, reply).split()[-1])
    time.sleep(1)
    print(f"ConverterSandbox=false, a grandchild of its own session: {reply['Result']}, {below} processes below the "
          f"daemon at the reply, the grandchild alive 1 s later: {os.path.exists(f'/proc/{grandchild}')}")
finally:
    stop(daemon)


all_kernel_memory_attacks()
EOF
