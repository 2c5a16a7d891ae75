// zoMailTools.h: the mail sender: SMTP mails with attachments, ready mail files, and the XML mail to
// the kelvan daemon (host).
// A TzoMailTools object holds its settings and its attachment list and is used by one thread at a
// time; separate objects are independent. Operations report success as a Boolean and leave the reason
// of a failure in Message. Header values holding CR, LF or NUL are refused, so no caller can add
// header lines. The desktop mail paths (MAPI, the shell's mail drop target) are not on this
// platform: SendMAPIMail reports kMsgMapiUnavailable, SendToMail raises kMsgMailDropUnavailable.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

enum TzoMsgPriority : uint8_t { zoMP_Highest, zoMP_High, zoMP_Normal, zoMP_Low, zoMP_Lowest };

enum TzoSendMailTarget : uint8_t { zoMT_SMTP, zoMT_ZOKELVAN };

struct TzoAttachment {
  bool Active = false;
  String FileName;
  AnsiString Data;
  String DisplayName;
  bool Embedded = false;
  String ContentId;
};
using TzoAttachmentList = std::vector<TzoAttachment>;

inline constexpr char16_t kMailToolsVersion[] = u"2.2.0";
inline constexpr char16_t kDefaultMailSender[] = u"stowgate@localhost";
inline constexpr char16_t kDefaultMailSenderName[] = u"norvo Services";
inline constexpr char16_t kSmtpConfigNode[] = u"/norvo/Software/Basics/SMTP";
inline constexpr std::string_view kMsgNorvoNotInstalled = "norvo is not installed";
inline constexpr std::string_view kMsgEmptyParams = "empty params";
inline constexpr std::string_view kMsgMapiUnavailable = "MAPI is not available on this platform";
inline constexpr std::string_view kMsgMailDropUnavailable =
    "the shell's mail drop target is not available on this platform";

// The texts of the priorities in the XML mail.
[[nodiscard]] String PriorityText(TzoMsgPriority Priority);

class TzoMailTools final {
 public:
  TzoMailTools() = default;
  TzoMailTools(const TzoMailTools&) = delete;
  TzoMailTools& operator=(const TzoMailTools&) = delete;

  const AnsiString Version = StringToAnsi(kMailToolsVersion);
  // The text of the last failure; empty after a success.
  String Message;
  String SMTPServer = u"localhost";
  int32_t SMTPPort = 25;
  String Sender = kDefaultMailSender;
  String SenderName;
  bool ZipAttachments = false;
  String ZipFileName;
  bool Authentication = false;
  String Username;
  // A secret: never logged or shown.
  String Password;
  bool SaveFailedMails = false;
  String SavePath;
  TzoMsgPriority Priority = zoMP_Normal;
  String ContentType = u"multipart/related";
  String zoKelvanUrl;
  bool UseTLS = false;
  bool UseSASL = false;

  // Loads the settings of kSmtpConfigNode (created with the defaults when missing) from the product's
  // configuration database, the password decoded and zoKelvanUrl the kelvan daemon's address. Returns
  // the node's Active value; false with Message "loading n4 smtp config exception (...)" on a failure,
  // also when the product is not installed.
  bool LoadN4SMTPConfig();

  // Appends an active attachment; DisplayName defaults to the file name without folder and
  // extension. False with Message "empty params" when FileName and Data are both empty.
  bool AddAttachment(StringView FileName, AnsiStringView Data, StringView Displayname, bool Embedded,
                     StringView ContentId);
  // Empties the attachment list and Message. Always true.
  bool ClearAttachments();
  // The attachment list as it stands (sending with ZipAttachments changes it).
  [[nodiscard]] const TzoAttachmentList& Attachments() const noexcept { return attachments_; }

  // Assembles a mail of the body and the attachments whose files exist (Data-only ones are not sent)
  // and sends it by SMTP to every item of Recipients, CCs and BCCs (addresses separated by ",").
  // A body beginning "<html>" (any case) is HTML. With ZipAttachments the active, not embedded
  // attachments travel in one zip file from the temp folder, deleted afterwards. Fills SenderName from
  // Sender when it is empty. With SaveFailedMails a mail that could not be sent is saved as
  // SavePath/<message id>.eml. False with Message "send mail exception (...)" on any failure.
  bool SendMail(StringView SMTPServer, int32_t SMTPPort, StringView Sender, StringView Recipients,
                StringView CCs, StringView BCCs, StringView Subject, StringView Body, bool UseTLS,
                bool UseSASL);
  // The same with this object's server, port, sender and TLS settings, or as XML mail (zoMT_ZOKELVAN):
  // an HTTP PUT of CreateXMLMail to zoKelvanUrl that only the status 201 answers successfully; its
  // failures give Message "send xml mail exception (...)".
  bool SendMail(StringView Recipients, StringView CCs, StringView BCCs, StringView Subject, StringView Body,
                TzoSendMailTarget Target);
  // Sends a ready mail file as it stands to the addresses of its To, Cc and Bcc headers (Bcc lines are
  // not transmitted), without authentication. False with Message
  // "sendmail exception (<class> - <message>)" on any failure.
  bool SendMail(StringView EMLFile);
  // The same after rewriting the From, Sender and Reply-To headers to Sender and To to Recipient;
  // CC and BCC headers are emptied, so Recipient alone receives it.
  bool SendMail(StringView EMLFile, StringView Recipient);

  // The XML mail: root "zoMail" with Sender, SenderName, Recipients, CC, BCC, Subject, Body and
  // Priority (its text).
  [[nodiscard]] AnsiString CreateXMLMail(StringView Recipients, StringView CC, StringView BCC,
                                         StringView Subject, StringView Body);

  // Always raises Exception(kMsgMailDropUnavailable).
  [[noreturn]] void SendToMail(const TStrings& Files);
  // False with Message kMsgMapiUnavailable.
  bool SendMAPIMail(AnsiStringView Subject, AnsiStringView Body, AnsiStringView FileName,
                    AnsiStringView SenderName, AnsiStringView SenderEMail, AnsiStringView RecepientName,
                    AnsiStringView RecepientEMail);
  bool SendMAPIMail(StringView FileName);

 private:
  bool SendMailFile(StringView EMLFile, const StringView* Recipient);

  TzoAttachmentList attachments_;
};

}  // namespace zo
