// zoScriptExprNodes.cpp: operators, conversions and constructors of the executable tree (platform/script).
#include "platform/script/zoScriptExprNodes.h"

#include <cmath>
#include <limits>

#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {

// Callers that want the error placed set rt.pos before calling these helpers.
[[noreturn]] void DivByZero() { RaiseRuntime(kClassDivByZero, kMsgDivByZero); }
[[noreturn]] void IntOverflow() { RaiseRuntime(kClassIntOverflow, kMsgIntOverflow); }

// 32-bit signed arithmetic is done in uint32_t, so overflow wraps instead of being undefined:
// 2147483647 + 1 gives -2147483648. Division converts back to signed first.
int64_t I32(Tok op, int64_t a, int64_t b) {
  const auto x = static_cast<uint32_t>(a);
  const auto y = static_cast<uint32_t>(b);
  switch (op) {
    case Tok::kPlus:
      return static_cast<int32_t>(x + y);
    case Tok::kMinus:
      return static_cast<int32_t>(x - y);
    case Tok::kStar:
      return static_cast<int32_t>(x * y);
    case Tok::kDiv:
    case Tok::kMod: {
      const auto sa = static_cast<int32_t>(x);
      const auto sb = static_cast<int32_t>(y);
      if (sb == 0) DivByZero();
      // The minimum divided by -1 does not fit in 32 bits, so both div and mod raise EIntOverflow
      // here.
      if (sa == std::numeric_limits<int32_t>::min() && sb == -1) IntOverflow();
      return op == Tok::kDiv ? sa / sb : sa % sb;
    }
    case Tok::kAnd:
      return static_cast<int32_t>(x & y);
    case Tok::kOr:
      return static_cast<int32_t>(x | y);
    case Tok::kXor:
      return static_cast<int32_t>(x ^ y);
    case Tok::kShl:
      // Shift counts are masked to 0..31, so shl 33 shifts by 1. The default case, which shr
      // reaches, shifts the unsigned value and therefore fills with zeros.
      return static_cast<int32_t>(x << (y & 31));
    default:
      return static_cast<int32_t>(x >> (y & 31));
  }
}

// Like I32, but results stay unsigned, so division by a nonzero value cannot overflow.
int64_t U32(Tok op, int64_t a, int64_t b) {
  const auto x = static_cast<uint32_t>(a);
  const auto y = static_cast<uint32_t>(b);
  switch (op) {
    case Tok::kPlus:
      return static_cast<uint32_t>(x + y);
    case Tok::kMinus:
      return static_cast<uint32_t>(x - y);
    case Tok::kStar:
      return static_cast<uint32_t>(x * y);
    case Tok::kDiv:
    case Tok::kMod:
      if (y == 0) DivByZero();
      return op == Tok::kDiv ? x / y : x % y;
    case Tok::kAnd:
      return x & y;
    case Tok::kOr:
      return x | y;
    case Tok::kXor:
      return x ^ y;
    case Tok::kShl:
      return static_cast<uint32_t>(x << (y & 31));
    default:
      return x >> (y & 31);
  }
}

// The 64-bit version: wraps through uint64_t and masks shift counts to 0..63.
int64_t I64(Tok op, int64_t a, int64_t b) {
  const auto x = static_cast<uint64_t>(a);
  const auto y = static_cast<uint64_t>(b);
  switch (op) {
    case Tok::kPlus:
      return static_cast<int64_t>(x + y);
    case Tok::kMinus:
      return static_cast<int64_t>(x - y);
    case Tok::kStar:
      return static_cast<int64_t>(x * y);
    case Tok::kDiv:
    case Tok::kMod:
      if (b == 0) DivByZero();
      if (a == std::numeric_limits<int64_t>::min() && b == -1) IntOverflow();
      return op == Tok::kDiv ? a / b : a % b;
    case Tok::kAnd:
      return static_cast<int64_t>(x & y);
    case Tok::kOr:
      return static_cast<int64_t>(x | y);
    case Tok::kXor:
      return static_cast<int64_t>(x ^ y);
    case Tok::kShl:
      return static_cast<int64_t>(x << (y & 63));
    default:
      return static_cast<int64_t>(x >> (y & 63));
  }
}

// Ne is written as !(a == b), so T only needs ==, <, <=, > and >=. Any other operator falls to >=.
template <class T>
bool Compared(Tok op, const T& a, const T& b) {
  switch (op) {
    case Tok::kEq:
      return a == b;
    case Tok::kNe:
      return !(a == b);
    case Tok::kLt:
      return a < b;
    case Tok::kLe:
      return a <= b;
    case Tok::kGt:
      return a > b;
    default:
      return a >= b;
  }
}

// <= tests for a subset, where a has no member outside b. Any other operator is taken as >=, the
// superset test.
bool SetCompared(Tok op, const std::bitset<256>& a, const std::bitset<256>& b) {
  switch (op) {
    case Tok::kEq:
      return a == b;
    case Tok::kNe:
      return a != b;
    case Tok::kLe:
      return (a & ~b).none();
    default:
      return (b & ~a).none();
  }
}

}  // namespace

Value TypeRef::Eval(Runtime&) const { RaiseRuntime("Exception", "A type is not a value"); }

// Evaluates a left-leaning chain iteratively so long chains such as a+b+c+d do not recurse once
// per operator. It collects the BinaryExpr nodes down the left side, evaluates the leftmost leaf
// once, then combines outward. Up to 16 nodes fit in a local array before the spine spills to a
// vector.
Value BinaryExpr::Eval(Runtime& rt) const {
  if (rt.Guard().Exhausted()) {
    rt.pos = pos();
    StackOverflow();
  }
  if (!left_->IsBinary()) return Combine(rt, left_->Eval(rt));
  constexpr size_t kInline = 16;
  const BinaryExpr* inlineSpine[kInline];
  std::vector<const BinaryExpr*> spilled;
  size_t count = 0;
  const Expr* e = this;
  while (e->IsBinary()) {
    const auto* b = static_cast<const BinaryExpr*>(e);
    if (count < kInline) {
      inlineSpine[count] = b;
    } else {
      // On the first spill the inline entries are copied, so spilled then holds the whole spine in
      // order and one array serves every index.
      if (spilled.empty()) spilled.assign(inlineSpine, inlineSpine + kInline);
      spilled.push_back(b);
    }
    ++count;
    e = b->left_;
  }
  Value acc = e->Eval(rt);
  // i runs from count-1 down to 0, so the deepest node combines first. For (a-b)-c the spine is
  // [outer, inner]: acc starts as a, inner makes a-b, and outer makes (a-b)-c.
  for (size_t i = count; i-- > 0;) {
    const BinaryExpr* b = spilled.empty() ? inlineSpine[i] : spilled[i];
    acc = b->Combine(rt, std::move(acc));
  }
  return acc;
}

Value IntBinary::Combine(Runtime& rt, Value left) const {
  const int64_t b = right_->Eval(rt).I();
  // The position is set only for div and mod, the only operators here that can raise.
  if (op_ == Tok::kDiv || op_ == Tok::kMod) rt.pos = pos();
  switch (domain_) {
    case IntDomain::kI32:
      // domain_ picks width and signedness, and the variant code tags the result as Integer,
      // LongWord or Int64.
      return Value::Int(I32(op_, left.I(), b), kVarInt);
    case IntDomain::kU32:
      return Value::Int(U32(op_, left.I(), b), kVarLongWord);
    default:
      return Value::Int(I64(op_, left.I(), b), kVarInt64);
  }
}

Value FloatBinary::Combine(Runtime& rt, Value left) const {
  const double a = left.D();
  const double b = right_->Eval(rt).D();
  // The position is set before the checked operations so an overflow or division error points at
  // this node.
  rt.pos = pos();
  switch (op_) {
    case Tok::kPlus:
      return Value::Float(CheckedFloat(a + b));
    case Tok::kMinus:
      return Value::Float(CheckedFloat(a - b));
    case Tok::kStar:
      return Value::Float(CheckedFloat(a * b));
    default:
      return Value::Float(FloatDivide(a, b));
  }
}

Value CurrencyBinary::Combine(Runtime& rt, Value left) const {
  const int64_t a = left.I();
  const int64_t b = right_->Eval(rt).I();
  rt.pos = pos();
  return CurrencyArith(op_, a, b);
}

Value StrConcat::Combine(Runtime& rt, Value left) const {
  Value right = right_->Eval(rt);
  // When one side is empty the other is returned unchanged, skipping the copy and the length
  // check. Otherwise right is appended to left after CheckTextLength checks the combined length.
  if (right.Text().empty()) return left;
  if (left.Text().empty()) return right;
  rt.pos = pos();
  CheckTextLength(static_cast<int64_t>(left.Text().size() + right.Text().size()));
  left.MutableText() += right.Text();
  return left;
}

Value Logical::Combine(Runtime& rt, Value left) const {
  switch (op_) {
    case Tok::kAnd:
      // And evaluates right only when left is true, and or only when left is false. Xor always
      // evaluates both sides.
      return left.B() ? Value::Bool(right_->Eval(rt).B()) : Value::Bool(false);
    case Tok::kOr:
      return left.B() ? Value::Bool(true) : Value::Bool(right_->Eval(rt).B());
    default:
      return Value::Bool(left.B() != right_->Eval(rt).B());
  }
}

Value Comparison::Combine(Runtime& rt, Value left) const {
  const Value right = right_->Eval(rt);
  switch (kind_) {
    case CmpKind::kInt:
    case CmpKind::kCurrency:
    case CmpKind::kBool:
    case CmpKind::kObject:
      // These kinds all compare through their I() value.
      return Value::Bool(Compared(op_, left.I(), right.I()));
    case CmpKind::kFloat:
      return Value::Bool(Compared(op_, left.D(), right.D()));
    case CmpKind::kString:
      return Value::Bool(Compared(op_, StringView(left.Text()), StringView(right.Text())));
    case CmpKind::kSet:
      return Value::Bool(SetCompared(op_, left.Bits(), right.Bits()));
    case CmpKind::kVariant:
      rt.pos = pos();
      // VarCompare's result is compared against 0, so every operator reduces to one comparison of
      // the two variants.
      return Value::Bool(Compared(op_, VarCompare(left, right), 0));
  }
  return Value::Bool(false);
}

Value SetBinary::Combine(Runtime& rt, Value left) const {
  const Value right = right_->Eval(rt);
  switch (op_) {
    case Tok::kPlus:
      return Value::Set(left.Bits() | right.Bits());
    case Tok::kMinus:
      // Minus keeps members of left that are not in right; any operator other than plus and minus
      // gives the intersection.
      return Value::Set(left.Bits() & ~right.Bits());
    default:
      return Value::Set(left.Bits() & right.Bits());
  }
}

Value SetIn::Combine(Runtime& rt, Value left) const {
  const Value set = right_->Eval(rt);
  const int64_t v = left.I();
  // A value outside 0..255 is simply not a member; no range error is raised.
  return Value::Bool(v >= 0 && v < 256 && set.Bits().test(static_cast<size_t>(v)));
}

Value VariantBinary::Combine(Runtime& rt, Value left) const {
  const Value right = right_->Eval(rt);
  rt.pos = pos();
  return VarBinary(op_, left, right);
}

Value Unary::Eval(Runtime& rt) const {
  if (rt.Guard().Exhausted()) {
    rt.pos = pos();
    StackOverflow();
  }
  Value v = operand_->Eval(rt);
  switch (kind_) {
    case UnaryKind::kIntNeg:
      // Negation is done in unsigned arithmetic, so negating the minimum wraps to itself instead
      // of trapping. Integer uses 32 bits, and every other kind uses 64.
      return type().intKind == IntKind::kInteger
                 ? Value::Int(static_cast<int32_t>(0u - static_cast<uint32_t>(v.I())), kVarInt)
                 : Value::Int(static_cast<int64_t>(0u - static_cast<uint64_t>(v.I())), kVarInt64);
    case UnaryKind::kIntNot:
      // Not flips all 64 bits, then WrapInt narrows the result to the operand's kind.
      return Value::Int(WrapInt(type().intKind, ~v.I()), VariantCodeOf(type()));
    case UnaryKind::kFloatNeg:
      return Value::Float(-v.D(), VariantCodeOf(type()));
    case UnaryKind::kCurrencyNeg:
      // The currency minimum has no positive counterpart, so negating it raises EIntOverflow.
      if (v.I() == std::numeric_limits<int64_t>::min()) {
        rt.pos = pos();
        IntOverflow();
      }
      return Value::CurrencyRaw(-v.I());
    case UnaryKind::kBoolNot:
      return Value::Bool(!v.B());
    case UnaryKind::kVarNeg:
      rt.pos = pos();
      return VarUnary(Tok::kMinus, v);
    case UnaryKind::kVarNot:
      rt.pos = pos();
      return VarUnary(Tok::kNot, v);
  }
  return v;
}

Value Converted::Eval(Runtime& rt) const {
  Value v = operand_->Eval(rt);
  // The position is set after the operand runs, so a conversion error is reported at this node
  // rather than inside the operand.
  rt.pos = pos();
  return ApplyConv(conv_, operand_->type(), type(), std::move(v));
}

Value ClassTest::Eval(Runtime& rt) const {
  Value v = object_->Eval(rt);
  const Value& d = v.Deref();
  // For is, only a non-nil object of cls or a descendant gives true. For as, nil, Empty and Null
  // pass and yield a nil object, and every other mismatch raises through CheckClass.
  if (isTest_) return Value::Bool(d.Kind() == VK::kObject && d.Obj() != nullptr && d.Obj()->Class().InheritsFrom(cls_));
  rt.pos = pos();
  CheckClass(d, cls_);
  return d.Kind() == VK::kObject ? d : Value::Object(nullptr);
}

void AddToSet(std::bitset<256>& bits, int64_t low, int64_t high) {
  // An empty range with low > high adds nothing, even when out of bounds. Otherwise both ends must
  // lie in 0..255, or ERangeError is raised.
  if (low > high) return;
  if (low < 0 || high > 255) RaiseRuntime(kClassRangeError, kMsgRangeError);
  for (int64_t v = low; v <= high; ++v) bits.set(static_cast<size_t>(v));
}

Value SetConstructor::Eval(Runtime& rt) const {
  std::bitset<256> bits;
  for (const auto& [low, high] : items_) {
    const int64_t l = low->Eval(rt).I();
    // A single element has no high expression and stands for the range l..l.
    const int64_t h = high != nullptr ? high->Eval(rt).I() : l;
    rt.pos = pos();
    AddToSet(bits, l, h);
  }
  return Value::Set(bits);
}

Value ArrayLiteral::Eval(Runtime& rt) const {
  std::vector<Value> items;
  items.reserve(items_.size());
  for (const Expr* e : items_) items.push_back(e->Eval(rt));
  return Value::DynArray(std::move(items));
}

Value AggregateLiteral::Eval(Runtime& rt) const {
  std::vector<Value> items;
  items.reserve(items_.size());
  for (const Expr* e : items_) items.push_back(e->Eval(rt));
  // The same item list becomes a record or a static array, depending on the literal's type.
  return type().kind == TK::kRecord ? Value::Record(std::move(items)) : Value::StaticArray(std::move(items));
}

}  // namespace zo::platform::script
