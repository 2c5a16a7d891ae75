// zoScriptStringList.cpp: TStrings and TStringList for scripts, over the foundation's string list
// (platform/script). Index, sorted-list and duplicate errors are checked here so scripts see the
// runtime library's messages; StrictDelimiter is read and written here too.
#include <memory>

#include "foundation/text/zoAnsiStringList.h"
#include "platform/script/zoScriptClassTable.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptStmtNodes.h"

namespace zo::platform::script {

namespace {

// A script object that holds the list along with a StrictDelimiter flag, which the list itself
// does not have; only the Create constructor below builds it.
class StringListObject final : public ScriptObject {
 public:
  explicit StringListObject(const ScriptClass& cls) : ScriptObject(cls) {}
  TStringList list;
  bool strictDelimiter = false;

 protected:
  // The list is emptied when the script object is destroyed.
  void OnDestroy() noexcept override { list.Clear(); }
};

using K = ScriptTypeKind;

// The cast is unchecked, so every self passed to these members must be a StringListObject.
TStringList& ListOf(ScriptObject& self) { return static_cast<StringListObject&>(self).list; }

// Every list error is raised under the string-list error class with the message given.
[[noreturn]] void ListError(std::string_view message) { RaiseRuntime(kClassStringListError, message); }

// Accepts 0 <= index < limit. The limit is Count for reads and writes but Count+1 for Insert, so
// with 3 items Insert accepts 0..3 and Delete accepts 0..2.
int32_t CheckedIndex(const TStringList& list, int32_t index, int32_t limit) {
  if (index < 0 || index >= limit) ListError(ListIndexError(index));
  (void)list;
  return index;
}

// The index comes from argument 0 and is checked against Count.
int32_t ItemIndex(const TStringList& list, const ScriptMachine& m) {
  return CheckedIndex(list, m.GetInputArgAsInteger(0), list.Count());
}

// Sorted lists reject operations that put an item at a chosen position: Insert, Exchange and
// writes to Strings.
void CheckUnsorted(const TStringList& list) {
  if (list.Sorted()) ListError(kMsgSortedListError);
}

void Add(TStringList& list, const String& s, ScriptMachine& m) {
  // The duplicate error is raised here only for a sorted list in dupError mode that already holds
  // the string; other modes are left to the list's Add, whose result index is returned.
  if (list.Sorted() && list.Duplicates() == dupError && list.IndexOf(s) >= 0) ListError(kMsgDuplicateString);
  m.ReturnOutputArg(Variant::Int32(list.Add(s)));
}

String DelimitedStrict(const TStringList& list) {
  const char16_t delimiter = list.Delimiter();
  const char16_t quote = list.QuoteChar();
  // A single empty item is written as two quote characters, so the text does not read back as an
  // empty list.
  if (list.Count() == 1 && list.Get(0).empty()) return String(2, quote);
  String out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (i > 0) out.push_back(delimiter);
    const String& s = list.Get(i);
    // Items holding no delimiter, quote or NUL are written bare; any other item is quoted with its
    // quotes doubled, so the items a,b and c give "a,b",c.
    if (s.find(delimiter) == String::npos && s.find(quote) == String::npos && s.find(u'\0') == String::npos) {
      out += s;
      continue;
    }
    out.push_back(quote);
    for (const char16_t c : s) {
      out.push_back(c);
      if (c == quote) out.push_back(c);
    }
    out.push_back(quote);
  }
  return out;
}

// Items split at each delimiter only; a quoted item may hold delimiters and doubled quotes.
void SetDelimitedStrict(TStringList& list, StringView text) {
  const char16_t delimiter = list.Delimiter();
  const char16_t quote = list.QuoteChar();
  // The whole list is rebuilt inside one update, which update.End closes.
  TStringsUpdate update(list);
  list.Clear();
  size_t p = 0;
  while (p < text.size()) {
    String item;
    // In a quoted item a doubled quote adds one quote and a single quote closes the item; anything
    // after the closing quote up to the next delimiter is dropped, so "a""b"x,c gives a"b and c.
    if (text[p] == quote) {
      for (++p; p < text.size(); ++p) {
        if (text[p] == quote) {
          if (p + 1 < text.size() && text[p + 1] == quote) {
            item.push_back(quote);
            ++p;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p]);
      }
      while (p < text.size() && text[p] != delimiter) ++p;
    } else {
      // Unquoted items run to the next delimiter with spaces kept, since only the delimiter
      // splits.
      const size_t start = p;
      while (p < text.size() && text[p] != delimiter) ++p;
      item = String(text.substr(start, p - start));
    }
    list.Add(std::move(item));
    // A delimiter at the very end adds an empty last item, so "a," gives a and an empty string;
    // empty text leaves the list empty.
    if (p < text.size() && text[p] == delimiter) {
      ++p;
      if (p == text.size()) list.Add(String());
    }
  }
  update.End();
}

// An empty argument sets the character to NUL.
char16_t FirstChar(const String& s) { return s.empty() ? u'\0' : s.front(); }

void DefineItems(ScriptClass& c) {
  c.DefineMethod(u"Add", 1, K::tkInteger, [](ScriptObject& self, ScriptMachine& m) { Add(ListOf(self), m.GetInputArgAsWideString(0), m); });
  // Append shares Add's checks but is declared with no result type.
  c.DefineMethod(u"Append", 1, K::tkNone, [](ScriptObject& self, ScriptMachine& m) { Add(ListOf(self), m.GetInputArgAsWideString(0), m); });
  c.DefineMethod(u"Insert", 2, K::tkNone, [](ScriptObject& self, ScriptMachine& m) {
    TStringList& list = ListOf(self);
    CheckUnsorted(list);
    // The sorted check comes first, then the index is checked against Count+1.
    list.Insert(CheckedIndex(list, m.GetInputArgAsInteger(0), list.Count() + 1), m.GetInputArgAsWideString(1));
  });
  c.DefineMethod(u"Delete", 1, K::tkNone, [](ScriptObject& self, ScriptMachine& m) {
    TStringList& list = ListOf(self);
    list.Delete(ItemIndex(list, m));
  });
  c.DefineMethod(u"Clear", 0, K::tkNone, [](ScriptObject& self, ScriptMachine&) { ListOf(self).Clear(); });
  c.DefineMethod(u"Exchange", 2, K::tkNone, [](ScriptObject& self, ScriptMachine& m) {
    TStringList& list = ListOf(self);
    CheckUnsorted(list);
    list.Exchange(CheckedIndex(list, m.GetInputArgAsInteger(0), list.Count()), CheckedIndex(list, m.GetInputArgAsInteger(1), list.Count()));
  });
  c.DefineMethod(u"IndexOf", 1, K::tkInteger, [](ScriptObject& self, ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Int32(ListOf(self).IndexOf(m.GetInputArgAsWideString(0))));
  });
  c.DefineMethod(u"IndexOfName", 1, K::tkInteger, [](ScriptObject& self, ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Int32(ListOf(self).IndexOfName(m.GetInputArgAsWideString(0))));
  });
  c.DefineMethod(u"BeginUpdate", 0, K::tkNone, [](ScriptObject& self, ScriptMachine&) { ListOf(self).BeginUpdate(); });
  c.DefineMethod(u"EndUpdate", 0, K::tkNone, [](ScriptObject& self, ScriptMachine&) { ListOf(self).EndUpdate(); });
  c.DefineProperty(u"Count", K::tkInteger, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant::Int32(ListOf(self).Count())); });
  // Strings takes one index argument. The getter reads the index from argument 0, and the setter
  // takes the index from argument 0 and the value from argument 1; as the default property, it is
  // what list[i] reaches.
  c.DefineProperty(
      u"Strings", K::tkWString,
      [](ScriptObject& self, ScriptMachine& m) {
        const TStringList& list = ListOf(self);
        m.ReturnOutputArg(Variant(list.Get(ItemIndex(list, m))));
      },
      [](ScriptObject& self, ScriptMachine& m) {
        TStringList& list = ListOf(self);
        const int32_t index = ItemIndex(list, m);
        // The index is checked before the sorted check, so a bad index reports an index error even
        // on a sorted list.
        CheckUnsorted(list);
        list.Put(index, m.GetInputArgAsWideString(1));
      },
      1);
  c.SetDefaultProperty(u"Strings");
}

void DefineTexts(ScriptClass& c) {
  c.DefineProperty(
      u"Text", K::tkWString, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(ListOf(self).Text())); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetText(m.GetInputArgAsWideString(0)); });
  c.DefineProperty(
      u"CommaText", K::tkWString, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(ListOf(self).CommaText())); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetCommaText(m.GetInputArgAsWideString(0)); });
  c.DefineProperty(
      u"Delimiter", K::tkWString, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(String(1, ListOf(self).Delimiter()))); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetDelimiter(FirstChar(m.GetInputArgAsWideString(0))); });
  c.DefineProperty(
      u"QuoteChar", K::tkWString, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(String(1, ListOf(self).QuoteChar()))); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetQuoteChar(FirstChar(m.GetInputArgAsWideString(0))); });
  c.DefineProperty(
      u"NameValueSeparator", K::tkWString,
      [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(String(1, ListOf(self).NameValueSeparator()))); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetNameValueSeparator(FirstChar(m.GetInputArgAsWideString(0))); });
  // The flag lives on the script object, and in this file only DelimitedText reads it.
  c.DefineProperty(
      u"StrictDelimiter", K::tkEnumeration,
      [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(static_cast<StringListObject&>(self).strictDelimiter)); },
      [](ScriptObject& self, ScriptMachine& m) { static_cast<StringListObject&>(self).strictDelimiter = m.GetInputArgAsBoolean(0); });
  c.DefineProperty(
      u"DelimitedText", K::tkWString,
      [](ScriptObject& self, ScriptMachine& m) {
        const auto& o = static_cast<StringListObject&>(self);
        // With StrictDelimiter set, text is written by DelimitedStrict and read by
        // SetDelimitedStrict; otherwise the list's own delimited-text routines are used.
        m.ReturnOutputArg(Variant(o.strictDelimiter ? DelimitedStrict(o.list) : o.list.DelimitedText()));
      },
      [](ScriptObject& self, ScriptMachine& m) {
        auto& o = static_cast<StringListObject&>(self);
        if (o.strictDelimiter) {
          SetDelimitedStrict(o.list, m.GetInputArgAsWideString(0));
        } else {
          o.list.SetDelimitedText(m.GetInputArgAsWideString(0));
        }
      });
}

void DefineNamesAndValues(ScriptClass& c) {
  c.DefineProperty(
      u"Names", K::tkWString,
      [](ScriptObject& self, ScriptMachine& m) {
        // Names is read-only, and its index is checked against Count.
        const TStringList& list = ListOf(self);
        m.ReturnOutputArg(Variant(list.Names(ItemIndex(list, m))));
      },
      {}, 1);
  c.DefineProperty(
      u"Values", K::tkWString,
      [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(ListOf(self).Values(m.GetInputArgAsWideString(0)))); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetValue(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1)); }, 1);
  c.DefineProperty(
      u"ValueFromIndex", K::tkWString,
      [](ScriptObject& self, ScriptMachine& m) {
        const TStringList& list = ListOf(self);
        const int32_t index = m.GetInputArgAsInteger(0);
        // A negative index returns an empty string without an error; any other index must be below
        // Count.
        m.ReturnOutputArg(Variant(index < 0 ? String() : list.ValueFromIndex(CheckedIndex(list, index, list.Count()))));
      },
      [](ScriptObject& self, ScriptMachine& m) {
        TStringList& list = ListOf(self);
        const int32_t index = m.GetInputArgAsInteger(0);
        // Only non-negative indices are checked here; a negative one goes to SetValueFromIndex as
        // it is.
        if (index >= 0) CheckedIndex(list, index, list.Count());
        list.SetValueFromIndex(index, m.GetInputArgAsWideString(1));
      },
      1);
}

void DefineSorting(ScriptClass& c) {
  c.DefineMethod(u"Sort", 0, K::tkNone, [](ScriptObject& self, ScriptMachine&) { ListOf(self).Sort(); });
  c.DefineProperty(
      u"Sorted", K::tkEnumeration, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(ListOf(self).Sorted())); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetSorted(m.GetInputArgAsBoolean(0)); });
  c.DefineProperty(
      u"CaseSensitive", K::tkEnumeration, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant(ListOf(self).CaseSensitive())); },
      [](ScriptObject& self, ScriptMachine& m) { ListOf(self).SetCaseSensitive(m.GetInputArgAsBoolean(0)); });
  c.DefineProperty(
      u"Duplicates", K::tkVariant,
      [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant::Int32(ListOf(self).Duplicates())); },
      [](ScriptObject& self, ScriptMachine& m) {
        const int32_t v = m.GetInputArgAsInteger(0);
        // Integers outside dupIgnore..dupError raise a range error before the list sees them.
        if (v < dupIgnore || v > dupError) RaiseRuntime(kClassRangeError, kMsgRangeError);
        ListOf(self).SetDuplicates(static_cast<TDuplicates>(v));
      });
}

}  // namespace

void DefineStringListMembers(ScriptClass& strings, ScriptClass& stringList) {
  // Item, text and name/value members go on the strings class, while the constructor and the
  // sorting members go on stringList alone.
  DefineItems(strings);
  DefineTexts(strings);
  DefineNamesAndValues(strings);
  stringList.DefineConstructor(u"Create", 0, [](const ScriptClass& cls, ScriptMachine&) {
    return std::make_unique<StringListObject>(cls);
  });
  DefineSorting(stringList);
}

std::vector<String> StringListItems(const ScriptObject& list) {
  std::vector<String> items;
  // Objects that are not string lists yield no items, so a for-in over them runs no passes;
  // otherwise each string is copied in order.
  if (const auto* o = dynamic_cast<const StringListObject*>(&list)) {
    for (int32_t i = 0; i < o->list.Count(); ++i) items.push_back(o->list.Get(i));
  }
  return items;
}

}  // namespace zo::platform::script
