/*
 * Shows one small tip label at a time as a child of the widget it belongs to, and separately turns
 * a run's style code into a character format. Showing a tip first removes the one before, then
 * measures the text and places the label beside the mouse; hiding or destroying the control
 * deletes the label.
 */
#include "gui/kit/AToolTipsCtrl.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QTextCharFormat>
#include <QWidget>

#include <algorithm>

AToolTipsCtrl::~AToolTipsCtrl() {
    HideTip();
}

QLabel* AToolTipsCtrl::GetTip() const {
    return m_tip;
}

QRect AToolTipsCtrl::TipRect(const QPoint& mouse, const QSize& textSize, int clientWidth) {
    int left = mouse.x() + 15;
    // The two pixels beyond the text width leave room for the border on both sides. With the mouse
    // at 100 and text 50 wide, the box runs from 115 to 167; in a client width of 150 it moves
    // left to 98. A box wider than the client starts at 0.
    const int right = mouse.x() + textSize.width() + 17;
    const int width = right - left;
    if (right > clientWidth)
        left = std::max(0, clientWidth - width);
    return QRect(left, mouse.y() + 1, width, textSize.height() + 2);
}

void AToolTipsCtrl::ShowTip(std::string_view text, QWidget* owner, const QPoint& mouse) {
    HideTip();
    // A null owner therefore just takes the old tip down.
    if (owner == nullptr)
        return;
    auto* tip = new QLabel(owner);
    tip->setObjectName(QStringLiteral("1234"));
    tip->setAlignment(Qt::AlignCenter);
    tip->setFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    tip->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    tip->setStyleSheet(QStringLiteral("QLabel { background-color: rgb(255, 255, 191); color: black; "
                                      "border: 1px solid black; padding: 0px; }"));
    const QFontMetrics metrics(tip->font());
    // Measured with the label's own font, so the font must be set before this.
    const QSize textSize = metrics.size(Qt::TextSingleLine, tip->text());
    tip->setGeometry(TipRect(mouse, textSize, owner->contentsRect().width()));
    // A child added to a widget already on screen stays hidden until shown.
    tip->show();
    tip->raise();
    m_tip = tip;
}

void AToolTipsCtrl::HideTip() {
    // Deleting null does nothing, so this may run with no tip up.
    delete m_tip.data();
    m_tip = nullptr;
}

int ApplyRichTextStyle(int code, QTextCharFormat& format, const QFont& base) {
    // Drops whatever the caller's format held; an unknown code thus leaves the base font in black.
    format = QTextCharFormat();
    format.setFont(base);
    format.setForeground(QColor(0, 0, 0));
    const auto heading = [&format, &base](double factor) {
        QFont font = base;
        font.setBold(true);
        // A font sized in pixels reports a point size of -1, so its pixel size is scaled and
        // rounded instead: 13 by 1.5 gives 20.
        if (base.pointSizeF() > 0)
            font.setPointSizeF(base.pointSizeF() * factor);
        else
            font.setPixelSize(static_cast<int>(base.pixelSize() * factor + 0.5));
        format.setFont(font);
    };
    const auto courier = [&format, &base](const QColor& colour) {
        QFont font = base;
        font.setFamilies({QStringLiteral("Courier")});
        // The hint steers Qt to a typewriter face where Courier is not installed.
        font.setStyleHint(QFont::TypeWriter);
        format.setFont(font);
        format.setForeground(colour);
    };
    switch (code) {
    case 1:
        heading(1.5);
        break;
    case 2:
        heading(1.25);
        break;
    case 3:
        heading(1.1);
        break;
    case 4:
        format.setFontWeight(QFont::Bold);
        break;
    case 5:
        format.setFontItalic(true);
        break;
    case 6:
        courier(QColor(0, 0, 0));
        break;
    case 7:
        courier(QColor(0, 127, 0));
        break;
    case 8:
        courier(QColor(0, 0, 255));
        break;
    case 9:
        format.setFontUnderline(true);
        // ARichEditCtrl::GetLinkAt accepts only single-underlined characters, so a tagged run
        // needs this underline to be found under the mouse.
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        format.setForeground(QColor(0, 0, 255));
        break;
    default:
        break;
    }
    return 1;
}
