// zoScriptValue.h: the runtime value of the script engine (platform/script).
// A Value is 16 bytes: a kind, the Variant type code it carries when it sits in a Variant, and a
// scalar or a pointer to counted storage. Strings, dynamic arrays, variant arrays, objects and boxed
// Variants are shared on copy (strings and variant arrays copy on write); records, static arrays and
// sets are copied whole, and a store into a record or static array overwrites it in place, so
// references into it stay valid. Counts are not atomic: a value belongs to one running script.
#pragma once

#include <bitset>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo::platform {
class ScriptObject;
class ScriptClass;
}  // namespace zo::platform

namespace zo::platform::script {

enum class VK : uint8_t {
  kEmpty, kNull, kBool, kInt, kFloat, kCurrency, kDate, kStr, kRecord, kArray, kDynArray, kVarArray, kSet,
  kObject, kClassRef, kBoxed, kRef,
};

class Value;

struct Heap {
  uint32_t refs = 1;
  virtual ~Heap() = default;
};

struct StrRep;
struct AggRep;
struct DynRep;
struct VarArrayRep;
struct SetRep;
struct BoxRep;

// Counting of script objects; defined with ScriptObject.
void AddRefObject(ScriptObject* object) noexcept;
void ReleaseObject(ScriptObject* object) noexcept;

class Value {
 public:
  Value() noexcept : i_(0) {}
  ~Value() {
    if (IsHeap()) Drop();
  }
  Value(const Value& other) : kind_(other.kind_), code_(other.code_), i_(other.i_) {
    if (IsHeap()) Share();
  }
  Value(Value&& other) noexcept : kind_(other.kind_), code_(other.code_), i_(other.i_) { other.Forget(); }
  Value& operator=(const Value& other) {
    if (this != &other) {
      Value copy(other);
      Swap(copy);
    }
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    Value moved(std::move(other));
    Swap(moved);
    return *this;
  }

  [[nodiscard]] static Value Null() noexcept { return Value(VK::kNull, kVarNull); }
  [[nodiscard]] static Value Bool(bool v) noexcept {
    Value r(VK::kBool, kVarBoolean);
    r.i_ = v ? 1 : 0;
    return r;
  }
  [[nodiscard]] static Value Int(int64_t v) noexcept {
    return Int(v, v >= INT32_MIN && v <= INT32_MAX ? kVarInt : kVarInt64);
  }
  [[nodiscard]] static Value Int(int64_t v, TVarType code) noexcept {
    Value r(VK::kInt, code);
    r.i_ = v;
    return r;
  }
  [[nodiscard]] static Value Float(double v, TVarType code = kVarDouble) noexcept {
    Value r(code == kVarDate ? VK::kDate : VK::kFloat, code);
    r.d_ = v;
    return r;
  }
  [[nodiscard]] static Value Date(double v) noexcept { return Float(v, kVarDate); }
  [[nodiscard]] static Value CurrencyRaw(int64_t scaled) noexcept;
  [[nodiscard]] static Value Str(String text, TVarType code = kVarUCS4Str);
  [[nodiscard]] static Value Char(char16_t c);
  [[nodiscard]] static Value Record(std::vector<Value> fields);
  [[nodiscard]] static Value StaticArray(std::vector<Value> items);
  [[nodiscard]] static Value DynArray(std::vector<Value> items);
  [[nodiscard]] static Value NilArray() noexcept { return Value(VK::kDynArray, kVarArray); }
  [[nodiscard]] static Value VarArray(TVarType element, int32_t low, std::vector<Value> items);
  [[nodiscard]] static Value Set(const std::bitset<256>& bits);
  // Takes one count of object (null is nil).
  [[nodiscard]] static Value Object(ScriptObject* object) noexcept;
  [[nodiscard]] static Value ClassRef(const ScriptClass* cls) noexcept;
  [[nodiscard]] static Value Boxed(Variant v);
  // A reference to target, which must outlive the value.
  [[nodiscard]] static Value Ref(Value* target) noexcept;

  [[nodiscard]] VK Kind() const noexcept { return kind_; }
  [[nodiscard]] TVarType Code() const noexcept { return code_; }
  void SetCode(TVarType code) noexcept { code_ = code; }
  [[nodiscard]] bool IsRef() const noexcept { return kind_ == VK::kRef; }

  [[nodiscard]] int64_t I() const noexcept { return i_; }
  [[nodiscard]] double D() const noexcept { return d_; }
  [[nodiscard]] bool B() const noexcept { return i_ != 0; }
  // The text of kStr; the empty text for a null string. Lives until the value changes.
  [[nodiscard]] const String& Text() const noexcept;
  // The text for changing in place: the storage is made unique first.
  [[nodiscard]] String& MutableText();
  // Elements of kRecord, kArray, kDynArray and kVarArray (empty for a nil dynamic array).
  [[nodiscard]] const std::vector<Value>& Items() const noexcept;
  // Elements for changing in place; a variant array is made unique first. Requires: not nil.
  [[nodiscard]] std::vector<Value>& MutableItems();
  [[nodiscard]] DynRep* Dyn() const noexcept;
  [[nodiscard]] const VarArrayRep& VarArr() const noexcept;
  [[nodiscard]] VarArrayRep& MutableVarArr();
  [[nodiscard]] const std::bitset<256>& Bits() const noexcept;
  [[nodiscard]] ScriptObject* Obj() const noexcept { return object_; }
  [[nodiscard]] const ScriptClass* Cls() const noexcept { return cls_; }
  [[nodiscard]] const Variant& Box() const noexcept;
  [[nodiscard]] Value* Target() const noexcept { return ref_; }
  [[nodiscard]] const Value& Deref() const noexcept { return kind_ == VK::kRef ? *ref_ : *this; }
  [[nodiscard]] Value& Deref() noexcept { return kind_ == VK::kRef ? *ref_ : *this; }

  // Stores v: a record or static array of the same size is overwritten element by element, anything
  // else replaced.
  void Assign(Value v) {
    if (kind_ == VK::kRecord || kind_ == VK::kArray) {
      AssignAggregate(std::move(v));
    } else {
      *this = std::move(v);
    }
  }

  void Swap(Value& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(code_, other.code_);
    std::swap(i_, other.i_);
  }

 private:
  Value(VK kind, TVarType code) noexcept : kind_(kind), code_(code), i_(0) {}
  [[nodiscard]] bool IsHeap() const noexcept {
    return kind_ >= VK::kStr && kind_ <= VK::kBoxed && kind_ != VK::kClassRef && i_ != 0;
  }
  // Require: IsHeap().
  void Share();
  void Drop() noexcept;
  void AssignAggregate(Value v);
  void Forget() noexcept {
    kind_ = VK::kEmpty;
    code_ = kVarEmpty;
    i_ = 0;
  }

  VK kind_ = VK::kEmpty;
  TVarType code_ = kVarEmpty;
  union {
    int64_t i_;
    double d_;
    Heap* h_;
    ScriptObject* object_;
    const ScriptClass* cls_;
    Value* ref_;
  };
};

struct StrRep final : Heap {
  String text;
};
// Record fields or static array elements.
struct AggRep final : Heap {
  std::vector<Value> items;
};
struct DynRep final : Heap {
  std::vector<Value> items;
};
struct VarArrayRep final : Heap {
  TVarType element = kVarVariant;
  int32_t low = 0;
  std::vector<Value> items;
};
struct SetRep final : Heap {
  std::bitset<256> bits;
};
// A Variant the engine does not take apart (object references of the host, error codes).
struct BoxRep final : Heap {
  Variant value;
};

// ---- inline bodies ----

inline DynRep* Value::Dyn() const noexcept { return static_cast<DynRep*>(h_); }
inline const VarArrayRep& Value::VarArr() const noexcept { return *static_cast<VarArrayRep*>(h_); }
inline const std::bitset<256>& Value::Bits() const noexcept { return static_cast<SetRep*>(h_)->bits; }
inline const Variant& Value::Box() const noexcept { return static_cast<BoxRep*>(h_)->value; }

// ---- bounds of what one value may hold ----

// A script's strings and arrays stay below these; a bigger one raises EOutOfMemory ("Out of memory").
inline constexpr int64_t kMaxTextLength = int64_t{1} << 24;
inline constexpr int64_t kMaxArrayLength = int64_t{1} << 24;
inline constexpr int64_t kMaxStaticArrayLength = int64_t{1} << 20;
// Raises EOutOfMemory for a text longer than kMaxTextLength.
void CheckTextLength(int64_t length);

// ---- conversions between engine values and host Variants ----

// The Variant a host sees for v (a Variant-kind value; references followed). Records, static arrays
// and sets raise "Invalid variant type conversion".
[[nodiscard]] Variant ToVariant(const Value& v);
// The value of a host Variant, its type code kept.
[[nodiscard]] Value FromVariant(const Variant& v);

}  // namespace zo::platform::script
