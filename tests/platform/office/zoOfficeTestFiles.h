// zoOfficeTestFiles.h: Outlook messages and process checks for the office conversion tests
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
