#pragma once
// The message window: a resizable modal dialog that shows one markup text, with live links,
// and a Close button. Desktop sources only (Qt).

#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/kit/KivSizedDialog.h"

#include <string>
#include <string_view>

class QPushButton;

class CTextBrowserDlg : public KivSizedDialog {
    Q_OBJECT
public:
    static constexpr std::string_view DefaultTitle = "Kivano Message Window";

    // The markup body to show, follow the end, wrap words, and the title (null or empty: the
    // default title).
    CTextBrowserDlg(std::string_view text, int followEnd, int wordWrap, const char* title,
                    QWidget* parent = nullptr);
    ~CTextBrowserDlg() override;

    CTextBrowserCtrl& GetBrowser() { return m_browser; }
    QPushButton* GetCloseButton() const { return m_close; }

protected:
    void OnCreate() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LayOut();

    CTextBrowserCtrl m_browser;
    std::string m_text;
    std::string m_title;
    QPushButton* m_close = nullptr;
};
