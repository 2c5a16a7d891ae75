// zoScriptResolver.h: binds the names of a syntax tree once and builds the typed executable tree
// (platform/script). Names are found in the script's own scopes first, then among the host's
// variables, constants, functions and classes, then among the standard routines. A name assigned
// without a declaration becomes a Variant variable of the routine (or of the program); a for loop's
// undeclared variable becomes an Integer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"
#include "platform/script/zoScriptAst.h"
#include "platform/script/zoScriptBuiltins.h"
#include "platform/script/zoScriptCallNodes.h"
#include "platform/script/zoScriptClassTable.h"
#include "platform/script/zoScriptMachine.h"
#include "platform/script/zoScriptNodes.h"

namespace zo::platform::script {

// What the host offers by name; the maps are keyed upper-cased and outlive the compiled program.
struct HostNames {
  const std::map<String, ScriptMethod, std::less<>>* methods = nullptr;
  const std::map<String, Variant, std::less<>>* constants = nullptr;
  const std::map<String, ScriptVariable, std::less<>>* variables = nullptr;
  ClassTable* classes = nullptr;
};

// Compiles the tree; throws ScriptError for the first error, with its line and column.
[[nodiscard]] std::unique_ptr<Program> CompileProgram(const AstProgram& ast, const HostNames& host, const StackGuard& guard);

enum class SymKind : uint8_t { kConst, kType, kVar, kRoutine, kWithItem };

struct Symbol {
  SymKind kind = SymKind::kVar;
  String name;
  const Type* type = nullptr;
  Value value;                 // kConst
  int32_t level = 0;           // kVar, kWithItem: the routine level whose frame holds the slot
  int32_t slot = -1;
  bool byRef = false;          // the slot holds a reference
  bool readOnly = false;
  Routine* routine = nullptr;  // kRoutine
};

struct RoutineCtx;

struct Scope {
  std::map<String, Symbol, std::less<>> names;
  std::vector<String> withOrder;  // kWithItem keys, innermost last
  Scope* parent = nullptr;
  RoutineCtx* ctx = nullptr;
};

struct RoutineCtx {
  Routine* routine = nullptr;       // null for the main program
  int32_t level = 0;
  std::vector<Value>* slots = nullptr;
  Scope* top = nullptr;             // where undeclared names become variables
  String key;                       // the routine's name, which its body may assign as the result
  int32_t loops = 0;
};

// Makes a scope the innermost one until the end of the C++ scope.
class ScopeSwitch {
 public:
  ScopeSwitch(Scope*& current, Scope* next) : current_(current), previous_(current) { current = next; }
  ~ScopeSwitch() { current_ = previous_; }
  ScopeSwitch(const ScopeSwitch&) = delete;
  ScopeSwitch& operator=(const ScopeSwitch&) = delete;

 private:
  Scope*& current_;
  Scope* previous_;
};

class Resolver {
 public:
  Resolver(const HostNames& host, const StackGuard& guard, Program& program);

  void CompileMain(const AstBlock& block);

 private:
  // Counts one nesting level of the resolver for its lifetime.
  class Nested {
   public:
    Nested(Resolver& r, const SourcePos& pos);
    ~Nested() { r_.depth_.Leave(); }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Resolver& r_;
  };

  // ---- declarations (zoScriptResolver.cpp) ----
  void DeclareBlock(const AstBlock& block, Scope& scope);
  void DeclareConst(const AstDecl& d, Scope& scope);
  void DeclareVar(const AstDecl& d, Scope& scope);
  void DeclareRoutine(const AstRoutine& r, Scope& scope, std::vector<std::pair<Routine*, const AstRoutine*>>& bodies);
  void ResolveRoutineBody(Routine& routine, const AstRoutine& ast, Scope& outer);
  Symbol& Declare(Scope& scope, const String& key, const String& name, const SourcePos& pos, SymKind kind);
  int32_t NewSlot(RoutineCtx& ctx, Value initial);
  Symbol& DeclareVariable(Scope& scope, const String& key, const String& name, const SourcePos& pos, const Type& type);
  const Symbol* Lookup(StringView key) const;
  Value FoldConstant(const Expr* e, const SourcePos& pos);
  const Expr* InitialValue(const AstInit& init, const Type& type);
  const Expr* Aggregate(const Type& type, const SourcePos& pos, std::vector<const Expr*> items);

  // ---- types (zoScriptResolveTypes.cpp) ----
  const Type& ResolveType(const AstType& t);
  const Type& ResolveNamedType(const AstType& t);
  const Type& ResolveSubrange(const AstType& t);
  const Type& ResolveArrayType(const AstType& t);
  const Type& ResolveRecordType(const AstType& t);
  const Type& ResolveEnumType(const AstType& t);
  const Type* FindType(StringView key);
  const Type& ClassType(const ScriptClass& cls);
  const Type& ClassRefType(const ScriptClass& cls);
  const Type& DynArrayOf(const Type& element);
  const Type& SetOf(const Type* element);

  // ---- expressions (zoScriptResolveExpr.cpp) ----
  // What a name stands for, searched from the innermost scope out, then in the host's names and
  // the standard ones.
  struct Found {
    enum class Kind : uint8_t {
      kNone, kSymbol, kWithField, kWithMember, kHostVar, kHostConst, kHostMethod, kType, kBuiltinConst, kBuiltin,
    };
    Kind kind = Kind::kNone;
    const Symbol* symbol = nullptr;  // kSymbol, and the with item of kWithField and kWithMember
    int32_t field = -1;
    const ScriptClassMember* member = nullptr;
    const ScriptVariable* variable = nullptr;
    const Variant* constant = nullptr;
    const ScriptMethod* method = nullptr;
    const Type* type = nullptr;
    const BuiltinConstant* builtinConstant = nullptr;
    const Builtin* builtin = nullptr;
  };
  Found Find(StringView key);
  [[noreturn]] void Undeclared(const AstExpr& e);
  const Expr* ResolveExpr(const AstExpr& e, const Type* expected = nullptr);
  const Expr* ResolveValue(const AstExpr& e, const Type* expected = nullptr);
  const Expr* ResolveName(const AstExpr& e, bool asTarget);
  const Expr* VariableNode(const Symbol& s, const SourcePos& pos);
  const Expr* MemberOf(const Expr* object, const String& key, const ScriptClassMember* member,
                       const std::vector<AstExpr*>* args, const AstExpr& e);
  const Expr* ResolveMember(const AstExpr& e, const std::vector<AstExpr*>* args);
  const Expr* ResolveMemberOf(const Expr* base, const AstExpr& e, const std::vector<AstExpr*>* args = nullptr);
  const Expr* ResolveIndex(const AstExpr& e);
  const Expr* IndexOnce(const Expr* base, const AstExpr& index, const SourcePos& pos);
  const Expr* ResolveBinaryChain(const AstExpr& e);
  const Expr* Binary(Tok op, const Expr* l, const Expr* r, const SourcePos& pos);
  const Expr* Arithmetic(Tok op, const Expr* l, const Expr* r, const SourcePos& pos);
  const Expr* Compare(Tok op, const Expr* l, const Expr* r, const SourcePos& pos);
  const Expr* ResolveUnary(const AstExpr& e);
  const Expr* ResolveSet(const AstExpr& e, const Type* expected);
  const Expr* ArrayLiteralOf(const AstExpr& e, const Type& arrayType);
  const Expr* UntypedArrayLiteral(const AstExpr& e, const std::vector<std::pair<const Expr*, const Expr*>>& before,
                                  const Expr* first);
  const Expr* Convert(const Expr* e, const Type& to, const SourcePos& pos, bool explicitCast = false);
  const Expr* Folded(const Expr* e);
  const Expr* Literal(const Type& type, const SourcePos& pos, Value v);
  [[noreturn]] void Incompatible(const Type& to, const Type& from, const SourcePos& pos);

  // ---- calls (zoScriptResolveCalls.cpp) ----
  const Expr* ResolveCall(const AstExpr& callee, const std::vector<AstExpr*>& args, const SourcePos& pos);
  const Expr* CallRoutine(const Routine& routine, const std::vector<AstExpr*>& args, const SourcePos& pos);
  const Expr* CallBuiltin(const Builtin& b, const String& name, const std::vector<AstExpr*>& args, const SourcePos& pos);
  const Expr* CallSpecial(Special special, const String& name, const std::vector<AstExpr*>& args, const SourcePos& pos);
  const Expr* CallHost(const ScriptMethod& method, const std::vector<AstExpr*>& args, const SourcePos& pos);
  const Expr* CallMember(const Expr* object, const ScriptClassMember& member, const std::vector<AstExpr*>* args,
                         const SourcePos& pos);
  const Expr* Construct(const ScriptClass& cls, const ScriptClassMember& member, const std::vector<AstExpr*>* args,
                        const SourcePos& pos);
  const Expr* TypeCast(const Type& to, const std::vector<AstExpr*>& args, const SourcePos& pos);
  ArgPlan PlanArgument(const AstExpr& arg, const Type& paramType, ParamMode mode, const SourcePos& pos);
  std::vector<const Expr*> VariantArgs(const std::vector<AstExpr*>* args);
  const Expr* ResolveTarget(const AstExpr& e, const Type* declareAs);

  // ---- special routines (zoScriptResolveIntrinsics.cpp) ----
  const Expr* SpecialLength(const std::vector<AstExpr*>& args, const SourcePos& pos, bool high, bool low);
  const Expr* SpecialIncDec(bool inc, const std::vector<AstExpr*>& args, const SourcePos& pos);
  const Expr* SpecialOrdinal(Special special, const std::vector<AstExpr*>& args, const SourcePos& pos);
  const Expr* SpecialArrayRoutine(Special special, const std::vector<AstExpr*>& args, const SourcePos& pos);

  // ---- statements (zoScriptResolveStmt.cpp) ----
  const Stmt* ResolveStmt(const AstStmt& s);
  const Stmt* ResolveBlock(const std::vector<AstStmt*>& body, const SourcePos& pos);
  const Stmt* ResolveAssign(const AstStmt& s);
  const Stmt* ResolveCallStmt(const AstStmt& s);
  const Stmt* ResolveCase(const AstStmt& s);
  const Stmt* ResolveFor(const AstStmt& s);
  const Stmt* ResolveForIn(const AstStmt& s);
  const Stmt* ResolveTry(const AstStmt& s);
  const Stmt* ResolveRaise(const AstStmt& s);
  const Stmt* ResolveWith(const AstStmt& s);
  const Expr* Condition(const AstExpr& e);

  const HostNames& host_;
  Program& program_;
  DepthCounter depth_;
  std::unique_ptr<Runtime> constants_;  // evaluates constant expressions
  Scope global_;
  RoutineCtx main_;
  Scope* scope_ = nullptr;  // the innermost scope while resolving
  std::deque<Scope> scopes_;
  std::deque<RoutineCtx> contexts_;
  std::map<const AstType*, const Type*> resolvedTypes_;
  std::map<const ScriptClass*, const Type*> classTypes_;
  std::map<const ScriptClass*, const Type*> classRefTypes_;
  std::map<const Type*, const Type*> dynArrays_;
  std::map<const Type*, const Type*> setTypes_;
  String pendingTypeName_;  // the name a type declaration gives the type being resolved
};

}  // namespace zo::platform::script
