#pragma once
// The "Classes" pane: the classes of the language in three groups, built once when the pane is
// made. "Key Classes" holds the eleven key classes (by their descriptions) with the creatable
// classes derived from each, grouped one level deeper by direct subclass where a group is large;
// "Class Tree" the hierarchy below KivObject (hidden classes looked through); "Class List" every
// creatable class in name order. It inserts a class's template into the active model-file editor
// and opens a class's reference page. Nothing of it is kept. Desktop sources only (Qt).

#include "gui/browser/GlobalTreePanes.h"

#include <functional>
#include <string>
#include <vector>

class KivRuntimeClass;

class ClassTreePane : public ObjectTreePane {
    Q_OBJECT
public:
    static constexpr int PaneId = 166;
    static constexpr int CmdInsertClassTemplate = 284;
    static constexpr int CmdGoToReferenceManual = 15000;

    // `keyClasses`: the classes of "Key Classes", in order (the desktop's KeyClasses()).
    ClassTreePane(const QString& caption, QWidget* parent, std::vector<const KivRuntimeClass*> keyClasses);
    ~ClassTreePane() override;

    // The class an item shows; null for the root items.
    static const KivRuntimeClass* ItemClass(const QTreeWidgetItem* item);
    // The creatable classes, then the abstract ones, each in name order, whose nearest ancestor
    // that is not hidden is `base`.
    static std::vector<const KivRuntimeClass*> GetDirectSubclasses(const KivRuntimeClass* base);
    // The creatable classes in name order that are or derive from `base`, and are not kept out of
    // the class lists.
    static std::vector<const KivRuntimeClass*> GetCreatableDescendants(const KivRuntimeClass* base);
    static bool IsCreatableClass(const KivRuntimeClass* descriptor);
    static bool IsAbstractClass(const KivRuntimeClass* descriptor);
    // The declaration text of a fresh object of the class: the class name, " <ObjectName> = ", its
    // definition with its members and ";"; empty when the class makes no object.
    static std::string ClassTemplateText(const KivRuntimeClass& descriptor);

    // Insert Class Template of the caret item's class (also without an editor; the text is kept).
    void OnInsertClassTemplate();
    // The reference page of the caret item's class.
    void OnGoToReferenceManual();
    // F1: Go To Reference Manual; always handled.
    bool OnHelpInfo();
    // What opens a reference page (kind, name, anchor); by default the shell's OpenReferenceManual.
    void SetReferenceManualOpener(std::function<bool(int, std::string, std::string)> opener) {
        m_openReference = std::move(opener);
    }

protected:
    bool HasMenu(QTreeWidgetItem* item) const override;
    void FillMenu(QMenu& menu, QTreeWidgetItem* item) override;
    bool OnCommand(int command) override;
    KivObject* CopyNameObject(QTreeWidgetItem*) const override { return nullptr; }
    void OnItemDoubleClick(QTreeWidgetItem* item) override;
    KivObject* GetPathRoot() const override { return nullptr; }

private:
    void BuildClassTree(const std::vector<const KivRuntimeClass*>& keyClasses);
    QTreeWidgetItem* InsertClassItem(QTreeWidgetItem* parent, const KivRuntimeClass* descriptor,
                                     bool withTitle);
    void InsertClassHierarchy(QTreeWidgetItem* parent, const KivRuntimeClass* descriptor, bool withTitle);
    void InsertClassTemplate();

    std::function<bool(int, std::string, std::string)> m_openReference;
};
