#pragma once
// A push button that draws an icon, alone and centred, or beside its text on the left or the
// right; the first "&" of the text marks the underlined mnemonic. Disabled, text and icon are drawn
// greyed; pressed, both move one pixel right and down.

#include <QIcon>
#include <QPushButton>

class CIconButton : public QPushButton {
    Q_OBJECT
public:
    explicit CIconButton(QWidget* parent = nullptr);
    void SetIcon(const QIcon& icon, int width = 32, int height = 32);
    void SetIconOnRight(bool right) { m_iconOnRight = right; }
    void SetTextColor(const QColor& color);
    // Where the icon and the text were drawn the last time, in button coordinates.
    QRect GetIconRect() const { return m_iconRect; }
    QRect GetTextRect() const { return m_textRect; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    int m_iconWidth = 32;
    int m_iconHeight = 32;
    bool m_iconOnRight = false;
    QColor m_textColor;
    QRect m_iconRect;
    QRect m_textRect;
};
