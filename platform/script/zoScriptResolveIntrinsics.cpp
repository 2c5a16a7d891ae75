// zoScriptResolveIntrinsics.cpp: standard routines whose arguments are types, variables of any type, or
// decide the result's type: Length, High, Low, SetLength, Inc, Dec, Ord, Chr, Succ, Pred, SizeOf,
// Assigned, Copy, FreeAndNil, Include, Exclude, Concat (platform/script).
#include <algorithm>

#include "foundation/text/zoStringCore.h"
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptExprNodes.h"
#include "platform/script/zoScriptResolver.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {


// Raised at run time by SetLengthArray when one length or the product of lengths is too large.
[[noreturn]] void OutOfMemory() { RaiseRuntime(kClassOutOfMemory, kMsgOutOfMemory); }

// Builtins take the runtime, the argument array and its count; for an empty array ItemHigh gives
// -1.
Value ItemCount(Runtime&, Value* a, size_t) { return Value::Int(static_cast<int64_t>(a[0].Items().size())); }
Value ItemHigh(Runtime&, Value* a, size_t) { return Value::Int(static_cast<int64_t>(a[0].Items().size()) - 1); }
Value TextLength(Runtime&, Value* a, size_t) { return Value::Int(static_cast<int64_t>(a[0].Text().size())); }

// Variant and dynamic arrays give their item count; any other value is measured as text after
// VarToText.
Value VarLength(Runtime&, Value* a, size_t) {
  const Value& v = a[0].Deref();
  if (v.Kind() == VK::kVarArray || v.Kind() == VK::kDynArray) return Value::Int(static_cast<int64_t>(v.Items().size()));
  return Value::Int(static_cast<int64_t>(VarToText(v).size()));
}

// High is length + low - 1. A variant array with low 1 and 5 items gives 5, and a dynamic array of
// 3 items gives 2. A text gives its length, since texts start at 1.
Value VarHigh(Runtime& rt, Value* a, size_t n) {
  const Value& v = a[0].Deref();
  const int64_t low = v.Kind() == VK::kVarArray ? v.VarArr().low : (v.Kind() == VK::kDynArray ? 0 : 1);
  return Value::Int(VarLength(rt, a, n).I() + low - 1);
}

Value VarLow(Runtime&, Value* a, size_t) {
  const Value& v = a[0].Deref();
  return Value::Int(v.Kind() == VK::kVarArray ? v.VarArr().low : (v.Kind() == VK::kDynArray ? 0 : 1));
}

// A negative length counts as 0. CheckTextLength runs before the target is touched, and growing
// pads with NUL characters.
Value SetLengthText(Runtime&, Value* a, size_t) {
  const int64_t n = std::max<int64_t>(a[1].I(), 0);
  CheckTextLength(n);
  Value& s = *a[0].Target();
  if (static_cast<size_t>(n) != s.Text().size()) s.MutableText().resize(static_cast<size_t>(n), u'\0');
  return Value();
}

// Without a count the rest of the text is copied; start and count go to Cut unchanged.
Value CopyText(Runtime&, Value* a, size_t n) {
  const String& s = a[0].Text();
  const int64_t count = n > 2 ? a[2].I() : static_cast<int64_t>(s.size());
  return Value::Str(String(strings_detail::Cut(StringView(s), a[1].I(), count)));
}

// Start and count are clamped to the array, with a 0-based start. For 5 items, Copy(a, 3, 10)
// gives count clamp(10, 0, 2) = 2, i.e. items 3 and 4, and Copy(a, -1) gives all 5.
Value CopyArray(Runtime&, Value* a, size_t n) {
  const std::vector<Value>& items = a[0].Items();
  const auto size = static_cast<int64_t>(items.size());
  const int64_t from = n > 1 ? std::clamp<int64_t>(a[1].I(), 0, size) : 0;
  const int64_t count = n > 2 ? std::clamp<int64_t>(a[2].I(), 0, size - from) : size - from;
  return Value::DynArray(std::vector<Value>(items.begin() + from, items.begin() + from + count));
}

// Only a non-null object is destroyed, but the variable is set to nil in every case, a Variant
// included.
Value FreeAndNilFn(Runtime&, Value* a, size_t) {
  Value& v = *a[0].Target();
  if (v.Kind() == VK::kObject && v.Obj() != nullptr) v.Obj()->Destroy();
  v = Value::Object(nullptr);
  return Value();
}

// The element is added as a one-value range.
Value IncludeFn(Runtime&, Value* a, size_t) {
  Value& s = *a[0].Target();
  std::bitset<256> bits = s.Bits();
  AddToSet(bits, a[1].I(), a[1].I());
  s = Value::Set(bits);
  return Value();
}

// Values outside 0..255 cannot be in the 256-bit set and are ignored, leaving the set unchanged.
Value ExcludeFn(Runtime&, Value* a, size_t) {
  Value& s = *a[0].Target();
  const int64_t v = a[1].I();
  if (v >= 0 && v < 256) {
    std::bitset<256> bits = s.Bits();
    bits.reset(static_cast<size_t>(v));
    s = Value::Set(bits);
  }
  return Value();
}

// False only for Empty, Null and a nil object; zero or an empty text counts as assigned.
Value VarAssigned(Runtime&, Value* a, size_t) {
  const Value& v = a[0].Deref();
  return Value::Bool(v.Kind() != VK::kEmpty && v.Kind() != VK::kNull && !(v.Kind() == VK::kObject && v.Obj() == nullptr));
}

Value ArrayAssigned(Runtime&, Value* a, size_t) { return Value::Bool(!a[0].Items().empty()); }
// No range check here; the resolver casts the result back to the ordinal's root type.
Value OrdSucc(Runtime&, Value* a, size_t) { return Value::Int(a[0].I() + 1); }
Value OrdPred(Runtime&, Value* a, size_t) { return Value::Int(a[0].I() - 1); }

// Inc and Dec of an ordinal or Variant variable.
class IncDec final : public Expr {
 public:
  IncDec(const SourcePos& pos, const Expr* target, const Expr* delta, bool inc)
      : Expr(VoidType(), pos), target_(target), delta_(delta), inc_(inc) {}

  // The delta is evaluated first, and Dec negates it through unsigned arithmetic, so the most
  // negative Int64 wraps instead of overflowing. rt.pos is set before the update so a failure
  // reports this statement. A direct place is changed in situ, with keeper holding any temporary;
  // other targets are read, stepped and stored back.
  [[nodiscard]] Value Eval(Runtime& rt) const override {
    const int64_t delta = delta_->Eval(rt).I();
    const int64_t step = inc_ ? delta : static_cast<int64_t>(0u - static_cast<uint64_t>(delta));
    rt.pos = pos();
    if (target_->access() == Access::kDirect) {
      Value keeper;
      Value* p = target_->Place(rt, &keeper);
      *p = Next(*p, step);
    } else {
      target_->Store(rt, Next(target_->Eval(rt), step));
    }
    return Value();
  }

 private:
  // Variants add the step dynamically. Integers add in unsigned arithmetic, then WrapInt brings
  // the sum into the target's kind, and the value keeps its variant code. Chars keep 16 bits, so
  // 65535 + 1 gives 0. Booleans take the low bit, so Inc on True (1) gives 2, i.e. False. Other
  // ordinals add without a range check.
  [[nodiscard]] Value Next(const Value& v, int64_t step) const {
    const Type& t = target_->type();
    switch (t.kind) {
      case TK::kVariant:
        return VarBinary(Tok::kPlus, v, Value::Int(step));
      case TK::kInteger:
        return Value::Int(WrapInt(t.intKind, static_cast<int64_t>(static_cast<uint64_t>(v.I()) + static_cast<uint64_t>(step))), VariantCodeOf(t));
      case TK::kChar:
        return Value::Int(static_cast<char16_t>(v.I() + step));
      case TK::kBoolean:
        return Value::Bool(((v.I() + step) & 1) != 0);
      default:
        return Value::Int(v.I() + step);
    }
  }

  const Expr* target_;
  const Expr* delta_;
  bool inc_;
};

// SetLength of a dynamic array, in one or more dimensions; a shared array is copied first.
class SetLengthArray final : public Expr {
 public:
  SetLengthArray(const SourcePos& pos, const Expr* target, std::vector<const Expr*> lengths)
      : Expr(VoidType(), pos), target_(target), lengths_(std::move(lengths)) {}

  // Negative lengths count as 0. Every length, and the running product with a 0 counted as 1, must
  // stay within kMaxArrayLength; e.g. SetLength(a, 0, 10) multiplies 1 by 10. Only then is the
  // array resized: in place for a direct target, otherwise read, resized and stored back.
  [[nodiscard]] Value Eval(Runtime& rt) const override {
    std::vector<int64_t> lengths;
    for (const Expr* e : lengths_) lengths.push_back(std::max<int64_t>(e->Eval(rt).I(), 0));
    rt.pos = pos();
    int64_t total = 1;
    for (const int64_t n : lengths) {
      if (n > kMaxArrayLength || (total *= std::max<int64_t>(n, 1)) > kMaxArrayLength) OutOfMemory();
    }
    if (target_->access() == Access::kDirect) {
      Value keeper;
      Resize(*target_->Place(rt, &keeper), target_->type(), lengths, 0);
    } else {
      Value v = target_->Eval(rt);
      Resize(v, target_->type(), lengths, 0);
      target_->Store(rt, std::move(v));
    }
    return Value();
  }

 private:
  // Keeps the first min(old size, n) items and fills the rest with the element type's zero value.
  // It then resizes every item, kept ones included, to the next dimension. A zero length stores
  // NilArray rather than an empty DynArray.
  static void Resize(Value& v, const Type& type, const std::vector<int64_t>& lengths, size_t dim) {
    const auto n = static_cast<size_t>(lengths[dim]);
    const std::vector<Value>& old = v.Items();
    std::vector<Value> items;
    items.reserve(n);
    for (size_t i = 0; i < n; ++i) items.push_back(i < old.size() ? old[i] : ZeroValue(*type.element));
    if (dim + 1 < lengths.size()) {
      for (Value& item : items) Resize(item, *type.element, lengths, dim + 1);
    }
    v = n == 0 ? Value::NilArray() : Value::DynArray(std::move(items));
  }

  const Expr* target_;
  std::vector<const Expr*> lengths_;
};

}  // namespace

// Exit, Break and Continue are rejected as values; every special not listed goes to
// SpecialArrayRoutine, which rejects those it does not handle.
const Expr* Resolver::CallSpecial(Special special, const String& name, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  switch (special) {
    case Special::kLength:
      return SpecialLength(args, pos, false, false);
    case Special::kHigh:
      return SpecialLength(args, pos, true, false);
    case Special::kLow:
      return SpecialLength(args, pos, false, true);
    case Special::kInc:
    case Special::kDec:
      return SpecialIncDec(special == Special::kInc, args, pos);
    case Special::kOrd:
    case Special::kChr:
    case Special::kSucc:
    case Special::kPred:
    case Special::kSizeOf:
    case Special::kAssigned:
      return SpecialOrdinal(special, args, pos);
    case Special::kExit:
    case Special::kBreak:
    case Special::kContinue:
      CompileError(pos, u"'" + name + u"' is a statement, not a value");
    default:
      return SpecialArrayRoutine(special, args, pos);
  }
}

// The argument may be a type, so High(Integer) or Length of a static array type works. Ordinals
// give their bounds as constants in the root type, False and True for Boolean. Length of an
// ordinal is an error, though a Char value skips that path and is measured as a one-character
// string. Static arrays give high - low + 1, e.g. array[3..7] gives 5, with High and Low in the
// index type.
const Expr* Resolver::SpecialLength(const std::vector<AstExpr*>& args, const SourcePos& pos, bool high, bool low) {
  if (args.size() != 1) CompileError(pos, args.empty() ? "Not enough actual parameters" : "Too many actual parameters");
  const Expr* e = ResolveExpr(*args[0]);
  const Type& t = e->type();
  // Wraps a one-argument builtin call taken by value; it is constant when the argument is, and
  // then folds to a literal.
  const auto call = [&](const Type& result, BuiltinFn fn, const Expr* arg) -> const Expr* {
    auto* node = program_.nodes.New<BuiltinCall>(result, pos, fn, std::vector<ArgPlan>{ArgPlan{arg, ArgPlan::Mode::kValue, Conv::kNone, Conv::kNone, &arg->type(), false}});
    node->MarkConstant(arg->IsConstant());
    return Folded(node);
  };
  if (IsOrdinal(t) && !(t.kind == TK::kChar && !e->IsTypeRef() && !high && !low)) {
    if (!high && !low) CompileError(pos, "Array or string type required");
    return Literal(OrdinalRoot(t), pos, t.kind == TK::kBoolean ? Value::Bool(high) : Value::Int(high ? t.high : t.low));
  }
  switch (t.kind) {
    case TK::kArray:
      if (!high && !low) return Literal(IntegerType(), pos, Value::Int(t.index->high - t.index->low + 1));
      return Literal(*t.index, pos, Value::Int(high ? t.index->high : t.index->low));
    case TK::kDynArray:
    case TK::kOpenArray:
      if (e->IsTypeRef()) break;
      // Dynamic and open arrays have Low 0 and texts Low 1; their Length and High, like everything
      // for Variants, are computed at run time.
      if (low) return Literal(IntegerType(), pos, Value::Int(0));
      return call(IntegerType(), high ? ItemHigh : ItemCount, e);
    case TK::kString:
    case TK::kChar:
      if (e->IsTypeRef()) break;
      if (low) return Literal(IntegerType(), pos, Value::Int(1));
      return call(IntegerType(), TextLength, Convert(e, StringType(), pos));
    case TK::kVariant:
      return call(IntegerType(), low ? VarLow : high ? VarHigh : VarLength, e);
    default:
      break;
  }
  CompileError(pos, u"Incompatible type for Length, High or Low: " + t.name);
}

// Inc and Dec take a writable ordinal or Variant variable and an optional step, converted to
// Int64, with 1 by default.
const Expr* Resolver::SpecialIncDec(bool inc, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  if (args.empty() || args.size() > 2) CompileError(pos, args.empty() ? "Not enough actual parameters" : "Too many actual parameters");
  const Expr* target = ResolveTarget(*args[0], nullptr);
  if (target->access() == Access::kValue || target->IsReadOnly()) CompileError(args[0]->pos, "Variable required");
  const Type& t = target->type();
  if (!IsOrdinal(t) && t.kind != TK::kVariant) CompileError(args[0]->pos, "Ordinal type required");
  const Expr* delta = args.size() == 2 ? Convert(ResolveValue(*args[1]), Int64Type(), args[1]->pos) : Literal(Int64Type(), pos, Value::Int(1));
  return program_.nodes.New<IncDec>(pos, target, delta, inc);
}

// SizeOf also accepts a type and is computed here. Ord gives Int64 for Int64, Cardinal and
// Variants, and Integer for other ordinals, while Chr goes via Int64 to Char. Integer Succ and
// Pred become +1 and -1 under the usual domain rules; other ordinals use OrdSucc or OrdPred, cast
// back to the root type. Assigned compares objects with nil and checks Variants and dynamic arrays
// at run time.
const Expr* Resolver::SpecialOrdinal(Special special, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  if (args.size() != 1) CompileError(pos, args.empty() ? "Not enough actual parameters" : "Too many actual parameters");
  if (special == Special::kSizeOf) {
    const Expr* e = ResolveExpr(*args[0]);
    return Literal(IntegerType(), pos, Value::Int(SizeOfType(e->type())));
  }
  const Expr* e = ResolveValue(*args[0]);
  const Type& t = e->type();
  const auto plan = [](const Expr* arg) { return std::vector<ArgPlan>{ArgPlan{arg, ArgPlan::Mode::kValue, Conv::kNone, Conv::kNone, &arg->type(), false}}; };
  switch (special) {
    case Special::kOrd:
      if (t.kind == TK::kVariant) return Convert(e, Int64Type(), pos);
      if (!IsOrdinal(t)) CompileError(pos, "Ordinal type required");
      return Convert(e, t.kind == TK::kInteger && (t.intKind == IntKind::kInt64 || t.intKind == IntKind::kCardinal) ? Int64Type() : IntegerType(), pos, true);
    case Special::kChr:
      if (t.kind != TK::kInteger && t.kind != TK::kVariant) Incompatible(IntegerType(), t, pos);
      return Convert(Convert(e, Int64Type(), pos), CharType(), pos, true);
    case Special::kSucc:
    case Special::kPred: {
      if (!IsOrdinal(t)) CompileError(pos, "Ordinal type required");
      if (t.kind == TK::kInteger) return Binary(special == Special::kSucc ? Tok::kPlus : Tok::kMinus, e, Literal(IntegerType(), pos, Value::Int(1)), pos);
      auto* node = program_.nodes.New<BuiltinCall>(OrdinalRoot(t), pos, special == Special::kSucc ? OrdSucc : OrdPred, plan(e));
      node->MarkConstant(e->IsConstant());
      return Convert(Folded(node), OrdinalRoot(t), pos, true);
    }
    default:  // Assigned
      if (t.kind == TK::kClass || t.kind == TK::kNil) {
        return Compare(Tok::kNe, e, Literal(NilType(), pos, Value::Object(nullptr)), pos);
      }
      if (t.kind == TK::kVariant) return program_.nodes.New<BuiltinCall>(BooleanType(), pos, VarAssigned, plan(e));
      if (t.kind == TK::kDynArray) return program_.nodes.New<BuiltinCall>(BooleanType(), pos, ArrayAssigned, plan(e));
      CompileError(pos, "Object, Variant or dynamic array expected");
  }
}

const Expr* Resolver::SpecialArrayRoutine(Special special, const std::vector<AstExpr*>& args, const SourcePos& pos) {
  const auto value = [&](const Expr* e, const Type& t) { return ArgPlan{e, ArgPlan::Mode::kValue, Conv::kNone, Conv::kNone, &t, false}; };
  switch (special) {
    case Special::kSetLength: {
      if (args.size() < 2) CompileError(pos, "Not enough actual parameters");
      const Expr* target = ResolveTarget(*args[0], nullptr);
      if (target->access() == Access::kValue || target->IsReadOnly()) CompileError(args[0]->pos, "Variable required");
      const Type& t = target->type();
      // A String takes exactly one length and is passed by reference to SetLengthText; a String
      // with more lengths falls to the dynamic array check and fails.
      if (t.kind == TK::kString && args.size() == 2) {
        return program_.nodes.New<BuiltinCall>(VoidType(), pos, SetLengthText,
                                               std::vector<ArgPlan>{PlanArgument(*args[0], StringType(), ParamMode::kVar, args[0]->pos),
                                                                    value(Convert(ResolveValue(*args[1]), Int64Type(), args[1]->pos), Int64Type())});
      }
      if (t.kind != TK::kDynArray) CompileError(args[0]->pos, u"Incompatible type for SetLength: " + t.name);
      std::vector<const Expr*> lengths;
      const Type* level = &t;
      // Each nesting level takes one length: for array of array of Integer, SetLength(a, 3, 4) is
      // accepted, while a third length errors.
      for (size_t i = 1; i < args.size(); ++i) {
        if (level->kind != TK::kDynArray) CompileError(args[i]->pos, "Too many actual parameters");
        lengths.push_back(Convert(ResolveValue(*args[i]), Int64Type(), args[i]->pos));
        level = level->element;
      }
      return program_.nodes.New<SetLengthArray>(pos, target, std::move(lengths));
    }
    // Copy of a dynamic or open array may omit start and count, while a text needs a start. The
    // result is a dynamic array of the same element type or a String, folded when every argument
    // is constant.
    case Special::kCopy: {
      if (args.empty() || args.size() > 3) CompileError(pos, args.empty() ? "Not enough actual parameters" : "Too many actual parameters");
      const Expr* source = ResolveValue(*args[0]);
      std::vector<ArgPlan> plans;
      const Type& t = source->type();
      const bool array = t.kind == TK::kDynArray || t.kind == TK::kOpenArray;
      if (!array && args.size() < 2) CompileError(pos, "Not enough actual parameters");
      plans.push_back(value(array ? source : Convert(source, StringType(), args[0]->pos), array ? t : StringType()));
      for (size_t i = 1; i < args.size(); ++i) plans.push_back(value(Convert(ResolveValue(*args[i]), Int64Type(), args[i]->pos), Int64Type()));
      bool constant = true;
      for (const ArgPlan& p : plans) constant = constant && p.expr->IsConstant();
      auto* node = program_.nodes.New<BuiltinCall>(array ? DynArrayOf(*t.element) : StringType(), pos, array ? CopyArray : CopyText, std::move(plans));
      node->MarkConstant(constant);
      return Folded(node);
    }
    case Special::kFreeAndNil: {
      if (args.size() != 1) CompileError(pos, args.empty() ? "Not enough actual parameters" : "Too many actual parameters");
      const Expr* target = ResolveTarget(*args[0], nullptr);
      // The target must be an object or Variant; it is passed by reference so FreeAndNilFn can
      // clear it.
      if (target->type().kind != TK::kClass && target->type().kind != TK::kVariant) CompileError(args[0]->pos, "Object variable required");
      return program_.nodes.New<BuiltinCall>(VoidType(), pos, FreeAndNilFn,
                                             std::vector<ArgPlan>{PlanArgument(*args[0], target->type(), ParamMode::kVar, args[0]->pos)});
    }
    case Special::kInclude:
    case Special::kExclude: {
      if (args.size() != 2) CompileError(pos, args.size() < 2 ? "Not enough actual parameters" : "Too many actual parameters");
      const Expr* target = ResolveTarget(*args[0], nullptr);
      const Type& t = target->type();
      if (t.kind != TK::kSet) CompileError(args[0]->pos, "Set type required");
      const Expr* element = ResolveValue(*args[1]);
      // An untyped set, with no element type, accepts any ordinal; otherwise the element's root
      // must share the set's family.
      if (!IsOrdinal(element->type()) || (t.element != nullptr && !SameOrdinalFamily(OrdinalRoot(element->type()), *t.element))) {
        Incompatible(t.element != nullptr ? *t.element : IntegerType(), element->type(), args[1]->pos);
      }
      return program_.nodes.New<BuiltinCall>(VoidType(), pos, special == Special::kInclude ? IncludeFn : ExcludeFn,
                                             std::vector<ArgPlan>{PlanArgument(*args[0], t, ParamMode::kVar, args[0]->pos), value(element, element->type())});
    }
    case Special::kConcat: {
      if (args.empty()) CompileError(pos, "Not enough actual parameters");
      // Each argument is converted to String first and then joined by Binary's '+', so the result
      // is built like an explicit a + b + c.
      const Expr* acc = Convert(ResolveValue(*args[0]), StringType(), args[0]->pos);
      for (size_t i = 1; i < args.size(); ++i) acc = Binary(Tok::kPlus, acc, Convert(ResolveValue(*args[i]), StringType(), args[i]->pos), pos);
      return acc;
    }
    default:
      CompileError(pos, "Procedure or function expected");
  }
}

}  // namespace zo::platform::script
