/*
 * Paints the button by hand: the style draws the bevel, then text and icon are placed from the
 * widget's size, the icon's size and the font's measures. The setters store values that the next
 * paint uses, and each paint records the two rectangles that the getters return.
 */
#include "gui/kit/CIconButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

// The colour is copied from the palette once; a later palette change does not reach the enabled
// text, which needs SetTextColor.
CIconButton::CIconButton(QWidget* parent)
    : QPushButton(parent), m_textColor(palette().color(QPalette::ButtonText)) {}

// A width or height of 0 or less falls back to 32, each on its own.
void CIconButton::SetIcon(const QIcon& icon, int width, int height) {
    m_icon = icon;
    m_iconWidth = width > 0 ? width : 32;
    m_iconHeight = height > 0 ? height : 32;
    update();
}

void CIconButton::SetTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void CIconButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::None;
    // initFrom does not fill in the pressed state, so it is added here for the bevel.
    if (isDown())
        option.state |= QStyle::State_Sunken;
    else
        option.state |= QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const int width = this->width();
    const int height = this->height();
    const int shift = isDown() ? 1 : 0;
    const bool hasIcon = !m_icon.isNull();
    QString text = this->text();
    int mnemonic = -1;
    // Removing the "&" moves the marked letter to its index: "E&xit" becomes "Exit" with mnemonic
    // 1.
    if (const int amp = static_cast<int>(text.indexOf('&')); amp >= 0) {
        text.remove(amp, 1);
        mnemonic = amp;
    }
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    if (text.isEmpty()) {
        m_textRect = QRect();
        if (hasIcon) {
            m_iconRect = QRect((width - m_iconWidth) / 2 + shift, (height - m_iconHeight) / 2 + shift,
                               m_iconWidth, m_iconHeight);
            m_icon.paint(&painter, m_iconRect, Qt::AlignCenter, mode);
        }
        return;
    }
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    int x = width / 2 - textWidth / 2;
    // The text is centred in the space the icon leaves. For a width of 120, an icon of 32 and a
    // text of 40, x is 56 with the icon on the left, 24 with it on the right and 40 without one.
    if (hasIcon)
        x = m_iconOnRight ? (width - m_iconWidth) / 2 - textWidth / 2
                          : m_iconWidth + (width - m_iconWidth) / 2 - textWidth / 2;
    const int y = height / 2 - textHeight / 2;
    m_textRect = QRect(x + shift, y + shift, textWidth, textHeight);
    painter.setPen(isEnabled() ? m_textColor : palette().color(QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(m_textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    // An "&" at the very end leaves an index equal to the text's length, so there is no letter to
    // underline.
    if (mnemonic >= 0 && mnemonic < text.size() && isEnabled()) {
        const int left = m_textRect.left() + metrics.horizontalAdvance(text.left(mnemonic));
        const int right = left + metrics.horizontalAdvance(text.at(mnemonic)) - 1;
        const int bottom = m_textRect.top() + metrics.ascent() + 1;
        painter.drawLine(left, bottom, right, bottom);
    }
    if (hasIcon) {
        const int iconX = m_iconOnRight ? width - m_iconWidth - 6 : 6;
        m_iconRect = QRect(iconX + shift, (height - m_iconHeight + 1) / 2 + shift, m_iconWidth, m_iconHeight);
        m_icon.paint(&painter, m_iconRect, Qt::AlignCenter, mode);
    } else {
        // Emptied so that GetIconRect does not report the place of an icon drawn earlier.
        m_iconRect = QRect();
    }
}
