// Drag widgets: their members and load checks in loaded models, and, with the worker running on
// its own thread as in the applications, the selection of their operation and the application
// of a drag to their target.

#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivDrawWidgetBase.h"
#include "KivStd/scene/KivDrawWidgetLin.h"
#include "KivStd/scene/KivDrawWidgetRot.h"
#include "KivStd/scene/ZEPDrawWidget.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/ADataLock.h"
#include "Kivlang/AWorker.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRuntimeClass.h"
#include "RUzod/linalg/EulerParameters.h"
#include "core/tests/Eventually.h"
#include "zep/interaction/ZEPHandles.h"
#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPRotateWidget.h"
#include "zep/interaction/ZEPTranslateWidget.h"
#include "zep/primitives/ZEPPrimitiveShapes.h"
#include "zep/tests/WidgetDragDriver.h"

#include <osg/MatrixTransform>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace widgettest {

// A frame for the widgets to be drawn in, at (1, 2, 3).
class TestWidgetFrame : public Kiv3DObject {
    KIV_RUNTIME_CLASS(TestWidgetFrame)
    using Kiv3DObject::Kiv3DObject;
    const double* GetPosition() const override { return m_position; }

private:
    double m_position[3] = {1.0, 2.0, 3.0};
};

// An operation that counts its runs and, while `hold` is set (for all), keeps the worker busy.
class TestCountingOperation : public KivOperation {
    KIV_RUNTIME_CLASS(TestCountingOperation)
    using KivOperation::KivOperation;
    void Execute(AWorkerControl* record) override {
        BeginExecution(record, nullptr);
        running = true;
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++runs;
        running = false;
        EndExecution(record, nullptr);
    }
    std::atomic<int> runs{0};
    static std::atomic<bool> hold;
    static std::atomic<bool> running;
};
std::atomic<bool> TestCountingOperation::hold{false};

// An operation that steps like a study until told to stop: at every step end the application
// updates its scene under the scene lock, with the model's data lock held, as after a study's
// step.
class TestSteppingOperation : public KivOperation {
    KIV_RUNTIME_CLASS(TestSteppingOperation)
    using KivOperation::KivOperation;
    void Execute(AWorkerControl* record) override {
        BeginExecution(record, nullptr);
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (app != nullptr)
                app->OnStepEnd();
            ++steps;
        }
        EndExecution(record, nullptr);
    }
    static std::atomic<bool> stop;
    static std::atomic<int> steps;
    static KivStdApp* app;
};
std::atomic<bool> TestSteppingOperation::stop{false};
std::atomic<int> TestSteppingOperation::steps{0};
KivStdApp* TestSteppingOperation::app = nullptr;
std::atomic<bool> TestCountingOperation::running{false};

// A rotate handle as the model view's would be after some dragging: what it records of the calls.
struct TestRotateHandle : KivWidgetRotateHandle {
    int GetEventState() const override { return event; }
    std::array<double, 4> GetAccumulatedRotation() const override { return rotation; }
    void ResetAccumulatedRotation() override { rotation = {1.0, 0.0, 0.0, 0.0}; }
    int GetActiveRing() const override { return ring; }
    double GetRingAngle(int i) const override { return angles[static_cast<std::size_t>(i - 1)]; }
    void SubtractRingAngle(int i, double angle) override { angles[static_cast<std::size_t>(i - 1)] -= angle; }
    void ShowOrientation(const std::array<double, 4>& e) override { shownOrientation = e; }
    void ShowAngles(const std::array<double, 3>& a) override { shownAngles = a; }

    int event = WidgetDrag;
    std::array<double, 4> rotation{1.0, 0.0, 0.0, 0.0};
    int ring = 0;
    std::array<double, 3> angles{};
    std::array<double, 4> shownOrientation{};
    std::array<double, 3> shownAngles{-9.0, -9.0, -9.0};
};

struct TestTranslateHandle : KivWidgetTranslateHandle {
    int GetEventState() const override { return event; }
    std::array<double, 3> GetAccumulatedDisplacement() const override { return displacement; }
    void ConsumeDisplacement(const std::array<double, 3>& d, bool dragging) override {
        for (std::size_t i = 0; i < 3; ++i)
            displacement[i] -= d[i];
        consumedWhileDragging = dragging;
    }
    void ShowPosition(const std::array<double, 3>& p) override { shownPosition = p; }

    int event = WidgetDrag;
    std::array<double, 3> displacement{};
    bool consumedWhileDragging = false;
    std::array<double, 3> shownPosition{};
};

} // namespace widgettest

using namespace widgettest;

KIV_DEFINE_TEST_CLASS(widgettest::TestWidgetFrame, "TestWidgetFrame", Kiv3DObject)
KIV_DEFINE_TEST_CLASS(widgettest::TestCountingOperation, "TestCountingOperation", KivOperation)
KIV_DEFINE_TEST_CLASS(widgettest::TestSteppingOperation, "TestSteppingOperation", KivOperation)

namespace {

std::vector<std::string> StateNames(const KivEnumStateTable& states) {
    std::vector<std::string> names;
    for (const KivEnumState* state : states)
        names.emplace_back(state->GetName().GetView());
    return names;
}

// The model of the tests: a frame, targets that a drag may set (a rotation matrix, angles, a point,
// values that follow an expression), values that it may not (Const ones), an operation, and the
// declarations of the case.
std::string WidgetModel(const std::string& declarations) {
    return "Main = {\n"
           "  TestWidgetFrame F = {};\n"
           "  KivMat33 M = DesignVar({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});\n"
           "  KivFloat Two = DesignVar({0.0, 0.0});\n"
           "  KivFloat One = DesignVar({0.0});\n"
           "  KivVec3 P = DesignVar({0.0, 0.0, 0.0});\n"
           "  KivFloat Fixed = {0.0, 0.0};\n"
           "  KivVec3 FixedP = {0.0, 0.0, 0.0};\n"
           "  KivFloat Base = DesignVar({0.1, 0.2});\n"
           "  KivFloat Follows = Base * 2;\n"
           "  KivVec3 FollowsP = {Base[0], 0, 0};\n"
           "  TestCountingOperation Op = {};\n" +
           declarations + "\n};\n";
}

class KivDrawWidgetTest : public stdapptest::StdAppTest {
protected:
    KivDrawWidgetTest() {
        testModule =
            testclass::Module<TestWidgetFrame, TestCountingOperation, TestSteppingOperation>("DrawWidgets");
    }
};

} // namespace

TEST_F(KivDrawWidgetTest, LoadChecksRefuseWhatADragCouldNotChange) {
    constexpr const char* kWarning = "'Set Value' operation in this value-object has broken symbolic "
                                     "dependencies. ('Reset Value' to re-establish this dependency)";
    struct Case {
        const char* widget;
        const char* fatal;  // the text that stops the load; empty: the load passes
        const char* blamed; // the object the message names
        int warnings;       // how often the Set Value warning is logged
    };
    const Case cases[] = {
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.M;};", "", "", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.Two; Axis1 = x; Axis2 = z;};", "", "", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.Follows; Axis1 = y;};", "", "", 1},
        {"KivDrawWidgetLin W = {RefFrame = &Main.F; Target = &Main.FollowsP;};", "", "", 1},
        {"KivDrawWidgetLin W = {RefFrame = &Main.F; Target = &Main.P; RelRotMat = &Main.M; RelPos = "
         "&Main.P;};",
         "", "", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.Fixed; Axis1 = x;};",
         "KivDrawWidgetRot has a non-editable WidgetTarget.", "'Fixed'", 0},
        {"KivDrawWidgetLin W = {RefFrame = &Main.F; Target = &Main.FixedP;};",
         "KivDrawWidgetLin has a non-editable WidgetTarget.", "'FixedP'", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.Two; Axis1 = x; Axis2 = y; Axis3 = z;};",
         "When Axis3 is specified, the Target KivFloat must have at least 3 values.", "'Two'", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.One; Axis1 = x; Axis2 = y;};",
         "When Axis2 is specified, the Target KivFloat must have at least 2 values.", "'One'", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.Two;};",
         "When Target is an KivFloat, at least Axis1 is required to be specified.", "'Two'", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.M; AxisOnOff = {On, Off};};",
         "AxisOnOff must be of length 3.", "'W.AxisOnOff'", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.M; Axis1 = x; Axis3 = z;};",
         "Definition of Axis3 requires that Axis1 and Axis2 are also defined for the KivDrawWidgetRot",
         "'W.Axis3'", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.M; Axis2 = z;};",
         "Definition of Axis2 requires that Axis1 is also defined for the KivDrawWidgetRot", "'W.Axis2'", 0},
        {"KivDrawWidgetBase W = {};",
         "Objects of class 'KivDrawWidgetBase' cannot be created because it is an abstract class", "", 0},
        {"KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.M;};\n  KivDrawWidgetBase &R = Main.W;",
         "", "", 0},
        {"KivUpdateEventType E = OnOK;\n  KivWidgetAxis A = {z, x};", "", "", 0},
        {"KivUpdateEventType E = OnCancel;",
         "Illegal state value (OnCancel) in assignment of 'KivUpdateEventType'. Allowed values  :  Off, "
         "OnMouseDrag, OnMouseRelease, OnOK",
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget);
        const std::size_t warningsBefore = static_cast<std::size_t>(log.Count(kWarning));
        const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText("widget.kiv", WidgetModel(c.widget));
        EXPECT_EQ(static_cast<std::size_t>(log.Count(kWarning)) - warningsBefore,
                  static_cast<std::size_t>(c.warnings));
        if (*c.fatal == '\0') {
            EXPECT_FALSE(failure.has_value()) << failure->ToString();
            Close();
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->ToString().find(c.fatal), std::string::npos) << failure->ToString();
        EXPECT_NE(failure->ToString().find(c.blamed), std::string::npos) << failure->ToString();
    }
}

TEST_F(KivDrawWidgetTest, MembersDefaultsAndStates) {
    const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(
        "widget.kiv",
        WidgetModel("KivDrawWidgetRot R = {RefFrame = &Main.F; Target = &Main.Two; Axis1 = x; Axis2 = z;};\n"
                    "  KivDrawWidgetLin L = {RefFrame = &Main.F; Target = &Main.P; UpdateEvent = OnOK;"
                    " MaxDrawSize = 2.5;};\n"
                    "  KivUpdateEventType E = OnMouseRelease;"));
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    EXPECT_EQ(StateNames(GetUpdateEventStates()),
              (std::vector<std::string>{"Off", "OnMouseDrag", "OnMouseRelease", "OnOK"}));
    EXPECT_EQ(StateNames(GetWidgetAxisStates()), (std::vector<std::string>{"x", "y", "z"}));

    auto* rot = dynamic_cast<KivDrawWidgetRot*>(Find("R"));
    auto* lin = dynamic_cast<KivDrawWidgetLin*>(Find("L"));
    ASSERT_NE(rot, nullptr);
    ASSERT_NE(lin, nullptr);
    // Members in declaration order after the drawing's own, with their classes.
    const auto membersAfter = [](const KivFolder& folder, const char* first) {
        std::vector<std::string> names;
        bool started = false;
        for (const KivObject* member : folder.GetMembers()) {
            started = started || member->GetName().GetView() == first;
            if (started)
                names.push_back(std::string(member->GetName().GetView()) + ":" +
                                member->GetDynamicRuntimeClass()->GetClassName());
        }
        return names;
    };
    EXPECT_EQ(
        membersAfter(*rot, "Operation"),
        (std::vector<std::string>{"Operation:KivObjectPtrVar", "UpdateEvent:KivUpdateEventType",
                                  "MaxDrawSize:KivVar", "MinDrawSize:KivVar", "RefFrame:KivObjectPtrVar",
                                  "Target:KivObjectPtrVar", "RelPos:KivObjectPtrVar", "Axis1:KivWidgetAxis",
                                  "Axis2:KivWidgetAxis", "Axis3:KivWidgetAxis", "AxisOnOff:KivSwitch"}));
    EXPECT_EQ(membersAfter(*lin, "RefFrame"),
              (std::vector<std::string>{"RefFrame:KivObjectPtrVar", "Target:KivObjectPtrVar",
                                        "RelPos:KivObjectPtrVar", "RelRotMat:KivObjectPtrVar",
                                        "AxisOnOff:KivSwitch"}));

    // Defaults, and what the model gave.
    EXPECT_EQ(rot->GetUpdateEvent().Data()[0]->GetName().GetView(), "Off");
    EXPECT_EQ(lin->GetUpdateEvent().Data()[0]->GetName().GetView(), "OnOK");
    EXPECT_EQ(rot->GetMaxDrawSize(), 1.0);
    EXPECT_EQ(rot->GetMinDrawSize(), 0.0);
    EXPECT_EQ(lin->GetMaxDrawSize(), 2.5);
    for (const KivSwitch* onOff : {&rot->GetAxisOnOff(), &lin->GetAxisOnOff()}) {
        ASSERT_EQ(onOff->Data().GetCount(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(onOff->Data()[i]->GetName().GetView(), "On");
    }
    EXPECT_FALSE(rot->IsOperationSelected());
    // The angle vector is a number target but no matrix; the point is the linear widget's.
    EXPECT_EQ(rot->GetTargetFloat(), Find("Two"));
    EXPECT_EQ(rot->GetTargetMat33(), nullptr);
    EXPECT_EQ(lin->GetTargetVec3(), Find("P"));
    EXPECT_EQ(rot->CountDrawables(), 1);
    // Drawn where the frame stands.
    EXPECT_EQ(lin->GetDrawPosition(), (std::array<double, 3>{1.0, 2.0, 3.0}));
    EXPECT_EQ(lin->GetDrawRotation(), (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
}

namespace {

// Kivano with a worker whose application loads model files, as the applications have it; the
// test's thread stands for the user interface's once Load has started the worker's own thread.
class KivDrawWidgetEngineTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {
            KivlangModule(), KivStdModule(), KivGUIPluginModule(),
            testclass::Module<TestWidgetFrame, TestCountingOperation, TestSteppingOperation>("DrawWidgets")};
        KivanoStartup(modules);
        worker = std::make_unique<AWorker>();
        auto application = std::make_unique<HeadlessStdApp>();
        application->SetFolders(folder.string().c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                (folder / "tmp").string().c_str(), nullptr, nullptr);
        app = application.get();
        worker->SetApplication(std::move(application));
        TestCountingOperation::hold = false;
        TestSteppingOperation::stop = false;
        TestSteppingOperation::steps = 0;
    }
    void TearDown() override {
        TestCountingOperation::hold = false;
        TestSteppingOperation::stop = true;
        worker.reset();
        TestSteppingOperation::app = nullptr;
        KivanoShutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Loads the widget model with the declarations, then starts the worker's thread.
    void Load(const std::string& declarations) {
        const std::filesystem::path file = folder / "widget.kiv";
        filetest::WriteFile(file, WidgetModel(declarations));
        ASSERT_EQ(worker->LoadModelFile(file.string().c_str(), ""), 0);
        ASSERT_NE(Find("Op"), nullptr) << log.Text();
        worker->StartThread([](std::uint32_t, void*) {});
    }
    KivObject* Find(const char* path) { return app->GetMainFolder().FindByPath(path); }
    template <typename T> T& Get(const char* path) {
        auto* object = dynamic_cast<T*>(Find(path));
        if (object == nullptr)
            throw std::runtime_error(std::string("no object ") + path);
        return *object;
    }
    // Waits until the worker has done what was posted and is idle; false only when the hang guard
    // runs out.
    bool WaitIdle() {
        return kiv_test::Eventually([&] { return worker->NoGUIRequestPending() && worker->IsIdle(); });
    }
    // Runs the selected operation with `hold` set: the worker stays busy until the test clears it.
    void KeepWorkerBusy() {
        TestCountingOperation::hold = true;
        ASSERT_EQ(worker->RunOperation(), 0);
        ASSERT_TRUE(kiv_test::Eventually([] { return TestCountingOperation::running.load(); }));
    }
    void ReleaseWorker() {
        TestCountingOperation::hold = false;
        ASSERT_TRUE(WaitIdle());
    }
    // How often the operation at the path ran.
    int Runs(const char* path) { return Get<TestCountingOperation>(path).runs; }
    // The data of a number value, read under the worker's data lock.
    std::vector<double> Values(const char* path) {
        std::lock_guard lock(worker->GetDataLock());
        const auto& value = Get<KivFloat>(path);
        std::vector<double> values;
        for (int i = 0; i < value.Data().GetCount(); ++i)
            values.push_back(value.Data()[i]);
        return values;
    }

    registrytest::LogCapture log;
    std::filesystem::path folder = registrytest::FreshFolder("kivano-widget");
    std::unique_ptr<AWorker> worker;
    HeadlessStdApp* app = nullptr;
};

} // namespace

TEST_F(KivDrawWidgetEngineTest, SelectOperationWaitsForTheWorkerAndTheNextDragTriesAgain) {
    Load("TestCountingOperation Other = {};\n"
         "  KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.Two; Axis1 = x; Axis2 = z; Operation = "
         "&Main.Op;"
         " UpdateEvent = OnMouseDrag;};\n"
         "  KivDrawWidgetRot NoOp = {RefFrame = &Main.F; Target = &Main.Two; Axis1 = x;};\n"
         "  KivDrawWidgetRot Late = {RefFrame = &Main.F; Target = &Main.Two; Axis1 = x; Axis2 = z; Operation "
         "= &Main.Op;};");
    auto& widget = Get<KivDrawWidgetRot>("W");
    auto& noOp = Get<KivDrawWidgetRot>("NoOp");
    auto& late = Get<KivDrawWidgetRot>("Late");

    // The worker's selection becomes the widget's operation.
    EXPECT_TRUE(widget.SelectOperation());
    EXPECT_TRUE(widget.IsOperationSelected());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(KivOperation::GetSelectedOperation(), Find("Op"));

    // Without an operation, or with an object that is none, nothing is selected.
    EXPECT_FALSE(noOp.SelectOperation());
    noOp.GetOperation().Data()[0].object = Find("F");
    EXPECT_FALSE(noOp.SelectOperation());
    EXPECT_FALSE(noOp.IsOperationSelected());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(KivOperation::GetSelectedOperation(), Find("Op"));

    // A worker busy for longer than the widget waits: the selection fails...
    ASSERT_EQ(worker->ChooseOperation(Find("Other")), 0);
    ASSERT_TRUE(WaitIdle());
    KeepWorkerBusy();
    EXPECT_FALSE(late.SelectOperation());
    EXPECT_FALSE(late.IsOperationSelected());
    ReleaseWorker();
    EXPECT_EQ(Runs("Other"), 1);
    EXPECT_EQ(Runs("Op"), 0);

    // ... and the next drag selects and applies: ring 2 (about z) changes element 1 only.
    TestRotateHandle handle;
    handle.ring = 2;
    handle.angles = {0.0, 0.25, 0.0};
    EXPECT_TRUE(late.ApplyRotationDrag(handle));
    EXPECT_TRUE(late.IsOperationSelected());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(KivOperation::GetSelectedOperation(), Find("Op"));
    EXPECT_EQ(Values("Two"), (std::vector<double>{0.0, 0.25}));
    EXPECT_EQ(handle.shownAngles, (std::array<double, 3>{0.0, 0.25, 0.0}));
    EXPECT_EQ(handle.angles, (std::array<double, 3>{0.0, 0.0, 0.0})) << "the applied angle is consumed";
    EXPECT_EQ(Runs("Op"), 1) << "the drag ran the widget's operation, not the one selected before";
    EXPECT_EQ(Runs("Other"), 1);
}

TEST_F(KivDrawWidgetEngineTest, AMatrixTargetTurnsByTheDraggedRotation) {
    Load("KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.M; Operation = &Main.Op; UpdateEvent = "
         "OnMouseDrag;};");
    auto& widget = Get<KivDrawWidgetRot>("W");
    auto& matrix = Get<KivMat33>("M");
    std::ifstream reference(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "widget_drag_reference.txt");
    ASSERT_TRUE(reference.good());
    std::string line;
    std::getline(reference, line); // the heading
    int cases = 0;
    while (std::getline(reference, line)) {
        SCOPED_TRACE(cases);
        std::istringstream numbers(line);
        std::array<double, 22> n{};
        for (int i = 0; i < 22 && numbers >> n[static_cast<std::size_t>(i)]; ++i) {
        }
        {
            std::lock_guard lock(worker->GetDataLock());
            for (int i = 0; i < 9; ++i)
                matrix.Data()[i] = n[static_cast<std::size_t>(i)];
        }
        TestRotateHandle handle;
        handle.rotation = {n[9], n[10], n[11], n[12]};
        widget.HandleEvent(handle);
        ASSERT_TRUE(WaitIdle());
        const std::vector<double> now = Values("M");
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(now[static_cast<std::size_t>(i)], n[static_cast<std::size_t>(13 + i)], 1e-12) << i;
        EXPECT_EQ(handle.rotation, (std::array<double, 4>{1.0, 0.0, 0.0, 0.0})) << "the handle starts afresh";
        // The handle shows the new orientation.
        double shown[9];
        RUzod::EulerParametersToMatrix(handle.shownOrientation.data(), shown);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(shown[i], n[static_cast<std::size_t>(13 + i)], 1e-12) << i;
        EXPECT_EQ(Runs("Op"), ++cases) << "each drag runs the operation";
    }
    EXPECT_EQ(cases, 8);
}

TEST_F(KivDrawWidgetEngineTest, ALinearWidgetMovesAlongItsTurnedAxesAtRelease) {
    Load("KivMat33 Rz = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};\n"
         "  KivDrawWidgetLin L = {RefFrame = &Main.F; Target = &Main.P; RelRotMat = &Main.Rz; Operation = "
         "&Main.Op;"
         " UpdateEvent = OnMouseRelease;};\n"
         "  KivDrawWidgetLin Idle = {RefFrame = &Main.F; Target = &Main.P; Operation = &Main.Op;};");
    auto& widget = Get<KivDrawWidgetLin>("L");
    TestTranslateHandle handle;
    handle.event = WidgetPush;
    widget.HandleEvent(handle);
    EXPECT_TRUE(widget.IsOperationSelected());
    ASSERT_TRUE(WaitIdle());

    // Drag steps only accumulate; the release applies the whole drag.
    handle.event = WidgetDrag;
    handle.displacement = {1.0, 0.0, 0.0};
    widget.HandleEvent(handle);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Values("P"), (std::vector<double>{0.0, 0.0, 0.0}));
    handle.event = WidgetRelease;
    widget.HandleEvent(handle);
    ASSERT_TRUE(WaitIdle());
    const std::vector<double> moved = Values("P");
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_NEAR(moved[0], 0.0, 1e-15);
    EXPECT_NEAR(moved[1], 1.0, 1e-15);
    EXPECT_NEAR(moved[2], 0.0, 1e-15);
    EXPECT_EQ(handle.shownPosition, (std::array<double, 3>{moved[0], moved[1], moved[2]}));
    // The handle gives up exactly what it accumulated, in its own axes: nothing is left over.
    EXPECT_EQ(handle.displacement, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_FALSE(handle.consumedWhileDragging);
    EXPECT_FALSE(widget.IsOperationSelected()) << "a release leaves the selection to the next push";
    EXPECT_EQ(Runs("Op"), 1);

    // With UpdateEvent Off a push still selects, but no event moves the target.
    auto& idle = Get<KivDrawWidgetLin>("Idle");
    for (const int event : {WidgetPush, WidgetDrag, WidgetRelease}) {
        handle.event = event;
        handle.displacement = {0.5, 0.5, 0.5};
        idle.HandleEvent(handle);
        if (event == WidgetPush) {
            EXPECT_TRUE(idle.IsOperationSelected());
        }
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(Values("P"), moved);
    EXPECT_EQ(Runs("Op"), 1);
}

TEST_F(KivDrawWidgetEngineTest, ABusyWorkerLeavesTheTargetAloneAndADraggedValueStaysUntilReset) {
    Load("KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.Follows; Axis1 = x; Axis2 = y; Operation "
         "= &Main.Op;"
         " UpdateEvent = OnMouseDrag;};");
    auto& widget = Get<KivDrawWidgetRot>("W");
    const std::vector<double> followed = Values("Follows");
    ASSERT_EQ(followed, (std::vector<double>{0.2, 0.4}));
    TestRotateHandle handle;
    handle.event = WidgetPush;
    widget.HandleEvent(handle);
    ASSERT_TRUE(widget.IsOperationSelected());
    ASSERT_TRUE(WaitIdle());

    KeepWorkerBusy();
    handle.event = WidgetDrag;
    handle.ring = 1;
    handle.angles = {0.5, 0.0, 0.0};
    widget.HandleEvent(handle);
    EXPECT_EQ(handle.angles[0], 0.5) << "the handle keeps what it accumulated";
    EXPECT_EQ(handle.shownAngles[0], -9.0) << "and shows nothing new";
    ReleaseWorker();
    // The run holds the model's data lock: the target is read once the worker is idle again.
    EXPECT_EQ(Values("Follows"), followed) << "nothing is written while the worker is busy";
    EXPECT_EQ(Runs("Op"), 1);

    handle.angles = {0.75, 0.0, 0.0};
    widget.HandleEvent(handle);
    ASSERT_TRUE(WaitIdle());
    const std::vector<double> dragged = {0.2 + 0.75, 0.4};
    EXPECT_EQ(Values("Follows"), dragged);
    EXPECT_EQ(handle.angles[0], 0.0);
    EXPECT_EQ(Runs("Op"), 2);

    // The dragged value no longer follows its expression until Reset Value.
    {
        std::lock_guard lock(worker->GetDataLock());
        auto& follows = Get<KivFloat>("Follows");
        EXPECT_TRUE(follows.WasSet());
        follows.ClearEvaluated();
        follows.Evaluate(EvalMoment::Const, true);
    }
    EXPECT_EQ(Values("Follows"), dragged);
    {
        std::lock_guard lock(worker->GetDataLock());
        Get<KivFloat>("Follows").ResetValue();
    }
    EXPECT_EQ(Values("Follows"), followed);
}

TEST_F(KivDrawWidgetTest, ClassDescriptors) {
    const auto ancestors = [](const KivRuntimeClass* runtimeClass) {
        std::vector<std::string> names;
        for (const KivRuntimeClass* ancestor : runtimeClass->GetAncestors())
            names.push_back(ancestor->GetClassName());
        return names;
    };
    const std::vector<std::string> drawing = {
        "KivObjectGeneral", "KivObjectTreeElement", "KivObject",   "KivRealObject",
        "KivFolder",        "KivConfigFolder",      "Kiv3DObject", "KivModelViewObject",
        "KivDrawObject",    "KivDrawWidgetBase"};
    EXPECT_EQ(ancestors(KivDrawWidgetBase::GetRuntimeClass()), drawing);
    struct Case {
        const KivRuntimeClass* runtimeClass;
        const char* parent;
        KivClassKind kind;
        const char* description;
    };
    const Case cases[] = {
        {KivDrawWidgetBase::GetRuntimeClass(), "KivDrawObject", KivClassKind::Abstract, "Widget Drawing"},
        {KivDrawWidgetRot::GetRuntimeClass(), "KivDrawWidgetBase", KivClassKind::Creatable,
         "Widget Rotation Drawing"},
        {KivDrawWidgetLin::GetRuntimeClass(), "KivDrawWidgetBase", KivClassKind::Creatable, ""},
        {KivWidgetAxis::GetRuntimeClass(), "KivEnum", KivClassKind::Creatable, ""},
        {KivUpdateEventType::GetRuntimeClass(), "KivEnumVar", KivClassKind::Creatable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtimeClass->GetClassName());
        const std::vector<std::string> names = ancestors(c.runtimeClass);
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], c.parent);
        EXPECT_EQ(c.runtimeClass->GetKind(), c.kind);
        EXPECT_EQ(c.runtimeClass->GetDescription(), c.description);
    }
    EXPECT_FALSE(KivDrawWidgetRot::GetRuntimeClass()->IsDerivedFrom(KivDrawWidgetLin::GetRuntimeClass()));
}

// --- The widgets in the model's scene -------------------------------------------------------------

TEST_F(KivDrawWidgetTest, TheSceneObjectsFollowTheWidgetsMembers) {
    const std::optional<AUsrIO::AStdUsrMsg> failure = LoadText(
        "widget.kiv",
        WidgetModel("KivFloat Quarter = DesignVar({0.25});\n"
                    "  KivDrawWidgetRot Skip = {RefFrame = &Main.F; Target = &Main.Two; Axis1 = x; Axis2 = z;"
                    " AxisOnOff = {On, Off, On};};\n"
                    "  KivDrawWidgetLin SkipLin = {RefFrame = &Main.F; Target = &Main.P; AxisOnOff = {On, "
                    "Off, On};};\n"
                    "  KivDrawWidgetRot Free = {RefFrame = &Main.F; Target = &Main.M; Visible = Off;};\n"
                    "  KivDrawWidgetRot Single = {RefFrame = &Main.F; Target = &Main.Quarter; Axis1 = y;"
                    " RelPos = &Main.P;};"));
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    ZEP::ZEPContainer* container = app->GetSceneContainer();
    ASSERT_NE(container, nullptr);
    std::lock_guard<ZEP::ZEPContainer> lock(*container);
    const auto sceneOf = [&](const char* name) {
        return dynamic_cast<KivFolder&>(*Find(name)).GetSceneComposite();
    };

    // "AxisOnOff" (On, Off, On): rings 1 and 3 only; the linear widget's x, z and xz handles.
    auto* skip = dynamic_cast<ZEP::ZEPDrawWidgetRot*>(sceneOf("Skip"));
    ASSERT_NE(skip, nullptr);
    ZEP::ZEPRotateWidget* rings = skip->GetWidget();
    ASSERT_NE(rings, nullptr);
    EXPECT_TRUE(rings->IsPerAxis());
    ASSERT_NE(rings->GetAxisHandle(0), nullptr);
    EXPECT_EQ(rings->GetAxisHandle(1), nullptr);
    ASSERT_NE(rings->GetAxisHandle(2), nullptr);
    EXPECT_EQ(rings->GetAxisHandle(0)->GetKind(), 0) << "x";
    // Axis3 is not defined: its code is 3, and its ring the kind of axis 0.
    EXPECT_EQ(rings->GetAxisHandle(2)->GetKind(), 0);
    EXPECT_EQ(rings->GetAxisHandle(2)->GetAxisNumber(), 3);
    EXPECT_EQ(skip->FindWidget(rings->GetAxisHandle(0)), rings);
    auto* skipLin = dynamic_cast<ZEP::ZEPDrawWidgetLin*>(sceneOf("SkipLin"));
    ASSERT_NE(skipLin, nullptr);
    std::vector<int> kinds;
    for (int kind = 0; kind < 7; ++kind)
        if (skipLin->GetWidget()->GetHandle(kind) != nullptr)
            kinds.push_back(kind);
    EXPECT_EQ(kinds, (std::vector<int>{0, 2, 4}));

    // A matrix target without Axis1: three rings of one free rotation, the widget turned as the
    // matrix; hidden with "Visible" Off.
    auto* free = dynamic_cast<ZEP::ZEPDrawWidgetRot*>(sceneOf("Free"));
    ASSERT_NE(free, nullptr);
    EXPECT_FALSE(free->GetWidget()->IsPerAxis());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(free->GetWidget()->GetAxisHandle(k)->GetKind(), k);
    EXPECT_EQ(free->GetWidget()->GetOrientation(), (ZEP::EulerParameters{1, 0, 0, 0}));
    EXPECT_FALSE(free->GetWidget()->GetAxisHandle(0)->GetCircle()->IsVisible(ZEP::CommonView));

    // A one-value target turns ring 1 by its value: SetAxisAngles (v, 0, 0).
    auto* single = dynamic_cast<ZEP::ZEPDrawWidgetRot*>(sceneOf("Single"));
    ASSERT_NE(single, nullptr);
    const ZEP::EulerParameters turned = single->GetWidget()->GetAxisHandle(0)->GetAxisRotation();
    const osg::Quat quarter(0.25, osg::Vec3d(0, 1, 0));
    EXPECT_NEAR(turned[0], quarter.w(), 1e-15);
    EXPECT_NEAR(turned[2], quarter.y(), 1e-15);

    // An update with neither the rebuild flag nor the widget pass leaves the transform; one with
    // the rebuild flag takes the moved frame offset (RelPos) and target.
    single->Update(true, false, false);
    const osg::Matrixd before = single->GetTransform()->getMatrix();
    EXPECT_EQ(before.getTrans(), osg::Vec3d(1, 2, 3));
    Get<KivVec3>("P").Data()[0] = 0.5;
    single->Update(false, false, false);
    EXPECT_EQ(single->GetTransform()->getMatrix(), before);
    single->Update(true, false, false);
    EXPECT_EQ(single->GetTransform()->getMatrix().getTrans(), osg::Vec3d(1.5, 2, 3));

    // A widget drawing that no language widget built its widget for builds one on its first
    // show: all axes, no per-axis angles.
    ZEP::ZEPDrawWidgetLin lin(container, nullptr, &Get<KivDrawWidgetLin>("SkipLin"), 1.0, 0.0, false, false);
    ZEP::ZEPDrawWidgetRot rot(container, nullptr, &Get<KivDrawWidgetRot>("Skip"), 1.0, 0.0, false, false);
    EXPECT_EQ(lin.GetWidget(), nullptr);
    lin.SetVisible(true, ZEP::CommonView, ZEP::FilterAll);
    rot.SetVisible(true, ZEP::CommonView, ZEP::FilterAll);
    ASSERT_NE(lin.GetWidget(), nullptr);
    for (int kind = 0; kind < 7; ++kind)
        EXPECT_NE(lin.GetWidget()->GetHandle(kind), nullptr) << kind;
    ASSERT_NE(rot.GetWidget(), nullptr);
    EXPECT_FALSE(rot.GetWidget()->IsPerAxis());
    EXPECT_NE(rot.GetWidget()->GetAxisHandle(1), nullptr);
}

namespace {

using ZEP::Vec3d;
using zeptest::WidgetDragDriver;

// The widgets of a model loaded in the worker, dragged in the model's scene as the model view's
// pick handler drags them: the drag steps run under the scene lock, the language widgets write
// their targets once it is free, and each step ends with the worker idle and one frame.
class WidgetSceneDragTest : public KivDrawWidgetEngineTest {
protected:
    // The model's scene with its nodes; the frame F stands at (1, 2, 3).
    ZEP::ZEPContainer& Scene() {
        ZEP::ZEPContainer* container = nullptr;
        {
            std::lock_guard lock(worker->GetDataLock());
            container = app->GetSceneContainer();
        }
        if (container == nullptr)
            throw std::runtime_error("no scene: " + log.Text());
        std::lock_guard<ZEP::ZEPContainer> lock(*container);
        container->GetRoot()->GetNode();
        return *container;
    }
    template <typename SceneObject> SceneObject& SceneOf(const char* path) {
        auto* sceneObject =
            dynamic_cast<SceneObject*>(dynamic_cast<KivFolder&>(*Find(path)).GetSceneComposite());
        if (sceneObject == nullptr)
            throw std::runtime_error(std::string("no scene object of ") + path);
        return *sceneObject;
    }
    void Settle(WidgetDragDriver& driver) {
        ASSERT_TRUE(WaitIdle());
        const ZEP::FramePasses passes = driver.Frame(&worker->GetDataLock());
        EXPECT_FALSE(passes.modelSkipped);
    }
    // Presses the handle at `from` and drags to `to` in `steps` equal moves (world points), with
    // `check` after each move.
    void Drag(WidgetDragDriver& driver, ZEP::ZEPWidget* widget, ZEP::ZEPIllustrator* handle,
              const std::function<Vec3d(double)>& path, int steps, const std::function<void(int)>& check) {
        ASSERT_TRUE(driver.Press(widget, handle, driver.WindowPoint(path(0.0))));
        Settle(driver);
        for (int step = 1; step <= steps; ++step) {
            ASSERT_TRUE(driver.DragTo(driver.WindowPoint(path(static_cast<double>(step) / steps))));
            Settle(driver);
            check(step);
        }
        driver.Release();
        Settle(driver);
    }
    static void ExpectNear(const std::vector<double>& got, const Vec3d& expected, double tolerance) {
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], expected[static_cast<int>(i)], tolerance) << i;
    }
    static Vec3d At(const std::vector<double>& v) { return Vec3d(v[0], v[1], v[2]); }

    const Vec3d frame{1.0, 2.0, 3.0};
};

// The pointer's window position is single precision: about 1e-7 of the 8-unit view height per
// coordinate, so points and moves are good to 1e-6.
constexpr double pointerTolerance = 1e-6;

} // namespace

TEST_F(WidgetSceneDragTest, ALinearWidgetMovesItsTargetAlongTheDraggedHandle) {
    Load("KivVec3 P2 = DesignVar({0.0, 0.0, 0.0});\n"
         "  KivVec3 P3 = DesignVar({0.0, 0.0, 0.0});\n"
         "  KivMat33 Rz = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};\n"
         "  KivDrawWidgetLin L = {RefFrame = &Main.F; Target = &Main.P; Operation = &Main.Op;"
         " UpdateEvent = OnMouseDrag;};\n"
         "  KivDrawWidgetLin AtRelease = {RefFrame = &Main.F; Target = &Main.P2; Operation = &Main.Op;"
         " UpdateEvent = OnMouseRelease;};\n"
         "  KivDrawWidgetLin Turned = {RefFrame = &Main.F; Target = &Main.P3; RelRotMat = &Main.Rz;"
         " Operation = &Main.Op; UpdateEvent = OnMouseDrag;};");
    ZEP::ZEPContainer& container = Scene();
    WidgetDragDriver driver(container, 20.0f);
    Settle(driver);

    // On the xy corner from the frame's origin to (1, 2, 0) in it: the target follows every step,
    // and after each step the next frame moves the handles to it.
    auto& moving = SceneOf<ZEP::ZEPDrawWidgetLin>("L");
    ZEP::ZEPTranslateWidget* widget = moving.GetWidget();
    Drag(
        driver, widget, widget->GetHandle(3), [&](double s) { return frame + Vec3d(1, 2, 0) * s; }, 4,
        [&](int step) {
            const Vec3d expected = Vec3d(1, 2, 0) * (step / 4.0);
            ExpectNear(Values("P"), expected, pointerTolerance);
            std::lock_guard<ZEP::ZEPContainer> lock(container);
            const Vec3d handles = moving.GetTransform()->getMatrix().getTrans();
            EXPECT_NEAR((handles - frame - expected).length(), 0.0, pointerTolerance);
            EXPECT_NEAR((widget->GetPosition() - At(Values("P"))).length(), 0.0, 1e-15);
        });
    ExpectNear(Values("P"), Vec3d(1, 2, 0), pointerTolerance);
    {
        std::lock_guard<ZEP::ZEPContainer> lock(container);
        EXPECT_NEAR(widget->GetDragTranslation().length(), 0.0, 1e-12) << "nothing left over";
    }
    EXPECT_EQ(Runs("Op"), 4) << "one run per applied step";

    // With OnMouseRelease the target moves once, by the whole drag, at the release.
    ZEP::ZEPTranslateWidget* atRelease = SceneOf<ZEP::ZEPDrawWidgetLin>("AtRelease").GetWidget();
    Drag(
        driver, atRelease, atRelease->GetHandle(3), [&](double s) { return frame + Vec3d(1, 2, 0) * s; }, 3,
        [&](int) {
            EXPECT_EQ(Values("P2"), (std::vector<double>{0.0, 0.0, 0.0}));
        });
    ExpectNear(Values("P2"), Vec3d(1, 2, 0), pointerTolerance);
    EXPECT_EQ(Runs("Op"), 5);

    // With RelRotMat a quarter turn about z, the handles are turned: dragging (1, 2, 0) along
    // them moves the target by (-2, 1, 0), and the handle keeps no remainder.
    ZEP::ZEPTranslateWidget* turned = SceneOf<ZEP::ZEPDrawWidgetLin>("Turned").GetWidget();
    Drag(
        driver, turned, turned->GetHandle(3), [&](double s) { return frame + Vec3d(-2, 1, 0) * s; }, 4,
        [&](int step) { ExpectNear(Values("P3"), Vec3d(-2, 1, 0) * (step / 4.0), pointerTolerance); });
    ExpectNear(Values("P3"), Vec3d(-2, 1, 0), pointerTolerance);
    std::lock_guard<ZEP::ZEPContainer> lock(container);
    EXPECT_NEAR(turned->GetDragTranslation().length(), 0.0, 1e-12);
    EXPECT_NEAR((turned->GetTranslation() - Vec3d(1, 2, 0)).length(), 0.0, pointerTolerance)
        << "the handle moved along its own axes";
}

TEST_F(WidgetSceneDragTest, ARingDragAddsItsAngleToTheTargetsElement) {
    Load("KivDrawWidgetRot A = {RefFrame = &Main.F; Target = &Main.One; Axis1 = z; Operation = &Main.Op;"
         " UpdateEvent = OnMouseDrag;};");
    ZEP::ZEPContainer& container = Scene();
    WidgetDragDriver driver(container, 20.0f);
    Settle(driver);
    ZEP::ZEPRotateWidget* widget = SceneOf<ZEP::ZEPDrawWidgetRot>("A").GetWidget();
    ZEP::ZEPRotateIllustrator* ring = widget->GetAxisHandle(0);
    ASSERT_EQ(ring->GetKind(), 2);
    // Two moves of 0.1 rad about the frame's z axis, on a circle of radius 1 around the frame.
    const auto onCircle = [&](double s) { return frame + Vec3d(std::cos(0.2 * s), std::sin(0.2 * s), 0); };
    Drag(driver, widget, ring, onCircle, 2, [&](int step) {
        ASSERT_EQ(Values("One").size(), 1u);
        EXPECT_NEAR(Values("One")[0], 0.1 * step, pointerTolerance);
        std::lock_guard<ZEP::ZEPContainer> lock(container);
        EXPECT_NEAR(widget->GetAxisDragAngle(1), 0.0, 1e-12) << "what was applied is consumed";
        // The ring shows the target's angle.
        const ZEP::EulerParameters shown = ring->GetAxisRotation();
        EXPECT_NEAR(2.0 * std::atan2(shown[3], shown[0]), Values("One")[0], 1e-12);
    });
    EXPECT_NEAR(Values("One")[0], 0.2, pointerTolerance);
}

TEST_F(WidgetSceneDragTest, AMatrixTargetTurnsByTheRingsRotationInItsOwnAxes) {
    Load("KivDrawWidgetRot W = {RefFrame = &Main.F; Target = &Main.M; Operation = &Main.Op;"
         " UpdateEvent = OnMouseDrag;};");
    ZEP::ZEPContainer& container = Scene();
    WidgetDragDriver driver(container, 20.0f);
    ZEP::ZEPRotateWidget* widget = SceneOf<ZEP::ZEPDrawWidgetRot>("W").GetWidget();
    std::ifstream reference(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "widget_ring_reference.txt");
    ASSERT_TRUE(reference.good());
    std::string line;
    std::getline(reference, line);
    int cases = 0;
    while (std::getline(reference, line)) {
        SCOPED_TRACE(line.substr(0, 20));
        std::istringstream numbers(line);
        std::array<double, 20> n{};
        for (double& x : n)
            numbers >> x;
        const int ringIndex = static_cast<int>(n[0]);
        const double angle = n[1];
        {
            std::lock_guard lock(worker->GetDataLock());
            for (int i = 0; i < 9; ++i)
                Get<KivMat33>("M").Data()[i] = n[static_cast<std::size_t>(2 + i)];
        }
        Settle(driver);
        // The ring's circle in the widget's axes, which the old matrix turns.
        const auto local = [&](double phi) {
            switch (ringIndex) {
            case 0:
                return Vec3d(0, std::cos(phi), std::sin(phi));
            case 1:
                return Vec3d(std::sin(phi), 0, std::cos(phi));
            default:
                return Vec3d(std::cos(phi), std::sin(phi), 0);
            }
        };
        const auto world = [&](double s) {
            const Vec3d q = local(angle * s);
            Vec3d p = frame;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    p[r] += n[static_cast<std::size_t>(2 + 3 * r + c)] * q[c];
            return p;
        };
        Drag(driver, widget, widget->GetAxisHandle(ringIndex), world, 2, [](int) {});
        const std::vector<double> now = Values("M");
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(now[static_cast<std::size_t>(i)], n[static_cast<std::size_t>(11 + i)],
                        pointerTolerance)
                << i;
        ++cases;
    }
    EXPECT_EQ(cases, 3);
    EXPECT_EQ(Runs("Op"), 6);
}

TEST_F(WidgetSceneDragTest, ADragWhileAStudyRunsWaitsWithoutHoldingTheSceneAndLosesNothing) {
    Load("TestSteppingOperation Study = {};\n"
         "  KivDrawWidgetLin L = {RefFrame = &Main.F; Target = &Main.P; Operation = &Main.Op;"
         " UpdateEvent = OnMouseDrag;};");
    ZEP::ZEPContainer& container = Scene();
    WidgetDragDriver driver(container, 20.0f);
    Settle(driver);
    ZEP::ZEPTranslateWidget* widget = SceneOf<ZEP::ZEPDrawWidgetLin>("L").GetWidget();
    // The study steps, updating the scene under the scene lock at every step end, until stopped.
    TestSteppingOperation::app = app;
    ASSERT_EQ(worker->ChooseOperation(Find("Study")), 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(worker->RunOperation(), 0);
    ASSERT_TRUE(kiv_test::Eventually([] { return TestSteppingOperation::steps.load() > 0; }));

    // The push asks the busy worker to select the operation and waits for it, but not under the
    // scene lock: the study goes on stepping meanwhile (a held lock would stop it at its next
    // step end). The selection fails; the drag step tries again and fails too: the target is not
    // written, and the handle keeps what was dragged.
    const int before = TestSteppingOperation::steps;
    ASSERT_TRUE(driver.Press(widget, widget->GetHandle(3), driver.WindowPoint(frame)));
    EXPECT_GE(TestSteppingOperation::steps - before, 2) << "the study stepped while the push waited";
    ASSERT_TRUE(driver.DragTo(driver.WindowPoint(frame + Vec3d(0.5, 1, 0))));
    {
        std::lock_guard<ZEP::ZEPContainer> lock(container);
        EXPECT_NEAR((widget->GetDragTranslation() - Vec3d(0.5, 1, 0)).length(), 0.0, pointerTolerance);
    }
    EXPECT_FALSE(Get<KivDrawWidgetLin>("L").IsOperationSelected());
    TestSteppingOperation::stop = true;
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Values("P"), (std::vector<double>{0.0, 0.0, 0.0}));

    // Once the study is over, the next step applies everything dragged so far.
    Settle(driver);
    ASSERT_TRUE(driver.DragTo(driver.WindowPoint(frame + Vec3d(1, 2, 0))));
    Settle(driver);
    ExpectNear(Values("P"), Vec3d(1, 2, 0), pointerTolerance);
    driver.Release();
    Settle(driver);
    ExpectNear(Values("P"), Vec3d(1, 2, 0), pointerTolerance);
    EXPECT_EQ(Runs("Op"), 1);
}
