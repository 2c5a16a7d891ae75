// zoScriptAccessNodes.cpp: variables, fields, elements and characters (platform/script).
#include "platform/script/zoScriptAccessNodes.h"

#include "foundation/text/zoVariant.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {

constexpr std::string_view kMsgNotAssignable = "Left side cannot be assigned to";
constexpr std::string_view kMsgNotArray = "Variant is not an array";
constexpr std::string_view kClassVariantArg = "EVariantInvalidArgError";

// The array a direct base names, or its value kept in keeper.
Value* ArrayOf(Runtime& rt, const Expr* base, Value* keeper) {
  // A direct base yields a pointer into the variable's own storage. Otherwise the base is
  // evaluated into keeper, and the pointer is valid only while the caller's keeper lives.
  if (base->access() == Access::kDirect) return base->Place(rt, keeper);
  *keeper = base->Eval(rt);
  return keeper;
}

}  // namespace

// Leaves rt.pos alone; callers set it to the failing node's position first.
void RangeError() { RaiseRuntime(kClassRangeError, kMsgRangeError); }

// By default a node has no storage; Store turns this null into the "cannot be assigned" error.
Value* Expr::Place(Runtime&, Value*) const { return nullptr; }

// The keeper stays alive until Assign is done, since Place may return a pointer into it.
void Expr::Store(Runtime& rt, Value v) const {
  Value keeper;
  Value* place = Place(rt, &keeper);
  if (place == nullptr) {
    rt.pos = pos();
    RaiseRuntime("Exception", kMsgNotAssignable);
  }
  place->Assign(std::move(v));
}

// With hops_ 0 this is the current frame; each hop follows one parent link. A byRef slot holds a
// reference, so Target gives the referenced value.
Value* OuterVar::Slot(Runtime& rt) const {
  Frame* f = rt.frame;
  for (int32_t i = 0; i < hops_; ++i) f = f->parent;
  Value* v = &f->slots[slot_];
  return byRef_ ? v->Target() : v;
}

// Uses the Storage pointer when the host gave one, otherwise the Binding's getter.
Value HostVar::Eval(Runtime& rt) const {
  rt.pos = pos();
  return FromVariant(var_.Storage != nullptr ? *var_.Storage : var_.Binding.Get());
}

void HostVar::Store(Runtime& rt, Value v) const {
  rt.pos = pos();
  Variant value = ToVariant(v);
  if (var_.Storage != nullptr) {
    var_.Storage->Deref() = std::move(value);
  } else {
    var_.Binding.Set(value);
  }
}

// ---- fields ----

Value FieldAccess::Eval(Runtime& rt) const {
  // A direct base lets the field be read in place without copying the whole record. Otherwise the
  // record is a temporary, so its field is moved out.
  if (base_->access() == Access::kDirect) {
    Value keeper;
    return base_->Place(rt, &keeper)->Items()[static_cast<size_t>(index_)];
  }
  Value record = base_->Eval(rt);
  return std::move(record.MutableItems()[static_cast<size_t>(index_)]);
}

// A base without storage gives null, which Expr::Store reports as not assignable.
Value* FieldAccess::Place(Runtime& rt, Value* keeper) const {
  Value* record = base_->Place(rt, keeper);
  return record == nullptr ? nullptr : &record->MutableItems()[static_cast<size_t>(index_)];
}

// For a base that is not direct this is read-modify-write: the whole record is evaluated, the
// field is changed, and the record is stored back through the base's own Store.
void FieldAccess::Store(Runtime& rt, Value v) const {
  if (base_->access() == Access::kDirect) {
    Value keeper;
    Place(rt, &keeper)->Assign(std::move(v));
    return;
  }
  Value record = base_->Eval(rt);
  record.MutableItems()[static_cast<size_t>(index_)].Assign(std::move(v));
  base_->Store(rt, std::move(record));
}

// ---- array elements ----

size_t ArrayElement::Offset(Runtime& rt, const Value& array) const {
  // For example, with low_ 5 and three items, index 7 gives offset 2 and index 8 gives 3, which
  // raises. The sign test comes before the unsigned compare.
  const int64_t i = index_->Eval(rt).I() - low_;
  if (i < 0 || static_cast<uint64_t>(i) >= array.Items().size()) {
    rt.pos = pos();
    RangeError();
  }
  return static_cast<size_t>(i);
}

Value ArrayElement::Eval(Runtime& rt) const {
  Value holder;
  const Value* array = ArrayOf(rt, base_, &holder);
  return array->Items()[Offset(rt, *array)];
}

Value* ArrayElement::Place(Runtime& rt, Value* keeper) const {
  Value* array = ArrayOf(rt, base_, keeper);
  const size_t at = Offset(rt, *array);
  if (!dynamic_) return &array->MutableItems()[at];
  // The keeper shares the array's storage, so the element outlives a resize of the variable.
  if (array != keeper) *keeper = *array;
  return &keeper->MutableItems()[at];
}

// access() is direct when the array is dynamic or its base is direct; otherwise the whole array is
// read, changed and stored back.
void ArrayElement::Store(Runtime& rt, Value v) const {
  if (access() == Access::kDirect) {
    Value keeper;
    Place(rt, &keeper)->Assign(std::move(v));
    return;
  }
  Value array = base_->Eval(rt);
  array.MutableItems()[Offset(rt, array)].Assign(std::move(v));
  base_->Store(rt, std::move(array));
}

// ---- characters ----

namespace {

// Indexes are 1-based: for "abc", index 3 gives offset 2, while 0 and 4 raise ERangeError.
size_t CharOffset(Runtime& rt, const Expr& node, int64_t index, const String& text) {
  if (index < 1 || static_cast<uint64_t>(index) > text.size()) {
    rt.pos = node.pos();
    RangeError();
  }
  return static_cast<size_t>(index - 1);
}

}  // namespace

// Evaluates the base before the index and returns the UTF-16 unit as an Int.
Value StrChar::Eval(Runtime& rt) const {
  const Value s = base_->Eval(rt);
  const int64_t index = index_->Eval(rt).I();
  return Value::Int(s.Text()[CharOffset(rt, *this, index, s.Text())]);
}

// Here the index is evaluated before the base. The assigned value is truncated to one char16_t
// unit.
void StrChar::Store(Runtime& rt, Value v) const {
  const int64_t index = index_->Eval(rt).I();
  if (base_->access() == Access::kDirect) {
    Value keeper;
    Value* s = base_->Place(rt, &keeper);
    const size_t at = CharOffset(rt, *this, index, s->Text());
    s->MutableText()[at] = static_cast<char16_t>(v.I());
    return;
  }
  Value s = base_->Eval(rt);
  const size_t at = CharOffset(rt, *this, index, s.Text());
  s.MutableText()[at] = static_cast<char16_t>(v.I());
  base_->Store(rt, std::move(s));
}

// ---- Variant elements ----

namespace {

// The offset of index in a variant's array or text; raises for anything else.
size_t VariantOffset(Runtime& rt, const Expr& node, const Value& v, int64_t index) {
  // Sets rt.pos first so that either error points at this node. Variant arrays count from their
  // low bound, dynamic arrays from 0 and text from 1.
  rt.pos = node.pos();
  int64_t at = index;
  size_t size = 0;
  switch (v.Kind()) {
    case VK::kVarArray:
      at -= v.VarArr().low;
      size = v.Items().size();
      break;
    case VK::kDynArray:
      size = v.Items().size();
      break;
    case VK::kStr:
      at -= 1;
      size = v.Text().size();
      break;
    default:
      RaiseRuntime(kClassVariantArg, kMsgNotArray);
  }
  // For example, the text "ab" accepts indexes 1 and 2; index 3 raises the bad-index error.
  if (at < 0 || static_cast<uint64_t>(at) >= size) RaiseRuntime(kClassVarBadIndex, kMsgVarBadIndex);
  return static_cast<size_t>(at);
}

// For text, an Int item is taken as a character code; any other item is converted to text, which
// must be exactly one unit ("x" is stored, "xy" raises a cast error).
void SetElement(Runtime& rt, const Expr& node, Value& v, int64_t index, Value item) {
  const size_t at = VariantOffset(rt, node, v, index);
  if (v.Kind() == VK::kStr) {
    const Value ch = item;
    const String text = ch.Kind() == VK::kInt ? String(1, static_cast<char16_t>(ch.I())) : VarToText(ch);
    if (text.size() != 1) RaiseRuntime(kClassVariantCast, VariantConvertError(VarTypeName(ch.Code()), "Char"));
    v.MutableText()[at] = text.front();
    return;
  }
  v.MutableItems()[at] = std::move(item);
}

}  // namespace

// Deref follows a variant reference so the element is read from the referenced value; a text
// element comes back as a Char.
Value VarElement::Eval(Runtime& rt) const {
  const Value base = base_->Eval(rt);
  const Value& v = base.Deref();
  const size_t at = VariantOffset(rt, *this, v, index_->Eval(rt).I());
  return v.Kind() == VK::kStr ? Value::Char(v.Text()[at]) : v.Items()[at];
}

// Evaluates the index first, then writes through the dereferenced place of a direct base, or
// stores the changed copy back into the base.
void VarElement::Store(Runtime& rt, Value item) const {
  const int64_t index = index_->Eval(rt).I();
  if (base_->access() == Access::kDirect) {
    Value keeper;
    SetElement(rt, *this, base_->Place(rt, &keeper)->Deref(), index, std::move(item));
    return;
  }
  Value v = base_->Eval(rt);
  SetElement(rt, *this, v, index, std::move(item));
  base_->Store(rt, std::move(v));
}

}  // namespace zo::platform::script
