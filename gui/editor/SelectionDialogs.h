#pragma once
// The small dialogs that resolve a go-to request with several answers: a list of language
// objects (each shown in the model tree as the selection moves), or of texts whose chosen index
// goes back to the caller. The lists are the caller's and are never copied. The list of source
// locations is the frame's CScriptTokenSelectionDlg, which the model trees use too. Desktop
// sources only (Qt).

#include "gui/kit/KivDialog.h"

#include <string>
#include <vector>

class KivObject;
class QListWidget;

class CLocationSelectionDlg : public KivDialog {
    Q_OBJECT
public:
    static constexpr int ListId = 1055;
    explicit CLocationSelectionDlg(QWidget* parent = nullptr);
    QListWidget* GetList() const { return m_list; }

protected:
    void OnCreate() override;
    // The list's texts, in order.
    virtual std::vector<std::string> Texts() const = 0;
    // The selection moved to a row (-1: none).
    virtual void OnSelect(int row) = 0;
    // Whether the list may scroll across to its longest text.
    virtual bool HasHorizontalExtent() const { return true; }
    void OnOk();

private:
    QListWidget* m_list = nullptr;
};

class CObjectSelectionDlg : public CLocationSelectionDlg {
    Q_OBJECT
public:
    explicit CObjectSelectionDlg(const std::vector<KivObject*>& objects, QWidget* parent = nullptr);

protected:
    std::vector<std::string> Texts() const override;
    void OnSelect(int row) override;

private:
    const std::vector<KivObject*>& m_objects;
};

class CFileSelectionDlg : public CLocationSelectionDlg {
    Q_OBJECT
public:
    explicit CFileSelectionDlg(const std::vector<std::string>& texts, QWidget* parent = nullptr);
    // The chosen entry; the caller reads it only when the dialog ended with OK.
    int GetSelectedIndex() const { return m_selectedIndex; }

protected:
    std::vector<std::string> Texts() const override { return m_texts; }
    void OnSelect(int row) override;
    bool HasHorizontalExtent() const override { return false; }

private:
    const std::vector<std::string>& m_texts;
    int m_selectedIndex = 0;
};
