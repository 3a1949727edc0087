// The main window's handler of the worker's notifications.

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/ToolsToolBar.h"
#include "gui/browser/COperationTreeView.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CComboBoxDlg.h"
#include "gui/kit/CProgressDlg.h"
#include "gui/kit/CQboxDlg.h"
#include "gui/kit/CTextBrowserDlg.h"
#include "gui/kit/GuiUtilities.h"
#include "gui/kit/OperationsPanes.h"
#include "gui/kit/OutputPane.h"
#include "gui/kit/PacedRefresh.h"
#include "gui/kit/ReplayInterface.h"
#include "gui/kit/StepHandoff.h"
#include "gui/kit/WorkerNotify.h"
#include "gui/shell/MessageBoxes.h"

#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/I2KivanoApp.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/WorkerDialogRequests.h"
#include "core/AUsrMsg.h"
#include "core/LogSystem.h"
#include "core/LogTarget.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace WN = WorkerNotification;

// File-dialog flags the worker may pass: the file and the path must exist, ask before
// overwriting.
constexpr std::int32_t FlagOverwritePrompt = 0x2;
constexpr std::int32_t FlagPathMustExist = 0x800;
constexpr std::int32_t FlagFileMustExist = 0x1000;

// The application's message box for the worker: the style's low four bits choose the buttons
// (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel), the next
// four the icon; the answer is the pressed button's code (1 OK, 2 Cancel, 3 Abort, 4 Retry,
// 5 Ignore, 6 Yes, 7 No). A button set the worker does not know is answered 0 without a box, as
// the console answers it.
int ShowWorkerMessageBox(const char* text, std::uint32_t style) {
    static constexpr MessageBoxButtons kButtons[] = {
        MessageBoxButtons::Ok,          MessageBoxButtons::OkCancel, MessageBoxButtons::AbortRetryIgnore,
        MessageBoxButtons::YesNoCancel, MessageBoxButtons::YesNo,    MessageBoxButtons::RetryCancel};
    const std::uint32_t buttons = style & 0xFu;
    if (buttons >= std::size(kButtons))
        return 0;
    MessageBoxIcon icon = MessageBoxIcon::None;
    switch (style & 0xF0u) {
    case 0x10u:
        icon = MessageBoxIcon::Error;
        break;
    case 0x20u:
        icon = MessageBoxIcon::Question;
        break;
    case 0x30u:
        icon = MessageBoxIcon::Warning;
        break;
    case 0x40u:
        icon = MessageBoxIcon::Information;
        break;
    default:
        break;
    }
    switch (ShowMessageBox(text, {}, icon, kButtons[buttons])) {
    case MessageBoxAnswer::Ok:
        return 1;
    case MessageBoxAnswer::Cancel:
        return 2;
    case MessageBoxAnswer::Abort:
        return 3;
    case MessageBoxAnswer::Retry:
        return 4;
    case MessageBoxAnswer::Ignore:
        return 5;
    case MessageBoxAnswer::Yes:
        return 6;
    case MessageBoxAnswer::No:
        return 7;
    }
    return 2;
}

// The input box, as the small dialogs are made, has no parent window.
void AskText(IKivano::TextInputRequest& request) {
    CQboxDlg dialog(request, nullptr);
    request.answer = dialog.DoModal() == KivDialog::IdOk ? 1 : 2;
}

void AskFileName(QWidget* parent, IKivano::FileDialogRequest& request) {
    request.fileName.SetText("");
    request.fullPath.SetText("");
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const bool open = request.open != 0;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    const bool mustExist = open && (request.dialogFlags & (FlagFileMustExist | FlagPathMustExist)) != 0;
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!open && (request.dialogFlags & FlagOverwritePrompt) == 0)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString extension = QString::fromUtf8(request.defaultExtension.GetText());
    if (!extension.isEmpty())
        dialog.setDefaultSuffix(extension.startsWith('.') ? extension.mid(1) : extension);
    QStringList filters;
    for (const std::string& filter : FileFilterToQt(request.filter.GetText()))
        filters << QString::fromStdString(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    const QString title = QString::fromUtf8(request.title.GetText());
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QFileInfo chosen(dialog.selectedFiles().first());
    request.fileName.SetText(chosen.fileName().toUtf8().constData());
    request.fullPath.SetText(chosen.absoluteFilePath().toUtf8().constData());
}

void AskChoice(IKivano::ChoiceRequest& request) {
    const std::string title = request.title.GetText();
    const int count =
        std::max(0, std::min(request.itemCount, static_cast<std::int32_t>(request.items.size())));
    std::vector<IKivano::IAString*> items;
    for (int i = 0; i < count; ++i)
        items.push_back(request.items[static_cast<std::size_t>(i)].get());
    CComboBoxDlg dialog(title.c_str(), count, items.data(), nullptr);
    if (dialog.DoModal() != KivDialog::IdOk) {
        request.selectedIndex = -1;
        return;
    }
    request.selectedText.SetText(dialog.GetSelectedText().c_str());
    request.selectedIndex = dialog.GetSelectedIndex();
}

void AskFolder(IKivano::FolderRequest& request) {
    request.folder.SetText("");
    QFileDialog dialog(nullptr);
    dialog.setObjectName(QStringLiteral("CFolderPickerDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    request.folder.SetText(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath().toUtf8().constData());
}

// Runs one listener's part of a notification. A Kivano message that it throws (a chart whose
// series the model no longer gives, for example) is reported as every message of the engine is,
// in the log and the output pane, and the notification goes on: the status, the output pane and
// the other listeners still hear of it. True when a message was reported.
template <typename Work> bool ReportingMessages(Work&& work) {
    try {
        work();
        return false;
    } catch (const AUsrIO::AUsrMsg& message) {
        AUsrIO::AUsrMsg::WriteToLog(message);
        return true;
    }
}

} // namespace

QWidget* CMainFrame::GetProgressWindow() const {
    return m_progress;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    closeRequested = 1;
    if (m_application != nullptr && !m_application->GetDocuments().SaveAllModified()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        m_closed = true;
}

void CMainFrame::OnWorkerNotify(std::uint32_t code, void* data) {
    // The load counter grows first, whatever the code asks for.
    const auto* phase = (code & WN::RequestMask) == 0 && (code & WN::JobState) != 0
                            ? static_cast<const PhaseData*>(data)
                            : nullptr;
    RecordWorkerNotification(WorkerNotifyArgumentsInstance(), code, phase != nullptr ? phase->step : -1,
                             phase != nullptr ? phase->stepCount : 0);
    // The replay follows a running operation's steps; after the last step of an operation it
    // offers that operation's record, standing at that last step as the model does.
    constexpr std::uint32_t operationPhases = WN::OperationBegin | WN::OperationMiddle | WN::OperationEnd;
    if (m_replay != nullptr && phase != nullptr && (code & operationPhases) != 0) {
        const bool last =
            (code & WN::OperationEnd) != 0 && phase->stepCount > 0 && phase->step == phase->stepCount - 1;
        const int count = last ? 0 : phase->stepCount;
        // A step's position reaches the slider with the status line's paced refresh.
        m_replayStepsPaced = PacesRunDisplay(code);
        if (m_replayStepsPaced) {
            m_pacedReplayCount = count;
            m_pacedReplayPosition = phase->step;
        } else {
            m_replay->SetSteps(count, phase->step);
        }
    }
    if (const std::uint32_t request = WN::DialogRequestOf(code); request != 0) {
        ShowWorkerDialog(request, data);
        return;
    }
    OnWorkerStateChange(code, data);
}

void CMainFrame::ShowWorkerDialog(std::uint32_t request, void* data) {
    switch (request) {
    case WN::TextWindow: {
        const auto& request = *static_cast<IKivano::TextWindowRequest*>(data);
        CTextBrowserDlg dialog(request.text.GetText(), request.firstFlag, request.secondFlag,
                               request.title.GetText(), this);
        dialog.exec();
    } break;
    case WN::MessageBox: {
        auto& box = *static_cast<IKivano::MessageBoxRequest*>(data);
        box.answer = ShowWorkerMessageBox(box.message.GetText(), static_cast<std::uint32_t>(box.type));
        break;
    }
    case WN::TextInput:
        AskText(*static_cast<IKivano::TextInputRequest*>(data));
        break;
    case WN::FileDialog:
        AskFileName(this, *static_cast<IKivano::FileDialogRequest*>(data));
        break;
    case WN::Choice:
        AskChoice(*static_cast<IKivano::ChoiceRequest*>(data));
        break;
    case WN::Folder:
        AskFolder(*static_cast<IKivano::FolderRequest*>(data));
        break;
    case WN::ProgressBegin: {
        if (m_progress != nullptr)
            break;
        const auto* progress = static_cast<const IKivano::ProgressRequest*>(data);
        m_progress = new CProgressDlg(progress != nullptr ? progress->text.GetText() : "", 0, 100, nullptr);
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->show();
        break;
    }
    case WN::ProgressStep:
        if (m_progress != nullptr)
            m_progress->Step();
        break;
    case WN::ProgressEnd:
        delete m_progress;
        m_progress = nullptr;
        break;
    default:
        break;
    }
}

void CMainFrame::OnWorkerStateChange(std::uint32_t code, void* data) {
    auto* report = dynamic_cast<OperationReportPane*>(GetPane(OperationReportPaneId));
    if (code == WN::JobListChanged) {
        if (report != nullptr)
            report->Refresh(m_engine);
        return;
    }
    // An operation's middle phase without marks: one of its steps has begun.
    if (code == (WN::JobState | WN::OperationMiddle)) {
        if (PacesRunDisplay(code))
            m_runDisplay->Request();
        else if (report != nullptr)
            report->Refresh(m_engine);
        // The operation tree takes selections only while the engine lets one be made.
        if (auto* operations = dynamic_cast<OperationsPane*>(GetPane(OperationsPaneId)))
            operations->GetOperationTree()->setEnabled(m_engine != nullptr && m_engine->MaySelectOperation());
        return;
    }
    if ((code & WN::JobState) != 0) {
        // A step's end handed over with the begins left behind before it.
        if ((code & WN::OperationPhases) == WN::OperationMiddle)
            if (auto* operations = dynamic_cast<OperationsPane*>(GetPane(OperationsPaneId)))
                operations->GetOperationTree()->setEnabled(m_engine != nullptr &&
                                                           m_engine->MaySelectOperation());
        // A step is told at a few states a second, anything else at once.
        m_runStatusWanted = true;
        if (PacesRunDisplay(code))
            m_runDisplay->Request();
        else
            m_runDisplay->Now();
        CWorkerNotifyArguments& arguments = WorkerNotifyArgumentsInstance();
        const auto* phase = static_cast<const PhaseData*>(data);
        const IKivano::IWorkerControl* job = m_engine != nullptr ? m_engine->GetCurrentControl() : nullptr;
        if (job != nullptr && phase != nullptr) {
            LogSystem::Instance().Log(
                "SYSTEM",
                std::string("Worker notify update step: ") + job->GetDescription().GetString() +
                    "  type: " + std::to_string(code) + " " + std::to_string(phase->step) + "/" +
                    std::to_string(phase->stepCount) + "\n",
                LogDebug);
        }
        bool reported = false;
        // The operation lists walk the loaded model before the model views make what its folders
        // put off (their drawings), which the walk then need not go through.
        if ((code & WN::LoadEnd) != 0 && (code & WN::LoadBegin) == 0)
            if (auto* operations = dynamic_cast<OperationsPane*>(GetPane(OperationsPaneId)))
                if (auto* tree = dynamic_cast<COperationTreeView*>(operations->GetOperationTree()))
                    reported = ReportingMessages([tree] { tree->TakeLoadedModel(); });
        reported |= ReportingMessages([&] { GetUpdateManager().NotifyAll(WorkerNotifyHint, &arguments); });
        if ((code & WN::LoadBegin) != 0)
            m_loadErrorText.clear();
        if ((code & WN::LoadEnd) != 0) {
            const std::string key = MakeToolKey(GetApplication());
            if (key != RememberedToolKey()) {
                RememberedToolKey() = key;
                reported |= ReportingMessages([this] { RebuildToolsToolBar(*this); });
            }
        }
        OutputPane* output = GetOutputPane();
        if ((code & (WN::LoadEnd | WN::OperationEnd | WN::ClassOperationEnd)) != 0) {
            if (output != nullptr)
                output->ReadNewOutput();
            const std::vector<BroadcastDocument*> documents = m_documentsForBroadcast;
            for (BroadcastDocument* document : documents)
                reported |=
                    ReportingMessages([&] { document->UpdateAllViews(WorkerNotifyHint, &arguments); });
            if ((code & WN::LoadEnd) != 0)
                ShowFailedLoad(reported);
        }
        if (reported && output != nullptr)
            output->ReadNewOutput();
        return;
    }
    if ((code & WN::CloseRequest) != 0)
        QTimer::singleShot(0, this, [this] { close(); });
}

bool CMainFrame::PacesRunDisplay(std::uint32_t code) const {
    return (code & WN::RequestMask) == 0 && (code & WN::JobState) != 0 &&
           (code & WN::OperationPhases) == WN::OperationMiddle && !StepHandoff::IsEveryStepRecorded() &&
           !IsReplayRunning();
}

void CMainFrame::RefreshRunDisplay() {
    if (m_closed)
        return;
    if (m_runStatusWanted) {
        m_runStatusWanted = false;
        UpdateOperationStatus(0, false);
    }
    if (auto* report = dynamic_cast<OperationReportPane*>(GetPane(OperationReportPaneId)))
        report->Refresh(m_engine);
    if (m_replayStepsPaced && m_replay != nullptr) {
        m_replayStepsPaced = false;
        m_replay->SetSteps(m_pacedReplayCount, m_pacedReplayPosition);
    }
}

void CMainFrame::ShowFailedLoad(bool windowFailed) {
    KivlangApp* language = GetApplication();
    const int loadState =
        language != nullptr ? language->GetMainFolder().GetLoadState() : KivMainFolder::NoModel;
    if (loadState == KivMainFolder::Loaded) {
        if (!windowFailed)
            return;
        // The engine has told its success before the windows heard of the load: a window that
        // failed to take the model makes the load a failed one all the same, in the log, the
        // status line and an unattended run's exit status.
        LogTargets::System.Error.Printf("Model loading failed: a window could not show the loaded model.\n");
        if (auto* worker = dynamic_cast<AWorker*>(m_engine))
            worker->CountFailure();
    }
    OutputPane* output = GetOutputPane();
    if (output == nullptr)
        return;
    // The whole report of the load, then its first error: the first message line at ERROR or
    // worse after the load's own first line.
    while (output->ReadNewOutput()) {
    }
    std::string first;
    if (ARichEditCtrl* text = output->GetBrowser().GetRichEdit()) {
        const QTextDocument* document = text->document();
        QTextBlock block = document->lastBlock();
        for (; block.isValid(); block = block.previous()) {
            if (block.text().startsWith(QStringLiteral("Loading  Main  :")))
                break;
        }
        for (block = block.isValid() ? block.next() : document->firstBlock();
             block.isValid() && first.empty(); block = block.next()) {
            const QString line = block.text().trimmed();
            for (const char* word : {"ERROR(", "FATAL ERROR(", "FATAL SYSTEM ERROR("})
                if (line.startsWith(QLatin1String(word)))
                    first = line.toStdString();
        }
    }
    m_loadErrorText = "Model loading failed" + (first.empty() ? std::string(".") : ": " + first);
    for (QWidget* widget = output; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* pane = qobject_cast<QDockWidget*>(widget)) {
            ShowPaneOnScreen(pane);
            break;
        }
    }
    UpdateOperationStatus(0, false);
}
