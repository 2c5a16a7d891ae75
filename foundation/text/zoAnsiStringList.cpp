// zoAnsiStringList.cpp: the string lists, instantiated for AnsiString and String.
#include "foundation/text/zoAnsiStringList.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "foundation/text/zoException.h"
#include "platform/locale/zoLocale.h"

namespace zo {
namespace {

// Only lists of String strip this byte-order mark before decoding UTF-8; AnsiString lists keep
// file bytes exactly as read, mark included.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Every list error leaves through here as a zo::Exception of class kStringListErrorClass.
[[noreturn]] void RaiseListError(std::string_view message) {
  throw Exception(std::string(message), std::string(kStringListErrorClass));
}

[[noreturn]] void RaiseIndexError(int32_t index) { RaiseListError(ListIndexErrorMessage(index)); }

// Blanks and control characters, the characters that end an unquoted item (NUL included).
template <class Char>
bool IsBlank(Char c) {
  // The cast to unsigned keeps bytes above 127 out: a signed char 0xE9 is -23 and would pass "<=
  // 32", but as unsigned it is 233 and is not a blank.
  return static_cast<std::make_unsigned_t<Char>>(c) <= 32;
}

// 8-bit text seen as UTF-16 without touching the heap for the short strings lists mostly hold.
class WideText {
 public:
  // Up to 128 bytes are widened unit by unit into the inline array; longer text goes through
  // AnsiToString onto the heap. view_ points into one of the two buffers.
  explicit WideText(std::string_view bytes) {
    if (bytes.size() <= small_.size()) {
      std::transform(bytes.begin(), bytes.end(), small_.begin(), AnsiToUnit);
      view_ = std::u16string_view(small_.data(), bytes.size());
    } else {
      large_ = AnsiToString(bytes);
      view_ = large_;
    }
  }
  // Copying is deleted because view_ points into this object's own small_; a copy's view would
  // still point at the original.
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  [[nodiscard]] std::u16string_view View() const noexcept { return view_; }

 private:
  // Left uninitialised on purpose: only the first bytes.size() units are written, and only those
  // are viewed.
  std::array<char16_t, 128> small_;
  String large_;
  std::u16string_view view_;
};

// 8-bit items are widened first so both string types collate by the same platform::CompareLocale
// rules.
int32_t Collate(std::string_view a, std::string_view b, bool ignoreCase) {
  const WideText wideA(a);
  const WideText wideB(b);
  return platform::CompareLocale(wideA.View(), wideB.View(), ignoreCase);
}

int32_t Collate(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  return platform::CompareLocale(a, b, ignoreCase);
}

// Runs change inside one update bracket; the bracket is closed when change throws.
template <class S, class F>
void InUpdate(BasicStrings<S>& list, F&& change) {
  BasicUpdateGuard<S> update(list);
  change();
  update.End();
}

// The item of a delimited text that starts with the quote at pos: up to the matching closing quote, two
// quotes standing for one; an unterminated quote takes the rest. pos ends after the closing quote.
template <class S>
S ExtractQuoted(std::basic_string_view<typename S::value_type> text, size_t& pos,
                typename S::value_type quote) {
  // Worked example: for the text "a""b",c with pos at the first quote, "a" is read, the doubled
  // quote adds one quote, then "b" is read; the item is a"b and pos stops on the comma.
  S item;
  ++pos;
  while (pos < text.size()) {
    const size_t close = text.find(quote, pos);
    // An unterminated quote takes the rest of the text, and pos is set to its end.
    if (close == text.npos) {
      item.append(text.substr(pos));
      pos = text.size();
      break;
    }
    item.append(text.substr(pos, close - pos));
    if (close + 1 < text.size() && text[close + 1] == quote) {
      item.push_back(quote);
      pos = close + 2;
    } else {
      pos = close + 1;
      break;
    }
  }
  return item;
}

template <class S>
S FromFileBytes(std::string_view bytes) {
  // AnsiString items take the bytes unchanged; String items are decoded as UTF-8.
  if constexpr (std::is_same_v<S, AnsiString>) {
    return S(bytes);
  } else {
    if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
    return Utf8ToString(bytes);
  }
}

// The stream is read in 64 KiB blocks. The last, short block still counts through gcount before
// the failed read ends the loop.
std::string ReadToEnd(std::istream& in) {
  std::string bytes;
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    in.read(buffer.data(), buffer.size());
    bytes.append(buffer.data(), static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  // Only badbit counts as an error. The eofbit and failbit set by the final short read are the
  // normal end of the stream.
  if (in.bad()) throw Exception(std::string("Stream read error"), "EReadError");
  return bytes;
}

// Builds text such as: Cannot open file "name". followed by the strerror text for the errno the
// caller captured right after the failed open.
std::string FileErrorText(std::string_view what, const std::filesystem::path& fileName, int error) {
  std::string text(what);
  text.append(" \"").append(fileName.string()).append("\". ").append(std::strerror(error));
  return text;
}

}  // namespace

// The message carries the offending index in decimal.
std::string ListIndexErrorMessage(int32_t index) {
  return "Listenindex überschreitet das Maximum (" + std::to_string(index) + ")";
}

// ===== BasicStrings ========================================================================================

template <class S>
void BasicStrings<S>::Put(int32_t index, S s) {
  // The object is read before Delete so that the replaced string keeps its object at the same
  // index.
  void* const object = GetObject(index);
  Delete(index);
  InsertObject(index, std::move(s), object);
}

template <class S>
void* BasicStrings<S>::GetObject(int32_t) const {
  return nullptr;
}

template <class S>
void BasicStrings<S>::PutObject(int32_t, void*) {}

template <class S>
int32_t BasicStrings<S>::Capacity() const {
  return Count();
}

template <class S>
void BasicStrings<S>::SetCapacity(int32_t) {}

template <class S>
int32_t BasicStrings<S>::Add(S s) {
  // The new item goes to the end through Insert, so its index is the count before the call.
  const int32_t index = Count();
  Insert(index, std::move(s));
  return index;
}

template <class S>
int32_t BasicStrings<S>::AddObject(S s, void* object) {
  const int32_t index = Add(std::move(s));
  PutObject(index, object);
  return index;
}

template <class S>
void BasicStrings<S>::AddStrings(const BasicStrings& source) {
  // Worked example: ["a","b"] added to itself becomes ["a","b","a","b"]. The snapshot copies the
  // strings and object pointers once, so each item is appended exactly once.
  if (&source == this) {
    // Adding to itself would read items while they move; work from a snapshot.
    std::vector<std::pair<S, void*>> snapshot;
    snapshot.reserve(static_cast<size_t>(Count()));
    for (int32_t i = 0; i < Count(); ++i) snapshot.emplace_back(Get(i), GetObject(i));
    InUpdate(*this, [&] {
      for (auto& [s, object] : snapshot) AddObject(std::move(s), object);
    });
    return;
  }
  InUpdate(*this, [&] {
    // The source is another list, so its count is read once and cannot change while this one
    // grows.
    const int32_t count = source.Count();
    for (int32_t i = 0; i < count; ++i) AddObject(source.Get(i), source.GetObject(i));
  });
}

template <class S>
void BasicStrings<S>::InsertObject(int32_t index, S s, void* object) {
  Insert(index, std::move(s));
  PutObject(index, object);
}

template <class S>
void BasicStrings<S>::Exchange(int32_t index1, int32_t index2) {
  // string1 is copied before index1 is overwritten. Each Put is followed by PutObject, so the
  // objects move along with their strings.
  InUpdate(*this, [&] {
    void* const object1 = GetObject(index1);
    S string1 = Get(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, std::move(string1));
    PutObject(index2, object1);
  });
}

template <class S>
void BasicStrings<S>::Move(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  S s = Get(curIndex);
  void* const object = GetObject(curIndex);
  // After the delete the list is one shorter, so the new index must be below the current count.
  if (newIndex < 0 || newIndex >= Count()) RaiseIndexError(newIndex);
  InUpdate(*this, [&] {
    Delete(curIndex);
    InsertObject(newIndex, std::move(s), object);
  });
}

template <class S>
int32_t BasicStrings<S>::IndexOf(View s) const {
  // Linear search that returns the first match under CompareStrings, so the base list matches
  // regardless of case.
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    if (CompareStrings(Get(i), s) == 0) return i;
  }
  return -1;
}

template <class S>
int32_t BasicStrings<S>::IndexOfName(View name) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    const View s = Get(i);
    // The name is the text before the first separator; a line without a separator never matches.
    const size_t separator = s.find(nameValueSeparator_);
    if (separator != View::npos && CompareStrings(s.substr(0, separator), name) == 0) return i;
  }
  return -1;
}

template <class S>
int32_t BasicStrings<S>::IndexOfObject(const void* object) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

template <class S>
int32_t BasicStrings<S>::CompareStrings(View a, View b) const {
  // The base list always compares case-insensitively by locale; BasicStringList makes this depend
  // on caseSensitive_.
  return Collate(a, b, true);
}

template <class S>
S BasicStrings<S>::Names(int32_t index) const {
  const S& s = Get(index);
  const size_t separator = s.find(nameValueSeparator_);
  // Worked example: "a=b=c" gives the name "a"; a line without a separator gives an empty name.
  return separator == S::npos ? S() : s.substr(0, separator);
}

template <class S>
S BasicStrings<S>::Values(View name) const {
  // Worked example: for the line "a=b=c", the value of "a" is "b=c", because only the first
  // separator splits.
  const int32_t index = IndexOfName(name);
  if (index < 0) return S();
  // The stored name may differ in length from an equal-comparing name, so cut at its own separator.
  const S& s = Get(index);
  return s.substr(s.find(nameValueSeparator_) + 1);
}

template <class S>
void BasicStrings<S>::SetValue(View name, View value) {
  // An empty value deletes the line for that name, if there is one. Otherwise the line becomes
  // name, separator and value, spelled with the given name, and replaces the found line or is
  // appended.
  const int32_t index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  S line;
  line.reserve(name.size() + 1 + value.size());
  line.append(name).push_back(nameValueSeparator_);
  line.append(value);
  PutOrAppend(index, std::move(line));
}

template <class S>
S BasicStrings<S>::ValueFromIndex(int32_t index) const {
  if (index < 0) return S();
  const S& s = Get(index);
  const size_t separator = s.find(nameValueSeparator_);
  return separator == S::npos ? S() : s.substr(separator + 1);
}

template <class S>
void BasicStrings<S>::SetValueFromIndex(int32_t index, View value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // Worked example: with index -1 and value "x", the line "=x" is appended, since the name is
  // empty.
  S line = index >= 0 ? Names(index) : S();
  line.push_back(nameValueSeparator_);
  line.append(value);
  PutOrAppend(index, std::move(line));
}

template <class S>
void BasicStrings<S>::PutOrAppend(int32_t index, S line) {
  if (index >= 0) {
    Put(index, std::move(line));
    return;
  }
  // The count check keeps a line that Add did not create: a sorted list that ignores duplicates
  // returns the index of an existing empty line without adding one.
  const int32_t countBefore = Count();
  const int32_t added = Add(S());
  try {
    Put(added, std::move(line));
  } catch (...) {
    if (Count() > countBefore) Delete(added);
    throw;
  }
}

template <class S>
S BasicStrings<S>::Text() const {
  // Every line, the last one included, is followed by CR LF. Worked example: ["a","bc"] gives
  // "a\r\nbc\r\n", 7 units, which is the size reserved above.
  static constexpr Char kLineBreak[] = {Char('\r'), Char('\n')};
  const int32_t count = Count();
  size_t size = 0;
  for (int32_t i = 0; i < count; ++i) size += Get(i).size() + 2;
  S text;
  text.reserve(size);
  for (int32_t i = 0; i < count; ++i) text.append(Get(i)).append(kLineBreak, 2);
  return text;
}

template <class S>
void BasicStrings<S>::SetText(View text) {
  // Lines end at CR, LF or CR LF, and a final line break adds no empty line. Worked example:
  // "a\n\rb" gives "a", "" and "b", because LF then CR counts as two breaks.
  InUpdate(*this, [&] {
    Clear();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = pos;
      while (end < text.size() && text[end] != Char('\r') && text[end] != Char('\n')) ++end;
      Add(S(text.substr(pos, end - pos)));
      if (end < text.size() && text[end] == Char('\r')) ++end;
      if (end < text.size() && text[end] == Char('\n')) ++end;
      pos = end;
    }
  });
}

template <class S>
S BasicStrings<S>::JoinDelimited(Char delimiter, Char quote) const {
  const int32_t count = Count();
  // A single empty item becomes two quotes so that it reads back as one empty item; an empty list
  // gives an empty text.
  if (count == 1 && Get(0).empty()) return S(2, quote);
  S text;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) text.push_back(delimiter);
    const S& s = Get(i);
    // An item is quoted when it holds a blank, control character, the quote or the delimiter;
    // quotes inside it are doubled, so x"y becomes "x""y".
    const bool quoted =
        std::any_of(s.begin(), s.end(), [&](Char c) { return IsBlank(c) || c == quote || c == delimiter; });
    if (!quoted) {
      text.append(s);
      continue;
    }
    text.push_back(quote);
    for (const Char c : s) {
      if (c == quote) text.push_back(quote);
      text.push_back(c);
    }
    text.push_back(quote);
  }
  return text;
}

template <class S>
S BasicStrings<S>::DelimitedText() const {
  return JoinDelimited(delimiter_, quoteChar_);
}

template <class S>
void BasicStrings<S>::SetDelimitedText(View text) {
  // Blanks around items are skipped, and a blank also ends an unquoted item. Worked example: "a b"
  // gives two items, and "a,,b" gives "a", "" and "b".
  const Char delimiter = delimiter_;
  const Char quote = quoteChar_;
  InUpdate(*this, [&] {
    Clear();
    size_t pos = 0;
    const auto skipBlanks = [&] {
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
      if (text[pos] == quote) {
        Add(ExtractQuoted<S>(text, pos, quote));
      } else {
        const size_t start = pos;
        while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != delimiter) ++pos;
        Add(S(text.substr(start, pos - start)));
      }
      skipBlanks();
      if (pos < text.size() && text[pos] == delimiter) {
        // A delimiter that is the last character adds a final empty item ("a," gives "a" and "");
        // a delimiter followed only by blanks adds none.
        if (pos + 1 == text.size()) Add(S());
        ++pos;
        skipBlanks();
      }
    }
  });
}

template <class S>
S BasicStrings<S>::CommaText() const {
  return JoinDelimited(Char(','), Char('"'));
}

template <class S>
void BasicStrings<S>::SetCommaText(View text) {
  // The comma and double quote stay set on the list, so later DelimitedText calls also use them;
  // CommaText itself changes neither setting.
  delimiter_ = Char(',');
  quoteChar_ = Char('"');
  SetDelimitedText(text);
}

template <class S>
void BasicStrings<S>::BeginUpdate() {
  // SetUpdateState(true) runs while the count is still 0, and EndUpdate calls
  // SetUpdateState(false) after the count is back at 0. Nested brackets therefore notify only at
  // their outermost ends, and an extra EndUpdate is ignored.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

template <class S>
void BasicStrings<S>::EndUpdate() {
  if (updateCount_ <= 0) return;
  --updateCount_;
  if (updateCount_ == 0) SetUpdateState(false);
}

template <class S>
void BasicStrings<S>::SetUpdateState(bool) {}

template <class S>
bool BasicStrings<S>::Equals(const BasicStrings& other) const {
  const int32_t count = Count();
  if (count != other.Count()) return false;
  for (int32_t i = 0; i < count; ++i) {
    // Strings are compared exactly with !=, not by CompareStrings; objects and list settings play
    // no part.
    if (Get(i) != other.Get(i)) return false;
  }
  return true;
}

template <class S>
void BasicStrings<S>::Assign(const BasicStrings& source) {
  // Delimiter, quote and separator are taken from the source, then its items are added; the object
  // pointers are copied, not the objects they point to.
  if (&source == this) return;
  InUpdate(*this, [&] {
    Clear();
    delimiter_ = source.delimiter_;
    quoteChar_ = source.quoteChar_;
    nameValueSeparator_ = source.nameValueSeparator_;
    AddStrings(source);
  });
}

template <class S>
int32_t BasicStrings<S>::toTStrings(BasicStrings<String>& dest) const {
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (std::is_same_v<S, AnsiString>) {
      dest.Add(AnsiToString(Get(i)));
    } else {
      dest.Add(Get(i));
    }
  }
  return dest.Count();
}

template <class S>
void BasicStrings<S>::LoadFromStream(std::istream& in) {
  // The whole stream replaces the content, split into lines as SetText splits them.
  SetText(FromFileBytes<S>(ReadToEnd(in)));
}

template <class S>
void BasicStrings<S>::SaveToStream(std::ostream& out) const {
  // String lists are written as UTF-8 without a byte-order mark, with CR LF after each line.
  const S text = Text();
  if constexpr (std::is_same_v<S, AnsiString>) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  } else {
    const std::string utf8 = StringToUtf8(text);
    out.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
  }
  if (!out) throw Exception(std::string("Stream write error"), "EWriteError");
}

template <class S>
void BasicStrings<S>::LoadFromFile(const std::filesystem::path& fileName) {
  // Binary mode passes CR LF bytes through unchanged, so SetText sees the line breaks as stored.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Exception(FileErrorText("Cannot open file", fileName, errno), "EFOpenError");
  LoadFromStream(in);
}

template <class S>
void BasicStrings<S>::SaveToFile(const std::filesystem::path& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) throw Exception(FileErrorText("Cannot create file", fileName, errno), "EFCreateError");
  SaveToStream(out);
  // Closing flushes the buffered bytes, so a failure that shows only at close still raises a write
  // error.
  out.close();
  if (!out) throw Exception(std::string("Stream write error"), "EWriteError");
}

// ===== BasicStringList =====================================================================================

template <class S>
BasicStringList<S>::BasicStringList(BasicStringList&& other) noexcept
    : Base(std::move(other)),
      items_(std::move(other.items_)),
      capacity_(std::exchange(other.capacity_, 0)),
      sorted_(other.sorted_),
      duplicates_(other.duplicates_),
      caseSensitive_(other.caseSensitive_),
      onChange_(std::move(other.onChange_)),
      onChanging_(std::move(other.onChanging_)) {
  // A moved-from vector is only valid, not known to be empty; clearing it matches the capacity_ of
  // 0 handed back above.
  other.items_.clear();
}

template <class S>
BasicStringList<S>& BasicStringList<S>::operator=(BasicStringList&& other) noexcept {
  if (&other == this) return *this;
  Base::operator=(std::move(other));
  items_ = std::move(other.items_);
  other.items_ = std::vector<Item>();
  capacity_ = std::exchange(other.capacity_, 0);
  sorted_ = other.sorted_;
  duplicates_ = other.duplicates_;
  caseSensitive_ = other.caseSensitive_;
  onChange_ = std::move(other.onChange_);
  onChanging_ = std::move(other.onChanging_);
  return *this;
}

template <class S>
void BasicStringList<S>::CheckIndex(int32_t index) const {
  // Valid indexes are 0 to Count()-1.
  if (index < 0 || index >= Count()) RaiseIndexError(index);
}

template <class S>
const S& BasicStringList<S>::Get(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].string;
}

template <class S>
void BasicStringList<S>::Put(int32_t index, S s) {
  // Replacing a string could break the order of a sorted list, so it is refused.
  if (sorted_) RaiseListError(kMsgSortedListError);
  CheckIndex(index);
  // Every change is bracketed by Changing and Changed; inside an update bracket both stay silent.
  Changing();
  items_[static_cast<size_t>(index)].string = std::move(s);
  Changed();
}

template <class S>
void* BasicStringList<S>::GetObject(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

template <class S>
void BasicStringList<S>::PutObject(int32_t index, void* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

template <class S>
void BasicStringList<S>::SetCapacity(int32_t capacity) {
  // The capacity never drops below Count: asking for 0 on a list of 10 gives 10.
  capacity = std::max(capacity, Count());
  if (capacity != capacity_) Reallocate(capacity);
}

template <class S>
void BasicStringList<S>::Reallocate(int32_t capacity) {
  const auto slots = static_cast<size_t>(capacity);
  if (slots < items_.capacity()) {
    // vector never shrinks its storage in place; move the items into storage of the exact size.
    std::vector<Item> resized;
    resized.reserve(slots);
    std::move(items_.begin(), items_.end(), std::back_inserter(resized));
    items_.swap(resized);
  } else {
    items_.reserve(slots);
  }
  capacity_ = capacity;
}

template <class S>
void BasicStringList<S>::Grow() {
  // Worked example: from 0 the capacity grows 4, 8, 12, 28, 44, 60, 76, 95: steps of 4 up to 8, of
  // 16 up to 64, then a quarter of the current capacity.
  const int32_t delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  // Throws before capacity_ + delta could overflow int32_t.
  if (capacity_ > std::numeric_limits<int32_t>::max() - delta) throw std::length_error("string list too long");
  Reallocate(capacity_ + delta);
}

template <class S>
void BasicStringList<S>::InsertItem(int32_t index, S s, void* object) {
  Changing();
  // capacity_ is tracked apart from the vector's own capacity and decides when to grow.
  if (Count() == capacity_) Grow();
  items_.insert(items_.begin() + index, Item{std::move(s), object});
  Changed();
}

template <class S>
int32_t BasicStringList<S>::Add(S s) {
  return AddObject(std::move(s), nullptr);
}

template <class S>
int32_t BasicStringList<S>::AddObject(S s, void* object) {
  int32_t index = Count();
  // For a sorted list, Find sets index to the sorted position even when the string is absent.
  // dupIgnore returns the existing index without inserting, dupError throws, and dupAccept inserts
  // at the first equal item.
  if (sorted_ && Find(s, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) RaiseListError(kMsgDuplicateString);
  }
  InsertItem(index, std::move(s), object);
  return index;
}

template <class S>
void BasicStringList<S>::Insert(int32_t index, S s) {
  InsertObject(index, std::move(s), nullptr);
}

template <class S>
void BasicStringList<S>::InsertObject(int32_t index, S s, void* object) {
  if (sorted_) RaiseListError(kMsgSortedListError);
  // index may equal Count, which appends.
  if (index < 0 || index > Count()) RaiseIndexError(index);
  InsertItem(index, std::move(s), object);
}

template <class S>
void BasicStringList<S>::Delete(int32_t index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

template <class S>
void BasicStringList<S>::Clear() {
  if (items_.empty()) return;
  Changing();
  // Swapping with an empty vector releases the storage, which matches capacity_ 0. An empty list
  // returns before any notification.
  std::vector<Item>().swap(items_);
  capacity_ = 0;
  Changed();
}

template <class S>
void BasicStringList<S>::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  // Whole items are swapped, so each object travels with its string.
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

template <class S>
void BasicStringList<S>::Move(int32_t curIndex, int32_t newIndex) {
  if (sorted_ && curIndex != newIndex) {
    // curIndex is checked first, so a bad index reports an index error rather than the sorted-list
    // error.
    CheckIndex(curIndex);
    RaiseListError(kMsgSortedListError);
  }
  Base::Move(curIndex, newIndex);
}

template <class S>
int32_t BasicStringList<S>::IndexOf(View s) const {
  if (!sorted_) return Base::IndexOf(s);
  int32_t index = -1;
  return Find(s, index) ? index : -1;
}

template <class S>
int32_t BasicStringList<S>::CompareStrings(View a, View b) const {
  return Collate(a, b, !caseSensitive_);
}

// Binary search for the first position whose item is not below s. Worked example: in
// ["a","c","e"], "d" gives 2. With dupAccept the search continues left and stops on the first
// equal item; otherwise it stops on the equal item it hit.
template <class S>
bool BasicStringList<S>::Find(View s, int32_t& index) const {
  bool found = false;
  int32_t low = 0;
  int32_t high = Count() - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t c = CompareStrings(items_[static_cast<size_t>(middle)].string, s);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        if (duplicates_ != dupAccept) low = middle;
      }
    }
  }
  index = low;
  return found;
}

// Partitions around the middle item, following the pivot through exchanges. It recurses into the
// smaller part and loops on the larger: the parts are independent, so the result is the same as
// always recursing left, with the stack depth bounded by log2(count). The scans stop at the range's
// ends, so an inconsistent comparison (or a failed collation's -2) cannot run past the items.
template <class S>
template <class Compare>
void BasicStringList<S>::QuickSort(int32_t low, int32_t high, Compare& compare) {
  while (low < high) {
    int32_t i = low;
    int32_t j = high;
    int32_t pivot = low + (high - low) / 2;
    do {
      while (i < high && compare(*this, i, pivot) < 0) ++i;
      while (j > low && compare(*this, j, pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
        // compare takes indexes, not a copy of the pivot, so the pivot index must follow its item
        // whenever the item is swapped.
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - low < high - i) {
      if (low < j) QuickSort(low, j, compare);
      low = i;
    } else {
      if (i < high) QuickSort(i, high, compare);
      high = j;
    }
  }
}

template <class S>
int32_t BasicStringList<S>::CompareItemStrings(BasicStringList& list, int32_t index1, int32_t index2) {
  // Uses the list's own CompareStrings, so Sort follows the caseSensitive_ setting.
  return list.CompareStrings(list.items_[static_cast<size_t>(index1)].string,
                             list.items_[static_cast<size_t>(index2)].string);
}

template <class S>
void BasicStringList<S>::Sort() {
  CustomSort(&CompareItemStrings);
}

template <class S>
void BasicStringList<S>::CustomSort(const SortCompare& compare) {
  // A list already marked sorted is left alone. This is why SetSorted must call Sort before it
  // sets sorted_.
  if (sorted_ || Count() < 2) return;
  SortItems(compare);
}

template <class S>
template <class Compare>
void BasicStringList<S>::SortItems(Compare& compare) {
  if (Count() < 2) return;
  // One Changing and Changed pair surrounds the whole sort, not each swap.
  Changing();
  QuickSort(0, Count() - 1, compare);
  Changed();
}

template <class S>
void BasicStringList<S>::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  if (sorted) Sort();
  sorted_ = sorted;
}

template <class S>
void BasicStringList<S>::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive == caseSensitive_) return;
  caseSensitive_ = caseSensitive;
  // Sort() skips a sorted list, so re-sort directly.
  if (sorted_) {
    // SortItems takes its comparer by reference, so the function pointer needs a named variable.
    auto* const compare = &CompareItemStrings;
    SortItems(compare);
  }
}

template <class S>
void BasicStringList<S>::SetUpdateState(bool updating) {
  if (updating) {
    // Opening the outermost bracket sends Changing, and closing it sends Changed, so the changes
    // inside a bracket produce one pair of notifications.
    Changing();
  } else {
    Changed();
  }
}

template <class S>
void BasicStringList<S>::Changed() {
  // The handlers run only outside update brackets and only when set.
  if (this->UpdateCount() == 0 && onChange_) onChange_(*this);
}

template <class S>
void BasicStringList<S>::Changing() {
  if (this->UpdateCount() == 0 && onChanging_) onChanging_(*this);
}

// The member templates are defined in this file, so only these four instantiations exist for other
// files to link against.
template class BasicStrings<String>;
template class BasicStrings<AnsiString>;
template class BasicStringList<String>;
template class BasicStringList<AnsiString>;

}  // namespace zo
