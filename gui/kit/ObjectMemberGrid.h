#pragma once
// The grid of the settings, properties and data view panes: two read-only columns, a member's
// name and the text of its value, one row per direct member of the object shown (a value shown
// on its own is one row). It counts its fills, so that a pane can prove it did not fill it twice
// for one object. After the user changed a value it runs the change callback it was made with.
// User-interface thread only.

#include "gui/kit/PaneObjectGrid.h"

#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <string>

class KivObject;

class ObjectMemberGrid : public QTableWidget, public PaneObjectGrid {
    Q_OBJECT
public:
    explicit ObjectMemberGrid(std::function<void()> onChange = {}, QWidget* parent = nullptr);

    // Fills the grid with the object's rows; null empties it.
    void ShowObject(KivObject* object) override;
    KivObject* GetShownObject() const override { return m_shown; }
    // How many times the grid was filled.
    int GetFillCount() const override { return m_fillCount; }
    QWidget* GetGridWindow() override { return this; }
    int GetRowCount() const override { return rowCount(); }
    std::string GetCellText(int row, int column) const override;
    // A value of the grid was changed by the user: runs the change callback.
    void OnValueChanged();
    // The update bus's handler: hints 0 and 202 fill the grid again with the object shown.
    void OnUpdate(const void* sender, std::int64_t hint, void* object) override;

    // The text of an object's value column: a value's data as model text writes it (a
    // reference's: its target's name), else the object's class name.
    static std::string ValueText(const KivObject& object);

private:
    void AddRow(const KivObject& object);

    std::function<void()> m_onChange;
    KivObject* m_shown = nullptr;
    int m_fillCount = 0;
};
