// zoScriptExprNodes.h: expression nodes: literals, operators, conversions, constructors (platform/script).
#pragma once

#include <utility>
#include <vector>

#include "platform/script/zoScriptConvert.h"
#include "platform/script/zoScriptNodes.h"

namespace zo::platform::script {

class Literal final : public Expr {
 public:
  Literal(const Type& type, const SourcePos& pos, Value value) : Expr(type, pos), value_(std::move(value)) {
    MarkConstant(true);
  }
  [[nodiscard]] Value Eval(Runtime&) const override { return value_; }
  [[nodiscard]] const Value& value() const noexcept { return value_; }

 private:
  Value value_;
};

// A type or class named where a value may stand; never evaluated.
class TypeRef final : public Expr {
 public:
  TypeRef(const Type& named, const SourcePos& pos) : Expr(named, pos) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  [[nodiscard]] bool IsTypeRef() const noexcept override { return true; }
};

// A binary operator. A chain leaning left ("a + b + c + ...") is evaluated in a loop, so its length
// costs no stack.
class BinaryExpr : public Expr {
 public:
  BinaryExpr(const Type& type, const SourcePos& pos, const Expr* left, const Expr* right) : Expr(type, pos), left_(left), right_(right) {
    binary_ = true;
  }
  [[nodiscard]] Value Eval(Runtime& rt) const final;
  [[nodiscard]] bool Foldable() const noexcept override { return left_->IsConstant() && right_->IsConstant(); }
  // Applies the operator to the left value and this node's right operand.
  [[nodiscard]] virtual Value Combine(Runtime& rt, Value left) const = 0;

 protected:
  const Expr* left_;
  const Expr* right_;
};

// Integer arithmetic of Object Pascal: 32-bit Integer and Cardinal operations wrap, Int64 wraps at 64.
enum class IntDomain : uint8_t { kI32, kU32, kI64 };

class IntBinary final : public BinaryExpr {
 public:
  IntBinary(const Type& type, const SourcePos& pos, Tok op, IntDomain domain, const Expr* l, const Expr* r)
      : BinaryExpr(type, pos, l, r), op_(op), domain_(domain) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;

 private:
  Tok op_;
  IntDomain domain_;
};

class FloatBinary final : public BinaryExpr {
 public:
  FloatBinary(const Type& type, const SourcePos& pos, Tok op, const Expr* l, const Expr* r) : BinaryExpr(type, pos, l, r), op_(op) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;

 private:
  Tok op_;
};

class CurrencyBinary final : public BinaryExpr {
 public:
  CurrencyBinary(const SourcePos& pos, Tok op, const Expr* l, const Expr* r) : BinaryExpr(CurrencyType(), pos, l, r), op_(op) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;

 private:
  Tok op_;
};

class StrConcat final : public BinaryExpr {
 public:
  StrConcat(const SourcePos& pos, const Expr* l, const Expr* r) : BinaryExpr(StringType(), pos, l, r) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;
  [[nodiscard]] bool Foldable() const noexcept override { return IsConstant(); }
};

// and, or (evaluated short) and xor on Booleans.
class Logical final : public BinaryExpr {
 public:
  Logical(const SourcePos& pos, Tok op, const Expr* l, const Expr* r) : BinaryExpr(BooleanType(), pos, l, r), op_(op) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;

 private:
  Tok op_;
};

enum class CmpKind : uint8_t { kInt, kFloat, kCurrency, kString, kBool, kObject, kSet, kVariant };

class Comparison final : public BinaryExpr {
 public:
  Comparison(const SourcePos& pos, Tok op, CmpKind kind, const Expr* l, const Expr* r)
      : BinaryExpr(BooleanType(), pos, l, r), op_(op), kind_(kind) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;

 private:
  Tok op_;
  CmpKind kind_;
};

// Union (+), difference (-) and intersection (*) of sets.
class SetBinary final : public BinaryExpr {
 public:
  SetBinary(const Type& type, const SourcePos& pos, Tok op, const Expr* l, const Expr* r) : BinaryExpr(type, pos, l, r), op_(op) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;

 private:
  Tok op_;
};

// Ordinal "in" set.
class SetIn final : public BinaryExpr {
 public:
  SetIn(const SourcePos& pos, const Expr* l, const Expr* r) : BinaryExpr(BooleanType(), pos, l, r) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;
};

class VariantBinary final : public BinaryExpr {
 public:
  VariantBinary(const SourcePos& pos, Tok op, const Expr* l, const Expr* r) : BinaryExpr(VariantType(), pos, l, r), op_(op) {}
  [[nodiscard]] Value Combine(Runtime& rt, Value left) const override;

 private:
  Tok op_;
};

enum class UnaryKind : uint8_t { kIntNeg, kIntNot, kFloatNeg, kCurrencyNeg, kBoolNot, kVarNeg, kVarNot };

class Unary final : public Expr {
 public:
  Unary(const Type& type, const SourcePos& pos, UnaryKind kind, const Expr* operand) : Expr(type, pos), kind_(kind), operand_(operand) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  [[nodiscard]] bool Foldable() const noexcept override { return operand_->IsConstant(); }

 private:
  UnaryKind kind_;
  const Expr* operand_;
};

class Converted final : public Expr {
 public:
  Converted(const Type& to, const SourcePos& pos, Conv conv, const Expr* operand)
      : Expr(to, pos), conv_(conv), operand_(operand) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  Conv conv_;
  const Expr* operand_;
};

// "obj is TClass" and "obj as TClass".
class ClassTest final : public Expr {
 public:
  ClassTest(const Type& type, const SourcePos& pos, bool isTest, const Expr* object, const ScriptClass& cls)
      : Expr(type, pos), isTest_(isTest), object_(object), cls_(cls) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  bool isTest_;
  const Expr* object_;
  const ScriptClass& cls_;
};

// "[a, b..c]" as a set; each item is an ordinal expression or a range of two.
class SetConstructor final : public Expr {
 public:
  SetConstructor(const Type& type, const SourcePos& pos, std::vector<std::pair<const Expr*, const Expr*>> items)
      : Expr(type, pos), items_(std::move(items)) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  std::vector<std::pair<const Expr*, const Expr*>> items_;
};

// "[a, b, c]" as an array: a new dynamic array.
class ArrayLiteral final : public Expr {
 public:
  ArrayLiteral(const Type& type, const SourcePos& pos, std::vector<const Expr*> items) : Expr(type, pos), items_(std::move(items)) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  std::vector<const Expr*> items_;
};

// A record or static array value built from the initial values of its parts.
class AggregateLiteral final : public Expr {
 public:
  AggregateLiteral(const Type& type, const SourcePos& pos, std::vector<const Expr*> items)
      : Expr(type, pos), items_(std::move(items)) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  std::vector<const Expr*> items_;
};

// Builds a set value from ordinals; an ordinal outside 0..255 raises ERangeError.
void AddToSet(std::bitset<256>& bits, int64_t low, int64_t high);

}  // namespace zo::platform::script
