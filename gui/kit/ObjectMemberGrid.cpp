/*
 * Fills a two-column table from one object: a folder gives a row for each non-null direct member,
 * anything else a single row for itself. ShowObject keeps the bare pointer, and OnUpdate hands it
 * back to ShowObject to read the values anew. The object must therefore stay alive while it is
 * shown, or be replaced first, with null if need be.
 */
#include "gui/kit/ObjectMemberGrid.h"

#include "gui/kit/UpdateManager.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/ModelTextOptions.h"

#include <QHeaderView>

#include <sstream>

ObjectMemberGrid::ObjectMemberGrid(std::function<void()> onChange, QWidget* parent)
    : QTableWidget(0, 2, parent), m_onChange(std::move(onChange)) {
    setObjectName(QStringLiteral("ObjectMemberGrid"));
    setHorizontalHeaderLabels({QStringLiteral("Member"), QStringLiteral("Value")});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
}

void ObjectMemberGrid::ShowObject(KivObject* object) {
    m_shown = object;
    // Counts each call, also one with null or a refill from OnUpdate.
    ++m_fillCount;
    // Removes the old rows with their items; AddRow only appends, so a refill would otherwise list
    // the members twice.
    setRowCount(0);
    if (object == nullptr)
        return;
    if (!object->IsKindOfFolder()) {
        AddRow(*object);
        return;
    }
    for (KivObject* member : static_cast<KivFolder*>(object)->GetMembers())
        if (member != nullptr)
            AddRow(*member);
}

std::string ObjectMemberGrid::GetCellText(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text().toStdString() : std::string();
}

// Falls back to an ObjectMemberGrid when the factory is empty or answers null, so the caller gets
// a grid in either case. The factory is passed onEdit itself and not a moved one, because the
// fallback may still need it.
PaneObjectGrid* MakePaneGrid(const PaneGridFactory& factory, PaneGridKind kind, QWidget* parent,
                             std::function<void()> onEdit) {
    PaneObjectGrid* grid = factory ? factory(kind, parent, onEdit) : nullptr;
    return grid != nullptr ? grid : new ObjectMemberGrid(std::move(onEdit), parent);
}

void ObjectMemberGrid::OnValueChanged() {
    if (m_onChange)
        m_onChange();
}

void ObjectMemberGrid::OnUpdate(const void*, std::int64_t hint, void*) {
    if (hint == HintValuesChanged || hint == HintSettingsChanged)
        ShowObject(m_shown);
}

std::string ObjectMemberGrid::ValueText(const KivObject& object) {
    if (object.IsKindOfValue() || object.IsReference()) {
        ModelTextOptions options;
        options.value = 1;
        std::ostringstream text;
        object.WriteDefinition(text, 0, &options);
        return text.str();
    }
    const KivRuntimeClass* descriptor = object.GetDynamicRuntimeClass();
    return descriptor != nullptr ? descriptor->GetClassName() : std::string();
}

void ObjectMemberGrid::AddRow(const KivObject& object) {
    // The count before the insertion is the new last row's index: with three rows, 0 to 2, the new
    // one is 3.
    const int row = rowCount();
    insertRow(row);
    setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(object.GetName().GetString())));
    setItem(row, 1, new QTableWidgetItem(QString::fromStdString(ValueText(object))));
}
