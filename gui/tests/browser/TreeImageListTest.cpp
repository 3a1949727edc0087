// The trees' shared image list: its strips and icon sizes at two resolutions, and the icon each
// kind of object gets, over the objects of a loaded model and objects of every class that decides
// an icon.

#include "gui/browser/TreeImageList.h"

#include "gui/browser/TreeElement.h"

#include "gui/tests/GuiTestSupport.h"

#include "KivStd/scene/KivObjectLayer.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// What every icon of a list looks like: its size at the resolution.
void ExpectIcons(const TreeImageList& list, QSize size) {
    ASSERT_EQ(list.GetImageCount(), 117);
    for (int index = 0; index < list.GetImageCount(); ++index) {
        SCOPED_TRACE(index);
        const QIcon& icon = list.GetIcon(index);
        ASSERT_FALSE(icon.isNull());
        ASSERT_EQ(icon.availableSizes().size(), 1);
        EXPECT_EQ(icon.availableSizes().front(), size);
    }
    EXPECT_TRUE(list.GetIcon(117).isNull());
    EXPECT_TRUE(list.GetIcon(-1).isNull());
}

class TreeImageListTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        static int argc = 1;
        static char name[] = "gui_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        CreateTreeImageList(list, DpiPair{96, 96});
    }
    void TearDown() override {
        loose.clear();
        qt.reset();
        guitest::GuiTest::TearDown();
    }

    // A root folder of the test, outside every model.
    KivFolder* Root(const char* name) {
        loose.push_back(guitest::MakeDataFolder(name));
        return loose.back().get();
    }
    // A new member of `owner` stamped with the class named `className`.
    template <typename T> T* Stamped(KivFolder* owner, const char* name, const char* className) {
        auto* member = guitest::Make<T>(owner, name);
        const ALibraryRegistry& registry = ALibraryRegistry::Instance();
        const KivRuntimeClass* descriptor = registry.FindDeclarable(className);
        if (descriptor == nullptr)
            descriptor = registry.FindHidden(className);
        EXPECT_NE(descriptor, nullptr) << className;
        member->SetRuntimeClass(descriptor);
        return member;
    }

    std::unique_ptr<QApplication> qt;
    TreeImageList list;
    std::vector<std::unique_ptr<KivFolder>> loose;
};

TEST_F(TreeImageListTest, StripsFollowEachOtherAtTheScreensResolution) {
    // Folders 7 icons, operations 12, values 14, project items 18, model objects 66; the offsets
    // in the order folders, values, operations, project items, model objects.
    ExpectIcons(list, QSize(16, 13));
    EXPECT_EQ(list.GetOffsets(), (std::array<int, 5>{0, 19, 7, 33, 51}));
    EXPECT_EQ(list.GetIconSize(), (DpiSize{16, 13}));

    TreeImageList larger;
    CreateTreeImageList(larger, DpiPair{120, 120});
    ExpectIcons(larger, QSize(20, 16));
    EXPECT_EQ(larger.GetOffsets(), (std::array<int, 5>{0, 19, 7, 33, 51}));
    EXPECT_EQ(larger.GetIconSize(), (DpiSize{20, 16}));

    // Filling again starts from an empty list.
    CreateTreeImageList(larger, DpiPair{96, 96});
    ExpectIcons(larger, QSize(16, 13));

    // Magenta is transparent: the corner of every icon is background.
    const QImage corner = list.GetIcon(51).pixmap(QSize(16, 13)).toImage();
    EXPECT_EQ(qAlpha(corner.pixel(0, 0)), 0);

    // The shared list is one list, made for the offscreen screen (96 dots per inch).
    TreeImageList& shared = GetSharedTreeImageList();
    EXPECT_EQ(&shared, &GetTreeImageList());
    ExpectIcons(shared, QSize(16, 13));
}

TEST_F(TreeImageListTest, IconsFollowTheClassOfWhatTheItemShows) {
    ASSERT_FALSE(
        LoadModelText(filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "pendulum10.kiv")));
    KivMainFolder& main = KivlangApp::GetApp()->GetMainFolder();
    const int F = list.GetFolderOffset(), O = list.GetOperationOffset(), V = list.GetValueOffset(),
              P = list.GetProjectOffset(), M = list.GetModelObjectOffset();

    // Objects of every class that decides a folder's icon, each a plain folder stamped with the
    // class, in the order the classes are tested; then subclasses that must take their own row
    // before that of a base listed further down.
    KivFolder* classes = Root("Classes");
    struct ClassCase {
        const char* className;
        int expected;
    };
    const ClassCase classCases[] = {
        {"KivOperation", O + 1},
        {"KivFunction", O + 3},
        {"KivMonoFunction", O + 3},
        {"KivStudy", O + 5},
        {"KivOutputFolderBase", O + 5},
        {"KivProject", P + 13},
        {"KivProjectTaskFolder", P + 5},
        {"KivProjectModelViewFolder", P + 3},
        {"KivProjectTaskLoadModel", P + 10},
        {"KivProjectTaskOperation", P + 8},
        {"KivProjectModelViewDefinition", P + 7},
        {"KivProjectFiles", P + 15},
        {"KivProjectAutos", P + 14},
        {"KivProjectOutputFolder", P + 16},
        {"KivProjectChart", P + 17},
        {"KivMuscle", M + 0},
        {"KivSeg", M + 9},
        {"KivRefFrame", M + 6},
        {"KivKinEq", M + 15},
        {"KivJoint", M + 3},
        {"KivRecruitedForce", M + 51},
        {"KivLigament", M + 60},
        {"KivForceSurfaceContact", M + 24},
        {"KivAppliedForce", M + 57},
        {"KivReacForce", M + 54},
        {"KivForceBase", M + 24},
        {"KivInputBVH", M + 36},
        {"KivInputC3D", M + 39},
        {"KivInputKIVDATA", M + 33},
        {"KivInputXML", M + 42},
        {"KivInputFile", M + 30},
        {"KivOutputGCD", M + 48},
        {"KivOutputFile", M + 45},
        // A muscle is also a recruited, applied and general force; a data file of a gait cycle
        // also an output file; a segment also a reference frame.
        {"KivGeneralMuscle", M + 0},
        {"KivSeg", M + 9},
        {"KivRevoluteJoint", M + 3},
        {"KivFixedRefFrame", M + 6},
        {"KivMechStudy", O + 5},
    };
    for (const ClassCase& row : classCases) {
        SCOPED_TRACE(row.className);
        const KivFolder* object = Stamped<KivFolder>(classes, row.className, row.className);
        EXPECT_EQ(list.GetTreeImageIndex(object), row.expected);
    }

    // Folders and references.
    KivFolder* plain = Root("Plain");
    KivFolder* components = Root("Components");
    auto* definition =
        new KivComponentDefinition(components, ACollectedStr::Collect("Definition"),
                                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    definition->SetRuntimeClass(KivComponentDefinition::GetRuntimeClass());
    KivFolder* deeper = Root("Deeper");
    KivFolder* inner = guitest::Make<KivFolder>(deeper, "Inner");
    auto* deep =
        new KivComponentDefinition(inner, ACollectedStr::Collect("Definition"),
                                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    deep->SetRuntimeClass(KivComponentDefinition::GetRuntimeClass());
    // A joint whose folder holds a component definition is a component folder first.
    auto* jointWithDefinition = Stamped<KivFolder>(classes, "JointWithDefinition", "KivRevoluteJoint");
    auto* jointDefinition =
        new KivComponentDefinition(jointWithDefinition, ACollectedStr::Collect("Definition"),
                                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    jointDefinition->SetRuntimeClass(KivComponentDefinition::GetRuntimeClass());
    KivFolder* references = Root("References");
    auto* unlinked =
        new KivRefObject(references, ACollectedStr::Collect("Unlinked"),
                         MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                         ALibraryRegistry::Instance().FindDeclarable("KivJoint"));
    unlinked->SetRuntimeClass(KivRefObject::GetRuntimeClass());
    auto* toPlain =
        new KivRefObject(references, ACollectedStr::Collect("ToPlain"),
                         MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    toPlain->SetRuntimeClass(KivRefObject::GetRuntimeClass());
    toPlain->SetTarget(plain);
    ASSERT_EQ(toPlain->GetTarget(), plain);

    // Values: by kind, whether stamped by a factory or known by their C++ type only.
    KivFolder* values = Root("Values");
    const KivObject* enumeration = guitest::Make<KivEnumVar>(values, "Placement");
    const KivObject* unstamped =
        new KivFloatVar(values, ACollectedStr::Collect("Unstamped"),
                        MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    const KivObject* output = Stamped<KivFloatVar>(values, "Output", "KivOutputFloat");

    struct ObjectCase {
        const char* what;
        const KivObject* object;
        int expected;
    };
    const auto find = [&main](const char* path) -> const KivObject* {
        const KivObject* found = main.FindByPath(std::string(path).substr(5));
        EXPECT_NE(found, nullptr) << path;
        return found;
    };
    const ObjectCase objectCases[] = {
        // The loaded model.
        {"Main", &main, F + 0},
        {"a segment", find("Main.Rod"), M + 9},
        {"a folder derived from KivJoint", find("Main.Hinge"), M + 3},
        {"a reference to it", find("Main.Study.Hinge"), M + 4},
        {"a reference to a segment", find("Main.Study.Rod"), M + 10},
        {"a fixed reference frame", find("Main.Ground"), M + 6},
        {"a node of a segment", find("Main.Rod.Top"), M + 6},
        {"a driver", find("Main.Drive"), M + 15},
        {"a study", find("Main.Study"), O + 5},
        {"an operation", find("Main.Study.Kinematics"), O + 1},
        {"a study's output folder", find("Main.Study.Output"), O + 5},
        {"a float", find("Main.Rod.Mass"), V + 5},
        {"an integer", find("Main.Study.nStep"), V + 8},
        // Made here.
        {"nothing", nullptr, F + 1},
        {"a plain folder", plain, F + 0},
        {"a component definition", definition, M + 63},
        {"a folder with a component definition", components, M + 63},
        {"a folder with one only deeper", deeper, F + 0},
        {"a joint with a component definition", jointWithDefinition, M + 63},
        {"an unlinked reference: its own class's icon plus 1", unlinked, 0 + 1},
        {"a reference to a plain folder", toPlain, F + 1},
        {"an output float", output, V + 6},
        {"a float known by its type only", unstamped, V + 5},
        {"an enumeration", enumeration, V + 4},
        {"a string", guitest::Make<KivStringVar>(values, "Text"), V + 7},
        {"a file", guitest::Make<KivFileVar>(values, "Path"), V + 9},
        {"a switch", Stamped<KivEnumVar>(values, "Switch", "KivSwitchVar"), V + 10},
        {"a switch of the standard library", Stamped<KivEnumVar>(values, "StdSwitch", "KivSwitch"), V + 10},
    };
    for (const ObjectCase& row : objectCases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(list.GetTreeImageIndex(row.object), row.expected);
    }

    // The shared list answers alike; a tree item by what it holds: a virtual-tree item by the
    // icons of its objects (one object's icon; none: 50).
    EXPECT_EQ(GetTreeImageIndex(find("Main.Study.Hinge")), M + 4);
    auto component = std::make_shared<VirtualTreeNode>();
    EXPECT_EQ(list.GetTreeImageIndex(TreeElement(component)), 50);
    component->info.objects = {const_cast<KivObject*>(find("Main.Rod"))};
    EXPECT_EQ(list.GetTreeImageIndex(TreeElement(component)), M + 9);
    EXPECT_EQ(list.GetTreeImageIndex(TreeElement(static_cast<VirtualTreeNode*>(nullptr))), F + 1);
    EXPECT_EQ(list.GetTreeImageIndex(TreeElement(const_cast<KivObject*>(find("Main.Rod")))), M + 9);
    EXPECT_EQ(list.GetTreeImageIndex(TreeElement()), F + 1);
}

} // namespace
