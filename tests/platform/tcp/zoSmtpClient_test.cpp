/*
 * Tests the SMTP client's STARTTLS path against a Python SMTP sink. The sink upgrades the
 * connection with a self-signed certificate and writes each received mail, with its negotiated TLS
 * version, to mail.txt. The fixture makes that certificate with openssl and points caFile at it,
 * so the sink is trusted only through that file. Tests check that mail goes through over TLS 1.x
 * to a trusted peer, and that an untrusted certificate or a sink capped at TLS 1.1 makes Send
 * throw before any mail is stored. A last test checks that bad envelopes are refused.
 */
#include "platform/tcp/zoSmtpClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

extern char** environ;

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// An SMTP sink that offers STARTTLS with the given certificate (and, with a fourth argument, speaks
// at most TLS 1.1). Each mail lands in <folder>/mail.txt as "<tls version>\n<data>".
constexpr const char* kTlsSink = R"PY(
import os, socketserver, ssl, sys, warnings
warnings.simplefilter('ignore')
out, cert, key = sys.argv[1:4]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
if len(sys.argv) > 4:
    context.minimum_version = ssl.TLSVersion.MINIMUM_SUPPORTED
    context.maximum_version = ssl.TLSVersion.TLSv1_1
class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request; f = sock.makefile('rwb'); version = 'none'
        def send(text): f.write((text + '\r\n').encode()); f.flush()
        send('220 sink')
        while True:
            raw = f.readline()
            if not raw: return
            up = raw.decode().strip().upper()
            if up.startswith('EHLO'):
                for l in (['250-sink', '250-STARTTLS'] if version == 'none' else ['250-sink']) + ['250 8BITMIME']: send(l)
            elif up == 'STARTTLS':
                send('220 go'); f.close()
                try: sock = context.wrap_socket(sock, server_side=True)
                except Exception: return
                f = sock.makefile('rwb'); version = sock.version()
            elif up == 'DATA':
                send('354 go'); data = b''
                while True:
                    l = f.readline()
                    if not l or l == b'.\r\n': break
                    data += l
                with open(os.path.join(out, 'mail.txt'), 'wb') as m: m.write(version.encode() + b'\n' + data)
                send('250 ok')
            elif up == 'QUIT': send('221 bye'); return
            else: send('250 ok')
server = socketserver.ThreadingTCPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// The TLS sink script run for a test; "old" makes it accept nothing above TLS 1.1.
class TlsSink {
 public:
  TlsSink(const test::TempDir& dir, bool oldTlsOnly)
      : server_(dir, "tls_sink.py", kTlsSink, Args(dir, oldTlsOnly)) {}
  // Narrows PythonServer's port to the uint16_t that SmtpSendOptions takes.
  [[nodiscard]] uint16_t Port() const { return static_cast<uint16_t>(server_.Port()); }

 private:
  static std::vector<std::string> Args(const test::TempDir& dir, bool oldTlsOnly) {
    // The script reads folder, certificate and key from argv[1:4]; any fourth argument, here
    // "old", caps it at TLS 1.1.
    std::vector<std::string> args{dir.Folder(), dir.Folder() + "cert.pem", dir.Folder() + "key.pem"};
    if (oldTlsOnly) args.push_back("old");
    return args;
  }
  test::PythonServer server_;
};

class SmtpClientTls : public testing::Test {
 protected:
  void SetUp() override {
    const test::ProgramResult r = test::RunProgram(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "1", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-keyout", dir_.Folder() + "key.pem", "-out", dir_.Folder() + "cert.pem"});
    ASSERT_EQ(r.exitCode, 0);
  }
  SmtpSendOptions Options(uint16_t port) const {
    SmtpSendOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.startTls = true;
    o.caFile = dir_.Folder() + "cert.pem";
    o.mailFrom = "s@x.test";
    o.recipients = {"r@x.test"};
    return o;
  }
  // The sink writes the file only after a complete DATA, so its presence means a mail was
  // accepted.
  [[nodiscard]] std::string Received() const { return test::ReadFileBytes(dir_.Path() / "mail.txt"); }

  test::TempDir dir_;
};

TEST_F(SmtpClientTls, StartTlsVerifiesThePeerByDefault) {
  TlsSink sink(dir_, false);
  SmtpClient::Send(Options(sink.Port()), "Subject: t\r\n\r\nsecret\r\n");
  EXPECT_TRUE(Received().starts_with("TLSv1.")) << Received();
  EXPECT_NE(Received().find("secret"), std::string::npos);
  // Removing the file makes the later absence check refer only to the untrusted attempt.
  fs::remove(dir_.Path() / "mail.txt");

  SmtpSendOptions untrusted = Options(sink.Port());
  untrusted.caFile = dir_.Folder() + "key.pem";  // no certificate in it: the sink's is not trusted
  EXPECT_THROW(SmtpClient::Send(untrusted, "Subject: t\r\n\r\nsecret\r\n"), Exception);
  EXPECT_FALSE(fs::exists(dir_.Path() / "mail.txt"));
}

TEST_F(SmtpClientTls, RefusesProtocolsBelowTls12) {
  TlsSink sink(dir_, true);
  // The sink offers nothing above TLS 1.1, so Send must throw and no mail is stored.
  EXPECT_THROW(SmtpClient::Send(Options(sink.Port()), "Subject: t\r\n\r\nsecret\r\n"), Exception);
  EXPECT_FALSE(fs::exists(dir_.Path() / "mail.txt"));
}

TEST(SmtpClient, RefusesBadEnvelopes) {
  SmtpSendOptions o;
  o.mailFrom = "s@x.test";
  EXPECT_THROW(SmtpClient::Send(o, "x"), Exception);  // no recipient
  // The recipient embeds CRLF and a second RCPT command; Send must throw rather than put it into
  // the envelope.
  o.recipients = {"r@x.test>\r\nRCPT TO:<evil@x.test"};
  EXPECT_THROW(SmtpClient::Send(o, "x"), Exception);
}

}  // namespace
}  // namespace zo::platform
