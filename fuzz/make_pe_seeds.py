# Writes small PE images with a VS_VERSIONINFO resource (PE32 and PE32+), checked with pefile.
import struct, sys, pefile

def u16s(t): return t.encode('utf-16-le')
def pad4(b): return b + b'\0' * (-len(b) % 4)
def node(key, value, vlen, typ, children=()):
    b = struct.pack('<HHH', 0, vlen, typ) + u16s(key) + b'\0\0'
    b = pad4(b) + value
    for c in children: b = pad4(b) + c
    return struct.pack('<H', len(b)) + b[2:]
def text(k, v): return node(k, u16s(v) + b'\0\0', len(v) + 1, 1)
def version_info():
    fixed = struct.pack('<13I', 0xFEEF04BD, 0x10000, 0x00030001, 0x200, 0x00030001, 0x20000, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    return node('VS_VERSION_INFO', fixed, 52, 0, [
        node('StringFileInfo', b'', 0, 1, [node('040904B0', b'', 0, 1, [
            text('CompanyName', 'norvo'), text('FileDescription', 'Seed'), text('FileVersion', '5.2.1.17'),
            text('ProductName', 'Stowgate'), text('ProductVersion', '5.2')])]),
        node('VarFileInfo', b'', 0, 1, [node('Translation', struct.pack('<HH', 0x409, 0x4B0), 4, 0)])])

def pe(plus, block):
    rva, raw = 0x1000, 0x200
    def d(id_, target): return struct.pack('<IIHHHHII', 0, 0, 0, 0, 0, 1, id_, target)
    r = d(16, 0x80000000 | 24) + d(1, 0x80000000 | 48) + d(0x409, 72) + struct.pack('<IIII', rva + 88, len(block), 0, 0) + block
    size = len(r)
    r += b'\0' * (-len(r) % raw)
    w = b'MZ' + b'\0' * (0x3C - 2) + struct.pack('<I', 0x40) + b'PE\0\0'
    w += struct.pack('<HHIIIHH', 0x8664 if plus else 0x14C, 1, 0, 0, 0, 240 if plus else 224, 0x22 if plus else 0x102)
    w += struct.pack('<HHIIIII', 0x20B if plus else 0x10B, 14, 0, len(r), 0, 0, 0)
    if not plus: w += struct.pack('<I', 0)
    w += struct.pack('<Q' if plus else '<I', 0x400000)
    w += struct.pack('<IIHHHHHHIIIIHH', 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0, rva + (size + 0xFFF) // 0x1000 * 0x1000, raw, 0, 2, 0)
    w += struct.pack('<4Q' if plus else '<4I', 0x1000, 0x1000, 0x1000, 0x1000)
    w += struct.pack('<II', 0, 16)
    for i in range(16): w += struct.pack('<II', 0x1000 if i == 2 else 0, size if i == 2 else 0)
    w += b'.rsrc\0\0\0' + struct.pack('<IIIIIIHHI', size, rva, len(r), raw, 0, 0, 0, 0, 0x40000040)
    w += b'\0' * (-len(w) % raw)
    return w + r

for plus, name in ((False, 'pe32-version'), (True, 'pe32plus-version')):
    img = pe(plus, version_info())
    p = pefile.PE(data=img)
    assert p.FileInfo, name
    vals = {k.decode(): v.decode() for fi in p.FileInfo[0] if hasattr(fi, 'StringTable') for st in fi.StringTable for k, v in st.entries.items()}
    assert vals['FileVersion'] == '5.2.1.17', vals
    open(sys.argv[1] + '/' + name, 'wb').write(img)
    print(name, len(img), vals)
