// zoScriptNodes.h: the executable tree of a compiled script: expression and statement nodes, routines
// and the program (platform/script).
// The resolver builds the tree once, with every name bound to a slot and every operation typed; the
// tree is then read-only and run any number of times. A NodeArena owns all nodes; children are plain
// pointers, so freeing a deep tree needs no recursion.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptAst.h"
#include "platform/script/zoScriptRuntime.h"
#include "platform/script/zoScriptTypes.h"
#include "platform/script/zoScriptValue.h"

namespace zo::platform::script {

class Node {
 public:
  virtual ~Node() = default;
};

// How an expression may be written to.
enum class Access : uint8_t {
  kValue,   // a value only
  kDirect,  // storage the Place of which may be taken
  kStore,   // written through Store only (host variables, string characters, properties)
};

class Expr : public Node {
 public:
  Expr(const Type& type, const SourcePos& pos, Access access = Access::kValue) : type_(&type), pos_(pos), access_(access) {}

  [[nodiscard]] virtual Value Eval(Runtime& rt) const = 0;
  // The storage a kDirect expression names. When keeper is given, an expression whose storage lies in a
  // shared array puts that array there, so the storage outlives a resize while the keeper lives.
  [[nodiscard]] virtual Value* Place(Runtime& rt, Value* keeper) const;
  // Writes v, already of this expression's type.
  virtual void Store(Runtime& rt, Value v) const;

  [[nodiscard]] const Type& type() const noexcept { return *type_; }
  [[nodiscard]] const SourcePos& pos() const noexcept { return pos_; }
  [[nodiscard]] Access access() const noexcept { return access_; }
  [[nodiscard]] bool IsBinary() const noexcept { return binary_; }
  // True for a value the resolver may compute once (literals and pure operations on them).
  [[nodiscard]] bool IsConstant() const noexcept { return constant_; }
  void MarkConstant(bool constant) noexcept { constant_ = constant; }
  // True when the resolver may compute the value now: a constant, or an operator on constants.
  [[nodiscard]] virtual bool Foldable() const noexcept { return constant_; }
  // True for a TypeRef: a type or class named where a value may stand ("Integer(x)", "Exception.Create").
  [[nodiscard]] virtual bool IsTypeRef() const noexcept { return false; }
  // Read-only storage: constants' places, const parameters, loop variables.
  [[nodiscard]] bool IsReadOnly() const noexcept { return readOnly_; }
  void MarkReadOnly() noexcept { readOnly_ = true; }

 protected:
  bool binary_ = false;

 private:
  const Type* type_;
  SourcePos pos_;
  Access access_;
  bool constant_ = false;
  bool readOnly_ = false;
};

enum class Flow : uint8_t { kNormal, kBreak, kContinue, kExit };

class Stmt : public Node {
 public:
  explicit Stmt(const SourcePos& pos) : pos_(pos) {}
  [[nodiscard]] virtual Flow Exec(Runtime& rt) const = 0;
  [[nodiscard]] const SourcePos& pos() const noexcept { return pos_; }

 private:
  SourcePos pos_;
};

class NodeArena {
 public:
  template <class T, class... Args>
  T* New(Args&&... args) {
    auto node = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = node.get();
    nodes_.push_back(std::move(node));
    return raw;
  }

 private:
  std::vector<std::unique_ptr<Node>> nodes_;
};

struct Param {
  String name;
  const Type* type = nullptr;
  ParamMode mode = ParamMode::kValue;
  bool byRef = false;  // the slot holds a reference (var, out, and const aggregates)
  int32_t slot = 0;
  int32_t keeperSlot = -1;  // byRef: keeps the argument's shared array alive during the call
  int32_t tempSlot = -1;    // byRef: the copy an argument of another type is passed through
  const Expr* defaultValue = nullptr;
};

struct Routine {
  String name;
  SourcePos pos;
  int32_t level = 1;  // 1 for routines of the program, +1 per nesting
  std::vector<Param> params;
  const Type* result = nullptr;  // VoidType for procedures
  int32_t resultSlot = -1;
  std::vector<Value> initial;    // the slots' values at entry; its size is the frame size
  size_t weight = 0;             // values a frame holds, the elements of its records and arrays included
  const Stmt* body = nullptr;
  bool declared = false;         // false while only a forward declaration exists
};

// A compiled script.
struct Program {
  NodeArena nodes;
  TypeArena types;
  std::deque<Routine> routines;
  std::vector<Value> globals;  // the global slots' initial values
  std::vector<const Stmt*> main;
};

// The value a slot of the type starts with: 0, False, '', Empty, nil, or zeroed records and arrays.
[[nodiscard]] Value ZeroValue(const Type& t);

}  // namespace zo::platform::script
