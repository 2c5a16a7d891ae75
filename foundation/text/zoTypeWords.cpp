/*
 * Translates the shared enumerations and variant type codes to and from text words using constant
 * tables. Writing mostly goes through WordOf, which indexes a word array by the value's ordinal;
 * variant codes are written by a linear scan of a word/value table instead. Reading goes through
 * Lookup, which scans a word/value table for an exact match after the input is normalised by
 * TrimUpper, TrimLower or plain UpperCaseText, depending on the reader. Reading tables can hold
 * several words for one value, and some written words have no reading entry, so they read back as
 * the fallback. The last four functions read the process format settings at each call and return
 * their date and time patterns as ansi text.
 */
#include "foundation/text/zoTypeWords.h"

#include <array>
#include <span>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoFormatSettings.h"

namespace zo {

namespace {

// A word and the value it stands for; the reading tables are searched in their order.
template <class T>
struct Word {
  // Compared with == against the already normalised key, so each word must be stored in the case
  // its reader produces: upper case for TrimUpper and UpperCaseText, lower case for TrimLower.
  StringView text;
  T value;
};

// Drops every leading and trailing character with code 0 to 32, so "  info\t" gives "info". Blank
// or empty input gives an empty view, which matches no table word and so yields the caller's
// fallback.
StringView Trim(StringView text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  // The result views the argument's characters rather than copying them, so it is valid only while
  // that text lives; TrimUpper and TrimLower consume it at once.
  return text.substr(begin, end - begin);
}

// Each returns a new String that owns the normalised key Lookup compares against, so the view from
// Trim is not kept.
String TrimUpper(StringView text) { return UpperCaseText(Trim(text)); }
String TrimLower(StringView text) { return LowerCaseText(Trim(text)); }

// Scans in table order and returns the value of the first exactly equal word; if two entries
// shared a word, the earlier one would win. Aliases use different words with the same value
// instead. The cost is linear in the table size.
template <class T>
T Lookup(std::span<const Word<T>> table, StringView key, T fallback) noexcept {
  for (const Word<T>& word : table) {
    if (word.text == key) return word.value;
  }
  return fallback;
}

// The word of an enumeration value by ordinal, or the fallback outside the table.
template <class E, size_t N>
String WordOf(const std::array<StringView, N>& words, E value, StringView fallback) {
  // The cast turns the enumeration value into an array index; any ordinal of N or more takes the
  // fallback, so ordinal 7 in the seven-word priority table writes "Normal".
  const auto ordinal = static_cast<size_t>(value);
  return String(ordinal < N ? words[ordinal] : fallback);
}

// Each word's position is the ordinal it names, so reordering this array changes what every value
// writes; the last word matches the fallback text of GetLogTypeText.
constexpr std::array<StringView, 24> kLogWords = {
    u"info",     u"error",    u"warning", u"success", u"debug",    u"trace",  u"process", u"startup",
    u"shutdown", u"critical", u"note",    u"user",    u"verify",   u"create", u"modify",  u"delete",
    u"input",    u"blob",     u"meta",    u"subject", u"register", u"import", u"export",  u"unknown"};

// Keys are lower case because GetLogTypeFromText lower-cases its input. "unknown" has no entry, so
// it reads back through the fallback as zoLog_Unknown, as does any word not listed.
constexpr Word<TzoLogInfoType> kLogReading[] = {
    {u"trace", zoLog_Trace},       {u"debug", zoLog_Debug},      {u"info", zoLog_Info},
    {u"process", zoLog_Process},   {u"note", zoLog_Note},        {u"error", zoLog_Error},
    {u"critical", zoLog_Critical}, {u"warning", zoLog_Warning},  {u"success", zoLog_Success},
    {u"user", zoLog_User},         {u"verify", zoLog_Verify},    {u"create", zoLog_Create},
    {u"modify", zoLog_Modify},     {u"delete", zoLog_Delete},    {u"input", zoLog_Input},
    {u"blob", zoLog_Blob},         {u"meta", zoLog_Meta},        {u"subject", zoLog_Subject},
    {u"register", zoLog_Register}, {u"import", zoLog_Import},    {u"export", zoLog_Export},
    {u"startup", zoLog_Startup},   {u"shutdown", zoLog_Shutdown}};

// Used only for writing: GetVarTypeStr returns the first entry whose value equals the code
// exactly. kVarUnknown has no entry here, so it writes as "UNKNOWN", which kVarTypeReading maps
// back to kVarUnknown.
constexpr Word<TVarType> kVarTypeWriting[] = {
    {u"EMPTY", kVarEmpty},       {u"NULL", kVarNull},         {u"SMALLINT", kVarSmallInt},
    {u"INT", kVarInt},           {u"SINGLE", kVarSingle},     {u"DOUBLE", kVarDouble},
    {u"CURRENCY", kVarCurrency}, {u"DATE", kVarDate},         {u"UCS2STR", kVarUCS2Str},
    {u"DISPATCH", kVarDispatch}, {u"ERROR", kVarError},       {u"BOOLEAN", kVarBoolean},
    {u"VARIANT", kVarVariant},   {u"SHORTINT", kVarShortInt}, {u"BYTE", kVarByte},
    {u"WORD", kVarWord},         {u"LONGWORD", kVarLongWord}, {u"INT64", kVarInt64},
    {u"STRARG", kVarStrArg},     {u"USTRARG", kVarUStrArg},   {u"STRING", kVarString},
    {u"ANY", kVarAny},           {u"UCS4STR", kVarUCS4Str},   {u"TYPEMASK", kVarTypeMask},
    {u"ARRAY", kVarArray},       {u"BYREF", kVarByRef}};

// Reading table with aliases: "BOOL" gives kVarBoolean, "FLOAT" and "REAL" give kVarDouble, "TIME"
// gives kVarDate. Read and written again, "REAL" therefore comes out as "DOUBLE".
constexpr Word<TVarType> kVarTypeReading[] = {
    {u"UCS2STR", kVarUCS2Str},   {u"UCS4STR", kVarUCS4Str},   {u"USTRARG", kVarUStrArg},
    {u"STRING", kVarString},     {u"BOOLEAN", kVarBoolean},   {u"BOOL", kVarBoolean},
    {u"VARIANT", kVarVariant},   {u"SMALLINT", kVarSmallInt}, {u"INT", kVarInt},
    {u"SINGLE", kVarSingle},     {u"DOUBLE", kVarDouble},     {u"FLOAT", kVarDouble},
    {u"REAL", kVarDouble},       {u"CURRENCY", kVarCurrency}, {u"DATE", kVarDate},
    {u"TIME", kVarDate},         {u"SHORTINT", kVarShortInt}, {u"BYTE", kVarByte},
    {u"WORD", kVarWord},         {u"LONGWORD", kVarLongWord}, {u"INT64", kVarInt64},
    {u"EMPTY", kVarEmpty},       {u"ERROR", kVarError},       {u"UNKNOWN", kVarUnknown},
    {u"NULL", kVarNull},         {u"STRARG", kVarStrArg},     {u"ANY", kVarAny},
    {u"TYPEMASK", kVarTypeMask}, {u"ARRAY", kVarArray},       {u"DISPATCH", kVarDispatch},
    {u"BYREF", kVarByRef}};

// Writing only; no text reader exists for priorities, and GetThreadPriority maps integers instead.
constexpr std::array<StringView, 7> kThreadPriorityWords = {u"Idle",   u"Lowest",  u"Lower",       u"Normal",
                                                            u"Higher", u"Highest", u"Timecritical"};

// Mixed-case words for writing. The reading table holds the upper-case forms because its reader
// upper-cases first, so "checkbox" and "Checkbox" both read as zoSFT_Checkbox.
constexpr std::array<StringView, 6> kSchemeFieldWords = {u"Editbox", u"Checkbox", u"Combobox",
                                                         u"Memobox", u"Datebox",  u"Separator"};
constexpr Word<TzoSchemeFieldType> kSchemeFieldReading[] = {
    {u"EDITBOX", zoSFT_Editbox}, {u"CHECKBOX", zoSFT_Checkbox}, {u"COMBOBOX", zoSFT_Combobox},
    {u"MEMOBOX", zoSFT_Memobox}, {u"DATEBOX", zoSFT_Datebox},   {u"SEPARATOR", zoSFT_Separator}};

// The first two ordinals both write "STRING", and the reading table maps "STRING" only to
// zoFDT_Text, so the second ordinal does not survive a write followed by a read.
constexpr std::array<StringView, 7> kFieldDataWords = {u"STRING", u"STRING",   u"DATE",   u"NUMERIC",
                                                       u"FLOAT",  u"CURRENCY", u"BOOLEAN"};
constexpr Word<TzoFieldDataType> kFieldDataReading[] = {
    {u"STRING", zoFDT_Text}, {u"DATE", zoFDT_Date},         {u"NUMERIC", zoFDT_Numeric},
    {u"FLOAT", zoFDT_Float}, {u"CURRENCY", zoFDT_Currency}, {u"BOOLEAN", zoFDT_Boolean}};

// Writing only; a CPU platform is derived from the OS platform by GetCPUPlatformFromOSPlatform
// rather than read from text.
constexpr std::array<StringView, 3> kCPUWords = {u"x86", u"x64", u"Unknown"};

// Several ordinals share "Unknown" and one writes an empty word; none of these has a reading
// entry, so they read back as the Default the caller passes.
constexpr std::array<StringView, 7> kOSPlatformWords = {u"Unknown", u"Common",  u"Win32",  u"Win64",
                                                        u"",        u"Unknown", u"Unknown"};
constexpr Word<TzoOSPlatform> kOSPlatformReading[] = {
    {u"WIN32", zoOSP_Win32}, {u"WIN64", zoOSP_Win64}, {u"COMMON", zoOSP_Common}};

// Versioned names are written for some ordinals, but kDatabaseReading knows only the plain names,
// so each versioned name read back gives zoDBT_Unknown; only the plain names round-trip.
constexpr std::array<StringView, 15> kDatabaseWords = {
    u"Unknown", u"Unknown", u"MSSQL",  u"MSSQL2000", u"MSSQL2005", u"MSSQL2008", u"MSSQL2012", u"MSSQL2014",
    u"Unknown", u"MySQL",   u"Oracle", u"DB2",       u"Informix",  u"SQLite",    u"PostgreSQL"};
constexpr Word<TzoDatabaseType> kDatabaseReading[] = {
    {u"MSSQL", zoDBT_MSSQL},          {u"MYSQL", zoDBT_MySQL},
    {u"ORACLE", zoDBT_Oracle},        {u"DB2", zoDBT_DB2},
    {u"INFORMIX", zoDBT_Informix},    {u"SQLITE", zoDBT_SQLite},
    {u"POSTGRESQL", zoDBT_PostgreSQL}};

// Writing only, indexed by TzoWindowsVersion ordinal; no reader exists for these names.
constexpr std::array<StringView, 16> kWindowsWords = {u"Unknown",
                                                      u"Unknown",
                                                      u"Windows 2000",
                                                      u"Windows XP",
                                                      u"Windows Vista",
                                                      u"Windows 7",
                                                      u"Windows 8",
                                                      u"Windows 8.1",
                                                      u"Windows 10",
                                                      u"Windows Server 2003",
                                                      u"Windows Server 2003 R2",
                                                      u"Windows Server 2008",
                                                      u"Windows Server 2008 R2",
                                                      u"Windows Server 2012",
                                                      u"Windows Server 2012 R2",
                                                      u"Windows Server 2016"};

// The first ordinal's word has no reading entry, so it reads back as zoCM_None through the
// fallback of GetEncryptionType.
constexpr std::array<StringView, 3> kEncryptionWords = {u"", u"3DES", u"AES256"};
constexpr Word<TzoCryptingMethod> kEncryptionReading[] = {{u"3DES", zoCM_3DES}, {u"AES256", zoCM_AES256}};

// Reading only; no writer for conformance levels exists here. Keys are upper case and
// GetPDFConformanceType does not trim, so " pdf_a_1b" with a leading space gives zoPDF_Unknown.
constexpr Word<TzoPDFConformance> kPDFReading[] = {
    {u"PDF_COMMON", zoPDF_Common}, {u"PDF_A_1A", zoPDF_A_1a}, {u"PDF_A_1B", zoPDF_A_1b},
    {u"PDF_A_2A", zoPDF_A_2a},     {u"PDF_A_2B", zoPDF_A_2b}, {u"PDF_A_2U", zoPDF_A_2u},
    {u"PDF_A_3A", zoPDF_A_3a},     {u"PDF_A_3B", zoPDF_A_3b}, {u"PDF_A_3U", zoPDF_A_3u},
    {u"PDF_UA_1", zoPDF_UA_1},     {u"PDF_1_0", zoPDF_1_0},   {u"PDF_1_1", zoPDF_1_1},
    {u"PDF_1_2", zoPDF_1_2},       {u"PDF_1_3", zoPDF_1_3},   {u"PDF_1_4", zoPDF_1_4},
    {u"PDF_1_5", zoPDF_1_5},       {u"PDF_1_6", zoPDF_1_6},   {u"PDF_1_7", zoPDF_1_7},
    {u"PDF_2_0", zoPDF_2_0}};

// Mixed-case words for writing; the reading keys are lower case because the reader lower-cases its
// input, so every engine name written here reads back to its value, while "Unknown" falls to
// zoOCR_Unknown.
constexpr std::array<StringView, 6> kOCRWords = {u"Unknown",   u"FineReader", u"Transym",
                                                 u"Tesseract", u"MSO",        u"Nicomsoft"};
constexpr Word<TzoOCREngine> kOCRReading[] = {{u"finereader", zoOCR_FineReader},
                                              {u"transym", zoOCR_Transym},
                                              {u"tesseract", zoOCR_Tesseract},
                                              {u"mso", zoOCR_MSO},
                                              {u"nicomsoft", zoOCR_Nicomsoft}};

// Same scheme as the OCR tables: mixed-case words written, lower-case keys read, and ordinal 0's
// "Unknown" read back through the fallback.
constexpr std::array<StringView, 8> kRecoWords = {u"Unknown", u"Amyuni",    u"Orpalis",   u"FineReader",
                                                  u"Transym", u"Tesseract", u"Nicomsoft", u"FreeOCR"};
constexpr Word<TzoRecognitionEngine> kRecoReading[] = {
    {u"amyuni", zoRE_Amyuni},   {u"orpalis", zoRE_Orpalis},     {u"finereader", zoRE_FineReader},
    {u"transym", zoRE_Transym}, {u"tesseract", zoRE_Tesseract}, {u"nicomsoft", zoRE_Nicomsoft},
    {u"freeocr", zoRE_FreeOCR}};

// Executable names indexed by service ordinal; a service whose ordinal lies outside the array
// writes the empty fallback of GetKelvanServiceStr.
constexpr std::array<StringView, kKelvanServiceCount> kKelvanWords = {
    u"zoarchivesrv.exe", u"zocapturesrv.exe",  u"zoconvertsrv.exe", u"zoexportsrv.exe",   u"zoimportsrv.exe",
    u"zoindexsrv.exe",   u"zomailsrv.exe",     u"zomonitorsrv.exe", u"zoocrsrv.exe",      u"zoprintsrv.exe",
    u"zoreportsrv.exe",  u"zoschedulesrv.exe", u"zosearchsrv.exe",  u"zostowgatesrv.exe", u"zokelvansrv.exe",
    u"zowebsrv.exe",     u"zoworkflowsrv.exe", u"zosyncsrv.exe"};

}  // namespace

// Any ordinal of 24 or more writes "unknown", the same text as the table's last word.
String TypeWords::GetLogTypeText(TzoLogInfoType Typ) { return WordOf(kLogWords, Typ, u"unknown"); }

TzoLogInfoType TypeWords::GetLogTypeFromText(StringView Typ) {
  // Trims before lower-casing, so " ERROR " reads as zoLog_Error.
  return Lookup<TzoLogInfoType>(kLogReading, TrimLower(Typ), zoLog_Unknown);
}

// Returns the stored code as it is, so an array or by-reference variant gives a combined code,
// which GetVarTypeStr writes as "UNKNOWN" unless that combined code equals a table entry.
TVarType TypeWords::GetVarType(const Variant& Value) noexcept { return Value.VarType(); }

String TypeWords::GetVarTypeStr(TVarType VarType) {
  // Exact equality rather than a mask, so flag bits are not split off before matching.
  for (const Word<TVarType>& word : kVarTypeWriting) {
    if (word.value == VarType) return String(word.text);
  }
  return u"UNKNOWN";
}

TVarType TypeWords::GetVarTypeFromStr(StringView VarType, TVarType Default) {
  // Blank input also gives Default, since trimming leaves an empty key that matches no word.
  return Lookup<TVarType>(kVarTypeReading, TrimUpper(VarType), Default);
}

String TypeWords::GetThreadPriorityStr(TzoThreadPriority Priority) {
  return WordOf(kThreadPriorityWords, Priority, u"Normal");
}

// Level 2 has no case of its own and falls to the default, so 2 and any out-of-range number such
// as -1 or 7 all give tpLower.
TzoThreadPriority TypeWords::GetThreadPriority(int32_t Priority) noexcept {
  switch (Priority) {
    case 0:
      return tpIdle;
    case 1:
      return tpLowest;
    case 3:
      return tpNormal;
    case 4:
      return tpHigher;
    case 5:
      return tpHighest;
    case 6:
      return tpTimeCritical;
    default:
      return tpLower;
  }
}

String TypeWords::GetSchemeFieldTypeStr(TzoSchemeFieldType FieldType) {
  // Ordinals of 6 or more write "Editbox", the same word the reader's fallback stands for, so an
  // unknown value becomes zoSFT_Editbox after a round trip.
  return WordOf(kSchemeFieldWords, FieldType, u"Editbox");
}

TzoSchemeFieldType TypeWords::GetSchemeFieldTypeFromStr(StringView FieldType) {
  // Trims then upper-cases, so " memobox" reads as zoSFT_Memobox.
  return Lookup<TzoSchemeFieldType>(kSchemeFieldReading, TrimUpper(FieldType), zoSFT_Editbox);
}

String TypeWords::GetFieldDataTypeStr(TzoFieldDataType FieldDataType) {
  return WordOf(kFieldDataWords, FieldDataType, u"STRING");
}

TzoFieldDataType TypeWords::GetFieldDataTypeFromStr(StringView FieldDataType) {
  // Unlike most readers this one does not trim, so "DATE " with a trailing space gives zoFDT_Text.
  return Lookup<TzoFieldDataType>(kFieldDataReading, UpperCaseText(FieldDataType), zoFDT_Text);
}

// Text, numeric and every other value take the default, so numeric field data maps to a string
// code, not a number code.
TVarType TypeWords::GetVarTypeFromFieldDataType(TzoFieldDataType DataType) noexcept {
  switch (DataType) {
    case zoFDT_Date:
      return kVarDate;
    case zoFDT_Float:
      return kVarDouble;
    case zoFDT_Currency:
      return kVarCurrency;
    case zoFDT_Boolean:
      return kVarBoolean;
    default:
      return kVarUCS2Str;
  }
}

String TypeWords::GetCPUPlatformStr(TzoCPUPlatform CPUPlatform) {
  return WordOf(kCPUWords, CPUPlatform, u"Unknown");
}

TzoCPUPlatform TypeWords::GetCPUPlatformFromOSPlatform(TzoOSPlatform OSPlatform) noexcept {
  if (OSPlatform == zoOSP_Win32) return zoCPU_x86;
  if (OSPlatform == zoOSP_Win64) return zoCPU_x64;
  return zoCPU_Unknown;
}

String TypeWords::GetOSPlatformStr(TzoOSPlatform OSPlatform) {
  return WordOf(kOSPlatformWords, OSPlatform, u"Unknown");
}

TzoOSPlatform TypeWords::GetOSPlatformFromStr(StringView OSPlatform, TzoOSPlatform Default) {
  // Trims then upper-cases, so " win64" reads as zoOSP_Win64; "Unknown" and every unmatched word
  // give Default.
  return Lookup<TzoOSPlatform>(kOSPlatformReading, TrimUpper(OSPlatform), Default);
}

String TypeWords::GetDatabaseTypeStr(TzoDatabaseType DbType) {
  return WordOf(kDatabaseWords, DbType, u"Unknown");
}

TzoDatabaseType TypeWords::GetDatabaseType(StringView DbType) {
  return Lookup<TzoDatabaseType>(kDatabaseReading, TrimUpper(DbType), zoDBT_Unknown);
}

String TypeWords::GetWindowsVersionTypeStr(TzoWindowsVersion WinVer) {
  return WordOf(kWindowsWords, WinVer, u"Unknown");
}

TzoCryptingMethod TypeWords::GetEncryptionType(StringView CryptStr) {
  // Upper-cases but does not trim, so "aes256" reads as zoCM_AES256 while " AES256" gives
  // zoCM_None.
  return Lookup<TzoCryptingMethod>(kEncryptionReading, UpperCaseText(CryptStr), zoCM_None);
}

String TypeWords::GetEncryptionTypeStr(TzoCryptingMethod Encryption) {
  return WordOf(kEncryptionWords, Encryption, u"");
}

TzoPDFConformance TypeWords::GetPDFConformanceType(StringView ConformanceStr) {
  return Lookup<TzoPDFConformance>(kPDFReading, UpperCaseText(ConformanceStr), zoPDF_Unknown);
}

String TypeWords::GetOCREngineTypeText(TzoOCREngine Typ) { return WordOf(kOCRWords, Typ, u"Unknown"); }

TzoOCREngine TypeWords::GetOCREngineTypeFromText(StringView Typ) {
  // Lower-cases after trimming to match the lower-case keys of kOCRReading.
  return Lookup<TzoOCREngine>(kOCRReading, TrimLower(Typ), zoOCR_Unknown);
}

String TypeWords::GetRecoEngineTypeText(TzoRecognitionEngine Typ) {
  return WordOf(kRecoWords, Typ, u"Unknown");
}

TzoRecognitionEngine TypeWords::GetRecoEngineTypeFromText(StringView Typ) {
  return Lookup<TzoRecognitionEngine>(kRecoReading, TrimLower(Typ), zoRE_Unknown);
}

String TypeWords::GetKelvanServiceStr(TzoKelvanService Service) { return WordOf(kKelvanWords, Service, u""); }

// Each call reads FormatSettings() anew and converts the pattern with StringToAnsi, so a change to
// the settings shows in the next call's result.
AnsiString ShortDateFormatText() { return StringToAnsi(FormatSettings()->ShortDateFormat); }
AnsiString LongDateFormatText() { return StringToAnsi(FormatSettings()->LongDateFormat); }
AnsiString ShortTimeFormatText() { return StringToAnsi(FormatSettings()->ShortTimeFormat); }
AnsiString LongTimeFormatText() { return StringToAnsi(FormatSettings()->LongTimeFormat); }

}  // namespace zo
