// zoScriptCallNodes.h: calls of script routines, standard routines, host functions and object members
// (platform/script).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptConvert.h"
#include "platform/script/zoScriptLexer.h"
#include "platform/script/zoScriptMachine.h"
#include "platform/script/zoScriptNodes.h"

namespace zo::platform::script {

// How one argument reaches its parameter.
struct ArgPlan {
  enum class Mode : uint8_t {
    kValue,  // the value, already of the parameter's type
    kRef,    // a reference to the argument's storage
    kTemp,   // a copy converted in, written back after the call (var parameters of another type)
    kOut,    // as kTemp, starting from the parameter type's zero value
  };
  const Expr* expr = nullptr;
  Mode mode = Mode::kValue;
  Conv in = Conv::kNone;
  Conv back = Conv::kNone;
  const Type* paramType = nullptr;
  bool writeBack = true;  // false for const parameters passed through a copy
};

// Writes a kTemp or kOut argument's final value back to its storage.
void WriteBack(Runtime& rt, const ArgPlan& plan, Value v);
// The first value of a kTemp or kOut argument.
[[nodiscard]] Value TempArgument(Runtime& rt, const ArgPlan& plan);

class ScriptCall final : public Expr {
 public:
  ScriptCall(const Type& type, const SourcePos& pos, const Routine& routine, int32_t hops, std::vector<ArgPlan> args)
      : Expr(type, pos), routine_(routine), hops_(hops), args_(std::move(args)) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  const Routine& routine_;
  int32_t hops_;  // static links from the caller's frame to the callee's parent frame
  std::vector<ArgPlan> args_;
};

// A standard routine: args are of the parameters' types; by-reference ones arrive as references.
using BuiltinFn = Value (*)(Runtime& rt, Value* args, size_t count);
inline constexpr size_t kMaxBuiltinArgs = 8;

class BuiltinCall final : public Expr {
 public:
  BuiltinCall(const Type& type, const SourcePos& pos, BuiltinFn fn, std::vector<ArgPlan> args);
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  [[nodiscard]] Value EvalWithReferences(Runtime& rt, Value* args) const;

  BuiltinFn fn_;
  std::vector<ArgPlan> args_;
  bool byValue_;  // every argument is passed by value
};

// A host function; arguments travel as Variants, by-reference ones are written back after the call.
class HostCall final : public Expr {
 public:
  HostCall(const SourcePos& pos, const ScriptMethod& method, std::vector<ArgPlan> args)
      : Expr(VariantType(), pos), method_(method), args_(std::move(args)) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  const ScriptMethod& method_;
  std::vector<ArgPlan> args_;
};

// A method call or property read of an object whose class is known; a property may be written.
class MemberCall final : public Expr {
 public:
  MemberCall(const Type& type, const SourcePos& pos, const Expr* object, const ScriptClassMember& member,
             std::vector<const Expr*> args);
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  void Store(Runtime& rt, Value v) const override;

 private:
  const Expr* object_;
  const ScriptClassMember& member_;
  std::vector<const Expr*> args_;  // Variants
};

// A member of an object held in a Variant, found by name when it runs.
class DynamicMember final : public Expr {
 public:
  DynamicMember(const SourcePos& pos, const Expr* object, String name, std::vector<const Expr*> args)
      : Expr(VariantType(), pos, Access::kStore),
        object_(object),
        name_(std::move(name)),
        key_(IdentKey(name_)),
        args_(std::move(args)) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;
  void Store(Runtime& rt, Value v) const override;

 private:
  const Expr* object_;
  String name_;  // as written
  String key_;   // upper-cased, as the class looks members up
  std::vector<const Expr*> args_;  // Variants
};

class ConstructorCall final : public Expr {
 public:
  ConstructorCall(const Type& type, const SourcePos& pos, const ScriptClass& cls, const ScriptClassMember& member,
                  std::vector<const Expr*> args)
      : Expr(type, pos), cls_(cls), member_(member), args_(std::move(args)) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  const ScriptClass& cls_;
  const ScriptClassMember& member_;
  std::vector<const Expr*> args_;  // Variants
};

// Free and ClassName, which every object has.
class ObjectIntrinsic final : public Expr {
 public:
  enum class Op : uint8_t { kFree, kClassName };
  ObjectIntrinsic(const Type& type, const SourcePos& pos, Op op, const Expr* object) : Expr(type, pos), op_(op), object_(object) {}
  [[nodiscard]] Value Eval(Runtime& rt) const override;

 private:
  Op op_;
  const Expr* object_;
};

// The object a value refers to, for a member call: nil and freed objects raise EAccessViolation.
[[nodiscard]] ScriptObject& LiveObject(const Value& v);
// A host's result converted to a member's declared kind.
[[nodiscard]] const Type& TypeOfKind(ScriptTypeKind kind);

}  // namespace zo::platform::script
