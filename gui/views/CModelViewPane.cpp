/*
 * Builds a pane whose client widget holds a model view with two toolbars above it, and wires the
 * three together. Toolbar commands flow down to the view, either through the view's own actions or
 * through its OnCmdMsg. Recording news flows back up from the view's snapshots to the video
 * toolbar and starts or stops a blink timer. Client resizes are caught by an event filter that
 * places the children by hand. The constructor creates the view before it fills the toolbars,
 * because filling them asks the view for its actions.
 */
#include "gui/views/CModelViewPane.h"

#include "gui/kit/CommandIds.h"
#include "gui/kit/FixedTexts.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/ImageStrips.h"
#include "gui/kit/ToolBar.h"
#include "gui/shell/DpiHelpers.h"
#include "gui/views/CModelView.h"
#include "gui/views/CVideoRecorderToolBar.h"
#include "gui/views/PaneStateText.h"
#include "gui/views/ZavuvModelViewProperties.h"

#include <QEvent>
#include <QImage>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// The first strip of each toolbar's nine resolution steps.
constexpr int kViewToolBarFirstImage = 10301;
constexpr int kVideoToolBarFirstImage = 10701;

// The client area of the pane: its size changes lay the pane out.
class ModelViewPaneClient : public QWidget {
public:
    using QWidget::QWidget;
};

} // namespace

const std::vector<int>& CModelViewPane::ViewToolBarButtons() {
    // Built on the first call and shared by reference afterwards. The zeros become separators in
    // CreatePaneToolBar, so 0 can't serve as a command here.
    static const std::vector<int> buttons = {CommandId::ModelViewActive,
                                             CommandId::ModelViewPropertyWindow,
                                             0,
                                             CommandId::ModelViewMove,
                                             CommandId::ModelViewZoom,
                                             CommandId::ModelViewRotate,
                                             0,
                                             CommandId::ModelViewZoomAll,
                                             CommandId::ModelViewXYPlane,
                                             CommandId::ModelViewXZPlane,
                                             CommandId::ModelViewYZPlane,
                                             CommandId::ModelViewRotate90,
                                             CommandId::ModelViewRotate180,
                                             0,
                                             CommandId::ModelViewReset,
                                             CommandId::ModelViewUndo,
                                             CommandId::ModelViewRedo};
    return buttons;
}

const std::vector<int>& CModelViewPane::VideoToolBarButtons() {
    static const std::vector<int> buttons = {CommandId::ModelViewRecord, CommandId::ModelViewStopRecording,
                                             CommandId::ModelViewExportImage};
    return buttons;
}

int CModelViewPane::ToolBarImageId(int toolBarId, int step) {
    // The result 0 tells CreatePaneToolBar to load no strip, so a step out of range can't reach a
    // neighbouring image id.
    if (step < 0 || step > 8)
        return 0;
    // The video toolbar at step 2 gives 10701 + 2 = 10703. Every id other than VideoToolBarId
    // counts from the view toolbar's base.
    return (toolBarId == VideoToolBarId ? kVideoToolBarFirstImage : kViewToolBarFirstImage) + step;
}

// Members are initialised in the order the class declares them, so m_client must stay declared
// ahead of the view and the toolbars, which are constructed with it.
CModelViewPane::CModelViewPane(const QString& caption, int id, QWidget* parent,
                               const ModelViewServices& services)
    : DockablePaneBasicWnd(caption, id, parent), m_client(new ModelViewPaneClient(this)),
      m_view(new CModelView(m_client, services)),
      m_viewToolBar(new ToolBar(QStringLiteral("Model View"), ViewToolBarId, m_client)),
      m_videoToolBar(new CVideoRecorderToolBar(QStringLiteral("Video"), VideoToolBarId, m_client)),
      m_recordingTimer(new QTimer(this)) {
    setWidget(m_client);
    m_view->setObjectName(QStringLiteral("ModelView%1").arg(id));
    const int step = GetDpiExtraPixels();
    CreatePaneToolBar(*m_viewToolBar, ViewToolBarButtons(), ToolBarImageId(ViewToolBarId, step));
    CreatePaneToolBar(*m_videoToolBar, VideoToolBarButtons(), ToolBarImageId(VideoToolBarId, step));
    // The view hears the bus through the pane's group.
    m_updateController.AddListener(m_view, &CModelView::OnUpdate);
    // The Copy command reaches the pane whichever window received it; the pane tests the focus.
    Messages::Add(m_messages, WmCommand, IdEditCopy,
                  [this](unsigned int command) { return OnCopy(command); });
    // The view's image series drives the REC counter: its start and stop, and each frame written.
    m_view->GetSnapshots().SetRecordingHandler([this](bool recording, int frames) {
        // The handler also runs for each frame, so only a real change may pass. Calling start() on
        // a running QTimer restarts its interval, and frames closer together than 500 ms would
        // keep it from ever ticking.
        if (recording != m_videoToolBar->IsRecording())
            SetRecording(recording);
        if (recording && frames > 0)
            m_videoToolBar->SetFrameCount(frames);
    });
    m_recordingTimer->setInterval(RecordingTimerPeriodMs);
    connect(m_recordingTimer, &QTimer::timeout, this, [this] { OnTimer(RecordingTimerId); });
    m_client->installEventFilter(this);
    // Gives the children a first layout without waiting for a resize event.
    OnSize(m_client->width(), m_client->height());
}

CModelViewPane::~CModelViewPane() {
    m_recordingTimer->stop();
}

bool CModelViewPane::CreatePaneToolBar(ToolBar& toolBar, const std::vector<int>& buttons, int imageId) {
    toolBar.setMovable(false);
    toolBar.setFloatable(false);
    toolBar.SetKeepEnabledStates(true);
    for (const int command : buttons) {
        if (command == 0) {
            toolBar.addSeparator();
            continue;
        }
        // The view's own action where it has one; otherwise the command still goes to the view.
        QAction* action = m_view->GetCommandAction(static_cast<unsigned int>(command));
        // A substitute action belongs to the toolbar. Its connection uses the view as context
        // object, so Qt drops it when the view is destroyed.
        if (action == nullptr) {
            action = new QAction(&toolBar);
            const unsigned int routed = static_cast<unsigned int>(command);
            connect(action, &QAction::triggered, m_view, [view = m_view, routed] { view->OnCmdMsg(routed); });
        }
        action->setData(command);
        toolBar.addAction(action);
    }
    // Image id 0 leaves the strip null, and the toolbar is then given a strip height of 0.
    const QImage strip = imageId != 0 ? LoadImageStripById(imageId) : QImage();
    toolBar.LoadStripImages(CutImageStrip(strip, 0, false), strip.isNull() ? 0 : strip.height(), true,
                            GetScreenDpi());
    // The bar's own buttons come after its resource's.
    if (auto* video = qobject_cast<CVideoRecorderToolBar*>(&toolBar))
        video->AddCustomButtons();
    toolBar.ApplyButtonSize();
    return true;
}

bool CModelViewPane::eventFilter(QObject* watched, QEvent* event) {
    // Only the client's resizes matter here. The event isn't consumed: the base class filter
    // decides what happens to it next.
    if (watched == m_client && event->type() == QEvent::Resize)
        OnSize(m_client->width(), m_client->height());
    return DockablePaneBasicWnd::eventFilter(watched, event);
}

// With size hints of 300x30 and 200x26 and a client of 500x400, the video bar starts at x 300 and
// is 200 wide, and the view starts at y 30 and is 370 high. In a client narrower than the view bar
// or lower than the bars, the clamps give 0 instead of a negative size.
void CModelViewPane::OnSize(int cx, int cy) {
    const QSize viewBar = m_viewToolBar->sizeHint();
    const QSize videoBar = m_videoToolBar->sizeHint();
    m_viewToolBar->setGeometry(0, 0, viewBar.width(), viewBar.height());
    m_videoToolBar->setGeometry(viewBar.width(), 0, std::max(0, cx - viewBar.width()), videoBar.height());
    const int top = std::max(viewBar.height(), videoBar.height());
    m_view->setGeometry(0, top, cx, std::max(0, cy - top));
}

// The properties record is skipped when the view has no properties. The result reports the base
// class's saving alone.
bool CModelViewPane::SaveState(const std::u16string& profile, int index, unsigned int id) {
    if (ZavuvModelViewProperties* properties = m_view->GetModelViewProperties())
        SaveStateText(*this, *properties);
    return DockablePaneBasicWnd::SaveState(profile, index, id);
}

bool CModelViewPane::LoadState(const std::u16string& profile, int index, unsigned int id) {
    if (ZavuvModelViewProperties* properties = m_view->GetModelViewProperties())
        LoadStateText(*this, *properties);
    return DockablePaneBasicWnd::LoadState(profile, index, id);
}

void CModelViewPane::Refresh() {
    m_view->RefreshProperties();
}

// Called by the snapshots' handler on a change of state, and open to outside callers too.
void CModelViewPane::SetRecording(bool on) {
    m_videoToolBar->SetRecording(on);
    if (on) {
        m_recordingTimer->start();
        m_timerId = RecordingTimerId;
    } else {
        m_recordingTimer->stop();
        m_timerId = 0;
    }
}

// Ticks with another id are ignored.
void CModelViewPane::OnTimer(int timerId) {
    if (timerId == RecordingTimerId)
        m_videoToolBar->OnBlinkTimer();
}

int CModelViewPane::OnCopy(unsigned int /*commandId*/) {
    if (!WindowHasFocus(this))
        return 0;
    // A set handler replaces the view's copy instead of running beside it. In both cases the
    // command counts as taken.
    if (m_copyHandler)
        m_copyHandler();
    else
        m_view->OnCmdMsg(IdEditCopy);
    return 1;
}
