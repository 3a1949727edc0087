/*
 * Turns the class operations of an object into a flat list of entries, fills a menu from it and
 * runs the entry a command names. A command is only a position in that list, and the list is not
 * kept: running a command collects it again. The object must therefore yield the same entries in
 * the same order when the menu is filled and when the command runs, or the number points to
 * another entry.
 */
#include "gui/browser/ObjectClassOperations.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivObject.h"
#include "core/ACollectedStr.h"

#include <QAction>
#include <QMenu>

namespace {

void AppendOperations(std::vector<ClassOperationMenuEntry>& entries, AClassOperations* operations,
                      KivObject* target, int indent) {
    if (operations == nullptr)
        return;
    for (int index = 0; index < operations->GetCount(); ++index) {
        const ClassOperationEntry* operation = operations->GetAt(index);
        // An operation without a name gets no entry, so positions in the list can differ from the
        // engine's own indexes.
        if (operation == nullptr || operation->name == nullptr)
            continue;
        entries.push_back({operation->name->GetString(), operation->enabled != 0, false, target, indent});
    }
}

} // namespace

std::vector<ClassOperationMenuEntry> CollectClassOperations(IKivano::I2KivanoApp* engine, KivObject* object) {
    if (engine == nullptr)
        return {};
    return CollectClassOperations([engine](KivObject* o) { return engine->GetClassOperations(o); }, object);
}

std::vector<ClassOperationMenuEntry>
CollectClassOperations(const std::function<AClassOperations*(KivObject*)>& operationsOf, KivObject* object) {
    std::vector<ClassOperationMenuEntry> entries;
    if (!operationsOf || object == nullptr)
        return entries;
    const bool reference = object->IsReference();
    KivObject* target = reference ? object->GetReferenceTarget() : object;
    if (target == nullptr)
        return entries;
    AClassOperations* own = reference ? operationsOf(object) : nullptr;
    AClassOperations* targets = operationsOf(target);
    const int ownCount = own != nullptr ? own->GetCount() : 0;
    const int targetCount = targets != nullptr ? targets->GetCount() : 0;
    if (reference && own != nullptr && ownCount == 0 && targetCount == 0)
        return entries;
    // The separator takes index 0, so a plain object's first operation has command 4098. For a
    // reference with two named operations and a target with one, the headings sit at 1 and 5, the
    // reference's operations at 2 and 3, and the target's at 6, which is command 4103.
    entries.push_back({{}, false, true, nullptr, 0});
    if (reference) {
        entries.push_back({"Reference Object :", true, false, nullptr, 0});
        AppendOperations(entries, own, object, 1);
        entries.push_back({{}, false, true, nullptr, 0});
        entries.push_back({"Real Object :", true, false, nullptr, 0});
    }
    AppendOperations(entries, targets, target, reference ? 1 : 0);
    return entries;
}

void AppendClassOperationsToMenu(QMenu& menu, const std::vector<ClassOperationMenuEntry>& entries,
                                 bool greyed) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const ClassOperationMenuEntry& entry = entries[index];
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        const QString label = QString::fromStdString((entry.indent != 0 ? "      " : "") + entry.name);
        QAction* action = menu.addAction(label);
        if (entry.available) {
            // The index counts separators and headings too, which keeps the command equal to the
            // entry's position when it is looked up later.
            action->setData(ClassOperationMenuFirst + static_cast<int>(index));
            action->setEnabled(!greyed);
        } else {
            action->setData(UnavailableClassOperationCommand);
            action->setEnabled(false);
        }
    }
}

bool RunClassOperationByIndex(IKivano::I2KivanoApp* engine, int command, KivObject* object) {
    const std::vector<ClassOperationMenuEntry> entries = CollectClassOperations(engine, object);
    const int index = command - ClassOperationMenuFirst;
    // A null engine gives an empty list, so this return also keeps the engine call below from
    // being reached without one.
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return false;
    const ClassOperationMenuEntry& entry = entries[static_cast<std::size_t>(index)];
    // Headings are available entries with a command in range; their null target is what stops them
    // here.
    if (entry.target == nullptr)
        return false;
    engine->RunObjectClassOperation(entry.target, entry.name.c_str(), -1, nullptr);
    return true;
}
