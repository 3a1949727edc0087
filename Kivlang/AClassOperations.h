#pragma once
// Class operations: the named commands that a user runs on one object of a model, such as
// "Dump" on any object, "Set Value" on a value or "Save Values" on a folder. They are run from
// the model browser, from the macro command "classoperation", from the command line and from
// plug-ins.
//
// Every class that declares operations owns one static AClassOperations table, built on first
// request from its parent class's table and its own entries: inherited operations come first in
// their parent's order; an own entry with an inherited name takes that entry's place (with its
// own handler and arguments); other own entries are appended. Each table keeps the built
// entries and a working copy that is offered to the user: a class may disable entries of the
// working copy for one object (a value that may not be set offers "Set Value" disabled), and
// every request for the table restores the working copy first.
//
// How a class declares its operations (KivFolder.cpp is an example):
//
//   AClassOperations* KivFolder::GetClassOperations() {
//       static const CDoClassOperationFunction<KivFolder> dump(&KivFolder::DumpOperation);
//       static const ClassOperationEntry own[] = {
//           MakeClassOperation("Dump", &dump, {{"l", "limit", "Limit ...", ProgramArgOption::Integer,
//           "number"}}),
//           {}};
//       static AClassOperations table(KivRealObject::GetClassOperations(), own);
//       table.BuildInterfaceTable();
//       return &table;
//   }

#include "core/ArgumentSpec.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ACollectedStr;
class IADataList;
class KivObject;

// Calls one operation of the class T that declares it; handlers live as long as the process.
class CDoClassOperationFunctionContainer {
public:
    virtual ~CDoClassOperationFunctionContainer() = default;
    // Runs the operation on `object`, which is of the declaring class or derived from it.
    virtual void Call(KivObject* object, const ACollectedStr& name, const IADataList* arguments,
                      void* context) const = 0;
};

template <typename T> class CDoClassOperationFunction final : public CDoClassOperationFunctionContainer {
public:
    using Function = void (T::*)(const ACollectedStr& name, const IADataList* arguments, void* context);

    explicit CDoClassOperationFunction(Function function) : m_function(function) {}
    void Call(KivObject* object, const ACollectedStr& name, const IADataList* arguments,
              void* context) const override {
        (static_cast<T*>(object)->*m_function)(name, arguments, context);
    }

private:
    Function m_function;
};

// One class operation: its name as the user sees it (a pooled name; null ends a list of
// entries), whether it is offered enabled, its handler, and up to ten arguments as rows of an
// option table (the rows before the first one without a short name).
struct ClassOperationEntry {
    static constexpr int MaxArguments = 10;

    const ACollectedStr* name = nullptr;
    std::int32_t enabled = 0;
    const CDoClassOperationFunctionContainer* handler = nullptr;
    std::array<ArgumentSpec, MaxArguments> arguments{};

    // The used argument rows.
    std::span<const ArgumentSpec> GetArguments() const;
};

// An enabled entry with the given name, handler and argument rows (at most ten).
ClassOperationEntry MakeClassOperation(const char* name, const CDoClassOperationFunctionContainer* handler,
                                       std::initializer_list<ArgumentSpec> arguments = {});

namespace IKivano {

// The class operations of one object as the user interface and plug-ins read them.
class IClassOperations {
public:
    // The offered entry `index`; 0 to GetCount() - 1 are valid.
    virtual ClassOperationEntry* GetAt(int index) = 0;
    virtual int GetCount() const = 0;

protected:
    ~IClassOperations() = default;
};

} // namespace IKivano

class AClassOperations final : public IKivano::IClassOperations {
public:
    // Builds the table from the parent's table (or none) and the class's own entries (or none),
    // an array ended by an entry without name.
    AClassOperations(const AClassOperations* parent, const ClassOperationEntry* own);
    AClassOperations(const AClassOperations&) = delete;
    AClassOperations& operator=(const AClassOperations&) = delete;

    ClassOperationEntry* GetAt(int index) override { return &m_offered[static_cast<std::size_t>(index)]; }
    int GetCount() const override { return m_count; }

    // Copies the built entries over the offered ones, which enables every entry again.
    void BuildInterfaceTable();
    // Disables the offered entries with this name.
    void Disable(const ACollectedStr& name);
    // The built entry with this name (the first); null when the class declares none.
    const ClassOperationEntry* FindEntry(const ACollectedStr& name) const;
    // The offered entry with this name (the first); null when the class declares none.
    const ClassOperationEntry* FindOfferedEntry(const ACollectedStr& name) const;
    // The built entries (GetCount() of them, followed by spare entries without name).
    const std::vector<ClassOperationEntry>& GetEntries() const { return m_entries; }

private:
    static constexpr int SpareEntries = 10;

    std::vector<ClassOperationEntry> m_entries;
    std::vector<ClassOperationEntry> m_offered;
    int m_count = 0;
};

// The base folder of relative paths that the worker hands a class operation as its context (an
// interned folder name); null without one.
const char* OperationBaseFolder(void* context);
// The text of argument `index` read as a file path: element 0 of the argument's data as text,
// joined to `baseFolder` when one is given (null: none). Without a list, without data in that
// argument or with an empty text `result` keeps its text. Throws std::invalid_argument when the argument's
// data holds no text.
void GetOperationArgumentPath(std::string& result, const IADataList* arguments, int index,
                              const char* baseFolder);
// The file named by argument `index` of a class operation, as every class operation reads its
// file arguments: a relative name is taken relative to the folder of the macro file whose
// command runs the operation (the context), and relative to the working folder when no macro
// file runs it (the console's prompt, the command line, the model browser). Without the
// argument or with an empty text `result` keeps its text. Throws as GetOperationArgumentPath.
void GetOperationFilePath(std::string& result, const IADataList* arguments, int index, void* context);
// The file that a class operation which saves writes: the file of argument `index` (as
// GetOperationFilePath reads it); without one, the name the user gives in the program's save
// dialog (its default extension, title and filter) when there is a program to ask. Logs the
// operation's "<object> :  <saving>" line first; empty, after "...saving canceled" is logged, when
// neither names a file. Throws as GetOperationArgumentPath.
std::string GetOperationSaveFilePath(std::string_view objectName, const char* saving,
                                     const IADataList* arguments, int index, void* context,
                                     const char* extension, const char* filter);
