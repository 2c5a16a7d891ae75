// zoScriptValue.cpp: runtime values and their host Variant forms (platform/script).
#include "platform/script/zoScriptValue.h"

#include <limits>
#include <memory>

#include "foundation/text/zoException.h"
#include "platform/script/zoScriptClasses.h"

namespace zo::platform::script {

namespace {

const String& EmptyText() {
  static const String empty;
  return empty;
}

const std::vector<Value>& NoItems() {
  static const std::vector<Value> none;
  return none;
}

template <class Rep>
Rep* Clone(const Heap* h) {
  return new Rep(*static_cast<const Rep*>(h));
}

}  // namespace

// ---- construction ----

Value Value::CurrencyRaw(int64_t scaled) noexcept {
  // The argument is already the scaled form and is stored as is: 1.5 arrives as 15000 under the
  // scale of 10000.
  Value r(VK::kCurrency, kVarCurrency);
  r.i_ = scaled;
  return r;
}

Value Value::Str(String text, TVarType code) {
  Value r(VK::kStr, code);
  // An empty text leaves h_ null, so IsHeap() is false and nothing is counted; Text() then returns
  // the shared empty string.
  if (!text.empty()) {
    auto* rep = new StrRep;
    rep->text = std::move(text);
    r.h_ = rep;
  }
  return r;
}

Value Value::Char(char16_t c) { return Str(String(1, c)); }

// Storage is allocated even for no fields, because Share() clones the AggRep of every record on
// copy.
Value Value::Record(std::vector<Value> fields) {
  Value r(VK::kRecord, kVarVariant);
  auto* rep = new AggRep;
  rep->items = std::move(fields);
  r.h_ = rep;
  return r;
}

Value Value::StaticArray(std::vector<Value> items) {
  // Static arrays reuse the record's AggRep and differ only in kind, so both go through the same
  // clone-on-copy and element-wise Assign paths.
  Value r = Record(std::move(items));
  r.kind_ = VK::kArray;
  return r;
}

Value Value::DynArray(std::vector<Value> items) {
  Value r(VK::kDynArray, kVarArray | kVarVariant);
  // An empty list leaves h_ null, so the value is a nil array with no storage that Items() reports
  // as empty.
  if (!items.empty()) {
    auto* rep = new DynRep;
    rep->items = std::move(items);
    r.h_ = rep;
  }
  return r;
}

Value Value::VarArray(TVarType element, int32_t low, std::vector<Value> items) {
  // The code joins the array flag with the element code, and storage is made even for an empty
  // list, so VarArr() can always be read.
  Value r(VK::kVarArray, static_cast<TVarType>(kVarArray | element));
  auto* rep = new VarArrayRep;
  rep->element = element;
  rep->low = low;
  rep->items = std::move(items);
  r.h_ = rep;
  return r;
}

Value Value::Set(const std::bitset<256>& bits) {
  Value r(VK::kSet, kVarVariant);
  auto* rep = new SetRep;
  rep->bits = bits;
  r.h_ = rep;
  return r;
}

Value Value::Object(ScriptObject* object) noexcept {
  Value r(VK::kObject, kVarDispatch);
  r.object_ = object;
  return r;
}

Value Value::ClassRef(const ScriptClass* cls) noexcept {
  Value r(VK::kClassRef, kVarDispatch);
  r.cls_ = cls;
  return r;
}

Value Value::Boxed(Variant v) {
  Value r(VK::kBoxed, v.VarType());
  auto* rep = new BoxRep;
  rep->value = std::move(v);
  r.h_ = rep;
  return r;
}

Value Value::Ref(Value* target) noexcept {
  Value r(VK::kRef, kVarByRef);
  r.ref_ = target;
  return r;
}

// ---- sharing ----

void Value::Share() {
  // Runs after the raw bits were copied. Objects add a count, while records, static arrays and
  // sets get a deep copy whose count is reset to 1 because Clone keeps the source's count.
  // Strings, dynamic arrays, variant arrays and boxed Variants only raise the shared count.
  switch (kind_) {
    case VK::kObject:
      AddRefObject(object_);
      return;
    case VK::kRecord:
    case VK::kArray:
      h_ = Clone<AggRep>(h_);
      h_->refs = 1;
      return;
    case VK::kSet:
      h_ = Clone<SetRep>(h_);
      h_->refs = 1;
      return;
    default:
      ++h_->refs;
  }
}

// Objects are released through their own counting; any other storage is deleted through Heap's
// virtual destructor when the last holder drops it.
void Value::Drop() noexcept {
  if (kind_ == VK::kObject) {
    ReleaseObject(object_);
  } else if (--h_->refs == 0) {
    delete h_;
  }
}

const String& Value::Text() const noexcept {
  return kind_ == VK::kStr && h_ != nullptr ? static_cast<StrRep*>(h_)->text : EmptyText();
}

// A null string gets fresh storage. Shared storage is copied, and this value gives up its count on
// the old one: with "ab" held twice (refs 2), the old rep falls to refs 1 and this value owns a
// new rep with refs 1.
String& Value::MutableText() {
  if (h_ == nullptr) {
    h_ = new StrRep;
  } else if (h_->refs > 1) {
    auto* copy = new StrRep;
    copy->text = static_cast<StrRep*>(h_)->text;
    --h_->refs;
    h_ = copy;
  }
  return static_cast<StrRep*>(h_)->text;
}

const std::vector<Value>& Value::Items() const noexcept {
  if (h_ == nullptr) return NoItems();
  switch (kind_) {
    case VK::kRecord:
    case VK::kArray:
      return static_cast<AggRep*>(h_)->items;
    case VK::kDynArray:
      return static_cast<DynRep*>(h_)->items;
    case VK::kVarArray:
      return static_cast<VarArrayRep*>(h_)->items;
    default:
      return NoItems();
  }
}

// There is no null check here. Dynamic arrays are changed in place, so every holder sees the
// change, and variant arrays are first made unique. Records and static arrays fall to the default
// because both use AggRep.
std::vector<Value>& Value::MutableItems() {
  switch (kind_) {
    case VK::kDynArray:
      return static_cast<DynRep*>(h_)->items;
    case VK::kVarArray:
      return MutableVarArr().items;
    default:
      return static_cast<AggRep*>(h_)->items;
  }
}

VarArrayRep& Value::MutableVarArr() {
  // Copy on write: with refs 2 the clone gets refs 1 and replaces h_, and the old rep drops to
  // refs 1.
  if (h_->refs > 1) {
    auto* copy = Clone<VarArrayRep>(h_);
    copy->refs = 1;
    --h_->refs;
    h_ = copy;
  }
  return *static_cast<VarArrayRep*>(h_);
}

// When both sides have the same kind, storage and length, each element is assigned in place,
// recursing through Assign for nested records, so the aggregate's storage and element slots stay
// where references point. Any other case replaces the whole value.
void Value::AssignAggregate(Value v) {
  if (v.kind_ == kind_ && h_ != nullptr && v.h_ != nullptr) {
    std::vector<Value>& mine = static_cast<AggRep*>(h_)->items;
    std::vector<Value>& theirs = static_cast<AggRep*>(v.h_)->items;
    if (mine.size() == theirs.size()) {
      for (size_t i = 0; i < mine.size(); ++i) mine[i].Assign(std::move(theirs[i]));
      return;
    }
  }
  *this = std::move(v);
}

void CheckTextLength(int64_t length) {
  // Only a length strictly above kMaxTextLength raises; exactly 2^24 passes.
  if (length > kMaxTextLength) throw Exception(std::string("Out of memory"), "EOutOfMemory");
}

// ---- host Variants ----

namespace {

// Narrow codes truncate by cast, so 300 under kVarByte becomes 44. Any other code gives Int32 when
// the value fits, else Int64; for example, 3000000000 becomes Int64.
Variant IntegerVariant(int64_t v, TVarType code) {
  switch (code) {
    case kVarShortInt:
      return Variant::Int8(static_cast<int8_t>(v));
    case kVarByte:
      return Variant::UInt8(static_cast<uint8_t>(v));
    case kVarSmallInt:
      return Variant::Int16(static_cast<int16_t>(v));
    case kVarWord:
      return Variant::UInt16(static_cast<uint16_t>(v));
    case kVarLongWord:
      return Variant::UInt32(static_cast<uint32_t>(v));
    case kVarUInt64:
      return Variant::UInt64(static_cast<uint64_t>(v));
    case kVarInt64:
      return Variant::Int64(v);
    default:
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        return Variant::Int32(static_cast<int32_t>(v));
      }
      return Variant::Int64(v);
  }
}

// kVarString and kVarStrArg become Ansi text, and the two wide codes keep UTF-16. Every other code
// gives Variant::Text.
Variant TextVariant(const String& text, TVarType code) {
  switch (code) {
    case kVarString:
      return Variant::Ansi(StringToAnsi(text));
    case kVarStrArg:
      return Variant::StrArg(StringToAnsi(text));
    case kVarUCS2Str:
      return Variant::WideText(text);
    case kVarUStrArg:
      return Variant::UStrArg(text);
    default:
      return Variant::Text(text);
  }
}

[[noreturn]] void InvalidCast() { throw Exception(std::string(kMsgVarInvalidCast), std::string(kClassVarInvalidCast)); }

std::vector<Variant> VariantItems(const std::vector<Value>& items) {
  std::vector<Variant> out;
  out.reserve(items.size());
  for (const Value& item : items) out.push_back(ToVariant(item));
  return out;
}

}  // namespace

// References are followed first. Records, static arrays, sets, class references and nested
// references reach the default and raise the invalid-cast error.
Variant ToVariant(const Value& value) {
  const Value& v = value.Deref();
  switch (v.Kind()) {
    case VK::kEmpty:
      return Variant();
    case VK::kNull:
      return Variant::Null();
    case VK::kBool:
      return Variant(v.B());
    case VK::kInt:
      return IntegerVariant(v.I(), v.Code());
    case VK::kFloat:
      return v.Code() == kVarSingle ? Variant::Single(static_cast<float>(v.D())) : Variant::Double(v.D());
    case VK::kDate:
      return Variant::Date(v.D());
    case VK::kCurrency:
      return Variant::FromCurrencyRaw(v.I());
    case VK::kStr:
      return TextVariant(v.Text(), v.Code());
    case VK::kVarArray:
      return Variant::Array(v.VarArr().element, VariantItems(v.Items()), v.VarArr().low);
    case VK::kDynArray:
      return Variant::Array(kVarVariant, VariantItems(v.Items()));
    case VK::kObject: {
      ScriptObject* object = v.Obj();
      if (object == nullptr) return Variant::Dispatch(nullptr);
      // The added count belongs to the shared_ptr, whose deleter releases it, so the host's
      // Variant keeps the object alive after the script value is gone.
      AddRefObject(object);
      return Variant::Dispatch(object, std::shared_ptr<void>(object, [](void* p) {
                                 ReleaseObject(static_cast<ScriptObject*>(p));
                               }));
    }
    case VK::kBoxed:
      return v.Box();
    default:
      InvalidCast();
  }
}

// Arrays are taken first, whatever their element type, and keep their element code and lower
// bound; each element is converted recursively.
Value FromVariant(const Variant& value) {
  const Variant& v = value.Deref();
  const TVarType code = v.VarType();
  if (v.IsArray()) {
    std::vector<Value> items;
    items.reserve(v.ElementCount());
    for (const Variant& item : v.Elements()) items.push_back(FromVariant(item));
    return Value::VarArray(v.ElementType(), v.LowBound(), std::move(items));
  }
  switch (code) {
    case kVarEmpty:
      return Value();
    case kVarNull:
      return Value::Null();
    case kVarBoolean:
      return Value::Bool(v.AsBool());
    case kVarSingle:
    case kVarDouble:
      return Value::Float(v.AsDouble(), code);
    case kVarDate:
      return Value::Date(v.AsDate());
    case kVarCurrency:
      return Value::CurrencyRaw(v.AsCurrencyRaw());
    case kVarUInt64:
      // A UInt64 above INT64_MAX stays boxed rather than being read as a negative int64: 2^63 is
      // kept boxed.
      if (v.AsUInt64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Value::Boxed(v);
      return Value::Int(static_cast<int64_t>(v.AsUInt64()), code);
    default:
      break;
  }
  // The other integer codes keep their code, so IntegerVariant rebuilds the same storage on the
  // way back.
  if (v.IsInteger()) return Value::Int(v.AsInt64(), code);
  if (code == kVarString || code == kVarStrArg) return Value::Str(AnsiToString(v.AsAnsiString()), code);
  if (v.IsText()) return Value::Str(v.AsString(), code);
  return Value::Boxed(v);
}

}  // namespace zo::platform::script
