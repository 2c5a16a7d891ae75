// zoTypeWords.h: words for the shared enumerations and variant type codes, both ways (foundation/text).
// TypeWords is a base of TzoTypes (zoTypes.h); call it as TzoTypes::GetLogTypeText(...). Stateless
// and reentrant. Every operation is total: it never throws (except for allocation) and answers its
// fallback for a value or text it does not know. "Trims" removes characters with codes 0 to 32 at
// both ends; upper- and lower-casing is UpperCaseText/LowerCaseText; comparisons are exact after that.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"

namespace zo {

class TypeWords {
 public:
  // "info", "error", ... "unknown" in enumeration order; "unknown" for a value outside it.
  [[nodiscard]] static String GetLogTypeText(TzoLogInfoType Typ);
  // Lower-cases and trims; a known word gives its kind, anything else zoLog_Unknown.
  [[nodiscard]] static TzoLogInfoType GetLogTypeFromText(StringView Typ);

  // The code the variant carries, flags included (a reference is not followed).
  [[nodiscard]] static TVarType GetVarType(const Variant& Value) noexcept;
  // The type word of a code ("INT", "UCS4STR", ...); "UNKNOWN" for 13, 21 and every code without a
  // word of its own, flagged combinations included.
  [[nodiscard]] static String GetVarTypeStr(TVarType VarType);
  // Trims and upper-cases, then reads a type word (also "BOOL", "FLOAT", "REAL", "TIME"); an
  // unknown word gives Default.
  [[nodiscard]] static TVarType GetVarTypeFromStr(StringView VarType, TVarType Default);

  // "Idle", "Lowest", "Lower", "Normal", "Higher", "Highest", "Timecritical"; "Normal" outside.
  [[nodiscard]] static String GetThreadPriorityStr(TzoThreadPriority Priority);
  // 0, 1, 3, 4, 5, 6 give idle, lowest, normal, higher, highest, time-critical; others tpLower.
  [[nodiscard]] static TzoThreadPriority GetThreadPriority(int32_t Priority) noexcept;

  // "Editbox", "Checkbox", ...; "Editbox" for a value outside the enumeration.
  [[nodiscard]] static String GetSchemeFieldTypeStr(TzoSchemeFieldType FieldType);
  // Trims and upper-cases; unknown gives zoSFT_Editbox.
  [[nodiscard]] static TzoSchemeFieldType GetSchemeFieldTypeFromStr(StringView FieldType);

  // "STRING" for text and varchar (and outside values), "DATE", "NUMERIC", "FLOAT", "CURRENCY",
  // "BOOLEAN".
  [[nodiscard]] static String GetFieldDataTypeStr(TzoFieldDataType FieldDataType);
  // Upper-cases without trimming; unknown gives zoFDT_Text.
  [[nodiscard]] static TzoFieldDataType GetFieldDataTypeFromStr(StringView FieldDataType);
  // 7 date, 5 float, 6 currency, 11 Boolean, 8 for text, varchar, numeric (and outside values).
  [[nodiscard]] static TVarType GetVarTypeFromFieldDataType(TzoFieldDataType DataType) noexcept;

  // "x86", "x64", "Unknown".
  [[nodiscard]] static String GetCPUPlatformStr(TzoCPUPlatform CPUPlatform);
  // Win32 gives x86, Win64 x64, every other platform zoCPU_Unknown.
  [[nodiscard]] static TzoCPUPlatform GetCPUPlatformFromOSPlatform(TzoOSPlatform OSPlatform) noexcept;
  // "Common", "Win32", "Win64", "" for zoOSP_None, "Unknown" for the rest (Linux included).
  [[nodiscard]] static String GetOSPlatformStr(TzoOSPlatform OSPlatform);
  // Trims and upper-cases: "WIN32", "WIN64", "COMMON"; anything else gives Default.
  [[nodiscard]] static TzoOSPlatform GetOSPlatformFromStr(StringView OSPlatform, TzoOSPlatform Default);

  // "MSSQL" ... "Informix", "SQLite", "PostgreSQL"; "Unknown" for unknown, N4 and MSSQL2016.
  [[nodiscard]] static String GetDatabaseTypeStr(TzoDatabaseType DbType);
  // Trims and upper-cases: "MSSQL", "MYSQL", "ORACLE", "DB2", "INFORMIX", "SQLITE", "POSTGRESQL";
  // anything else (version names included) gives zoDBT_Unknown.
  [[nodiscard]] static TzoDatabaseType GetDatabaseType(StringView DbType);

  // "Windows 2000" ... "Windows Server 2016"; "Unknown" for unknown and NT.
  [[nodiscard]] static String GetWindowsVersionTypeStr(TzoWindowsVersion WinVer);

  // Upper-cases without trimming: "3DES", "AES256"; anything else zoCM_None.
  [[nodiscard]] static TzoCryptingMethod GetEncryptionType(StringView CryptStr);
  // "3DES", "AES256", "" for zoCM_None.
  [[nodiscard]] static String GetEncryptionTypeStr(TzoCryptingMethod Encryption);

  // Upper-cases without trimming: "PDF_COMMON", "PDF_A_1A" ... "PDF_2_0"; anything else zoPDF_Unknown.
  [[nodiscard]] static TzoPDFConformance GetPDFConformanceType(StringView ConformanceStr);

  // "FineReader", "Transym", "Tesseract", "MSO", "Nicomsoft"; "Unknown" otherwise.
  [[nodiscard]] static String GetOCREngineTypeText(TzoOCREngine Typ);
  // Lower-cases and trims; unknown gives zoOCR_Unknown.
  [[nodiscard]] static TzoOCREngine GetOCREngineTypeFromText(StringView Typ);
  // "Amyuni", "Orpalis", "FineReader", "Transym", "Tesseract", "Nicomsoft", "FreeOCR"; "Unknown".
  [[nodiscard]] static String GetRecoEngineTypeText(TzoRecognitionEngine Typ);
  // Lower-cases and trims; unknown gives zoRE_Unknown.
  [[nodiscard]] static TzoRecognitionEngine GetRecoEngineTypeFromText(StringView Typ);

  // The executable file name of a family daemon ("zokelvansrv.exe" for zoESVC_KELVAN); "" outside.
  [[nodiscard]] static String GetKelvanServiceStr(TzoKelvanService Service);
};

// The short date, long date, short time and long time patterns of the process format settings
// (FormatSettings(), read at each call) as Windows-1252 text.
[[nodiscard]] AnsiString ShortDateFormatText();
[[nodiscard]] AnsiString LongDateFormatText();
[[nodiscard]] AnsiString ShortTimeFormatText();
[[nodiscard]] AnsiString LongTimeFormatText();

}  // namespace zo
