#!/usr/bin/env python3
"""Sends one tagged request to the daemon and prints its answer.

  scripts/request.py [--part NAME] COMMAND [PART ...]

PART is NAME=VALUE, or a bare text for GETBLOB's file name. A VALUE written @FILE stands for the bytes of
FILE. A NAME that ends with "#" (OBJ(pdf)#) carries its value Base64-encoded, as the protocol asks of binary
blobs: the script encodes it. A request is sent as plain text, <COMMAND><NAME=VALUE>...</COMMAND>, or with
every part Base64-encoded when a value holds "<" or ">".

The answer's parts are printed one a line, NAME=VALUE, each character the terminal's encoding has no code for
written as an escape (\\xe9, \\u20ac); GETBLOB's answer, the blob's bytes, goes to standard
output as it is. With --part NAME the answer goes to standard error and the value of its part NAME (the
first of that name) to standard output, for a shell variable.

The daemon is the one on ZO_TCP_HOST (default 127.0.0.1), port ZO_TCP_PORT (default 5001), the variable
scripts/start.sh takes. Exit code 0 for an answer; 1 for none, an error answer (Result=ERROR) or a missing
--part; 2 for a bad command line.
"""
import argparse
import base64
import codecs
import os
import re
import socket
import sys

CODE_PAGE = "cp1252"  # the protocol's 8-bit texts
FLAGS = ("enc=mime", "enc=none", "comp=true", "comp=false")


def _c1_controls(error):
    """The five bytes Windows-1252 leaves undefined read as the C1 controls of the same number, as the daemon
    reads them, so every byte of an answer comes through."""
    return "".join(chr(b) for b in error.object[error.start:error.end]), error.end


codecs.register_error("zo-c1", _c1_controls)


def decode(data):
    return data.decode(CODE_PAGE, "zo-c1")


def part_bytes(text):
    """The (name, value) of one PART argument as bytes; value None for a bare text."""
    name, equals, value = text.partition("=")
    if not equals:
        return text.encode(CODE_PAGE), None
    if value.startswith("@"):
        with open(value[1:], "rb") as f:
            data = f.read()
    else:
        data = value.encode(CODE_PAGE)
    if name.endswith("#"):
        data = base64.b64encode(data)
    return name.encode(CODE_PAGE), data


def build_request(command, parts):
    tokens = [name if value is None else name + b"=" + value for name, value in parts] or [b""]
    head, tail = f"<{command}>".encode(), f"</{command}>".encode()
    if not any(b"<" in token or b">" in token for token in tokens):
        return head + b"".join(b"<" + token + b">" for token in tokens) + tail
    return head + b"<enc=mime><comp=false>" + b"".join(b"<" + base64.b64encode(t) + b">" for t in tokens) + tail


def exchange(request):
    """Sends the request, ends the sending side and returns every byte the daemon sends before it closes."""
    address = (os.environ.get("ZO_TCP_HOST", "127.0.0.1"), int(os.environ.get("ZO_TCP_PORT", "5001")))
    with socket.create_connection(address, timeout=120) as s:
        s.sendall(request)
        s.shutdown(socket.SHUT_WR)
        chunks = []
        while data := s.recv(65536):
            chunks.append(data)
    return b"".join(chunks)


def reply_parts(reply):
    """The (name, value) texts of a tagged answer; Base64-encoded parts are decoded."""
    tokens = re.findall(rb"<([^<>]*)>", reply)[1:-1]
    encoded = any(token.lower() == b"enc=mime" for token in tokens)
    parts = []
    for token in tokens:
        if decode(token.lower()) in FLAGS:
            continue
        text = decode(base64.b64decode(token) if encoded else token)
        name, _, value = text.partition("=")
        parts.append((name, value))
    return parts


def main():
    # Whatever the terminal's encoding (LANG=C, a cp1252 console), a character it has no code for is written as
    # an escape rather than ending the script.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
    parser = argparse.ArgumentParser(description="Sends one tagged request to the daemon and prints its answer.")
    parser.add_argument("--part", metavar="NAME", help="print only this part's value (the answer goes to stderr)")
    parser.add_argument("command")
    parser.add_argument("parts", nargs="*", metavar="PART")
    args = parser.parse_args()
    command = args.command.upper()
    try:
        reply = exchange(build_request(command, [part_bytes(p) for p in args.parts]))
    except (OSError, UnicodeEncodeError) as e:
        sys.exit(f"request.py: {e}")
    if not reply:
        sys.exit("request.py: no answer (the daemon's log says why)")
    if command == "GETBLOB":
        sys.stdout.buffer.write(reply)
        return 0
    parts = reply_parts(reply)
    (sys.stderr if args.part else sys.stdout).write("".join(f"{name}={value}\n" for name, value in parts))
    if any(name.upper() == "RESULT" and value == "ERROR" for name, value in parts):
        return 1
    if args.part:
        values = [value for name, value in parts if name == args.part]
        if not values:
            sys.exit(f"request.py: the answer has no part {args.part}")
        print(values[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
