/*
 * Fills the three-column grids, one for viewing and one for editing, that show a KivObject's
 * members. Both classes pass their AddMemberRow and AddElementRow overrides to the same two free
 * functions, so their rows have the same layout. Value formatting takes the application from the
 * grid, which therefore has to be set before rows are added; MakeBrowserPaneGrid sets it straight
 * after construction.
 */
#include "gui/browser/CDataViewGridView.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivObject.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/Parser/AData.h"

const ANumberFormat* GridChartNumberStyle(KivlangApp* application);

namespace {

// The order of the calls fixes the indices the row functions write to: 0 class, 1 name, 2 value.
// BrowserPaneGrid::GetCellText adds 1 to its column, so its 0 reads the name and its 1 the value.
void AddClassNameValueColumns(ZavuvGridView& grid) {
    ZavuvGridView::TPositionDescriptor record;
    record.weight = 0.3;
    grid.AddColumn("Class Name", record, 0);
    record.weight = 0.6;
    grid.AddColumn("Object Name", record, 0);
    record.weight = 1.0;
    grid.AddColumn("Value", record, 0);
}

std::string ClassNameOf(const KivObject* object) {
    const KivRuntimeClass* descriptor = object != nullptr ? object->GetDynamicRuntimeClass() : nullptr;
    return descriptor != nullptr ? descriptor->GetClassName() : std::string();
}

} // namespace

// The member must not be null: ClassNameOf would accept that, but the name is read without a
// check.
void AddClassNameValueMemberRow(ZavuvGridView& grid, KivObject* member) {
    ZavuvFolderGridRow& row = grid.AddFolderRow(member, 0, -1);
    row.AddTextCell(0, ClassNameOf(member).c_str());
    row.AddTextCell(1, std::string(member->GetName().GetView()).c_str());
    row.AddObjectValueCell(2, member, grid.GetApplication());
}

void AddClassNameValueElementRow(ZavuvGridView& grid, KivValue* value, const std::vector<int>& path) {
    ZavuvValueGridRow& row = grid.AddValueRow(value, path);
    row.AddTextCell(0, ClassNameOf(value).c_str());
    std::string name(value->GetName().GetView());
    // A value named "a" with path {2, 0} is shown as "a[2][0]"; an empty path leaves the bare
    // name.
    for (int index : path)
        name += "[" + std::to_string(index) + "]";
    row.AddTextCell(1, name.c_str());
    std::string text;
    // Without data the text stays empty, yet the value cell is still added, so the row keeps its
    // three cells.
    if (const AData* data = value->GetData()) {
        const std::vector<std::int32_t> subscripts(path.begin(), path.end());
        int counter = 0;
        data->WriteSubArrayText(text, 0, subscripts, 0, counter, GridChartNumberStyle(grid.GetApplication()),
                                true);
    }
    row.AddTextCell(2, text.c_str());
}

CDataViewGridView::CDataViewGridView(QWidget* parent) : ZavuvGridView(parent) {
    setObjectName(QStringLiteral("CDataViewGridView"));
    AddClassNameValueColumns(*this);
    SetValueColumn(2);
}

void CDataViewGridView::AddMemberRow(KivObject* member) {
    AddClassNameValueMemberRow(*this, member);
}

void CDataViewGridView::AddElementRow(KivValue* value, const std::vector<int>& path) {
    AddClassNameValueElementRow(*this, value, path);
}

CGUISettingsGridView::CGUISettingsGridView(std::function<void()> editCallback, QWidget* parent)
    : ZavuvEditGridView(parent) {
    setObjectName(QStringLiteral("CGUISettingsGridView"));
    TPositionDescriptor record;
    record.weight = 0.3;
    AddColumn("Class Name", record);
    record.weight = 0.6;
    AddColumn("Object Name", record);
    record.weight = 1.0;
    // An empty callback is replaced by one that does nothing, since calling an empty std::function
    // throws.
    AddColumn(
        "Value", record, editCallback ? std::move(editCallback) : [] {});
}

KivObject* CGUISettingsGridView::GetRootObject() {
    KivlangApp* application = GetApplication();
    return application != nullptr ? application->GetSettingsRoot(true) : nullptr;
}

void CGUISettingsGridView::AddMemberRow(KivObject* member) {
    // Members with any other access level get no row; element rows are not filtered here.
    if (member->GetMemberSpec().GetAccess() != AccessLevel::Normal)
        return;
    AddClassNameValueMemberRow(*this, member);
}

void CGUISettingsGridView::AddElementRow(KivValue* value, const std::vector<int>& path) {
    AddClassNameValueElementRow(*this, value, path);
}

void CGUISettingsGridView::OnSettingsUpdate(const void* sender, std::int64_t hint, void* object) {
    // Hint 0 drops the shown object before the base handling sees the same update; other hints go
    // straight on.
    if (hint == 0)
        ShowObject(nullptr);
    OnUpdate(sender, hint, object);
}
