#pragma once
// The document switcher: the open model files, the one activated last first, for Ctrl+Tab (mode
// 1, which starts on the second row and activates the chosen one when Control is released) and
// for the list of open files (mode 0). Tab steps down, with Shift up, both wrapping. Desktop
// sources only (Qt).

#include <QDialog>

class CScriptDocument;
class QTreeWidget;

class CWindowsDlg : public QDialog {
    Q_OBJECT
public:
    // The flags are the caller's: Shift held (read and kept up to date) and Control held
    // (cleared when its release activates the choice). Null flags count as not held.
    CWindowsDlg(int mode, int* shiftFlag, int* controlFlag, QWidget* parent = nullptr);

    QTreeWidget* GetList() const { return m_list; }
    int GetSelectedRow() const;
    CScriptDocument* GetDocumentAt(int row) const;
    // Activates the document of the selected row and ends the dialog.
    void OnOK();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SelectRow(int row);
    bool HandleKey(QEvent* event);

    int m_mode;
    int* m_shiftFlag;
    int* m_controlFlag;
    int m_ownShift = 0;
    int m_ownControl = 0;
    QTreeWidget* m_list;
};
