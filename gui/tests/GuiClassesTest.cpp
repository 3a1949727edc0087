// The descriptors of the desktop's window-state classes and of the settings roots and the GUI
// plug-in class beside them: their places in the class tree, their kinds and factories, the
// name sets the libraries file them in, and what a model may declare.

#include "gui/tests/GuiTestSupport.h"

#include "KivGUIPlugin/KivGUIPlugin.h"
#include "KivStd/values/KivStdSettingsRoot.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivClassTableRows.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivlangSettingsRoot.h"
#include "gui/ALibInitMFCEx.h"
#include "gui/browser/ZavuvGridViewData_1DScroll_SelMem.h"
#include "gui/guiClassTable.h"
#include "gui/kit/ZavuvGridViewData.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"
#include "gui/workspace/ZavuvClassVector.h"
#include "gui/workspace/ZavuvCompositeName.h"
#include "gui/workspace/ZavuvCompositeNameVector.h"
#include "gui/workspace/ZavuvFileVector.h"
#include "gui/workspace/ZavuvIntVector.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <algorithm>
#include <typeinfo>

namespace {

using guitest::GuiTest;

// Adds nothing to its base, from which the tests take the captured log and the application object;
// the name only groups them.
class GuiClassesTest : public GuiTest {};

// Keeps the order of the input, so a comparison with an expected list checks the sequence as well
// as the contents. The pointers must not be null.
std::vector<std::string> NamesOf(const std::vector<const KivRuntimeClass*>& classes) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* c : classes)
        names.push_back(c->GetClassName());
    return names;
}

// The six classes of the desktop library's class list, in its order.
const std::vector<std::string> kListed = {"ZavuvFileVector",          "ZavuvCompositeName",
                                          "ZavuvCompositeNameVector", "ZavuvClassVector",
                                          "ZavuvIntVector",           "ZavuvStringVector"};

} // namespace

// Walks the accessors and compares each descriptor with the table row of the same name, then
// compares the collected names with a written list. The loop alone would not notice a class that
// had dropped out of the accessors; the list does.
TEST_F(GuiClassesTest, TheDescriptorsAgreeWithTheirRowsOfTheClassTable) {
    std::vector<std::string> names;
    for (const KivClassAccessor& accessor : GetguiClassAccessors()) {
        const std::string name(accessor.className);
        names.push_back(name);
        const auto rows = GetKivClassTableRows();
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const KivClassTableRow& r) { return r.name == name; });
        // Asserted rather than expected, because the checks below read through the row, and the
        // end iterator must not be dereferenced.
        ASSERT_NE(row, rows.end()) << name;
        const KivRuntimeClass* descriptor = accessor.getter();
        EXPECT_EQ(descriptor->GetClassName(), name);
        EXPECT_EQ(descriptor->GetKind(), row->kind) << name;
        EXPECT_EQ(descriptor->GetDescription(), "") << name;
        EXPECT_FALSE(descriptor->IsExcludedFromClassLists()) << name;
        EXPECT_EQ(descriptor->GetBaseClass()->GetClassName(), row->parent) << name;
        EXPECT_EQ(descriptor->GetScriptFactory(), nullptr) << name;
        // The row only says whether there is an internal factory, so its presence is compared and
        // not which function it is.
        EXPECT_EQ(descriptor->GetInternalFactory() != nullptr, row->factory) << name;
        EXPECT_EQ(descriptor->GetReferenceFactory(), nullptr) << name;
    }
    // Sorting makes the check independent of the order of the accessors. The list below must stand
    // in byte order, where capitals come before the underscore and that before small letters:
    // ZavuvSettingsWorkspace precedes ZavuvSettings_Environment because 'W' is 87 and '_' is 95.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CChartSerieGridViewData",
                                               "CFilePreviewViewData",
                                               "CModelTreeViewAbstractData",
                                               "KivWinGUISettingsRoot",
                                               "KivWorkspaceGlobalRoot",
                                               "ZavuvChart",
                                               "ZavuvChartExport",
                                               "ZavuvChartTextExport",
                                               "ZavuvClassVector",
                                               "ZavuvCompositeName",
                                               "ZavuvCompositeNameVector",
                                               "ZavuvFileTreeData",
                                               "ZavuvFileVector",
                                               "ZavuvGlobalFunctionsViewData",
                                               "ZavuvGlobalsViewData",
                                               "ZavuvGridViewData_1DScroll",
                                               "ZavuvGridViewData_2DScroll",
                                               "ZavuvIntVector",
                                               "ZavuvModelViewData",
                                               "ZavuvModelViewProperties",
                                               "ZavuvNameVector",
                                               "ZavuvSettingsClass_template_inserter",
                                               "ZavuvSettingsEditor",
                                               "ZavuvSettingsFind_In_Files_Dialog",
                                               "ZavuvSettingsGUI_Properties_View",
                                               "ZavuvSettingsKivChart_AxisSetting",
                                               "ZavuvSettingsKivChart_Data_View",
                                               "ZavuvSettingsKivChart_View",
                                               "ZavuvSettingsKivChart_graph",
                                               "ZavuvSettingsKivano_Assistant",
                                               "ZavuvSettingsModelView",
                                               "ZavuvSettingsModel_Browser",
                                               "ZavuvSettingsOutput_View",
                                               "ZavuvSettingsTemplatesData",
                                               "ZavuvSettingsWorkspace",
                                               "ZavuvSettings_Environment",
                                               "ZavuvStringVector"}));
}

TEST_F(GuiClassesTest, TheNameListsStandDeepestInTheClassTree) {
    // The ancestors run from the root of the tree down to the direct base. These eight names are
    // common to the three classes tested, which are therefore siblings under ZavuvNameVector.
    const std::vector<std::string> chain = {
        "KivObjectGeneral", "KivObjectTreeElement", "KivObject",      "KivRealObject", "KivValue",
        "KivString",        "KivStringVector",      "ZavuvNameVector"};
    struct Row {
        const KivRuntimeClass* descriptor;
        const char* name;
    };
    const Row rows[] = {{ZavuvClassVector::GetRuntimeClass(), "ZavuvClassVector"},
                        {ZavuvCompositeNameVector::GetRuntimeClass(), "ZavuvCompositeNameVector"},
                        {ZavuvStringVector::GetRuntimeClass(), "ZavuvStringVector"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, since the class's own name is appended: GetAncestors ends
        // with the class itself.
        std::vector<std::string> expected = chain;
        expected.push_back(row.name);
        EXPECT_EQ(NamesOf(row.descriptor->GetAncestors()), expected);
        // The depth counts the steps from the root, not the entries: eight shared names and the
        // class's own make nine entries, so the class stands at depth 8. A class inserted into the
        // chain changes both this number and the list above.
        EXPECT_EQ(row.descriptor->GetDepth(), 8);
    }
}

// Asks each pair in one direction, descriptor first and supposed base second. The true rows cover
// direct bases and more distant ones, such as ZavuvStringVector reaching KivString by way of
// ZavuvNameVector and KivStringVector.
TEST_F(GuiClassesTest, IsDerivedFromFollowsTheRegisteredBases) {
    struct Row {
        const KivRuntimeClass* descriptor;
        const KivRuntimeClass* other;
        bool expected;
    };
    // The two false rows guard against an answer that is too generous: ZavuvIntVector belongs to
    // the integer branch and not to KivString's, and ZavuvClassVector and ZavuvStringVector share
    // a base without either deriving from the other.
    const Row rows[] = {
        {ZavuvStringVector::GetRuntimeClass(), ZavuvNameVector::GetRuntimeClass(), true},
        {ZavuvStringVector::GetRuntimeClass(), KivStringVector::GetRuntimeClass(), true},
        {ZavuvStringVector::GetRuntimeClass(), KivString::GetRuntimeClass(), true},
        {ZavuvIntVector::GetRuntimeClass(), KivIntArray::GetRuntimeClass(), true},
        {ZavuvIntVector::GetRuntimeClass(), KivInt::GetRuntimeClass(), true},
        {ZavuvIntVector::GetRuntimeClass(), KivString::GetRuntimeClass(), false},
        {ZavuvCompositeName::GetRuntimeClass(), KivStringVar::GetRuntimeClass(), true},
        {KivStdSettingsRoot::GetRuntimeClass(), KivlangSettingsRoot::GetRuntimeClass(), true},
        {KivStdSettingsRoot::GetRuntimeClass(), KivFolder::GetRuntimeClass(), true},
        {ZavuvFileVector::GetRuntimeClass(), KivFolder::GetRuntimeClass(), true},
        {ZavuvClassVector::GetRuntimeClass(), ZavuvStringVector::GetRuntimeClass(), false},
        {KivWorkspaceGlobalRoot::GetRuntimeClass(), KivGlobalBase::GetRuntimeClass(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.descriptor->GetClassName() + " / " + row.other->GetClassName());
        EXPECT_EQ(row.descriptor->IsDerivedFrom(row.other), row.expected);
    }
}

// Looks each class up by name in the three sets, creatable, abstract and hidden. A listed class
// must be found in the hidden set and in neither of the others; the classes in the second table
// must be in none.
TEST_F(GuiClassesTest, TheLibrariesFileTheClassesOnceInTheirNameSets) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_EQ(registry.FindCreatable("KivGUIPlugin"), KivGUIPlugin::GetRuntimeClass());
    for (const std::string& name : kListed) {
        SCOPED_TRACE(name);
        const KivRuntimeClass* hidden = registry.FindHidden(name);
        ASSERT_NE(hidden, nullptr);
        EXPECT_EQ(hidden->GetKind(), KivClassKind::Hidden);
        EXPECT_EQ(hidden->GetScriptFactory(), nullptr);
        // An internal factory without a script factory is what sets these classes apart: the
        // program can create them through CreateInstance, while a model cannot declare them.
        EXPECT_NE(hidden->GetInternalFactory(), nullptr);
        EXPECT_EQ(hidden->GetReferenceFactory(), nullptr);
        EXPECT_EQ(registry.FindCreatable(name), nullptr);
        EXPECT_EQ(registry.FindAbstract(name), nullptr);
    }
    EXPECT_EQ(registry.FindHidden("KivStdSettingsRoot"), KivStdSettingsRoot::GetRuntimeClass());
    // The lookups above cannot tell whether a class was filed twice, so the log is searched for
    // the message instead; the whole log is printed if it turns up.
    EXPECT_EQ(log.Count("already registered"), 0) << log.Text();

    // Filed in no name set, found by type.
    struct Unfiled {
        const char* name;
        const KivRuntimeClass* descriptor;
        // A reference is enough here, since the objects typeid yields live until the program ends.
        const std::type_info& type;
    };
    const Unfiled unfiled[] = {
        {"KivlangSettingsRoot", KivlangSettingsRoot::GetRuntimeClass(), typeid(KivlangSettingsRoot)},
        {"ZavuvNameVector", ZavuvNameVector::GetRuntimeClass(), typeid(ZavuvNameVector)},
        {"KivWorkspaceGlobalRoot", KivWorkspaceGlobalRoot::GetRuntimeClass(), typeid(KivWorkspaceGlobalRoot)},
    };
    for (const Unfiled& u : unfiled) {
        SCOPED_TRACE(u.name);
        EXPECT_EQ(registry.FindCreatable(u.name), nullptr);
        EXPECT_EQ(registry.FindAbstract(u.name), nullptr);
        EXPECT_EQ(registry.FindHidden(u.name), nullptr);
        // The type lookup must give the very descriptor that GetRuntimeClass returns, although the
        // three lookups by name have just come back empty.
        EXPECT_EQ(KivRuntimeClass::FindByType(u.type), u.descriptor);
    }
    EXPECT_EQ(ZavuvNameVector::GetRuntimeClass()->GetKind(), KivClassKind::Unlisted);
    EXPECT_EQ(ZavuvNameVector::GetRuntimeClass()->GetBaseClass(), KivStringVector::GetRuntimeClass());
}

TEST_F(GuiClassesTest, TheOneWayGridsSelectionDataIsRegisteredAtStartUpByItsOwnUnitAlone) {
    // The start-up built it: asking for it files nothing new.
    const std::size_t filed = KivRuntimeClass::GetRegisteredClassCount();
    // The count is taken before this call, so a registration made here for the first time would
    // show as a difference of one.
    const KivRuntimeClass* descriptor = RegisterZavuvGridViewData_1DScroll_SelMem();
    EXPECT_EQ(KivRuntimeClass::GetRegisteredClassCount(), filed);
    ASSERT_NE(descriptor, nullptr);
    // A second call must return the same pointer: descriptors are compared by address throughout
    // these tests, so a second one for the same class would break such comparisons.
    EXPECT_EQ(RegisterZavuvGridViewData_1DScroll_SelMem(), descriptor);
    const std::string name = "ZavuvGridViewData_1DScroll_SelMem";
    EXPECT_EQ(descriptor->GetClassName(), name);
    EXPECT_EQ(descriptor->GetKind(), KivClassKind::Unlisted);
    EXPECT_EQ(descriptor->GetDescription(), "");
    EXPECT_EQ(descriptor->GetBaseClass(), ZavuvGridViewData_1DScroll::GetRuntimeClass());
    // Stated relative to the base, so that a change higher up in the class tree does not break
    // this test.
    EXPECT_EQ(descriptor->GetDepth(), ZavuvGridViewData_1DScroll::GetRuntimeClass()->GetDepth() + 1);
    EXPECT_TRUE(descriptor->IsDerivedFrom(ZavuvGridViewData_1DScroll::GetRuntimeClass()));
    EXPECT_EQ(descriptor->GetScriptFactory(), nullptr);
    EXPECT_EQ(descriptor->GetInternalFactory(), nullptr);
    EXPECT_EQ(descriptor->GetReferenceFactory(), nullptr);
    auto folder = guitest::MakeDataFolder("Pane");
    // With no factory of any kind there is nothing to build the object with, so the call must
    // answer null even though the folder, name and specification are given.
    EXPECT_EQ(
        descriptor->CreateInstance(folder.get(), ACollectedStr::Collect("Data"),
                                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)),
        nullptr);
    // In no name set, and not among the classes the table's generated unit registers; its row
    // names the unit that does.
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    EXPECT_EQ(registry.FindCreatable(name), nullptr);
    EXPECT_EQ(registry.FindAbstract(name), nullptr);
    EXPECT_EQ(registry.FindHidden(name), nullptr);
    for (const KivClassAccessor& accessor : GetguiClassAccessors())
        EXPECT_NE(accessor.className, name);
    const auto rows = GetKivClassTableRows();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const KivClassTableRow& r) { return r.name == name; });
    // The row must exist although the loop above found no accessor of that name; the assertion
    // also protects the read of its header.
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->header, "gui/browser/ZavuvGridViewData_1DScroll_SelMem.cpp");
}

// Loads one small model per row. The plug-in class is the one class here that the registry lists
// as creatable; the refused ones are hidden or in no name set, and both kinds must give the same
// message.
TEST_F(GuiClassesTest, AModelMayDeclareOnlyTheGuiPluginClass) {
    struct Row {
        const char* declaration;
        const char* refusal; // null: the model loads
    };
    const Row rows[] = {
        {"KivGUIPlugin P = { DisplayName = \"p\"; ToolTip = \"t\"; };", nullptr},
        {"ZavuvStringVector S = {\"a\"};", "Class name expected"},
        {"KivStdSettingsRoot R = {};", "Class name expected"},
        {"ZavuvNameVector N = {\"a\"};", "Class name expected"},
        {"ZavuvFileVector F = {};", "Class name expected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.declaration);
        // Wraps the declaration in a Main folder, so the last row becomes "Main = {", then "
        // ZavuvFileVector F = {};", then "};". The result is empty when the model loads and holds
        // the failure otherwise.
        const auto failure = LoadModelText(std::string("Main = {\n  ") + row.declaration + "\n};\n");
        if (row.refusal == nullptr) {
            // The text after the check is evaluated only when the check fails, which is when a
            // failure exists, so the empty result is never read.
            EXPECT_FALSE(failure.has_value()) << failure->ToString();
        } else {
            ASSERT_TRUE(failure.has_value());
            // Searches for the phrase within the message, so that whatever else the message says
            // may change without breaking the test.
            EXPECT_NE(failure->ToString().find(row.refusal), std::string::npos) << failure->ToString();
        }
        // Closes the model after each row, loaded or refused, so that the next row does not start
        // with the previous one's model.
        app->CloseModel(nullptr);
    }
}

// Creates each listed class in one shared folder and then tries three classes that must be
// refused. The folder's member count shows that refusals leave nothing behind.
TEST_F(GuiClassesTest, CreateInstanceMakesTheWindowStateClassesOnly) {
    auto folder = guitest::MakeDataFolder("Pane");
    const MemberSpec spec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal);
    for (const std::string& name : kListed) {
        SCOPED_TRACE(name);
        const KivRuntimeClass* descriptor = ALibraryRegistry::Instance().FindHidden(name);
        ASSERT_NE(descriptor, nullptr);
        KivObject* object = descriptor->CreateInstance(folder.get(), ACollectedStr::Collect(name), spec);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetDynamicRuntimeClass(), descriptor);
        // The new object must already be the folder's last member when the call returns; the test
        // adds nothing itself.
        EXPECT_EQ(folder->GetMembers().back(), object);
        // The same descriptor must refuse CreateObject, having no script factory. The different
        // name keeps this refusal from being put down to a clash with the member just created.
        EXPECT_EQ(descriptor->CreateObject(folder.get(), ACollectedStr::Collect("Other"), spec), nullptr);
    }
    // Six members for six names: had any CreateObject call above added its "Other" member before
    // returning null, the count would be higher.
    EXPECT_EQ(folder->GetMembers().size(), kListed.size());
    for (const KivRuntimeClass* descriptor :
         {KivlangSettingsRoot::GetRuntimeClass(), KivStdSettingsRoot::GetRuntimeClass(),
          ZavuvNameVector::GetRuntimeClass()}) {
        SCOPED_TRACE(descriptor->GetClassName());
        EXPECT_EQ(descriptor->CreateInstance(folder.get(), ACollectedStr::Collect("None"), spec), nullptr);
    }
    // Still six after three refused calls, so a failed CreateInstance must not leave a partly made
    // member in the folder.
    EXPECT_EQ(folder->GetMembers().size(), kListed.size());
}

TEST_F(GuiClassesTest, TheLibraryListsItsSixClassesAndNothingElse) {
    // A separate object, filled by the calls below, so that its lists can be checked apart from
    // those of the library the registry holds.
    ALibInitMFCEx library;
    library.RegisterClasses();
    library.RegisterMessages();
    EXPECT_EQ(NamesOf(library.GetClasses()), kListed);
    EXPECT_TRUE(library.GetMessageTypeGetters().empty());
    // Two different nonzero values, so that a self test which cleared, raised or swapped the
    // counters would be noticed.
    int runs = 3;
    int errors = 4;
    EXPECT_EQ(library.RunSelfTest("AnyTest", runs, errors), 0);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(errors, 4);
    // The registry holds the module's own object among its libraries, last.
    const auto& libraries = ALibraryRegistry::Instance().GetLibraries();
    ASSERT_FALSE(libraries.empty());
    // Compared by type and not by address, since the registry's object is a different one from the
    // local library above.
    EXPECT_NE(dynamic_cast<const ALibInitMFCEx*>(libraries.back().get()), nullptr);
}

TEST_F(GuiClassesTest, TheWindowStateRootHoldsItsTwelveConstants) {
    const KivWorkspaceGlobalRoot* root = KivWorkspaceGlobalRoot::GetInstance();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetName().GetView(), "Global");
    EXPECT_EQ(root->GetOwner(), nullptr);
    // The values are not unique across the list: they start again at 0 at Auto, Normalized and
    // KivlangFiles, giving groups of two, six and four constants. A constant is therefore
    // identified by its name, or by its value within its group.
    const std::pair<const char*, int> expected[] = {
        {"Auto", 0},         {"Out", 1},           {"Normalized", 0},    {"Maximized", 1},
        {"Minimized", 2},    {"Disabled", 3},      {"LeftMinimized", 4}, {"RightExpanded", 5},
        {"KivlangFiles", 0}, {"KivMacroFiles", 1}, {"TextFiles", 2},     {"AllFiles", 3}};
    // The sizes must agree before the loop, which indexes the states by the length of the expected
    // list.
    ASSERT_EQ(root->GetStates().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(root->GetStates()[i]->GetName().GetView(), expected[i].first);
        EXPECT_EQ(root->GetStates()[i]->GetValue(), expected[i].second);
        // Every constant belongs to the root, which itself has no owner.
        EXPECT_EQ(root->GetStates()[i]->GetOwner(), root);
    }
}

// A plain test without the fixture, because it has to see the state before the start and after the
// shutdown, and so makes both calls itself.
TEST(GuiModuleTest, TheWindowStateRootLivesFromStartUpToShutDown) {
    registrytest::LogCapture log;
    // Holds only if whichever test ran earlier in this process has shut Kivano down again.
    EXPECT_EQ(KivWorkspaceGlobalRoot::GetInstance(), nullptr);
    const KivanoModule modules[] = {KivlangModule(), KivStdModule(), KivModelLibModule(),
                                    KivGUIPluginModule(), GuiModule()};
    KivanoStartup(modules);
    EXPECT_NE(KivWorkspaceGlobalRoot::GetInstance(), nullptr);
    KivanoShutdown();
    // Shutdown must clear the instance as well, so code that may run outside a start has to expect
    // null here.
    EXPECT_EQ(KivWorkspaceGlobalRoot::GetInstance(), nullptr);
}
