"""PDFs that broke the PDF library while a file was loaded or saved, built at test time.

Usage: python3 hostile_pdfs.py KIND OUT   (KIND: one of KINDS)
Each builder returns the bytes of a whole file; every one has a catalog, a page tree and one page, so a
reader that survives the fault sees an ordinary one-page document.
"""
import sys

# An AES-256 key is 48 bytes of /O and /U; revision 6 also wants /OE, /UE and /Perms.
AES256_KEY_BYTES = 48
NESTING_LEVELS = 17000
DEEP_NESTING_LEVELS = 40000
BOMB_BYTES = 4 << 30
FAR_FIRST_OBJECT = 200000


def page_objects(first):
    """Catalog, page tree, page, content and font numbered from `first`, as {number: body}."""
    content = b"BT /F1 24 Tf 72 700 Td (Hostile body) Tj ET"
    return {
        first: b"<< /Type /Catalog /Pages %d 0 R >>" % (first + 1),
        first + 1: b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (first + 2),
        first + 2: b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                   b"/Resources << /Font << /F1 %d 0 R >> >> >>" % (first + 1, first + 3, first + 4),
        first + 3: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        first + 4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }


def classic_pdf(objects, root, trailer_extra=b""):
    """A file with a classic cross-reference table: one subsection per run of consecutive numbers."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    numbers = sorted(offsets)
    start = 0
    while start < len(numbers):
        end = start
        while end + 1 < len(numbers) and numbers[end + 1] == numbers[end] + 1:
            end += 1
        out += b"%d %d\n" % (numbers[start], end - start + 1)
        out += b"".join(b"%010d 00000 n \n" % offsets[n] for n in numbers[start:end + 1])
        start = end + 1
    size = max(objects) + 1
    out += b"trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, trailer_extra, xref)
    return bytes(out)


def encrypted_pdf(encrypt_dictionary):
    objects = page_objects(1)
    objects[6] = encrypt_dictionary
    file_id = b"<0123456789abcdef0123456789abcdef>"
    return classic_pdf(objects, 1, b" /Encrypt 6 0 R /ID [%s %s]" % (file_id, file_id))


def aes256_without_oe_ue_perms():
    key = b"<" + b"ab" * AES256_KEY_BYTES + b">"
    return encrypted_pdf(b"<< /Filter /Standard /V 5 /R 6 /Length 256 /P -1028 /O %s /U %s "
                         b"/CF << /StdCF << /CFM /AESV3 /AuthEvent /DocOpen /Length 32 >> >> "
                         b"/StmF /StdCF /StrF /StdCF >>" % (key, key))


def short_owner_and_user_keys():
    short = b"<0102>"
    full = b"<" + b"cd" * 32 + b">"
    return encrypted_pdf(b"<< /Filter /Standard /V 5 /R 5 /Length 256 /P -1028 /O %s /U %s /OE %s /UE %s "
                         b"/Perms <%s> /CF << /StdCF << /CFM /AESV3 /AuthEvent /DocOpen /Length 32 >> >> "
                         b"/StmF /StdCF /StrF /StdCF >>" % (short, short, full, full, b"ef" * 16))


def nested_dictionaries(levels):
    """The page dictionary holds dictionaries nested as values `levels` deep: the parser recurses once per
    level (past the stack at some depth) and copies each level's contents upwards."""
    objects = page_objects(1)
    nested = b"<< /A " * levels + b"1" + b" >>" * levels
    objects[3] = objects[3].replace(b"/Type /Page ", b"/Type /Page /X " + nested + b" ")
    return classic_pdf(objects, 1)


class BitWriter:
    """Deflate's bit order: fields from their least significant bit, Huffman codes from their first bit."""

    def __init__(self):
        self.out = bytearray()
        self.bits = 0
        self.count = 0

    def field(self, value, width):
        for i in range(width):
            self.bit((value >> i) & 1)

    def code(self, text):
        for c in text:
            self.bit(c == "1")

    def bit(self, b):
        self.bits |= int(b) << self.count
        self.count += 1
        if self.count == 8:
            self.out.append(self.bits)
            self.bits = self.count = 0

    def zero_bits(self, n):
        while n and self.count:
            self.bit(0)
            n -= 1
        self.out += bytes(n // 8)
        for _ in range(n % 8):
            self.bit(0)

    def flush(self):
        if self.count:
            self.out.append(self.bits)
            self.bits = self.count = 0
        return self.out


def zeros_zlib(n):
    """A zlib stream of n zero bytes at deflate's best ratio (one bit per 129 bytes), made in well under a
    second: one dynamic block whose codes are literal 0 "10", end "11", length 258 "0" and distance 1 "0",
    so every 258-byte match is two zero bits."""
    w = BitWriter()
    w.field(1, 1)  # last block
    w.field(2, 2)  # dynamic codes
    w.field(286 - 257, 5)
    w.field(1 - 1, 5)
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    lengths = {18: 2, 0: 2, 2: 2, 1: 2}  # code-length codes: 0 "00", 1 "01", 2 "10", 18 "11"
    w.field(18 - 4, 4)
    for symbol in order[:18]:
        w.field(lengths.get(symbol, 0), 3)
    cl = {0: "00", 1: "01", 2: "10", 18: "11"}

    def zeros(count):
        while count:
            run = min(count, 138)
            w.code(cl[18])
            w.field(run - 11, 7)
            count -= run

    w.code(cl[2])  # literal 0: length 2
    zeros(255)
    w.code(cl[2])  # end of block: length 2
    zeros(284 - 257 + 1)
    w.code(cl[1])  # length 258: length 1
    w.code(cl[1])  # distance 1: length 1
    w.code("10")  # literal 0
    matches, rest = divmod(n - 1, 258)
    w.zero_bits(2 * matches)
    for _ in range(rest):
        w.code("10")
    w.code("11")
    adler = ((n % 65521) << 16) | 1
    return b"\x78\xda" + bytes(w.flush()) + adler.to_bytes(4, "big")


def object_stream_bomb():
    """Catalog and pages in the open; object 7 lies in object stream 6, whose data inflates to 4 GiB."""
    objects = page_objects(1)
    data = zeros_zlib(BOMB_BYTES)
    objects[6] = b"<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length %d >>\nstream\n" % len(data) + \
        data + b"\nendstream"
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    rows = [b"\x00" + (0).to_bytes(4, "big") + b"\xff\xff"]
    rows += [b"\x01" + offsets[n].to_bytes(4, "big") + b"\x00\x00" for n in range(1, 7)]
    rows.append(b"\x02" + (6).to_bytes(4, "big") + b"\x00\x00")  # object 7: first in stream 6
    xref_number, xref = 8, len(out)
    rows.append(b"\x01" + xref.to_bytes(4, "big") + b"\x00\x00")
    table = b"".join(rows)
    out += b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Length %d >>\nstream\n" % (
        xref_number, xref_number + 1, len(table)) + table + b"\nendstream\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def far_first_object_number():
    """The cross-reference table's one section starts at object FAR_FIRST_OBJECT while the objects it lists
    are numbered from 1."""
    pdf = classic_pdf(page_objects(1), 1)
    return pdf.replace(b"xref\n0 1\n0000000000 65535 f \n1 5\n",
                       b"xref\n%d 6\n0000000000 65535 f \n" % FAR_FIRST_OBJECT)


KINDS = {
    "aes256-without-oe": aes256_without_oe_ue_perms,
    "nested-dictionaries": lambda: nested_dictionaries(NESTING_LEVELS),
    "nested-dictionaries-deep": lambda: nested_dictionaries(DEEP_NESTING_LEVELS),
    "short-o-u": short_owner_and_user_keys,
    "object-stream-bomb": object_stream_bomb,
    "far-first-object": far_first_object_number,
}


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in KINDS:
        sys.exit("usage: hostile_pdfs.py {%s} OUT" % ",".join(KINDS))
    with open(sys.argv[2], "wb") as f:
        f.write(KINDS[sys.argv[1]]())
