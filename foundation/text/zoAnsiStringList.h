// zoAnsiStringList.h: lists of 8-bit and UTF-16 strings with objects, text forms and a sorted mode
// (foundation/text).
// BasicStrings is the abstract list; BasicStringList keeps the items in an array with an optional sorted
// mode. Both are written once over the string type and exist for AnsiString (Windows-1252 bytes, never
// converted on the way in or out) and String. A list belongs to one thread at a time.
// Objects are non-owning references: a list never deletes, copies or dereferences them.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {

// Class name and fixed messages of the errors lists raise (UTF-8).
inline constexpr std::string_view kStringListErrorClass = "EStringListError";
inline constexpr std::string_view kMsgDuplicateString = "In der Stringliste sind Duplikate nicht erlaubt";
inline constexpr std::string_view kMsgSortedListError = "Operation für sortierte Listen nicht zulässig";

// "Listenindex überschreitet das Maximum (<index>)".
[[nodiscard]] std::string ListIndexErrorMessage(int32_t index);

// What a sorted list does when it is asked to add a string equal to one it holds.
enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// The abstract list: text, delimited text, name=value access, search and load/save on top of Count, Get,
// Insert, Delete and Clear. Strings are compared with the user's locale collation, ignoring case.
// Index errors and the other list errors are zo::Exception with class name "EStringListError".
template <class S>
class BasicStrings {
 public:
  using Char = typename S::value_type;
  using View = std::basic_string_view<Char>;

  virtual ~BasicStrings() = default;
  BasicStrings(const BasicStrings&) = delete;
  BasicStrings& operator=(const BasicStrings&) = delete;

  // ---- Items -------------------------------------------------------------------------------------------

  [[nodiscard]] virtual int32_t Count() const = 0;
  // The string at index; throws on an index outside 0 .. Count() - 1. The reference lives until the
  // next change of the list.
  [[nodiscard]] virtual const S& Get(int32_t index) const = 0;
  [[nodiscard]] const S& Strings(int32_t index) const { return Get(index); }
  // Replaces the string at index, keeping its object (base: Delete, then InsertObject).
  virtual void Put(int32_t index, S s);
  // The object at index (base: none).
  [[nodiscard]] virtual void* GetObject(int32_t index) const;
  [[nodiscard]] void* Objects(int32_t index) const { return GetObject(index); }
  // Sets the object at index (base: does nothing).
  virtual void PutObject(int32_t index, void* object);
  // Reserved item slots (base: Count(); setting does nothing).
  [[nodiscard]] virtual int32_t Capacity() const;
  virtual void SetCapacity(int32_t capacity);

  // Adds s and returns its index (base: Insert at the end).
  virtual int32_t Add(S s);
  // Adds s with object and returns its index (base: Add, then PutObject).
  virtual int32_t AddObject(S s, void* object);
  void Append(S s) { Add(std::move(s)); }
  // Appends every string of source with its object inside one update bracket.
  virtual void AddStrings(const BasicStrings& source);
  // Throws on an index outside 0 .. Count().
  virtual void Insert(int32_t index, S s) = 0;
  virtual void InsertObject(int32_t index, S s, void* object);
  virtual void Delete(int32_t index) = 0;
  virtual void Clear() = 0;
  // Swaps strings and objects of two items inside one update bracket.
  virtual void Exchange(int32_t index1, int32_t index2);
  // Moves the item at curIndex to newIndex inside one update bracket; both indexes are checked first,
  // so a failed call leaves the list unchanged.
  virtual void Move(int32_t curIndex, int32_t newIndex);

  // ---- Search --------------------------------------------------------------------------------------------

  // First index whose string compares equal to s, or -1.
  [[nodiscard]] virtual int32_t IndexOf(View s) const;
  // First index whose string holds the separator and whose part before it compares equal to name, or -1.
  [[nodiscard]] virtual int32_t IndexOfName(View name) const;
  // First index holding object (by address), or -1.
  [[nodiscard]] virtual int32_t IndexOfObject(const void* object) const;
  // The collation comparison used by search and sort: -1, 0, +1, or -2 when collation failed.
  // 8-bit strings are compared as Windows-1252 text. The base ignores case.
  [[nodiscard]] virtual int32_t CompareStrings(View a, View b) const;

  // ---- Names and values ----------------------------------------------------------------------------

  // The part of the string at index before the first separator; empty when it has none.
  [[nodiscard]] S Names(int32_t index) const;
  // The text after the separator of the first string named name; empty when no string has the name.
  [[nodiscard]] S Values(View name) const;
  // Non-empty value: the named string becomes name + separator + value (appended when new). Empty
  // value: the named string is deleted.
  void SetValue(View name, View value);
  // The text after the separator of the string at index; empty for a negative index or no separator.
  [[nodiscard]] S ValueFromIndex(int32_t index) const;
  // Non-empty value: the string becomes Names(index) + separator + value (a negative index appends).
  // Empty value: the string is deleted unless index is negative.
  void SetValueFromIndex(int32_t index, View value);

  // Settings of the text forms; defaults ",", '"' and "=".
  [[nodiscard]] Char Delimiter() const noexcept { return delimiter_; }
  void SetDelimiter(Char c) noexcept { delimiter_ = c; }
  [[nodiscard]] Char QuoteChar() const noexcept { return quoteChar_; }
  void SetQuoteChar(Char c) noexcept { quoteChar_ = c; }
  [[nodiscard]] Char NameValueSeparator() const noexcept { return nameValueSeparator_; }
  void SetNameValueSeparator(Char c) noexcept { nameValueSeparator_ = c; }

  // ---- Text forms ----------------------------------------------------------------------------------------

  // Every string followed by CR LF; empty for an empty list.
  [[nodiscard]] virtual S Text() const;
  // Clears the list and adds one string per line (ended by CR, LF or CR LF) inside one update bracket.
  virtual void SetText(View text);
  [[nodiscard]] S GetText() const { return Text(); }
  // The strings joined with the delimiter, quoted where they hold a blank, control character, quote or
  // delimiter; one empty string gives two quote characters.
  [[nodiscard]] S DelimitedText() const;
  // Clears the list and adds the items of text inside one update bracket; blanks separate as the
  // delimiter does. Linear in the length of text.
  void SetDelimitedText(View text);
  // DelimitedText with "," and '"'; the getter leaves the settings alone, the setter keeps them.
  [[nodiscard]] S CommaText() const;
  void SetCommaText(View text);

  // ---- Updates, copies, files --------------------------------------------------------------------------

  // Brackets a batch of changes: the list notifies "changing" when the first bracket opens and
  // "changed" when the last one closes. An EndUpdate without an open bracket is ignored.
  void BeginUpdate();
  void EndUpdate();

  // True when both lists have the same count and byte-equal strings at every index.
  [[nodiscard]] bool Equals(const BasicStrings& other) const;
  // Inside one update bracket: Clear, copy the delimiter, quote and separator, AddStrings(source).
  virtual void Assign(const BasicStrings& source);
  // Appends every string to dest (an 8-bit list converts from Windows-1252); returns dest's count.
  int32_t toTStrings(BasicStrings<String>& dest) const;

  // Reads the stream from its position to its end and sets the text. 8-bit lists take the bytes
  // unchanged; UTF-16 lists read UTF-8 (a leading byte-order mark is dropped). Throws zo::Exception
  // ("EReadError") when the stream fails.
  virtual void LoadFromStream(std::istream& in);
  // Writes the text: bytes unchanged, or UTF-8 for UTF-16 lists. Throws ("EWriteError") on failure.
  virtual void SaveToStream(std::ostream& out) const;
  // Throws zo::Exception ("EFOpenError") when the file cannot be opened.
  virtual void LoadFromFile(const std::filesystem::path& fileName);
  // Creates or empties the file. Throws ("EFCreateError", "EWriteError") on failure.
  virtual void SaveToFile(const std::filesystem::path& fileName) const;

 protected:
  BasicStrings() = default;
  BasicStrings(BasicStrings&&) noexcept = default;
  BasicStrings& operator=(BasicStrings&&) noexcept = default;

  // Called with true when the first update bracket opens and with false when the last one closes.
  virtual void SetUpdateState(bool updating);
  [[nodiscard]] int32_t UpdateCount() const noexcept { return updateCount_; }

 private:
  [[nodiscard]] S JoinDelimited(Char delimiter, Char quote) const;
  // Replaces the item at index with line, or appends it when index is negative; a failed append is
  // taken back so the list stays unchanged.
  void PutOrAppend(int32_t index, S line);

  Char delimiter_ = Char(',');
  Char quoteChar_ = Char('"');
  Char nameValueSeparator_ = Char('=');
  int32_t updateCount_ = 0;
};

// The concrete list: an array of items with an optional sorted mode (binary search, duplicate rule), a
// case flag for comparisons and change notifications. Capacity grows by 4 up to 8, by 16 up to 64 and
// by a quarter above; Clear releases everything.
template <class S>
class BasicStringList : public BasicStrings<S> {
 public:
  using Base = BasicStrings<S>;
  using typename Base::Char;
  using typename Base::View;
  // Called with the list before and after each change (once per update bracket).
  using NotifyEvent = std::function<void(Base&)>;
  // Compares the items at two indexes: negative, zero or positive.
  using SortCompare = std::function<int32_t(BasicStringList&, int32_t, int32_t)>;

  BasicStringList() = default;
  BasicStringList(BasicStringList&& other) noexcept;
  BasicStringList& operator=(BasicStringList&& other) noexcept;
  ~BasicStringList() override = default;

  [[nodiscard]] int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  [[nodiscard]] const S& Get(int32_t index) const override;
  // Throws the sorted-list error in sorted mode.
  void Put(int32_t index, S s) override;
  [[nodiscard]] void* GetObject(int32_t index) const override;
  void PutObject(int32_t index, void* object) override;
  [[nodiscard]] int32_t Capacity() const override { return capacity_; }
  // Reserves storage for capacity items; a value below Count() is raised to Count().
  void SetCapacity(int32_t capacity) override;

  // Unsorted: appends. Sorted: inserts at the found position; an equal string is ignored (returning
  // its index), raises the duplicates error or is inserted before the equal ones, by Duplicates().
  int32_t Add(S s) override;
  int32_t AddObject(S s, void* object) override;
  // Both throw the sorted-list error in sorted mode.
  void Insert(int32_t index, S s) override;
  void InsertObject(int32_t index, S s, void* object) override;
  void Delete(int32_t index) override;
  // Releases every item and sets the capacity to 0; an empty list does not notify.
  void Clear() override;
  void Exchange(int32_t index1, int32_t index2) override;
  // Throws the sorted-list error in sorted mode, leaving the list unchanged.
  void Move(int32_t curIndex, int32_t newIndex) override;

  // Sorted: binary search; unsorted: linear search.
  [[nodiscard]] int32_t IndexOf(View s) const override;
  // Compares by collation, ignoring case unless CaseSensitive().
  [[nodiscard]] int32_t CompareStrings(View a, View b) const override;

  // Binary search (meaningful on a sorted list). index gets the match's position or the insertion
  // point; with dupAccept the first of equal items.
  virtual bool Find(View s, int32_t& index) const;
  // Sorts by CompareStrings; nothing happens on a sorted list or one with fewer than 2 items.
  virtual void Sort();
  // Sorts with compare (an unstable quicksort) under one change notification; same conditions as Sort.
  virtual void CustomSort(const SortCompare& compare);

  [[nodiscard]] bool Sorted() const noexcept { return sorted_; }
  // Switching on sorts the list first; switching off only clears the flag.
  void SetSorted(bool sorted);
  [[nodiscard]] TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) noexcept { duplicates_ = duplicates; }
  [[nodiscard]] bool CaseSensitive() const noexcept { return caseSensitive_; }
  // A new value re-sorts a sorted list under the new comparison.
  void SetCaseSensitive(bool caseSensitive);

  [[nodiscard]] const NotifyEvent& OnChange() const noexcept { return onChange_; }
  void SetOnChange(NotifyEvent handler) { onChange_ = std::move(handler); }
  [[nodiscard]] const NotifyEvent& OnChanging() const noexcept { return onChanging_; }
  void SetOnChanging(NotifyEvent handler) { onChanging_ = std::move(handler); }

 protected:
  // After- and before-change notifications: call OnChange / OnChanging outside update brackets.
  virtual void Changed();
  virtual void Changing();
  // Inserts without the sorted and index checks, growing the storage when it is full.
  virtual void InsertItem(int32_t index, S s, void* object);
  void SetUpdateState(bool updating) override;

 private:
  struct Item {
    S string;
    void* object = nullptr;
  };

  void CheckIndex(int32_t index) const;
  void Grow();
  void Reallocate(int32_t capacity);
  static int32_t CompareItemStrings(BasicStringList& list, int32_t index1, int32_t index2);
  // Sorts under one change notification, whatever the sorted flag.
  template <class Compare>
  void SortItems(Compare& compare);
  template <class Compare>
  void QuickSort(int32_t low, int32_t high, Compare& compare);

  std::vector<Item> items_;  // size() is the count; storage is reserved to capacity_
  int32_t capacity_ = 0;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  NotifyEvent onChange_;
  NotifyEvent onChanging_;
};

// Holds a list inside one update bracket (BeginUpdate now, EndUpdate on End or destruction), so the
// bracket closes also when a change throws. End() lets an exception of a change handler reach the
// caller; the destructor, which also runs while another exception unwinds, drops it.
template <class S>
class BasicUpdateGuard {
 public:
  explicit BasicUpdateGuard(BasicStrings<S>& list) : list_(&list) { list.BeginUpdate(); }
  ~BasicUpdateGuard() {
    if (list_ == nullptr) return;
    try {
      list_->EndUpdate();
    } catch (...) {  // a destructor must not throw; the change's own failure is already on its way
    }
  }
  BasicUpdateGuard(const BasicUpdateGuard&) = delete;
  BasicUpdateGuard& operator=(const BasicUpdateGuard&) = delete;

  // Closes the bracket now. Requires: not ended yet.
  void End() {
    BasicStrings<S>* const list = list_;
    list_ = nullptr;
    list->EndUpdate();
  }

 private:
  BasicStrings<S>* list_;
};

extern template class BasicStrings<String>;
extern template class BasicStrings<AnsiString>;
extern template class BasicStringList<String>;
extern template class BasicStringList<AnsiString>;

using TAnsiStrings = BasicStrings<AnsiString>;
using TAnsiStringList = BasicStringList<AnsiString>;
using TAnsiStringListSortCompare = TAnsiStringList::SortCompare;
using TStrings = BasicStrings<String>;
using TStringList = BasicStringList<String>;
using TStringListSortCompare = TStringList::SortCompare;
using TAnsiStringsUpdate = BasicUpdateGuard<AnsiString>;
using TStringsUpdate = BasicUpdateGuard<String>;

}  // namespace zo
