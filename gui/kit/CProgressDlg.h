#pragma once
// The progress window the worker asks for: a caption and a bar that steps from its lower bound
// to its upper one, never beyond. Modeless; closing is the owner's. Desktop sources only (Qt).

#include <QDialog>

#include <string_view>

class QProgressBar;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    CProgressDlg(std::string_view caption, int lower, int upper, QWidget* parent = nullptr);

    // Advances the bar by one while it is below its upper bound.
    void Step();
    int GetPosition() const;
    QProgressBar* GetBar() const { return m_bar; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QProgressBar* m_bar;
};
