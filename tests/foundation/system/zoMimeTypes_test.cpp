/*
 * Tests the MIME lookups on TzoFiles and the MimeTypesFile parser. The expected built-in table is
 * rebuilt from kGroups by ExpectedRows and compared row by row with TzoFiles::MimeTypeTable. The
 * same rows then drive both lookup directions. Later tests add registry files in a per-test folder
 * and the system mime.types file. Together they check the order the lookups follow: built-in table
 * first, then registry, then the system file, and finally the caller's default. The last two tests
 * feed text straight to MimeTypesFile::Parse and Load.
 */
#include "foundation/system/zoMimeTypes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// The built-in table grouped by MIME type: its extensions in table order, groups in the order of
// their first row.
struct Group {
  std::string_view mimeType;
  std::string_view extensions;  // blank-separated; a leading blank stands for the empty extension
};
// The order of groups and of words inside a group is the table order that HoldsEveryRowInOrder
// checks index by index. Some extensions repeat under two types ("msg", "zip", "cdf"), and the
// lookup tests rely on the earlier row answering for them. Adding or removing a word also changes
// the row count asserted in HoldsEveryRowInOrder.
constexpr Group kGroups[] = {
    {"application/octet-stream", " rlk lic * bin class dms exe lha lzh dll"},
    {"message/rfc822", "eml mht mhtml nws"},
    {"text/xml", "xml"},
    {"text/plain", "txt bas pas c h"},
    {"image/bmp", "bmp"},
    {"image/cis-cod", "cod"},
    {"image/gif", "gif"},
    {"image/png", "png"},
    {"image/ief", "ief"},
    {"image/jpeg", "jpg jpe jpeg"},
    {"image/pipeg", "jfif"},
    {"image/svg+xml", "svg"},
    {"image/tiff", "tif tiff"},
    {"image/x-cmu-raster", "ras"},
    {"image/x-cmx", "cmx"},
    {"image/x-icon", "ico"},
    {"image/x-portable-anymap", "pnm"},
    {"image/x-portable-bitmap", "pbm"},
    {"image/x-portable-graymap", "pgm"},
    {"image/x-portable-pixmap", "ppm"},
    {"image/x-rgb", "rgb"},
    {"image/x-xbitmap", "xbm"},
    {"image/x-xpixmap", "xpm"},
    {"image/x-xwindowdump", "xwd"},
    {"text/css", "css"},
    {"text/h323", "323"},
    {"text/html", "htm html stm"},
    {"application/pdf", "pdf"},
    {"application/postscript", "ps ai eps"},
    {"application/envoy", "evy"},
    {"application/fractals", "fif"},
    {"application/futuresplash", "spl"},
    {"application/hta", "hta"},
    {"application/internet-property-stream", "acx"},
    {"application/mac-binhex40", "hqx"},
    {"application/msword", "doc dot"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/oda", "oda"},
    {"application/olescript", "axs"},
    {"application/pics-rules", "prf"},
    {"application/pkcs10", "p10"},
    {"application/pkix-crl", "crl"},
    {"application/rtf", "rtf"},
    {"application/set-payment-initiation", "setpay"},
    {"application/set-registration-initiation", "setreg"},
    {"application/vnd.ms-excel", "xls xla xlc xlm xlt xlw"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.ms-outlook", "msg"},
    {"application/x-msg", "msg"},
    {"application/vnd.ms-pkicertstore", "sst"},
    {"application/vnd.ms-pkiseccat", "cat"},
    {"application/vnd.ms-pkistl", "stl"},
    {"application/vnd.ms-powerpoint", "ppt pot pps"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/vnd.ms-project", "mpp"},
    {"application/vnd.ms-works", "wks wcm wdb wps"},
    {"application/winhlp", "hlp"},
    {"application/x-bcpio", "bcpio"},
    {"application/x-cdf", "cdf"},
    {"application/x-compress", "z"},
    {"application/x-compressed", "tgz"},
    {"application/x-cpio", "cpio"},
    {"application/x-csh", "csh"},
    {"application/x-director", "dcr dir dxr"},
    {"application/x-dvi", "dvi"},
    {"application/x-gtar", "gtar"},
    {"application/x-gzip", "gz"},
    {"application/x-hdf", "hdf"},
    {"application/x-internet-signup", "ins isp"},
    {"application/x-iphone", "iii"},
    {"application/x-javascript", "js"},
    {"application/x-latex", "latex"},
    {"application/x-msaccess", "mdb"},
    {"application/x-mscardfile", "crd"},
    {"application/x-msclip", "clp"},
    {"application/x-msmediaview", "m13 m14 mvb"},
    {"application/x-msmetafile", "wmf"},
    {"application/x-msmoney", "mny"},
    {"application/x-mspublisher", "pub"},
    {"application/x-msschedule", "scd"},
    {"application/x-msterminal", "trm"},
    {"application/x-mswrite", "wri"},
    {"application/x-netcdf", "cdf nc"},
    {"application/x-perfmon", "pma pmc pml pmr pmw"},
    {"application/x-pkcs12", "p12 pfx"},
    {"application/x-pkcs7-certificates", "p7b spc"},
    {"application/x-pkcs7-certreqresp", "p7r"},
    {"application/x-pkcs7-mime", "p7c p7m"},
    {"application/x-pkcs7-signature", "p7s"},
    {"application/x-sh", "sh"},
    {"application/x-shar", "shar"},
    {"application/x-shockwave-flash", "swf"},
    {"application/x-stuffit", "sit"},
    {"application/x-sv4cpio", "sv4cpio"},
    {"application/x-sv4crc", "sv4crc"},
    {"application/x-tar", "tar"},
    {"application/x-tcl", "tcl"},
    {"application/x-tex", "tex"},
    {"application/x-texinfo", "texi texinfo"},
    {"application/x-troff", "roff t tr"},
    {"application/x-troff-man", "man"},
    {"application/x-troff-me", "me"},
    {"application/x-troff-ms", "ms"},
    {"application/x-ustar", "ustar"},
    {"application/x-wais-source", "src"},
    {"application/x-x509-ca-cert", "cer crt der"},
    {"application/ynd.ms-pkipko", "pko"},
    {"application/zip", "zip"},
    {"application/x-zip-compressed", "zip"},
    {"audio/basic", "au snd"},
    {"audio/mid", "mid rmi"},
    {"audio/mpeg", "mp3"},
    {"audio/x-aiff", "aif aifc aiff"},
    {"audio/x-mpegurl", "m3u"},
    {"audio/x-pn-realaudio", "ra ram"},
    {"audio/x-wav", "wav"},
    {"text/iuls", "uls"},
    {"text/richtext", "rtx"},
    {"text/scriptlet", "sct"},
    {"text/tab-separated-values", "tsv"},
    {"text/webviewhtml", "htt"},
    {"text/x-component", "htc"},
    {"text/x-setext", "etx"},
    {"text/x-vcard", "vcf"},
    {"video/mpeg", "mpg mp2 mpa mpe mpeg mpv2"},
    {"video/quicktime", "mov qt"},
    {"video/x-la-asf", "lsf lsx"},
    {"video/x-ms-asf", "asf asr asx"},
    {"video/x-msvideo", "avi"},
    {"video/x-sgi-movie", "movie"},
    {"x-world/x-vrml", "flr vrml wrl wrz xaf xof"},
    {"application/vnd.ms-xpsdocument", "xps"},
    {"image/g3fax", "fax"},
    {"application/vnd.oasis.opendocument.text", "odt"},
};

// One flattened table row. The extension is spelled as in kGroups and is empty only for the first
// row of a group written with a leading blank.
struct Row {
  std::string extension;
  std::string mimeType;
};

// Flattens kGroups into rows in table order. For example, " rlk lic * bin" yields "", "rlk",
// "lic", "*", "bin", all of them application/octet-stream.
std::vector<Row> ExpectedRows() {
  std::vector<Row> rows;
  for (const Group& group : kGroups) {
    // Stream extraction skips leading blanks, so the empty extension has to be added here, and
    // before the word loop, to keep its place as the group's first row.
    if (group.extensions.starts_with(' ')) rows.push_back({"", std::string(group.mimeType)});
    std::istringstream words{std::string(group.extensions)};
    // operator>> splits on any run of whitespace, so repeated blanks never produce extra empty
    // words.
    for (std::string word; words >> word;) rows.push_back({word, std::string(group.mimeType)});
  }
  return rows;
}

// Every test runs against its own registry folder, empty unless the test writes root files into it.
class MimeTypesTest : public ::testing::Test {
 protected:
  // Writes the whole root file "<rootName>.reg" in the folder the lookups read registry roots
  // from. Its text uses the same section format as the registry tests.
  void WriteRoot(std::string_view rootName, const std::string& text) const {
    test::WriteFileBytes(registry_.Path() / (std::string(rootName) + ".reg"), text);
  }

  test::TempDir registry_;
  // Declared after registry_, so the temp folder already exists when its path is put into the
  // environment variable.
  test::ScopedEnv env_{"NORVO_REGISTRY", registry_.Path().string()};
};

using MimeTypesTable = MimeTypesTest;

TEST_F(MimeTypesTable, HoldsEveryRowInOrder) {
  const std::vector<Row> expected = ExpectedRows();
  // The flattened row count of kGroups. It must change whenever a word is added to or removed from
  // kGroups.
  ASSERT_EQ(expected.size(), 206u);
  const auto table = TzoFiles::MimeTypeTable();
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].Extension, expected[i].extension);
    EXPECT_EQ(table[i].MimeType, expected[i].mimeType);
  }
}

// Each extension gives the type of its first row and each type the extension of its first row,
// whatever the case of the question.
TEST_F(MimeTypesTable, AnswersEveryRowBothWays) {
  const std::vector<Row> rows = ExpectedRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.extension + " " + row.mimeType);
    // Both scans stop at the latest at index i, since row i matches itself. For the "zip" row of
    // application/x-zip-compressed, firstOfExtension lands on the earlier application/zip row, and
    // that type is the expected answer.
    size_t firstOfExtension = 0;
    while (rows[firstOfExtension].extension != row.extension) ++firstOfExtension;
    size_t firstOfType = 0;
    while (rows[firstOfType].mimeType != row.mimeType) ++firstOfType;

    // Upper-casing checks that case is ignored. The dot in the folder name must not count as the
    // extension dot. For the empty extension the name becomes "some.dir/Name.", which maps through
    // the first row to application/octet-stream.
    const String fileName = u"some.dir/Name." + UpperCaseText(Widen(row.extension));
    EXPECT_EQ(TzoFiles::GetMIMEType(fileName, u"none"), Widen(rows[firstOfExtension].mimeType));
    // Skipped when the type's first row carries the empty extension, which is the case only for
    // application/octet-stream.
    if (!rows[firstOfType].extension.empty()) {
      EXPECT_EQ(TzoFiles::GetExtensionFromMimeType(UpperCaseText(Widen(row.mimeType))),
                Widen(rows[firstOfType].extension));
    }
  }
}

// Names with no extension, or ending in a dot, resolve through the table's empty-extension row, so
// the "none" default never appears here. Both "/" and "\\" cut off folder parts, so an extension
// in a folder name is ignored. A drive prefix such as "C:" also counts as no extension. Only the
// text after the last dot is used, so "backup.tar.gz" is looked up as "gz". A name made only of
// ".htm" still has the extension "htm".
TEST_F(MimeTypesTest, TakesTheExtensionOfTheNamePart) {
  const struct {
    StringView fileName;
    StringView expected;
  } cases[] = {
      {u"report.PDF", u"application/pdf"},
      {u"/srv/in/Scan.TiFf", u"image/tiff"},
      {u"noextension", u"application/octet-stream"},
      {u"ends.with.dot.", u"application/octet-stream"},
      {u"", u"application/octet-stream"},
      {u"folder.pdf/file", u"application/octet-stream"},
      {u"C:\\folder.pdf\\file", u"application/octet-stream"},
      {u"C:file", u"application/octet-stream"},
      {u"backup.tar.gz", u"application/x-gzip"},
      {u".htm", u"text/html"},
      {u"wild.*", u"application/octet-stream"},
      {u"mail.MSG", u"application/vnd.ms-outlook"},
      {u"pack.zip", u"application/zip"},
      {u"data.cdf", u"application/x-cdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.fileName));
    EXPECT_EQ(TzoFiles::GetMIMEType(c.fileName, u"none"), c.expected);
  }
}

// The type is matched without regard to case, and the answer is the first row of that type:
// image/jpeg gives "jpg", not "jpeg". A trailing blank is not trimmed, so "image/jpeg " matches
// nothing. application/octet-stream gives "" because its first row has the empty extension.
TEST_F(MimeTypesTest, ReverseLookupTakesTheFirstRowOfAType) {
  const struct {
    StringView mimeType;
    StringView expected;
  } cases[] = {
      {u"APPLICATION/PDF", u"pdf"},
      {u"application/x-zip-compressed", u"zip"},
      {u"image/jpeg", u"jpg"},
      {u"Text/HTML", u"htm"},
      {u"image/tiff", u"tif"},
      {u"application/x-netcdf", u"cdf"},
      {u"application/x-msg", u"msg"},
      {u"application/octet-stream", u""},
      {u"", u""},
      {u"image/jpeg ", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.mimeType));
    EXPECT_EQ(TzoFiles::GetExtensionFromMimeType(c.mimeType), c.expected);
  }
}

// GetMIMEType returns the caller's default unchanged, even when it is empty.
// GetExtensionFromMimeType takes no default and answers "" for an unknown type.
TEST_F(MimeTypesTest, UnknownEverywhereGivesTheDefault) {
  EXPECT_EQ(TzoFiles::GetMIMEType(u"a.zzq-unknown", u"application/x-fallback"), u"application/x-fallback");
  EXPECT_EQ(TzoFiles::GetMIMEType(u"a.zzq-unknown", u""), u"");
  EXPECT_EQ(TzoFiles::GetExtensionFromMimeType(u"application/x-zzq-unknown"), u"");
}

// HKEY_CLASSES_ROOT supplies forward answers through the "Content Type" value of a ".ext" key.
// HKEY_LOCAL_MACHINE's ContentTypes key maps a type name to an extension for reverse lookups. The
// pdf entries in both roots show that a table hit is never overridden.
TEST_F(MimeTypesTest, RegistryAnswersWhatTheTableDoesNot) {
  WriteRoot("HKEY_CLASSES_ROOT",
            "[HKEY_CLASSES_ROOT\\.zzq]\n\"Content Type\"=\"application/x-zzq\"\n"
            "[HKEY_CLASSES_ROOT\\.json]\n\"Content Type\"=\"text/x-registry-json\"\n"
            "[HKEY_CLASSES_ROOT\\.pdf]\n\"Content Type\"=\"text/x-not-used\"\n"
            "[HKEY_CLASSES_ROOT\\.zzn]\n\"Content Type\"=dword:0000002a\n"
            "[HKEY_CLASSES_ROOT\\.zze]\n\"Content Type\"=\"\"\n"
            "[HKEY_CLASSES_ROOT\\.zzo]\n\"Other\"=\"text/x-other\"\n");
  WriteRoot("HKEY_LOCAL_MACHINE",
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\System\\ContentTypes]\n"
            "\"application/octet-stream\"=\"bin\"\n"
            "\"application/x-zzq\"=\"zzq\"\n"
            "\"application/pdf\"=\"not-used\"\n"
            "\"application/json\"=\"registry-json\"\n");

  const struct {
    StringView fileName;
    StringView expected;
  } forward[] = {
      {u"a.ZZQ", u"application/x-zzq"},
      {u"a.json", u"text/x-registry-json"},  // before the system's mime.types
      {u"a.pdf", u"application/pdf"},        // the table comes first
      {u"a.zzn", u"42"},
      {u"a.zze", u"default/x"},  // an empty value counts as missing
      {u"a.zzo", u"default/x"},
  };
  for (const auto& c : forward) {
    SCOPED_TRACE(StringToUtf8(c.fileName));
    EXPECT_EQ(TzoFiles::GetMIMEType(c.fileName, u"default/x"), c.expected);
  }

  const struct {
    StringView mimeType;
    StringView expected;
  } reverse[] = {
      {u"application/octet-stream", u"bin"},
      {u"Application/X-ZZQ", u"zzq"},
      {u"application/pdf", u"pdf"},
      {u"APPLICATION/JSON", u"registry-json"},
  };
  for (const auto& c : reverse) {
    SCOPED_TRACE(StringToUtf8(c.mimeType));
    EXPECT_EQ(TzoFiles::GetExtensionFromMimeType(c.mimeType), c.expected);
  }
}

// Folders stand where the root files should be, so reading them fails. The lookups then act as if
// no registry existed, and octet-stream goes back to the table's empty answer.
TEST_F(MimeTypesTest, UnreadableRegistryIsTreatedAsMissing) {
  fs::create_directory(registry_.Path() / "HKEY_CLASSES_ROOT.reg");
  fs::create_directory(registry_.Path() / "HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(TzoFiles::GetMIMEType(u"a.zzq-unknown", u"default/x"), u"default/x");
  EXPECT_EQ(TzoFiles::GetExtensionFromMimeType(u"application/octet-stream"), u"");
}

// python's mimetypes reading only the system file is the oracle for what the table and the
// registry leave open. "chm" and "art" are listed twice there: the last line wins.
TEST_F(MimeTypesTest, SystemMimeTypesAnswerLast) {
  ASSERT_TRUE(fs::exists(kSystemMimeTypesFile)) << "install the media-types package";
  // Empties python's built-in maps so that only the system file answers. The script prints exactly
  // one line per input line, in input order, which lets the loops below pair answers with
  // questions through getline. For a type it prints the first extension listed, without its dot.
  const std::string oracle =
      "import mimetypes, sys\n"
      "db = mimetypes.MimeTypes()\n"
      "db.types_map = ({}, {})\n"
      "db.types_map_inv = ({}, {})\n"
      "db.read('/etc/mime.types')\n"
      "for line in sys.stdin.read().split():\n"
      "    kind, key = line.split('=', 1)\n"
      "    if kind == 'ext':\n"
      "        print(db.types_map[True].get('.' + key, ''))\n"
      "    else:\n"
      "        found = db.types_map_inv[True].get(key, [])\n"
      "        print(found[0][1:] if found else '')\n";
  // None of these extensions or types is in kGroups, and the registry folder is empty in this
  // test. Every answer must therefore come from the system file.
  const std::vector<std::string> extensions = {"json", "webp", "ods", "7z", "epub",
                                               "csv",  "md",   "chm", "art"};
  const std::vector<std::string> types = {"application/json", "image/webp", "text/csv", "video/mp4",
                                          "application/vnd.oasis.opendocument.spreadsheet"};
  std::string input;
  for (const std::string& e : extensions) input += "ext=" + e + "\n";
  for (const std::string& t : types) input += "type=" + t + "\n";
  std::istringstream answers(test::Python(oracle, input));

  for (const std::string& e : extensions) {
    SCOPED_TRACE(e);
    std::string expected;
    std::getline(answers, expected);
    // An empty oracle line means the system file has no entry for this input. The test stops
    // instead of comparing against "".
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(TzoFiles::GetMIMEType(u"file." + UpperCaseText(Widen(e)), u"none"), Utf8ToString(expected));
  }
  for (const std::string& t : types) {
    SCOPED_TRACE(t);
    std::string expected;
    std::getline(answers, expected);
    ASSERT_FALSE(expected.empty());
    // The type is upper-cased, so the system file's entries must also be matched without regard to
    // case.
    EXPECT_EQ(TzoFiles::GetExtensionFromMimeType(UpperCaseText(Widen(t))), Utf8ToString(expected));
  }
}

// Covers CR LF line ends, blank and whitespace-only lines, and "#" comments at line start and
// after words. A "#" inside a word is kept, as "other#not-a-comment" shows. A type line with no
// extensions adds nothing, and a last line without a newline still counts. Extension lookups
// ignore case, and a later line replaces an earlier one. ExtensionOf also ignores the case of the
// type and returns the first extension of the first line that names it.
TEST(MimeTypesFile, ParsesWordsCommentsAndRepeats) {
  const MimeTypesFile file = MimeTypesFile::Parse(
      "# a comment line\r\n"
      "text/X-One\tone  uno # trailing comment two\r\n"
      "\n"
      "   \t\n"
      "application/no-extensions\n"
      "text/second one ONEB\n"
      "text/x-one other#not-a-comment\n"
      "text/unterminated last");
  const struct {
    StringView extension;
    StringView expected;
  } types[] = {
      {u"ONE", u"text/second"},  // a later line wins
      {u"uno", u"text/X-One"},   // the type as the file spells it
      {u"two", u""},
      {u"oneb", u"text/second"},
      {u"other#not-a-comment", u"text/x-one"},
      {u"last", u"text/unterminated"},
      {u"application/no-extensions", u""},
  };
  for (const auto& c : types) {
    SCOPED_TRACE(StringToUtf8(c.extension));
    EXPECT_EQ(file.TypeOf(c.extension), c.expected);
  }
  EXPECT_EQ(file.ExtensionOf(u"TEXT/x-one"), u"one");  // the first line's first extension
  EXPECT_EQ(file.ExtensionOf(u"text/second"), u"one");
  EXPECT_EQ(file.ExtensionOf(u"application/no-extensions"), u"");
  EXPECT_EQ(file.ExtensionOf(u"#"), u"");
}

// A path that is missing and a path that is a folder both load as an empty file, with no error.
TEST(MimeTypesFile, MissingFileIsEmpty) {
  const test::TempDir dir;
  EXPECT_TRUE(MimeTypesFile::Load(dir.Path() / "absent").Empty());
  EXPECT_TRUE(MimeTypesFile::Load(dir.Path()).Empty());
}

}  // namespace
}  // namespace zo
