/*
 * Tests TzoMailTools over SMTP against a local Python sink, which stores each message as numbered
 * .env and .eml files, one envelope and one message. The message is then parsed with Python's
 * email package through Inspect. Further tests cover XML mail sent by HTTP PUT and ready .eml
 * files sent as they are or readdressed. They also cover the refusal of header breaks, saving
 * failed mails, zipping attachments, and loading SMTP settings from an installed product's
 * configuration database. TMPDIR points into the temp folder, so zip files made during a send can
 * be checked for deletion.
 */
#include "host/zoMailTools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/zoConfigManager.h"
#include "config/zoNorvo.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoException.h"
#include "host/zoMailMessage.h"
#include "tests/support/zoConfigTestSupport.h"
#include "tests/support/zoTestSupport.h"

extern char** environ;

namespace zo {
namespace {

namespace fs = std::filesystem;

// An HTTP server answering every PUT with the status of its path ("/201", "/200") and keeping the
// body in <folder>/put.xml.
constexpr const char* kHttpSink = R"PY(
import http.server, os, sys
out = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_PUT(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with open(os.path.join(out, 'put.xml'), 'wb') as f: f.write(body)
        self.send_response(int(self.path.strip('/'))); self.send_header('Content-Length', '0'); self.end_headers()
    def log_message(self, *args): pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// What python's email parser reads from a message: "key=value" lines, see the script.
std::map<std::string, std::string> Inspect(const fs::path& eml) {
  // The script prints the headers that are present, then the first unnamed text part as the body,
  // then each named part as content type, disposition, Content-ID and MD5. For a zip it also
  // prints the sorted member names. Newlines are escaped, so each field stays on one line.
  const std::string out = test::Python(R"PY(
import email, email.policy, hashlib, io, sys, zipfile
m = email.message_from_bytes(open(sys.argv[1] if len(sys.argv) > 1 else 0, 'rb').read(), policy=email.policy.default)
def put(k, v): print('%s=%s' % (k, str(v).replace('\n', '\\n')))
for h in ('From', 'Sender', 'Reply-To', 'To', 'Cc', 'Bcc', 'Subject', 'X-Priority', 'Message-ID'):
    if m[h] is not None: put(h, m[h])
put('type', m.get_content_type())
n = 0
for part in m.walk():
    if part.is_multipart(): continue
    if part.get_filename() is None and n == 0 and part.get_content_maintype() == 'text':
        put('body.type', part.get_content_type()); put('body', part.get_content()); n = 1; continue
    name = part.get_filename(); data = part.get_payload(decode=True)
    put('file.' + name, '%s|%s|%s|%s' % (part.get_content_type(), part.get_content_disposition(), part.get('Content-ID'), hashlib.md5(data).hexdigest()))
    if name.endswith('.zip'): put('zip.' + name, ','.join(sorted(zipfile.ZipFile(io.BytesIO(data)).namelist())))
)PY",
                                       test::ReadFileBytes(eml));
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    // The split is at the first '=', since values such as headers may contain more of them.
    fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Hashes the bytes passed on standard input and prints the hex digest with no trailing newline.
std::string Md5(const std::string& bytes) {
  return test::Python("import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest(), end='')",
                      bytes);
}

class TzoMailToolsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The sink script stores messages in sink, and tmp is the folder that TMPDIR points to.
    fs::create_directories(dir_.Path() / "sink");
    fs::create_directories(dir_.Path() / "tmp");
  }
  String File(const std::string& name, const std::string& bytes) {
    test::WriteFileBytes(dir_.Path() / name, bytes);
    return Utf8ToString((dir_.Path() / name).string());
  }
  [[nodiscard]] fs::path Sunk(int n, const char* ext) const {
    // The sink numbers its files from 1 in the order the messages arrive.
    return dir_.Path() / "sink" / (std::to_string(n) + ext);
  }
  void UseSink(TzoMailTools& tools, const test::PythonServer& sink) {
    tools.SMTPServer = u"127.0.0.1";
    tools.SMTPPort = sink.Port();
  }

  test::TempDir dir_;
  // Declared after dir_, so the folder's path exists when the variable is set.
  test::ScopedEnv tmp_{"TMPDIR", (dir_.Path() / "tmp").string()};
};

TEST_F(TzoMailToolsTest, SendsBodyFilesAndEveryRecipient) {
  test::PythonServer sink(dir_, "sink.py", test::kSmtpSinkScript, {(dir_.Path() / "sink").string()});
  const std::string pdf = test::RandomBytes(5000, 3);
  const std::string logo = test::RandomBytes(300, 4);
  TzoMailTools tools;
  UseSink(tools, sink);
  tools.Sender = u"robot@example.test";
  tools.Priority = zoMP_High;
  // The display name takes the file's extension, so the part is named "Invoice 1.pdf".
  ASSERT_TRUE(tools.AddAttachment(File("scan.pdf", pdf), "", u"Invoice 1", false, u""));
  // An embedded file with a content id becomes an inline part with that Content-ID, which makes
  // the message multipart/related.
  ASSERT_TRUE(tools.AddAttachment(File("logo.png", logo), "", u"", true, u"logo@mail"));
  ASSERT_TRUE(tools.AddAttachment(u"", "data only", u"memo", false, u""));
  // Lists are split at commas, and the trailing comma after the Cc address adds no recipient.
  ASSERT_TRUE(tools.SendMail(u"a@x.test, b@y.test", u"c@z.test,", u"d@w.test", u"Grüße: report",
                             u"<HTML><body>hi</body></html>", zoMT_SMTP))
      << StringToUtf8(tools.Message);
  EXPECT_EQ(tools.Message, u"");
  EXPECT_EQ(tools.SenderName, u"robot@example.test");  // filled from the sender and kept

  EXPECT_EQ(
      test::ReadFileBytes(Sunk(1, ".env")),
      "from <robot@example.test>\nrcpt <a@x.test>\nrcpt <b@y.test>\nrcpt <c@z.test>\nrcpt <d@w.test>\n");
  auto m = Inspect(Sunk(1, ".eml"));
  EXPECT_EQ(m["From"], "\"robot@example.test\" <robot@example.test>");
  EXPECT_EQ(m["Reply-To"], "robot@example.test");
  EXPECT_EQ(m["To"], "a@x.test, b@y.test");
  // The To header is folded after the comma, and each address stays on its own folded line.
  EXPECT_NE(test::ReadFileBytes(Sunk(1, ".eml")).find("To: a@x.test,\r\n  b@y.test\r\n"),
            std::string::npos);  // item kept
  EXPECT_EQ(m["Cc"], "c@z.test");
  EXPECT_EQ(m.count("Bcc"), 0u);
  // The UTF-8 subject is encoded in the header and comes back intact after parsing.
  EXPECT_EQ(m["Subject"], "Grüße: report");
  EXPECT_EQ(m["X-Priority"], "2 (High)");
  EXPECT_TRUE(m["Message-ID"].starts_with("<zoMAPI")) << m["Message-ID"];
  EXPECT_EQ(m["type"], "multipart/related");
  EXPECT_EQ(m["body.type"], "text/html");
  EXPECT_EQ(m["body"], "<HTML><body>hi</body></html>");
  EXPECT_EQ(m["file.Invoice 1.pdf"], "application/pdf|attachment|None|" + Md5(pdf));
  EXPECT_EQ(m["file.logo.png"], "image/png|inline|<logo@mail>|" + Md5(logo));
  EXPECT_EQ(m.count("file.memo"), 0u);  // given as data only: not sent

  // Leading blanks before "<html>" make a plain text body.
  ASSERT_TRUE(tools.ClearAttachments());
  // Only a body that starts directly with the tag, in any case, is sent as HTML.
  ASSERT_TRUE(tools.SendMail(u"a@x.test", u"", u"", u"plain", u"  <html>x", zoMT_SMTP));
  m = Inspect(Sunk(2, ".eml"));
  EXPECT_EQ(m["body.type"], "text/plain");
  EXPECT_EQ(m["body"], "  <html>x");
}

TEST_F(TzoMailToolsTest, AuthenticatesOnlyWhenAsked) {
  test::PythonServer sink(dir_, "sink.py", test::kSmtpSinkScript, {(dir_.Path() / "sink").string(), "--auth"});
  TzoMailTools tools;
  tools.Username = u"mailer";
  tools.Password = u"s3cret pass";
  tools.UseSASL = true;
  // This overload takes the server, port, sender, recipient, cc, bcc, subject and body, then two
  // flags, the last of which picks SASL. UseSASL alone does not log in while Authentication is
  // off.
  ASSERT_TRUE(
      tools.SendMail(u"127.0.0.1", sink.Port(), u"s@x.test", u"r@x.test", u"", u"", u"a", u"b", false, true))
      << StringToUtf8(tools.Message);
  EXPECT_EQ(test::ReadFileBytes(Sunk(1, ".env")).find("auth"), std::string::npos);
  tools.Authentication = true;
  for (const bool sasl : {true, false}) {
    ASSERT_TRUE(tools.SendMail(u"127.0.0.1", sink.Port(), u"s@x.test", u"r@x.test", u"", u"", u"a", u"b",
                               false, sasl))
        << StringToUtf8(tools.Message);
  }
  // 25 characters cover the auth line the sink writes on login and the first letter of the
  // following from line, so login came before the envelope.
  EXPECT_EQ(test::ReadFileBytes(Sunk(2, ".env")).substr(0, 25), "auth mailer s3cret pass\nf");
  EXPECT_EQ(test::ReadFileBytes(Sunk(3, ".env")).substr(0, 25), "auth mailer s3cret pass\nf");
}

TEST_F(TzoMailToolsTest, ZipsTheAttachmentsButNotTheEmbeddedOnes) {
  test::PythonServer sink(dir_, "sink.py", test::kSmtpSinkScript, {(dir_.Path() / "sink").string()});
  TzoMailTools tools;
  UseSink(tools, sink);
  tools.ZipAttachments = true;
  tools.ZipFileName = u"bundle.zip";
  tools.AddAttachment(File("one.txt", "first"), "", u"", false, u"");
  tools.AddAttachment(File("two.txt", "second"), "", u"", false, u"");
  tools.AddAttachment(File("pic.png", "png"), "", u"", true, u"pic");
  ASSERT_TRUE(tools.SendMail(u"r@x.test", u"", u"", u"zip", u"body", zoMT_SMTP))
      << StringToUtf8(tools.Message);
  const auto m = Inspect(Sunk(1, ".eml"));
  // Only the two plain files go into the zip; the embedded picture stays an inline part.
  EXPECT_EQ(m.at("zip.bundle.zip"), "one.txt,two.txt");
  EXPECT_TRUE(m.at("file.bundle.zip").starts_with("application/zip|attachment|"));
  EXPECT_TRUE(m.at("file.pic.png").starts_with("image/png|inline|<pic>|"));
  EXPECT_EQ(m.count("file.one.txt"), 0u);

  const TzoAttachmentList& list = tools.Attachments();
  // Zipping adds the zip as a fourth attachment and deactivates the two files it holds. The zip's
  // display name drops the extension.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_FALSE(list[0].Active);
  EXPECT_FALSE(list[1].Active);
  EXPECT_TRUE(list[2].Active);
  EXPECT_EQ(list[3].DisplayName, u"bundle");
  // The zip is built under TMPDIR and removed once the send is done.
  EXPECT_FALSE(fs::exists(dir_.Path() / "tmp" / "bundle.zip"));  // deleted after the send
}

TEST_F(TzoMailToolsTest, FailedSendIsSavedAsMailFile) {
  TzoMailTools tools;
  tools.SMTPServer = u"127.0.0.1";
  // Nothing listens on port 1 on loopback, so the connection fails.
  tools.SMTPPort = 1;  // nobody listens
  tools.SaveFailedMails = true;
  tools.SavePath = Utf8ToString((dir_.Path() / "failed").string());
  EXPECT_FALSE(tools.SendMail(u"r@x.test", u"", u"", u"lost mail", u"text", zoMT_SMTP));
  EXPECT_TRUE(tools.Message.starts_with(u"send mail exception (")) << StringToUtf8(tools.Message);
  std::vector<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(dir_.Path() / "failed")) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  // The saved file's name begins like the Message-ID of sent mails.
  EXPECT_TRUE(saved[0].filename().string().starts_with("zoMAPI"));
  EXPECT_EQ(saved[0].extension(), ".eml");
  EXPECT_EQ(Inspect(saved[0])["Subject"], "lost mail");
}

TEST_F(TzoMailToolsTest, RefusesHeaderBreaksAndMissingTls) {
  test::PythonServer sink(dir_, "sink.py", test::kSmtpSinkScript, {(dir_.Path() / "sink").string()});
  TzoMailTools tools;
  UseSink(tools, sink);
  // Every case must fail with the same message, which carries the header break text.
  const std::string refused = "send mail exception (" + std::string(kMsgMailHeaderBreak) + ")";
  struct Case {
    String to, subject, displayName;
    const char* note;
  } const cases[] = {
      {u"r@x.test", u"hi\r\nBcc: evil@x.test", u"", "subject"},
      {u"r@x.test\nBcc: evil@x.test", u"hi", u"", "recipient"},
      {u"r@x.test", String(u"a\0b", 3), u"", "NUL"},
      {u"r@x.test", u"hi", u"x\r\nX-Evil: 1", "file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    tools.ClearAttachments();
    // An attachment is added only for the case that puts the break into a display name.
    if (!c.displayName.empty()) tools.AddAttachment(File("f.txt", "x"), "", c.displayName, false, u"");
    EXPECT_FALSE(tools.SendMail(c.to, u"", u"", c.subject, u"body", zoMT_SMTP));
    EXPECT_EQ(StringToUtf8(tools.Message), refused);
  }
  tools.ClearAttachments();
  tools.UseTLS = true;  // the sink offers no STARTTLS: nothing goes out in the clear
  EXPECT_FALSE(tools.SendMail(u"r@x.test", u"", u"", u"hi", u"body", zoMT_SMTP));
  // The failed TLS upgrade sent no message, so the sink stored nothing.
  EXPECT_FALSE(fs::exists(Sunk(1, ".eml")));
}

TEST_F(TzoMailToolsTest, SendsMailFilesAsTheyStandOrReaddressed) {
  test::PythonServer sink(dir_, "sink.py", test::kSmtpSinkScript, {(dir_.Path() / "sink").string()});
  const std::string body = "line one\n.dot line\n\nend\n";
  const String eml =
      File("ready.eml",
           "From: Alice <alice@x.test>\nTo: \"Bob, B.\" <bob@x.test>, carl@x.test\nCc: dora@x.test\n"
           "Bcc: eve@x.test\nSubject: ready\n =?UTF-8?B?R3LDvMOfZQ==?=\nReply-To: alice@x.test\n\n" +
               body);
  TzoMailTools tools;
  UseSink(tools, sink);
  tools.Sender = u"robot@x.test";
  ASSERT_TRUE(tools.SendMail(eml)) << StringToUtf8(tools.Message);
  // The envelope sender comes from From, and the recipients come from To, Cc and Bcc; the quoted
  // display name with a comma is not split.
  EXPECT_EQ(
      test::ReadFileBytes(Sunk(1, ".env")),
      "from <alice@x.test>\nrcpt <bob@x.test>\nrcpt <carl@x.test>\nrcpt <dora@x.test>\nrcpt <eve@x.test>\n");
  const std::string sent = test::ReadFileBytes(Sunk(1, ".eml"));
  // Bcc is dropped from the message that is sent.
  EXPECT_EQ(sent.find("Bcc"), std::string::npos);
  // Bare line feeds become CR LF, and the empty line in the body is kept.
  EXPECT_TRUE(sent.ends_with("\r\n\r\nline one\r\n.dot line\r\n\r\nend\r\n")) << sent;
  // The folded Subject is read back as one line, with its encoded word decoded.
  EXPECT_EQ(Inspect(Sunk(1, ".eml"))["Subject"], "ready Grüße");

  // Readdressed, the envelope takes tools.Sender and only the given recipient. The headers are
  // rewritten with empty CC and BCC, and Reply-To points to the sender.
  ASSERT_TRUE(tools.SendMail(eml, u"rita@x.test")) << StringToUtf8(tools.Message);
  EXPECT_EQ(test::ReadFileBytes(Sunk(2, ".env")), "from <robot@x.test>\nrcpt <rita@x.test>\n");
  const std::string readdressed = test::ReadFileBytes(Sunk(2, ".eml"));
  EXPECT_TRUE(
      readdressed.starts_with("From: robot@x.test\r\nTo: rita@x.test\r\nCC:\r\nBCC:\r\nSubject: ready\r\n"))
      << readdressed;
  EXPECT_NE(readdressed.find("Reply-To: robot@x.test\r\n"), std::string::npos);

  EXPECT_FALSE(tools.SendMail(eml, u"x@y.test\r\nBcc: evil@x.test"));
  // This overload reports under a different prefix than the one taking separate fields.
  EXPECT_EQ(StringToUtf8(tools.Message),
            "sendmail exception (Exception - " + std::string(kMsgMailHeaderBreak) + ")");
  EXPECT_FALSE(tools.SendMail(Utf8ToString(dir_.Folder() + "missing.eml")));
  EXPECT_EQ(tools.Message, u"sendmail exception (Exception - file not found)");
}

TEST_F(TzoMailToolsTest, XmlMailCountsOnly201) {
  test::PythonServer web(dir_, "web.py", kHttpSink, {dir_.Path().string()});
  TzoMailTools tools;
  tools.Sender = u"robot@x.test";
  tools.SenderName = u"Robot";
  tools.Priority = zoMP_Lowest;
  // The sink answers with the status named by the path, so /201 reports success.
  tools.zoKelvanUrl = u"http://127.0.0.1:" + Utf8ToString(std::to_string(web.Port())) + u"/201";
  ASSERT_TRUE(tools.SendMail(u"a@x.test", u"c@x.test", u"", u"Betreff <&>", u"Text", zoMT_ZOKELVAN))
      << StringToUtf8(tools.Message);
  const std::string xml = test::Python(R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
print(root.tag + ':' + '|'.join('%s=%s' % (c.tag, c.text or '') for c in root), end='')
)PY",
                                       test::ReadFileBytes(dir_.Path() / "put.xml"));
  // Special characters in the subject survive the XML escaping, the children come in this order,
  // and the priority is written as a word.
  EXPECT_EQ(xml,
            "zoMail:Sender=robot@x.test|SenderName=Robot|Recipients=a@x.test|CC=c@x.test|BCC=|"
            "Subject=Betreff <&>|Body=Text|Priority=Lowest");

  tools.zoKelvanUrl = u"http://127.0.0.1:" + Utf8ToString(std::to_string(web.Port())) + u"/200";
  EXPECT_FALSE(tools.SendMail(u"a@x.test", u"", u"", u"s", u"b", zoMT_ZOKELVAN));
  // Any status other than 201 fails, and the message carries the server's status line.
  EXPECT_EQ(tools.Message, u"send xml mail exception (http put exception (HTTP/1.0 200 OK))");
}

TEST_F(TzoMailToolsTest, AttachmentListAndPlatformlessPaths) {
  TzoMailTools tools;
  EXPECT_FALSE(tools.AddAttachment(u"", "", u"x", false, u""));
  // With neither a file nor data, the attachment is refused.
  EXPECT_EQ(tools.Message, u"empty params");
  EXPECT_TRUE(tools.AddAttachment(u"/some/folder/Report.final.pdf", "", u"", false, u""));
  EXPECT_EQ(tools.Message, u"");
  // The display name is the file name without its last extension.
  EXPECT_EQ(tools.Attachments().at(0).DisplayName, u"Report.final");
  EXPECT_TRUE(tools.Attachments().at(0).Active);
  EXPECT_TRUE(tools.ClearAttachments());
  EXPECT_TRUE(tools.Attachments().empty());

  // This platform has no MAPI, so the call fails with a fixed message.
  EXPECT_FALSE(tools.SendMAPIMail(u"/tmp/file.pdf"));
  EXPECT_EQ(StringToUtf8(tools.Message), kMsgMapiUnavailable);
  TStringList files;
  files.Add(u"/tmp/file.pdf");
  EXPECT_THROW(tools.SendToMail(files), Exception);

  // The registry points at an empty folder, so the product counts as not installed.
  const test::ScopedEnv registry("NORVO_REGISTRY", (dir_.Path() / "registry").string());
  EXPECT_FALSE(tools.LoadN4SMTPConfig());
  EXPECT_EQ(tools.Message, u"loading n4 smtp config exception (norvo is not installed)");
}

TEST_F(TzoMailToolsTest, LoadsTheSmtpSettingsOfAnInstalledProduct) {
  test::ScopedEnv scoped;
  // Registry, configuration and home all point into the temp folder; the last variable is unset so
  // the registry path decides.
  scoped.Set("NORVO_REGISTRY", (dir_.Path() / "registry").string().c_str())
      .Set("XDG_CONFIG_HOME", (dir_.Path() / "config").string().c_str())
      .Set("HOME", (dir_.Path() / "home").string().c_str())
      .Set("NORVOSYS", nullptr);
  const fs::path root = dir_.Path() / "inst";
  fs::create_directories(root / "cfg");
  fs::create_directories(root / "sys");
  test::WriteFileBytes(root / "sys" / "zokelvansrv", "");
  ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, kNorvoSystemKey, u"Path",
                                    Variant::Text(Utf8ToString(root.string())), true));
  const std::string connection = "Provider=SQLite;Data Source=" + (root / "cfg.db").string();
  // The UDL file is written as UTF-16 with a byte order mark: a header, a comment line and the
  // connection string.
  test::WriteFileBytes(root / "cfg" / "zosyscfg.udl",
                       test::Python("import sys\n"
                                    "text = '[oledb]\\r\\n; Everything after this line is an OLE DB "
                                    "initstring\\r\\n' + sys.stdin.read() + '\\r\\n'\n"
                                    "sys.stdout.buffer.write(text.encode('utf-16'))\n",
                                    connection));
  // The registry's Path value, the files under it and the UDL form the installation that this
  // check accepts.
  ASSERT_TRUE(TzoNorvo::IsNorvoInstalled());

  TzoMailTools fresh;
  EXPECT_TRUE(fresh.LoadN4SMTPConfig()) << StringToUtf8(fresh.Message);  // node created, defaults
  EXPECT_EQ(fresh.SMTPServer, u"localhost");
  EXPECT_EQ(fresh.SMTPPort, 25);
  EXPECT_EQ(fresh.SenderName, u"norvo Services");
  EXPECT_FALSE(fresh.Authentication);
  EXPECT_TRUE(fresh.zoKelvanUrl.starts_with(u"http")) << StringToUtf8(fresh.zoKelvanUrl);

  {
    // The block closes the manager before the tools read the node.
    TzoConfigManager manager(false, Utf8ToString(connection), u"zo_configuration", test::FastSettings());
    const std::pair<const char16_t*, Variant> values[] = {
        {u"Server", Variant::Text(u"mail.example.test")},
        {u"Port", Variant::Int32(2525)},
        {u"Sender", Variant::Text(u"robot@example.test")},
        {u"Authentication", Variant::Bool(true)},
        {u"User", Variant::Text(u"bob")},
        {u"Password", Variant::Text(AnsiToString(TzoCipher::EncodeLogon("pa55 word")))},
        {u"Active", Variant::Bool(false)},
    };
    for (const auto& [name, value] : values)
      ASSERT_TRUE(manager.SetConfigValue(kSmtpConfigNode, name, value));
  }
  TzoMailTools tools;
  // Active being false makes the load return false with no message, though the values are still
  // taken.
  EXPECT_FALSE(tools.LoadN4SMTPConfig());  // the node's Active value
  EXPECT_EQ(tools.Message, u"");
  EXPECT_EQ(tools.SMTPServer, u"mail.example.test");
  EXPECT_EQ(tools.SMTPPort, 2525);
  EXPECT_EQ(tools.Sender, u"robot@example.test");
  EXPECT_TRUE(tools.Authentication);
  EXPECT_EQ(tools.Username, u"bob");
  EXPECT_EQ(tools.Password, u"pa55 word");
}

// Addresses come from angle brackets or bare items. Quoted names and comments in parentheses are
// skipped, group names and their semicolons are removed, and empty items give nothing.
TEST(MailMessage, AddressListsOfReadyMails) {
  struct Case {
    const char* value;
    std::vector<std::string> addresses;
  } const cases[] = {
      {"a@x", {"a@x"}},
      {"\"Doe, John\" <j@x>, k@y (Kay, K.)", {"j@x", "k@y"}},
      {"team: a@x, b@y;, c@z", {"a@x", "b@y", "c@z"}},
      {" , ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(MailAddressesOf(c.value), c.addresses);
  }
}

}  // namespace
}  // namespace zo
