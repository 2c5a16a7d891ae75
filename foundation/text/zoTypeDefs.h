// zoTypeDefs.h: records, arrays, enumerations and engine entry points shared by all subsystems
// (foundation/text).
// Declarations only. Include "foundation/text/zoTypes.h" for these together with TzoTypes; a unit
// that adds a base class to TzoTypes includes this header instead, so zoTypes.h can include it.
// Every enumeration is stored in one byte and numbered from 0 in the order given; the values are
// usable unqualified in namespace zo (zo::zoLog_Info).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// ---- enumerations ----

enum TFileTimes : uint8_t { ftLastAccess, ftLastWrite, ftCreation };

enum TFileAge : uint8_t { faYounger, faOlder };

enum TCharEncodeType : uint8_t { zoCE_UTF8, zoCE_UTF16 };

enum TzoDataOrigin : uint8_t { zoDO_Database, zoDO_FileSystem, zoDO_Conversion, zoDO_Unknown, zoDO_TempData };

enum TzoSchemeFieldType : uint8_t {
  zoSFT_Editbox,
  zoSFT_Checkbox,
  zoSFT_Combobox,
  zoSFT_Memobox,
  zoSFT_Datebox,
  zoSFT_Separator
};

enum TzoLogInfoType : uint8_t {
  zoLog_Info,
  zoLog_Error,
  zoLog_Warning,
  zoLog_Success,
  zoLog_Debug,
  zoLog_Trace,
  zoLog_Process,
  zoLog_Startup,
  zoLog_Shutdown,
  zoLog_Critical,
  zoLog_Note,
  zoLog_User,
  zoLog_Verify,
  zoLog_Create,
  zoLog_Modify,
  zoLog_Delete,
  zoLog_Input,
  zoLog_Blob,
  zoLog_Meta,
  zoLog_Subject,
  zoLog_Register,
  zoLog_Import,
  zoLog_Export,
  zoLog_Unknown
};

enum TzoLogOriginType : uint8_t { zoLOT_System, zoLOT_User };

// zoDBT_SQLite and zoDBT_PostgreSQL are the back-ends of this build; they follow the older kinds so
// that stored ordinals keep their meaning.
enum TzoDatabaseType : uint8_t {
  zoDBT_Unknown,
  zoDBT_N4,
  zoDBT_MSSQL,
  zoDBT_MSSQL2000,
  zoDBT_MSSQL2005,
  zoDBT_MSSQL2008,
  zoDBT_MSSQL2012,
  zoDBT_MSSQL2014,
  zoDBT_MSSQL2016,
  zoDBT_MySQL,
  zoDBT_Oracle,
  zoDBT_DB2,
  zoDBT_Informix,
  zoDBT_SQLite,
  zoDBT_PostgreSQL
};

enum TzoTransactionType : uint8_t { zoTT_Begin, zoTT_Commit, zoTT_RollBack };

enum TzoThemeOption : uint8_t { zoTO_Unknown, zoTO_Enabled, zoTO_Disabled };

enum TzoFieldDataType : uint8_t {
  zoFDT_Text,
  zoFDT_VarChar,
  zoFDT_Date,
  zoFDT_Numeric,
  zoFDT_Float,
  zoFDT_Currency,
  zoFDT_Boolean
};

enum TzoEncoding : uint8_t {
  zoENC_None,
  zoENC_Base64,
  zoENC_Strong,
  zoENC_Mega,
  zoENC_DCW,
  zoENC_Service,
  zoENC_Internal
};

enum TzoOCREngine : uint8_t {
  zoOCR_Unknown,
  zoOCR_FineReader,
  zoOCR_Transym,
  zoOCR_Tesseract,
  zoOCR_MSO,
  zoOCR_Nicomsoft
};

enum TzoRecognitionEngine : uint8_t {
  zoRE_Unknown,
  zoRE_Amyuni,
  zoRE_Orpalis,
  zoRE_FineReader,
  zoRE_Transym,
  zoRE_Tesseract,
  zoRE_Nicomsoft,
  zoRE_FreeOCR
};

enum TzoSQLQueryType : uint8_t { zoSQT_SELECT, zoSQT_INSERT, zoSQT_UPDATE, zoSQT_DELETE };

enum TzoCPUPlatform : uint8_t { zoCPU_x86, zoCPU_x64, zoCPU_Unknown };

enum TzoOSPlatform : uint8_t {
  zoOSP_Unknown,
  zoOSP_Common,
  zoOSP_Win32,
  zoOSP_Win64,
  zoOSP_None,
  zoOSP_Linux32,
  zoOSP_Linux64
};

enum TzoHTMLSpec : uint8_t { zoHTML_Unknown, zoHTML_4_01, zoHTML_5_0, zoHTML_5_1 };

enum TzoHTTPHeaderType : uint8_t { zoHHT_Custom, zoHHT_Raw };

enum TzoHTTPCommands : uint8_t {
  zoHC_Unknown,
  zoHC_None,
  zoHC_Head,
  zoHC_Get,
  zoHC_Post,
  zoHC_Delete,
  zoHC_Put,
  zoHC_Trace,
  zoHC_Option,
  zoHC_Options,
  zoHC_Patch,
  zoHC_Copy,
  zoHC_Lock,
  zoHC_Unlock,
  zoHC_Mkcol,
  zoHC_Move,
  zoHC_Propfind,
  zoHC_Proppatch,
  zoHC_Link,
  zoHC_Unlink,
  zoHC_Purge,
  zoHC_View
};

enum TzoCryptingMethod : uint8_t { zoCM_None, zoCM_3DES, zoCM_AES256 };

enum TzoPDFConformance : uint8_t {
  zoPDF_Unknown,
  zoPDF_Common,
  zoPDF_A_1a,
  zoPDF_A_1b,
  zoPDF_A_2a,
  zoPDF_A_2b,
  zoPDF_A_2u,
  zoPDF_A_3a,
  zoPDF_A_3b,
  zoPDF_A_3u,
  zoPDF_UA_1,
  zoPDF_1_0,
  zoPDF_1_1,
  zoPDF_1_2,
  zoPDF_1_3,
  zoPDF_1_4,
  zoPDF_1_5,
  zoPDF_1_6,
  zoPDF_1_7,
  zoPDF_2_0
};

enum TzoLengthUnit : uint8_t { zoLU_Pixel, zoLU_Twips, zoLU_mm, zoLU_cm, zoLU_m, zoLU_Inch };

enum TzoWindowsVersion : uint8_t {
  zoWV_Unknown,
  zoWV_WinNT,
  zoWV_Win2000,
  zoWV_WinXP,
  zoWV_WinVista,
  zoWV_Win7,
  zoWV_Win8,
  zoWV_Win8_1,
  zoWV_Win10,
  zoWV_WinServer2003,
  zoWV_WinServer2003R2,
  zoWV_WinServer2008,
  zoWV_WinServer2008R2,
  zoWV_WinServer2012,
  zoWV_WinServer2012R2,
  zoWV_WinServer2016
};

enum TzoVersionComparison : uint8_t { zoVC_Unknown, zoVC_Identical, zoVC_Older, zoVC_Newer };

enum TEngineType : uint8_t {
  zoET_Unknown,
  zoET_ExportService,
  zoET_ConversionEngine,
  zoET_UserExit,
  zoET_RecognitionEngine,
  zoET_ImportEngine,
  zoET_WorkerEngine
};

enum TEngineDllInterfaceType : uint8_t { zoEIT_PASCAL, zoEIT_STDCALL };

enum TzoIPType : uint8_t { zoIPv4, zoIPv6, zoIPUnknown };

// The product family's service daemons; this system talks only to zoESVC_KELVAN (ordinal 14).
// GetKelvanServiceStr gives each one's executable file name.
enum TzoKelvanService : uint8_t {
  zoESVC_ARCHIVE,
  zoESVC_CAPTURE,
  zoESVC_CONVERT,
  zoESVC_EXPORT,
  zoESVC_IMPORT,
  zoESVC_INDEX,
  zoESVC_MAIL,
  zoESVC_MONITOR,
  zoESVC_OCR,
  zoESVC_PRINT,
  zoESVC_REPORT,
  zoESVC_SCHEDULE,
  zoESVC_SEARCH,
  zoESVC_STOWGATE,
  zoESVC_KELVAN,
  zoESVC_WEB,
  zoESVC_WORKFLOW,
  zoESVC_SYNC
};
inline constexpr size_t kKelvanServiceCount = 18;

// The platform's seven thread priority levels.
enum TzoThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Font styles of a text object; TFontStyles holds bit (1 << style) for each member.
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = uint8_t;
[[nodiscard]] constexpr TFontStyles FontStyleBit(TFontStyle style) noexcept {
  return static_cast<TFontStyles>(1U << style);
}

// ---- simple types ----

// Record and node identifiers: 8-bit text of at most kIdTypeMaxLength characters (CreateId makes 32
// upper-case hexadecimal digits). Use ToIdType where a longer text must be cut to that length.
using TIdType = AnsiString;
inline constexpr size_t kIdTypeMaxLength = 32;
[[nodiscard]] inline TIdType ToIdType(AnsiStringView text) {
  return TIdType(text.substr(0, kIdTypeMaxLength));
}

using TStringArray = std::vector<String>;
using TWideStringArray = std::vector<String>;

// ---- records ----

// The platform rectangle: four edges in whole units.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// A zone in page-relative units.
struct TRelRect {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  double Width = 0;
  double Height = 0;
  friend bool operator==(const TRelRect&, const TRelRect&) = default;
};

// A zone in whole units.
struct TAdvRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TAdvRect&, const TAdvRect&) = default;
};

// One recognised zone.
struct TzoSCOZone {
  int32_t Page = 0;
  TRect Rect;
  String Text;
};
using TzoSCOZones = std::vector<TzoSCOZone>;

// A four-part version number.
struct TzoVersion {
  uint32_t Major = 0;
  uint32_t Minor = 0;
  uint32_t Revision = 0;
  uint32_t Build = 0;
  friend bool operator==(const TzoVersion&, const TzoVersion&) = default;
};

// One alternative reading of a recognised value.
struct TzoAlternativeValue {
  String Value;
  Variant VarValue;
  TVarType VarType = kVarEmpty;
  double Confidence = 0;
  TRelRect Zone;
  int32_t Page = 0;
};
using TzoAlternativeValues = std::vector<TzoAlternativeValue>;

// One recognised metadata field.
struct TzoMetaField {
  String IntField;  // internal field name
  String ExtField;  // external field name
  String Value;
  Variant VarValue;
  TVarType VarType = kVarEmpty;
  double Confidence = 0;
  TRelRect Zone;
  int32_t Page = 0;
  TzoAlternativeValues Alternatives;
};
using TzoMetaData = std::vector<TzoMetaField>;

// One column of recognised table data.
struct TzoMetaTableDataHeaderField {
  String Name;
  String ExtName;
  TVarType VarType = kVarEmpty;
};
using TzoMetaTableDataHeader = std::vector<TzoMetaTableDataHeaderField>;

// One cell of recognised table data.
struct TzoMetaTableDataColumnField {
  Variant Value;
  double Confidence = 0;
  TRelRect Zone;
  int32_t Page = 0;
};
using TzoMetaTableDataColumn = std::vector<TzoMetaTableDataColumnField>;

// One row of recognised table data.
struct TzoMetaTableDataRow {
  TzoMetaTableDataColumn Columns;
  double Confidence = 0;
  TRelRect Zone;
  int32_t Page = 0;
};
using TzoMetaTableDataRows = std::vector<TzoMetaTableDataRow>;

// Recognised table data.
struct TzoMetaTableData {
  TzoMetaTableDataHeader Header;
  TzoMetaTableDataRows Rows;
};

// One decoded URL parameter.
struct TzoUrlParam {
  String Param;         // the name
  String Value;         // the decoded value
  AnsiString RawValue;  // the value as received
  TzoEncoding Encoding = zoENC_None;
};
using TzoUrlParams = std::vector<TzoUrlParam>;

// One name/value pair; a TzoKeyValueList keeps insertion order.
struct TzoKeyValue {
  String Key;
  String Value;
  friend bool operator==(const TzoKeyValue&, const TzoKeyValue&) = default;
};
using TzoKeyValueList = std::vector<TzoKeyValue>;

// One index value of a document; VarType is the code the value is meant to have.
struct TzoDocumentField {
  String Name;
  Variant Value;
  TVarType VarType = kVarEmpty;
  double Confidence = 0;
  int32_t Page = 0;
  TRelRect Zone;
};
using TzoDocumentFields = std::vector<TzoDocumentField>;

// One content part of a document; a slot whose Active is false may be reused.
struct TzoDocumentBlob {
  bool Active = false;
  String Name;
  String FileName;    // the file holding the content
  AnsiString Data;    // the content when it is held in memory
  uint32_t Size = 0;  // bytes
  TzoDataOrigin Origin = zoDO_Database;
  String Extension;  // upper-cased file extension
  String MimeType;
  String DocType;
  uint16_t Attributes = 0;
};
using TzoDocumentBlobs = std::vector<TzoDocumentBlob>;

// The texts of a version resource.
struct TzoFileInfo {
  String CompanyName;
  String FileDescription;
  String FileVersion;
  String InternalName;
  String LegalCopyright;
  String LegalTrademarks;
  String OriginalFilename;
  String ProductName;
  String ProductVersion;
  String Comment;
  friend bool operator==(const TzoFileInfo&, const TzoFileInfo&) = default;
};

// One parsed IP address.
struct TzoIPAddress {
  String Address;
  TzoIPType IPType = zoIPv4;
  std::vector<int32_t> OctetArray;  // the numeric parts
};
using TzoIPRanges = std::vector<TzoIPAddress>;

// One recognised text object of a page.
struct TzoTextObjectW {
  bool Active = false;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  double XCenter = 0;
  double YCenter = 0;
  String Text;
  int32_t CWidth = 0;
  double FontSize = 0;
  AnsiString Font;  // font name
  String FormatedText;
  TFontStyles Style = 0;
  double CharSpacing = 0;
  double WordSpacing = 0;
  double FontScaling = 0;
  bool Numeric = false;
  double Confidence = 0;
};
using TzoTextObjectsW = std::vector<TzoTextObjectW>;

// The text objects of one page.
struct TzoTextObjectsPage {
  TzoTextObjectsW Zones;
  int32_t Width = 0;
  int32_t Height = 0;
  float XRes = 0;  // resolution
  float YRes = 0;
};
using TzoTextObjectsPages = std::vector<TzoTextObjectsPage>;

// ---- engine library entry points ----
// An engine library exports one request function: (code, zero-terminated data buffer, buffer size,
// zero-terminated message buffer) -> result. The A forms take 8-bit buffers, the W forms UTF-16
// buffers. The STDCALL names are kept for libraries that declare that form; on this platform both
// forms use the one calling convention, and TEngineDllInterfaceType records which one a library uses.
extern "C" {
typedef int32_t (*TAEngineFunc)(int32_t fCode, char* fData, int32_t fSize, char* Msg);
typedef int32_t (*TASTDCALLEngineFunc)(int32_t fCode, char* fData, int32_t fSize, char* Msg);
typedef int32_t (*TWEngineFunc)(int32_t fCode, char16_t* fData, int32_t fSize, char16_t* Msg);
typedef int32_t (*TWSTDCALLEngineFunc)(int32_t fCode, char16_t* fData, int32_t fSize, char16_t* Msg);
}

}  // namespace zo
