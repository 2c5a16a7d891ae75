// zoMimeTypes.cpp: MIME types from file extensions and back (foundation/system).
#include "foundation/system/zoMimeTypes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoTypes.h"
#include "foundation/text/zoVariant.h"

namespace zo {
namespace {

// Grouped by MIME type; the first row of an extension or a type is the one a lookup finds, so the
// later rows of "msg", "cdf" and "zip" only serve the reverse lookup.
constexpr std::array<MimeTypeRow, 206> kRows{{
    {"", "application/octet-stream"},
    {"rlk", "application/octet-stream"},
    {"lic", "application/octet-stream"},
    {"*", "application/octet-stream"},
    {"bin", "application/octet-stream"},
    {"class", "application/octet-stream"},
    {"dms", "application/octet-stream"},
    {"exe", "application/octet-stream"},
    {"lha", "application/octet-stream"},
    {"lzh", "application/octet-stream"},
    {"dll", "application/octet-stream"},
    {"eml", "message/rfc822"},
    {"mht", "message/rfc822"},
    {"mhtml", "message/rfc822"},
    {"nws", "message/rfc822"},
    {"xml", "text/xml"},
    {"txt", "text/plain"},
    {"bas", "text/plain"},
    {"pas", "text/plain"},
    {"c", "text/plain"},
    {"h", "text/plain"},
    {"bmp", "image/bmp"},
    {"cod", "image/cis-cod"},
    {"gif", "image/gif"},
    {"png", "image/png"},
    {"ief", "image/ief"},
    {"jpg", "image/jpeg"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jfif", "image/pipeg"},
    {"svg", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ras", "image/x-cmu-raster"},
    {"cmx", "image/x-cmx"},
    {"ico", "image/x-icon"},
    {"pnm", "image/x-portable-anymap"},
    {"pbm", "image/x-portable-bitmap"},
    {"pgm", "image/x-portable-graymap"},
    {"ppm", "image/x-portable-pixmap"},
    {"rgb", "image/x-rgb"},
    {"xbm", "image/x-xbitmap"},
    {"xpm", "image/x-xpixmap"},
    {"xwd", "image/x-xwindowdump"},
    {"css", "text/css"},
    {"323", "text/h323"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"stm", "text/html"},
    {"pdf", "application/pdf"},
    {"ps", "application/postscript"},
    {"ai", "application/postscript"},
    {"eps", "application/postscript"},
    {"evy", "application/envoy"},
    {"fif", "application/fractals"},
    {"spl", "application/futuresplash"},
    {"hta", "application/hta"},
    {"acx", "application/internet-property-stream"},
    {"hqx", "application/mac-binhex40"},
    {"doc", "application/msword"},
    {"dot", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"oda", "application/oda"},
    {"axs", "application/olescript"},
    {"prf", "application/pics-rules"},
    {"p10", "application/pkcs10"},
    {"crl", "application/pkix-crl"},
    {"rtf", "application/rtf"},
    {"setpay", "application/set-payment-initiation"},
    {"setreg", "application/set-registration-initiation"},
    {"xls", "application/vnd.ms-excel"},
    {"xla", "application/vnd.ms-excel"},
    {"xlc", "application/vnd.ms-excel"},
    {"xlm", "application/vnd.ms-excel"},
    {"xlt", "application/vnd.ms-excel"},
    {"xlw", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"msg", "application/vnd.ms-outlook"},
    {"msg", "application/x-msg"},
    {"sst", "application/vnd.ms-pkicertstore"},
    {"cat", "application/vnd.ms-pkiseccat"},
    {"stl", "application/vnd.ms-pkistl"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pot", "application/vnd.ms-powerpoint"},
    {"pps", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"mpp", "application/vnd.ms-project"},
    {"wks", "application/vnd.ms-works"},
    {"wcm", "application/vnd.ms-works"},
    {"wdb", "application/vnd.ms-works"},
    {"wps", "application/vnd.ms-works"},
    {"hlp", "application/winhlp"},
    {"bcpio", "application/x-bcpio"},
    {"cdf", "application/x-cdf"},
    {"z", "application/x-compress"},
    {"tgz", "application/x-compressed"},
    {"cpio", "application/x-cpio"},
    {"csh", "application/x-csh"},
    {"dcr", "application/x-director"},
    {"dir", "application/x-director"},
    {"dxr", "application/x-director"},
    {"dvi", "application/x-dvi"},
    {"gtar", "application/x-gtar"},
    {"gz", "application/x-gzip"},
    {"hdf", "application/x-hdf"},
    {"ins", "application/x-internet-signup"},
    {"isp", "application/x-internet-signup"},
    {"iii", "application/x-iphone"},
    {"js", "application/x-javascript"},
    {"latex", "application/x-latex"},
    {"mdb", "application/x-msaccess"},
    {"crd", "application/x-mscardfile"},
    {"clp", "application/x-msclip"},
    {"m13", "application/x-msmediaview"},
    {"m14", "application/x-msmediaview"},
    {"mvb", "application/x-msmediaview"},
    {"wmf", "application/x-msmetafile"},
    {"mny", "application/x-msmoney"},
    {"pub", "application/x-mspublisher"},
    {"scd", "application/x-msschedule"},
    {"trm", "application/x-msterminal"},
    {"wri", "application/x-mswrite"},
    {"cdf", "application/x-netcdf"},
    {"nc", "application/x-netcdf"},
    {"pma", "application/x-perfmon"},
    {"pmc", "application/x-perfmon"},
    {"pml", "application/x-perfmon"},
    {"pmr", "application/x-perfmon"},
    {"pmw", "application/x-perfmon"},
    {"p12", "application/x-pkcs12"},
    {"pfx", "application/x-pkcs12"},
    {"p7b", "application/x-pkcs7-certificates"},
    {"spc", "application/x-pkcs7-certificates"},
    {"p7r", "application/x-pkcs7-certreqresp"},
    {"p7c", "application/x-pkcs7-mime"},
    {"p7m", "application/x-pkcs7-mime"},
    {"p7s", "application/x-pkcs7-signature"},
    {"sh", "application/x-sh"},
    {"shar", "application/x-shar"},
    {"swf", "application/x-shockwave-flash"},
    {"sit", "application/x-stuffit"},
    {"sv4cpio", "application/x-sv4cpio"},
    {"sv4crc", "application/x-sv4crc"},
    {"tar", "application/x-tar"},
    {"tcl", "application/x-tcl"},
    {"tex", "application/x-tex"},
    {"texi", "application/x-texinfo"},
    {"texinfo", "application/x-texinfo"},
    {"roff", "application/x-troff"},
    {"t", "application/x-troff"},
    {"tr", "application/x-troff"},
    {"man", "application/x-troff-man"},
    {"me", "application/x-troff-me"},
    {"ms", "application/x-troff-ms"},
    {"ustar", "application/x-ustar"},
    {"src", "application/x-wais-source"},
    {"cer", "application/x-x509-ca-cert"},
    {"crt", "application/x-x509-ca-cert"},
    {"der", "application/x-x509-ca-cert"},
    {"pko", "application/ynd.ms-pkipko"},
    {"zip", "application/zip"},
    {"zip", "application/x-zip-compressed"},
    {"au", "audio/basic"},
    {"snd", "audio/basic"},
    {"mid", "audio/mid"},
    {"rmi", "audio/mid"},
    {"mp3", "audio/mpeg"},
    {"aif", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"m3u", "audio/x-mpegurl"},
    {"ra", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"},
    {"wav", "audio/x-wav"},
    {"uls", "text/iuls"},
    {"rtx", "text/richtext"},
    {"sct", "text/scriptlet"},
    {"tsv", "text/tab-separated-values"},
    {"htt", "text/webviewhtml"},
    {"htc", "text/x-component"},
    {"etx", "text/x-setext"},
    {"vcf", "text/x-vcard"},
    {"mpg", "video/mpeg"},
    {"mp2", "video/mpeg"},
    {"mpa", "video/mpeg"},
    {"mpe", "video/mpeg"},
    {"mpeg", "video/mpeg"},
    {"mpv2", "video/mpeg"},
    {"mov", "video/quicktime"},
    {"qt", "video/quicktime"},
    {"lsf", "video/x-la-asf"},
    {"lsx", "video/x-la-asf"},
    {"asf", "video/x-ms-asf"},
    {"asr", "video/x-ms-asf"},
    {"asx", "video/x-ms-asf"},
    {"avi", "video/x-msvideo"},
    {"movie", "video/x-sgi-movie"},
    {"flr", "x-world/x-vrml"},
    {"vrml", "x-world/x-vrml"},
    {"wrl", "x-world/x-vrml"},
    {"wrz", "x-world/x-vrml"},
    {"xaf", "x-world/x-vrml"},
    {"xof", "x-world/x-vrml"},
    {"xps", "application/vnd.ms-xpsdocument"},
    {"fax", "image/g3fax"},
    {"odt", "application/vnd.oasis.opendocument.text"},
}};

// The registry value name that GetMIMEType reads under HKEY_CLASSES_ROOT, in the key made of "."
// and the lower-cased extension.
constexpr std::u16string_view kContentTypeValue = u"Content Type";

// Whether the 16-bit text equals the ASCII text unit by unit.
bool EqualsAscii(StringView text, std::string_view ascii) noexcept {
  // Sizes must agree first. Each byte is then compared as unsigned with one 16-bit unit. The
  // comparison is case-sensitive, so callers lower-case their input before calling.
  if (text.size() != ascii.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// The extension without its dot: what follows the last "." behind the last "/", "\" or ":".
StringView FileExtension(StringView fileName) noexcept {
  // Searching for the last of the four characters at once means a dot inside a folder name is
  // never taken. For example, "a\b.d\readme" ends at "\" and gives an empty extension, while
  // "x/a.tar.gz" gives "gz". "name." gives an empty extension as well.
  const size_t dot = fileName.find_last_of(u"./\\:");
  if (dot == StringView::npos || fileName[dot] != u'.') return {};
  return fileName.substr(dot + 1);
}

// The value as text; empty when the key or value is missing or cannot be read.
String ReadRegistryText(HKEY root, StringView key, StringView name) {
  // Passes an empty string Variant as the fallback value and converts the result to text, so a
  // missing key or value ends as an empty text.
  return TzoTypes::VarToStr(TzoRegistry::GetValue(root, key, name, Variant(String()), false));
}

// The next word of line from at on (blanks, tabs and CR separate words), moving at behind it; empty
// at the end of the line.
std::string_view NextWord(std::string_view line, size_t& at) noexcept {
  // Form feed and vertical tab also separate words. Parse never passes a newline, because it has
  // already split the lines on it.
  constexpr std::string_view kBlanks = " \t\r\f\v";
  const size_t begin = line.find_first_not_of(kBlanks, at);
  if (begin == std::string_view::npos) {
    at = line.size();
    return {};
  }
  // find_first_of gives npos when the word runs to the end of the line. std::min turns that into
  // the line length, so the word takes the rest of the line and the next call starts at the end.
  const size_t stop = std::min(line.find_first_of(kBlanks, begin), line.size());
  at = stop;
  return line.substr(begin, stop - begin);
}

}  // namespace

// Tries four sources in order: the built-in table, the registry content type, the system
// mime.types file, and finally Default. For example, "Photo.JPG" becomes "jpg", which the table
// answers with "image/jpeg". A name with no extension, or one ending in ".", gives "". That
// matches the table's first row, so it yields application/octet-stream and never Default.
String MimeTypes::GetMIMEType(StringView FileName, StringView Default) {
  const String extension = LowerCaseText(FileExtension(FileName));
  // The first row of an extension wins, so "msg" always answers application/vnd.ms-outlook.
  for (const MimeTypeRow& row : kRows) {
    if (EqualsAscii(extension, row.Extension)) return Widen(row.MimeType);
  }
  // Only reached for extensions the table lacks. The key is the extension with a leading dot, for
  // example ".foo".
  String result = ReadRegistryText(HKEY_CLASSES_ROOT, u"." + extension, kContentTypeValue);
  // The system file is parsed once. Its lookup lower-cases again, which is harmless here because
  // the extension is already lower-case.
  if (result.empty()) result = MimeTypesFile::System().TypeOf(extension);
  if (result.empty()) result = String(Default);
  return result;
}

// Lower-cases the type and stops at its first table row. For example,
// "Application/X-Zip-Compressed" finds the "zip" row. A type found with an empty extension still
// counts as found. This is the case for application/octet-stream, whose first row has no
// extension: it falls through to the registry but never to the mime.types file.
String MimeTypes::GetExtensionFromMimeType(StringView MimeType) {
  const String mimeType = LowerCaseText(MimeType);
  const MimeTypeRow* found = nullptr;
  for (const MimeTypeRow& row : kRows) {
    if (EqualsAscii(mimeType, row.MimeType)) {
      found = &row;
      break;
    }
  }
  if (found != nullptr && !found->Extension.empty()) return Widen(found->Extension);
  // Looks in kContentTypesKey under HKEY_LOCAL_MACHINE for a value named by the lower-cased MIME
  // type.
  String result = ReadRegistryText(HKEY_LOCAL_MACHINE, kContentTypesKey, mimeType);
  // A type the table knows keeps the registry's answer alone, even an empty one.
  if (result.empty() && found == nullptr) result = MimeTypesFile::System().ExtensionOf(mimeType);
  return result;
}

// Hands out the whole constant array, including its duplicate extension rows.
std::span<const MimeTypeRow> MimeTypes::MimeTypeTable() noexcept { return kRows; }

// ---- MimeTypesFile ----

MimeTypesFile MimeTypesFile::Parse(std::string_view text) {
  MimeTypesFile file;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    // When the last line has no newline, end equals the size. pos then passes the size and the
    // loop ends after parsing that line.
    pos = end + 1;

    String typeAsWritten;
    String typeKey;
    size_t at = 0;
    while (true) {
      const std::string_view word = NextWord(line, at);
      // A "#" only counts at the start of a word, and it ends the whole line. A line holding only
      // a type adds nothing to either map.
      if (word.empty() || word.front() == '#') break;
      if (typeKey.empty()) {
        typeAsWritten = Utf8ToString(word);
        typeKey = LowerCaseText(typeAsWritten);
        continue;
      }
      String extension = LowerCaseText(Utf8ToString(word));
      file.extensions_.try_emplace(typeKey, extension);
      file.types_.insert_or_assign(std::move(extension), typeAsWritten);
    }
  }
  return file;
}

MimeTypesFile MimeTypesFile::Load(const std::filesystem::path& file) {
  // Opened in binary mode, so CR stays in the text; NextWord treats it as a blank. A missing or
  // unreadable file gives an empty table, so every lookup through it answers empty.
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  // The view points into the stream's buffer. Parse copies every word into Strings, so nothing
  // refers to the buffer after it returns.
  return Parse(content.view());
}

const MimeTypesFile& MimeTypesFile::System() {
  // A function-local static is initialised once, on first use, and that initialisation is
  // thread-safe. Changes made to the file later are not seen.
  static const MimeTypesFile system = Load(kSystemMimeTypesFile);
  return system;
}

String MimeTypesFile::TypeOf(StringView extension) const {
  // The key is lower-cased, matching how Parse stores extensions. An unknown extension gives an
  // empty text.
  const auto found = types_.find(LowerCaseText(extension));
  return found == types_.end() ? String() : found->second;
}

String MimeTypesFile::ExtensionOf(StringView mimeType) const {
  // Type keys are stored lower-cased, so any spelling of the type finds the first extension listed
  // for it.
  const auto found = extensions_.find(LowerCaseText(mimeType));
  return found == extensions_.end() ? String() : found->second;
}

}  // namespace zo
