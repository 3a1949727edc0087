#pragma once
// The base of the text views that show markup: it owns a rich-edit control and hands the
// control's window events to its own operations, which a view overrides. Desktop sources only.

#include <QPointer>

class ARichEditCtrl;
class QPoint;
class QWidget;

class AGUIText {
public:
    AGUIText();
    virtual ~AGUIText();
    AGUIText(const AGUIText&) = delete;
    AGUIText& operator=(const AGUIText&) = delete;

    // Creates the control as a child of `parent` (a top-level window without one); creation
    // runs OnCreate.
    ARichEditCtrl* Create(QWidget* parent);
    // The control, or null before Create and after the window went.
    ARichEditCtrl* GetRichEdit() const;

    // The window's events, as the control receives them.
    virtual void OnCreate() {}
    virtual void OnDestroy() {}
    virtual void OnLButtonDown(const QPoint& /*point*/) {}
    virtual void OnKillFocus() {}
    virtual void OnSetFocus() {}
    virtual void OnTimer(int /*id*/) {}
    // Answers true when it took the key.
    virtual bool OnKeyDown(int /*key*/) { return false; }
    virtual void OnSettingChange() {}
    // Answers true when it scrolled the view itself.
    virtual bool OnMouseWheel(int /*delta*/, const QPoint& /*point*/) { return false; }

private:
    QPointer<ARichEditCtrl> m_richEdit;
};
