// zoOfficeTestFiles.h: Outlook messages, office documents and process checks for the office conversion tests
// (tests/platform/office).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Writes an Outlook message (a compound file of string properties: class, subject, body, sender and
// recipient) as the python3 script below lays it out; msgconvert reads what it writes.
inline void WriteOutlookMessage(const std::string& path, const std::string& subject,
                                const std::string& body) {
  static const char* const kScript = R"PY(
import struct, sys
path, subject, body = sys.argv[1], sys.argv[2], sys.argv[3]
props = {'001A': 'IPM.Note', '0037': subject, '1000': body,
         '0C1A': 'Ann Sender', '0C1F': 'ann@example.org', '0E04': 'Bob Receiver'}
streams = [('__substg1.0_%s001F' % k, v.encode('utf-16-le')) for k, v in props.items()]
SECT, MINI, END, FREE, FATSECT = 512, 64, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
# Streams below 4096 bytes live in the mini stream, in 64-byte mini sectors chained by the mini FAT.
mini, minifat, starts = b'', [], []
for _, data in streams:
    n = max(1, -(-len(data) // MINI))
    starts.append(len(minifat))
    minifat += [len(minifat) + i + 1 for i in range(n - 1)] + [END]
    mini += data.ljust(n * MINI, b'\0')
def pad(b): return b.ljust(-(-len(b) // SECT) * SECT, b'\0')
def entry(name, kind, start, size, child=FREE, right=FREE):
    n = name.encode('utf-16-le') + b'\0\0'
    return (n.ljust(64, b'\0') + struct.pack('<HBB3I', len(n), kind, 1, FREE, right, child)
            + b'\0' * 36 + struct.pack('<IQ', start, size))
# The siblings form one right-leaning chain in the compound file's name order.
order = sorted(range(len(streams)), key=lambda i: (len(streams[i][0]), streams[i][0].upper()))
dirs = [None] * (len(streams) + 1)
for pos, i in enumerate(order):
    right = order[pos + 1] + 1 if pos + 1 < len(order) else FREE
    dirs[i + 1] = entry(streams[i][0], 2, starts[i], len(streams[i][1]), right=right)
dirs[0] = entry('Root Entry', 5, 0, len(mini), child=order[0] + 1)
ministream = pad(mini)
minifatb = pad(struct.pack('<%dI' % len(minifat), *minifat))
dirb = pad(b''.join(dirs))
nmini, nminifat, ndir = len(ministream) // SECT, len(minifatb) // SECT, len(dirb) // SECT
body_sectors = nmini + nminifat + ndir
nfat = 1
while body_sectors + nfat > nfat * 128: nfat += 1
fat = []
for start, count in ((0, nmini), (nmini, nminifat), (nmini + nminifat, ndir)):
    fat += [start + i + 1 for i in range(count - 1)] + [END]
fat += [FATSECT] * nfat
fat += [FREE] * (nfat * 128 - len(fat))
header = (bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16 + struct.pack('<5H', 0x3E, 3, 0xFFFE, 9, 6)
          + b'\0' * 6 + struct.pack('<9I', 0, nfat, nmini + nminifat, 0, 4096, nmini, nminifat, END, 0)
          + struct.pack('<109I', *([body_sectors + i for i in range(nfat)] + [FREE] * (109 - nfat))))
open(path, 'wb').write(header + ministream + minifatb + dirb + struct.pack('<%dI' % len(fat), *fat))
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, subject, body}).exitCode, 0);
}

// A paragraph of a minimal word processing document, and a paragraph that starts a new page.
inline std::string DocxParagraph(const std::string& text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}
inline std::string DocxPageBreak() { return "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"; }

// Writes a minimal .docx (content types, one relationship, the document part) with python3's zipfile:
// the paragraphs on A4 pages with margins of one inch (1440 twips).
inline void WriteDocx(const std::string& path, const std::vector<std::string>& paragraphs) {
  static const char* const kScript = R"PY(
import sys, zipfile
path, body = sys.argv[1], sys.stdin.read()
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml',
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr('_rels/.rels',
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Target="word/document.xml" Type='
        '"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/>'
        '</Relationships>')
    z.writestr('word/document.xml',
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
        + body + '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" '
        'w:bottom="1440" w:left="1440" w:header="0" w:footer="0" w:gutter="0"/></w:sectPr>'
        '</w:body></w:document>')
)PY";
  std::string body;
  for (const std::string& p : paragraphs) body += p;
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path}, body).exitCode, 0);
}

// Writes an .odt whose one figure is a drawing in EPS without a preview (a red frame, a blue disc and a
// caption), which LibreOffice renders through Ghostscript.
inline void WriteEpsOdt(const std::string& path) {
  static const char* const kScript = R"PY(
import sys, zipfile
eps = b"""%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 0 0 400 300
%%EndComments
0.9 0.2 0.2 setrgbcolor 20 20 360 260 rectfill
0.1 0.3 0.8 setrgbcolor 200 150 100 0 360 arc fill
0 setgray /Helvetica 24 selectfont 40 40 moveto (EPS figure) show
showpage
%%EOF
"""
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content'
    ' xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
    ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
    ' xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"'
    ' xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"'
    ' xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3"><office:body><office:text>'
    '<text:p>A figure in EPS follows.</text:p><text:p><draw:frame draw:name="figure" text:anchor-type="as-char"'
    ' svg:width="10cm" svg:height="7.5cm"><draw:image xlink:href="Pictures/figure.eps" xlink:type="simple"'
    ' xlink:show="embed" xlink:actuate="onLoad"/></draw:frame></text:p></office:text></office:body>'
    '</office:document-content>')
manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest'
    ' xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
    '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
    '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
    '<manifest:file-entry manifest:full-path="Pictures/figure.eps" manifest:media-type="image/x-eps"/>'
    '</manifest:manifest>')
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
    z.writestr("META-INF/manifest.xml", manifest, zipfile.ZIP_DEFLATED)
    z.writestr("content.xml", content, zipfile.ZIP_DEFLATED)
    z.writestr("Pictures/figure.eps", eps, zipfile.ZIP_DEFLATED)
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path}).exitCode, 0);
}

// Writes a .docx (python-docx) of photos, each a paragraph with its caption and a JPEG (quality 85) of
// width x height pixels drawn by PIL: noise over gradients, a different one each, as a camera's photos
// hold detail; or, for sizes ending in "smooth", the gradients alone, small for their size.
inline void WritePhotoReport(const std::string& path, const std::vector<std::string>& sizes) {
  static const char* const kScript = R"PY(
import io, sys, docx
from PIL import Image
from docx.shared import Inches
report = docx.Document()
for number, size in enumerate(sys.argv[2:], 1):
    width, height = (int(n) for n in size.removesuffix("smooth").split("x"))
    ramp = Image.linear_gradient("L").resize((width, height), Image.BILINEAR)
    if size.endswith("smooth"):
        noise = ramp.transpose(Image.FLIP_TOP_BOTTOM)
    else:
        noise = Image.effect_noise((width // 4, height // 4), 40 + number).resize((width, height), Image.BILINEAR)
    photo = Image.merge("RGB", (Image.blend(ramp, noise, 0.5), noise, ramp.transpose(Image.FLIP_LEFT_RIGHT)))
    jpeg = io.BytesIO()
    photo.save(jpeg, "JPEG", quality=85)
    del photo, noise, ramp
    report.add_paragraph(f"Photo {number}")
    report.add_picture(jpeg, width=Inches(5))
report.save(sys.argv[1])
)PY";
  std::vector<std::string> argv{"python3", "-c", kScript, path};
  argv.insert(argv.end(), sizes.begin(), sizes.end());
  ASSERT_EQ(RunProgram(argv).exitCode, 0);
}

// The number of images pdfimages lists in pdf (each image drawn on a page).
inline int PdfImageCount(const std::string& pdf) {
  std::istringstream lines(RunProgram({"pdfimages", "-list", pdf}).out);
  std::string line;
  int count = 0;
  for (int number = 0; std::getline(lines, line); ++number)
    if (number >= 2 && !line.empty()) ++count;  // after the heading and its rule
  return count;
}

// The arguments that make LibreOffice write source in format (an extension) into outFolder, with a
// profile of its own in profileFolder: how the tests make office documents as a real program writes
// them.
inline std::vector<std::string> OfficeWrites(const std::string& source, const std::string& format,
                                             const std::string& outFolder, const std::string& profileFolder) {
  return {"soffice",      "-env:UserInstallation=file://" + profileFolder,
          "--headless",   "--norestore",
          "--convert-to", format,
          "--outdir",     outFolder,
          source};
}

// Writes an executable shell script.
inline void WriteScript(const std::string& path, const std::string& body) {
  WriteFileBytes(path, "#!/bin/sh\n" + body);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// text (an absolute path) as the root of a bind mount of it shows it: relative to the root of its file
// system, which is the mount point of the longest mount that holds it.
inline std::string MountRoot(const std::string& text) {
  std::istringstream mounts(ReadFileBytes("/proc/self/mountinfo"));
  std::string line, best, root;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, mountRoot, point;
    fields >> id >> parent >> device >> mountRoot >> point;
    const bool holds =
        text.starts_with(point) && (point == "/" || text.size() == point.size() || text[point.size()] == '/');
    if (holds && point.size() >= best.size()) {
      best = point;
      root = mountRoot == "/" ? "" : mountRoot;
    }
  }
  return root + (best == "/" ? text : text.substr(best.size()));
}

// The number of running processes whose command line contains text (a private folder's path, say), or
// that have a folder in it mounted: a sandbox shows its job folder at a path of its own.
inline int ProcessesNaming(const std::string& text) {
  const std::string mounted = " " + MountRoot(text);
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ended meanwhile reads as empty.
    if (ReadFileBytes(entry.path() / "cmdline").find(text) != std::string::npos ||
        ReadFileBytes(entry.path() / "mountinfo").find(mounted) != std::string::npos)
      ++count;
  }
  return count;
}

}  // namespace zo::test
