// The standard application: its default number style, and what it keeps of a loaded model (the
// scene variables, the lists of drawing objects and GUI plug-ins, the draw scale), loaded through
// the model-load pipeline from small model files.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRefObject.h"
#include "core/ALibraryInit.h"

#include <algorithm>

namespace stdapptest {

// "SceneProbe": a folder whose "Counter" is a scene variable (moment ModelSceneVar) and whose
// "Time" is set at every step (moment TimeVar, 0 at first).
class SceneProbe : public KivFolder {
    // Declares the class descriptor, which KIV_DEFINE_RUNTIME_CLASS at the end of the file
    // defines.
    KIV_RUNTIME_CLASS(SceneProbe)
    SceneProbe(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFolder(owner, name, std::move(spec)),
          m_time(CreateMember<KivIntVar>(this, "Time", InitDemand::Optional, EvalMoment::TimeVar)),
          m_counter(
              CreateMember<KivIntVar>(this, "Counter", InitDemand::Optional, EvalMoment::ModelSceneVar)) {
        // Gives Counter a known starting point: with Time at 0 the loaded model evaluates it to 4.
        m_time->Data()[0] = 0;
    }
    KivIntVar& GetTime() const { return *m_time; }
    KivIntVar& GetCounter() const { return *m_counter; }

private:
    // Both values are created with this folder as their owner, and the class itself does not
    // delete them. Members are initialized in declaration order, so Time is created before
    // Counter.
    KivIntVar* m_time;
    KivIntVar* m_counter;
};

namespace {

// The creator named in the class descriptor. The constructor does not set the descriptor on the
// object, so it has to be done here before the probe is handed out.
KivObject* CreateSceneProbe(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* probe = new SceneProbe(owner, name, spec);
    probe->SetRuntimeClass(SceneProbe::GetRuntimeClass());
    return probe;
}

// Makes SceneProbe known as a class that model files can name. It has no messages, and its
// self-test leaves both counters untouched.
class SceneProbeLibrary final : public ALibraryInit {
public:
    void RegisterClasses() override { m_classes.push_back(SceneProbe::GetRuntimeClass()); }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

class KivStdAppTest : public StdAppTest {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so testModule is already filled in
    // when the start-up code runs.
    KivStdAppTest() {
        testModule = {
            "SceneProbe", nullptr, [] { return std::unique_ptr<ALibraryInit>(new SceneProbeLibrary); },
            nullptr,      nullptr, nullptr};
    }

    // Complete names show each plug-in's place in the tree as well as its position in the list.
    std::vector<std::string> PluginNames() const {
        std::vector<std::string> names;
        for (const KivGUIPlugin* plugin : app->GetGUIPlugins())
            names.push_back(KivObject::GetCompleteName(plugin));
        return names;
    }
    // Covers the lists but not the draw scale, which is 0 before a load and 1 after loading a
    // model without drawing objects.
    void ExpectNoModelObjects() const {
        EXPECT_TRUE(app->GetGUIPlugins().empty());
        EXPECT_TRUE(app->GetDrawObjects().empty());
        EXPECT_TRUE(app->GetCameras().empty());
        EXPECT_TRUE(app->GetCamRecorders().empty());
        EXPECT_TRUE(app->Get3DObjects().empty());
        EXPECT_TRUE(app->GetSceneVariables().GetHookFolders().empty());
        EXPECT_TRUE(app->GetSceneVariables().GetValuesToEvaluate().empty());
    }
    // Needs a loaded model whose Probe is a SceneProbe, as static_cast checks nothing. The lookup
    // is repeated on each call, so no pointer is kept across a reload.
    SceneProbe& Probe() { return *static_cast<SceneProbe*>(Find("Probe")); }
    int Counter() { return Probe().GetCounter().Data()[0]; }
    // Only writes the number; Counter keeps its old value until the scene variables are evaluated.
    void SetTime(int value) { Probe().GetTime().Data()[0] = value; }
};

} // namespace

TEST_F(KivStdAppTest, DefaultNumberStyleHasNoNameAndSeventeenDigits) {
    KivStyleNumeric1& style = app->GetDefaultNumberStyle();
    EXPECT_EQ(style.GetName().GetView(), "");
    EXPECT_EQ(style.GetDigits().Data()[0], 17);
    // Seventeen significant digits are enough to tell any two doubles apart, so the nearest double
    // to 0.1 shows its last digit.
    EXPECT_EQ(style.FormatNumber(0.1), "0.10000000000000001");
    EXPECT_EQ(style.GetDynamicRuntimeClass(), KivStyleNumeric1::GetRuntimeClass());
    EXPECT_EQ(app->GetDrawScale(), 0.0);
}

TEST_F(KivStdAppTest, ModelWithoutDrawingObjectsHasScaleOneAndEmptyLists) {
    ASSERT_FALSE(Load(CopyFixture("stdapp_plain.kiv")).has_value());
    ExpectNoModelObjects();
    EXPECT_EQ(app->GetDrawScale(), 1.0);
    EXPECT_EQ(app->CountTriggeredRecorders(), 0);
}

TEST_F(KivStdAppTest, LoadListsPluginsInMemberOrderAndCloseEmptiesTheLists) {
    ASSERT_FALSE(Load(CopyFixture("stdapp_objects.kiv")).has_value()) << log.Text();
    // Depth first, members in order; the reference to First is neither followed nor listed.
    EXPECT_EQ(PluginNames(), (std::vector<std::string>{"Main.First", "Main.Tools.Second"}));
    ASSERT_EQ(app->GetGUIPluginIds().size(), 2u);
    // The two lists run in parallel: an id has the same index as its plug-in.
    EXPECT_EQ(app->GetGUIPluginIds()[0], app->GetGUIPlugins()[0]->GetPluginId());
    EXPECT_EQ(app->GetGUIPluginIds()[1], app->GetGUIPlugins()[1]->GetPluginId());
    EXPECT_NE(app->GetGUIPluginIds()[0], app->GetGUIPluginIds()[1]);
    // The reference exists in the tree, so its absence from the list comes from being skipped, not
    // from being missing.
    EXPECT_NE(Find("Tools.FirstRef"), nullptr);

    Close();
    ExpectNoModelObjects();
    // Forty characters is the length of a real id, so the length is not what rules this one out.
    EXPECT_EQ(app->FindGUIPlugin(std::string(40, '0')), nullptr);
}

TEST_F(KivStdAppTest, FailedLoadLeavesTheListsEmpty) {
    ASSERT_FALSE(Load(CopyFixture("stdapp_objects.kiv")).has_value());
    // Makes sure there is something to clear; otherwise the empty lists below would prove nothing.
    ASSERT_FALSE(app->GetGUIPlugins().empty());
    // The failing model declares a plug-in before its error; a load without a close first
    // still starts from empty lists.
    EXPECT_TRUE(Load(CopyFixture("stdapp_broken.kiv")).has_value());
    ExpectNoModelObjects();
    EXPECT_EQ(app->GetMainFolder().GetMembers().size(), 0u);
}

TEST_F(KivStdAppTest, FindGUIPluginMatchesTheIdExactly) {
    ASSERT_FALSE(Load(CopyFixture("stdapp_objects.kiv")).has_value());
    const std::string id = app->GetGUIPlugins()[1]->GetPluginId();
    ASSERT_EQ(id.size(), 40u);
    // Without a letter in the id, its upper-case form would be the same string and would be found.
    ASSERT_NE(id.find_first_of("abcdef"), std::string::npos);
    std::string upper = id;
    // The parameter is unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    struct Case {
        std::string id;
        KivGUIPlugin* found;
    };
    // Besides the exact id: another letter case, one character too few, one too many, and none at
    // all.
    const Case cases[] = {
        {id, app->GetGUIPlugins()[1]}, {upper, nullptr}, {id.substr(0, 39), nullptr},
        {id + "0", nullptr},           {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(app->FindGUIPlugin(c.id), c.found);
    }
    // Neither plug-in's process runs: no plug-in is active, and unknown ids are not either.
    EXPECT_FALSE(app->IsGUIPluginActive(id));
    EXPECT_FALSE(app->IsGUIPluginActive(upper));
}

TEST_F(KivStdAppTest, SceneVariablesAreEvaluatedAfterLoadAndAtTheEndOfSceneSteps) {
    ASSERT_FALSE(Load(CopyFixture("stdapp_objects.kiv")).has_value()) << log.Text();
    EXPECT_EQ(Counter(), 4);
    const std::vector<KivValue*>& collected = app->GetSceneVariables().GetValuesToEvaluate();
    // Only Counter is collected; Time, with the moment TimeVar, is not.
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(KivObject::GetCompleteName(collected[0]), "Main.Probe.Counter");

    SetTime(10);
    // Counter follows Time with an offset of 4, so 10 gives 14.
    app->OnStepEnd();
    EXPECT_EQ(Counter(), 14);

    // An operation's step brings the scene variables up to date only when it updates the scene.
    KivOperation* step = KivOperation::DynamicCast(Find("Step"));
    ASSERT_NE(step, nullptr);
    SetTime(20);
    // Time is already 20, yet Counter stays at 14 because the last argument says the scene is not
    // updated. The same call with true brings it to 24.
    step->EndStep(nullptr, nullptr, false);
    EXPECT_EQ(Counter(), 14);
    step->EndStep(nullptr, nullptr, true);
    EXPECT_EQ(Counter(), 24);

    Close();
    ExpectNoModelObjects();
}

} // namespace stdapptest

// Stands outside the namespaces, hence the qualified names. Both creator entries use
// CreateSceneProbe, while references to a probe are made by KivRefObject; the base class is
// KivFolder.
KIV_DEFINE_RUNTIME_CLASS(stdapptest::SceneProbe,
                         (KivClassInfo{"SceneProbe", KivClassKind::Creatable, &stdapptest::CreateSceneProbe,
                                       &stdapptest::CreateSceneProbe, &KivRefObject::CreateReferenceObject,
                                       &KivFolder::GetRuntimeClass, "", false, false, false, nullptr}))
