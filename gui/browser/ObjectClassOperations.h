#pragma once
// The class-operation part of the object menus of the trees: the engine's operations of an
// object (for a reference those of the reference under "Reference Object :" and those of its
// target under "Real Object :", indented), turned into menu entries whose commands are 4097 plus
// the entry's index, and the run of the operation a command names. Desktop sources only (Qt).

#include <functional>
#include <string>
#include <vector>

class AClassOperations;
class KivObject;
class QMenu;
class QObject;
namespace IKivano {
class I2KivanoApp;
}

struct ClassOperationMenuEntry {
    // Empty for a separator.
    std::string name;
    bool available = false;
    bool separator = false;
    // The object the operation runs on; null for separators and headings.
    KivObject* target = nullptr;
    // 1 puts six blanks in front of the label.
    int indent = 0;
};

inline constexpr int ClassOperationMenuFirst = 4097;
inline constexpr int ClassOperationMenuLast = 4297;
inline constexpr int UnavailableClassOperationCommand = 4096;

// The entries of the object: none for no object, a reference without a target, or an object
// (and reference) without operations; else a separator first. Without an engine: none.
std::vector<ClassOperationMenuEntry> CollectClassOperations(IKivano::I2KivanoApp* engine, KivObject* object);
// The same with the operations of each object from `operationsOf` (null: none listed).
std::vector<ClassOperationMenuEntry>
CollectClassOperations(const std::function<AClassOperations*(KivObject*)>& operationsOf, KivObject* object);
// Appends the entries: separators, and items whose data is their command (4097 + index; 4096
// and greyed for an unavailable operation; greyed all with `greyed`).
void AppendClassOperationsToMenu(QMenu& menu, const std::vector<ClassOperationMenuEntry>& entries,
                                 bool greyed);
// Runs the operation of command `command` of the object's entries through the engine; false
// when the command names no entry with a target.
bool RunClassOperationByIndex(IKivano::I2KivanoApp* engine, int command, KivObject* object);
