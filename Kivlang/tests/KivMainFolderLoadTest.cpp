// The model-load pipeline of the model root and the close of a model.

#include "LoadTestSupport.h"

#include "Kivlang/AWorker.h"
#include "Kivlang/AWorkerControl.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivValue.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AKivlangParser.h"
#include "Kivlang/Parser/APreprocessorDefinition.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/WorkerDialogRequests.h"

#include "WorkerTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

using namespace loadtest;

namespace {

// The titles of the load steps in the log, in order.
std::vector<std::string> StepTitles(const std::string& log) {
    std::vector<std::string> titles;
    const std::string marker = "Load step : ";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const size_t start = at + marker.size();
        titles.push_back(log.substr(start, log.find('\n', start) - start));
    }
    return titles;
}

std::vector<std::string> ExpectedSteps() {
    std::vector<std::string> steps = {"Scanning",
                                      "Parsing",
                                      "Constructing model tree",
                                      "Validating model tree",
                                      "Linking identifiers",
                                      "Validating references",
                                      "Looking up dependencies",
                                      "Updating",
                                      "Evaluating constants",
                                      "Configuring model (1/3)",
                                      "Configuring model (2/3)",
                                      "Configuring model (3/3)"};
    for (int i = 1; i <= 10; ++i)
        steps.push_back("Evaluating variables (" + std::to_string(i) + "/10)");
    steps.push_back("Configuring output");
    return steps;
}

// How often `piece` occurs in `text`.
int Occurrences(const std::string& text, const std::string& piece) {
    int count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// The order of the given texts in the log: each one's first position, -1 when absent.
std::vector<std::size_t> Positions(const std::string& log, const std::vector<std::string>& texts) {
    std::vector<std::size_t> positions;
    for (const std::string& text : texts)
        positions.push_back(log.find(text));
    return positions;
}

} // namespace

TEST_F(LoadTest, ALoadRunsItsPhasesInOrderAndReportsEachOne) {
    const std::string file = Write("arm.kiv", ProjectModel());
    ASSERT_FALSE(Load(file, "-def SCALE=2"));
    EXPECT_EQ(StepTitles(m_log.Text()), ExpectedSteps());
    const std::vector<std::string> lines = {"Loading  Main  :  \"" + file + "\"",
                                            "Scanning...",
                                            "Passing...",
                                            "Constructing model tree...",
                                            "Linking identifiers...",
                                            "Evaluating constants...",
                                            "Configuring model...",
                                            "Evaluating model...",
                                            "Loaded successfully.",
                                            "Elapsed Time : "};
    const std::vector<std::size_t> at = Positions(m_log.Text(), lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(at[i], std::string::npos) << lines[i];
        if (i > 0) {
            EXPECT_LT(at[i - 1], at[i]) << lines[i];
        }
    }
    EXPECT_EQ(Main().GetLoadState(), KivMainFolder::Loaded);
    EXPECT_EQ(ValueText("Sub.b"), "7");
    EXPECT_EQ(ValueText("Study.nStep"), "10");
    EXPECT_EQ(Main().GetMainFileName(), file);
    EXPECT_EQ(Main().GetModelFiles(), std::vector<std::string>{file});
    EXPECT_EQ(Main().GetActiveProject(), Main().FindByPath("Project"));
    EXPECT_EQ(Main().GetValuesFileName(), Path("model.kivset"));
    EXPECT_FALSE(Main().IsLoading());
    // The load arguments of this load stay with the application for the next ones.
    ASSERT_EQ(m_app->GetDefinitions().size(), 1u);
    EXPECT_EQ(m_app->GetDefinitions()[0].valueText, "SCALE");
}

TEST_F(LoadTest, AFailedLoadLeavesNoModelBehind) {
    Write("good.kiv", ProjectModel());
    struct Case {
        const char* name;
        std::string text; // empty: the file does not exist
        const char* id;   // the message group that ended the load
        int lastStep;     // the index of the step that failed in ExpectedSteps()
    };
    const Case cases[] = {
        {"missing", "", "SCN", -1},
        {"syntax", "Main = { KivVar a = ; };", "PRS", 1},
        {"class", "Main = { NoSuchClass a = 1; };", "PRS", 1},
        {"unresolved", "Main = { KivVar a = nothing + 1; };", "PRS", 3},
        {"division", "Main = { KivInt a = 1 / 0; KivInt b = 2; };", "EXP", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(Load(Path("good.kiv")));
        ASSERT_FALSE(Main().IsEmpty());
        const std::string before = m_log.Text();
        const std::string file =
            c.text.empty() ? Path("none.kiv") : Write(std::string(c.name) + ".kiv", c.text);
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->GetId().substr(0, 3), c.id) << raised->ToString();
        EXPECT_TRUE(Main().IsEmpty());
        EXPECT_EQ(Main().GetLoadState(), KivMainFolder::NoModel);
        EXPECT_FALSE(Main().IsLoading());
        EXPECT_EQ(Main().GetConfigRegistry().folders.size(), 0u);
        const std::vector<std::string> steps = StepTitles(m_log.Text().substr(before.size()));
        const std::vector<std::string> expected = ExpectedSteps();
        EXPECT_EQ(steps, std::vector<std::string>(expected.begin(), expected.begin() + (c.lastStep + 1)));
        if (c.text.empty()) {
            EXPECT_EQ(Main().GetParser(), nullptr);
            EXPECT_EQ(Main().GetMainFilePath(), "");
        }
    }
}

TEST_F(LoadTest, ThroughTheWorkerAFailedLoadIsSkippedAndTheStepsCarryTheirCodes) {
    AWorker worker;
    workertest::NotificationRecorder ui;
    std::vector<std::string> questions;
    ui.answerDialog = [&](std::uint32_t code, void* data) {
        if (code != WorkerNotification::MessageBox)
            return;
        auto* request = static_cast<IKivano::MessageBoxRequest*>(data);
        questions.push_back(request->message.GetText());
        request->answer = 7; // No
    };
    worker.SetGUICallback(ui.Callback());
    LoadTestApp* app = m_app.get();
    worker.SetApplication(std::move(m_app));
    Write("bad.kiv", "Main = { KivVar a = ; };");
    const std::string out =
        workertest::CaptureOutput([&] { EXPECT_EQ(worker.LoadModelFile(Path("bad.kiv").c_str(), ""), -1); });
    EXPECT_NE(out.find("Model loading skipped\n"), std::string::npos) << out;
    EXPECT_TRUE(app->GetMainFolder().IsEmpty());
    EXPECT_EQ(worker.GetFailureCount(), 1);
    ui.Take();

    // The marks that the ends of steps carry: the files scanned after "Scanning", the whole
    // model after "Configuring output", the values after the question about the values file
    // (asked only of a user who is there), each on its own step end only.
    namespace WN = WorkerNotification;
    const auto stepEndCodes = [&ui] {
        std::vector<WN::StepEnd> codes;
        for (const workertest::Notification& n : ui.Take()) {
            const WN::StepEnd marks = WN::StepEndOf(n.code);
            if ((n.code & ~WN::StepEndMask) == (WN::JobState | WN::LoadMiddle) && marks != WN::StepEnd::None)
                codes.push_back(marks);
        }
        return codes;
    };
    Write("arm.kiv", ProjectModel());
    ASSERT_EQ(worker.LoadModelFile(Path("arm.kiv").c_str(), ""), 0);
    EXPECT_EQ(stepEndCodes(), (std::vector<WN::StepEnd>{WN::ScanningEnd, WN::OutputEnd, WN::ValuesFileEnd}));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "Project information in the model associates a file of modified values from a previous "
              "session\nFile: " +
                  Path("model.kivset") + "\n\nDo you want to load these values ?\n");
    EXPECT_EQ(worker.GetHeadControl()->GetStep(), 23); // the 23 steps of a load and the question

    worker.SetNonInteractiveFlag(); // an unattended run is never asked
    ASSERT_EQ(worker.LoadModelFile(Path("arm.kiv").c_str(), ""), 0);
    EXPECT_EQ(stepEndCodes(), (std::vector<WN::StepEnd>{WN::ScanningEnd, WN::OutputEnd}));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(worker.GetHeadControl()->GetStepText(), "Configuring output");
    EXPECT_EQ(worker.GetHeadControl()->GetStep(), 22);
    EXPECT_FALSE(app->GetMainFolder().IsEmpty());
}

// The application and the engine tell the model loaded only while the whole model is there: not
// before the first load, not at any step of a load, and not after a load that failed or a close.
TEST_F(LoadTest, TheModelIsLoadedOnlyBetweenTheEndOfALoadAndTheNextLoadOrClose) {
    AWorker worker;
    LoadTestApp* app = m_app.get();
    EXPECT_FALSE(worker.IsModelLoaded()); // no application yet
    worker.SetApplication(std::move(m_app));
    worker.SetNonInteractiveFlag();
    EXPECT_FALSE(app->IsModelLoaded());
    EXPECT_FALSE(worker.IsModelLoaded());

    // The load states seen at the steps of a load, and whether any of them told a loaded model.
    std::vector<int> states;
    bool loadedWhileLoading = false;
    bool loadedAtTheEnd = false;
    worker.SetGUICallback([&](std::uint32_t code, void*) {
        if ((code & WorkerNotification::LoadMiddle) != 0) {
            if (states.empty() || states.back() != app->GetMainFolder().GetLoadState())
                states.push_back(app->GetMainFolder().GetLoadState());
            loadedWhileLoading |= app->IsModelLoaded() || worker.IsModelLoaded();
        } else if ((code & WorkerNotification::LoadEnd) != 0) {
            loadedAtTheEnd = app->IsModelLoaded() && worker.IsModelLoaded();
        }
    });
    Write("arm.kiv", ProjectModel());
    ASSERT_EQ(worker.LoadModelFile(Path("arm.kiv").c_str(), ""), 0);
    EXPECT_EQ(states, (std::vector<int>{KivMainFolder::NoModel, KivMainFolder::Scanned,
                                        KivMainFolder::TreeConstructed}));
    EXPECT_FALSE(loadedWhileLoading);
    EXPECT_TRUE(loadedAtTheEnd);
    EXPECT_TRUE(app->IsModelLoaded());
    EXPECT_TRUE(worker.IsModelLoaded());

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a load that failed",
         [&] {
             Write("bad.kiv", "Main = { KivVar a = ; };");
             workertest::CaptureOutput(
                 [&] { EXPECT_EQ(worker.LoadModelFile(Path("bad.kiv").c_str(), ""), -1); });
         }},
        {"a close", [&] { app->CloseModel(nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(worker.LoadModelFile(Path("arm.kiv").c_str(), ""), 0);
        ASSERT_TRUE(app->IsModelLoaded());
        c.change();
        EXPECT_EQ(app->GetMainFolder().GetLoadState(), KivMainFolder::NoModel);
        EXPECT_FALSE(app->IsModelLoaded());
        EXPECT_FALSE(worker.IsModelLoaded());
    }
}

TEST_F(LoadTest, AValuesFileLoadedWithTheModelUpdatesItsDependantsAndEveryLoadStartsUncollected) {
    AWorker worker;
    workertest::NotificationRecorder ui;
    int answer = 6; // Yes
    ui.answerDialog = [&answer](std::uint32_t code, void* data) {
        if (code == WorkerNotification::MessageBox)
            static_cast<IKivano::MessageBoxRequest*>(data)->answer = answer;
    };
    worker.SetGUICallback(ui.Callback());
    KivMainFolder& main = m_app->GetMainFolder();
    worker.SetApplication(std::move(m_app));
    const auto value = [&main](const char* path) {
        const KivValue* found = KivValue::DynamicCast(main.FindByPath(path));
        return found != nullptr ? found->GetData()->ValueText() : std::string("(none)");
    };
    Write("arm.kiv", ProjectModel() + "Main = { KivVar twice = Study.nStep * 2; };\n");
    Write("model.kivset", "Main.Study.nStep = 100;\n");

    ASSERT_EQ(worker.LoadModelFile(Path("arm.kiv").c_str(), ""), 0);
    EXPECT_EQ(value("Study.nStep"), "100");
    EXPECT_EQ(value("twice"), "200");
    EXPECT_TRUE(main.IsReevaluationBound());

    answer = 7; // No: the model's own values, and nothing collected after the load
    ASSERT_EQ(worker.LoadModelFile(Path("arm.kiv").c_str(), ""), 0);
    EXPECT_EQ(value("Study.nStep"), "10");
    EXPECT_EQ(value("twice"), "20");
    EXPECT_FALSE(main.IsReevaluationBound());
}

// A folder of the global root that holds the load in its hook at Const until it is released.
class LoadBlocker : public KivFolder {
public:
    LoadBlocker(KivFolder* owner, std::promise<void>& started, std::shared_future<void> release)
        : KivFolder(owner, ACollectedStr::Collect("Blocker"),
                    MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
          m_started(started), m_release(std::move(release)) {}
    bool MomentHook(EvalMoment moment) override {
        if (moment == EvalMoment::Const && !m_done) {
            m_done = true;
            m_started.set_value();
            m_release.wait();
        }
        return false;
    }

private:
    std::promise<void>& m_started;
    std::shared_future<void> m_release;
    bool m_done = false;
};

TEST_F(LoadTest, ASecondLoadWhileOneRunsIsRefusedAndACloseWaitsForTheLoad) {
    Write("arm.kiv", ProjectModel());
    std::promise<void> started;
    std::promise<void> release;
    auto* blocker = new LoadBlocker(m_app->GetGlobalFolder(), started, release.get_future().share());
    blocker->SetRuntimeClass(KivFolder::GetRuntimeClass());
    bool firstFailed = true;
    std::thread first([&] { firstFailed = Load(Path("arm.kiv")).has_value(); });
    started.get_future().wait();
    EXPECT_TRUE(Main().IsLoading());

    const std::optional<AUsrIO::AStdUsrMsg> refused = Load(Path("arm.kiv"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetKind(), AUsrIO::FatalError);
    EXPECT_NE(refused->ToString().find("A model is being loaded already"), std::string::npos)
        << refused->ToString();

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        m_app->CloseModel(nullptr);
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load()); // the close waits for the load
    release.set_value();
    first.join();
    closer.join();
    EXPECT_FALSE(firstFailed);
    EXPECT_EQ(m_log.Count("Loaded successfully."), 1); // the first load ran to its end
    EXPECT_TRUE(Main().IsEmpty());                     // and the close came after it
    delete blocker;
}

TEST_F(LoadTest, ClosingSavesTheSetValuesAndDeletesTheModel) {
    Write("arm.kiv", ProjectModel());
    Write("model.kivset", "Main.Study.nStep = 7;\n");
    ASSERT_FALSE(Load(Path("arm.kiv")));
    m_app->CloseModel(nullptr); // nothing set: the file of earlier sessions stays
    EXPECT_EQ(Read("model.kivset"), "Main.Study.nStep = 7;\n");
    EXPECT_TRUE(Main().IsEmpty());
    EXPECT_EQ(Main().GetLoadState(), KivMainFolder::NoModel);
    EXPECT_EQ(Main().GetMainFileName(), "");

    ASSERT_FALSE(Load(Path("arm.kiv")));
    SetValue("Study.nStep", "100");
    const std::size_t before = m_log.Text().size();
    m_app->CloseModel(nullptr);
    EXPECT_EQ(Read("model.kivset"), "Main.Study.nStep = 100;\n");
    const std::vector<std::size_t> at =
        Positions(m_log.Text().substr(before), {"Closing model...", "Saving modified values...",
                                                "Saving modified values to '" + Path("model.kivset") + "'",
                                                "Deleting loaded model...", "...Model deleted."});
    EXPECT_EQ(std::count(at.begin(), at.end(), std::string::npos), 0);
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_TRUE(Main().IsEmpty());

    // A close without a model logs nothing and leaves everything as it is.
    const std::size_t quiet = m_log.Text().size();
    m_app->CloseModel(nullptr);
    EXPECT_EQ(m_log.Text().substr(quiet).find("Closing model"), std::string::npos);
}

TEST_F(LoadTest, LongChainsOfValuesLoadInEitherOrder) {
    // Each value reads the one before it, or the one after it; the moments and the evaluation of
    // such chains never nest calls along the chain.
    constexpr int n = 100000;
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        std::string text = "Main = {\n";
        text.reserve(static_cast<std::size_t>(n) * 32);
        for (int i = 0; i < n; ++i) {
            text += "  KivVar v" + std::to_string(i) + " = ";
            const int from = forward ? i - 1 : i + 1;
            text += (from < 0 || from >= n) ? std::string("1") : "v" + std::to_string(from) + " + 1";
            text += ";\n";
        }
        text += "};\n";
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(Write("chain.kiv", text));
        ASSERT_FALSE(raised) << raised->ToString();
        EXPECT_EQ(std::stod(ValueText(forward ? "v99999" : "v0")), n);
        EXPECT_EQ(std::stod(ValueText(forward ? "v0" : "v99999")), 1);
    }
}

TEST_F(LoadTest, CircularReferencesEndTheLoad) {
    struct Case {
        const char* name;
        const char* text;
        const char* at; // where the reference that closes the circle is declared
    };
    const Case cases[] = {
        {"inside its own target", "Main = {\n  KivFolder F = {\n    KivFolder &Self = .F;\n  };\n};\n",
         "(3)"},
        {"two folders referring to each other",
         "Main = {\n"
         "  KivFolder A = {\n"
         "    KivFolder &rb = .B;\n"
         "    KivVar q = 1;\n"
         "  };\n"
         "  KivFolder B = {\n"
         "    KivFolder &ra = .A;\n"
         "  };\n"
         "  KivVar x = A.rb.ra.rb.ra.q;\n"
         "};\n",
         "(3)"},
        {"through a member folder of the target",
         "Main = {\n"
         "  KivFolder A = {\n"
         "    KivFolder Inner = { KivFolder &back = ..B; };\n"
         "  };\n"
         "  KivFolder B = {\n"
         "    KivFolder &a = .A;\n"
         "  };\n"
         "};\n",
         "(3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("circle.kiv", c.text);
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
        ASSERT_TRUE(raised);
        const std::string text = raised->ToString();
        EXPECT_EQ(raised->GetId(), "PRS22") << text;
        EXPECT_NE(text.find(file + c.at), std::string::npos) << text;
        EXPECT_NE(text.find("Circular reference"), std::string::npos) << text;
        EXPECT_TRUE(Main().IsEmpty()); // nothing of it was evaluated
    }

    // References that meet the same folders on different paths close no circle.
    const std::string shared =
        Write("shared.kiv", "Main = {\n"
                            "  KivFolder X = { KivVar q = 2; KivFolder Y = { KivVar r = 3; }; };\n"
                            "  KivFolder A = { KivFolder &x1 = .X; KivFolder &x2 = .X; };\n"
                            "  KivFolder B = { KivFolder &a = .A; KivFolder &y = .X.Y; };\n"
                            "  KivVar s = B.a.x1.Y.r + B.a.x2.q + B.y.r;\n"
                            "};\n");
    const std::optional<AUsrIO::AStdUsrMsg> raised = Load(shared);
    ASSERT_FALSE(raised) << raised->ToString();
    EXPECT_EQ(ValueText("s"), "8");
}

TEST_F(LoadTest, AReferenceOfTheWrongClassIsItsOnlyError) {
    struct Case {
        const char* name;
        const char* text;
        const char* raised; // the id of the message that ends the load; none when it loads
        int logged;         // the wrong-class errors in the log
        const char* at;     // where the raised message stands
    };
    const Case cases[] = {
        {"no circle", "Main = {\n  KivFolder F = {};\n  TestStudy &r = F;\n};\n", nullptr, 1, ""},
        // A circle that exists only because a reference leads to an object it should not: the
        // wrong class is the one error, and the load cannot go on.
        {"the reference closes the circle",
         "Main = {\n  KivFolder F = {\n    TestStudy &r = Main.F;\n  };\n};\n", "PRS17", 0, "(3)"},
        {"the circle closes at another reference",
         "Main = {\n  KivFolder F = {\n    KivFolder &g = Main.G;\n  };\n"
         "  KivFolder G = {\n    TestStudy &s = Main.F;\n  };\n};\n",
         "PRS17", 0, "(6)"},
        {"two references of the wrong class on one circle",
         "Main = {\n  KivFolder F = {\n    TestStudy &f = Main.G;\n  };\n"
         "  KivFolder G = {\n    TestStudy &g = Main.F;\n  };\n};\n",
         "PRS17", 1, "(3)"},
        // A circle of its own is reported as before, after the wrong class.
        {"a circle elsewhere",
         "Main = {\n  KivFolder F = {};\n  TestStudy &r = F;\n"
         "  KivFolder G = {\n    KivFolder &self = Main.G;\n  };\n};\n",
         "PRS22", 1, "(5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_log.Text().size();
        const std::string file = Write("wrong.kiv", c.text);
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
        const std::string log = m_log.Text().substr(before);
        EXPECT_EQ(Occurrences(log, "(PRS17)"), c.logged) << log;
        EXPECT_EQ(Occurrences(log, "(PRS22)"), 0) << log;
        if (c.raised == nullptr) {
            EXPECT_FALSE(raised) << raised->ToString();
            EXPECT_NE(log.find("Loaded successfully."), std::string::npos) << log;
            // Marked, the reference keeps its required class and its target.
            const KivObject* folder = nullptr;
            const KivRefObject* reference = nullptr;
            for (std::size_t i = 0; i < Main().GetMemberCount(); ++i) {
                const KivObject* member = Main().GetMember(i);
                if (member->GetName().GetView() == "F")
                    folder = member;
                else if (member->GetName().GetView() == "r" && member->IsReference())
                    reference = static_cast<const KivRefObject*>(member);
            }
            ASSERT_NE(folder, nullptr);
            ASSERT_NE(reference, nullptr);
            EXPECT_TRUE(reference->HasWrongClassTarget());
            EXPECT_EQ(reference->GetRequiredClass(), TestStudy::GetRuntimeClass());
            EXPECT_EQ(reference->GetTarget(), folder);
            EXPECT_EQ(reference->GetLinkedTarget(), folder);
            continue;
        }
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->GetId(), c.raised) << raised->ToString();
        EXPECT_NE(raised->ToString().find(file + c.at), std::string::npos) << raised->ToString();
        EXPECT_TRUE(Main().IsEmpty());
    }
}

TEST_F(LoadTest, MessagesOnObjectsStandAtTheirDeclarations) {
    const std::string file = Write("places.kiv", "Main = {\n"
                                                 "  KivFolder F = {\n"
                                                 "    KivVar a = 1;\n"
                                                 "  };\n"
                                                 "  TestStudy Study = {\n"
                                                 "    nStep = 3;\n"
                                                 "  };\n"
                                                 "};\n");
    ASSERT_FALSE(Load(file));
    struct Case {
        const char* path;
        const char* at; // the place of the message
    };
    const Case cases[] = {
        {"F", "(2)"},           // a folder: its declaration
        {"F.a", "(3)"},         // a value: its definition
        {"Study", "(5)"},       // an object of a model class
        {"Study.nStep", "(6)"}, // a member the declaration assigns: the assignment
        {"Study.Label", "(5)"}, // a member it does not: the declaration of its owner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        KivObject* object = Main().FindByPath(c.path);
        ASSERT_NE(object, nullptr);
        const KivErrorInObject_IncompleteCodedError message(object, "text", AUsrIO::ImportantWarning);
        const std::string text = message.ToString();
        EXPECT_EQ(text.rfind("WARNING(OBJ1) :   " + file + c.at + "  :   '", 0), 0u) << text;
        EXPECT_NE(text.find("'  :  text\n"), std::string::npos) << text;
    }
}

TEST_F(LoadTest, ControlCharactersInModelTextAreReportedAtTheirLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected; // the end of the message, after the file name
    };
    const std::string model = "Main = {\n  KivVar a = 1;\n};\n";
    const Case cases[] = {
        {"zero byte after the model", model + std::string("\0garbage", 8),
         "(4)  :   'character : 0' :  Unexpected character."},
        {"zero byte in a statement",
         "Main = {\n  KivVar a = 1;\n  KivVar b = 2" + std::string(1, '\0') + ";\n};\n",
         "(3)  :   'character : 0' :  Unexpected character."},
        {"another control character", "Main = {\n  KivVar a = 1;\x01\n};\n",
         "(2)  :   'character : 0x1' :  Unexpected character."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("control.kiv", c.text);
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->ToString(), "ERROR(SCN6) :   " + file + c.expected + "\n");
        EXPECT_EQ(m_log.Count("Loaded successfully"), 0);
    }
    // Inside a comment a zero byte is only text.
    ASSERT_FALSE(
        Load(Write("comment.kiv", model + "// a comment with " + std::string(1, '\0') + " inside\n")));
    EXPECT_EQ(ValueText("a"), "1");
}

TEST_F(LoadTest, AByteOrderMarkBeforeModelTextIsSkipped) {
    const std::string mark = "\xEF\xBB\xBF";
    Write("inc.kiv", mark + "Main = { KivVar b = 2; };\n");
    const std::string file = Write("bom.kiv", mark + "#include \"inc.kiv\"\nMain = { KivVar a = b + 1; };\n");
    const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
    ASSERT_FALSE(raised) << raised->ToString();
    EXPECT_EQ(ValueText("a"), "3");
    // Only at the start of a file: elsewhere the same bytes are part of a name.
    const std::optional<AUsrIO::AStdUsrMsg> inside =
        Load(Write("inside.kiv", "Main = { KivVar " + mark + "a = 1; };\n"));
    ASSERT_FALSE(inside) << inside->ToString();
    EXPECT_EQ(ValueText("a"), "(none)");
}

TEST_F(LoadTest, AStrayDocumentationCommentIsReportedAtItsOwnLine) {
    for (const char* comment : {"///< stray", "/**< stray */"}) {
        SCOPED_TRACE(comment);
        const std::string file =
            Write("doc.kiv", std::string("Main = {\n\n  ") + comment + "\n\n  KivVar a = 1;\n};\n");
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->GetId(), "SCN5") << raised->ToString();
        EXPECT_NE(raised->ToString().find(file + "(3)"), std::string::npos) << raised->ToString();
    }
}

TEST_F(LoadTest, FoldersNestedBeyondTheLimitSayWhichLimitWasReached) {
    const auto nested = [](int depth) {
        std::string text = "Main = {\n";
        for (int i = 0; i < depth; ++i)
            text += "KivFolder f = {\n";
        text += "KivVar v = 1;\n";
        for (int i = 0; i < depth; ++i)
            text += "};\n";
        return text + "};\n";
    };
    const std::optional<AUsrIO::AStdUsrMsg> deep = Load(Write("deep.kiv", nested(2000)));
    ASSERT_FALSE(deep) << deep->ToString();
    const std::optional<AUsrIO::AStdUsrMsg> tooDeep = Load(Write("toodeep.kiv", nested(3000)));
    ASSERT_TRUE(tooDeep);
    EXPECT_EQ(tooDeep->GetId(), "SCN6");
    EXPECT_NE(tooDeep->ToString().find("'{' :  Nesting limit of 2500 levels reached.\n"), std::string::npos)
        << tooDeep->ToString();
    EXPECT_EQ(tooDeep->ToString().find("Unexpected"), std::string::npos) << tooDeep->ToString();
}

// The messages of broken models, pinned word for word with their places (the model's folder
// written as <folder>): the load keeps the place of every token that an expression, a name or a
// message needs, whatever it does with the tokens as read.
TEST_F(LoadTest, BrokenModelsReportTheirPlacesWordForWord) {
    Write("defs.kiv", "#define TWICE(v) 2 * v\n"
                      "#define MISSING Main.nothing\n"
                      "#define TEXT \"a text\"\n");
    struct Case {
        const char* name;
        const char* text;
        const char* messages; // the message that ended the load, then the messages logged
    };
    const Case cases[] = {
        {"a syntax error", "Main = {\n  KivVar a = 1;\n  KivVar b = (2;\n};\n",
         "ERROR(PRS11) :   <folder>/broken.kiv(3)  :   ';' unexpected\n"},
        {"an unknown name", "Main = {\n  KivVar a = 1;\n  KivVar b = a + c;\n};\n",
         "ERROR(PRS9) :   <folder>/broken.kiv(3)  :   'c'  :  Unresolved object\n"},
        {"an unknown name from a definition",
         "#include \"defs.kiv\"\nMain = {\n  KivVar a = 1;\n  KivVar b = MISSING;\n};\n",
         "ERROR(PRS9) :   <folder>/broken.kiv(4)  :     Defined at :   <folder>/defs.kiv(2)  :   "
         "'nothing'  :  Unresolved object\n"},
        {"a type error through a definition with arguments",
         "#include \"defs.kiv\"\nMain = {\n  KivVar a = 1;\n  KivVar b = TWICE(TEXT);\n};\n",
         "ERROR(EXP1) :   <folder>/broken.kiv(4)  :     Defined at :   <folder>/defs.kiv(1)  :   "
         "Operator '*'  :  Illegal operation for given argument types  :  'KivInt' '*' 'KivString'\n"
         "<kv:msg>ERROR(EXP0)</kv:msg> :   <kv:edt file=\"<folder>/broken.kiv\" line=\"4\">broken.kiv(4)"
         "</kv:edt>  :   '='  :  Error in expression. Please refer to the following error messages for "
         "details ...\n"},
        {"a vector given to a scalar", "Main = {\n  KivVar a = {1, 2, 3};\n  KivVar b = a[5];\n};\n",
         "ERROR(EXP1) :   <folder>/broken.kiv(2)  :   Operator '='  :  Illegal operation for given "
         "argument types  :  'KivFloat' '=' 'KivInt[3]'\n"
         "<kv:msg>ERROR(EXP0)</kv:msg> :   <kv:edt file=\"<folder>/broken.kiv\" line=\"2\">broken.kiv(2)"
         "</kv:edt>  :   '='  :  Error in expression. Please refer to the following error messages for "
         "details ...\n"},
    };
    const std::string folder = m_folder.string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("broken.kiv", c.text);
        const std::size_t logged = m_log.Text().size();
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
        std::string messages = raised ? raised->ToString() : "";
        std::istringstream log(m_log.Text().substr(logged));
        // A logged message stands after the log's time and source.
        for (std::string line; std::getline(log, line);)
            for (const char* start : {"<kv:msg>", "ERROR(", "WARNING("})
                if (const std::size_t at = line.find(start); at != std::string::npos) {
                    messages += line.substr(at) + "\n";
                    break;
                }
        for (std::size_t at = messages.find(folder); at != std::string::npos; at = messages.find(folder, at))
            messages.replace(at, folder.size(), "<folder>");
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(LoadTest, ALoadedModelKeepsOnlyTheTokensItsPlacesNeedAndTheyReadAsWritten) {
    const std::string file = Write("kept.kiv", "#define TWICE(v) (2 * v)\n"
                                               "Main = {\n"
                                               "  KivFolder F = {\n"
                                               "    KivVar a = 1 + TWICE(3);\n"
                                               "  };\n"
                                               "};\n");
    ASSERT_FALSE(Load(file));
    ASSERT_NE(Main().GetParser(), nullptr);
    // The preprocessor's output (punctuation and all) is gone with the tokens nothing holds.
    EXPECT_EQ(Main().GetParser()->GetOutputHead(), nullptr);
    KivObject* a = Main().FindByPath("F.a");
    ASSERT_NE(a, nullptr);
    const AToken* defining = ATex::SourceTokenOf(a);
    ASSERT_NE(defining, nullptr);
    EXPECT_EQ(defining->GetLocationText(), file + " ( 4 )");
    const KivErrorInObject_IncompleteCodedError message(a, "text", AUsrIO::ImportantWarning);
    EXPECT_EQ(message.ToString().rfind("WARNING(OBJ1) :   " + file + "(4)  :   '", 0), 0u)
        << message.ToString();
    const APreprocessorDefinition* twice = Main().GetParser()->FindMacro(ACollectedStr::Collect("TWICE"));
    ASSERT_NE(twice, nullptr);
    std::string body;
    for (const AToken* token = twice->GetFirst(); token != nullptr; token = token->GetNext())
        body += std::string(AToken::TextOf(token)) + ' ';
    EXPECT_EQ(body, "( 2 * v ) ");
}

// Equal literal numbers of a model show the same data, which no value writes: a value the user
// sets leaves the values written with the same number, and the number itself, as they were.
TEST_F(LoadTest, EqualLiteralsShareTheirDataAndTheirValuesStayIndependent) {
    const std::string file = Write("literals.kiv", "Main = {\n"
                                                   "  KivVar a = 1.5;\n"
                                                   "  KivVar b = 1.5;\n"
                                                   "  KivVar c = 2.5;\n"
                                                   "  KivIntVar i = 3;\n"
                                                   "  KivIntVar j = 3;\n"
                                                   "  KivVar k = 3.0;\n"
                                                   "};\n");
    ASSERT_FALSE(Load(file));
    const auto literal = [this](const char* path) -> const AData* {
        const KivValue* value = KivValue::DynamicCast(Main().FindByPath(path));
        const auto* equal = dynamic_cast<const AExpressionEqual3Gen*>(
            value != nullptr ? value->GetDefiningExpression() : nullptr);
        return equal != nullptr ? equal->GetRightSide()->GetResult() : nullptr;
    };
    struct Case {
        const char* first;
        const char* second;
        bool shared;
    } const cases[] = {
        {"a", "b", true},  // the same number
        {"a", "c", false}, // another number
        {"i", "j", true},  // the same integer
        {"i", "k", false}, // an integer and a number of the same size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        ASSERT_NE(literal(c.first), nullptr);
        ASSERT_NE(literal(c.second), nullptr);
        EXPECT_EQ(literal(c.first) == literal(c.second), c.shared);
    }
    // The values are constants, which a user may not set: they are set past that check.
    const auto set = [this](const char* path, const char* text) {
        KivValue* value = KivValue::DynamicCast(Main().FindByPath(path));
        ASSERT_NE(value, nullptr);
        std::unique_ptr<AData> data = value->NewDataCopy();
        ASSERT_EQ(data->ElementFromText(text, 0), 1);
        ASSERT_EQ(value->SetValue(data.get(), true, false), 0);
    };
    const AData* number = literal("b");
    set("a", "7");
    EXPECT_EQ(ValueText("a"), "7");
    EXPECT_EQ(ValueText("b"), "1.5");
    ASSERT_EQ(literal("b"), number);
    EXPECT_EQ(static_cast<const AFloatData&>(*number)[0], 1.5);
    set("i", "4");
    EXPECT_EQ(ValueText("i"), "4");
    EXPECT_EQ(ValueText("j"), "3");
    EXPECT_EQ(static_cast<const AIntData&>(*literal("j"))[0], 3);
}

namespace {

// A model whose main file includes "n1.kiv" twice and each "nK.kiv" includes "n(K+1).kiv" twice,
// down to "n<depth>.kiv": 2^(depth+1) - 2 openings of small files, each chain far within the
// nesting limit.
void WriteDoublingIncludes(const std::function<void(const std::string&, const std::string&)>& write,
                           int depth) {
    write("main.kiv", "Main = {\n#include \"n1.kiv\"\n#include \"n1.kiv\"\n};\n");
    for (int k = 1; k < depth; ++k) {
        const std::string next = "n" + std::to_string(k + 1) + ".kiv";
        write("n" + std::to_string(k) + ".kiv", "#include \"" + next + "\"\n#include \"" + next + "\"\n");
    }
    write("n" + std::to_string(depth) + ".kiv", "// the last file includes nothing\n");
}

} // namespace

// Includes that double at every level would open billions of files: the load stops at the include
// limit with the chain of files that led there, outermost first (a long chain by its ends).
TEST_F(LoadTest, IncludesThatMultiplyStopAtTheIncludeLimitNamingTheChain) {
    constexpr int kDepth = 31;
    WriteDoublingIncludes([this](const std::string& name, const std::string& text) { Write(name, text); },
                          kDepth);

    // The include past the limit, found by opening the files depth first as a reader of the text
    // does: the files from the main file down, each with the line of its include.
    const int limit = AScriptParser::DefaultIncludeLimit;
    std::vector<std::string> chain;
    int opened = 0;
    std::function<bool(const std::string&, int)> open = [&](const std::string& file, int level) {
        if (level == kDepth)
            return false;
        const int firstLine = level == 0 ? 2 : 1;
        const std::string next = Path("n" + std::to_string(level + 1) + ".kiv");
        for (int i = 0; i < 2; ++i) {
            chain.push_back(file + "(" + std::to_string(firstLine + i) + ")");
            if (++opened > limit || open(next, level + 1))
                return true;
            chain.pop_back();
        }
        return false;
    };
    ASSERT_TRUE(open(Path("main.kiv"), 0));
    ASSERT_GT(chain.size(), 20u);
    std::string shown;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i == 10) {
            shown += " > ...";
            i = chain.size() - 10;
        }
        shown += (shown.empty() ? "" : " > ") + chain[i];
    }

    const std::optional<AUsrIO::AStdUsrMsg> stopped = Load(Path("main.kiv"));
    ASSERT_TRUE(stopped);
    const std::string text = stopped->ToString();
    EXPECT_EQ(stopped->GetId(), "SCN6");
    EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
    EXPECT_NE(text.find(":  Include limit of 30000 included files reached. Include chain :  " + shown + "\n"),
              std::string::npos)
        << text << "\nexpected chain: " << shown;
    EXPECT_TRUE(Main().IsEmpty());
    EXPECT_EQ(m_log.Count("Loaded successfully."), 0);
}

// Closing Kivano while a load reads its text ends the load at once: the worker's exit does not
// wait for the text to be read to its end, and no model is left behind.
TEST_F(LoadTest, AClosingExitStopsALoadWhileItReadsTheText) {
    WriteDoublingIncludes([this](const std::string& name, const std::string& text) { Write(name, text); },
                          31);
    AWorker worker;
    workertest::NotificationRecorder ui;
    LoadTestApp* app = m_app.get();
    // The load's definitions are asked for just before the text is read: the load goes on once
    // Kivano closes.
    std::atomic<bool> asked{false};
    app->definitions = [&](std::string&) {
        asked = true;
        ASSERT_TRUE(kiv_test::Eventually([&] { return worker.IsExitRequested(); }));
    };
    worker.SetApplication(std::move(m_app));
    worker.StartThread(ui.Callback());
    ASSERT_EQ(worker.LoadModelFile(Path("main.kiv").c_str(), ""), 0);
    ASSERT_TRUE(kiv_test::Eventually([&] { return asked.load(); }));

    auto exit = std::async(std::launch::async, [&] { return worker.RequestExit(2); });
    ASSERT_EQ(exit.wait_for(kiv_test::kHangGuard), std::future_status::ready);
    EXPECT_EQ(exit.get(), 0);
    EXPECT_TRUE(app->GetMainFolder().IsEmpty());
    EXPECT_FALSE(app->GetMainFolder().IsLoading());
    EXPECT_EQ(m_log.Count("Loaded successfully."), 0);
    EXPECT_EQ(m_log.Count("Include limit"), 0) << "stopped before the limit";
    EXPECT_EQ(worker.GetFailureCount(), 0) << "closing is no failure";
}
