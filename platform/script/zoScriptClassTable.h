// zoScriptClassTable.h: the classes one program sees: the built-in ones and the host's (platform/script).
// The built-in classes (TObject, Exception and its family, TStrings, TStringList) exist once per
// process and never change; a table adds the host's classes and, while a script runs, the classes of
// exceptions raised under names it does not know. A table belongs to one scripter.
#pragma once

#include <deque>
#include <map>
#include <string_view>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptValue.h"

namespace zo::platform::script {

class ClassTable {
 public:
  ClassTable();
  ClassTable(const ClassTable&) = delete;
  ClassTable& operator=(const ClassTable&) = delete;

  // The class with the upper-cased key, or null.
  [[nodiscard]] const ScriptClass* Find(StringView key) const;
  // A new host class; a name already taken by a host class is replaced.
  ScriptClass& Define(StringView name, const ScriptClass* parent);
  // The class an exception of this class name gets: the known class, else a new class below Exception.
  [[nodiscard]] const ScriptClass& ExceptionClass(std::string_view name);

 private:
  std::map<String, const ScriptClass*, std::less<>> byKey_;
  std::deque<ScriptClass> own_;
};

[[nodiscard]] const ScriptClass& TObjectClass();
[[nodiscard]] const ScriptClass& ExceptionClassRoot();
[[nodiscard]] const ScriptClass& StringListClass();

// A new exception object of the class with the message.
[[nodiscard]] Value NewException(const ScriptClass& cls, String message);
// The message of an exception object (empty for another object).
[[nodiscard]] String ExceptionMessage(const Value& object);

// Defined in zoScriptStringList.cpp: the members of TStrings and TStringList.
void DefineStringListMembers(ScriptClass& strings, ScriptClass& stringList);

}  // namespace zo::platform::script
