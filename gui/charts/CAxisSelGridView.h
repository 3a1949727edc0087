#pragma once
// CAxisSelGridView: the axis-selection grid of a chart pane. For the selected series of the
// pane's chart it shows the outputs the series plots on its three axes, one row each ("Abscissa",
// "Abscissa2", "Value", in the series' member order), and lets the user type them, or take an
// output picked in the output tree (AssignObject) for the current row. Ctrl+C copies the current
// row's text and Ctrl+Shift+C only its last name component. It is filled from the update bus.
// User-interface thread only.

#include "gui/browser/ZavuvGridView.h"

#include <cstdint>

class CChartPane;
class KivChartSerie;

class CAxisSelGridView : public ZavuvEditGridView {
    Q_OBJECT
public:
    explicit CAxisSelGridView(CChartPane* pane, QWidget* parent = nullptr);
    ~CAxisSelGridView() override;

    CChartPane* GetPane() const { return m_pane; }
    // A row for "Value", "Abscissa" or "Abscissa2" of the series only (text values).
    void AddMemberRow(KivObject* member) override;
    // Hints 0, 106, 201, 202 and 209: the rows of the selected series (else the chart's first
    // series); 0, 106 and 201 make the "Value" row current.
    void OnAxisSelGridUpdate(const void* sender, std::int64_t hint, void* object);
    // The texts of the selected series' three selections in the rows' second cells; nothing
    // without a selected series or with fewer than three rows.
    void RefreshSelectedValues();
    // Makes the object the output plotted on the current row's axis: the row's member takes the
    // object's complete name, then the series grid, the chart view and the data grid refresh.
    // Nothing for null or a current row without an object.
    void AssignObject(KivObject* object);

    bool IsCtrlHeld() const { return m_ctrlHeld; }
    bool IsShiftHeld() const { return m_shiftHeld; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // What an edit of a selection runs: the series grid's rows, the chart view, the data grid.
    void RefreshAfterSelection();
    KivChartSerie* ShownSerie() const;

    CChartPane* m_pane;
    bool m_ctrlHeld = false;
    bool m_shiftHeld = false;
};
