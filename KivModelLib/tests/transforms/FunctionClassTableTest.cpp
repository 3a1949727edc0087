// The function classes of the language as one table, across the standard and the mechanical
// library: each class's registered base, kind and description, the library that lists it, the
// ancestor chains, the built-in function objects, and what a model may create or type a
// reference by.

#include "KivModelLib/tests/DriverTestSupport.h"
#include "core/tests/DeathTestStyle.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/transforms/KivFunTransform3DLin2.h"
#include "KivStd/KivStdGlobalRoot.h"
#include "KivStd/KivStdModule.h"
#include "KivStd/functions/KivFunTransform3D.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivClassTableRows.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Checks the registered function classes against a table with one row per class. The rows feed
// several tests: one compares base, kind, listing library and factories with the class's
// descriptor, another bounds the length of its ancestor chain, and the model test looks at the
// hidden rows once more. Descriptors are looked up by name, and a row not marked as built is
// passed over until its class is registered. The last two tests call the class accessors directly,
// the first of them in a process of its own, to show that accessor and registry answer with the
// same descriptor object.
struct FunctionClassRow {
    const char* name;
    // The immediate base, not a more distant ancestor: KivFunTransform3DLinRef2 names
    // KivFunTransform3DLinRef here, although KivFunTransform3D is further up its chain.
    const char* base;
    KivClassKind kind;
    bool mechanical; // listed by the mechanical library; else by the standard library
    // Whether the class is built yet; a row of a class still to come is checked once it is
    // registered.
    bool built;
};

using drivertest::A;
using drivertest::C;
using drivertest::H;

// A row added, removed or given another kind or library also needs new totals in the first test,
// which counts the rows independently of the registry: 43 in all, 15 of them mechanical and so 28
// standard. KivFunTransform3DSTL is the one row with built = false.
const FunctionClassRow kFunctionRows[] = {
    {"KivEnumRBFFunType", "KivEnum", C, true, true},
    {"KivEnumVTKLandmarkTransformType", "KivEnum", C, true, true},
    {"KivFilterType", "KivEnum", C, false, true},
    {"KivFunButterworthFilter", "KivFunLinFilterDesignBase", C, false, true},
    {"KivFunDesignVar", "KivFunInit", H, false, true},
    {"KivFunEx", "KivFunction", C, false, true},
    {"KivFunExMonoBase", "KivMonoFunction", A, false, true},
    {"KivFunExMonoC", "KivFunExMonoBase", C, false, true},
    {"KivFunExMonoPy", "KivFunExMonoBase", C, false, true},
    {"KivFunExponentialSerie", "KivParamFun", C, false, true},
    {"KivFunGenEigenProblem", "KivFun3D", H, true, true},
    {"KivFunInterpol", "KivParamFun", C, false, true},
    {"KivFunLinFilter", "KivFunLinFilterBase", C, false, true},
    {"KivFunLinFilterBase", "KivFunction", A, false, true},
    {"KivFunLinFilterDesignBase", "KivFunLinFilterBase", A, false, true},
    {"KivFunObjSearch", "KivFunObjBase", C, false, true},
    {"KivFunObjSearchRecursive", "KivFunObjBase", C, false, true},
    {"KivFunObjSelect", "KivFunObjBase", C, false, true},
    {"KivFunObjSort", "KivFunObjBase", C, false, true},
    {"KivFunPolynomial", "KivParamFun", C, false, true},
    {"KivFunSmootherstep", "KivFunInit", H, false, true},
    {"KivFunSmoothramp", "KivFunInit", H, false, true},
    {"KivFunSolveGenEqSystem", "KivFun3D", H, true, true},
    {"KivFunSolveSymEqSystem", "KivFun3D", H, true, true},
    {"KivFunSquareWave", "KivParamFun", C, false, true},
    {"KivFunSquareWaveThreshold", "KivFunSquareWave", C, false, true},
    {"KivFunSymEigenProblem", "KivFun3D", H, true, true},
    {"KivFunTransform3D", "KivFun3D", C, false, true},
    {"KivFunTransform3DIdentity", "KivFunTransform3D", C, false, true},
    {"KivFunTransform3DLin", "KivFunTransform3D", C, false, true},
    {"KivFunTransform3DLin2", "KivFunTransform3D", C, true, true},
    {"KivFunTransform3DLinRef", "KivFunTransform3DLinRefBase", C, true, true},
    {"KivFunTransform3DLinRef2", "KivFunTransform3DLinRef", C, true, true},
    {"KivFunTransform3DLinRef4Globals", "KivFunTransform3DLinRefBase", A, true, true},
    {"KivFunTransform3DLinRefBase", "KivFunTransform3D", A, true, true},
    {"KivFunTransform3DRBF", "KivFunTransform3D", C, true, true},
    {"KivFunTransform3DRBFdyn", "KivFunTransform3DRBF", C, true, true},
    {"KivFunTransform3DSTL", "KivFunTransform3D", C, true, false},
    {"KivFunTransitionType", "KivEnum", C, false, true},
    {"KivInterPolType", "KivEnum", C, false, true},
    {"KivOutputFun", "KivFunction", C, false, true},
    {"KivSearchFun", "KivFunction", C, false, true},
    {"KivStyleRBFFun", "KivStyle", C, true, true},
};

// The seven classes from the root down to KivFunction, in the order GetAncestors answers. The
// ancestor test copies this list and appends the rest of a chain, so a change in the order here
// changes each chain built from it.
const std::vector<std::string> kFunctionRoot = {
    "KivObjectGeneral", "KivObjectTreeElement", "KivObject",  "KivRealObject",
    "KivFolder",        "KivFunctionBase",      "KivFunction"};

class FunctionClassTableTest : public drivertest::DriverAppTest {
protected:
    // A built row counts as registered without a lookup. If its descriptor is absent, the row is
    // therefore not skipped but fails at the null check in the test. A row not yet built is
    // checked as soon as its descriptor exists, without an edit of the table.
    static bool Registered(const FunctionClassRow& row) {
        return row.built || Descriptor(row.name) != nullptr;
    }
};

} // namespace

TEST_F(FunctionClassTableTest, EveryRowIsFiledOnceByItsLibraryWithItsBaseAndKind) {
    // The totals guard the table itself: a row lost by accident would otherwise just leave its
    // class unchecked. The kinds add up to the rows, 31 + 5 + 7 = 43.
    ASSERT_EQ(std::size(kFunctionRows), 43u);
    std::map<KivClassKind, int> kinds;
    int mechanicalRows = 0;
    for (const FunctionClassRow& row : kFunctionRows) {
        ++kinds[row.kind];
        // The flag counts as 0 or 1, so the sum is the number of mechanical rows.
        mechanicalRows += row.mechanical;
    }
    EXPECT_EQ(kinds[C], 31);
    EXPECT_EQ(kinds[A], 5);
    EXPECT_EQ(kinds[H], 7);
    EXPECT_EQ(mechanicalRows, 15);

    // The listings are kept in a local object because the two references below point into it and
    // are read throughout the loop.
    const LibraryListings listings = ListedClasses();
    const std::multiset<const KivRuntimeClass*>& mechanicalList = listings.mechanical;
    const std::multiset<const KivRuntimeClass*>& otherLists = listings.other;
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    int checked = 0;
    for (const FunctionClassRow& row : kFunctionRows) {
        if (!Registered(row))
            continue;
        SCOPED_TRACE(row.name);
        ++checked;
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        // Fatal, since the checks below dereference the descriptor. The trace set above names the
        // row in the message of a failure.
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row.name, row.kind, row.base, "");
        EXPECT_FALSE(descriptor->IsExcludedFromClassLists());
        EXPECT_FALSE(descriptor->HasMembersDetailed());
        EXPECT_FALSE(descriptor->IsDeclaredDetailed());
        // Filed in one set of names, by one library.
        EXPECT_EQ((registry.FindCreatable(row.name) != nullptr) +
                      (registry.FindAbstract(row.name) != nullptr) +
                      (registry.FindHidden(row.name) != nullptr),
                  1);
        // The listings are multisets, so a class listed twice by the same library gives 2 and
        // fails, where a plain set would hide the repetition. Together the two lines demand one
        // entry in the right library and none in the others.
        EXPECT_EQ(mechanicalList.count(descriptor), row.mechanical ? 1u : 0u);
        EXPECT_EQ(otherLists.count(descriptor), row.mechanical ? 0u : 1u);
        // Factories by kind: a hidden class has its internal factory only.
        EXPECT_EQ(descriptor->GetScriptFactory() != nullptr, row.kind == C);
        // Expected for all kinds, the abstract ones included: the internal factory does not depend
        // on whether a model may create the class.
        EXPECT_NE(descriptor->GetInternalFactory(), nullptr);
        EXPECT_EQ(descriptor->GetReferenceFactory() != nullptr, row.kind != H);
        EXPECT_EQ(log.Count("Class : " + std::string(row.name) + " : already registered"), 0);
    }
    // The table has 42 built rows. The count becomes 43 once KivFunTransform3DSTL is registered,
    // hence a lower bound and not an equality.
    EXPECT_GE(checked, 42);

    // The class table's report: no row of the table is left unimplemented, but the classes still
    // to come.
    std::map<std::string, std::string> headers;
    // The rows of the report are indexed by class name, with the header as the value. The empty
    // header is what marks a class as not implemented.
    for (const KivClassTableRow& row : GetKivClassTableRows())
        headers[std::string(row.name)] = std::string(row.header);
    for (const FunctionClassRow& row : kFunctionRows)
        if (row.built) {
            // The index operator answers an empty string for a name the report does not contain,
            // so a class missing from the report fails here just like one without a header.
            EXPECT_NE(headers[row.name], "") << row.name << " is listed as not implemented";
        }
}

TEST_F(FunctionClassTableTest, AncestorsRootFirstFromTheEnumerationsToTheDeepestTransform) {
    // GetAncestors answers the class itself as the last entry. The filter chain is thus the 7
    // common classes plus 3, ending in KivFunButterworthFilter.
    std::vector<std::string> filter = kFunctionRoot;
    filter.insert(filter.end(),
                  {"KivFunLinFilterBase", "KivFunLinFilterDesignBase", "KivFunButterworthFilter"});
    EXPECT_EQ(Names(Descriptor("KivFunButterworthFilter")->GetAncestors()), filter);
    std::vector<std::string> transform = kFunctionRoot;
    transform.insert(transform.end(), {"KivFun3D", "KivFunTransform3D", "KivFunTransform3DLin"});
    ASSERT_EQ(transform.size(), 10u);
    EXPECT_EQ(Names(Descriptor("KivFunTransform3DLin")->GetAncestors()), transform);
    // The second chain is made from the first: the leaf KivFunTransform3DLin gives way to its
    // sibling KivFunTransform3DLinRefBase, which keeps 10 entries, and two more levels make 12.
    transform.back() = "KivFunTransform3DLinRefBase";
    transform.insert(transform.end(), {"KivFunTransform3DLinRef", "KivFunTransform3DLinRef2"});
    ASSERT_EQ(transform.size(), 12u);
    EXPECT_EQ(Names(Descriptor("KivFunTransform3DLinRef2")->GetAncestors()), transform);

    // Enumerations leave the common chain after KivRealObject and go through KivValue, so they
    // have no KivFunction above them. Their chain has 7 entries, the enumeration included.
    for (const char* enumeration : {"KivEnumRBFFunType", "KivEnumVTKLandmarkTransformType", "KivFilterType",
                                    "KivFunTransitionType", "KivInterPolType"}) {
        EXPECT_EQ(Names(Descriptor(enumeration)->GetAncestors()),
                  (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                            "KivRealObject", "KivValue", "KivEnum", enumeration}));
    }
    // The bounds come from the chains above: 7 entries for an enumeration directly below KivEnum,
    // 12 for KivFunTransform3DLinRef2. A class derived below the latter would need a higher upper
    // bound. Rows without a descriptor are passed over.
    for (const FunctionClassRow& row : kFunctionRows) {
        if (const KivRuntimeClass* descriptor = Descriptor(row.name)) {
            EXPECT_LE(descriptor->GetAncestors().size(), 12u) << row.name;
            EXPECT_GE(descriptor->GetAncestors().size(), 7u) << row.name;
        }
    }
    // The overloads of external functions are creatable below a hidden base.
    for (const char* overload : {"KivFunExMonoC", "KivFunExMonoPy"}) {
        EXPECT_NE(ALibraryRegistry::Instance().FindCreatable(overload), nullptr) << overload;
        ExpectIsA({overload, "KivMonoFunction", true});
        ExpectIsA({overload, "KivFunExMonoBase", true});
    }
    // A hidden base does not make its descendants hidden: KivMonoFunction is found among the
    // hidden names, while the two overloads below it are found among the creatable ones.
    EXPECT_NE(ALibraryRegistry::Instance().FindHidden("KivMonoFunction"), nullptr);
}

TEST_F(FunctionClassTableTest, BuiltInFunctionObjectsExistOnceInGlobal) {
    KivStdGlobalRoot* global = GetKivStdGlobalRoot();
    ASSERT_NE(global, nullptr);
    // Object name to class name. The objects come from both libraries but are members of the one
    // global root. The class of "transf3D" is abstract for models and still has an object here.
    const std::map<std::string, std::string> objects = {
        {"ObjSearch", "KivFunObjSearch"},           {"ObjSearchRecursive", "KivFunObjSearchRecursive"},
        {"ObjSelect", "KivFunObjSelect"},           {"ObjSort", "KivFunObjSort"},
        {"DesignVar", "KivFunDesignVar"},           {"smootherstep", "KivFunSmootherstep"},
        {"smoothramp", "KivFunSmoothramp"},         {"LAPACK_geev", "KivFunGenEigenProblem"},
        {"LAPACK_getrs", "KivFunSolveGenEqSystem"}, {"LAPACK_syevd", "KivFunSymEigenProblem"},
        {"LAPACK_sysv", "KivFunSolveSymEqSystem"},  {"transf3D", "KivFunTransform3DLinRef4Globals"},
    };
    std::map<std::string, int> found;
    // Walking all members, instead of looking up each name, is what lets the test notice a name
    // that occurs twice. Members whose names are not in the map are ignored.
    for (std::size_t i = 0; i < global->GetMemberCount(); ++i) {
        const KivObject* member = global->GetMember(i);
        const std::string name(member->GetName().GetView());
        if (objects.count(name) != 0) {
            ++found[name];
            EXPECT_EQ(member->GetDynamicRuntimeClass()->GetClassName(), objects.at(name)) << name;
        }
    }
    for (const auto& [name, className] : objects)
        EXPECT_EQ(found[name], 1) << name;
}

// What a model may declare: objects of the creatable classes only, references of the abstract
// ones too, nothing of a hidden one, whose function stays reachable through its object.
TEST_F(FunctionClassTableTest, AbstractClassesTypeReferencesAndHiddenOnesNothing) {
    // The text opens Main and leaves it open: each use appends its declaration and then the
    // closing brace. It supplies the targets of the references in the first case, Main.L below
    // KivFunLinFilterBase and Main.E.f below KivFunExMonoBase.
    const std::string prefix =
        "Main = {\n"
        "  KivFunLinFilter L = { A = {1.0}; B = {1.0}; };\n"
        "  KivFunEx E = { KivFloat Return = 0.0;\n"
        "    KivFunExMonoC f = { DllFile = \"libnone.so\"; ArgList = { KivFloat a = 0.0; }; }; };\n";
    struct Case {
        const char* declaration;
        const char* error; // empty: the model loads
    };
    // An abstract class and a hidden one are refused with different texts: the abstract name is
    // recognised but cannot be created, while the hidden name is not accepted as a class name at
    // all. That is why the hidden class fails even as the type of a reference.
    const Case cases[] = {
        {"KivFolder F = { KivFunLinFilterBase &R = Main.L; KivFunExMonoBase &M = Main.E.f; };", ""},
        {"KivFunLinFilterBase X = {};",
         "Objects of class 'KivFunLinFilterBase' cannot be created because it is an abstract class"},
        {"KivFunExMonoBase X = {};",
         "Objects of class 'KivFunExMonoBase' cannot be created because it is an abstract class"},
        {"KivFunTransform3DLinRef4Globals X = {};", "Objects of class 'KivFunTransform3DLinRef4Globals' "
                                                    "cannot be created because it is an abstract class"},
        {"KivFunGenEigenProblem X = {};", "'KivFunGenEigenProblem'  :  Class name expected"},
        {"KivFolder F = { KivFunGenEigenProblem &G = LAPACK_geev; };",
         "'KivFunGenEigenProblem'  :  Class name expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        const std::string error = LoadError(prefix + "  " + c.declaration + "\n};\n");
        if (*c.error == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The hidden eigenproblem's function object works in an expression.
    const auto stopped = LoadText(
        prefix + "  KivFloat Eigen = LAPACK_geev({{2.0, 0.0}, {0.0, 3.0}}, \"N\", \"N\", \"V\");\n};\n");
    // The message is evaluated on failure only, when there is an error to print, so the access to
    // the optional is valid.
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString();
    auto* eigen = dynamic_cast<KivFloat*>(Find("Eigen"));
    ASSERT_NE(eigen, nullptr);
    const double* values = eigen->Data().DoubleElements();
    // The elements are copied and then searched, because the test does not depend on the order in
    // which the general eigenproblem answers its values. For diag(2, 3) both 2 and 3 must appear
    // exactly.
    const std::vector<double> all(values, values + eigen->Data().GetCount());
    EXPECT_NE(std::find(all.begin(), all.end(), 3.0), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), 2.0), all.end());
    // From here on nothing of the loaded model is read. The reference below is created under an
    // owner folder made by the test.
    Close();

    // The globals' transform: no script factory, but a reference typed by it (its one object,
    // "transf3D", is a global, which a model cannot name).
    const KivRuntimeClass* globals = Descriptor("KivFunTransform3DLinRef4Globals");
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(globals->GetScriptFactory(), nullptr);
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    KivFolder owner(nullptr, ACollectedStr::Collect("Owner"), spec);
    // The reference is requested from the descriptor directly, without a model text. This shows
    // that the missing script factory does not prevent typing a reference by the class.
    KivRefObject* reference = globals->CreateReference(&owner, ACollectedStr::Collect("T"), spec);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->GetRequiredClass(), globals);
    for (const FunctionClassRow& row : kFunctionRows) {
        if (row.kind == H && Descriptor(row.name) != nullptr) {
            EXPECT_EQ(Descriptor(row.name)->GetScriptFactory(), nullptr) << row.name;
        }
    }
}

// The accessor of a mechanical transform, called before any other, builds the standard
// library's transform base on the way; the registry later files that same descriptor.
TEST(FunctionClassAccessors, TheFirstAccessorBuildsItsBasesOnce) {
    // The "threadsafe" style runs the test program anew for the child process, which executes this
    // test alone. A child that was merely forked would inherit descriptors built by earlier tests,
    // and the accessor would no longer be the first. For the same reason the test does not use the
    // fixture.
    const kiv_test::DeathTestStyle style("threadsafe");
    // Expectations that fail in the child do not count in the parent, so the outcome travels as
    // the exit code: 0 if all three conditions hold, else 1. The 10 ancestors are the 7 common
    // classes, KivFun3D, KivFunTransform3D and KivFunTransform3DLin2.
    EXPECT_EXIT(
        {
            const KivRuntimeClass* lin2 = KivFunTransform3DLin2::GetRuntimeClass();
            const KivRuntimeClass* base = lin2->GetBaseClass();
            const bool same = base == KivFunTransform3D::GetRuntimeClass() &&
                              base->GetClassName() == std::string("KivFunTransform3D") &&
                              lin2->GetAncestors().size() == 10u;
            std::exit(same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The pointers are compared, not the names: a second descriptor with the same name would pass a
// comparison of names but break checks that compare descriptors by identity.
TEST_F(FunctionClassTableTest, TheRegistryFilesTheDescriptorTheAccessorsAnswer) {
    EXPECT_EQ(Descriptor("KivFunTransform3D"), KivFunTransform3D::GetRuntimeClass());
    EXPECT_EQ(Descriptor("KivFunTransform3DLin2"), KivFunTransform3DLin2::GetRuntimeClass());
    EXPECT_EQ(KivFunTransform3DLin2::GetRuntimeClass()->GetBaseClass(), KivFunTransform3D::GetRuntimeClass());
}
