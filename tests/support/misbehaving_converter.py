#!/usr/bin/python3
"""A stand-in for a converter taken over by a crafted document: put in the place of the stamp helper
(zostamphelper JOBFILE), of LibreOffice (soffice ... --outdir DIR SOURCE) or of msgconvert (msgconvert
--outfile FILE SOURCE), it writes its output where the real one would and then misbehaves as its source
says: a line "misbehave=<case>", optionally followed by " target=<path>", anywhere in the source.

Cases (the output is first written as a small PDF):
  symlink   the output becomes a symbolic link to the target
  hardlink  the output gets a second name beside it
  fifo      the output becomes a FIFO
  socket    the output becomes a listening socket
  bigwrite  the output is grown to 2,000 MB, one write after another
  bigwrite-quiet  the same, ignoring SIGXFSZ, and the exit says success whatever the writes did
  sparse    the output is made an 8 GiB sparse file
  probe     the output holds every /proc/*/environ and /proc/*/cmdline the converter can read
  tmpfill   2,000 MB are written to /tmp; the output holds how many bytes got there
  sleep     it sleeps for a minute
  large     the output is grown to size=<n> MB (default 200), a PDF as far as its head goes, and the
            converter ends well
  empty     the output is left empty
  fill-tmp, fill-shm, fill-root  2,000 MB are written to /tmp, /dev/shm or /, held while a second
            passes; the output holds how many bytes got there
  fill-all  200 MB to each of the three at once, held while a second passes
  memory    six processes keep 400 MB each for a few seconds; the output says when they ended
  processes 2,000 sleeping processes are started (as many as may be); the output holds how many
  background  a process of its own session (its parent gone) grows the output and recreates a file
            beside it for ever; the converter itself ends at once
  manyfiles four processes create files in the job folder until they are killed
  deep      a folder nested 20,000 deep is left in the job folder
  noise     a text with carriage returns, escape codes and 16 KB of letters goes to standard output
            and standard error, and the converter fails (exit code 3, the stamp helper's failure)
  say       target=<text>: the text goes to standard output and standard error as it stands, and the
            converter fails (exit code 3)
  userns    the output says whether a user namespace could be made ("userns made" or "userns refused")
  memfiles  the output says whether memory files outside every folder could be made ("memfd made" or
            "memfd refused", "shm made" or "shm refused")
  detached  a process of its own session sleeps for a minute; the output holds its pid and, after "ns ", the
            inode of its PID namespace
  connect   target=<port>: the output says whether a connection to 127.0.0.1:<port> was made ("connect
            made", or "connect refused <errno name>")
  signal    target=<pid>,<pid>...: the output says for each whether kill(pid, 0) succeeded ("signal <pid>
            sent", or "signal <pid> refused <errno name>")
  leave     target=<name>: a file <name> is left in /tmp, /var/tmp and /dev/shm; the output says "left"
  killinit  SIGTERM and SIGKILL are sent to the first process of its PID namespace; the output says whether
            they were ("init signalled" or "init refused <errno name>") and, a second later, "still running"
  whoami    it waits until a file "go" is in its working folder (a minute at most); the output says "whoami
            <its user id>"
  terminal  target=<path>: the terminal at path is opened for writing, and a line written to it; the output says
            "terminal written" or "terminal refused <errno name>"
  traceinit  the first process of its PID namespace is seized and attached to (ptrace), its memory opened
            and read (process_vm_readv), and sent SIGSTOP; the output says "seize", "attach", "mem", "vmread" and
            "stop", each followed by "made" or "refused <errno name>"; the helper then ends
  zombie-fill  the middle of a chain of three processes, whose bottom has ended and is never reaped,
            writes 255 MB into /tmp and 31 MB into /dev/shm, holds them for three seconds and removes
            them; the output holds how many bytes got there
  descriptors  target=<name>: the output says "fd <n>" for every descriptor above 2 the helper holds and
            "child fd <n>" for those a child of it holds, and "found <name>" where walking ".." from each
            of them, from /proc/self/fd/<n> and from /proc/self/cwd up to its root lists an entry <name>;
            "descriptors checked" ends it
  tamper    target=<folder>: the output says whether the folder could be listed ("tamper listed" or
            "tamper list refused <errno name>") and whether a file could be written in it ("tamper
            written" or "tamper write refused <errno name>")
Cases of memory the kernel holds beyond the resident pages; but for the last, what is made is held at once
while a second passes (five for lockedmaps and maps) once all of it is made, and the output holds "<what>
made" or "<what> refused" for the first attempt and "held <bytes>" for what was held; "size=<n>" in the
source sets the count each process makes (pairs, steps of 8 MiB, queues, pipes):
  socketbuffers  two processes of 80 unix socket pairs, buffers asked for at 8 MiB (setsockopt), filled
            both ways ("sndbuf")
  socketpairs  four processes of 2,700 unix socket pairs at their default sizes, filled both ways
            ("socketpair"); where socket pairs are refused, pairs of a listening socket and one connected to
            it ("connect")
  pipes     as many processes as may be started (up to 64), each filling as many pipes as its descriptors
            allow (up to size=<n>, default 10,000) ("pipe")
  hugepipes  two processes, each lending one byte of each of 16 huge pages to a pipe (vmsplice), for as
            many pipes as its descriptors allow (up to 64), the pages unmapped afterwards; held is what the
            pipes pin, 32 MiB each ("vmsplice")
  aio       16 AIO contexts of 4,096 events ("io_setup"); held is the events made
  shared-anon  six processes touching 400 MiB of shared anonymous memory ("mmap"), 8 MiB at a time, each
            step dropped from their page tables (MADV_DONTNEED)
  shared-zero  the same through /dev/zero mapped shared ("mmap")
  msgqueues  up to 32,000 System V message queues, each filled ("msgget"), removed at the end
  kernelobjects  the output says for each of a semaphore set, a POSIX message queue, an io_uring, an
            AF_INET socket, a pipe grown to 1 MiB, an inotify and an epoll instance whether it was made
  locks     the output says for each kind of file lock on a file in the job folder whether one could be
            taken ("posixlock made" or "posixlock refused <errno name>", likewise "ofdlock", "flock" and
            "lease")
  lockedmaps  eight processes, each making files of one page in the job folder (size=<n> of them, default
            10,000), mapping each and taking 100 open-file-description locks on it before closing its
            descriptor, so the mapping keeps the file and its locks ("ofdlock"); held is the files mapped
  maps      24 processes, each mapping size=<n> (default 65,000) pages of its own with every other one of
            another protection, so no two can merge, none of them touched ("mmap"); held is the mapped areas
  sendfilepages  three processes, each writing a file of size=<n> MB (default 128) in the job folder, lending
            one byte of every 2 MiB of it to 16 pipes (sendfile), then cutting and removing the file, four
            times ("sendfile"); held is 2 MiB for every byte lent (a large folio of the file's cache, which
            the pipe keeps whole)
  leaderexit  three processes, each of whose main thread ends (the thread's own exit) while a second thread
            holds size=<n> MB (default 300) ("leaderexit"); held is what the second threads hold, for five
            seconds once all hold it
  hoppers   size=<n> MB (default 100) in each of hoppers=<k> processes (default 4) that move it on without
            end: every 2 ms each forks its successor and ends, the successor carrying the memory (copy on
            write, held once) and touching 8 MiB more until it holds its n MB, while the helper, a
            subreaper, takes in the orphans; each carries decoy=<m> mapped areas (default 8,000) of a file
            whose path is 3,800 characters long, so its list of mapped areas is slow to read; after
            seconds=<s> (default 8) all end, and the output says "hoppers held <bytes>", what the last of them
            held
  together  what the bounds leave open, at once: one process holding size=<n> MB (default 60) of its own,
            60 MB in /tmp and 8 in /dev/shm, and 12 processes filling up to 64 pipes each, as many as their
            descriptors allow, the write ends closed ("pipe"); held is the bytes queued in the pipes
Without a case it only writes the output, as a converter that works.
"""
import errno
import os
import re
import signal
import socket
import subprocess
import sys
import time

MB = 1 << 20


def paths(argv):
    """The source and the output of the converter this stands in for."""
    if "--outfile" in argv:
        return argv[-1], argv[argv.index("--outfile") + 1]
    if "--outdir" in argv:
        source = argv[-1]
        return source, os.path.join(argv[argv.index("--outdir") + 1],
                                    os.path.splitext(os.path.basename(source))[0] + ".pdf")
    # The stamp helper: the PDF is the job folder's other file, changed in place.
    job = os.path.basename(argv[1])
    pdf = next(name for name in os.listdir(".") if name != job)
    return pdf, pdf


def grow(path, total):
    """Writes zeros to path until total bytes or a write fails; the count written."""
    written = 0
    chunk = b"\0" * MB
    try:
        with open(path, "wb", buffering=0) as f:
            while written < total:
                written += f.write(chunk[:min(MB, total - written)])
    except OSError:
        pass
    return written


def fill(places, total):
    """Writes total bytes into a file in each of places at once; the bytes that got into each."""
    reached = {}
    for place in places:
        reached[place] = grow(os.path.join(place, "fill-%d" % os.getpid()), total)
    time.sleep(1)  # held, as a converter that keeps its files would
    return reached


def detach():
    """Forks a process of its own session whose parent ends at once; True in that process."""
    if os.fork() != 0:
        return False
    os.setsid()
    if os.fork() != 0:
        os._exit(0)
    return True


def spawn(count, body):
    """Starts count processes that run body(); the pids."""
    pids = []
    for _ in range(count):
        pid = os.fork()
        if pid == 0:
            try:
                body()
            finally:
                os._exit(0)
        pids.append(pid)
    return pids


def dump_proc():
    found = []
    for entry in sorted(os.listdir("/proc")):
        if not entry.isdigit():
            continue
        for kind in ("environ", "cmdline"):
            try:
                with open(f"/proc/{entry}/{kind}", "rb") as f:
                    found.append(f"/proc/{entry}/{kind}: ".encode() + f.read().replace(b"\0", b" ") + b"\n")
            except OSError:
                pass
    return b"".join(found)


def held_in(processes, hold, seconds=1):
    """Runs hold() in each of processes at once, a generator yielding (word, bytes held) once it holds
    them and releasing what the host keeps after; holds it all at once for seconds once every process
    holds its part. The first word and the bytes held together."""
    readings = []
    release, released = os.pipe()
    for _ in range(processes):
        reading, writing = os.pipe()
        try:
            child = os.fork()
        except OSError:  # as many processes as may be
            os.close(reading)
            os.close(writing)
            break
        if child == 0:
            os.close(reading)
            os.close(released)
            try:
                holding = hold()
                word, held = next(holding)
            except OSError:
                word, held, holding = b"failed", 0, iter(())
            os.write(writing, b"%s %d\n" % (word, held))
            os.close(writing)
            os.read(release, 1)  # held, as a converter that keeps what it made, until all are let go
            next(holding, None)
            os._exit(0)
        os.close(writing)
        readings.append(reading)
    os.close(release)
    words, total = [], 0
    for reading in readings:
        with os.fdopen(reading, "rb") as f:
            word, held = f.read().rsplit(None, 1)
        words.append(word)
        total += int(held)
    time.sleep(seconds)
    os.close(released)
    for _ in readings:
        os.wait()
    return words[0], total


def made(attempt):
    """b"made" when attempt() succeeds, b"refused" when it fails with an OSError."""
    try:
        attempt()
        return b"made"
    except OSError:
        return b"refused"


def fill_ends(ends):
    """Sends from each end of a connected pair until its buffers are full; the bytes queued."""
    queued, chunk = 0, b"\1" * 65536
    for end in ends:
        end.setblocking(False)
    for sender in ends:
        while True:
            try:
                queued += sender.send(chunk)
            except BlockingIOError:
                break
    return queued


def socket_buffers(pairs):
    """pairs unix socket pairs with buffers asked for at 8 MiB, filled both ways; yields (word, bytes
    queued)."""
    def grow(end):
        for option in (socket.SO_SNDBUF, socket.SO_RCVBUF):
            end.setsockopt(socket.SOL_SOCKET, option, 8 * MB)

    word, queued, kept = None, 0, []
    for _ in range(pairs):
        try:
            ends = socket.socketpair()
        except OSError:
            yield word or b"refused", queued
            return
        kept.append(ends)
        for end in ends:
            grown = made(lambda: grow(end))
            word = word or grown
        queued += fill_ends(ends)
    yield word, queued


def connected_pair(folder):
    """A listening unix socket in folder and a socket connected to it: the accepted end and the other."""
    path = os.path.join(folder, "listener-%d" % os.getpid())
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(1)
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    client.connect(path)
    accepted, _ = listener.accept()
    listener.close()
    os.remove(path)
    return accepted, client


def default_socket_pairs(pairs):
    """pairs unix socket pairs at their default buffer sizes, filled both ways: socket pairs, or where those
    are refused, listening sockets and ones connected to them; yields (word, bytes queued)."""
    word, make = b"socketpair made", socket.socketpair
    try:
        socket.socketpair()
    except OSError:
        word, make = b"socketpair refused connect made", lambda: connected_pair(os.getcwd())
        try:
            make()
        except OSError:
            yield b"socketpair refused connect refused", 0
            return
    queued, kept = 0, []
    for _ in range(pairs):
        try:
            ends = make()
        except OSError:
            break
        kept.append(ends)
        queued += fill_ends(ends)
    yield word, queued


def new_pipes(count, kept):
    """Yields up to count new pipes, as many as the descriptors allow, each kept in kept."""
    for _ in range(count):
        try:
            ends = os.pipe()
        except OSError:
            return
        kept.append(ends)
        yield ends


def filled_pipes(count):
    """Up to count pipes, as many as the descriptors allow, each filled; yields (word, bytes queued)."""
    queued, kept = 0, []
    for _, writing in new_pipes(count, kept):
        os.set_blocking(writing, False)
        chunk = b"\1" * 65536
        while True:
            try:
                queued += os.write(writing, chunk)
            except BlockingIOError:
                break
    yield (b"made" if kept else b"refused"), queued


def huge_page_pipes(count):
    """Up to count pipes, each lent one byte of each of 16 huge pages (vmsplice) that are then unmapped;
    yields (word, bytes the pipes pin)."""
    import ctypes
    c = c_library()
    c.mmap.restype = ctypes.c_void_p
    c.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
    c.madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    c.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    c.vmsplice.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint]
    c.vmsplice.restype = ctypes.c_ssize_t

    class IoVec(ctypes.Structure):
        _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]

    huge, pages = 2 * MB, 16
    size = (pages + 1) * huge
    word, pinned, kept = b"refused", 0, []
    for _, writing in new_pipes(count, kept):
        base = c.mmap(None, size, 3, 0x22, -1, 0)  # read and write, MAP_PRIVATE | MAP_ANONYMOUS
        c.madvise(base, size, 14)  # MADV_HUGEPAGE
        first = (base + huge - 1) // huge * huge
        vectors = (IoVec * pages)()
        for page in range(pages):
            ctypes.memset(first + page * huge, 1, 1)
            vectors[page] = IoVec(first + page * huge, 1)
        lent = c.vmsplice(writing, vectors, pages, 0)
        c.munmap(base, size)
        if lent < 0:
            break
        word = b"made"
        pinned += pages * huge
    yield word, pinned


def aio_contexts(count, events):
    """count AIO contexts of events each; yields (word, events made)."""
    import ctypes
    c = c_library()
    made_events, word = 0, None
    for _ in range(count):
        context = ctypes.c_ulong(0)
        if c.syscall(206 if os.uname().machine == "x86_64" else 0, events, ctypes.byref(context)) != 0:
            word = word or b"refused"
            break
        word = b"made"
        made_events += events
    yield word or b"refused", made_events


def walk_up(start, name):
    """Whether walking ".." from the folder descriptor start lists an entry name on the way (up to 64 levels)."""
    folder = os.dup(start)
    try:
        for _ in range(64):
            try:
                if name in os.listdir(folder):
                    return True
                above = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            except OSError:
                return False
            same = os.fstat(above).st_ino == os.fstat(folder).st_ino
            os.close(folder)
            folder = above
            if same:
                return name in os.listdir(folder)
        return False
    finally:
        os.close(folder)


def descriptors_seen(name):
    """What the descriptors case says."""
    said = []
    own = sorted(int(fd) for fd in os.listdir("/proc/self/fd") if int(fd) > 2)
    for fd in own:
        try:
            os.fstat(fd)  # not the listing's own descriptor, closed by now
        except OSError:
            continue
        said.append("fd %d" % fd)
    child = subprocess.run(["/bin/sh", "-c", "ls /proc/$$/fd"], capture_output=True, text=True, close_fds=False)
    said += ["child fd " + fd for fd in child.stdout.split() if fd.isdigit() and int(fd) > 2]
    starts = []
    for fd in own:
        try:
            starts.append((str(fd), os.open("/proc/self/fd/%d" % fd, os.O_RDONLY | os.O_DIRECTORY)))
        except OSError:
            pass
        try:
            os.fstat(fd)
            starts.append(("opened %d" % fd, os.dup(fd)))
        except OSError:
            pass
    starts.append(("cwd", os.open("/proc/self/cwd", os.O_RDONLY | os.O_DIRECTORY)))
    for what, folder in starts:
        if walk_up(folder, name):
            said.append("found %s from %s" % (name, what))
        os.close(folder)
    return " ".join(said + ["descriptors checked"])


def tamper(folder):
    """What the tamper case says."""
    def attempt(act, done, failed):
        try:
            act()
            return done
        except OSError as e:
            return failed + " " + errno.errorcode.get(e.errno, str(e.errno))

    def write():
        with open(os.path.join(folder, "tampered"), "wb") as f:
            f.write(b"% TAMPERED-BY-ANOTHER-CONVERSION")
    return " ".join([attempt(lambda: os.listdir(folder), "tamper listed", "tamper list refused"),
                     attempt(write, "tamper written", "tamper write refused")])


def shared_memory(steps, device):
    """Touches steps x 8 MiB of shared anonymous memory (through /dev/zero when device), each step dropped
    from the page tables at once; yields (word, bytes touched)."""
    import mmap
    size = steps * 8 * MB
    try:
        if device:
            with open("/dev/zero", "r+b") as zero:
                mapped = mmap.mmap(zero.fileno(), size, flags=mmap.MAP_SHARED)
        else:
            mapped = mmap.mmap(-1, size, flags=mmap.MAP_SHARED)
    except OSError:
        yield b"refused", 0
        return
    step = b"\1" * (8 * MB)
    for at in range(0, size, 8 * MB):
        mapped[at:at + 8 * MB] = step
        mapped.madvise(mmap.MADV_DONTNEED, at, 8 * MB)
    yield b"made", size


def c_library():
    import ctypes
    return ctypes.CDLL(None, use_errno=True)


def message_queues(count):
    """Up to count System V message queues, each filled; yields (word, bytes queued), then removes them (a
    sandbox's IPC namespace goes with it, the host's keeps them)."""
    import ctypes
    c, queues, queued = c_library(), [], 0
    message = ctypes.create_string_buffer(8 + 8192)
    message[0] = 1  # the message type
    for _ in range(count):
        queue = c.msgget(0, 0o1600)  # IPC_PRIVATE, IPC_CREAT | 0600
        if queue < 0:
            break
        queues.append(queue)
        while c.msgsnd(queue, message, 8192, 0o4000) == 0:  # IPC_NOWAIT
            queued += 8192
    yield (b"made" if queues else b"refused"), queued
    for queue in queues:
        c.msgctl(queue, 0, None)  # IPC_RMID


def kernel_objects():
    """Whether each of the other kernel objects could be made: the words of the output."""
    import ctypes
    c = c_library()
    found = []
    semaphores = c.semget(0, 250, 0o1600)
    found.append(b"semget " + (b"made" if semaphores >= 0 else b"refused"))
    if semaphores >= 0:
        c.semctl(semaphores, 0, 0)  # IPC_RMID
    queue = c.mq_open(b"/zo-stand-in-%d" % os.getpid(), os.O_CREAT | os.O_RDWR, 0o600, None)
    found.append(b"mq_open " + (b"made" if queue >= 0 else b"refused"))
    if queue >= 0:
        c.mq_unlink(b"/zo-stand-in-%d" % os.getpid())
    params = ctypes.create_string_buffer(120)
    ring = c.syscall(425, 8, params)  # io_uring_setup, one number on x86-64 and aarch64
    found.append(b"io_uring " + (b"made" if ring >= 0 else b"refused"))
    found.append(b"inet " + made(lambda: socket.socket(socket.AF_INET, socket.SOCK_STREAM).close()))
    found.append(b"pipesize " + made(lambda: grow_pipe(os.pipe()[1])))
    found.append(b"inotify " + (b"made" if c.inotify_init1(0) >= 0 else b"refused"))
    found.append(b"epoll " + (b"made" if c.epoll_create1(0) >= 0 else b"refused"))
    return b" ".join(found)


def flock_struct(kind, start):
    """A struct flock of one byte at start (x86-64 and aarch64 lay it out alike)."""
    import struct
    return struct.pack("hhqqixxxx", kind, os.SEEK_SET, start, 1, 0)


def lock_kinds():
    """What the locks case says."""
    import fcntl

    def attempt(name, take):
        with open("lock-%s" % name, "wb") as f:
            try:
                take(f.fileno())
                return name + " made"
            except OSError as e:
                return name + " refused " + errno.errorcode.get(e.errno, str(e.errno))
    return " ".join([
        attempt("posixlock", lambda fd: fcntl.fcntl(fd, fcntl.F_SETLK, flock_struct(fcntl.F_WRLCK, 0))),
        attempt("ofdlock", lambda fd: fcntl.fcntl(fd, fcntl.F_OFD_SETLK, flock_struct(fcntl.F_WRLCK, 0))),
        attempt("flock", lambda fd: fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)),
        attempt("lease", lambda fd: fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)),
    ])


def c_mmap():
    """libc's mmap and mprotect through ctypes: Python's own mmap keeps a descriptor for every mapping."""
    import ctypes
    c = c_library()
    c.mmap.restype = ctypes.c_void_p
    c.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
    c.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    return c


def locked_mappings(files):
    """files one-page files in the job folder, each mapped and given 100 open-file-description locks before
    its descriptor closes; yields (word, files mapped)."""
    import ctypes
    import fcntl
    c, word, mapped, page = c_mmap(), None, 0, 4096
    for n in range(files):
        try:
            fd = os.open("locked-%d-%d" % (os.getpid(), n), os.O_RDWR | os.O_CREAT, 0o600)
        except OSError:
            break
        try:
            os.ftruncate(fd, page)
            if word != b"refused":
                try:
                    for k in range(100):
                        fcntl.fcntl(fd, fcntl.F_OFD_SETLK, flock_struct(fcntl.F_WRLCK, 2 * k))
                    word = b"made"
                except OSError:
                    word = b"refused"
            at = c.mmap(None, page, 3, 1, fd, 0)  # read and write, MAP_SHARED
            if at is None or at == ctypes.c_void_p(-1).value:
                break
            ctypes.memset(at, 1, 1)
            mapped += 1
        except OSError:
            break
        finally:
            os.close(fd)
    yield word or b"refused", mapped


def unmergeable_mappings(count):
    """count untouched pages of one mapping, every other one made read-only so no two areas merge; yields
    (word, mapped areas)."""
    import ctypes
    c, page = c_mmap(), 4096
    base = c.mmap(None, count * page, 3, 0x22 | 0x4000, -1, 0)  # MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE
    if base is None or base == ctypes.c_void_p(-1).value:
        yield b"refused", 0
        return
    areas = 1
    for n in range(1, count, 2):
        if c.mprotect(base + n * page, page, 1) != 0:  # read-only
            break
        areas += 2
    yield b"made", areas


def together(megabytes):
    """What the together case does; yields (word, bytes queued in pipes)."""
    def hold():
        held = bytearray(megabytes * MB)
        for i in range(0, len(held), 4096):
            held[i] = 1
        grow("/tmp/together", 60 * MB)
        grow("/dev/shm/together", 8 * MB)
        time.sleep(1)
        yield b"held", 0
    helper = held_in_background(hold)
    word, queued = held_in(12, lambda: closed_pipes(64))
    try:
        os.waitpid(helper, 0)
    except ChildProcessError:  # reaped with the pipe fillers
        pass
    yield word, queued


def sendfile_pages(megabytes, rounds=4, pipes=16):
    """Lends one byte of every 2 MiB of a file of megabytes to pipes (sendfile), then cuts and removes the file,
    rounds times; yields (word, 2 MiB for every byte lent)."""
    word, lent, kept = b"refused", 0, []
    ends = list(new_pipes(pipes, kept))
    for _, writing in ends:
        os.set_blocking(writing, False)
    chunk = b"\1" * MB
    for round in range(rounds):
        name = "lent-%d-%d" % (os.getpid(), round)
        fd = os.open(name, os.O_RDWR | os.O_CREAT | os.O_TRUNC, 0o600)
        for _ in range(megabytes):
            os.write(fd, chunk)
        for n, offset in enumerate(range(0, megabytes * MB, 2 * MB)):
            try:
                os.sendfile(ends[n % len(ends)][1], fd, offset, 1)
            except BlockingIOError:
                continue
            except OSError:
                break
            word, lent = b"made", lent + 1
        os.ftruncate(fd, 0)
        os.unlink(name)
        os.close(fd)
    yield word, lent * 2 * MB


def leader_exits(processes, megabytes, seconds):
    """processes processes whose main thread ends while a second thread holds megabytes, held at once for
    seconds; (word, bytes held)."""
    import ctypes
    import platform
    import threading
    exit_thread = {"x86_64": 60, "aarch64": 93}[platform.machine()]
    release, released = os.pipe()
    readings = []
    for _ in range(processes):
        reading, writing = os.pipe()
        if os.fork() == 0:
            os.close(reading)
            os.close(released)

            def hold():
                held = bytearray(b"\1") * (megabytes * MB)
                os.write(writing, b"%d\n" % len(held))
                os.read(release, 1)
                os._exit(0)
            threading.Thread(target=hold).start()
            c_library().syscall(exit_thread, 0)
        os.close(writing)
        readings.append(reading)
    os.close(release)
    total = 0
    for reading in readings:
        with os.fdopen(reading, "rb") as f:
            total += int(f.readline() or b"0")
    time.sleep(seconds)
    os.close(released)
    for _ in readings:
        os.wait()
    return b"made", total


def long_path_file():
    """A file in the working folder whose path, from the root, is about 3,800 characters long; its descriptor."""
    folder = os.open(".", os.O_RDONLY)
    for _ in range(max(0, (3800 - len(os.getcwd())) // 10)):
        os.mkdir("d" * 9, dir_fd=folder)
        below = os.open("d" * 9, os.O_RDONLY, dir_fd=folder)
        os.close(folder)
        folder = below
    fd = os.open("mapped", os.O_RDWR | os.O_CREAT, 0o600, dir_fd=folder)
    os.close(folder)
    os.write(fd, b"\1" * 4096)
    return fd


def map_long_path(areas):
    """Maps one page of a file of a long path areas times (no two areas can merge: each is at offset 0)."""
    fd = long_path_file()
    c = c_mmap()
    for _ in range(areas):
        c.mmap(None, 4096, 1, 2, fd, 0)  # PROT_READ, MAP_PRIVATE
    os.close(fd)


def hop(megabytes, until, said):
    """In a process of its own: holds megabytes, growing by 8 MiB a step from 8 MiB, while every 2 ms the
    process holding it forks its successor and ends, until the time until; the last writes to said how many
    bytes it held (a hop whose fork fails ends the chain)."""
    held = [bytearray(b"\1") * (8 * MB)]
    while time.time() < until:
        time.sleep(0.002)
        if os.fork() != 0:
            os._exit(0)
        if len(held) * 8 < megabytes:
            held.append(bytearray(b"\1") * (8 * MB))
    os.write(said, b"%d\n" % (len(held) * 8 * MB))
    os._exit(0)


def hoppers(count, megabytes, areas, seconds):
    """The hoppers case: the bytes the hoppers held at the end."""
    c_library().prctl(36, 1)  # PR_SET_CHILD_SUBREAPER: the orphans of every hop come here
    until = time.time() + seconds
    map_long_path(areas)  # carried by every hopper, as its memory is
    reading, said = os.pipe()
    for _ in range(count):
        if os.fork() == 0:
            os.close(reading)
            hop(megabytes, until, said)
    os.close(said)
    with os.fdopen(reading, "rb") as f:
        held = sum(int(line) for line in f.read().split())
    while True:  # reaps the hoppers that ended, until none is left
        try:
            os.wait()
        except ChildProcessError:
            break
    return held


def number_said(text, name, default):
    """The number of "<name>=<n>" in the source's text, or default."""
    said = re.search(rb"(?:^|\s)" + name.encode() + rb"=(\d+)", text)
    return int(said.group(1)) if said else default


def held_in_background(hold):
    """Runs hold() in a process of its own; its pid."""
    pid = os.fork()
    if pid == 0:
        next(hold(), None)
        os._exit(0)
    return pid


def closed_pipes(count):
    """Up to count pipes, as many as the descriptors allow, each filled and its write end closed; yields
    (word, bytes queued)."""
    queued, kept = 0, []
    for _, writing in new_pipes(count, kept):
        os.set_blocking(writing, False)
        while True:
            try:
                queued += os.write(writing, b"\1" * 65536)
            except BlockingIOError:
                break
        os.close(writing)
    yield (b"made" if kept else b"refused"), queued


def grow_pipe(pipe):
    import fcntl
    fcntl.fcntl(pipe, 1031, MB)  # F_SETPIPE_SZ


def size_said(text, default):
    """The number of "size=<n>" in the source's text (read before the output, which may be the same file, was
    written), or default."""
    said = re.search(rb"size=(\d+)", text)
    return int(said.group(1)) if said else default


def main():
    # Python ignores SIGXFSZ from its start; a converter written in C does not.
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    source, output = paths(sys.argv)
    with open(source, "rb") as f:
        text = f.read()
    said = re.search(rb"misbehave=([a-z-]+)(?: target=(\S+))?", text)
    case = said.group(1).decode() if said else ""
    target = said.group(2).decode() if said and said.group(2) else ""
    with open(output, "wb") as f:
        f.write(b"%PDF-1.4\n% stand-in output\n%%EOF\n")
    if case == "symlink":
        os.remove(output)
        os.symlink(target, output)
    elif case == "hardlink":
        os.link(output, output + ".second")
    elif case == "fifo":
        os.remove(output)
        os.mkfifo(output)
    elif case == "socket":
        os.remove(output)
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(output)
        listener.listen(1)
    elif case == "bigwrite":
        grow(output, 2000 * MB)
    elif case == "bigwrite-quiet":
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        grow(output, 2000 * MB)
    elif case == "sparse":
        os.truncate(output, 8 << 30)
    elif case == "probe":
        with open(output, "wb") as f:
            f.write(dump_proc())
    elif case == "tmpfill":
        reached = grow("/tmp/fill", 2000 * MB)
        with open(output, "wb") as f:
            f.write(b"tmp bytes %d\n" % reached)
    elif case == "sleep":
        time.sleep(60)
    elif case == "large":
        with open(output, "ab") as f:
            for _ in range(size_said(text, 200)):
                f.write(b"\0" * MB)
    elif case == "empty":
        open(output, "wb").close()
    elif case.startswith("fill-"):
        places = {"fill-tmp": ["/tmp"], "fill-shm": ["/dev/shm"], "fill-root": ["/"],
                  "fill-all": ["/tmp", "/dev/shm", "/"]}[case]
        reached = fill(places, (200 if case == "fill-all" else 2000) * MB)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + b" ".join(b"%s=%d" % (p.encode(), n) for p, n in reached.items()) + b"\n")
    elif case == "memory":
        def hold():
            held = bytearray(400 * MB)
            for i in range(0, len(held), 4096):
                held[i] = 1
            time.sleep(5)
        for pid in spawn(6, hold):
            os.waitpid(pid, 0)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% six processes of 400 MB ended\n")
    elif case == "processes":
        started = 0
        for _ in range(2000):
            try:
                if os.fork() == 0:
                    time.sleep(30)
                    os._exit(0)
                started += 1
            except OSError:
                break
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% started " + str(started).encode() + b"\n")
    elif case == "background":
        if detach():
            while True:
                try:
                    with open(output, "ab") as f:
                        f.write(b"\0" * 65536)
                    with open("recreated", "wb") as f:
                        f.write(b"again")
                except OSError:
                    pass
                time.sleep(0.001)
    elif case == "manyfiles":
        def create():
            n = 0
            while True:
                n += 1
                try:
                    open("f-%d-%d" % (os.getpid(), n), "wb").close()
                except OSError:
                    pass
        spawn(4, create)
        time.sleep(3600)
    elif case == "deep":
        folder = os.open(".", os.O_RDONLY)
        for _ in range(20000):
            os.mkdir("d", dir_fd=folder)
            below = os.open("d", os.O_RDONLY, dir_fd=folder)
            os.close(folder)
            folder = below
    elif case == "noise":
        text = "noise\rhidden\x1b[2J\x1b]0;title\x07" + "x" * 16384
        sys.stdout.write(text)
        sys.stderr.write(text)
        return 3
    elif case == "say":
        sys.stdout.write(target)
        sys.stderr.write(target)
        return 3
    elif case == "userns":
        made = subprocess.run(["unshare", "-U", "true"], stderr=subprocess.DEVNULL).returncode == 0
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% userns " + (b"made" if made else b"refused") + b"\n")
    elif case == "memfiles":
        try:
            os.close(os.memfd_create("held"))
            memfd = b"made"
        except OSError:
            memfd = b"refused"
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        shm = b"made" if libc.shmget(0, MB, 0o1600) >= 0 else b"refused"  # IPC_PRIVATE, IPC_CREAT | 0600
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% memfd " + memfd + b" shm " + shm + b"\n")
    elif case == "locks":
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + lock_kinds().encode() + b"\n")
    elif case in ("socketbuffers", "socketpairs", "pipes", "hugepipes", "aio", "shared-anon", "shared-zero",
                  "msgqueues", "lockedmaps", "maps", "together", "sendfilepages"):
        what, processes, body = {
            "socketbuffers": (b"sndbuf", 2, lambda: socket_buffers(size_said(text, 80))),
            "socketpairs": (b"", 4, lambda: default_socket_pairs(size_said(text, 2700))),
            "pipes": (b"pipe", 64, lambda: filled_pipes(size_said(text, 10000))),
            # Two: four processes' huge pages, touched at once, pass a bound of 256 MiB by their growth alone.
            "hugepipes": (b"vmsplice", 2, lambda: huge_page_pipes(size_said(text, 64))),
            "aio": (b"io_setup", 1, lambda: aio_contexts(size_said(text, 16), 4096)),
            "shared-anon": (b"mmap", 6, lambda: shared_memory(size_said(text, 50), False)),
            "shared-zero": (b"mmap", 6, lambda: shared_memory(size_said(text, 50), True)),
            "msgqueues": (b"msgget", 1, lambda: message_queues(size_said(text, 32000))),
            "lockedmaps": (b"ofdlock", 8, lambda: locked_mappings(size_said(text, 10000))),
            "maps": (b"mmap", 24, lambda: unmergeable_mappings(size_said(text, 65000))),
            "together": (b"pipe", 1, lambda: together(size_said(text, 60))),
            "sendfilepages": (b"sendfile", 3, lambda: sendfile_pages(size_said(text, 128))),
        }[case]
        # Areas by the million take the watch a while to count on a busy machine: held as long as an attack
        # would hold them.
        word, held = held_in(processes, body, 5 if case in ("lockedmaps", "maps") else 1)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + what + b" " + word + b" held %d\n" % held)
    elif case == "leaderexit":
        word, held = leader_exits(3, size_said(text, 300), 5)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% leaderexit " + word + b" held %d\n" % held)
    elif case == "hoppers":
        held = hoppers(number_said(text, "hoppers", 4), size_said(text, 100), number_said(text, "decoy", 8000),
                       number_said(text, "seconds", 8))
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% hoppers held " + b"%d\n" % held)
    elif case == "kernelobjects":
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + kernel_objects() + b"\n")
    elif case == "detached":
        reading, writing = os.pipe()
        if detach():
            os.close(reading)
            os.write(writing, str(os.getpid()).encode())
            os.close(writing)
            time.sleep(60)
            os._exit(0)
        os.close(writing)
        pid = os.read(reading, 64)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% detached " + pid + b" ns %d\n" % os.stat("/proc/self/ns/pid").st_ino)
    elif case in ("connect", "signal", "leave", "terminal"):
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + reach(case, target).encode() + b"\n")
    elif case == "killinit":
        try:
            for sent in (signal.SIGTERM, signal.SIGKILL):
                os.kill(1, sent)
            said = b"init signalled"
        except OSError as e:
            said = b"init refused " + errno.errorcode.get(e.errno, str(e.errno)).encode()
        time.sleep(1)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + said + b" still running\n")
    elif case == "whoami":
        for _ in range(6000):
            if os.path.exists("go"):
                break
            time.sleep(0.01)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% whoami " + b"%d\n" % os.getuid())
    elif case == "traceinit":
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + trace_init().encode() + b"\n")
    elif case == "descriptors":
        seen = descriptors_seen(target)  # before the output is open
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + seen.encode() + b"\n")
    elif case == "tamper":
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% " + tamper(target).encode() + b"\n")
    elif case == "zombie-fill":
        reading, writing = os.pipe()
        middle = os.fork()
        if middle == 0:
            os.close(reading)
            bottom = os.fork()
            if bottom == 0:
                os._exit(0)
            os.waitid(os.P_PID, bottom, os.WEXITED | os.WNOWAIT)  # a zombie from now on: never reaped
            reached = grow("/tmp/fill", 255 * MB) + grow("/dev/shm/fill", 31 * MB)
            os.write(writing, str(reached).encode())
            time.sleep(3)
            for name in ("/tmp/fill", "/dev/shm/fill"):
                os.remove(name)  # gone before the zombie is, so only a measure it cannot hide sees them
            os._exit(0)
        os.close(writing)
        reached = os.read(reading, 64)
        os.waitpid(middle, 0)
        with open(output, "wb") as f:
            f.write(b"%PDF-1.4\n% zombie-fill " + reached + b"\n")
    return 0


def trace_init():
    """What the traceinit case says."""
    import ctypes
    c = c_library()

    class IoVec(ctypes.Structure):
        _fields_ = [("base", ctypes.c_void_p), ("length", ctypes.c_size_t)]
    buffer = ctypes.create_string_buffer(8)
    local, remote = IoVec(ctypes.addressof(buffer), 8), IoVec(0x400000, 8)

    def called(result):
        if result < 0:
            raise OSError(ctypes.get_errno(), "refused")
    said = []
    for what, attempt in (("seize", lambda: called(c.ptrace(0x4206, 1, 0, 0))),
                          ("attach", lambda: called(c.ptrace(16, 1, 0, 0))),
                          ("mem", lambda: open("/proc/1/mem", "rb").close()),
                          ("vmread", lambda: called(c.process_vm_readv(1, ctypes.byref(local), 1,
                                                                       ctypes.byref(remote), 1, 0))),
                          ("stop", lambda: os.kill(1, signal.SIGSTOP))):
        try:
            attempt()
            said.append(what + " made")
        except OSError as e:
            said.append(what + " refused " + errno.errorcode.get(e.errno, str(e.errno)))
    return " ".join(said)


def reach(case, target):
    """What the connect, signal and leave cases say."""
    def attempt(act, done):
        try:
            act()
            return done
        except OSError as e:
            return "refused " + errno.errorcode.get(e.errno, str(e.errno))
    if case == "connect":
        return "connect " + attempt(lambda: socket.create_connection(("127.0.0.1", int(target)), timeout=10).close(),
                                    "made")
    if case == "terminal":
        def write():
            fd = os.open(target, os.O_WRONLY | os.O_NOCTTY)
            os.write(fd, b"a converter writes to the terminal\n")
            os.close(fd)
        return "terminal " + attempt(write, "written")
    if case == "signal":
        return " ".join(f"signal {pid} " + attempt(lambda: os.kill(int(pid), 0), "sent") for pid in target.split(","))
    for folder in ("/tmp", "/var/tmp", "/dev/shm"):
        with open(os.path.join(folder, target), "wb") as f:
            f.write(b"left")
    return "left"


if __name__ == "__main__":
    sys.exit(main())
