// The engine in the desktop: a real worker asks its questions through the real main window,
// reports its progress and its job states there, and gets the answers of no user while no main
// window exists.

#include "gui/kit/StepHandoff.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/StepIntervalForTest.h"

#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/CComboBoxDlg.h"
#include "gui/kit/CProgressDlg.h"
#include "gui/kit/CQboxDlg.h"
#include "gui/kit/CTextBrowserCtrl.h"
#include "gui/kit/OperationsPanes.h"
#include "gui/kit/OutputPane.h"
#include "gui/kit/PacedRefresh.h"
#include "gui/kit/WorkerNotify.h"

#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/WorkerDialogRequests.h"
#include "gui/shell/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <semaphore>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace WN = WorkerNotification;

using enginetest::EngineTest;
using enginetest::ModalResponder;
using enginetest::PumpUntil;

TEST_F(EngineTest, DialogRequestsAreAnsweredThroughTheDialogs) {
    // The boxes come on the screen and are answered there.
    ScopedMessageBoxResponder realBoxes(nullptr);
    const std::filesystem::path chosenFile = folder / "answers" / "result.txt";
    const std::filesystem::path chosenFolder = folder / "picked";
    std::filesystem::create_directories(chosenFile.parent_path());
    std::filesystem::create_directories(chosenFolder);

    struct Case {
        const char* name;
        const char* dialogClass;
        std::function<void(QWidget*)> act;
        std::function<std::string(AWorker&)> ask; // on the worker's thread: the answer as text
        std::string expected;
    };
    auto clickBox = [](QMessageBox::StandardButton button) {
        return [button](QWidget* widget) { static_cast<QMessageBox*>(widget)->button(button)->click(); };
    };
    // The buttons of a box, left to right as the box orders them, by their texts.
    std::vector<std::string> boxButtons;
    auto clickBoxNoting = [&](QMessageBox::StandardButton button) {
        return [&, button](QWidget* widget) {
            auto* box = static_cast<QMessageBox*>(widget);
            boxButtons.clear();
            for (QAbstractButton* shown : box->buttons())
                boxButtons.push_back(shown->text().toStdString());
            std::sort(boxButtons.begin(), boxButtons.end());
            boxButtons.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            box->button(button)->click();
        };
    };
    auto escapeBox = [](QWidget* widget) { QTest::keyClick(widget, Qt::Key_Escape); };
    auto message = [](int style) {
        return [style](AWorker& w) { return std::to_string(w.ShowMessageBox("Go on?", style)); };
    };
    auto type = [](const char* text) {
        return [text](QWidget* widget) {
            auto* dialog = static_cast<CQboxDlg*>(widget);
            dialog->GetEdit()->setText(text);
            dialog->GetOk()->click();
        };
    };
    auto reject = [](QWidget* widget) { static_cast<QDialog*>(widget)->reject(); };
    auto askText = [](AWorker& w) {
        std::string value = "default";
        const int answer = w.AskText("Name", "Give a name", "Name:", "", value);
        return value + "|" + std::to_string(answer);
    };
    auto askFile = [](AWorker& w) {
        std::string name = "held.txt", path = "/held/held.txt";
        w.AskFileName(name, path, false, "txt", "Save as", 0x2, "Text|*.txt||");
        return name + "|" + path;
    };
    auto askChoice = [](AWorker& w) {
        std::string text = "before";
        int index = 7;
        w.AskChoice("Pick", {"first", "second", "third"}, text, index);
        return text + "|" + std::to_string(index);
    };
    auto askFolder = [](AWorker& w) {
        std::string folder = "/held";
        w.AskFolder("Folder", folder);
        return folder;
    };
    std::string windowTitle, windowText;
    const std::vector<Case> cases = {
        {"Yes", "QMessageBox", clickBox(QMessageBox::Yes), message(4), "6"},
        {"No", "QMessageBox", clickBox(QMessageBox::No), message(4), "7"},
        {"Abort", "QMessageBox", clickBoxNoting(QMessageBox::Abort), message(2), "3"},
        {"Retry of three", "QMessageBox", clickBox(QMessageBox::Retry), message(2), "4"},
        {"Ignore", "QMessageBox", clickBox(QMessageBox::Ignore), message(2), "5"},
        {"Escape from three", "QMessageBox", escapeBox, message(2), "3"},
        {"Retry", "QMessageBox", clickBoxNoting(QMessageBox::Retry), message(5), "4"},
        {"Cancel of two", "QMessageBox", clickBox(QMessageBox::Cancel), message(5), "2"},
        {"Escape from two", "QMessageBox", escapeBox, message(5), "2"},
        {"input OK", "CQboxDlg", type("typed"), askText, "typed|1"},
        {"input Cancel", "CQboxDlg",
         [](QWidget* widget) { static_cast<CQboxDlg*>(widget)->GetCancel()->click(); }, askText, "default|2"},
        {"file chosen", "QFileDialog",
         [&](QWidget* widget) {
             auto* dialog = static_cast<QFileDialog*>(widget);
             dialog->setDirectory(QString::fromStdString(chosenFile.parent_path().string()));
             dialog->selectFile(QString::fromStdString(chosenFile.string()));
             static_cast<QDialog*>(dialog)->accept();
         },
         askFile, "result.txt|" + chosenFile.string()},
        {"file Cancel", "QFileDialog", reject, askFile, "|"},
        {"choice second", "CComboBoxDlg",
         [](QWidget* widget) {
             auto* dialog = static_cast<CComboBoxDlg*>(widget);
             dialog->GetComboBox()->setCurrentIndex(1);
             dialog->GetOk()->click();
         },
         askChoice, "second|1"},
        {"choice Cancel", "CComboBoxDlg",
         [](QWidget* widget) {
             auto* dialog = static_cast<CComboBoxDlg*>(widget);
             dialog->GetComboBox()->setCurrentIndex(2);
             dialog->GetCancel()->click();
         },
         askChoice, "before|-1"},
        {"folder chosen", "QFileDialog",
         [&](QWidget* widget) {
             auto* dialog = static_cast<QFileDialog*>(widget);
             // Entering the chosen folder: a selection made in the parent's listing would depend
             // on the background listing having reached the folder.
             dialog->setDirectory(QString::fromStdString(chosenFolder.string()));
             static_cast<QDialog*>(dialog)->accept();
         },
         askFolder, chosenFolder.string()},
        {"folder Cancel", "QFileDialog", reject, askFolder, ""},
        {"text window", "CTextBrowserDlg",
         [&](QWidget* widget) {
             windowTitle = widget->windowTitle().toStdString();
             windowText = widget->findChild<QTextEdit*>()->toPlainText().toStdString();
             static_cast<QDialog*>(widget)->reject();
         },
         [](AWorker& w) {
             w.ShowTextWindow("The model has <b>two</b> segments.", false, true, "Report");
             return std::string("shown");
         },
         "shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModalResponder responder(c.dialogClass, c.act);
        std::string answer;
        bool waitedForTheAnswer = false;
        ASSERT_TRUE(OnWorker([&] {
            answer = c.ask(*worker);
            // The worker waited in the request until the dialog was answered (the hand-back orders
            // the responder's write before this read).
            waitedForTheAnswer = responder.Acted();
        }));
        EXPECT_TRUE(responder.Acted());
        EXPECT_TRUE(waitedForTheAnswer);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // the dialog is gone
        EXPECT_EQ(answer, c.expected);
        if (std::string(c.name) == "Abort") {
            EXPECT_EQ(boxButtons, (std::vector<std::string>{"Abort", "Ignore", "Retry", "Kivano: Go on?"}));
        }
        if (std::string(c.name) == "Retry") {
            EXPECT_EQ(boxButtons, (std::vector<std::string>{"Cancel", "Retry", "Kivano: Go on?"}));
        }
    }
    EXPECT_EQ(windowTitle, "Report");
    EXPECT_EQ(windowText, "The model has two segments.");

    // A responder in place of the user sees the same boxes, with the icon of the style's icon bits.
    MessageBoxRecorder recorder(
        {MessageBoxAnswer::Ignore, MessageBoxAnswer::Retry, MessageBoxAnswer::Cancel});
    std::string answers;
    ASSERT_TRUE(OnWorker([&] {
        for (int style : {2, 5, 0x35})
            answers += std::to_string(worker->ShowMessageBox("Again?", style)) + ";";
    }));
    EXPECT_EQ(answers, "5;4;2;");
    const std::vector<MessageBoxRequest> expected = {
        {"Again?", "Kivano", MessageBoxIcon::None, MessageBoxButtons::AbortRetryIgnore},
        {"Again?", "Kivano", MessageBoxIcon::None, MessageBoxButtons::RetryCancel},
        {"Again?", "Kivano", MessageBoxIcon::Warning, MessageBoxButtons::RetryCancel}};
    EXPECT_EQ(recorder.Boxes(), expected);
}

TEST_F(EngineTest, TheProgressWindowFollowsItsRequests) {
    // Advance and close without a window do nothing.
    ASSERT_TRUE(OnWorker([&] {
        worker->SetProgress(10);
        worker->EndProgress();
    }));
    EXPECT_EQ(frame->GetProgressWindow(), nullptr);
    // Create returns to the worker while the window stays open; a second create keeps the first.
    ASSERT_TRUE(OnWorker([&] {
        worker->BeginProgress("Reading the file", 0, 0, 0);
        worker->BeginProgress("Another", 0, 0, 0);
    }));
    auto* progress = qobject_cast<CProgressDlg*>(frame->GetProgressWindow());
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(progress->isModal());
    EXPECT_EQ(progress->windowTitle().toStdString(), "Reading the file");
    EXPECT_EQ(progress->GetBar()->minimum(), 0);
    EXPECT_EQ(progress->GetBar()->maximum(), 100);
    int progressWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        progressWindows += qobject_cast<CProgressDlg*>(window) != nullptr && window->isVisible() ? 1 : 0;
    EXPECT_EQ(progressWindows, 1);
    ASSERT_TRUE(OnWorker([&] {
        for (int i = 0; i < 120; ++i)
            worker->SetProgress(i);
    }));
    EXPECT_EQ(progress->GetPosition(), 100);
    ASSERT_TRUE(OnWorker([&] { worker->EndProgress(); }));
    EXPECT_EQ(frame->GetProgressWindow(), nullptr);
}

// A listener on the update bus that records the notification type of every hint 400.
struct BusListener {
    UpdateController controller;
    std::vector<std::uint32_t> types;
    // Runs at every hint 400, while the worker waits.
    std::function<void()> onHint;
    void Heard(const void*, std::int64_t hint, void* object) {
        if (hint != WorkerNotifyHint)
            return;
        types.push_back(GetWorkerNotifyType(hint, object));
        if (onHint)
            onHint();
    }
};

TEST_F(EngineTest, JobStatesReachTheStatusLineTheJobListTheLogAndTheBus) {
    // Every step handed over, as on a display refreshed faster than the steps come.
    const StepIntervalForTest everyStep(0.0);
    // The example's copy in the test's folder, so that its output file is written there.
    const std::filesystem::path model = folder / "pendulum.kiv";
    std::filesystem::copy_file(std::filesystem::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv",
                               model);
    const std::int64_t loadsBefore = GetWorkerNotifyCount();
    ASSERT_TRUE(Load(model.string())) << log.Text();
    EXPECT_EQ(GetWorkerNotifyCount(), loadsBefore + 1);

    BusListener listener;
    listener.controller.AddListener(&listener, &BusListener::Heard);
    // A document whose views hear the ends of jobs.
    struct Document : BroadcastDocument {
        std::vector<std::uint32_t> heard;
        const char* GetClassName() const override { return "CScriptDocument"; }
        void UpdateAllViews(std::int64_t hint, void* object) override {
            heard.push_back(GetWorkerNotifyType(hint, object));
        }
    } document;
    frame->RegisterDocument(&document);

    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_NE(kinematics, nullptr);
    ASSERT_EQ(worker->ChooseOperation(kinematics), 0);
    ASSERT_TRUE(WaitForOperationSelected(kinematics, 120000));
    ASSERT_TRUE(PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    listener.types.clear();
    auto* report = dynamic_cast<OperationReportPane*>(frame->GetPane(OperationReportPaneId));
    ASSERT_NE(report, nullptr);
    // While the worker waits, the job list shows its jobs, the oldest first, each as it
    // describes itself, and the status line says it works.
    int listChecks = 0;
    listener.onHint = [&] {
        std::vector<std::string> expected = worker->DescribeJobs();
        std::reverse(expected.begin(), expected.end());
        std::vector<std::string> shown;
        for (int i = 0; i < report->GetList()->count(); ++i)
            shown.push_back(report->GetList()->item(i)->text().toStdString());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(frame->GetStatusPane(0)->text().toStdString(), "  Working");
        // The job text runs from the newest job down to the study's analysis.
        const std::string jobText = frame->GetStatusPane(1)->text().toStdString();
        EXPECT_NE(jobText.find("Kinematics"), std::string::npos) << jobText;
        ++listChecks;
    };
    const int debugLinesBefore = log.Count("Worker notify update step: ");
    ASSERT_EQ(worker->RunOperation(), 0);
    ASSERT_TRUE(PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    frame->UpdateOperationStatus();
    EXPECT_EQ(frame->GetStatusPane(0)->text().toStdString(), "  Ready");
    EXPECT_EQ(listChecks, static_cast<int>(listener.types.size()));

    // Begin, the steps (eleven of the study's own and those of the analyses inside it) and end of
    // the operation reach the bus; the log names the same codes in the same order.
    ASSERT_GE(listener.types.size(), 13u);
    EXPECT_EQ(listener.types.front() & (WN::JobState | WN::OperationBegin),
              WN::JobState | WN::OperationBegin);
    EXPECT_EQ(listener.types.back() & (WN::JobState | WN::OperationEnd), WN::JobState | WN::OperationEnd);
    int steps = 0;
    std::vector<std::uint32_t> ends;
    for (std::uint32_t code : listener.types) {
        steps += (code & WN::OperationMiddle) != 0 ? 1 : 0;
        if ((code & WN::JobEnds) != 0)
            ends.push_back(code);
    }
    EXPECT_GE(steps, 11);
    std::vector<std::uint32_t> logged;
    const std::string text = log.Text();
    for (std::size_t at = text.find("Worker notify update step: "); at != std::string::npos;
         at = text.find("Worker notify update step: ", at + 1)) {
        const std::size_t type = text.find("  type: ", at);
        ASSERT_NE(type, std::string::npos);
        logged.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(type + 8))));
    }
    ASSERT_GE(logged.size(), listener.types.size());
    EXPECT_EQ(std::vector<std::uint32_t>(logged.end() - static_cast<std::ptrdiff_t>(listener.types.size()),
                                         logged.end()),
              listener.types);
    EXPECT_EQ(log.Count("Worker notify update step: ") - debugLinesBefore,
              static_cast<int>(listener.types.size()));
    // The open documents hear the end of every job, and nothing else.
    EXPECT_EQ(document.heard, ends);
    frame->UnregisterDocument(&document);
}

// The pendulum's kinematic analysis (eleven steps, with the analyses inside it) run through the
// desktop's hand-off with the interval given and, with `recording`, a window that records every
// step: the job-state codes the bus heard, each with the step it names.
// Whether the code is one of a running operation's step notifications.
bool IsHandedStepCode(std::uint32_t code) {
    const PhaseData phase;
    return StepHandoff::IsStepNotification(code, &phase);
}

struct HeardRun {
    std::vector<std::uint32_t> types;
    std::vector<std::int32_t> steps;
    std::vector<std::int32_t> stepCounts;
};

class StepHandoffRunTest : public EngineTest {
protected:
    // `onHint` runs at every hint, while the worker waits for the windows.
    HeardRun RunKinematics(double interval, bool recording, const std::function<void()>& onHint = {}) {
        HeardRun heard;
        const std::filesystem::path model = folder / "pendulum.kiv";
        std::filesystem::copy_file(std::filesystem::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv",
                                   model, std::filesystem::copy_options::overwrite_existing);
        EXPECT_TRUE(Load(model.string())) << log.Text();
        // As a study of many outputs does, the output holds its rows back until a reader comes.
        auto* output =
            dynamic_cast<KivOutputFolder*>(worker->GetMainFolder()->FindMemberPath("Study.Output"));
        EXPECT_NE(output, nullptr);
        if (holdRows && output != nullptr)
            output->HoldRows(true);
        KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
        EXPECT_NE(kinematics, nullptr);
        if (kinematics == nullptr)
            return heard;
        EXPECT_EQ(worker->ChooseOperation(kinematics), 0);
        EXPECT_TRUE(WaitForOperationSelected(kinematics, 120000));
        EXPECT_TRUE(PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
        BusListener listener;
        listener.controller.AddListener(&listener, &BusListener::Heard);
        listener.onHint = [&] {
            const CWorkerNotifyArguments& arguments = WorkerNotifyArgumentsInstance();
            heard.steps.push_back(arguments.step);
            heard.stepCounts.push_back(arguments.stepCount);
            if (onHint)
                onHint();
        };
        const StepIntervalForTest pace(interval);
        if (recording)
            StepHandoff::AddEveryStepRecorder();
        EXPECT_EQ(worker->RunOperation(), 0);
        EXPECT_TRUE(PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
        if (recording)
            StepHandoff::RemoveEveryStepRecorder();
        heard.types = listener.types;
        return heard;
    }
    // Whether the study's output holds its rows back (RunKinematics).
    bool holdRows = false;
    static int StepNotifications(const HeardRun& heard) {
        return static_cast<int>(std::count_if(heard.types.begin(), heard.types.end(), IsHandedStepCode));
    }
};

// With an interval far longer than the run, no step is handed over for the interval's sake: each
// step left behind (the newest, with the marks of those before it) reaches the windows just
// before the next notification of another kind. So no two step notifications follow each other,
// and the study's ends come after its last step's end.
TEST_F(StepHandoffRunTest, ARunningOperationsStepsReachTheWindowsAtTheDisplaysPace) {
    const HeardRun everyStep = RunKinematics(0.0, false);
    const HeardRun paced = RunKinematics(1000.0, false);
    ASSERT_FALSE(paced.types.empty());
    EXPECT_GE(StepNotifications(everyStep), 11);
    EXPECT_LT(StepNotifications(paced), StepNotifications(everyStep));
    EXPECT_EQ(paced.types.back() & (WN::JobState | WN::OperationEnd), WN::JobState | WN::OperationEnd);
    for (std::size_t i = 1; i < paced.types.size(); ++i)
        EXPECT_FALSE(IsHandedStepCode(paced.types[i - 1]) && IsHandedStepCode(paced.types[i])) << i;
    // The study's last step end is handed over before the ends that follow it, with a step end's
    // marks and the study's last step.
    std::size_t last = paced.types.size();
    while (last > 0 && !IsHandedStepCode(paced.types[last - 1]))
        --last;
    ASSERT_GT(last, 0u);
    --last;
    EXPECT_TRUE(WN::HasAny(paced.types[last], WN::OperationStep));
    EXPECT_EQ(paced.stepCounts[last], 11);
    EXPECT_EQ(paced.steps[last], 10);
    for (std::size_t i = last + 1; i < paced.types.size(); ++i)
        EXPECT_NE(paced.types[i] & WN::OperationEnd, 0u) << i;
}

// A window that records every step (an image series) has every step handed over, however short
// the display's interval.
TEST_F(StepHandoffRunTest, WhileAWindowRecordsEveryStepEveryStepReachesTheWindows) {
    const HeardRun everyStep = RunKinematics(0.0, false);
    const HeardRun recorded = RunKinematics(1000.0, true);
    EXPECT_FALSE(StepHandoff::IsEveryStepRecorded());
    EXPECT_EQ(recorded.types, everyStep.types);
}

// The hinge angles the study's output holds, as the windows read them (through the output's data,
// which holds every row recorded also while the output folder keeps rows that repeat as one).
std::vector<double> RecordedHingeAngles(KivFolder* main) {
    auto* angles = dynamic_cast<KivValue*>(main->FindMemberPath("Study.Output.Hinge.Pos"));
    const AData* data = angles != nullptr ? angles->GetData() : nullptr;
    if (data == nullptr || data->DoubleElements() == nullptr)
        return {};
    return std::vector<double>(data->DoubleElements(), data->DoubleElements() + data->GetCount());
}

// Whether the windows hear of the study's step at the hint: a step's end, with the study's count.
bool IsStudyStepEnd(const HeardRun& heard, std::size_t i, std::int32_t steps) {
    return IsHandedStepCode(heard.types[i]) && WN::HasAny(heard.types[i], WN::OperationStep) &&
           heard.stepCounts[i] == steps;
}

// Whatever steps the windows are handed, they find the output rows of every step up to the one
// they hear of, also of the steps left behind; and the run ends with the rows of every step, the
// same numbers whichever steps were handed over.
TEST_F(StepHandoffRunTest, TheWindowsFindTheOutputRowsOfEveryStepUpToTheOneTheyHearOf) {
    constexpr std::int32_t kSteps = 11;
    struct Case {
        double interval;
        bool recording;
    };
    holdRows = true;
    std::vector<double> reference;
    for (const Case c : {Case{0.0, false}, Case{1000.0, false}, Case{1000.0, true}}) {
        std::vector<std::vector<double>> seen;
        const HeardRun heard = RunKinematics(
            c.interval, c.recording, [&] { seen.push_back(RecordedHingeAngles(worker->GetMainFolder())); });
        ASSERT_EQ(seen.size(), heard.types.size()) << c.interval;
        const std::vector<double> after = RecordedHingeAngles(worker->GetMainFolder());
        ASSERT_GE(after.size(), static_cast<std::size_t>(kSteps)) << c.interval;
        if (reference.empty())
            reference = after;
        EXPECT_EQ(after, reference) << c.interval << " " << c.recording;
        int studySteps = 0;
        for (std::size_t i = 0; i < heard.types.size(); ++i) {
            if (!IsStudyStepEnd(heard, i, kSteps))
                continue;
            ++studySteps;
            const auto rows = static_cast<std::ptrdiff_t>(heard.steps[i]) + 1;
            ASSERT_GE(seen[i].size(), static_cast<std::size_t>(rows));
            EXPECT_EQ(std::vector<double>(seen[i].begin(), seen[i].begin() + rows),
                      std::vector<double>(reference.begin(), reference.begin() + rows))
                << c.interval << " " << c.recording << " step " << heard.steps[i];
        }
        // Some steps are left behind at the long interval, none while every step is recorded.
        if (c.interval == 0.0 || c.recording)
            EXPECT_EQ(studySteps, kSteps) << c.interval << " " << c.recording;
        else
            EXPECT_LT(studySteps, kSteps);
        EXPECT_GE(studySteps, 1);
    }
}

// Steps that come faster than a person reads: with every step handed to the windows and a pace
// far longer than the run, the status line and the job list show the job from its begin on, stay
// as they are at every step, follow every other notification (a nested job's begin or end) at
// once, and end showing the engine's final state.
TEST_F(EngineTest, TheStatusLineAndTheJobListFollowARunsStepsAtTheirPace) {
    const StepIntervalForTest everyStep(0.0);
    PacedRefresh::SetInterval(1000.0);
    const std::filesystem::path model = folder / "pendulum.kiv";
    std::filesystem::copy_file(std::filesystem::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv",
                               model);
    ASSERT_TRUE(Load(model.string())) << log.Text();
    KivObject* kinematics = worker->GetMainFolder()->FindMemberPath("Study.Kinematics");
    ASSERT_NE(kinematics, nullptr);
    ASSERT_EQ(worker->ChooseOperation(kinematics), 0);
    ASSERT_TRUE(WaitForOperationSelected(kinematics, 120000));
    ASSERT_TRUE(PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    auto* report = dynamic_cast<OperationReportPane*>(frame->GetPane(OperationReportPaneId));
    ASSERT_NE(report, nullptr);
    const auto shownJobs = [report] {
        std::vector<std::string> shown;
        for (int i = 0; i < report->GetList()->count(); ++i)
            shown.push_back(report->GetList()->item(i)->text().toStdString());
        return shown;
    };
    const auto liveJobs = [this] {
        std::vector<std::string> jobs = worker->DescribeJobs();
        std::reverse(jobs.begin(), jobs.end());
        return jobs;
    };
    struct Seen {
        std::uint32_t code;
        std::string state, jobText;
        std::vector<std::string> jobs, live;
    };
    std::vector<Seen> seen;
    BusListener listener;
    listener.controller.AddListener(&listener, &BusListener::Heard);
    listener.onHint = [&] {
        seen.push_back({listener.types.back(), frame->GetStatusPane(0)->text().toStdString(),
                        frame->GetStatusPane(1)->text().toStdString(), shownJobs(), liveJobs()});
    };
    ASSERT_EQ(worker->RunOperation(), 0);
    ASSERT_TRUE(PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));

    ASSERT_GE(seen.size(), 13u);
    int steps = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].state, "  Working");
        EXPECT_NE(seen[i].jobText.find("Kinematics"), std::string::npos) << seen[i].jobText;
        if (i > 0 && IsHandedStepCode(seen[i].code)) {
            ++steps;
            EXPECT_EQ(seen[i].jobText, seen[i - 1].jobText);
            EXPECT_EQ(seen[i].jobs, seen[i - 1].jobs);
        } else {
            EXPECT_EQ(seen[i].jobs, seen[i].live);
        }
    }
    EXPECT_GE(steps, 11);
    // Idle again: the status line returns to "Ready" by itself, the job list shows the jobs as
    // they ended.
    EXPECT_TRUE(PumpUntil([&] { return frame->GetStatusPane(0)->text().toStdString() == "  Ready"; }));
    EXPECT_EQ(shownJobs(), liveJobs());
}

TEST_F(EngineTest, CodesThatOnlyRefreshOrCountOrClose) {
    // Every stage of the load handed over, as on a display refreshed faster than they come.
    const StepIntervalForTest everyStage(0.0);
    BusListener listener;
    listener.controller.AddListener(&listener, &BusListener::Heard);
    frame->GetStatusPane(0)->setText("unchanged");
    auto* operations = dynamic_cast<OperationsPane*>(frame->GetPane(OperationsPaneId));
    ASSERT_NE(operations, nullptr);
    EXPECT_TRUE(operations->GetOperationTree()->isEnabled());
    const int linesBefore = log.Count("Worker notify update step: ");
    const std::int64_t countBefore = GetWorkerNotifyCount();
    PhaseData phase{0, 1};
    struct Case {
        std::uint32_t code;
        void* data;
        int loads;
        int hints;
    };
    // An operation's middle phase without marks: one of its steps has begun.
    const std::uint32_t stepBegun = WN::JobState | WN::OperationMiddle;
    const Case cases[] = {{stepBegun, &phase, 0, 0},
                          {WN::JobState | WN::LoadBegin, &phase, 1, 1},
                          {WN::JobState | WN::LoadMiddle, &phase, 0, 1},
                          {WN::JobState | WN::LoadEnd, &phase, 0, 1},
                          {WN::JobState, nullptr, 0, 1}};
    int hints = 0, loads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(OnWorker([&] { WorkerNotifyCallback(c.code, c.data); }));
        hints += c.hints;
        loads += c.loads;
        EXPECT_EQ(static_cast<int>(listener.types.size()), hints);
        EXPECT_EQ(GetWorkerNotifyCount() - countBefore, loads);
        if (c.code == stepBegun) {
            EXPECT_EQ(frame->GetStatusPane(0)->text().toStdString(), "unchanged");
            // No model: no operation may be selected, so the operation tree takes none.
            EXPECT_FALSE(worker->MaySelectOperation());
            EXPECT_FALSE(operations->GetOperationTree()->isEnabled());
        }
    }
    // No job: the bare state code logs nothing.
    EXPECT_EQ(log.Count("Worker notify update step: "), linesBefore);
    // The close request closes the main window through its close handling, which saves its state
    // and the user's settings.
    OpenSessionSettings();
    frame->show();
    ASSERT_TRUE(OnWorker([&] { WorkerNotifyCallback(WN::CloseRequest, nullptr); }));
    ASSERT_TRUE(PumpUntil([&] { return frame->IsClosed(); }));
    EXPECT_FALSE(frame->isVisible());
}

// The output pane reads the new output at the end of a job and not at its other phases.
TEST_F(EngineTest, TheOutputPaneReadsTheLogAtEachJobsEnd) {
    OutputPane* output = frame->GetOutputPane();
    ASSERT_NE(output, nullptr);
    const std::filesystem::path outputLog = folder / "Kivano.output.log";
    std::ofstream(outputLog, std::ios::binary) << "";
    std::FILE* reader = std::fopen(outputLog.c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    std::ostringstream full;
    output->AttachLogs(reader, &full);
    const auto shown = [output] { return output->GetBrowser().GetRichEdit()->toPlainText().toStdString(); };
    PhaseData phase{0, 1};
    struct Case {
        std::uint32_t code;
        const char* logged;
        std::string expected;
    };
    const Case cases[] = {
        {WN::JobState | WN::LoadMiddle, "Loading...\n", ""},
        {WN::JobState | WN::LoadEnd, "Loaded.\n", "Loading...\nLoaded.\n"},
        {WN::JobState | WN::OperationMiddle | Bits(WN::OperationStep), "Step\n", "Loading...\nLoaded.\n"},
        {WN::JobState | WN::OperationEnd, "Done\n", "Loading...\nLoaded.\nStep\nDone\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::ofstream(outputLog, std::ios::binary | std::ios::app) << c.logged;
        ASSERT_TRUE(OnWorker([&] { WorkerNotifyCallback(c.code, &phase); }));
        EXPECT_EQ(full.str(), c.expected);
        EXPECT_EQ(shown().find(c.expected.empty() ? "Loading" : "Loaded") != std::string::npos,
                  !c.expected.empty());
    }
    output->DetachLogs();
    std::fclose(reader);
}

// Records the events that reach it, by their types, in the order they came.
class AheadOrderRecorder final : public QObject {
public:
    explicit AheadOrderRecorder(std::vector<std::string>& order) : m_order(order) {}
    bool event(QEvent* event) override {
        if (event->type() < QEvent::User)
            return QObject::event(event);
        m_order.push_back("waiting " + std::to_string(event->type() - QEvent::User));
        return true;
    }

private:
    std::vector<std::string>& m_order;
};

TEST_F(EngineTest, AJobsEndGoesAheadOfTheEventsWaitingOnTheWindowsThread) {
    struct Case {
        std::uint32_t code;
        bool ahead;
    };
    const Case cases[] = {
        {WN::JobState | WN::LoadEnd, true},
        {WN::JobState | WN::OperationEnd, true},
        {WN::JobState | WN::ClassOperationEnd, true},
        {WN::JobState | WN::LoadEnd | Bits(WN::OutputEnd), true},
        {WN::JobState | WN::LoadBegin, false},
        {WN::JobState | WN::LoadMiddle | Bits(WN::OutputEnd), false},
        {WN::JobState | WN::OperationMiddle | Bits(WN::OperationStep), false},
        {WN::JobListChanged, false},
        {WN::CloseRequest, false},
        {WN::MessageBox, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GoesAheadOfWaitingEvents(c.code), c.ahead) << c.code;

    // Posted after two events, the end runs before both; those two keep their order.
    std::vector<std::string> order;
    AheadOrderRecorder recorder(order);
    QCoreApplication::postEvent(&recorder, new QEvent(static_cast<QEvent::Type>(QEvent::User + 1)));
    QCoreApplication::postEvent(&recorder, new QEvent(static_cast<QEvent::Type>(QEvent::User + 2)));
    std::binary_semaphore gone(0);
    PostAheadOfWaitingEvents(
        *qt, [&] { order.push_back("end"); }, gone);
    EXPECT_FALSE(gone.try_acquire());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"end", "waiting 1", "waiting 2"}));
    EXPECT_TRUE(gone.try_acquire());

    // Dropped undelivered with its receiver, it still lets the waiting thread go, and never runs.
    bool ran = false;
    auto* receiver = new QObject;
    PostAheadOfWaitingEvents(
        *receiver, [&] { ran = true; }, gone);
    delete receiver;
    EXPECT_TRUE(gone.try_acquire());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);

    // On the way down only the notifications waiting for the application object are delivered,
    // the end among them; the other events wait.
    order.clear();
    PostAheadOfWaitingEvents(
        *qt, [&] { order.push_back("end"); }, gone);
    QMetaObject::invokeMethod(
        qt.get(), [&] { order.push_back("call"); }, Qt::QueuedConnection);
    QCoreApplication::postEvent(&recorder, new QEvent(static_cast<QEvent::Type>(QEvent::User + 3)));
    DeliverWaitingNotifications(*qt);
    EXPECT_EQ(order, (std::vector<std::string>{"end", "call"}));
    EXPECT_TRUE(gone.try_acquire());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(order, (std::vector<std::string>{"end", "call", "waiting 3"}));

    // From another thread: a step handed over, a step left behind (within the display's
    // interval) and the end. The end comes with the step left behind, right after it: what that
    // step's handler asked for waits until the end has been heard.
    std::optional<StepIntervalForTest> interval(std::in_place, 0.0);
    BusListener listener;
    listener.controller.AddListener(&listener, &BusListener::Heard);
    order.clear();
    std::vector<std::size_t> waitingSeenAt;
    listener.onHint = [&] {
        waitingSeenAt.push_back(order.size());
        QCoreApplication::postEvent(&recorder, new QEvent(static_cast<QEvent::Type>(QEvent::User + 4)));
    };
    PhaseData phase{0, 2};
    constexpr std::uint32_t kStep = WN::JobState | WN::OperationMiddle | Bits(WN::OperationStep);
    ASSERT_TRUE(OnWorker([&] { WorkerNotifyCallback(kStep, &phase); }));
    interval.reset();
    interval.emplace(3600.0);
    phase.step = 1;
    ASSERT_TRUE(OnWorker([&] {
        WorkerNotifyCallback(kStep, &phase);
        WorkerNotifyCallback(WN::JobState | WN::OperationEnd, &phase);
    }));
    EXPECT_EQ(listener.types, (std::vector<std::uint32_t>{kStep, kStep, WN::JobState | WN::OperationEnd}));
    ASSERT_EQ(waitingSeenAt.size(), 3u);
    EXPECT_EQ(waitingSeenAt[2], waitingSeenAt[1]) << "an event ran between the step left behind and the end";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(order.size(), 3u);
}

// Without a main window (before it is made, and after it closed) a state change goes nowhere and
// a dialog request gets the cancelling answers, filled in without reading standard input.
TEST_F(EngineTest, WithoutAMainWindowRequestsGetTheAnswersOfNoUser) {
    // The window's closing saves its state and the user's settings.
    OpenSessionSettings();
    BusListener listener;
    listener.controller.AddListener(&listener, &BusListener::Heard);
    for (const char* moment : {"before", "after"}) {
        SCOPED_TRACE(moment);
        if (std::string(moment) == "before") {
            qt->SetMainWindow(nullptr);
        } else {
            qt->SetMainWindow(frame.get());
            frame->show();
            frame->close();
            ASSERT_TRUE(frame->IsClosed());
        }
        std::string results;
        ASSERT_TRUE(OnWorker([&] {
            results += std::to_string(worker->ShowMessageBox("Go on?", 4)) + ";";
            results += std::to_string(worker->ShowMessageBox("Go on?", 1)) + ";";
            results += std::to_string(worker->ShowMessageBox("Go on?", 2)) + ";";
            results += std::to_string(worker->ShowMessageBox("Go on?", 0x34)) + ";";
            std::string value = "kept";
            results += std::to_string(worker->AskText("t", "x", "l", "", value)) + value + ";";
            std::string name = "n", path = "p";
            worker->AskFileName(name, path, true, "", "", 0, "");
            results += name + path + ";";
            std::string text = "kept";
            int index = 3;
            worker->AskChoice("t", {"a", "b"}, text, index);
            results += text + std::to_string(index) + ";";
            std::string picked = "held";
            worker->AskFolder("t", picked);
            results += picked + ";";
            PhaseData phase{0, 1};
            WorkerNotifyCallback(WN::JobState | WN::LoadEnd, &phase);
        }));
        EXPECT_EQ(results, "7;2;3;0;2kept;;kept-1;;");
        EXPECT_TRUE(listener.types.empty());
    }
}

TEST(WorkerNotifyFilterTest, FiltersBecomeQtNameFilters) {
    struct Case {
        std::string filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"Text files|*.txt||", {"Text files (*.txt)"}},
        {"Text|*.txt;*.log|All files|*.*||", {"Text (*.txt *.log)", "All files (*.*)"}},
        {"Models (*.kiv)|*.kiv; *.any|", {"Models (*.kiv) (*.kiv *.any)"}},
        {"No patterns||Data|*.h5||", {"Data (*.h5)"}},
        {"Data|*.h5|Broken|", {"Data (*.h5)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileFilterToQt(c.filter), c.expected) << c.filter;
}

TEST(WorkerNotifyTypeTest, OnlyHint400WithAnObjectHasAType) {
    CWorkerNotifyArguments arguments;
    arguments.type = WN::JobState | WN::OperationMiddle;
    EXPECT_EQ(GetWorkerNotifyType(400, &arguments), WN::JobState | WN::OperationMiddle);
    EXPECT_EQ(GetWorkerNotifyType(400, nullptr), 0u);
    EXPECT_EQ(GetWorkerNotifyType(202, &arguments), 0u);
}

} // namespace
