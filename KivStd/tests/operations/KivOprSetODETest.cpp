// The settings of an integration of ordinary differential equations: made by the system through
// their factories (a model cannot name their classes), with their defaults and member texts.

#include "KivStd/operations/KivOprSetODE.h"

#include "KivStd/tests/StdAppTestSupport.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

namespace {

// Holds the owner folder and the member spec with which the tests make their objects. The same
// spec goes to the factory and into the later comparisons, so a member made with anything but
// Optional, Const and Normal shows up as a difference.
class KivOprSetODETest : public stdapptest::StdAppTest {
protected:
    const MemberSpec spec{InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal};
    KivFolder owner{nullptr, ACollectedStr::Collect("Owner"), spec};

    // A new object of the class through its factory, as the system makes one.
    template <typename T> T* Make(const char* name) {
        // CreateInstance also makes objects of classes whose kind is Abstract: KivOprSetODE has
        // that kind in the table of a later test and is still made here. The kind limits what a
        // model may create, not what the system makes.
        KivObject* object = T::GetRuntimeClass()->CreateInstance(&owner, ACollectedStr::Collect(name), spec);
        // The cast gives null both for a null object and for an object of another class, so
        // callers check the pointer with ASSERT_NE before they use it.
        return dynamic_cast<T*>(object);
    }
};

// Keeps the order of the folder's members, so a comparison with a literal list checks the order
// and the absence of further members as well as the names.
std::vector<std::string> OdeMemberNames(const KivFolder& folder) {
    std::vector<std::string> names;
    for (const KivObject* member : folder.GetMembers())
        names.emplace_back(member->GetName().GetView());
    return names;
}

} // namespace

TEST_F(KivOprSetODETest, ANewSettingsFolderUsesDormandPrinceWithBothRungeKuttaSwitchesOn) {
    auto* ode = Make<KivOprSetODE>("Ode");
    ASSERT_NE(ode, nullptr);
    EXPECT_EQ(ode->GetDynamicRuntimeClass(), KivOprSetODE::GetRuntimeClass());
    EXPECT_EQ(OdeMemberNames(*ode), (std::vector<std::string>{"Type", "dt0", "AbsTol", "RelTol", "RK"}));
    // GetFirstStateName names the state held by the first element, not the first state of the
    // enumeration: the list of states begins with ODE_RK12, but the answer here is ODE_RK45dp.
    EXPECT_EQ(ode->GetType().GetFirstStateName().GetView(), "ODE_RK45dp");
    // Values count from zero in the order of the states: ODE_RK12 is 0, ODE_RK23 is 1, ODE_RK4 is
    // 2, ODE_RK45f is 3, and so ODE_RK45dp is 4.
    EXPECT_EQ(ode->GetType().GetValue(), 4);
    EXPECT_EQ(ode->GetSolverKind(), SolverODEKind::ODE_RK45dp);
    EXPECT_EQ(ode->GetDt0(), 0.001);
    EXPECT_EQ(ode->GetAbsTol(), 0.00001);
    EXPECT_EQ(ode->GetRelTol(), 0.00001);
    EXPECT_EQ(ode->GetType().GetDynamicRuntimeClass(), KivEnumSolverODE::GetRuntimeClass());

    KivOprSetRungeKutta& rk = ode->GetRungeKutta();
    // The addresses are compared, because the accessor and the lookup by name must reach one
    // object. The end of this test relies on it when it changes a switch by name and reads it
    // through an accessor.
    EXPECT_EQ(ode->FindMemberPath("RK"), &rk);
    EXPECT_EQ(rk.GetDynamicRuntimeClass(), KivOprSetRungeKutta::GetRuntimeClass());
    EXPECT_EQ(OdeMemberNames(rk), (std::vector<std::string>{"EmbeddedOnOff", "AdaptStepsizeOnOff"}));
    EXPECT_TRUE(rk.IsEmbeddedOn());
    EXPECT_TRUE(rk.IsAdaptStepsizeOn());
    for (const KivObject* member : ode->GetMembers())
        EXPECT_EQ(member->GetMemberSpec(), spec) << member->GetName().GetView();
    for (const KivObject* member : rk.GetMembers())
        EXPECT_EQ(member->GetMemberSpec(), spec) << member->GetName().GetView();

    // Assigning ODE_RADAU5 gives its number; a state of another type is not taken.
    EXPECT_EQ(ode->GetType().AssignFromText("ODE_RADAU5", 0, 1), 1);
    EXPECT_EQ(ode->GetType().GetValue(), 6);
    EXPECT_EQ(ode->GetSolverKind(), SolverODEKind::ODE_RADAU5);
    // A refused text returns 0 and leaves the value of the last accepted one, 6, in place.
    EXPECT_EQ(ode->GetType().AssignFromText("NEWTON_GSS", 0, 1), 0);
    EXPECT_EQ(ode->GetType().GetValue(), 6);
    // The two switches are independent: turning the embedded one off must leave adaptive step
    // sizes on.
    static_cast<KivSwitchVar*>(rk.FindMemberPath("EmbeddedOnOff"))->SetOn(false);
    EXPECT_FALSE(rk.IsEmbeddedOn());
    EXPECT_TRUE(rk.IsAdaptStepsizeOn());
}

TEST_F(KivOprSetODETest, TheMethodEnumerationListsSevenStatesAndStartsAtTheFirst) {
    auto* method = Make<KivEnumSolverODE>("Method");
    ASSERT_NE(method, nullptr);
    std::vector<std::string> names;
    method->GetStateNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"ODE_RK12", "ODE_RK23", "ODE_RK4", "ODE_RK45f", "ODE_RK45dp",
                                               "ODE_SG12", "ODE_RADAU5"}));
    std::vector<std::int32_t> values;
    // The states come from the class here, while the names above came from an object. Both lists
    // must run in the same order, so that ODE_RK4, the third name, has the value 2.
    for (const KivEnumState* state : KivEnumSolverODE::GetEnumStates())
        values.push_back(state->GetValue());
    EXPECT_EQ(values, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6}));
    // The factory's value has no shape until assigned; a scalar starts at the first state.
    EXPECT_EQ(method->Data().GetCount(), 0);
    // The constructor is given a shape, which the factory is not, so this object holds one element
    // at once and its value can be read before any assignment.
    auto* fixed = new KivEnumSolverODE(&owner, ACollectedStr::Collect("Fixed"), spec, KivValueShapes::Scalar);
    EXPECT_EQ(fixed->GetFirstStateName().GetView(), "ODE_RK12");
    EXPECT_EQ(fixed->GetValue(), 0);
    EXPECT_EQ(fixed->AssignFromText("ODE_SG12", 0, 1), 1);
    EXPECT_EQ(fixed->GetValue(), 5);
}

// Looks up four classes in two ways: the search by C++ type must find them, while the registry and
// a model text that uses the class name must both refuse them.
TEST_F(KivOprSetODETest, TheClassesAreKnownByTypeButNoModelCanNameThem) {
    struct Case {
        const KivRuntimeClass* type;
        std::type_index cppType;
        const char* base;
        KivClassKind kind;
    };
    // KivEnumSolverODE has the kind Creatable and is refused by name all the same, so the kind
    // alone does not make a class known to models.
    const Case cases[] = {
        {KivOprSetODEBase::GetRuntimeClass(), typeid(KivOprSetODEBase), "KivOprSetSolver",
         KivClassKind::Abstract},
        {KivOprSetODE::GetRuntimeClass(), typeid(KivOprSetODE), "KivOprSetODEBase", KivClassKind::Abstract},
        {KivOprSetRungeKutta::GetRuntimeClass(), typeid(KivOprSetRungeKutta), "KivOprSetODEBase",
         KivClassKind::Abstract},
        {KivEnumSolverODE::GetRuntimeClass(), typeid(KivEnumSolverODE), "KivEnum", KivClassKind::Creatable},
    };
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const Case& c : cases) {
        const std::string name = c.type->GetClassName();
        SCOPED_TRACE(name);
        EXPECT_EQ(KivRuntimeClass::FindByType(c.cppType), c.type);
        EXPECT_EQ(c.type->GetBaseClass()->GetClassName(), c.base);
        EXPECT_EQ(c.type->GetKind(), c.kind);
        EXPECT_EQ(registry.FindCreatable(name), nullptr);
        // For KivOprSetODE the text is "Main = { KivOprSetODE X = {}; };". Each round overwrites
        // the same file.
        filetest::WriteFile(folder / "ode.kiv", "Main = { " + name + " X = {}; };\n");
        const auto stopped = Load((folder / "ode.kiv").string());
        // Load returns a value when loading was stopped. ASSERT leaves the test if there is none,
        // because the next line reads the error.
        ASSERT_TRUE(stopped.has_value());
        EXPECT_NE(stopped->ToString().find("Class name expected"), std::string::npos) << stopped->ToString();
        Close();
    }
    std::vector<std::string> ancestors;
    // The ancestors run from the root of the class tree down to the class itself, which is the
    // last entry.
    for (const KivRuntimeClass* ancestor : KivOprSetRungeKutta::GetRuntimeClass()->GetAncestors())
        ancestors.push_back(ancestor->GetClassName());
    EXPECT_EQ(ancestors,
              (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                        "KivRealObject", "KivFolder", "KivOprBase", "KivOprSet",
                                        "KivOprSetSolver", "KivOprSetODEBase", "KivOprSetRungeKutta"}));
}

TEST_F(KivOprSetODETest, TheClassReferenceDocumentsTheMembersAndMethods) {
    struct Case {
        const KivRuntimeClass* type;
        const char* name;
        KivMemberDocKind kind;
        const char* text;
    };
    // The kind is part of the lookup: members of a folder and states of an enumeration are asked
    // for differently. The last row expects an empty text for ODE_RADAU5.
    const Case cases[] = {
        {KivOprSetODE::GetRuntimeClass(), "Type", KivMemberDocKind::Member, "ODE solver type."},
        {KivOprSetODE::GetRuntimeClass(), "AbsTol", KivMemberDocKind::Member,
         "Absolute tolerance for time integrator."},
        {KivOprSetRungeKutta::GetRuntimeClass(), "AdaptStepsizeOnOff", KivMemberDocKind::Member,
         "Use adaptive stepsize control when possible."},
        {KivEnumSolverODE::GetRuntimeClass(), "ODE_RK45dp", KivMemberDocKind::EnumerationState,
         "Explicit Runge Kutta solver using the Dormand-Prince 4(5) pair."},
        {KivEnumSolverODE::GetRuntimeClass(), "ODE_RADAU5", KivMemberDocKind::EnumerationState, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type->FindMemberDocumentation(c.name, c.kind), c.text) << c.name;
}
