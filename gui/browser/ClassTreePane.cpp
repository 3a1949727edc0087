/*
 * Fills a tree with class descriptors read from the library registry and runs commands on the
 * class of the caret item. Each class item carries its descriptor's address as item data, and
 * ItemClass turns that back into a pointer for the menu, the double click, F1 and the commands.
 * Icons and template text both come from short-lived objects made in temporary folders outside any
 * model. The tree is built once, in the constructor, so the registry has to be filled before the
 * pane is made.
 */
#include "gui/browser/ClassTreePane.h"

#include "gui/browser/TreeImageList.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/shell/DocumentationLinks.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "Kivlang/SystemMessages.h"
#include "core/ACollectedStr.h"
#include "core/AStdUsrMsg.h"
#include "core/CrashHandler.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>

#include <cstdint>
#include <memory>
#include <sstream>

namespace {

const KivRuntimeClass* ObjectClass() {
    return KivObject::GetRuntimeClass();
}

// A missing application, or a settings root of another type, counts as the log being off.
bool CrashDumpLogEnabled(KivlangApp* app) {
    auto* settings =
        app != nullptr ? dynamic_cast<KivlangSettingsRoot*>(app->GetSettingsRoot(true)) : nullptr;
    return settings != nullptr && settings->GetLogging().GetEnableCrashDumpLogValue() == 1;
}

} // namespace

ClassTreePane::ClassTreePane(const QString& caption, QWidget* parent,
                             std::vector<const KivRuntimeClass*> keyClasses)
    : ObjectTreePane(caption, PaneId, parent) {
    GetTreeCtrl().setObjectName(QStringLiteral("ClassTree"));
    BuildClassTree(keyClasses);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // Qt's default context would take F1 for the whole window; this one answers only while the
    // focus is in the pane or a child such as the tree.
    help->setContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, [this] { OnHelpInfo(); });
}

ClassTreePane::~ClassTreePane() = default;

const KivRuntimeClass* ClassTreePane::ItemClass(const QTreeWidgetItem* item) {
    if (item == nullptr)
        return nullptr;
    // The group roots are inserted with a null descriptor, so their data converts back to null and
    // callers need no separate test for them.
    return reinterpret_cast<const KivRuntimeClass*>(
        static_cast<std::uintptr_t>(KivTreeCtrl::GetItemData(item)));
}

bool ClassTreePane::IsCreatableClass(const KivRuntimeClass* descriptor) {
    // The lookup goes by name but the result is compared by address, so a different descriptor
    // that merely shares the name is refused.
    return descriptor != nullptr &&
           ALibraryRegistry::Instance().FindCreatable(descriptor->GetClassName()) == descriptor;
}

bool ClassTreePane::IsAbstractClass(const KivRuntimeClass* descriptor) {
    return descriptor != nullptr &&
           ALibraryRegistry::Instance().FindAbstract(descriptor->GetClassName()) == descriptor;
}

std::vector<const KivRuntimeClass*> ClassTreePane::GetDirectSubclasses(const KivRuntimeClass* base) {
    std::vector<const KivRuntimeClass*> subclasses;
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const auto* set : {&registry.GetCreatableClasses(), &registry.GetAbstractClasses()})
        for (const KivRuntimeClass* candidate : *set) {
            // Climbs from the candidate's base through hidden classes only. If B derives from
            // hidden H and H from A, B is listed under A; were H not hidden, the climb would end
            // at H and A would not get B.
            for (const KivRuntimeClass* up = candidate->GetBaseClass(); up != nullptr;
                 up = up->GetBaseClass()) {
                // Tested before the hidden check, so a hidden `base` finds its subclasses too.
                if (up == base) {
                    subclasses.push_back(candidate);
                    break;
                }
                if (up->GetKind() != KivClassKind::Hidden)
                    break;
            }
        }
    return subclasses;
}

std::vector<const KivRuntimeClass*> ClassTreePane::GetCreatableDescendants(const KivRuntimeClass* base) {
    std::vector<const KivRuntimeClass*> descendants;
    for (const KivRuntimeClass* candidate : ALibraryRegistry::Instance().GetCreatableClasses())
        if (candidate->IsDerivedFrom(base) && !candidate->IsExcludedFromClassLists())
            descendants.push_back(candidate);
    return descendants;
}

QTreeWidgetItem* ClassTreePane::InsertClassItem(QTreeWidgetItem* parent, const KivRuntimeClass* descriptor,
                                                bool withTitle) {
    // A placeholder of the class, in a folder of no model, gives the icon.
    int image = GetTreeImageIndex(static_cast<const KivObject*>(nullptr));
    {
        // The folder lives only for this block. The icon index is a plain number read while it
        // exists, and nothing here keeps the placeholder afterwards.
        KivFolder owner(nullptr, ACollectedStr::Collect("PhonyOwner"),
                        MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
        try {
            if (KivObject* phony = descriptor->CreateInstance(
                    &owner, ACollectedStr::Collect("Phony"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)))
                image = GetTreeImageIndex(phony);
        } catch (const AUsrIO::AStdUsrMsg&) {
            // A class that makes no placeholder shows the icon of no object.
        }
    }
    // A class without a description falls back to its name even when a title is asked for, so the
    // item never has an empty title for that reason.
    const std::string text = withTitle && !descriptor->GetDescription().empty() ? descriptor->GetDescription()
                                                                                : descriptor->GetClassName();
    return InsertItem(parent, QString::fromStdString(text), descriptor, image, false);
}

void ClassTreePane::InsertClassHierarchy(QTreeWidgetItem* parent, const KivRuntimeClass* descriptor,
                                         bool withTitle) {
    QTreeWidgetItem* item = InsertClassItem(parent, descriptor, withTitle);
    if (item == nullptr)
        return;
    // The recursion follows base chains, which are finite, and scans the whole registry once for
    // each item. Abstract subclasses are shown by description, creatable ones by class name.
    for (const KivRuntimeClass* subclass : GetDirectSubclasses(descriptor))
        InsertClassHierarchy(item, subclass, IsAbstractClass(subclass));
}

// The three groups are filled independently, so one class can have several items; anything that
// looks up an item by its class must expect that.
void ClassTreePane::BuildClassTree(const std::vector<const KivRuntimeClass*>& keyClasses) {
    QTreeWidgetItem* keys = InsertItem(nullptr, QStringLiteral("Key Classes"), nullptr, 0, false);
    for (const KivRuntimeClass* key : keyClasses) {
        if (key == nullptr)
            continue;
        QTreeWidgetItem* group = InsertClassItem(keys, key, true);
        const bool creatable = IsCreatableClass(key);
        if (creatable)
            InsertClassItem(group, key, false);
        const std::vector<const KivRuntimeClass*> descendants = GetCreatableDescendants(key);
        const std::vector<const KivRuntimeClass*> subclasses = GetDirectSubclasses(key);
        // Counts the branches the group would have, a creatable key being one itself. With fewer
        // than two branches or fewer than six descendants the list stays flat: a creatable key
        // with one direct subclass and six descendants is grouped (2 and 6), with five it is not.
        const std::size_t count = subclasses.size() + (creatable ? 1 : 0);
        if (count < 2 || descendants.size() < 6) {
            for (const KivRuntimeClass* descendant : descendants)
                InsertClassItem(group, descendant, false);
            continue;
        }
        for (const KivRuntimeClass* subclass : subclasses) {
            const std::vector<const KivRuntimeClass*> own = GetCreatableDescendants(subclass);
            // A subclass gets a level of its own from two creatable descendants up. A single one
            // hangs directly on the key's group, and a subclass with none adds nothing.
            QTreeWidgetItem* holder = own.size() >= 2 ? InsertClassItem(group, subclass, true) : group;
            for (const KivRuntimeClass* descendant : own)
                InsertClassItem(holder, descendant, false);
        }
    }
    GetTreeCtrl().SetItemState(keys, TreeStateExpanded, TreeStateExpanded);
    QTreeWidgetItem* tree = InsertItem(nullptr, QStringLiteral("Class Tree"), nullptr, 0, false);
    InsertClassHierarchy(tree, ObjectClass(), true);
    QTreeWidgetItem* list = InsertItem(nullptr, QStringLiteral("Class List"), nullptr, 0, false);
    for (const KivRuntimeClass* descriptor : ALibraryRegistry::Instance().GetCreatableClasses())
        InsertClassItem(list, descriptor, false);
}

// Works on a throwaway object with an empty name. The text is written before `owner` goes out of
// scope, so the object must not be used after the return. Exceptions from WriteClassTemplate are
// not caught here and reach the caller.
std::string ClassTreePane::ClassTemplateText(const KivRuntimeClass& descriptor) {
    const MemberSpec spec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal);
    KivFolder owner(nullptr, ACollectedStr::Collect(""), spec);
    KivObject* object = nullptr;
    try {
        object = descriptor.CreateObject(&owner, ACollectedStr::Collect(""), spec);
    } catch (const AUsrIO::AStdUsrMsg&) {
        object = nullptr; // not reported
    }
    if (object == nullptr)
        return {};
    if (object->IsKindOfFolder())
        if (auto* folder = dynamic_cast<KivFolder*>(object))
            for (int moment = static_cast<int>(EvalMoment::Const);
                 moment <= static_cast<int>(EvalMoment::NotDefined); ++moment) {
                try {
                    folder->RunMomentHooks(static_cast<EvalMoment>(moment));
                } catch (const AUsrIO::AStdUsrMsg&) {
                    // a hook that cannot run on a fresh object changes nothing of its text
                }
            }
    std::ostringstream text;
    // Has to follow the hooks, so that the text shows the object as they left it.
    object->WriteClassTemplate(text, 0);
    return text.str();
}

void ClassTreePane::InsertClassTemplate() {
    const KivRuntimeClass* descriptor = ItemClass(GetTreeCtrl().GetCaretItem());
    if (descriptor == nullptr)
        return;
    const std::string text = ClassTemplateText(*descriptor);
    // An empty text means that no object could be made, and the editor is then left alone.
    if (!text.empty())
        InsertIntoEditor(text);
}

// With the crash dump log on, exceptions leave this method uncaught; otherwise every one ends here
// as a log entry.
void ClassTreePane::OnInsertClassTemplate() {
    if (CrashDumpLogEnabled(GetApplication())) {
        // For diagnosis an exception goes on to the crash handler.
        InsertClassTemplate();
        return;
    }
    try {
        InsertClassTemplate();
    } catch (...) {
        // The message is read inside the handler, while the exception is still current, and kept
        // in a local because the view passed on points into it.
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(
            ASystemMessages::AError_UnknownError(text ? std::optional<std::string_view>(*text) : std::nullopt,
                                                 "Kivlang class template inserter", ""));
    }
}

void ClassTreePane::OnGoToReferenceManual() {
    const KivRuntimeClass* descriptor = ItemClass(GetTreeCtrl().GetCaretItem());
    if (descriptor == nullptr)
        return;
    // Only the language's own messages are logged here; any other exception goes on to the caller.
    // The opener's result is not used.
    try {
        if (m_openReference)
            m_openReference(ReferenceClass, descriptor->GetClassName(), {});
        else
            OpenReferenceManual(ReferenceClass, descriptor->GetClassName(), {});
    } catch (const AUsrIO::AStdUsrMsg&) {
        const std::optional<std::string> text = GetCurrentExceptionMessage();
        AUsrIO::AUsrMsg::WriteToLog(ASystemMessages::AError_UnknownError(
            text ? std::optional<std::string_view>(*text) : std::nullopt, "KivReference Manual", ""));
    }
}

bool ClassTreePane::OnHelpInfo() {
    OnGoToReferenceManual();
    return true;
}

void ClassTreePane::OnItemDoubleClick(QTreeWidgetItem* item) {
    // The insertion reads the caret item, not an argument, so the caret has to move to the clicked
    // item first.
    GetTreeCtrl().SetCaretItem(item);
    if (IsCreatableClass(ItemClass(item)) && GetActiveScriptDocument() != nullptr)
        OnInsertClassTemplate();
}

bool ClassTreePane::HasMenu(QTreeWidgetItem* item) const {
    const KivRuntimeClass* descriptor = ItemClass(item);
    // Both tests refuse null, so the group roots get no menu.
    return IsCreatableClass(descriptor) || IsAbstractClass(descriptor);
}

void ClassTreePane::FillMenu(QMenu& menu, QTreeWidgetItem* item) {
    QAction* insert = AddCommand(menu, CmdInsertClassTemplate, "Insert Class Template");
    // Abstract classes keep the entry but greyed, as it does when no script document is active.
    // The state is judged by `item`, whereas the command itself later acts on the caret item.
    insert->setEnabled(IsCreatableClass(ItemClass(item)) && GetActiveScriptDocument() != nullptr);
    AddCommand(menu, CmdGoToReferenceManual, "Go To Reference Manual");
}

bool ClassTreePane::OnCommand(int command) {
    switch (command) {
    case CmdInsertClassTemplate:
        OnInsertClassTemplate();
        return true;
    case CmdGoToReferenceManual:
        OnGoToReferenceManual();
        return true;
    default:
        // False tells the caller that the command was not handled here.
        return false;
    }
}
