// zoScriptAccessNodes.h: nodes that name storage: variables, host variables, fields, array elements,
// string characters and Variant elements (platform/script).
#pragma once

#include <cstdint>

#include "platform/script/zoScriptMachine.h"
#include "platform/script/zoScriptNodes.h"

namespace zo::platform::script {

// A slot of the running routine's frame; byRef when the slot holds a reference (var parameters).
class LocalVar final : public Expr {
 public:
  LocalVar(const Type& type, const SourcePos& pos, int32_t slot, bool byRef)
      : Expr(type, pos, Access::kDirect), slot_(slot), byRef_(byRef) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override { return *Slot(rt); }
  [[nodiscard]] Value* Place(Runtime& rt, Value*) const override { return Slot(rt); }

 private:
  [[nodiscard]] Value* Slot(Runtime& rt) const {
    Value* v = &rt.frame->slots[slot_];
    return byRef_ ? v->Target() : v;
  }
  int32_t slot_;
  bool byRef_;
};

// A slot of an enclosing routine's frame, `hops` static links up.
class OuterVar final : public Expr {
 public:
  OuterVar(const Type& type, const SourcePos& pos, int32_t hops, int32_t slot, bool byRef)
      : Expr(type, pos, Access::kDirect), hops_(hops), slot_(slot), byRef_(byRef) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override { return *Slot(rt); }
  [[nodiscard]] Value* Place(Runtime& rt, Value*) const override { return Slot(rt); }

 private:
  [[nodiscard]] Value* Slot(Runtime& rt) const;
  int32_t hops_;
  int32_t slot_;
  bool byRef_;
};

class GlobalVar final : public Expr {
 public:
  GlobalVar(const Type& type, const SourcePos& pos, int32_t slot) : Expr(type, pos, Access::kDirect), slot_(slot) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override { return rt.globals.slots[slot_]; }
  [[nodiscard]] Value* Place(Runtime& rt, Value*) const override { return &rt.globals.slots[slot_]; }

 private:
  int32_t slot_;
};

// A variable the host bound; a Variant to the script.
class HostVar final : public Expr {
 public:
  HostVar(const SourcePos& pos, const ScriptVariable& variable) : Expr(VariantType(), pos, Access::kStore), var_(variable) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  void Store(Runtime& rt, Value v) const override;

 private:
  const ScriptVariable& var_;
};

class FieldAccess final : public Expr {
 public:
  FieldAccess(const Type& type, const SourcePos& pos, const Expr* base, int32_t index)
      : Expr(type, pos, base->access()), base_(base), index_(index) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  [[nodiscard]] Value* Place(Runtime& rt, Value* keeper) const override;
  void Store(Runtime& rt, Value v) const override;

 private:
  const Expr* base_;
  int32_t index_;
};

// An element of a static array (indexes from low) or of a dynamic or open array (from 0).
class ArrayElement final : public Expr {
 public:
  ArrayElement(const Type& type, const SourcePos& pos, const Expr* base, const Expr* index, int64_t low, bool dynamic)
      : Expr(type, pos, dynamic || base->access() == Access::kDirect ? Access::kDirect : base->access()),
        base_(base), index_(index), low_(low), dynamic_(dynamic) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  [[nodiscard]] Value* Place(Runtime& rt, Value* keeper) const override;
  void Store(Runtime& rt, Value v) const override;

 private:
  [[nodiscard]] size_t Offset(Runtime& rt, const Value& array) const;
  const Expr* base_;
  const Expr* index_;
  int64_t low_;
  bool dynamic_;
};

// s[i]: a character of a string, 1-based.
class StrChar final : public Expr {
 public:
  StrChar(const SourcePos& pos, const Expr* base, const Expr* index)
      : Expr(CharType(), pos, base->access() == Access::kValue ? Access::kValue : Access::kStore), base_(base), index_(index) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  void Store(Runtime& rt, Value v) const override;

 private:
  const Expr* base_;
  const Expr* index_;
};

// v[i] on a Variant: an element of a variant or dynamic array, or a character of a text.
class VarElement final : public Expr {
 public:
  VarElement(const SourcePos& pos, const Expr* base, const Expr* index)
      : Expr(VariantType(), pos, base->access() == Access::kValue ? Access::kValue : Access::kStore), base_(base), index_(index) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  void Store(Runtime& rt, Value v) const override;

 private:
  const Expr* base_;
  const Expr* index_;
};

// Raises ERangeError ("Range check error").
[[noreturn]] void RangeError();

}  // namespace zo::platform::script
