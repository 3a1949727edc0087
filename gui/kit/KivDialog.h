#pragma once
// The base of the small dialogs that build themselves in code: a title, a size in dialog units
// and no controls until the window is created; subclasses create every control in OnCreate and
// give each the dialog font. Desktop sources only (Qt).

#include <QDialog>
#include <QFont>

#include <string>
#include <string_view>

class KivDialog : public QDialog {
    Q_OBJECT
public:
    // Dialog codes of the ends.
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;

    KivDialog(std::string_view title, int widthUnits, int heightUnits, QWidget* parent = nullptr);

    // The font every control of these dialogs gets: one for the process, the desktop's title
    // font.
    static const QFont& GetDialogFont();
    // A dialog unit in pixels, across and down, for the dialog font.
    static double DialogUnitWidth();
    static double DialogUnitHeight();

    // Creates the controls once (OnCreate); DoModal and showing call it.
    void EnsureCreated();
    // Runs the dialog modally: IdOk or IdCancel.
    virtual int DoModal();

    // The height of a text row in pixels, set at creation: int(dpiY / 96 * (h + 3 * b)) with h
    // the dialog font's height and b the border width of one pixel.
    int GetRowHeight() const { return m_rowHeight; }
    // The client rectangle the dialog had when it was created, before any control code moved it.
    const QRect& GetCreationClientRect() const { return m_creationClientRect; }
    // The main window's rectangle (the shown main window of the process), or the screen's
    // when there is none.
    static QRect MainWindowRect();

protected:
    virtual void OnCreate() {}
    void showEvent(QShowEvent* event) override;

private:
    bool m_created = false;
    int m_rowHeight = 0;
    QRect m_creationClientRect;
};
