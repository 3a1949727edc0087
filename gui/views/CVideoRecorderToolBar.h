#pragma once
// The video toolbar of a model-view pane: the recording buttons and the REC text button, which
// shows the number of frames that the view's image series has recorded, " REC  0042 ". While a
// recording runs the text is red; when no frame came during a tick of the pane's blink timer it
// blinks, red and black by turns. CBasicVideoRecorderToolBar keeps the counter and the blinking;
// CVideoRecorderToolBar adds the text button and paints the counter and its colour into it.
//
// For the desktop's sources only: it is a Qt widget.

#include "gui/kit/CommandIds.h"
#include "gui/kit/ToolBar.h"

#include <QColor>

#include <optional>

class QToolButton;

class CBasicVideoRecorderToolBar : public ToolBar {
    Q_OBJECT
public:
    CBasicVideoRecorderToolBar(const QString& title, int id, QWidget* parent);

    // Runs once the bar has its buttons: adds the bar's own buttons (none here).
    virtual void AddCustomButtons() {}
    // Shows the frame count; nothing here.
    virtual void ShowFrameCount(int /*frames*/) {}
    // Shows the highlight (red text) on or off; nothing here.
    virtual void SetHighlight(bool /*on*/) {}

    // A recording starts or stops: the counter goes to 0 and the text is red while it runs,
    // black otherwise.
    void SetRecording(bool on);
    // The view recorded frame `frame`: the counter shows it and the text turns red.
    void SetFrameCount(int frame);
    // One tick of the pane's blink timer: without a frame since the last tick the highlight
    // toggles; otherwise the next tick without one toggles it.
    void OnBlinkTimer();

    int GetFrameCount() const { return m_frameCount; }
    bool IsHighlighted() const { return m_highlighted; }
    bool IsRecording() const { return m_recording; }

private:
    int m_frameCount = 0;
    int m_previousCount = 0;
    bool m_highlighted = false;
    bool m_recording = false;
};

// A toolbar button whose text has a colour of its own; a disabled button keeps the style's
// disabled colour.
class TextColorToolBarButton : public QAction {
    Q_OBJECT
public:
    TextColorToolBarButton(int commandId, const QString& text, QObject* parent);
    // The colour the text is painted in: none while the button is disabled.
    std::optional<QColor> GetTextColour() const;
    void SetTextColour(const QColor& colour);
    QColor GetOwnTextColour() const { return m_textColour; }
    // Gives the button's widgets the text colour (enabled states only) and shows the text alone.
    void ApplyToWidgets();

private:
    QColor m_textColour = Qt::black;
};

class CVideoRecorderToolBar : public CBasicVideoRecorderToolBar {
    Q_OBJECT
public:
    // The command of the REC text button.
    static constexpr int RecordingIndicatorCommand = CommandId::ModelViewRecordingIndicator;

    CVideoRecorderToolBar(const QString& title, int id, QWidget* parent);

    // Inserts the REC text button, " REC  0000 ", at index 2.
    void AddCustomButtons() override;
    // " REC  " + the count with at least four digits + " ".
    void ShowFrameCount(int frames) override;
    // Red (255, 0, 0) when on, black otherwise.
    void SetHighlight(bool on) override;

    // The index of the REC button among the bar's buttons; -1 before AddCustomButtons.
    int GetRecButtonIndex() const { return m_recButtonIndex; }
    TextColorToolBarButton* GetRecButton() const { return m_recButton; }
    // The widget that shows the REC button; null before the bar shows it.
    QToolButton* GetRecButtonWidget() const;

    // The text of a frame count as the REC button shows it.
    static QString FrameCountText(int frames);

private:
    int m_recButtonIndex = -1;
    TextColorToolBarButton* m_recButton = nullptr;
};
