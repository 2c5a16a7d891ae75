// zoSandboxTestFiles.h: what the converter sandbox tests probe with: a program that reports what it can
// reach, a sandbox the kernel refuses, documents that link to files and web addresses, and a web
// listener that records every request (tests/platform/office).
#pragma once

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

// A file every user may read wherever the tests run, which no sandbox shows: what an unconfined
// converter reads (a file beside the test's own folders may lie where the converter's user cannot pass,
// or in a /tmp that its own covers).
inline constexpr const char* kWorldReadable = "/etc/passwd";

// A folder of nobody's in the system's /tmp, which every user may pass wherever the tests run, removed with
// what it holds.
class NobodysFolder {
 public:
  explicit NobodysFolder(const passwd& nobody) {
    std::string pattern = "/tmp/zotest-nobody-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (chown(path_.c_str(), nobody.pw_uid, nobody.pw_gid) != 0) throw std::runtime_error("chown failed");
  }
  ~NobodysFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  NobodysFolder(const NobodysFolder&) = delete;
  NobodysFolder& operator=(const NobodysFolder&) = delete;
  [[nodiscard]] std::string Folder() const { return path_ + "/"; }

 private:
  std::string path_;
};

// Writes a program that prints "probe:" and a word for each thing it should not reach but does: the
// file outside (not in its working folder), a file of the system's own secrets, a writable /usr or
// /proc/sys (which root could write without any capability), another network interface than loopback, the
// variable ZO_PROBE_SECRET, and the listener on 127.0.0.1:port; "cannot-write-job" when its working folder is
// not writable. It leaves the file /tmp/<marker> and a sleeper whose command line names marker behind, and
// exits with exitCode.
inline void WriteSandboxProbe(const std::string& path, const std::string& outside, int port,
                              const std::string& marker, int exitCode) {
  WriteScript(path, "outside='" + outside + "'\nport=" + std::to_string(port) + "\nmarker='" + marker +
                        "'\ncode=" + std::to_string(exitCode) + "\n" + R"SH(
seen=
say() { seen="$seen $1"; }
[ -e "$outside" ] && say outside
[ -r /etc/shadow ] && say shadow
touch /usr/zo-probe 2>/dev/null && { rm -f /usr/zo-probe; say usr-writable; }
[ -w /proc/sys/vm/overcommit_memory ] && say sysctl-writable
touch ./written 2>/dev/null || say cannot-write-job
touch /tmp/$marker
[ "$(grep -c ':' /proc/net/dev)" = 1 ] || say network
[ -n "$ZO_PROBE_SECRET" ] && say environment
bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null && say listener
sh -c 'sleep 60' "$marker" &
printf 'probe:%s' "$seen"
exit $code
)SH");
}

// Writes a sandbox program that runs bwrap in a new user namespace of its own, where this process's
// user is not mapped: bwrap is refused its namespaces as on a machine without user namespaces.
inline void WriteRefusingSandbox(const std::string& path) {
  WriteScript(path, "exec unshare -U bwrap \"$@\"\n");
}

// A web listener for PythonServer, argument <log>: writes the request line of every connection to log
// and answers with a small PNG picture, so a fetched link would show in a document.
inline constexpr const char* kLinkRecorderScript = R"PY(
import socket, struct, sys, zlib
def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
picture = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 40, 40, 8, 2, 0, 0, 0))
           + chunk(b'IDAT', zlib.compress(b''.join(b'\0' + b'\x1e\x1e\xc8' * 40 for _ in range(40)))) + chunk(b'IEND', b''))
listener = socket.socket()
listener.bind(('127.0.0.1', 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    try:
        connection.settimeout(5)
        request = connection.recv(4096)
        with open(sys.argv[1], 'a') as log: log.write(request.split(b'\r\n')[0].decode(errors='replace') + '\n')
        connection.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: %d\r\n'
                           b'Connection: close\r\n\r\n' % len(picture) + picture)
    except OSError:
        pass
    connection.close()
)PY";

// Writes into secretFolder a picture, a text and a spreadsheet that each say "SECRETWORDS" (the picture
// is the only image anywhere), and into folder linked.odt and linked.docx, which link to them and to
// pictures and a text on 127.0.0.1:port. Every link keeps its cached form ("Cached ... words") and each
// document has visible text of its own ("Visible odt words", "Visible docx words"):
// - linked.odt (zipfile): a file picture, a web picture, an OLE object linked to the spreadsheet, a text
//   section linked to the file and one to the web, and a Basic macro bound to the document's load that
//   would add "MACRORAN";
// - linked.docx (python-docx): external picture relationships to the file and the web, INCLUDEPICTURE
//   of both, INCLUDETEXT and LINK fields, and an OLE object linked to the spreadsheet.
inline void WriteLinkingDocuments(const std::string& folder, const std::string& secretFolder, int port) {
  static const char* const kScript = R"PY(
import struct, sys, zipfile, zlib
from docx import Document
from docx.opc.constants import RELATIONSHIP_TYPE as RT
from docx.oxml import parse_xml

out, secret, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
web = 'http://127.0.0.1:%d/' % port
local = 'file://' + secret + '/'

def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
open(secret + '/secret.png', 'wb').write(
    b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 48, 48, 8, 2, 0, 0, 0))
    + chunk(b'IDAT', zlib.compress(b''.join(b'\0' + b'\xc8\x1e\x1e' * 48 for _ in range(48)))) + chunk(b'IEND', b''))
open(secret + '/secret.txt', 'w').write('SECRETWORDS of a linked text\n')
open(secret + '/secret.fods', 'w').write(
    '<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body><office:spreadsheet>'
    '<table:table table:name="S"><table:table-row><table:table-cell><text:p>SECRETWORDS of a linked sheet</text:p>'
    '</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document>')

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"')
LINK = 'xlink:type="simple" xlink:show="embed" xlink:actuate="onLoad"'
def frame(inner):
    return '<draw:frame text:anchor-type="as-char" svg:width="3cm" svg:height="3cm">%s</draw:frame>' % inner
def section(name, href):
    return ('<text:section text:name="%s"><text:section-source xlink:href="%s" xlink:type="simple" '
            'text:filter-name="Text"/><text:p>Cached section words</text:p></text:section>') % (name, href)
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s office:version="1.2">'
    '<office:scripts><office:event-listeners><script:event-listener script:language="ooo:script" '
    'script:event-name="dom:load" xlink:type="simple" '
    'xlink:href="vnd.sun.star.script:Standard.Module1.Main?language=Basic&amp;location=document"/>'
    '</office:event-listeners></office:scripts><office:body><office:text><text:p>Visible odt words</text:p>'
    '<text:p>%s%s%s</text:p>%s%s</office:text></office:body></office:document-content>') % (
    NS, frame('<draw:image xlink:href="%ssecret.png" %s/>' % (local, LINK)),
    frame('<draw:image xlink:href="%sodt.png" %s/>' % (web, LINK)),
    frame('<draw:object xlink:href="%ssecret.fods" %s/>' % (local, LINK)),
    section('LocalSection', local + 'secret.txt'), section('WebSection', web + 'section.txt'))
basic = {
    'Basic/script-lc.xml': '<?xml version="1.0" encoding="UTF-8"?><library:libraries '
        'xmlns:library="http://openoffice.org/2000/library" xmlns:xlink="http://www.w3.org/1999/xlink">'
        '<library:library library:name="Standard" library:link="false"/></library:libraries>',
    'Basic/Standard/script-lb.xml': '<?xml version="1.0" encoding="UTF-8"?><library:library '
        'xmlns:library="http://openoffice.org/2000/library" library:name="Standard" library:readonly="false" '
        'library:passwordprotected="false"><library:element library:name="Module1"/></library:library>',
    'Basic/Standard/Module1.xml': '<?xml version="1.0" encoding="UTF-8"?><script:module '
        'xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">'
        'Sub Main\nThisComponent.Text.insertString(ThisComponent.Text.getEnd(), "MACRORAN", False)\nEnd Sub\n'
        '</script:module>'}
with zipfile.ZipFile(out + '/linked.odt', 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
    parts = dict(basic, **{'content.xml': content})
    z.writestr('META-INF/manifest.xml', '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
        'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
        '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.text"/>'
        + ''.join('<manifest:file-entry manifest:full-path="%s" manifest:media-type="text/xml"/>' % n for n in parts)
        + '</manifest:manifest>')
    for name, data in parts.items(): z.writestr(name, data)

W = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
     'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
     'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
     'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
     'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
     'xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office"')
def picture(rid, n):
    return ('<w:r %s><w:drawing><wp:inline><wp:extent cx="1080000" cy="1080000"/><wp:docPr id="%d" name="P%d"/>'
        '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
        '<pic:nvPicPr><pic:cNvPr id="%d" name="P%d"/><pic:cNvPicPr/></pic:nvPicPr>'
        '<pic:blipFill><a:blip r:link="%s"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
        '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1080000" cy="1080000"/></a:xfrm>'
        '<a:prstGeom prst="rect"/></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>'
        ) % (W, n, n, n, n, rid)
def field(instruction, cached):
    return ('<w:p %s><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> %s '
            '</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>%s</w:t></w:r>'
            '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>') % (W, instruction, cached)
def ole(rid):
    return ('<w:p %s><w:r><w:object w:dxaOrig="1440" w:dyaOrig="1440"><v:shape id="_x0000_i1025" '
            'style="width:72pt;height:72pt" o:ole=""><v:imagedata o:title=""/></v:shape><o:OLEObject Type="Link" '
            'ProgID="Excel.Sheet.12" ShapeID="_x0000_i1025" DrawAspect="Content" r:id="%s" UpdateMode="Always">'
            '<o:LinkType>EnhancedMetaFile</o:LinkType><o:LockedField>false</o:LockedField></o:OLEObject>'
            '</w:object></w:r></w:p>') % (W, rid)
document = Document()
document.add_paragraph('Visible docx words')
pictures = document.add_paragraph()._p
pictures.append(parse_xml(picture(document.part.relate_to(local + 'secret.png', RT.IMAGE, is_external=True), 1)))
pictures.append(parse_xml(picture(document.part.relate_to(web + 'docx.png', RT.IMAGE, is_external=True), 2)))
body = document.element.body
section_properties = body[-1]
for part in [field('INCLUDEPICTURE "%s/secret.png" \\d' % secret, 'Cached picture words'),
             field('INCLUDEPICTURE "%sinclude.png" \\d' % web, 'Cached web picture words'),
             field('INCLUDETEXT "%s/secret.txt"' % secret, 'Cached include words'),
             field('LINK Excel.Sheet.12 "%s/secret.fods" "S!R1C1" \\a \\t' % secret, 'Cached link words'),
             ole(document.part.relate_to(local + 'secret.fods', RT.OLE_OBJECT, is_external=True))]:
    body.append(parse_xml(part))
body.append(section_properties)
document.save(out + '/linked.docx')
)PY";
  // Debian's python3, whatever else is first in PATH: python-docx is its package.
  ASSERT_EQ(
      RunProgram({"/usr/bin/python3", "-c", kScript, folder, secretFolder, std::to_string(port)}).exitCode,
      0);
}

}  // namespace zo::test
