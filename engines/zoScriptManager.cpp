// zoScriptManager.cpp: the common script function library: its families, constants and HTTPTIMEOUT
// (engines). The integer constants carry the small variant types scripts see through VarType.
#include "engines/zoScriptManager.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "engines/zoScriptFunctions.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// Atomic, so reading and changing the time-out needs no lock.
std::atomic<int32_t> HTTPTIMEOUT{kDefaultHttpTimeout};

namespace {

// A braced list of name and value pairs; each value is converted to T, which fixes the variant
// type a script sees.
template <typename T>
using Constants = std::initializer_list<std::pair<const char16_t*, T>>;

// Adds each name with its value stored as a variant of type T.
template <typename T>
void AddConstants(platform::Scripter& s, Constants<T> constants) {
  // Variant(value) takes its type from T, so the same number added as uint8_t or as int8_t reaches
  // scripts with different variant types.
  for (const auto& [name, value] : constants) s.AddConstant(name, Variant(value));
}

// These five root ids are the only ones InternalHKeyToRoot accepts, so a change here must be
// matched there and in RootOrHandle.
void AddRegistryAndLineConstants(platform::Scripter& s) {
  AddConstants<uint8_t>(s, {{u"HKEY_CLASSES_ROOT", 1},
                            {u"HKEY_LOCAL_MACHINE", 2},
                            {u"HKEY_CURRENT_USER", 4},
                            {u"HKEY_USERS", 8},
                            {u"HKEY_CURRENT_CONFIG", 15}});
  // LFCR and CRLF both hold carriage return followed by line feed.
  AddConstants<String>(
      s, {{u"LFCR", u"\r\n"}, {u"CRLF", u"\r\n"}, {u"LF", u"\n"}, {u"CR", u"\r"}, {u"BR", u"<br>"}});
}

void AddWindowAndFileConstants(platform::Scripter& s) {
  // SW_ values serve as the window state argument of Execute and ShellExecuteExt. FA values are
  // single-bit file attributes.
  AddConstants<uint8_t>(s, {{u"SW_SHOW", 5},
                            {u"SW_HIDE", 0},
                            {u"SW_MAXIMIZE", 3},
                            {u"SW_MINIMIZE", 6},
                            {u"SW_RESTORE", 9},
                            {u"SW_SHOWDEFAULT", 10},
                            {u"SW_SHOWMINIMIZED", 2},
                            {u"SW_SHOWNA", 8},
                            {u"SW_SHOWNOACTIVATE", 4},
                            {u"SW_SHOWNORMAL", 1},
                            {u"FAREADONLY", 1},
                            {u"FAHIDDEN", 2},
                            {u"FASYSFILE", 4},
                            {u"FAVOLUMEID", 8},
                            {u"FADIRECTORY", 16},
                            {u"FAARCHIVE", 32}});
  // 511 does not fit in a byte, so this constant gets a 16-bit variant type.
  AddConstants<uint16_t>(s, {{u"FAANYFILE", 511}});
  AddConstants<uint8_t>(s, {{u"FAOLDER", 1}, {u"FAYOUNGER", 0}});
}

// The formats as they stand when Init runs; later changes of the settings do not reach the scripter.
void AddFormatConstants(platform::Scripter& s) {
  // Read once here; each format is narrowed to a byte string before it is stored.
  const auto settings = FormatSettings();
  s.AddConstant(u"SHORTDATEFORMAT", Variant::Ansi(StringToAnsi(settings->ShortDateFormat)));
  s.AddConstant(u"LONGDATEFORMAT", Variant::Ansi(StringToAnsi(settings->LongDateFormat)));
  s.AddConstant(u"SHORTTIMEFORMAT", Variant::Ansi(StringToAnsi(settings->ShortTimeFormat)));
  s.AddConstant(u"LONGTIMEFORMAT", Variant::Ansi(StringToAnsi(settings->LongTimeFormat)));
  AddConstants<uint16_t>(s, {{u"MAXPATH", 4096}});
  // The rounding modes are signed bytes, unlike most integer constants here, which are unsigned.
  AddConstants<int8_t>(s, {{u"RMNEAREST", 0}, {u"RMDOWN", 1}, {u"RMUP", 2}, {u"RMTRUNCATE", 3}});
}

void AddProductConstants(platform::Scripter& s) {
  // Values are reused across groups; zoENC_None, zoQS_Import and zoQT_Export are all 0, so a
  // script cannot tell these groups apart by value.
  AddConstants<int8_t>(
      s, {{u"zoCOM_HTTPINDY", 0},  {u"zoCOM_HTTPWININET", 1}, {u"zoENC_None", 0},      {u"zoENC_Base64", 1},
          {u"zoENC_Strong", 2},    {u"zoENC_Mega", 3},        {u"zoENC_DCW", 4},       {u"zoENC_Service", 5},
          {u"zoENC_Internal", 6},  {u"zoQS_Import", 0},       {u"zoQS_Idle", 1},       {u"zoQS_Export", 2},
          {u"zoQS_Error", 3},      {u"zoQS_Warning", 4},      {u"zoQS_Processing", 5}, {u"zoQS_OnHold", 6},
          {u"zoQS_PostScript", 7}, {u"zoQS_PreScript", 8},    {u"zoQS_Unknown", 9},    {u"zoQT_Export", 0},
          {u"zoQT_Drevix", 1},     {u"zoQT_Unknown", 2},      {u"zoQT_Move", 3},       {u"zoTM_Move", 1},
          {u"zoTM_Copy", 0}});
  AddConstants<int8_t>(
      s, {{u"zoLog_Info", 0},      {u"zoLog_Error", 1},    {u"zoLog_Warning", 2}, {u"zoLog_Success", 3},
          {u"zoLog_Debug", 4},     {u"zoLog_Trace", 5},    {u"zoLog_Process", 6}, {u"zoLog_Startup", 7},
          {u"zoLog_Shutdown", 8},  {u"zoLog_Critical", 9}, {u"zoLog_Note", 10},   {u"zoLog_User", 11},
          {u"zoLog_Verify", 12},   {u"zoLog_Create", 13},  {u"zoLog_Modify", 14}, {u"zoLog_Delete", 15},
          {u"zoLog_Input", 16},    {u"zoLog_Blob", 17},    {u"zoLog_Meta", 18},   {u"zoLog_Subject", 19},
          {u"zoLog_Register", 20}, {u"zoLog_Import", 21},  {u"zoLog_Export", 22}});
  // The zoHC_ numbers skip 1, and the zoHTTPEngine_ pair repeats the zoCOM_HTTP values.
  AddConstants<int8_t>(s, {{u"zoHC_Unknown", 0},
                           {u"zoHC_Head", 2},
                           {u"zoHC_Get", 3},
                           {u"zoHC_Post", 4},
                           {u"zoHC_Delete", 5},
                           {u"zoHC_Put", 6},
                           {u"zoHC_Trace", 7},
                           {u"zoHC_Option", 8},
                           {u"zoHTTPEngine_Indy", 0},
                           {u"zoHTTPEngine_WinInet", 1}});
}

void AddNameFormatConstants(platform::Scripter& s) {
  // The WUFT_NAME_ and WUFT_ sets give the same values under two spellings; WUFT_DNSDOMAINNAME
  // appears only in the short set.
  AddConstants<uint8_t>(s, {{u"WUFT_NAME_UNKNOWN", 0},
                            {u"WUFT_NAME_FULLYQUALIFIEDDN", 1},
                            {u"WUFT_NAME_SAMCOMPATIBLE", 2},
                            {u"WUFT_NAME_DISPLAY", 3},
                            {u"WUFT_NAME_UNIQUEID", 6},
                            {u"WUFT_CNAME_ANONICAL", 7},
                            {u"WUFT_NAME_USERPRINCIPAL", 8},
                            {u"WUFT_NAME_CANONICALEX", 9},
                            {u"WUFT_NAME_SERVICEPRINCIPAL", 10},
                            {u"WUFT_UNKNOWN", 0},
                            {u"WUFT_FULLYQUALIFIEDDN", 1},
                            {u"WUFT_SAMCOMPATIBLE", 2},
                            {u"WUFT_DISPLAY", 3},
                            {u"WUFT_UNIQUEID", 6},
                            {u"WUFT_CANONICAL", 7},
                            {u"WUFT_USERPRINCIPAL", 8},
                            {u"WUFT_CANONICALEX", 9},
                            {u"WUFT_SERVICEPRINCIPAL", 10},
                            {u"WUFT_DNSDOMAINNAME", 12},
                            {u"WCFT_NETBIOS", 0},
                            {u"WCFT_DNSHOSTNAME", 1},
                            {u"WCFT_DNSDOMAIN", 2},
                            {u"WCFT_DNSFULLQUALIFIED", 3},
                            {u"WCFT_PHYSICALNETBIOS", 4},
                            {u"WCFT_PHYSICALDNSHOSTNAME", 5},
                            {u"WCFT_PHYSICALDNSDOMAIN", 6},
                            {u"WCFT_PHYSICALDNSFULLQUALIFIED", 7},
                            {u"WCFT_MAX", 8}});
}

void AddMessageBoxAndCursorConstants(platform::Scripter& s) {
  // The button-set values are the first index of DefaultButton in the system functions; for
  // example, MB_YESNO (4) is answered there with 6.
  AddConstants<uint8_t>(s, {{u"MB_ICONINFORMATION", 64},
                            {u"MB_ICONQUESTION", 32},
                            {u"MB_ICONSTOP", 16},
                            {u"MB_ICONWARNING", 48},
                            {u"MB_OK", 0},
                            {u"MB_OKCANCEL", 1},
                            {u"MB_YESNOCANCEL", 3},
                            {u"MB_YESNO", 4},
                            {u"MB_RETRYCANCEL", 5}});
  AddConstants<uint16_t>(s, {{u"MB_HELP", 16384}});
  // crHourGlass is negative, so both cursor constants use a signed 16-bit type.
  AddConstants<int16_t>(s, {{u"crHourGlass", -11}, {u"crDefault", 0}});
}

void AddVariantConstants(platform::Scripter& s) {
  // The codes scripts compare VarType results against; those up to 72 fit one byte.
  AddConstants<uint8_t>(s,
                        {{u"varEmpty", 0},    {u"varNull", 1},      {u"varSmallint", 2},  {u"varInteger", 3},
                         {u"varSingle", 4},   {u"varDouble", 5},    {u"varCurrency", 6},  {u"varDate", 7},
                         {u"varOleStr", 8},   {u"varDispatch", 9},  {u"varError", 10},    {u"varBoolean", 11},
                         {u"varVariant", 12}, {u"varUnknown", 13},  {u"varShortInt", 16}, {u"varByte", 17},
                         {u"varWord", 18},    {u"varLongWord", 19}, {u"varInt64", 20},    {u"varUInt64", 21},
                         {u"varStrArg", 72}});
  // varTypeMask keeps the low 12 bits of a type (4095 is 0xFFF). varArray (0x2000) and varByRef
  // (0x4000) are flag bits above it.
  AddConstants<uint16_t>(s, {{u"varString", 256},
                             {u"varAny", 257},
                             {u"varUString", 258},
                             {u"varTypeMask", 4095},
                             {u"varArray", 8192},
                             {u"varByRef", 16384}});
  // The vt codes are a separate numbering from the var codes, running 0 to 17 without gaps.
  AddConstants<uint8_t>(s, {{u"vtInteger", 0},
                            {u"vtBoolean", 1},
                            {u"vtChar", 2},
                            {u"vtExtended", 3},
                            {u"vtString", 4},
                            {u"vtPointer", 5},
                            {u"vtPChar", 6},
                            {u"vtObject", 7},
                            {u"vtClass", 8},
                            {u"vtWideChar", 9},
                            {u"vtPWideChar", 10},
                            {u"vtAnsiString", 11},
                            {u"vtCurrency", 12},
                            {u"vtVariant", 13},
                            {u"vtInterface", 14},
                            {u"vtWideString", 15},
                            {u"vtInt64", 16},
                            {u"vtUnicodeString", 17}});
}

}  // namespace

// Defines every function family before adding any constant. The format constants capture the
// settings as they stand during this call.
void TzoCommonScriptFunctions::Init(platform::Scripter& Target) {
  DefineFileScriptFunctions(Target);
  DefineSystemScriptFunctions(Target);
  DefineTextScriptFunctions(Target);
  DefineConversionScriptFunctions(Target);
  DefineRegistryScriptFunctions(Target);
  DefineHttpScriptFunctions(Target);

  AddRegistryAndLineConstants(Target);
  AddWindowAndFileConstants(Target);
  AddFormatConstants(Target);
  AddProductConstants(Target);
  // Unlike the names added through AddConstant, this is a variable: the HTTP read time-out that
  // scripts may change.
  Target.AddVariable(u"HTTPTIMEOUT", HTTPTIMEOUT);
  AddNameFormatConstants(Target);
  AddMessageBoxAndCursorConstants(Target);
  AddVariantConstants(Target);
}

// Turns the script root ids 1, 2, 4, 8 and 15 into registry roots. The registry script functions
// call this before they touch the registry.
HKEY TzoCommonScriptFunctions::InternalHKeyToRoot(int32_t Id) {
  switch (Id) {
    case 1:
      return HKEY_CLASSES_ROOT;
    case 2:
      return HKEY_LOCAL_MACHINE;
    case 4:
      return HKEY_CURRENT_USER;
    case 8:
      return HKEY_USERS;
    case 15:
      return HKEY_CURRENT_CONFIG;
    default:
      // Throws rather than returning a null key, so a caller never receives a root it cannot use.
      throw Exception(std::string(kMsgInvalidInternalHKeyId));
  }
}

}  // namespace zo
