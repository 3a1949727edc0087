#pragma once
// The input box the worker asks for: a message, a label before an edit field that starts with
// the default answer, a note, OK and Cancel. OK writes the typed text into the request's
// answer; Cancel leaves the default answer there. Desktop sources only (Qt).

#include "gui/kit/KivDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace IKivano {
struct TextInputRequest;
}

class CQboxDlg : public KivDialog {
    Q_OBJECT
public:
    explicit CQboxDlg(IKivano::TextInputRequest& request, QWidget* parent = nullptr);

    QLabel* GetMessage() const { return m_message; }
    QLabel* GetLabel() const { return m_label; }
    QLineEdit* GetEdit() const { return m_edit; }
    QLabel* GetNote() const { return m_note; }
    QPushButton* GetOk() const { return m_ok; }
    QPushButton* GetCancel() const { return m_cancel; }

protected:
    void OnCreate() override;

private:
    IKivano::TextInputRequest& m_request;
    QLabel* m_message = nullptr;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
