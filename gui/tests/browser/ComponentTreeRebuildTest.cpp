// The component trees' grouping without windows, on tests/data/components.kiv: the placeholders,
// the class walk of the three modes, the components' paths (branches, cast names, folders outside
// components), the sub-groups (default rule, nesting replacement, a malformed expression), the
// free-text filter, the images the items take, and the one walk per model load.

#include "gui/browser/ComponentTreeRebuild.h"
#include "gui/browser/KeyClassTables.h"
#include "gui/kit/FixedTexts.h"
#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/browser/ComponentTestClasses.h"

#include "KivStd/scene/KivObjectLayer.h"
#include "Kivlang/ANamePath.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Shape_t = std::map<std::string, std::set<std::string>>;

// The items of a map as path -> its children: "item <name>" for a sub-item, "<complete name>" or
// "<complete name> as <label>" for an object.
Shape_t Shape(const VirtualTreeMap& map) {
    Shape_t shape;
    for (const auto& [path, item] : map) {
        // The entry is made before the children are visited, so an item without children still
        // appears, with an empty set, as "/Not Loaded" does.
        std::set<std::string>& entry = shape[path];
        for (const TreeElement& child : item->children) {
            if (child.IsComponent()) {
                entry.insert("item " + child.GetComponent()->name);
                continue;
            }
            std::string text = KivObject::GetCompleteName(child.GetObject());
            // The label is added when the element carries one of its own: Main.Leg.Tendon under
            // "/Leg" reads "Main.Leg.Tendon as Tendon", while Main.Lonely under the root stays
            // bare.
            if (!child.GetLabelText().empty())
                text += " as " + child.GetLabelText();
            entry.insert(text);
        }
    }
    return shape;
}

// The complete names of the objects an item stands for.
std::set<std::string> InfoNames(const VirtualTreeMap& map, const std::string& path) {
    std::set<std::string> names;
    const auto found = map.find(path);
    // A missing path gives a text that no object has, so the comparison fails with the path in its
    // message and nothing is thrown.
    if (found == map.end())
        return {"(no item " + path + ")"};
    for (const KivObject* object : found->second->info.objects)
        names.insert(KivObject::GetCompleteName(object));
    return names;
}

// Every object shown anywhere in the tree.
std::vector<KivObject*> ShownObjects(const VirtualTreeMap& map) {
    std::vector<KivObject*> objects;
    const auto root = map.find("");
    if (root != map.end())
        for (const TreeElement& child : root->second->children)
            child.CollectObjects(objects);
    return objects;
}

// Takes both texts by value because they are lowered in place. It gives the free-text test a
// second way to the expected result that does not use ComponentFreeText.
bool ContainsIgnoringCase(std::string text, std::string piece) {
    const auto lower = [](std::string& s) {
        // tolower is defined for values of unsigned char and EOF; a plain char may be negative,
        // hence the parameter type.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    };
    lower(text);
    lower(piece);
    return text.find(piece) != std::string::npos;
}

// Each test works on a freshly loaded model and its own folder cache. Rebuild fills a query the
// way a pane would and returns the grouping, so no widget takes part.
class ComponentTreeRebuildTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        const std::string path = std::string(KIVANO_TEST_DATA_DIR) + "/components.kiv";
        app->LoadModel(nullptr, ACollectedStr::Collect(path), nullptr);
        KivMainFolder& mainFolder = KivlangApp::GetApp()->GetMainFolder();
        // The main folder is kept for the queries after the load is known to have finished;
        // otherwise the tests would group a partial model.
        ASSERT_EQ(mainFolder.GetLoadState(), KivMainFolder::Loaded);
        main = &mainFolder;
        ANamePath("Main.XadotbY").Resolve()->SetName(ACollectedStr::Collect("Xa.bY"));
        // Added before the first rebuild because the cache keeps the folder list for a load; an
        // object made later would be missed. Its class is registered below KivSeg and is not
        // hidden, which is what separates mode 0 from modes 1 and 2.
        MakeTestObject<TestSubSegment>(main, "SubSegment");
    }

    ComponentClassSet Classes(const std::vector<const char*>& names) const {
        ComponentClassSet set;
        for (const char* name : names) {
            const KivRuntimeClass* found = ALibraryRegistry::Instance().FindDeclarable(name);
            // An unknown name is reported with the name and left out, so a null never gets into
            // the set.
            EXPECT_NE(found, nullptr) << name;
            if (found != nullptr)
                set.insert(found);
        }
        return set;
    }

    VirtualTreeMap Rebuild(const ComponentClassSet& classes, int mode,
                           const ComponentFreeText* freeText = nullptr,
                           int loadState = WorkerProtocol::Loaded) {
        ComponentTreeQuery query;
        query.mainFolder = main;
        query.loadState = loadState;
        // The load number is constant, so repeated calls in one test count as the same load and
        // share one walk.
        query.loadCount = 1;
        // The query holds addresses, not copies. The class set, the text and the cache must live
        // through the call, which a temporary set passed to Rebuild does.
        query.classes = &classes;
        query.mode = mode;
        query.freeText = freeText;
        query.majorGroups = &MajorGroupClasses();
        query.cache = &cache;
        return RebuildComponentTree(query);
    }

    KivFolder* main = nullptr;
    // A member, not the shared instance the panes use, so the walk count starts anew with each
    // test.
    ComponentFolderCache cache;
};

// A placeholder is a sub-item of the root with no children of its own, so the shape has two
// entries: the root and the empty item.
const Shape_t NotLoaded = {{"", {"item Not Loaded"}}, {"/Not Loaded", {}}};
const Shape_t Empty = {{"", {"item Empty"}}, {"/Empty", {}}};

TEST_F(ComponentTreeRebuildTest, GroupingFollowsClassesComponentsAndSubGroups) {
    struct Case {
        const char* what;
        std::vector<const char*> classes;
        // Returns the action that restores the model, so a row can change it without disturbing
        // the rows after it.
        int mode;
        // Runs before the rebuild and undoes itself after it (null: nothing to do).
        std::function<std::function<void()>()> prepare;
        int loadState;
        // The whole shape when set, else the items listed.
        Shape_t whole;
        // Listed items are compared with their full set of children, but other items of the tree
        // are not looked at.
        Shape_t items;
        // Complete names that must not be shown, and names that must be.
        std::vector<std::string> absent;
        std::vector<std::string> present;
    };
    // Captures the definition by pointer for the undo action; the object belongs to the loaded
    // model, which outlives the case loop.
    const auto isBranchOff = [] {
        auto* definition = static_cast<KivComponentDefinition*>(ANamePath("Main.Body.Definition").Resolve());
        definition->GetIsBranch().SetOn(false);
        return std::function<void()>([definition] { definition->GetIsBranch().SetOn(true); });
    };
    const std::vector<const char*> folder = {"KivFolder"};
    using enum WorkerProtocol::ModelLoadState;
    // In mode 0 SubSegment is missing, since its own class is not KivSeg; modes 1 and 2 add it.
    // Mode 1 on KivFolder leaves the segments out, because they belong to the major group KivSeg.
    // Muscle1, Muscle2 and Muscle_12 share the sub-group "Muscle", and Flexor_Long nests as
    // "Flexor" and then "Long". As a branch, Arm is an item below its body, "/Body/Arm"; with the
    // branch switched off it becomes "/Body.Arm", beside the body. Renamed appears under its cast
    // name "/Cast".
    const Case cases[] = {
        {"no model", {"KivSeg"}, 1, nullptr, NoModel, NotLoaded, {}, {}, {}},
        {"load not finished", {"KivSeg"}, 1, nullptr, TreeConstructed, NotLoaded, {}, {}, {}},
        {"filters admit nothing", {"KivDataFileBase"}, 1, nullptr, Loaded, Empty, {}, {}, {}},
        {"empty class set", {}, 1, nullptr, Loaded, Empty, {}, {}, {}},
        {"mode 0 KivSeg", {"KivSeg"}, 0, nullptr, Loaded, {{"", {"Main.Pelvis", "Main.Thigh"}}}, {}, {}, {}},
        {"mode 2 KivSeg",
         {"KivSeg"},
         2,
         nullptr,
         Loaded,
         {{"", {"Main.Pelvis", "Main.Thigh", "Main.SubSegment"}}},
         {},
         {},
         {}},
        {"mode 1 KivSeg",
         {"KivSeg"},
         1,
         nullptr,
         Loaded,
         {{"", {"Main.Pelvis", "Main.Thigh", "Main.SubSegment"}}},
         {},
         {},
         {}},
        {"mode 1 KivFolder",
         folder,
         1,
         nullptr,
         Loaded,
         {},
         {{"/Leg/Muscle", {"Main.Leg.Muscle1", "Main.Leg.Muscle2", "Main.Leg.Muscle_12"}}},
         {"Main.Pelvis", "Main.Thigh", "Main.SubSegment", "Main.Ground"},
         {"Main.Lonely", "Main.Leg.Definition"}},
        {"default sub-groups",
         folder,
         0,
         nullptr,
         Loaded,
         {},
         {{"/Leg", {"item Muscle", "Main.Leg.Tendon as Tendon"}},
          {"/Leg/Muscle", {"Main.Leg.Muscle1", "Main.Leg.Muscle2", "Main.Leg.Muscle_12"}}},
         {"Main.Leg.Definition"},
         {"Main.Lonely"}},
        {"nesting replacement",
         folder,
         0,
         nullptr,
         Loaded,
         {},
         {{"/Hip", {"item Flexor"}},
          {"/Hip/Flexor", {"item Long"}},
          {"/Hip/Flexor/Long", {"Main.Hip.Flexor_Long"}}},
         {},
         {}},
        {"branch",
         folder,
         0,
         nullptr,
         Loaded,
         {},
         {{"/Body", {"item Arm", "Main.Body.Arm as Arm"}}, {"/Body/Arm", {"Main.Body.Arm.Hand as Hand"}}},
         {},
         {}},
        {"not a branch",
         folder,
         0,
         isBranchOff,
         Loaded,
         {},
         {{"/Body", {"Main.Body.Arm as Arm"}}, {"/Body.Arm", {"Main.Body.Arm.Hand as Hand"}}},
         {},
         {}},
        {"cast name", folder, 0, nullptr, Loaded, {}, {{"/Cast", {"Main.Renamed.Inner as Inner"}}}, {}, {}},
        {"malformed sub-group expression",
         folder,
         0,
         nullptr,
         Loaded,
         {},
         {{"/Bad", {"Main.Bad.One as One", "Main.Bad.Two as Two"}}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A row without a preparation gives an empty function, which tests false below.
        const std::function<void()> undo = c.prepare ? c.prepare() : std::function<void()>();
        const VirtualTreeMap map = Rebuild(Classes(c.classes), c.mode, nullptr, c.loadState);
        // Undone straight after the rebuild and before the checks, since an ASSERT further down
        // leaves the test and would leave the model changed.
        if (undo)
            undo();
        const Shape_t shape = Shape(map);
        // An empty shape means that the row does not fix the whole tree; then the listed items and
        // names decide.
        if (!c.whole.empty()) {
            EXPECT_EQ(shape, c.whole);
        }
        for (const auto& [path, children] : c.items) {
            const auto found = shape.find(path);
            // Stops before an iterator to the end would be read on the next line.
            ASSERT_NE(found, shape.end()) << path;
            EXPECT_EQ(found->second, children) << path;
        }
        std::set<std::string> shown;
        for (const KivObject* object : ShownObjects(map))
            shown.insert(KivObject::GetCompleteName(object));
        for (const std::string& name : c.absent)
            EXPECT_EQ(shown.count(name), 0u) << name;
        for (const std::string& name : c.present)
            EXPECT_EQ(shown.count(name), 1u) << name;
        // The vectors hold character pointers, so this compares addresses. It works because the
        // rows copy `folder` itself; a row that spelled out "KivFolder" anew might not compare
        // equal.
        if (c.mode == 1 && c.classes == folder) {
            for (const KivObject* object : ShownObjects(map)) {
                EXPECT_FALSE(object->GetDynamicRuntimeClass()->IsDerivedFrom(KivSeg::GetRuntimeClass()))
                    << KivObject::GetCompleteName(object);
            }
        }
    }
}

TEST_F(ComponentTreeRebuildTest, AFolderOutsideComponentsStandsUnderTheRootByItsOwnName) {
    const VirtualTreeMap map = Rebuild(Classes({"KivFolder"}), 0);
    const auto& root = map.at("")->children;
    // Sub-items have no object, so IsObject has to be asked before GetObject in the condition.
    const auto lonely = std::find_if(root.begin(), root.end(), [](const TreeElement& element) {
        return element.IsObject() && element.GetObject()->GetName().GetView() == "Lonely";
    });
    ASSERT_NE(lonely, root.end());
    // The element carries no label of its own, and GetLabel then falls back on the object's name.
    EXPECT_EQ(lonely->GetLabelText(), "");
    EXPECT_EQ(lonely->GetLabel(), "Lonely");
    // The definition that stands directly in the main folder makes no component of it.
    EXPECT_EQ(map.count("/Main"), 0u);
}

TEST_F(ComponentTreeRebuildTest, ItemsStandForTheirDefinitionsOrTheirMembers) {
    const VirtualTreeMap map = Rebuild(Classes({"KivFolder"}), 0);
    // A component's item stands for its definition, while a sub-group has no definition and stands
    // for its members.
    EXPECT_EQ(InfoNames(map, "/Leg"), (std::set<std::string>{"Main.Leg.Definition"}));
    EXPECT_EQ(InfoNames(map, "/Leg/Muscle"),
              (std::set<std::string>{"Main.Leg.Muscle1", "Main.Leg.Muscle2", "Main.Leg.Muscle_12"}));
    EXPECT_EQ(InfoNames(map, "/Body"), (std::set<std::string>{"Main.Body.Definition"}));
    EXPECT_EQ(InfoNames(map, "/Body/Arm"), (std::set<std::string>{"Main.Body.Arm.Definition"}));
    // The path uses the cast name, but the object behind it keeps its real place in the model,
    // under Main.Renamed.
    EXPECT_EQ(InfoNames(map, "/Cast"), (std::set<std::string>{"Main.Renamed.Definition"}));
    // Images by the virtual tree's rule: a definition shows 70, any other object 60. A component
    // takes its one definition's image, a sub-group of three members 60 + 2.
    const TreeObjectImageFunction imageOf = [](const KivObject* object) {
        return dynamic_cast<const KivComponentDefinition*>(object) != nullptr ? 70 : 60;
    };
    EXPECT_EQ(map.at("/Leg")->GetImageIndex(imageOf), 70);
    EXPECT_EQ(map.at("/Leg/Muscle")->GetImageIndex(imageOf), 62);
    // The nested sub-group's upper level stands for nothing of its own: the no-object image.
    EXPECT_EQ(map.at("/Hip/Flexor")->GetImageIndex(imageOf), 50);
}

TEST_F(ComponentTreeRebuildTest, AMalformedSubGroupExpressionIsReportedOncePerFolder) {
    const std::string line = "ERROR: /Bad regex error encountered: ";
    // Loading may already have logged such lines, so the checks use the increase and not the
    // total.
    const int before = log.Count(line);
    Rebuild(Classes({"KivFolder"}), 0);
    // Two folders, Main.Bad.One and Main.Bad.Two, are grouped by the malformed expression: one
    // report for each.
    EXPECT_EQ(log.Count(line) - before, 2) << log.Text();
    // Only the folders that pass the filters are grouped, and so reported.
    ComponentFreeText one("One");
    Rebuild(Classes({"KivFolder"}), 0, &one);
    // With the text "One" a single folder of that component is left, so one more report follows: 2
    // + 1 = 3. Main.Lonely also holds "one", but it lies outside "/Bad".
    EXPECT_EQ(log.Count(line) - before, 3);
}

TEST_F(ComponentTreeRebuildTest, FreeTextKeepsNamesAndClassNamesThatHoldItLiterally) {
    // "seg" in any case, in a folder's name or in its class's name: the expected set from a walk
    // of the model.
    ComponentFreeText seg("seg");
    // Mode 2 on KivFolder admits the folders of any class below it, so the text alone decides what
    // is shown.
    const VirtualTreeMap map = Rebuild(Classes({"KivFolder"}), 2, &seg);
    std::set<std::string> expected;
    for (const KivFolder* folder : WalkModelFolders(*main))
        if (ContainsIgnoringCase(std::string(folder->GetName().GetView()), "seg") ||
            ContainsIgnoringCase(folder->GetDynamicRuntimeClass()->GetClassName(), "seg"))
            expected.insert(KivObject::GetCompleteName(folder));
    std::set<std::string> shown;
    for (const KivObject* object : ShownObjects(map))
        shown.insert(KivObject::GetCompleteName(object));
    EXPECT_EQ(shown, expected);
    // Names that keep an empty walk from agreeing with an empty tree. RightSegment matches by its
    // name, Pelvis and Thigh by their class name KivSeg, and SubSegment by both.
    for (const char* name : {"Main.RightSegment", "Main.Pelvis", "Main.Thigh", "Main.SubSegment"})
        EXPECT_EQ(shown.count(name), 1u) << name;

    struct Case {
        const char* typed;
        std::vector<std::string> kept;
        std::vector<std::string> dropped;
    };
    // "(unclosed" would be an invalid pattern and must simply match nothing here. "Muscle_1" is
    // found inside Muscle_12 but not in Muscle1, which lacks the underscore.
    const Case cases[] = {
        {"a.b", {"Main.Xa.bY"}, {"Main.axb"}},
        {"A.B", {"Main.Xa.bY"}, {"Main.axb"}},
        {"(unclosed", {}, {"Main.Bad.One"}},
        {"Muscle_1", {"Main.Leg.Muscle_12"}, {"Main.Leg.Muscle1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ComponentFreeText text(c.typed);
        std::set<std::string> names;
        // The map is a temporary and is gone before the loop body runs. The collected pointers
        // stay valid because the objects belong to the model, not to the map.
        for (const KivObject* object : ShownObjects(Rebuild(Classes({"KivFolder"}), 0, &text)))
            names.insert(KivObject::GetCompleteName(object));
        for (const std::string& name : c.kept)
            EXPECT_EQ(names.count(name), 1u) << name;
        for (const std::string& name : c.dropped)
            EXPECT_EQ(names.count(name), 0u) << name;
    }
}

TEST(ComponentTreeText, EscapingLeavesEveryCharacterItself) {
    EXPECT_EQ(EscapeRegexText("a.b"), "a\\.b");
    // Each of these characters has a meaning in a regular expression and gets a backslash; the
    // backslash itself becomes two.
    EXPECT_EQ(EscapeRegexText(".^$|()[]{}*+?\\"), "\\.\\^\\$\\|\\(\\)\\[\\]\\{\\}\\*\\+\\?\\\\");
    // Space, underscore, slash and hyphen are left as they are; outside a bracket expression the
    // hyphen has no special meaning.
    EXPECT_EQ(EscapeRegexText("plain text_1/-"), "plain text_1/-");
    for (const char* typed : {".^$|()[]{}*+?\\", "a.b", "x(y", "[z]"}) {
        ComponentFreeText text(typed);
        // The typed text stands between other characters, so this also checks that a match may lie
        // anywhere in the text and need not cover it all.
        EXPECT_TRUE(text.Matches(std::string("<") + typed + ">")) << typed;
    }
    EXPECT_FALSE(ComponentFreeText("a.b").Matches("axb"));
    EXPECT_EQ(
        ClassFilterModes(),
        (std::map<int, std::string>{{ComponentModeExactlyTheSame, "Exactly the Same"},
                                    {ComponentModeSameMajorGroup, "Include Sub Classes in Same Major Group"},
                                    {ComponentModeAllSubClasses, "Include All Sub Classes"}}));
}

TEST_F(ComponentTreeRebuildTest, TheModelIsWalkedOncePerLoad) {
    const ComponentClassSet classes = Classes({"KivSeg"});
    Rebuild(classes, 1);
    Rebuild(classes, 0);
    // The two rebuilds differ in mode but have the same load number. The cached list holds the
    // model's folders and not the filtered result, so one walk serves both.
    EXPECT_EQ(cache.GetWalkCount(), 1);
    ComponentTreeQuery query;
    query.mainFolder = main;
    query.loadState = WorkerProtocol::Loaded;
    query.loadCount = 2; // a new load began
    query.classes = &classes;
    query.majorGroups = &MajorGroupClasses();
    query.cache = &cache;
    RebuildComponentTree(query);
    // The load number went from 1 to 2, which makes the cached list stale: one walk more.
    EXPECT_EQ(cache.GetWalkCount(), 2);
    // No model: the list goes, and the next loaded rebuild walks again.
    query.loadState = WorkerProtocol::NoModel;
    EXPECT_EQ(Shape(RebuildComponentTree(query)), NotLoaded);
    query.loadState = WorkerProtocol::Loaded;
    RebuildComponentTree(query);
    // The load number is still 2, yet the count goes from 2 to 3, because the rebuild without a
    // model dropped the list.
    EXPECT_EQ(cache.GetWalkCount(), 3);
    // The walk: every folder once, the main folder first.
    const std::vector<KivFolder*> folders = WalkModelFolders(*main);
    // front() needs at least one element, so an empty walk must stop the test here.
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), main);
    // A set drops repeated pointers, so equal sizes mean that no folder was visited twice.
    EXPECT_EQ(std::set<KivFolder*>(folders.begin(), folders.end()).size(), folders.size());
}

} // namespace
