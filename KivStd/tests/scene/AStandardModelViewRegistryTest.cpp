// The registry of standard views: the tree the menu lists, selection by name and by definition
// before and after the scene is built, the selection kept across a reload, and the layers that
// join the system's standard views.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivStd/scene/AStandardModelViewRegistry.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/tests/scene/ProbeDrawing.h"
#include "Kivlang/KivObjectPtr.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPObject.h"

namespace stdapptest {
namespace {

constexpr const char* kSegmentsView = "System.StandardViews.StandardViewDefinitions.GSVMechanicalSegments";

// Two drawings; a definition that hides D, with a definition inside it and one in a plain folder
// inside it; a definition in a plain folder; a layer that names a system standard view.
const char* const kRegistryModel = R"(Main = {
  ProbeDrawing D = {};
  ProbeDrawing E = {};
  KivObjectLayer L = { Objects = {&Main.D}; StandardViewDefinitions = {&System.StandardViews.StandardViewDefinitions.GSVMechanicalSegments}; };
  KivObjectLayer LE = { Objects = {&Main.E}; };
  KivStandardModelViewDefinition Top = { ViewName = "Top"; DrawGroupSequence = {&Main.L}; Hide = {On}; HideAllFirst = Off;
    KivStandardModelViewDefinition Nested = { ViewName = "Nested"; DrawGroupSequence = {&Main.LE}; Hide = {On}; HideAllFirst = Off; };
    KivFolder Plain = {
      KivStandardModelViewDefinition InPlain = { ViewName = "InPlain"; DrawGroupSequence = {&Main.LE}; Hide = {On}; HideAllFirst = Off; };
    };
  };
  KivFolder Views = {
    KivStandardModelViewDefinition Second = { ViewName = "Second"; DrawGroupSequence = {&Main.LE}; Hide = {On}; HideAllFirst = Off; };
  };
};
)";

class AStandardModelViewRegistryTest : public StdAppTest {
protected:
    AStandardModelViewRegistryTest() { testModule = scenetest::ProbeModule(); }
    void SetUp() override {
        StdAppTest::SetUp();
        mainFile = (folder / "views.kiv").string();
        filetest::WriteFile(mainFile, kRegistryModel);
        Reload();
    }
    void Reload() {
        Close();
        const std::optional<AUsrIO::AStdUsrMsg> failure = Load(mainFile);
        ASSERT_FALSE(failure.has_value()) << failure->ToString();
    }
    AStandardModelViewRegistry& Registry() { return app->GetModelViewDefinitions(); }
    KivStandardModelViewDefinition* Definition(const char* path) {
        return KivStandardModelViewDefinition::DynamicCast(Find(path));
    }
    KivStandardModelViewDefinition* SegmentsView() {
        return KivStandardModelViewDefinition::DynamicCast(
            app->GetGlobalFolder()->FindMemberPath(kSegmentsView));
    }
    // Whether D and E show in the user interface's view: "11" for both.
    std::string Shown() {
        std::string shown;
        for (const char* path : {"D", "E"})
            shown += Get<KivFolder>(path).GetSceneComposite()->IsVisible(2) ? '1' : '0';
        return shown;
    }
    static std::vector<std::string> Names(const std::vector<AStandardModelViewRegistry::Entry>& list) {
        std::vector<std::string> names;
        for (const AStandardModelViewRegistry::Entry& entry : list)
            names.push_back(KivObject::GetCompleteName(entry.definition));
        return names;
    }
    std::string mainFile;
};

TEST_F(AStandardModelViewRegistryTest, TheTreeListsTheSystemsViewsThenTheModelsWithNestedOnesAsChildren) {
    const std::vector<AStandardModelViewRegistry::Entry>& tree = Registry().GetTree();
    const std::vector<std::string> names = Names(tree);
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front().rfind("Global.", 0), 0u) << "the system's standard views come first";
    const std::vector<std::string> model(names.end() - 2, names.end());
    EXPECT_EQ(model, (std::vector<std::string>{"Main.Top", "Main.Views.Second"}));
    EXPECT_EQ(Names(tree[tree.size() - 2].children),
              (std::vector<std::string>{"Main.Top.Nested", "Main.Top.Plain.InPlain"}));
    EXPECT_TRUE(tree.back().children.empty());
    for (const AStandardModelViewRegistry::Entry& entry : tree)
        EXPECT_NE(KivObject::GetCompleteName(entry.definition), "Main.Top.Nested");
}

TEST_F(AStandardModelViewRegistryTest, SelectionByNameBeforeTheSceneIsBuilt) {
    const std::string globalName = std::string("Global.") + kSegmentsView;
    struct Case {
        std::string name;
        KivStandardModelViewDefinition* selected;
    };
    const Case cases[] = {
        {"Main.Top", Definition("Top")},
        {"Main.Top.Plain.InPlain", Definition("Top.Plain.InPlain")},
        // "Global." is looked up without the prefix in the global root.
        {globalName, SegmentsView()},
        // Without the prefix the whole name is looked up in the global root, then in the model.
        {kSegmentsView, SegmentsView()},
        {"GlobalSystem", nullptr},
        {"Main.D", nullptr},
        {"Main.Missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Registry().SelectByName(c.name)) << "nothing is applied before the scene is built";
        EXPECT_EQ(Registry().GetSelected(), c.selected);
        EXPECT_EQ(Registry().GetSelectedName(), c.name);
    }
    EXPECT_NE(SegmentsView(), nullptr);
    EXPECT_EQ(app->PeekSceneContainer(), nullptr) << "selecting builds no scene";
}

TEST_F(AStandardModelViewRegistryTest, TheSelectionIsAppliedToViewTwoAndKeptByNameAcrossReloads) {
    EXPECT_FALSE(app->ApplyModelViewDefinition(nullptr));
    EXPECT_FALSE(app->ApplyModelViewDefinition(Definition("Top")));
    EXPECT_EQ(Registry().GetSelectedName(), "Main.Top");
    // The scene applies the selection when it is built.
    ASSERT_NE(app->GetSceneContainer(), nullptr) << log.Text();
    EXPECT_EQ(Shown(), "01");
    EXPECT_TRUE(Registry().SelectByName("Main.Views.Second"));
    EXPECT_EQ(Shown(), "00");

    // A reload keeps the name and applies the same view to the new scene.
    Reload();
    EXPECT_EQ(Registry().GetSelectedName(), "Main.Views.Second");
    EXPECT_EQ(Registry().GetSelected(), nullptr) << "the close forgot the old model's definition";
    ASSERT_NE(app->GetSceneContainer(), nullptr);
    EXPECT_EQ(Registry().GetSelected(), Definition("Views.Second"));
    EXPECT_EQ(Shown(), "10");

    // A name that matches nothing is kept and tried again at the next build.
    EXPECT_FALSE(Registry().SelectByName("Main.Missing"));
    Reload();
    ASSERT_NE(app->GetSceneContainer(), nullptr);
    EXPECT_EQ(Registry().GetSelectedName(), "Main.Missing");
    EXPECT_EQ(Shown(), "11");

    // Another main file: the name goes.
    EXPECT_TRUE(app->ApplyModelViewDefinition(Definition("Top")));
    app->ResetModelViewDefinitions();
    EXPECT_EQ(Registry().GetSelectedName(), "");
    EXPECT_EQ(Registry().GetSelected(), nullptr);
    EXPECT_TRUE(Registry().GetTree().empty());
}

TEST_F(AStandardModelViewRegistryTest, ALayerJoinsASystemViewOnlyWhileItHasANonePlace) {
    KivStandardModelViewDefinition* view = SegmentsView();
    ASSERT_NE(view, nullptr);
    KivObjectPtr& sequence = view->GetDrawGroupSequence();
    KivObject* layer = Find("L");
    const auto count = [&] {
        int n = 0;
        for (int i = 0; i < sequence.Data().GetCount(); ++i)
            n += sequence.GetObjectAt(i) == layer ? 1 : 0;
        return n;
    };
    EXPECT_EQ(count(), 1);
    auto* globals = KivStandardModelViewDefinitionGlobals::DynamicCast(view);
    ASSERT_NE(globals, nullptr);
    while (globals->AddDrawGroup(Find("LE"))) {
    }
    Registry().Rebuild();
    EXPECT_EQ(count(), 1) << "no None place was left for a second entry";
}

} // namespace
} // namespace stdapptest
