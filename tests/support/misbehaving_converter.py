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
Without a case it only writes the output, as a converter that works.
"""
import os
import re
import signal
import socket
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
    with open(path, "wb", buffering=0) as f:
        try:
            while written < total:
                written += f.write(chunk[:min(MB, total - written)])
        except OSError:
            pass
    return written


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


def main():
    # Python ignores SIGXFSZ from its start; a converter written in C does not.
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    source, output = paths(sys.argv)
    with open(source, "rb") as f:
        said = re.search(rb"misbehave=([a-z-]+)(?: target=(\S+))?", f.read())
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
