#pragma once
// The two grids of class, name and value: the data view (read-only), which shows the object
// selected in a model tree, and the GUI settings grid (editable), which shows a part of the GUI
// settings and edits their values in place. User-interface thread only.

#include "gui/browser/ZavuvGridView.h"

#include <functional>

class CDataViewGridView : public ZavuvGridView {
    Q_OBJECT
public:
    explicit CDataViewGridView(QWidget* parent = nullptr);

    void AddMemberRow(KivObject* member) override;
    void AddElementRow(KivValue* value, const std::vector<int>& path) override;
};

class CGUISettingsGridView : public ZavuvEditGridView {
    Q_OBJECT
public:
    // The callback runs after every accepted edit.
    explicit CGUISettingsGridView(std::function<void()> editCallback, QWidget* parent = nullptr);

    // The GUI settings root of the language application, made when missing.
    KivObject* GetRootObject() override;
    // Members of appearance Normal only.
    void AddMemberRow(KivObject* member) override;
    void AddElementRow(KivValue* value, const std::vector<int>& path) override;
    // The update entry: hint 0 empties the grid first; then the base's reaction.
    void OnSettingsUpdate(const void* sender, std::int64_t hint, void* object);
};

// The member and element rows of both grids.
void AddClassNameValueMemberRow(ZavuvGridView& grid, KivObject* member);
void AddClassNameValueElementRow(ZavuvGridView& grid, KivValue* value, const std::vector<int>& path);
