// zoScriptFunctionsFiles.cpp: the script functions that read and write files, test, create, copy, move
// and delete files and folders, split paths, list files and folders, zip, hash and checksum files
// (engines).
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/zoScriptFunctions.h"
#include "foundation/system/zoCRC.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoStringCore.h"
#include "imaging/zoGraphics.h"

namespace zo {

namespace {

using platform::ScriptMachine;
using K = platform::ScriptTypeKind;

// Only the forward slash separates path parts; a backslash stays part of a name.
constexpr char16_t kPathDelimiter = u'/';
// GetFreeFileName's tries, as every caller of the family passes them.
constexpr uint32_t kFreeNameTries = 99999999;
// Every attribute (the script constant FAANYFILE).
constexpr int32_t kFaAnyFile = 511;

// ---- path parts (the runtime's forms) ----

size_t NameStart(StringView fileName) {
  // For "a/b/c.txt" the name starts at 4; for "c.txt" at 0; for "a/" at 2, which leaves the name
  // empty.
  const size_t slash = fileName.rfind(kPathDelimiter);
  return slash == StringView::npos ? 0 : slash + 1;
}

// The path keeps its trailing slash: "a/b/c.txt" gives "a/b/".
String ExtractFilePath(StringView fileName) { return String(fileName.substr(0, NameStart(fileName))); }
String ExtractFileName(StringView fileName) { return String(fileName.substr(NameStart(fileName))); }

String ExtractFileExt(StringView fileName) {
  // Only the name part is searched, so "a.d/file" has no extension.
  const StringView name = fileName.substr(NameStart(fileName));
  const size_t dot = name.rfind(u'.');
  // The dot is kept and only the last one counts: "x.tar.gz" gives ".gz", and ".profile" gives
  // ".profile".
  return dot == StringView::npos ? String() : String(name.substr(dot));
}

// ---- copies and moves ----

// One file, or every file of a mask with "*"; a destination without a name part takes the source's.
int32_t CopyOrMove(const ScriptMachine& m, bool move) {
  // Argument 0 is the source and argument 1 the destination.
  const String source = m.GetInputArgAsWideString(0);
  String destination = m.GetInputArgAsWideString(1);
  // A source holding "*" is treated as a mask. Only this branch reads the third argument
  // (subfolders), and it returns the library's own result rather than 1 or 0.
  if (source.find(u'*') != String::npos) {
    const bool subFolders = m.GetInputArgAsBoolean(2);
    return move ? TzoFiles::MoveFile32(source, destination, subFolders, false, false)
                : TzoFiles::CopyFile32(source, destination, subFolders);
  }
  // A name part that is empty or only blanks takes the source's name: source "in/a.txt" with
  // destination "out/" becomes "out/a.txt".
  if (strings_detail::TrimView(StringView(ExtractFileName(destination))).empty()) {
    destination = ExtractFilePath(destination) + ExtractFileName(source);
  }
  const bool done = move ? TzoFiles::MoveFile32(source, destination)
                         : TzoFiles::CopyFile32(source, destination, static_cast<uint32_t>(0));
  // A single file gives 1 when the copy or move succeeds and 0 when it fails.
  return done ? 1 : 0;
}

// ---- attributes ----

// The Windows error code a script expects for a failed attribute change.
int32_t WindowsErrorOf(int error) noexcept {
  // Any errno not listed here is reported as 5.
  switch (error) {
    case ENOENT:
      return 2;  // file not found
    case ENOTDIR:
      return 3;  // path not found
    case ENAMETOOLONG:
      return 206;  // file name too long
    default:
      return 5;  // access denied
  }
}

// Only the read-only bit of attributes is applied; all other bits are ignored. The result is 0 on
// success, otherwise a Windows error code taken from errno right after the failed call.
int32_t SetFileAttribute(const String& fileName, int32_t attributes) {
  if (posix::SetReadOnly(StringToUtf8(fileName),
                         (static_cast<uint32_t>(attributes) & posix::kAttrReadOnly) != 0)) {
    return 0;
  }
  return WindowsErrorOf(errno);
}

// ---- listings ----

// The entries as a variant array of texts, bounds 0 to count - 1, sorted case-insensitively in the
// locale's order; the empty variant when there are none.
Variant SortedArray(TStringList& list) {
  // An empty list gives the empty variant, not an array with no elements.
  if (list.Count() == 0) return {};
  list.Sort();
  std::vector<Variant> items;
  items.reserve(static_cast<size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) items.emplace_back(list.Get(i));
  // The array's bounds run from 0 to count - 1.
  return Variant::Array(kVarVariant, std::move(items));
}

// Fills a list with fill and hands it to the script's variable at position 3, also when fill raised
// (the exception then goes on to the script); the count of entries.
template <class Fill>
int32_t ListInto(ScriptMachine& m, Fill fill) {
  TStringList list;
  try {
    // Entries added before fill raises stay in the list and are still handed to the script.
    fill(list);
  } catch (...) {
    m.SetInputArg(3, SortedArray(list));
    throw;
  }
  m.SetInputArg(3, SortedArray(list));
  // The count is taken from the list, not from fill's own result.
  return list.Count();
}

// ---- definitions by group ----

void DefineContents(platform::Scripter& s) {
  // Both names register the same function. The loader's success flag is dropped, so the script
  // gets the data as the loader left it.
  for (const char16_t* name : {u"ReadFileToString", u"LoadFileToString"}) {
    s.DefineMethod(name, 1, K::tkString, [](ScriptMachine& m) {
      AnsiString data;
      (void)TzoFiles::LoadFileToString(m.GetInputArgAsWideString(0), data);
      m.ReturnOutputArg(Variant::Ansi(data));
    });
  }
  // Two names for one save; the result is SaveStringToFile's success flag.
  for (const char16_t* name : {u"WriteStringToFile", u"SaveStringToFile"}) {
    s.DefineMethod(name, 2, K::tkEnumeration, [](ScriptMachine& m) {
      m.ReturnOutputArg(TzoFiles::SaveStringToFile(m.GetInputArgAsWideString(0), m.GetInputArgAsString(1)));
    });
  }
  // Saves without checking the written file: three arguments leave no place for the check flag.
  s.DefineMethod(u"SaveStringToFile2", 3, K::tkEnumeration, [](ScriptMachine& m) {
    // The MD5 is computed from the same text that is written and passed to SaveStringToFile
    // alongside it; argument 2 is the Boolean passed on to the save.
    const AnsiString data = m.GetInputArgAsString(1);
    const AnsiString md5 = TzoMD5::GetMD5FromString(data);
    m.ReturnOutputArg(TzoFiles::SaveStringToFile(m.GetInputArgAsWideString(0), data,
                                                 m.GetInputArgAsBoolean(2), false, md5));
  });
  s.DefineMethod(u"AddFileToZip", 2, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::AddFileToZip(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1)));
  });
  s.DefineMethod(u"GenerateFileHash", 1, K::tkString, [](ScriptMachine& m) {
    // The file is opened for reading with writes by others denied while the hash is taken.
    m.ReturnOutputArg(
        Variant::Ansi(TzoMD5::GetMD5FromFile(m.GetInputArgAsWideString(0), kOpenReadShareDenyWrite)));
  });
  s.DefineMethod(u"GenerateFileCRC", 1, K::tkInt64, [](ScriptMachine& m) {
    // The CRC is returned as an unsigned 32-bit value under a 64-bit kind, so values of 2^31 and
    // above stay positive.
    m.ReturnOutputArg(Variant::UInt32(TzoCRC::GetFromFile(m.GetInputArgAsWideString(0))));
  });
  s.DefineMethod(u"CompareFile", 2, K::tkEnumeration, [](ScriptMachine& m) {
    // Any std::exception while comparing makes the files count as different.
    bool same = false;
    try {
      same = TzoFiles::CompareFile(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1));
    } catch (const std::exception&) {
      same = false;
    }
    m.ReturnOutputArg(same);
  });
}

void DefineTests(platform::Scripter& s) {
  s.DefineMethod(u"FileExists", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::FileExists(m.GetInputArgAsWideString(0)));
  });
  s.DefineMethod(u"PathExists", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::PathExists(m.GetInputArgAsWideString(0)));
  });
  s.DefineMethod(u"GetFileAgeInMinutes", 1, K::tkInteger, [](ScriptMachine& m) {
    // -1 stands for an age that could not be read, including when the lookup raised.
    int64_t age = -1;
    try {
      age = TzoFiles::GetFileAgeInMinutes(m.GetInputArgAsWideString(0));
    } catch (const std::exception&) {
      age = -1;
    }
    m.ReturnOutputArg(Variant::Int64(age));
  });
  s.DefineMethod(u"FileInUse", 1, K::tkEnumeration, [](ScriptMachine& m) {
    // A file that cannot be checked counts as in use.
    bool inUse = true;
    try {
      inUse = TzoFiles::FileIsInUse(m.GetInputArgAsWideString(0));
    } catch (const std::exception&) {
      inUse = true;
    }
    m.ReturnOutputArg(inUse);
  });
  s.DefineMethod(u"GetFileSize", 1, K::tkVariant, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Int64(TzoFiles::GetSizeOfFile(m.GetInputArgAsWideString(0))));
  });
  s.DefineMethod(u"SetFileAttribute", 2, K::tkInteger, [](ScriptMachine& m) {
    m.ReturnOutputArg(SetFileAttribute(m.GetInputArgAsWideString(0), m.GetInputArgAsInteger(1)));
  });
  s.DefineMethod(u"GetJpegIconFromFile", 4, K::tkEnumeration, [](ScriptMachine& m) {
    // The size in argument 2 is used for both width and height of the icon.
    const int32_t size = m.GetInputArgAsInteger(2);
    constexpr TColor kBlack = 0;
    constexpr TColor kWhite = 16777215;
    m.ReturnOutputArg(Variant(TzoGraphics::GetJpegIconFromFile(m.GetInputArgAsWideString(0),
                                                               m.GetInputArgAsWideString(1), false, kBlack, kWhite,
                                                               size, size, m.GetInputArgAsBoolean(3))));
  });
}

void DefineChanges(platform::Scripter& s) {
  s.DefineMethod(u"CreatePath", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::CreatePath(m.GetInputArgAsWideString(0), true));
  });
  s.DefineMethod(u"DeletePath", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::DeletePath(m.GetInputArgAsWideString(0), true));
  });
  s.DefineMethod(u"RenameFile", 2, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::MoveFile32(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1)));
  });
  s.DefineMethod(u"CreateFile", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::CreateBlankFile(m.GetInputArgAsWideString(0)));
  });
  s.DefineMethod(u"DeleteFile", 3, K::tkInteger, [](ScriptMachine& m) {
    // The integer argument is reinterpreted as unsigned, so a negative value becomes a large
    // count.
    m.ReturnOutputArg(TzoFiles::DeleteFile32(m.GetInputArgAsWideString(0),
                                             static_cast<uint32_t>(m.GetInputArgAsInteger(1)),
                                             m.GetInputArgAsBoolean(2), false));
  });
  // CopyFile and MoveFile differ only in the flag passed to CopyOrMove.
  s.DefineMethod(u"CopyFile", 3, K::tkInteger,
                 [](ScriptMachine& m) { m.ReturnOutputArg(CopyOrMove(m, false)); });
  s.DefineMethod(u"MoveFile", 3, K::tkInteger,
                 [](ScriptMachine& m) { m.ReturnOutputArg(CopyOrMove(m, true)); });
}

void DefineNames(platform::Scripter& s) {
  s.DefineMethod(u"ExtractFilePath", 1, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(ExtractFilePath(m.GetInputArgAsWideString(0))); });
  s.DefineMethod(u"ExtractFileName", 1, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(ExtractFileName(m.GetInputArgAsWideString(0))); });
  s.DefineMethod(u"ExtractFileExt", 1, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(ExtractFileExt(m.GetInputArgAsWideString(0))); });
  s.DefineMethod(u"CheckPathExt", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoFiles::CheckPathExt(m.GetInputArgAsWideString(0)));
  });
  s.DefineMethod(u"GetFreeFileName", 2, K::tkString, [](ScriptMachine& m) {
    // The family's usual number of tries is passed on.
    m.ReturnOutputArg(TzoFiles::GetFreeFileName(m.GetInputArgAsWideString(0), kFreeNameTries,
                                                m.GetInputArgAsWideString(1), false, false));
  });
}

void DefineListings(platform::Scripter& s) {
  s.DefineMethod(u"GetFileList", 4, K::tkInteger, [](ScriptMachine& m) {
     const String path = m.GetInputArgAsWideString(0);
     // The cast wraps negative values: -1 minutes becomes 4294967295.
     const auto minutes = static_cast<uint32_t>(m.GetInputArgAsInteger(1));
     // Only the low 8 bits select the file age, so 256 acts as 0.
     const auto age = static_cast<TFileAge>(static_cast<uint8_t>(m.GetInputArgAsInteger(2)));
     // The sorted list goes into argument 3, which the registration marks as a variable argument;
     // the count is the result. The list function's own return value is dropped.
     m.ReturnOutputArg(ListInto(m, [&](TStringList& list) {
       (void)TzoFiles::GetFileListByFileAgeInMinutes(path, minutes, list, age, kFaAnyFile, 0);
     }));
   }).SetVarArgs(3);
  s.DefineMethod(u"GetPathList", 4, K::tkInteger, [](ScriptMachine& m) {
     const String root = m.GetInputArgAsWideString(0);
     const bool addRoot = m.GetInputArgAsBoolean(1), recursive = m.GetInputArgAsBoolean(2);
     // The root and both flags are read before the list is filled; the sorted folders go into
     // argument 3, and the count is returned.
     m.ReturnOutputArg(ListInto(
         m, [&](TStringList& list) { (void)TzoFiles::GetPathList(root, list, addRoot, recursive); }));
   }).SetVarArgs(3);
}

}  // namespace

// Each group adds its own functions to Target; the groups are independent of one another.
void DefineFileScriptFunctions(platform::Scripter& Target) {
  DefineContents(Target);
  DefineTests(Target);
  DefineChanges(Target);
  DefineNames(Target);
  DefineListings(Target);
}

}  // namespace zo
