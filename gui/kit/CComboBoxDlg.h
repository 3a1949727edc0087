#pragma once
// The choice box the worker asks for: a title and a drop-down list of texts, sized to its
// widest text (and to its title), with OK and Cancel. OK keeps the chosen index and text.
// Desktop sources only (Qt).

#include "gui/kit/KivDialog.h"

#include <string>

class QComboBox;
class QPushButton;

namespace IKivano {
class IAString;
}

class CComboBoxDlg : public KivDialog {
    Q_OBJECT
public:
    // The texts are borrowed for the dialog's life.
    CComboBoxDlg(const char* title, int itemCount, IKivano::IAString* const* items,
                 QWidget* parent = nullptr);

    int GetSelectedIndex() const { return m_selectedIndex; }
    const std::string& GetSelectedText() const { return m_selectedText; }
    QComboBox* GetComboBox() const { return m_combo; }
    QPushButton* GetOk() const { return m_ok; }
    QPushButton* GetCancel() const { return m_cancel; }
    // The measured sizes: the combo box's width and height, the dialog's width and height.
    int GetComboWidth() const { return m_comboWidth; }
    int GetDialogWidth() const { return m_dialogWidth; }
    int GetDialogHeight() const { return m_dialogHeight; }

protected:
    void OnCreate() override;

private:
    void OnOk();

    std::string m_title;
    int m_itemCount;
    IKivano::IAString* const* m_items;
    int m_selectedIndex = 0;
    std::string m_selectedText;
    int m_comboWidth = 0;
    int m_comboHeight = 0;
    int m_dialogWidth = 0;
    int m_dialogHeight = 0;
    QComboBox* m_combo = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
