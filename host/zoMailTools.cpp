// zoMailTools.cpp: the mail sender over the SMTP and HTTP stand-ins.
#include "host/zoMailTools.h"

#include <exception>
#include <filesystem>
#include <string>

#include "config/zoConfigManager.h"
#include "config/zoConfigTools.h"
#include "config/zoNorvo.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "host/zoMailMessage.h"
#include "platform/httpclient/zoHttpClient.h"
#include "platform/tcp/zoSmtpClient.h"

namespace zo {
namespace {

// Name of the configuration table that LoadN4SMTPConfig opens through TzoConfigManager.
constexpr char16_t kConfigTable[] = u"zo_configuration";
// Upper bound passed to GetFreeFileName both for the zip file's name and for the name of a saved
// failed mail.
constexpr uint32_t kFreeNameTries = 99999999;
// Limits for the XML mail PUT: at most 5 redirects followed, 5 s to connect, 10 s to read.
constexpr int kXmlMaxRedirects = 5;
constexpr std::chrono::milliseconds kXmlConnectTimeout{5000};
constexpr std::chrono::milliseconds kXmlReadTimeout{10000};

// The text of an exception for Message.
String What(const std::exception& e) { return Utf8ToString(e.what()); }

// The prefix ends with "(" and this closes it: Enclosed(u"send mail exception (", e) with e.what()
// "timeout" gives "send mail exception (timeout)".
String Enclosed(StringView prefix, const std::exception& e) { return String(prefix) + What(e) + u")"; }

// The items of a list separated by ",", not trimmed; a trailing "," ends the list, so "a,b" and
// "a,b," give the same items and "" none.
std::vector<String> SplitList(StringView list) {
  // Empty items are kept and not trimmed: "a,,b" gives "a", "", "b", and " c" keeps its space.
  // ComposeMail and EnvelopeAddresses drop the empty items and EnvelopeAddresses trims.
  std::vector<String> items;
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(u',', start);
    if (comma == StringView::npos) comma = list.size();
    items.emplace_back(list.substr(start, comma - start));
    // Stepping past the comma means a final comma leaves start == size. For "a,b," the loop ends
    // after "b" without adding an empty item.
    start = comma + 1;
  }
  return items;
}

// The extension of a file name with its dot ("" when there is none).
String ExtensionOf(StringView fileName) {
  // A dot before the last "/" belongs to a folder: "dir.v2/report" has no extension, while
  // "a/b.tar.gz" gives ".gz" because only the last dot counts.
  const size_t slash = fileName.rfind(u'/');
  const size_t dot = fileName.rfind(u'.');
  if (dot == StringView::npos || (slash != StringView::npos && dot < slash)) return {};
  return String(fileName.substr(dot));
}

uint16_t PortOf(int32_t port) {
  // Rejects 0, negatives and values above 65535 before the cast, which would otherwise wrap. For
  // example, 70000 throws "invalid port 70000".
  if (port <= 0 || port > 65535) throw Exception("invalid port " + std::to_string(port));
  return static_cast<uint16_t>(port);
}

// The enum runs 0 to 4 and X-Priority runs 1 to 5, so zoMP_Normal (2) gives 3, the MailMessage
// default.
int PriorityNumber(TzoMsgPriority priority) { return static_cast<int>(priority) + 1; }

String NewMessageId() {
  // "zoMAPI", the current time down to milliseconds, then TzoTools::CreateId. ComposeMail writes
  // it between "<" and ">", and SaveFailedMail uses it as the file name.
  return u"zoMAPI" + TzoDateTime::FormatDateTime(u"yyyymmddhhnnsszzz", TzoDateTime::Now()) +
         AnsiToString(TzoTools::CreateId());
}

// Saves a mail that could not be sent; failures are ignored.
void SaveFailedMail(StringView savePath, StringView messageId, std::string_view text) noexcept {
  // Every std::exception is swallowed here, so a failed save can never replace the send error that
  // the caller rethrows.
  try {
    const String folder = TzoFiles::CheckPathExt(savePath);
    // The error_code overload does not throw. If the folder cannot be made, the save fails
    // instead, and that failure is caught below.
    std::error_code error;
    std::filesystem::create_directories(StringToUtf8(folder), error);
    const String name = TzoFiles::GetFreeFileName(folder + TzoFiles::ConvertToFileName(messageId) + u".eml",
                                                  kFreeNameTries, u"-", false, false);
    (void)TzoFiles::SaveStringToFile(name, text);
  } catch (const std::exception&) {
    // saving is a courtesy; the send failure is what the caller hears about
  }
}

}  // namespace

String PriorityText(TzoMsgPriority Priority) {
  static constexpr const char16_t* kTexts[] = {u"Highest", u"High", u"Normal", u"Low", u"Lowest"};
  // A value above zoMP_Lowest, possible through a cast of the uint8_t, reads "Normal" instead of
  // indexing past the five texts.
  return kTexts[Priority <= zoMP_Lowest ? Priority : zoMP_Normal];
}

bool TzoMailTools::LoadN4SMTPConfig() {
  try {
    // Thrown so that it lands in the catch below, giving Message "loading n4 smtp config exception
    // (norvo is not installed)".
    if (!TzoNorvo::IsNorvoInstalled()) throw Exception(std::string(kMsgNorvoNotInstalled));
    TzoConfigManager manager(false, u"", kConfigTable);
    // Turns the manager's failures into exceptions, so that they reach the same catch.
    manager.RaiseExceptions = true;
    TProperties node;
    if (!manager.GetNodeProperties(kSmtpConfigNode, node, /*WithValues=*/true, /*Raw=*/false,
                                   /*CanCreate=*/true, u"", "", false, false, false)) {
      throw Exception(manager.Message());
    }
    // Looks name up in the node read above, handing fallback to the manager for when the node
    // lacks it.
    auto value = [&](StringView name, const Variant& fallback) {
      return manager.GetPropertyValueByName(name, fallback, node, /*Extend=*/false);
    };
    auto text = [&](StringView name, StringView fallback) {
      return TzoTypes::VarToStr(value(name, Variant::Text(fallback)));
    };
    SMTPServer = text(u"Server", u"localhost");
    SMTPPort = TzoTypes::VarToInteger(value(u"Port", Variant::Int32(25)));
    Sender = text(u"Sender", kDefaultMailSender);
    SenderName = text(u"SenderName", kDefaultMailSenderName);
    Authentication = TzoTypes::VarToBoolean(value(u"Authentication", Variant::Bool(false)));
    Username = text(u"User", u"");
    // The stored password is encoded; it is decoded through the ANSI form before it is kept.
    Password = AnsiToString(TzoCipher::DecodeLogon(StringToAnsi(text(u"Password", u""))));
    zoKelvanUrl = manager.GetServiceUrl(zoESVC_KELVAN, 0, 0);
    // The fields above are assigned even when Active is false, so the result only says whether
    // mail is switched on.
    return TzoTypes::VarToBoolean(value(u"Active", Variant::Bool(true)));
  } catch (const std::exception& e) {
    Message = Enclosed(u"loading n4 smtp config exception (", e);
    return false;
  }
}

bool TzoMailTools::AddAttachment(StringView FileName, AnsiStringView Data, StringView Displayname,
                                 bool Embedded, StringView ContentId) {
  // Refuses only when both are empty. A file name alone, or data alone, is accepted.
  if (FileName.empty() && Data.empty()) {
    Message = Utf8ToString(kMsgEmptyParams);
    return false;
  }
  try {
    TzoAttachment attachment;
    attachment.Active = true;
    attachment.FileName = String(FileName);
    attachment.Data = AnsiString(Data);
    attachment.DisplayName =
        Displayname.empty() ? TzoFiles::ExtractPureFileName(FileName) : String(Displayname);
    attachment.Embedded = Embedded;
    attachment.ContentId = String(ContentId);
    attachments_.push_back(std::move(attachment));
    Message.clear();
    return true;
  } catch (const std::exception& e) {
    Message = Enclosed(u"add attachment exception (", e);
    return false;
  }
}

bool TzoMailTools::ClearAttachments() {
  attachments_.clear();
  Message.clear();
  return true;
}

bool TzoMailTools::SendMail(StringView SMTPServer_, int32_t SMTPPort_, StringView Sender_,
                            StringView Recipients, StringView CCs, StringView BCCs, StringView Subject,
                            StringView Body, bool UseTLS_, bool UseSASL_) {
  (void)UseSASL_;  // SASL LOGIN and plain AUTH LOGIN are the same exchange here
  // Declared outside the try so the cleanup after the catch can delete the zip whether or not
  // sending worked.
  String zipName;
  bool result = false;
  try {
    // Changes the member itself, so later sends and CreateXMLMail keep this fallback name.
    if (SenderName.empty()) SenderName = String(Sender_);
    MailMessage mail;
    mail.MessageId = NewMessageId();
    mail.Date = CurrentClock().Now();
    // Reply-To and From come from the Sender_ argument, not from the Sender member.
    mail.ReplyTo = String(Sender_);
    mail.FromAddress = String(Sender_);
    mail.FromName = SenderName;
    mail.Subject = String(Subject);
    mail.ContentType = ContentType;
    mail.Priority = PriorityNumber(Priority);
    mail.Body = String(Body);
    // "<HTML><body>" counts as HTML; " <html>" with leading space does not, since the test is a
    // plain prefix.
    mail.Html = LowerCaseText(Body).starts_with(u"<html>");
    mail.To = SplitList(Recipients);
    mail.Cc = SplitList(CCs);
    mail.Bcc = SplitList(BCCs);

    if (ZipAttachments) {
      TStringList files;
      // This list is used only to derive a zip name when ZipFileName is empty.
      for (const TzoAttachment& a : attachments_) {
        if (a.Active && !a.Embedded) files.Add(a.FileName);
      }
      const String temp = TzoFiles::GetTempPath();
      zipName = !ZipFileName.empty()
                    ? TzoFiles::GetFreeFileName(temp + ZipFileName, kFreeNameTries, u"-", false, false)
                    : TzoFiles::DetermineNewFilename(temp, files, u"*", u".zip", 20, 60);
      // Each zipped attachment is switched off so the loop below sends the zip in its place. They
      // stay off afterwards, which Attachments() then shows.
      for (TzoAttachment& a : attachments_) {
        if (!a.Active || a.Embedded) continue;
        (void)TzoFiles::AddFileToZip(a.FileName, zipName);
        a.Active = false;
      }
      AddAttachment(zipName, "", TzoFiles::ExtractPureFileName(zipName), false, u"");
    }

    for (const TzoAttachment& a : attachments_) {
      // Attachments that are inactive, Data-only or whose file is missing are skipped without
      // error.
      if (!a.Active || a.FileName.empty() || !TzoFiles::FileExists(a.FileName)) continue;
      MailFilePart part;
      // With DisplayName "report" and file "/tmp/x/report.pdf" the part is named "report.pdf".
      part.FileName = a.DisplayName + ExtensionOf(a.FileName);
      part.ContentType = TzoFiles::GetMIMEType(a.FileName, u"text/plain");
      part.ContentId = a.ContentId;
      part.Inline = a.Embedded;
      // A file that exists but cannot be read fails the whole send.
      if (!TzoFiles::LoadFileToString(a.FileName, part.Data)) {
        throw Exception("cannot read attachment " + StringToUtf8(a.FileName));
      }
      mail.Files.push_back(std::move(part));
    }

    platform::SmtpSendOptions options;
    options.host = StringToUtf8(SMTPServer_);
    options.port = PortOf(SMTPPort_);
    options.startTls = UseTLS_;
    // Credentials follow the Authentication member; UseSASL_ has no effect.
    options.authenticate = Authentication;
    if (Authentication) {
      options.user = StringToUtf8(Username);
      options.password = StringToUtf8(Password);
    }
    options.mailFrom = StringToUtf8(Sender_);
    // Bcc addresses go into the envelope only, since ComposeMail never writes Bcc into the text.
    for (const auto* list : {&mail.To, &mail.Cc, &mail.Bcc}) {
      for (std::string& address : EnvelopeAddresses(*list)) options.recipients.push_back(std::move(address));
    }
    // A header holding CR, LF or NUL throws here, before connecting, so nothing is saved.
    const std::string text = ComposeMail(mail);
    try {
      platform::SmtpClient::Send(options, text);
    } catch (const std::exception&) {
      // Saves the text as composed, then rethrows so the outer catch still sets Message.
      if (SaveFailedMails) SaveFailedMail(SavePath, mail.MessageId, text);
      throw;
    }
    Message.clear();
    result = true;
  } catch (const std::exception& e) {
    Message = Enclosed(u"send mail exception (", e);
  }
  // Runs after both success and failure, so the temp zip does not outlive the call.
  if (ZipAttachments && !zipName.empty() && TzoFiles::FileExists(zipName))
    (void)TzoFiles::ForceDeleteFile(zipName);
  return result;
}

bool TzoMailTools::SendMail(StringView Recipients, StringView CCs, StringView BCCs, StringView Subject,
                            StringView Body, TzoSendMailTarget Target) {
  // Every target other than zoMT_ZOKELVAN uses SMTP with this object's server, port, sender and
  // TLS settings.
  if (Target != zoMT_ZOKELVAN) {
    return SendMail(SMTPServer, SMTPPort, Sender, Recipients, CCs, BCCs, Subject, Body, UseTLS, UseSASL);
  }
  try {
    platform::HttpClientOptions options;
    options.followRedirects = true;
    options.maxRedirects = kXmlMaxRedirects;
    options.connectTimeout = kXmlConnectTimeout;
    options.readTimeout = kXmlReadTimeout;
    platform::HttpClient client(options);
    const platform::HttpClientResponse response =
        client.Put(StringToUtf8(zoKelvanUrl), CreateXMLMail(Recipients, CCs, BCCs, Subject, Body),
                   {{"Content-Type", "text/xml"}});
    // Only 201 counts: a 200 or 204 reply is reported as a failure with the status line.
    if (response.code != 201) throw Exception("http put exception (" + response.statusLine + ")");
    Message.clear();
    return true;
  } catch (const std::exception& e) {
    Message = Enclosed(u"send xml mail exception (", e);
    return false;
  }
}

bool TzoMailTools::SendMail(StringView EMLFile) { return SendMailFile(EMLFile, nullptr); }

bool TzoMailTools::SendMail(StringView EMLFile, StringView Recipient) {
  return SendMailFile(EMLFile, &Recipient);
}

bool TzoMailTools::SendMailFile(StringView EMLFile, const StringView* Recipient) {
  const bool rewrite = Recipient != nullptr;
  try {
    AnsiString data;
    if (!TzoFiles::FileExists(EMLFile)) throw Exception("file not found");
    if (!TzoFiles::LoadFileToString(EMLFile, data)) throw Exception("file stream error");
    MailText mail = MailText::Parse(data);

    platform::SmtpSendOptions options;
    options.host = StringToUtf8(SMTPServer);
    options.port = PortOf(SMTPPort);
    options.startTls = UseTLS;
    std::vector<MailText::Field> kept;
    for (MailText::Field& field : mail.Fields) {
      const String name = UpperCaseText(Utf8ToString(field.Name));
      // Every matching field is replaced whole, continuation lines included. Two To headers both
      // become Recipient.
      if (rewrite) {
        if (name == u"FROM")
          field.Lines = "From: " + MailHeaderText(Sender) + "\r\n";
        else if (name == u"SENDER")
          field.Lines = "Sender: " + MailHeaderText(Sender) + "\r\n";
        else if (name == u"REPLY-TO")
          field.Lines = "Reply-To: " + MailHeaderText(Sender) + "\r\n";
        else if (name == u"TO")
          field.Lines = "To: " + MailHeaderText(*Recipient) + "\r\n";
        else if (name == u"CC")
          field.Lines = "CC:\r\n";
        else if (name == u"BCC")
          field.Lines = "BCC:\r\n";
      }
      // The first From field that yields an address sets the envelope sender. After a rewrite that
      // address is Sender.
      if (name == u"FROM" && options.mailFrom.empty()) {
        const std::vector<std::string> from = MailAddressesOf(field.Value());
        if (!from.empty()) options.mailFrom = from.front();
      }
      // After a rewrite, CC and BCC are empty, so only Recipient enters the envelope.
      if (name == u"TO" || name == u"CC" || name == u"BCC") {
        for (std::string& address : MailAddressesOf(field.Value()))
          options.recipients.push_back(std::move(address));
      }
      // Without a rewrite, Bcc fields are left out of the text, although their addresses were
      // already added to the envelope above. With a rewrite, the empty "BCC:" line is kept.
      if (rewrite || name != u"BCC") kept.push_back(std::move(field));  // blind copies stay blind
    }
    // Falls back to Sender when no From field gives an address.
    if (options.mailFrom.empty()) options.mailFrom = MailHeaderText(Sender);
    mail.Fields = std::move(kept);
    // No credentials are set, so ready files are sent without authentication.
    platform::SmtpClient::Send(options, mail.Join());
    Message.clear();
    return true;
  } catch (const Exception& e) {
    // Exception is caught first so its class name can be reported. Any other std::exception is
    // labelled "Exception".
    Message = u"sendmail exception (" + Utf8ToString(e.ClassName()) + u" - " + What(e) + u")";
  } catch (const std::exception& e) {
    Message = u"sendmail exception (Exception - " + What(e) + u")";
  }
  return false;
}

AnsiString TzoMailTools::CreateXMLMail(StringView Recipients, StringView CC, StringView BCC,
                                       StringView Subject, StringView Body) {
  TzoConfigTools xml;
  xml.AddConfigParam(u"Sender", Variant::Text(Sender));
  xml.AddConfigParam(u"SenderName", Variant::Text(SenderName));
  xml.AddConfigParam(u"Recipients", Variant::Text(Recipients));
  xml.AddConfigParam(u"CC", Variant::Text(CC));
  xml.AddConfigParam(u"BCC", Variant::Text(BCC));
  xml.AddConfigParam(u"Subject", Variant::Text(Subject));
  xml.AddConfigParam(u"Body", Variant::Text(Body));
  // The priority travels as its text, e.g. "Normal", not as a number.
  xml.AddConfigParam(u"Priority", Variant::Text(PriorityText(Priority)));
  return xml.BuiltConfigString(u"zoMail", false, false, false);
}

void TzoMailTools::SendToMail(const TStrings& Files) {
  (void)Files;
  // Files is ignored; the call throws whatever it is given.
  throw Exception(std::string(kMsgMailDropUnavailable));
}

bool TzoMailTools::SendMAPIMail(AnsiStringView Subject, AnsiStringView Body, AnsiStringView FileName,
                                AnsiStringView SenderName_, AnsiStringView SenderEMail,
                                AnsiStringView RecepientName, AnsiStringView RecepientEMail) {
  (void)Subject, (void)Body, (void)FileName, (void)SenderName_, (void)SenderEMail, (void)RecepientName,
      (void)RecepientEMail;
  // All arguments are ignored; the result is always false.
  Message = Utf8ToString(kMsgMapiUnavailable);
  return false;
}

bool TzoMailTools::SendMAPIMail(StringView FileName) {
  // The file name is converted to ANSI and the other fields are empty. The call returns false all
  // the same.
  return SendMAPIMail("", "", StringToAnsi(FileName), "", "", "", "");
}

}  // namespace zo
