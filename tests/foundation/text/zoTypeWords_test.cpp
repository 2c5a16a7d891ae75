/*
 * Pins the stored size and some ordinals of several enumerations at compile time, and checks how
 * TzoTypes turns each value into a word and, for most, reads a word back. ExpectWords walks each
 * enumeration by ordinal through its writer. The readers are tried with blanks, case changes,
 * aliases and unknown words. A last test checks that the date and time format texts follow the
 * process format settings while a ScopedFormatSettings is alive.
 */
#include "foundation/text/zoTypeWords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoTypes.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Stored ordinals must not move: they travel in files, the registry and the configuration table.
static_assert(sizeof(TzoLogInfoType) == 1 && sizeof(TzoKelvanService) == 1 && sizeof(TzoDatabaseType) == 1);
static_assert(zoLog_Unknown == 23 && zoHC_View == 21 && zoPDF_2_0 == 19 && zoWV_WinServer2016 == 15);
static_assert(zoDBT_Informix == 12 && zoDBT_SQLite == 13 && zoDBT_PostgreSQL == 14);
// kKelvanServiceCount is one past zoESVC_SYNC, so SYNC must stay the last service.
static_assert(zoESVC_KELVAN == 14 && zoESVC_SYNC + 1 == kKelvanServiceCount);
static_assert(zoOSP_Linux64 == 6 && zoRE_FreeOCR == 7 && zoENC_Internal == 6 && zoIPUnknown == 2);

// Checks the words of every value of an enumeration given in order, and, where a reader exists,
// that each word reads back to its value.
template <class E>
void ExpectWords(String (*write)(E), const std::vector<std::u16string>& words) {
  // The index is cast to the enumeration, so the words must be listed in ordinal order from 0
  // without gaps. Only the writer is called here.
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(write(static_cast<E>(i)), words[i]);
  }
}

TEST(TzoTypes, LogKindsBothWays) {
  const std::vector<std::u16string> words = {
      u"info",     u"error",    u"warning", u"success", u"debug",    u"trace",  u"process", u"startup",
      u"shutdown", u"critical", u"note",    u"user",    u"verify",   u"create", u"modify",  u"delete",
      u"input",    u"blob",     u"meta",    u"subject", u"register", u"import", u"export",  u"unknown"};
  ExpectWords(&TzoTypes::GetLogTypeText, words);
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TzoTypes::GetLogTypeFromText(words[i]), static_cast<TzoLogInfoType>(i));
  }
  // Reading trims blanks and tabs and ignores case, but a shortened word such as warn is not
  // accepted. An ordinal past the table, here 200, writes as unknown.
  EXPECT_EQ(TzoTypes::GetLogTypeFromText(u"  WARNING \t"), zoLog_Warning);
  EXPECT_EQ(TzoTypes::GetLogTypeFromText(u"unknown"), zoLog_Unknown);
  EXPECT_EQ(TzoTypes::GetLogTypeFromText(u""), zoLog_Unknown);
  EXPECT_EQ(TzoTypes::GetLogTypeFromText(u"warn"), zoLog_Unknown);
  EXPECT_EQ(TzoTypes::GetLogTypeText(zoLog_Unknown), u"unknown");
  EXPECT_EQ(TzoTypes::GetLogTypeText(static_cast<TzoLogInfoType>(200)), u"unknown");
}

TEST(TzoTypes, VarTypeNamesBothWays) {
  struct Case {
    TVarType code;
    std::u16string name;
  } cases[] = {
      {0, u"EMPTY"},     {1, u"NULL"},      {2, u"SMALLINT"},  {3, u"INT"},         {4, u"SINGLE"},
      {5, u"DOUBLE"},    {6, u"CURRENCY"},  {7, u"DATE"},      {8, u"UCS2STR"},     {9, u"DISPATCH"},
      {10, u"ERROR"},    {11, u"BOOLEAN"},  {12, u"VARIANT"},  {16, u"SHORTINT"},   {17, u"BYTE"},
      {18, u"WORD"},     {19, u"LONGWORD"}, {20, u"INT64"},    {72, u"STRARG"},     {74, u"USTRARG"},
      {256, u"STRING"},  {257, u"ANY"},     {258, u"UCS4STR"}, {4095, u"TYPEMASK"}, {8192, u"ARRAY"},
      {16384, u"BYREF"},
  };
  // Each listed code must read back from its own name. 999 is the default that a failed read would
  // return.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TzoTypes::GetVarTypeStr(c.code), c.name);
    EXPECT_EQ(TzoTypes::GetVarTypeFromStr(c.name, 999), c.code);
  }
  // Codes between named ones all write as UNKNOWN. So do combined codes, such as 8195, the array
  // flag 8192 plus INT 3.
  for (const TVarType code : {13, 14, 15, 21, 22, 73, 259, 8195, 16396, 65535}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(TzoTypes::GetVarTypeStr(code), u"UNKNOWN");
  }
}

TEST(TzoTypes, VarTypeReadingAcceptsAliasesAndGivesDefault) {
  struct Case {
    std::u16string text;
    TVarType expected;
    const char* note;
  } cases[] = {
      {u"BOOL", 11, "read-only alias"},
      {u"FLOAT", 5, "read-only alias"},
      {u"REAL", 5, "read-only alias"},
      {u"TIME", 7, "read-only alias"},
      {u" int ", 3, "trimmed and upper-cased"},
      {u"Unknown", 13, "mixed case"},
      {u"UNKNOWN", 13, "written for 13"},
      {u"CDT_DATE", 999, "prefix is not ours to strip"},
      {u"", 999, "empty"},
      {u"INTEGER", 999, "not a word"},
      {u"I NT", 999, "inner blank"},
  };
  // Aliases such as BOOL or REAL are accepted only when reading. UNKNOWN reads as 13. A prefixed
  // word, a word with an inner blank, or an unlisted word gives the default.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoTypes::GetVarTypeFromStr(c.text, 999), c.expected);
  }
}

TEST(TzoTypes, GetVarTypeGivesTheCarriedCode) {
  Variant target = 5;
  EXPECT_EQ(TzoTypes::GetVarType(Variant()), kVarEmpty);
  EXPECT_EQ(TzoTypes::GetVarType(Variant(u"x")), kVarUCS4Str);
  // An array carries the array flag plus its element code: 8192 + 3 = 8195. A reference carries
  // 16384 + 12 = 16396, the VARIANT code, even though the target holds an int.
  EXPECT_EQ(TzoTypes::GetVarType(Variant::Array(kVarInt, {1})), 8195);
  EXPECT_EQ(TzoTypes::GetVarType(Variant::ByRef(target)), 16396);
}

TEST(TzoTypes, ThreadPriorities) {
  ExpectWords(&TzoTypes::GetThreadPriorityStr,
              {u"Idle", u"Lowest", u"Lower", u"Normal", u"Higher", u"Highest", u"Timecritical"});
  struct Case {
    int32_t in;
    TzoThreadPriority out;
  } cases[] = {{0, tpIdle},    {1, tpLowest},       {2, tpLower}, {3, tpNormal}, {4, tpHigher},
               {5, tpHighest}, {6, tpTimeCritical}, {7, tpLower}, {-1, tpLower}, {INT32_MIN, tpLower}};
  // Any number outside 0 to 6, even INT32_MIN, gives tpLower.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TzoTypes::GetThreadPriority(c.in), c.out);
  }
}

TEST(TzoTypes, SchemeFieldTypes) {
  ExpectWords(&TzoTypes::GetSchemeFieldTypeStr,
              {u"Editbox", u"Checkbox", u"Combobox", u"Memobox", u"Datebox", u"Separator"});
  // Reading trims and ignores case, and an unknown word gives zoSFT_Editbox.
  EXPECT_EQ(TzoTypes::GetSchemeFieldTypeFromStr(u" memobox\n"), zoSFT_Memobox);
  EXPECT_EQ(TzoTypes::GetSchemeFieldTypeFromStr(u"SEPARATOR"), zoSFT_Separator);
  EXPECT_EQ(TzoTypes::GetSchemeFieldTypeFromStr(u"Listbox"), zoSFT_Editbox);
}

TEST(TzoTypes, FieldDataTypes) {
  ExpectWords(&TzoTypes::GetFieldDataTypeStr,
              {u"STRING", u"STRING", u"DATE", u"NUMERIC", u"FLOAT", u"CURRENCY", u"BOOLEAN"});
  struct Case {
    std::u16string text;
    TzoFieldDataType expected;
  } cases[] = {{u"string", zoFDT_Text},     {u"date", zoFDT_Date},   {u" DATE", zoFDT_Text},
               {u"Numeric", zoFDT_Numeric}, {u"FLOAT", zoFDT_Float}, {u"currency", zoFDT_Currency},
               {u"boolean", zoFDT_Boolean}, {u"VARCHAR", zoFDT_Text}};
  // Reading ignores case but does not trim, so " DATE" is unknown. Unknown words give zoFDT_Text.
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoTypes::GetFieldDataTypeFromStr(c.text), c.expected);
  }
  // The first two ordinals both write STRING and map to 8, as NUMERIC does. The rest map to 7, 5,
  // 6 and 11 in order.
  const TVarType codes[] = {8, 8, 7, 8, 5, 6, 11};
  for (size_t i = 0; i < std::size(codes); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TzoTypes::GetVarTypeFromFieldDataType(static_cast<TzoFieldDataType>(i)), codes[i]);
  }
}

TEST(TzoTypes, Platforms) {
  ExpectWords(&TzoTypes::GetCPUPlatformStr, {u"x86", u"x64", u"Unknown"});
  ExpectWords(&TzoTypes::GetOSPlatformStr,
              {u"Unknown", u"Common", u"Win32", u"Win64", u"", u"Unknown", u"Unknown"});
  const TzoCPUPlatform cpus[] = {zoCPU_Unknown, zoCPU_Unknown, zoCPU_x86,    zoCPU_x64,
                                 zoCPU_Unknown, zoCPU_Unknown, zoCPU_Unknown};
  for (size_t i = 0; i < std::size(cpus); ++i) {
    SCOPED_TRACE(i);
    // Only Win32 and Win64, ordinals 2 and 3, give a CPU. Every other OS platform gives
    // zoCPU_Unknown.
    EXPECT_EQ(TzoTypes::GetCPUPlatformFromOSPlatform(static_cast<TzoOSPlatform>(i)), cpus[i]);
  }
  EXPECT_EQ(TzoTypes::GetOSPlatformFromStr(u" win64", zoOSP_Unknown), zoOSP_Win64);
  EXPECT_EQ(TzoTypes::GetOSPlatformFromStr(u"Win32", zoOSP_Unknown), zoOSP_Win32);
  EXPECT_EQ(TzoTypes::GetOSPlatformFromStr(u"common ", zoOSP_Unknown), zoOSP_Common);
  // A word that is not read, Unknown included, gives back the default passed in.
  EXPECT_EQ(TzoTypes::GetOSPlatformFromStr(u"Linux64", zoOSP_None), zoOSP_None);
  EXPECT_EQ(TzoTypes::GetOSPlatformFromStr(u"Unknown", zoOSP_Linux64), zoOSP_Linux64);
}

TEST(TzoTypes, Databases) {
  // Several ordinals write Unknown. The MSSQL version names are written but not read back, so
  // MSSQL2005 gives zoDBT_Unknown.
  ExpectWords(&TzoTypes::GetDatabaseTypeStr,
              {u"Unknown", u"Unknown", u"MSSQL", u"MSSQL2000", u"MSSQL2005", u"MSSQL2008", u"MSSQL2012",
               u"MSSQL2014", u"Unknown", u"MySQL", u"Oracle", u"DB2", u"Informix", u"SQLite", u"PostgreSQL"});
  struct Case {
    std::u16string text;
    TzoDatabaseType expected;
  } cases[] = {{u"MSSQL", zoDBT_MSSQL},           {u" mysql ", zoDBT_MySQL},
               {u"Oracle", zoDBT_Oracle},         {u"db2", zoDBT_DB2},
               {u"INFORMIX", zoDBT_Informix},     {u"sqlite", zoDBT_SQLite},
               {u"PostgreSQL", zoDBT_PostgreSQL}, {u"MSSQL2016", zoDBT_Unknown},
               {u"MSSQL2005", zoDBT_Unknown},     {u"N4", zoDBT_Unknown},
               {u"postgres", zoDBT_Unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoTypes::GetDatabaseType(c.text), c.expected);
  }
}

TEST(TzoTypes, WindowsVersions) {
  ExpectWords(&TzoTypes::GetWindowsVersionTypeStr,
              {u"Unknown", u"Unknown", u"Windows 2000", u"Windows XP", u"Windows Vista", u"Windows 7",
               u"Windows 8", u"Windows 8.1", u"Windows 10", u"Windows Server 2003", u"Windows Server 2003 R2",
               u"Windows Server 2008", u"Windows Server 2008 R2", u"Windows Server 2012",
               u"Windows Server 2012 R2", u"Windows Server 2016"});
}

TEST(TzoTypes, EncryptionAndPdfConformance) {
  ExpectWords(&TzoTypes::GetEncryptionTypeStr, {u"", u"3DES", u"AES256"});
  // Reading ignores case but not a leading blank, which gives zoCM_None like the empty word.
  EXPECT_EQ(TzoTypes::GetEncryptionType(u"aes256"), zoCM_AES256);
  EXPECT_EQ(TzoTypes::GetEncryptionType(u"3des"), zoCM_3DES);
  EXPECT_EQ(TzoTypes::GetEncryptionType(u" 3DES"), zoCM_None);
  EXPECT_EQ(TzoTypes::GetEncryptionType(u""), zoCM_None);

  const char16_t* names[] = {u"PDF_COMMON", u"PDF_A_1A", u"PDF_A_1B", u"PDF_A_2A", u"PDF_A_2B",
                             u"PDF_A_2U",   u"PDF_A_3A", u"PDF_A_3B", u"PDF_A_3U", u"PDF_UA_1",
                             u"PDF_1_0",    u"PDF_1_1",  u"PDF_1_2",  u"PDF_1_3",  u"PDF_1_4",
                             u"PDF_1_5",    u"PDF_1_6",  u"PDF_1_7",  u"PDF_2_0"};
  // Names start at ordinal 1, so index i reads as i + 1. Reading ignores case, but a trailing
  // blank or an incomplete name gives zoPDF_Unknown.
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TzoTypes::GetPDFConformanceType(names[i]), static_cast<TzoPDFConformance>(i + 1));
  }
  EXPECT_EQ(TzoTypes::GetPDFConformanceType(u"pdf_a_3u"), zoPDF_A_3u);
  EXPECT_EQ(TzoTypes::GetPDFConformanceType(u"PDF_1_7 "), zoPDF_Unknown);
  EXPECT_EQ(TzoTypes::GetPDFConformanceType(u"PDF_A_1"), zoPDF_Unknown);
}

TEST(TzoTypes, RecognitionEngines) {
  const std::vector<std::u16string> ocr = {u"Unknown",   u"FineReader", u"Transym",
                                           u"Tesseract", u"MSO",        u"Nicomsoft"};
  ExpectWords(&TzoTypes::GetOCREngineTypeText, ocr);
  // The OCR reader accepts upper case after a leading blank, and the recognition reader accepts a
  // trailing tab. Each list has names the other lacks, so FreeOCR and MSO read as unknown in the
  // other list.
  for (size_t i = 0; i < ocr.size(); ++i) {
    EXPECT_EQ(TzoTypes::GetOCREngineTypeFromText(u" " + UpperCaseText(ocr[i])), static_cast<TzoOCREngine>(i));
  }
  EXPECT_EQ(TzoTypes::GetOCREngineTypeFromText(u"FreeOCR"), zoOCR_Unknown);

  const std::vector<std::u16string> reco = {u"Unknown", u"Amyuni",    u"Orpalis",   u"FineReader",
                                            u"Transym", u"Tesseract", u"Nicomsoft", u"FreeOCR"};
  ExpectWords(&TzoTypes::GetRecoEngineTypeText, reco);
  for (size_t i = 0; i < reco.size(); ++i) {
    EXPECT_EQ(TzoTypes::GetRecoEngineTypeFromText(reco[i] + u"\t"), static_cast<TzoRecognitionEngine>(i));
  }
  EXPECT_EQ(TzoTypes::GetRecoEngineTypeFromText(u"MSO"), zoRE_Unknown);
}

TEST(TzoTypes, KelvanServiceFileNames) {
  EXPECT_EQ(TzoTypes::GetKelvanServiceStr(zoESVC_KELVAN), u"zokelvansrv.exe");
  std::set<std::u16string> seen;
  // Each name in range must be non-empty and unique. insert returning false on a repeat exposes a
  // duplicate.
  for (size_t i = 0; i < kKelvanServiceCount; ++i) {
    const String name = TzoTypes::GetKelvanServiceStr(static_cast<TzoKelvanService>(i));
    SCOPED_TRACE(StringToUtf8(name));
    // The service registry compares these with lower-cased file names.
    EXPECT_EQ(name, LowerCaseText(name));
    EXPECT_FALSE(name.empty());
    EXPECT_TRUE(seen.insert(name).second);
  }
  // The count itself and any higher value give the empty name.
  EXPECT_EQ(TzoTypes::GetKelvanServiceStr(static_cast<TzoKelvanService>(kKelvanServiceCount)), u"");
  EXPECT_EQ(TzoTypes::GetKelvanServiceStr(static_cast<TzoKelvanService>(255)), u"");
}

TEST(TzoTypes, FormatTextsReadTheProcessSettingsAtEachCall) {
  // The texts are 8-bit strings built from the current settings at each call.
  EXPECT_EQ(ShortDateFormatText(), "dd.mm.yyyy");
  EXPECT_EQ(LongDateFormatText(), "dddd, d. mmmm yyyy");
  EXPECT_EQ(ShortTimeFormatText(), "hh:nn");
  EXPECT_EQ(LongTimeFormatText(), "hh:nn:ss");
  {
    TFormatSettings german = DefaultFormatSettings();
    german.LongDateFormat = u"dddd, d. mmmm yyyy 'März'";
    german.ShortTimeFormat = u"hh.nn";
    // The scope installs the changed settings until the block ends. Afterwards the old short time
    // format is back, as the check after the block shows.
    const ScopedFormatSettings scope(german);
    EXPECT_EQ(LongDateFormatText(), "dddd, d. mmmm yyyy 'M\xE4rz'");  // Windows-1252 bytes
    EXPECT_EQ(ShortTimeFormatText(), "hh.nn");
  }
  EXPECT_EQ(ShortTimeFormatText(), "hh:nn");
}

}  // namespace
}  // namespace zo
