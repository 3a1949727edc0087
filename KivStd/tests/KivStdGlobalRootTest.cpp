/*
 * Checks the Global root folder that start-up builds: its members and their order, lookup by name
 * and position, and the enumeration constants with their numbers and state lists. Tests of the
 * fixture start and shut down Kivano around each test, so nothing found in Global may be kept
 * beyond it. The last two tests work without the fixture because they control building and
 * destruction themselves. Constants must be destroyed before they can be built again, and many
 * checks compare addresses, since different states may share a number.
 */
#include "KivStd/KivStdGlobalRoot.h"

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/KivSystemValuesFolder.h"
#include "KivStd/styles/KivStyleEnums.h"
#include "KivStd/values/KivEnumConstants.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivTreeRoots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Kivano started with the language core and the standard library for the time of a test.
class KivStdGlobalRootTest : public testing::Test {
protected:
    // The root exists only after start-up, so it is fetched last. A fatal failure here makes
    // GoogleTest skip the test body, which is why the tests use global without checking it.
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        global = GetKivStdGlobalRoot();
        ASSERT_NE(global, nullptr);
    }
    // GoogleTest calls this even when SetUp fails, so the next test begins from a shut-down state.
    void TearDown() override { KivanoShutdown(); }

    KivObject* Find(const char* name) { return global->FindMemberByName(ACollectedStr::Collect(name)); }
    // Gives null both for an unknown name and for a member that is not an enumeration state, so
    // callers check the result before using it.
    KivEnumState* State(const char* name) { return dynamic_cast<KivEnumState*>(Find(name)); }

    KivStdGlobalRoot* global = nullptr;
};

// Fixes the access level at Normal, so comparing with GetMemberSpec covers the access level along
// with demand and moment.
MemberSpec MemberSpecOf(InitDemand demand, EvalMoment moment) {
    return MemberSpec(demand, moment, AccessLevel::Normal);
}

} // namespace

TEST_F(KivStdGlobalRootTest, GlobalHoldsItsConstantsTheSystemValuesAndThenTheEnumerationConstants) {
    EXPECT_EQ(global->GetName().GetView(), "Global");
    EXPECT_EQ(global->GetOwner(), nullptr);
    EXPECT_EQ(KivTreeRoots::GetGlobalRoot(), global);
    // The order matters, not just the set: positions in Global follow from it. Path is at 0 and x
    // at 19, which the lookup test expects, so a name inserted before x changes that number too.
    const std::vector<std::string> own = {"Path",
                                          "inf",
                                          "nan",
                                          "None",
                                          "pi",
                                          "Off",
                                          "On",
                                          "OutputFun",
                                          "ObjectiveFun",
                                          "EqualToZero",
                                          "LessThanZero",
                                          "GreaterThanZero",
                                          "NonPositive",
                                          "NonNegative",
                                          "Hard",
                                          "Soft",
                                          "ForceDep",
                                          "TransitionStart",
                                          "TransitionEnd",
                                          "x",
                                          "y",
                                          "z",
                                          "RotAxesAngles",
                                          "RotVector",
                                          "EulerParam",
                                          "PlanarAngles",
                                          "DirCosines",
                                          "CartesianCoord",
                                          "LineLineDistance",
                                          "SphericalCoord",
                                          "CylindricalCoord",
                                          "SPSolverFull",
                                          "SPSolverModes",
                                          "ConstantValue",
                                          "PiecewiseLinear",
                                          "Bezier",
                                          "Bspline",
                                          "LowPass",
                                          "HighPass",
                                          "BandPass",
                                          "BandStop",
                                          "OnCancel",
                                          "OnOK",
                                          "OnMouseDrag",
                                          "OnMouseRelease",
                                          "OriginTopLeft",
                                          "OriginTopRight",
                                          "OriginBottomLeft",
                                          "OriginBottomRight",
                                          "OriginCenter",
                                          "PriorityLow",
                                          "PriorityNormal",
                                          "PriorityHigh",
                                          "System"};
    std::vector<std::string> expected = own;
    // The enumeration constants follow the own members in the order of their table rows.
    for (const KivEnumConstantRow& row : GetKivEnumConstantRows())
        expected.emplace_back(row.name);
    // Pins the number of rows, so a constant added to the table must be counted here and in the
    // test that builds the constants in a folder of its own.
    ASSERT_EQ(expected.size(), own.size() + 85);
    // The built-in functions among them have tests of their own.
    std::vector<std::string> names;
    // Functions are skipped wherever they stand; the remaining members must still be in the
    // expected order.
    for (const KivObject* member : global->GetMembers())
        if (dynamic_cast<const KivFunction*>(member) == nullptr)
            names.emplace_back(member->GetName().GetView());
    EXPECT_EQ(names, expected);

    EXPECT_NE(dynamic_cast<KivObjectPtrNone*>(Find("None")), nullptr);
    EXPECT_EQ(Find("None")->GetMemberSpec(), MemberSpecOf(InitDemand::Denied, EvalMoment::SysConst));
    auto* pi = dynamic_cast<KivFloatVar*>(Find("pi"));
    ASSERT_NE(pi, nullptr);
    // Exact comparison is meant: these digits identify the double nearest to pi.
    EXPECT_EQ(pi->Data()[0], 3.141592653589793);
    EXPECT_EQ(pi->GetMemberSpec(), MemberSpecOf(InitDemand::Denied, EvalMoment::SysConst));
    // The member named System and the folder the accessor returns are one object.
    EXPECT_EQ(Find("System"), global->GetSystemValues());
    EXPECT_EQ(Find("System")->GetMemberSpec(), MemberSpecOf(InitDemand::Denied, EvalMoment::Const));
    EXPECT_EQ(Find("System")->GetDynamicRuntimeClass(), KivSystemValuesFolder::GetRuntimeClass());
    // The class documents its members and its switches' states.
    EXPECT_EQ(KivStdGlobalRoot::GetRuntimeClass()->FindMemberDocumentation("pi", KivMemberDocKind::Member),
              "Pi = 3.141592653589793238462...");
    // The kind chooses which documentation is searched. On is a member of Global, but its text as
    // a state belongs to the switch class.
    EXPECT_EQ(KivSwitch::GetRuntimeClass()->FindMemberDocumentation("On", KivMemberDocKind::EnumerationState),
              "On.");
    EXPECT_EQ(KivEnumLineStyle::GetRuntimeClass()->FindMemberDocumentation(
                  "LineStyleHidden", KivMemberDocKind::EnumerationState),
              "Hidden line.");
}

TEST_F(KivStdGlobalRootTest, NamedStatesHaveTheirNumbersAndStayDistinctWhenNumbersAgree) {
    struct Case {
        const char* name;
        std::int32_t value;
    };
    // Several numbers repeat on purpose: Soft, ForceDep and CylindricalCoord are all 8, while Off
    // and x are both 0. A number alone therefore does not identify a state.
    const Case cases[] = {{"Off", 0},
                          {"On", 1},
                          {"x", 0},
                          {"y", 1},
                          {"z", 2},
                          {"Soft", 8},
                          {"ForceDep", 8},
                          {"SPSolverModes", 3},
                          {"OnMouseDrag", 1001},
                          {"OnOK", 3},
                          {"PriorityHigh", 4},
                          {"CylindricalCoord", 8}};
    for (const Case& c : cases) {
        KivEnumState* state = State(c.name);
        ASSERT_NE(state, nullptr) << c.name;
        EXPECT_EQ(state->GetValue(), c.value) << c.name;
        EXPECT_EQ(state->GetMemberSpec(), MemberSpecOf(InitDemand::Denied, EvalMoment::Const)) << c.name;
    }
    // A switch holding Soft is not equal to one holding ForceDep.
    KivSwitch a(global, ACollectedStr::Collect("a"), MemberSpecOf(InitDemand::Optional, EvalMoment::Const));
    // Both switches join Global as locals. They are destroyed when the test body ends, before
    // TearDown shuts Kivano down.
    KivSwitch b(global, ACollectedStr::Collect("b"), MemberSpecOf(InitDemand::Optional, EvalMoment::Const));
    // An empty list of dimensions makes a scalar, whose single element 0 is written next, so this
    // has to come first.
    a.Data().SetDimensions(std::vector<std::int32_t>{});
    b.Data().SetDimensions(std::vector<std::int32_t>{});
    a.Data()[0] = State("Soft");
    b.Data()[0] = State("ForceDep");
    // Elements are pointers to states and are compared as such: both states have the number 8, yet
    // the values differ. Once b holds Soft as well, they are equal.
    EXPECT_FALSE(a.Data().IsEqual(b.Data()));
    b.Data()[0] = State("Soft");
    EXPECT_TRUE(a.Data().IsEqual(b.Data()));
}

TEST_F(KivStdGlobalRootTest, LookupsUseTheFirstPositionOfANameAndRefuseOtherNamesAtOnce) {
    EXPECT_EQ(global->GetGlobalIndex(ACollectedStr::Collect("Path")), 0);
    // Counted from 0 in the list of own members above: Path is 0, Off is 5, Soft is 15 and x is
    // 19.
    EXPECT_EQ(global->GetGlobalIndex(ACollectedStr::Collect("x")), 19);
    // A name that Global does not know has the position -1, and looking it up gives null.
    EXPECT_EQ(global->GetGlobalIndex(ACollectedStr::Collect("MyModelFolder")), -1);
    EXPECT_EQ(Find("MyModelFolder"), nullptr);
    KivEnumState* firstX = State("x");
    ASSERT_NE(firstX, nullptr);
    // A second global member named x: the name keeps pointing to the first.
    auto* secondX = new KivEnumState(global, ACollectedStr::Collect("x"), 7);
    // The newcomer is appended behind the existing members and does not take over the name.
    EXPECT_EQ(Find("x"), firstX);
    EXPECT_EQ(global->GetGlobalIndex(ACollectedStr::Collect("x")), 19);
    // When the first one leaves, the name is found by a search.
    delete firstX;
    // The deleted state has left Global, so position 19 now belongs to the member that followed
    // it. The lookup must notice this and go on to find the second x further back.
    EXPECT_EQ(Find("x"), secondX);
    // A constant found by its position after others moved up.
    EXPECT_EQ(Find("ODE_RK45dp"), KivEnumConstants::ODE_RK45dp());
}

TEST_F(KivStdGlobalRootTest, TheRootIsGlobalWhateverItsCreatorPasses) {
    // A folder offered as owner, to show that the new root does not join it.
    const auto owner = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"),
                                                   MemberSpecOf(InitDemand::Obligatory, EvalMoment::Const));
    // Owner, name and member spec all differ from what a root has, so each check below would fail
    // if the creator used what it is given.
    std::unique_ptr<KivObject> made(KivStdGlobalRoot::GetRuntimeClass()->CreateInstance(
        owner.get(), ACollectedStr::Collect("Other"),
        MemberSpecOf(InitDemand::Optional, EvalMoment::TimeVar)));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName().GetView(), "Global");
    // With no owner, the unique_ptr is the only one responsible for deleting this root.
    EXPECT_EQ(made->GetOwner(), nullptr);
    EXPECT_TRUE(owner->IsEmpty());
    EXPECT_EQ(made->GetMemberSpec(), MemberSpecOf(InitDemand::Obligatory, EvalMoment::Const));
}

TEST_F(KivStdGlobalRootTest, EnumerationConstantsAreTheGlobalMembersOfTheirNamesAndFillTheStateLists) {
    const auto rows = GetKivEnumConstantRows();
    const auto slots = GetKivEnumConstantSlots();
    // Rows and slots run in parallel: slot i holds the constant built from row i.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].name));
        KivEnumState* constant = slots[i];
        ASSERT_NE(constant, nullptr);
        // Lookup by name must lead to the very object in the slot, not to another member with the
        // same name.
        EXPECT_EQ(Find(std::string(rows[i].name).c_str()), constant);
        EXPECT_EQ(constant->GetValue(), rows[i].value);
        EXPECT_EQ(constant->GetMemberSpec(), MemberSpecOf(InitDemand::Denied, EvalMoment::Const));
        // A constant reads as an enumeration value that holds itself.
        EXPECT_EQ(constant->Data()[0], constant);
        // The row's position is the constant's index in the list of its type. The call to at
        // throws for an index outside the list, and a negative position turns into a huge one and
        // throws too.
        EXPECT_EQ(GetKivEnumStateListSlot(rows[i].type).at(static_cast<std::size_t>(rows[i].position)),
                  constant);
    }
    // The list keeps the order of the positions, so this comparison checks order as well as
    // content.
    EXPECT_EQ(KivEnumStates::KivEnumVTKLandmarkTransformType(),
              (std::vector<KivEnumState*>{KivEnumConstants::VTK_LANDMARK_RIGIDBODY(),
                                          KivEnumConstants::VTK_LANDMARK_SIMILARITY(),
                                          KivEnumConstants::VTK_LANDMARK_AFFINE()}));
    // Affine is at index 2 of its list but has the value 12: the number of a state is not its
    // position.
    EXPECT_EQ(KivEnumConstants::VTK_LANDMARK_AFFINE()->GetValue(), 12);
    // States of different types may share a number and still be separate objects.
    EXPECT_EQ(KivEnumConstants::MSG_Error()->GetValue(), KivEnumConstants::LineStyleHidden()->GetValue());
    EXPECT_NE(KivEnumConstants::MSG_Error(), KivEnumConstants::LineStyleHidden());
}

TEST_F(KivStdGlobalRootTest, NewEnumerationValuesHoldTheFirstStateOfTheirType) {
    // The dimensions given to each value below; the loop reads the three elements that the first
    // entry provides.
    const std::int32_t three[] = {3, -2};
    const MemberSpec spec = MemberSpecOf(InitDemand::Optional, EvalMoment::Const);
    KivEnumLineStyle line(global, ACollectedStr::Collect("line"), spec, three);
    KivEnumLine3DStyle line3D(global, ACollectedStr::Collect("line3D"), spec, three);
    KivEnumFloatNumberStyle number(global, ACollectedStr::Collect("number"), spec, three);
    KivEnumPointMarkerStyle marker(global, ACollectedStr::Collect("marker"), spec, three);
    KivEnumLine3DCapStyle cap(global, ACollectedStr::Collect("cap"), spec, three);
    KivSwitch onOff(global, ACollectedStr::Collect("onOff"), spec, three);
    // Each value is paired with the first state of its type. Pointers to the common base KivEnum
    // let one loop check all six.
    const std::pair<const KivEnum*, KivEnumState*> cases[] = {
        {&line, KivEnumConstants::LineStyleNone()},     {&line3D, KivEnumConstants::Line3DStyleFull()},
        {&number, KivEnumConstants::DecimalNumber()},   {&marker, KivEnumConstants::PointStyleNone()},
        {&cap, KivEnumConstants::Line3DCapStyleVoid()}, {&onOff, State("Off")},
    };
    for (const auto& [value, first] : cases) {
        SCOPED_TRACE(value->GetName().GetView());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(value->Data()[i], first);
    }
    // Addresses are compared: the value refers to the shared list of its type and has no copy.
    EXPECT_EQ(line.Data().GetEnumStates(), &KivEnumStates::KivEnumLineStyle());
    EXPECT_EQ(line3D.Data().GetEnumStates()->size(), 1u);
    // A switch takes On by name and then holds the number 1.
    EXPECT_EQ(onOff.Data().ElementFromText("On", 1), 1);
    EXPECT_EQ(onOff.GetStateValue(1), 1);
    // Soft exists in Global, but text is matched against the states of the switch's own type.
    // Assigning a state directly to an element, as the test with Soft and ForceDep does, makes no
    // such check.
    EXPECT_EQ(onOff.Data().ElementFromText("Soft", 1), 0) << "not a state of a switch";
}

// Runs without start-up, which would have built the constants already and so made the first build
// here throw.
TEST(KivEnumConstants, DestroyedConstantsLeaveTheGlobalFolderAndTheirLists) {
    // Without a global root of Kivano's own: the constants join any folder they are given.
    KivFolder folder(nullptr, ACollectedStr::Collect("Global"),
                     MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    // A member that is no constant, placed first to show that destruction removes only the
    // constants.
    new KivFolder(&folder, ACollectedStr::Collect("Before"),
                  MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    BuildKivEnumConstants(folder);
    // One member from before plus 85 constants.
    EXPECT_EQ(folder.GetMemberCount(), 86u);
    // The constants exist once per process, so building them again without destroying them first
    // is refused.
    EXPECT_THROW(BuildKivEnumConstants(folder), std::logic_error);
    // Checked after the refused build: the list has not been filled a second time.
    EXPECT_EQ(KivEnumStates::KivEnumSolverODE().size(), 7u);
    DestroyKivEnumConstants();
    ASSERT_EQ(folder.GetMemberCount(), 1u);
    EXPECT_EQ(folder.GetMember(0)->GetName().GetView(), "Before");
    // The accessor gives null after destruction instead of a pointer to a deleted object, and the
    // state lists are emptied as well.
    EXPECT_EQ(KivEnumConstants::ODE_RK45dp(), nullptr);
    EXPECT_TRUE(KivEnumStates::KivEnumSolverODE().empty());
    DestroyKivEnumConstants(); // nothing left to destroy
}

TEST(KivStdModule, ShutDownTakesTheConstantsAndTheGlobalRootAway) {
    const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
    KivanoStartup(modules);
    EXPECT_NE(KivEnumConstants::MSG_Message(), nullptr);
    KivanoShutdown();
    // Both ways to the root must forget it, as must the constants and their lists; otherwise they
    // would point to deleted objects.
    EXPECT_EQ(GetKivStdGlobalRoot(), nullptr);
    EXPECT_EQ(KivTreeRoots::GetGlobalRoot(), nullptr);
    EXPECT_EQ(KivEnumConstants::MSG_Message(), nullptr);
    EXPECT_TRUE(KivEnumStates::KivEnumMessageType().empty());
    // A second start-up builds everything anew.
    KivanoStartup(modules);
    // The accessor and the lookup in the new root must agree, which shows that the slots were
    // filled anew.
    EXPECT_EQ(GetKivStdGlobalRoot()->FindMemberByName(ACollectedStr::Collect("MSG_Message")),
              KivEnumConstants::MSG_Message());
    // Leaves nothing started for tests that run later in the same process.
    KivanoShutdown();
}
