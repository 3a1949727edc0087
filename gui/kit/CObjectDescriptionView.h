#pragma once
// The views of the information pane that follow the selection of a tree:
//
// CObjectDescriptionView shows the descriptions of the selected model objects as one HTML page,
// in selection order (each object's own description, KivObject::WriteHtmlDescription), with the
// links of the HTML view. Before any selection it shows a short hint.
//
// CFilePreviewView shows the plain text of the selected file, read-only; a folder or an empty
// path empties it, a file that cannot be read leaves it as it was.
//
// Both copy their selection with Ctrl+C. User-interface thread only.

#include <QWidget>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class AHTMLBrowserCtrl;
class CTextBrowserCtrl;
class KivObject;
class QMenu;

class CObjectDescriptionView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* InitialText =
        "No object selected in tree view. Please select an object to view Object Description.";

    explicit CObjectDescriptionView(QWidget* parent = nullptr);
    ~CObjectDescriptionView() override;

    // Shows the descriptions of the objects, in order, on one page; no object, an empty page.
    void ShowObjects(const std::vector<KivObject*>& objects);
    // The page's HTML body for the objects.
    static std::string DescriptionsHtml(const std::vector<KivObject*>& objects);
    // Copies the page's selection.
    void Copy();
    // The view's menu: "&Copy" (57634), always enabled.
    std::unique_ptr<QMenu> BuildContextMenu();

    AHTMLBrowserCtrl* GetBrowser() const { return m_browser; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AHTMLBrowserCtrl* m_browser;
};

class CFilePreviewView : public QWidget {
    Q_OBJECT
public:
    explicit CFilePreviewView(QWidget* parent = nullptr);
    ~CFilePreviewView() override;

    // With `showText` the text itself; else the whole file the text names, or nothing for an
    // empty path or a folder. A file that cannot be read leaves the view unchanged (and is logged).
    void ShowFile(std::string_view text, bool showText);
    // The text shown.
    std::string GetText() const;
    // Copies the selection; Copy is enabled only with a selection.
    void Copy();
    bool CanCopy() const;

    CTextBrowserCtrl& GetTextControl() const { return *m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<CTextBrowserCtrl> m_text;
};
