// The surface drawing classes as the language registers them: base, kind and title, their
// members with demand, moment and default, the deprecated switch, and the "Export surface"
// operation with its arguments after the folder's operations.

#include "KivModelLib/tests/DriverTestSupport.h"
#include "KivModelLib/tests/surfaces/SurfaceDrawingFixtures.h"

#include "KivModelLib/surfaces/KivDrawSTL.h"
#include "KivModelLib/surfaces/KivDrawSurf.h"
#include "KivModelLib/surfaces/KivFunSurface.h"
#include "KivModelLib/surfaces/KivSurfFile.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/ProgramArgOption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares what the surface drawing classes register, and what a loaded model reports for them,
// with values written out here. The first test looks descriptors up by name and loads no model.
// The other two write the mesh fixtures into the test folder and only then load a model text,
// because the drawings in it name cube_binary.stl. Members are then reached by paths below Main,
// such as F.S.RGB, so a changed default, demand or operation has to be changed here too.
class DrawSurfaceClassTest : public drivertest::DriverAppTest {};

TEST_F(DrawSurfaceClassTest, TheDrawingsAreRegisteredWithTheirBasesAndTitles) {
    const struct Row {
        const char* name;
        const char* base;
        const char* title;
    } rows[] = {
        {"KivDrawSurf", "KivDrawObjectRigidFormatted", "Surface Drawing"},
        {"KivDrawSurfDynShape", "KivDrawSurf", "Surface Drawing"},
        {"KivDrawSTL", "KivDrawObjectRigidFormatted", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        // The checks below dereference the descriptor, so an unknown name has to end the test
        // here; the rows after it are then not looked at.
        ASSERT_NE(descriptor, nullptr);
        ExpectDescriptor(*descriptor, row.name, KivClassKind::Creatable, row.base, row.title);
        EXPECT_NE(descriptor->GetScriptFactory(), nullptr);
    }
}

TEST_F(DrawSurfaceClassTest, TheMembersHaveTheirDemandsMomentsAndDefaults) {
    surfdraw::WriteFixtures(folder);
    const auto failure = LoadText("Main = { KivFixedRefFrame F = {\n"
                                  "  KivDrawSurf S = { FileName = \"cube_binary.stl\"; };\n"
                                  "  KivDrawSurfDynShape D = { FileName = \"cube_binary.stl\"; };\n"
                                  "  KivDrawSTL T = { FileName = \"cube_binary.stl\"; }; }; };\n");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    auto& surface = Get<KivDrawSurf>("F.S");
    // The member pointers point into the loaded drawing, so this table may be used only while that
    // model is open. The vertices function is the one row that an initialisation is denied to, and
    // its moment is accordingly not defined.
    const struct Member {
        KivObject* member;
        InitDemand demand;
        EvalMoment moment;
    } members[] = {
        {&surface.GetFileNameMember(), InitDemand::Obligatory, EvalMoment::Const},
        {&surface.GetRelPosMember(), InitDemand::Optional, EvalMoment::RuntimeVar},
        {&surface.GetRelRotMatMember(), InitDemand::Optional, EvalMoment::RuntimeVar},
        {&surface.GetDynUpdateOnOff(), InitDemand::Optional, EvalMoment::Const},
        {&surface.GetVerticesFunction(), InitDemand::Denied, EvalMoment::NotDefined},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(std::string(m.member->GetName().GetView()));
        EXPECT_EQ(m.member->GetMemberSpec().GetInitDemand(), m.demand);
        EXPECT_EQ(m.member->GetMemberSpec().GetEvalMoment(), m.moment);
    }
    // The paths start below Main, and the vectors are compared without a tolerance, so a default
    // has to be the same double as the literal. The nine numbers of RelRotMat are the unit matrix.
    EXPECT_EQ(Numbers("F.S.RelPos"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(Numbers("F.S.RelRotMat"), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(Numbers("F.S.RGB"), (std::vector<double>{0.65, 0.65, 0.65}));
    EXPECT_EQ(Numbers("F.D.RGB"), (std::vector<double>{0.65, 0.65, 0.65}));
    EXPECT_EQ(Numbers("F.S.ScaleXYZ"), (std::vector<double>{1, 1, 1}));
    EXPECT_FALSE(surface.GetDynUpdateOnOff().IsOn());
    EXPECT_EQ(surface.GetDynUpdateOnOff().GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
    EXPECT_EQ(
        surface.GetDynUpdateOnOff().GetMemberSpec().GetNote(),
        "DynUpdateOnOff is deprecated. Dynamic shape updating is no longer available in KivDrawSurf. Please "
        "use KivDrawSurfDynShape.");
    auto& dynamic = Get<KivDrawSurfDynShape>("F.D");
    EXPECT_EQ(dynamic.GetUpdDynShape().GetMemberSpec().GetEvalMoment(), EvalMoment::RuntimeVar);
    EXPECT_EQ(dynamic.GetUpdDynShape().GetMemberSpec().GetAccess(), AccessLevel::System);
    // Both classes answer the same question, as KivDrawSurfDynShape derives from KivDrawSurf; the
    // answer has to differ between the two objects of one model.
    EXPECT_TRUE(dynamic.IsDynamicMode());
    EXPECT_FALSE(surface.IsDynamicMode());
    auto& stl = Get<KivDrawSTL>("F.T");
    EXPECT_EQ(stl.GetFileNameMember().GetMemberSpec().GetInitDemand(), InitDemand::Obligatory);
    EXPECT_EQ(Numbers("F.T.RelRotMat"), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(DrawSurfaceClassTest, ExportSurfaceFollowsTheFolderOperationsWithItsThreeArguments) {
    surfdraw::WriteFixtures(folder);
    const auto failure = LoadText("Main = { KivFixedRefFrame F = {\n"
                                  "  KivDrawSurf S = { FileName = \"cube_binary.stl\"; }; }; };\n");
    ASSERT_FALSE(failure.has_value()) << failure->ToString();
    AClassOperations* operations = Get<KivDrawSurf>("F.S").GetClassOperations();
    // The qualified call bypasses virtual dispatch and gets the list of KivFolder itself, even
    // though F is a frame whose class could answer with a longer one. Without the qualification
    // the count below could compare against the wrong list.
    AClassOperations* folderOperations = Get<KivFolder>("F").KivFolder::GetClassOperations();
    ASSERT_EQ(operations->GetCount(), folderOperations->GetCount() + 1);
    // The equality above makes the count at least 1, so this index is valid even if the folder had
    // no operations.
    const ClassOperationEntry* last = operations->GetAt(operations->GetCount() - 1);
    EXPECT_EQ(std::string(last->name->GetView()), "Export surface");
    const std::span<const ArgumentSpec> arguments = last->GetArguments();
    // The loop below indexes three entries, so a shorter list has to stop the test before it.
    ASSERT_EQ(arguments.size(), 3u);
    // A row is one argument, a column its short name, long name and value hint; row 1 with
    // types[1] describes the real number "scale" with the hint 1.0.
    const char* names[3][3] = {
        {"f", "file", "stl-file"}, {"s", "scale", "1.0"}, {"r", "reference", "global"}};
    const std::int32_t types[3] = {ProgramArgOption::Text, ProgramArgOption::Real, ProgramArgOption::Text};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(arguments[i].shortName.GetView()), names[i][0]);
        EXPECT_EQ(std::string(arguments[i].longName.GetView()), names[i][1]);
        EXPECT_EQ(std::string(arguments[i].valueHint.GetView()), names[i][2]);
        EXPECT_EQ(arguments[i].type, types[i]);
    }
}

} // namespace
