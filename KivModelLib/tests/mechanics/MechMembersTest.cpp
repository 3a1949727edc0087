// The members that frames, nodes, segments and their drawings declare: names, classes,
// demands, evaluation moments and documentation.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/mechanics/KivDrawSeg.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/MemberDocTable.h"

#include <string>

namespace {

// Adds nothing to its base; it gives the tests here a suite name of their own.
class MechMembersTest : public mechtest::MechAppTest {};

// Runs a table of members against one loaded model. Each member is found as an object by its path,
// its class and declaration are compared, and its name is then searched for in the documentation
// of the class given in the row.
TEST_F(MechMembersTest, DeclaredMembersAndTheirDocumentation) {
    ASSERT_FALSE(Load(CopyFixture("drawings.kiv")).has_value()) << log.Text();
    // What one declared member should look like when reached through a particular owner.
    struct Member {
        const char* owner; // the object, below Main
        const char* name;
        // The member's own class, not that of its owner.
        const char* className;
        InitDemand demand;
        EvalMoment moment;
        // The class whose documentation table has the entry, which can be a base of the owner's
        // class: S takes Mass from KivSeg, Axes from KivMovingRefFrame and t from KivMechObject.
        const char* documentedBy;
    };
    // The same name can be declared differently from class to class. Axes is optional and a
    // DesignVar on the fixed frame G, but denied and a PosVar on the node G.N and the segment S,
    // where Axes0 and ARel are the optional matrices instead.
    const Member members[] = {
        {"S", "t", "KivVar", InitDemand::Denied, EvalMoment::TimeVar, "KivMechObject"},
        {"G", "viewRefFrame", "KivDrawRefFrame", InitDemand::Optional, EvalMoment::Const, "KivRefFrame"},
        {"G", "viewNodes", "KivDrawRefFrameNodes", InitDemand::Optional, EvalMoment::Const, "KivRefFrame"},
        {"G", "Origin", "KivVec3", InitDemand::Optional, EvalMoment::DesignVar, "KivFixedRefFrame"},
        {"G", "Axes", "KivMat33", InitDemand::Optional, EvalMoment::DesignVar, "KivFixedRefFrame"},
        {"G.N", "r", "KivVec3", InitDemand::Denied, EvalMoment::PosVar, "KivPositionedRefFrame"},
        {"G.N", "rDot", "KivVec3", InitDemand::Denied, EvalMoment::VelVar, "KivPositionedRefFrame"},
        {"G.N", "rDDot", "KivVec3", InitDemand::Denied, EvalMoment::AccVar, "KivPositionedRefFrame"},
        {"G.N", "sRel", "KivVec3", InitDemand::Optional, EvalMoment::DesignVar, "KivRefNode"},
        {"G.N", "ARel", "KivMat33", InitDemand::Optional, EvalMoment::DesignVar, "KivRefNode"},
        {"G.N", "Axes", "KivMat33", InitDemand::Denied, EvalMoment::PosVar, "KivRefNode"},
        {"S", "Axes", "KivMat33", InitDemand::Denied, EvalMoment::PosVar, "KivMovingRefFrame"},
        {"S", "omega", "KivVec3", InitDemand::Denied, EvalMoment::VelVar, "KivMovingRefFrame"},
        {"S", "omegaDot", "KivVec3", InitDemand::Denied, EvalMoment::AccVar, "KivMovingRefFrame"},
        {"S", "r0", "KivVec3", InitDemand::Optional, EvalMoment::DesignVar, "KivSeg"},
        {"S", "rDot0", "KivVec3", InitDemand::Optional, EvalMoment::DesignVar, "KivSeg"},
        {"S", "Axes0", "KivMat33", InitDemand::Optional, EvalMoment::DesignVar, "KivSeg"},
        {"S", "omega0", "KivVec3", InitDemand::Optional, EvalMoment::DesignVar, "KivSeg"},
        {"S", "Mass", "KivVar", InitDemand::Obligatory, EvalMoment::DesignVar, "KivSeg"},
        {"S", "Jii", "KivVec3", InitDemand::Obligatory, EvalMoment::DesignVar, "KivSeg"},
        {"S", "Jij", "KivVec3", InitDemand::Optional, EvalMoment::DesignVar, "KivSeg"},
        {"S", "sCoM", "KivVec3", InitDemand::Optional, EvalMoment::DesignVar, "KivSeg"},
        {"S", "JaboutCoMOnOff", "KivSwitchVar", InitDemand::Optional, EvalMoment::Const, "KivSeg"},
        {"S", "Jmatrix", "KivMat33", InitDemand::Denied, EvalMoment::DesignVar, "KivSeg"},
        {"S", "Ekin", "KivVar", InitDemand::Denied, EvalMoment::OutputVar, "KivSeg"},
        {"S", "Epot", "KivVar", InitDemand::Denied, EvalMoment::OutputVar, "KivSeg"},
        {"S", "viewInertia", "KivDrawSegInertia", InitDemand::Optional, EvalMoment::Const, "KivSeg"},
        {"Flat.Draw", "NodesVisible", "KivSwitchVar", InitDemand::Optional, EvalMoment::Const, "KivDrawSeg"},
        {"Flat.Draw", "InertiaScale", "KivVar", InitDemand::Optional, EvalMoment::Const, "KivDrawSeg"},
        {"S.viewInertia", "InertiaScale", "KivVar", InitDemand::Optional, EvalMoment::Const,
         "KivDrawSegInertia"},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(std::string(m.owner) + "." + m.name);
        // Owner and name are joined with a dot, so owners may be nested: "S.viewInertia" and
        // "InertiaScale" give S.viewInertia.InertiaScale.
        KivObject* member = Find((std::string(m.owner) + "." + m.name).c_str());
        // Stops the test at the first member that cannot be found, because the checks below
        // dereference it.
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->GetDynamicRuntimeClass()->GetClassName(), m.className);
        // The specification is read from the member object itself, so it reflects the declaration
        // that applies to this owner.
        EXPECT_EQ(member->GetMemberSpec().GetInitDemand(), m.demand);
        EXPECT_EQ(member->GetMemberSpec().GetEvalMoment(), m.moment);
        // Normal for every row, hence a constant here and not a column of the table.
        EXPECT_EQ(member->GetMemberSpec().GetAccess(), AccessLevel::Normal);
        // Starts as false for each member, so an empty documentation table, whose loop never runs,
        // counts as undocumented and fails.
        bool documented = false;
        const MemberDocTable& table = GetMemberDocTable(m.documentedBy);
        // Scans all entries and keeps a match once found; later entries with other names cannot
        // reset it.
        for (int i = 0; i < table.count; ++i)
            documented = documented || table.entries[i].GetName() == m.name;
        EXPECT_TRUE(documented);
    }
}

} // namespace
