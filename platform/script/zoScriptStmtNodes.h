// zoScriptStmtNodes.h: statement nodes (platform/script).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptConvert.h"
#include "platform/script/zoScriptNodes.h"

namespace zo::platform::script {

class Block final : public Stmt {
 public:
  Block(const SourcePos& pos, std::vector<const Stmt*> body) : Stmt(pos), body_(std::move(body)) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  std::vector<const Stmt*> body_;
};

class Assign final : public Stmt {
 public:
  Assign(const SourcePos& pos, const Expr* target, const Expr* value) : Stmt(pos), target_(target), value_(value) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* target_;
  const Expr* value_;
};

// "s := s + a + b": the parts are appended to the string in place.
class AppendString final : public Stmt {
 public:
  AppendString(const SourcePos& pos, const Expr* target, std::vector<const Expr*> parts)
      : Stmt(pos), target_(target), parts_(std::move(parts)) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* target_;
  std::vector<const Expr*> parts_;
};

class ExprStmt final : public Stmt {
 public:
  ExprStmt(const SourcePos& pos, const Expr* expr) : Stmt(pos), expr_(expr) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* expr_;
};

class If final : public Stmt {
 public:
  If(const SourcePos& pos, const Expr* cond, const Stmt* then, const Stmt* otherwise)
      : Stmt(pos), cond_(cond), then_(then), otherwise_(otherwise) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* cond_;
  const Stmt* then_;
  const Stmt* otherwise_;
};

// A case over ordinals: sorted label ranges, found by binary search.
class CaseOrdinal final : public Stmt {
 public:
  struct Range {
    int64_t low;
    int64_t high;
    size_t branch;
  };
  CaseOrdinal(const SourcePos& pos, const Expr* selector, std::vector<Range> ranges, std::vector<const Stmt*> branches,
              const Stmt* otherwise);
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* selector_;
  std::vector<Range> ranges_;
  std::vector<const Stmt*> branches_;
  const Stmt* otherwise_;
};

// A case over strings or Variants: labels compared in order.
class CaseGeneric final : public Stmt {
 public:
  struct Label {
    Value low;
    Value high;
    bool isRange;
    size_t branch;
  };
  CaseGeneric(const SourcePos& pos, const Expr* selector, bool isString, std::vector<Label> labels,
              std::vector<const Stmt*> branches, const Stmt* otherwise)
      : Stmt(pos), selector_(selector), isString_(isString), labels_(std::move(labels)), branches_(std::move(branches)), otherwise_(otherwise) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* selector_;
  bool isString_;
  std::vector<Label> labels_;
  std::vector<const Stmt*> branches_;
  const Stmt* otherwise_;
};

class While final : public Stmt {
 public:
  While(const SourcePos& pos, const Expr* cond, const Stmt* body) : Stmt(pos), cond_(cond), body_(body) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* cond_;
  const Stmt* body_;
};

class Repeat final : public Stmt {
 public:
  Repeat(const SourcePos& pos, const Stmt* body, const Expr* cond) : Stmt(pos), body_(body), cond_(cond) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Stmt* body_;
  const Expr* cond_;
};

class ForLoop final : public Stmt {
 public:
  ForLoop(const SourcePos& pos, const Expr* variable, const Expr* start, const Expr* limit, bool downTo, const Stmt* body)
      : Stmt(pos), variable_(variable), start_(start), limit_(limit), downTo_(downTo), body_(body) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* variable_;
  const Expr* start_;
  const Expr* limit_;
  bool downTo_;
  const Stmt* body_;
};

// for ... in: the elements of a string, an array, a set, a Variant array or text, or a string list.
class ForIn final : public Stmt {
 public:
  enum class Over : uint8_t { kString, kArray, kSet, kVariant, kStrings };
  ForIn(const SourcePos& pos, const Expr* variable, const Expr* collection, Over over, Conv conv, const Type& elementType,
        const Stmt* body)
      : Stmt(pos), variable_(variable), collection_(collection), over_(over), conv_(conv), elementType_(elementType), body_(body) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  [[nodiscard]] std::vector<Value> Elements(Runtime& rt) const;
  const Expr* variable_;
  const Expr* collection_;
  Over over_;
  Conv conv_;  // element type to the variable's type
  const Type& elementType_;
  const Stmt* body_;
};

class TryExcept final : public Stmt {
 public:
  struct Handler {
    const ScriptClass* cls;  // null: every exception
    int32_t slot;            // the exception variable's slot in the running frame, or -1
    const Stmt* body;
  };
  TryExcept(const SourcePos& pos, const Stmt* body, std::vector<Handler> handlers, const Stmt* otherwise)
      : Stmt(pos), body_(body), handlers_(std::move(handlers)), otherwise_(otherwise) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  [[nodiscard]] Flow Handle(Runtime& rt, ScriptException caught) const;
  const Stmt* body_;
  std::vector<Handler> handlers_;
  const Stmt* otherwise_;  // "else" part, or the whole except part when there are no handlers
};

class TryFinally final : public Stmt {
 public:
  TryFinally(const SourcePos& pos, const Stmt* body, const Stmt* finally) : Stmt(pos), body_(body), finally_(finally) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Stmt* body_;
  const Stmt* finally_;
};

class Raise final : public Stmt {
 public:
  Raise(const SourcePos& pos, const Expr* value) : Stmt(pos), value_(value) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  const Expr* value_;  // null: raise again
};

// with: each item's storage (records, as a reference) or object is put into a hidden slot of the
// running frame, where the body's field names find it.
class With final : public Stmt {
 public:
  struct Item {
    const Expr* expr;
    int32_t slot;
    int32_t keeperSlot;  // -1 for objects
  };
  With(const SourcePos& pos, std::vector<Item> items, const Stmt* body) : Stmt(pos), items_(std::move(items)), body_(body) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  std::vector<Item> items_;
  const Stmt* body_;
};

class Jump final : public Stmt {
 public:
  Jump(const SourcePos& pos, Flow flow, const Expr* result = nullptr, int32_t resultSlot = -1)
      : Stmt(pos), flow_(flow), result_(result), resultSlot_(resultSlot) {}
  [[nodiscard]] Flow Exec(Runtime& rt) const override;

 private:
  Flow flow_;
  const Expr* result_;  // Exit(value)
  int32_t resultSlot_;
};

// The strings of a string list object, for for-in (zoScriptStringList.cpp).
[[nodiscard]] std::vector<String> StringListItems(const ScriptObject& list);

}  // namespace zo::platform::script
