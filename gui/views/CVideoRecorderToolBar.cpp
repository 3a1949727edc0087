/*
 * Keeps a recording's frame counter and the red or black state of its text, and shows both in a
 * text button on the toolbar. The base class decides what to show and calls the virtual
 * ShowFrameCount and SetHighlight; the derived class passes them on to its TextColorToolBarButton,
 * which sets the palette of the widgets made for it. AddCustomButtons must run before anything is
 * visible, while the counter works without it.
 */
#include "gui/views/CVideoRecorderToolBar.h"

#include <QPalette>
#include <QToolButton>

// --- CBasicVideoRecorderToolBar ------------------------------------------------------------------

CBasicVideoRecorderToolBar::CBasicVideoRecorderToolBar(const QString& title, int id, QWidget* parent)
    : ToolBar(title, id, parent) {}

void CBasicVideoRecorderToolBar::SetRecording(bool on) {
    m_highlighted = on;
    // Equal counts mean that the first blink tick without a frame already toggles the text.
    m_frameCount = 0;
    m_previousCount = 0;
    m_recording = on;
    ShowFrameCount(0);
    SetHighlight(m_highlighted);
}

void CBasicVideoRecorderToolBar::SetFrameCount(int frame) {
    // Keeps the old count so that the next tick sees a difference. After frame 5 follows 4, one
    // tick only evens the counts, and the next one without a frame turns the text black.
    m_previousCount = m_frameCount;
    m_frameCount = frame;
    ShowFrameCount(frame);
    if (!m_highlighted) {
        m_highlighted = true;
        SetHighlight(true);
    }
    // Paints at once instead of waiting for the event loop.
    repaint();
}

void CBasicVideoRecorderToolBar::OnBlinkTimer() {
    if (m_frameCount == m_previousCount) {
        m_highlighted = !m_highlighted;
        SetHighlight(m_highlighted);
        repaint();
        return;
    }
    m_previousCount = m_frameCount;
}

// --- TextColorToolBarButton ---------------------------------------------------------------------

TextColorToolBarButton::TextColorToolBarButton(int commandId, const QString& text, QObject* parent)
    : QAction(text, parent) {
    setData(commandId);
    setIconText(text);
    // Text or enabled state may have changed, so the look is applied again. ApplyToWidgets alters
    // the widgets and not the action, so it does not set off this signal itself.
    connect(this, &QAction::changed, this, [this] { ApplyToWidgets(); });
}

std::optional<QColor> TextColorToolBarButton::GetTextColour() const {
    if (!isEnabled())
        return std::nullopt;
    return m_textColour;
}

void TextColorToolBarButton::SetTextColour(const QColor& colour) {
    m_textColour = colour;
    ApplyToWidgets();
}

void TextColorToolBarButton::ApplyToWidgets() {
    for (QObject* object : associatedObjects()) {
        // The toolbar itself is among the associated objects and is skipped here.
        auto* button = qobject_cast<QToolButton*>(object);
        if (button == nullptr)
            continue;
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Only the enabled states take the colour: a disabled button is painted in the style's
        // disabled colour.
        QPalette palette = button->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
                palette.setColor(group, role, m_textColour);
        button->setPalette(palette);
        button->update();
    }
}

// --- CVideoRecorderToolBar ----------------------------------------------------------------------

CVideoRecorderToolBar::CVideoRecorderToolBar(const QString& title, int id, QWidget* parent)
    : CBasicVideoRecorderToolBar(title, id, parent) {}

QString CVideoRecorderToolBar::FrameCountText(int frames) {
    // Pads with zeros, so 7 becomes "0007"; 12345 keeps its five digits.
    return QStringLiteral(" REC  %1 ").arg(frames, 4, 10, QLatin1Char('0'));
}

void CVideoRecorderToolBar::AddCustomButtons() {
    m_recButton = new TextColorToolBarButton(RecordingIndicatorCommand, FrameCountText(0), this);
    m_recButton->setObjectName(QStringLiteral("RecordingIndicator"));
    const QList<QAction*> present = actions();
    const int index = std::min<int>(2, static_cast<int>(present.size()));
    // With fewer than two buttons present the index equals their number, and the null action
    // appends the button at the end.
    insertAction(index < present.size() ? present[index] : nullptr, m_recButton);
    m_recButtonIndex = static_cast<int>(actions().indexOf(m_recButton));
    // The button's widget exists only after the insertion, so the colour is applied again here.
    m_recButton->ApplyToWidgets();
}

QToolButton* CVideoRecorderToolBar::GetRecButtonWidget() const {
    return m_recButton != nullptr ? qobject_cast<QToolButton*>(widgetForAction(m_recButton)) : nullptr;
}

void CVideoRecorderToolBar::ShowFrameCount(int frames) {
    if (m_recButton == nullptr)
        return;
    const QString text = FrameCountText(frames);
    m_recButton->setText(text);
    // The constructor set the icon text explicitly, so it no longer follows setText, and it is
    // what a tool button shows.
    m_recButton->setIconText(text);
    if (QToolButton* button = GetRecButtonWidget())
        button->update();
}

void CVideoRecorderToolBar::SetHighlight(bool on) {
    if (m_recButton != nullptr)
        m_recButton->SetTextColour(on ? QColor(255, 0, 0) : QColor(0, 0, 0));
}
