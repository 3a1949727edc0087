// The class descriptors of the standard library's function classes as the registry files them
// after start-up: kind, direct base, empty description, one set each, and their ancestors.

#include "KivStd/KivStdModule.h"
#include "KivStd/functions/KivFunButterworthFilter.h"
#include "KivStd/functions/KivFunEx.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivanoStartup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts both modules before each test and shuts them down after it, so no test sees a registry
// that an earlier one has changed.
class FunctionClassDescriptorsTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
};

// Keeps the order that GetAncestors gives. The tests below expect it to run from the root down to
// the class itself, which comes last.
std::vector<std::string> AncestorNames(const KivRuntimeClass* runtimeClass) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* ancestor : runtimeClass->GetAncestors())
        names.push_back(ancestor->GetClassName());
    return names;
}

TEST_F(FunctionClassDescriptorsTest, EachStandardFunctionClassIsFiledOnceWithItsKindAndBase) {
    // The base is the direct one only; longer chains follow from several rows.
    // KivFunSquareWaveThreshold names KivFunSquareWave, and that row names KivParamFun.
    const struct {
        const char* name;
        const char* base;
        KivClassKind kind;
    } rows[] = {
        {"KivFilterType", "KivEnum", KivClassKind::Creatable},
        {"KivFunButterworthFilter", "KivFunLinFilterDesignBase", KivClassKind::Creatable},
        {"KivFunDesignVar", "KivFunInit", KivClassKind::Hidden},
        {"KivFunEx", "KivFunction", KivClassKind::Creatable},
        {"KivFunExMonoBase", "KivMonoFunction", KivClassKind::Abstract},
        {"KivFunExMonoC", "KivFunExMonoBase", KivClassKind::Creatable},
        {"KivFunExMonoPy", "KivFunExMonoBase", KivClassKind::Creatable},
        {"KivFunExponentialSerie", "KivParamFun", KivClassKind::Creatable},
        {"KivFunInterpol", "KivParamFun", KivClassKind::Creatable},
        {"KivFunLinFilter", "KivFunLinFilterBase", KivClassKind::Creatable},
        {"KivFunLinFilterBase", "KivFunction", KivClassKind::Abstract},
        {"KivFunLinFilterDesignBase", "KivFunLinFilterBase", KivClassKind::Abstract},
        {"KivFunObjSearch", "KivFunObjBase", KivClassKind::Creatable},
        {"KivFunObjSearchRecursive", "KivFunObjBase", KivClassKind::Creatable},
        {"KivFunObjSelect", "KivFunObjBase", KivClassKind::Creatable},
        {"KivFunObjSort", "KivFunObjBase", KivClassKind::Creatable},
        {"KivFunPolynomial", "KivParamFun", KivClassKind::Creatable},
        {"KivFunSmootherstep", "KivFunInit", KivClassKind::Hidden},
        {"KivFunSmoothramp", "KivFunInit", KivClassKind::Hidden},
        {"KivFunSquareWave", "KivParamFun", KivClassKind::Creatable},
        {"KivFunSquareWaveThreshold", "KivFunSquareWave", KivClassKind::Creatable},
        {"KivFunTransform3D", "KivFun3D", KivClassKind::Creatable},
        {"KivFunTransform3DIdentity", "KivFunTransform3D", KivClassKind::Creatable},
        {"KivFunTransform3DLin", "KivFunTransform3D", KivClassKind::Creatable},
        {"KivFunTransitionType", "KivEnum", KivClassKind::Creatable},
        {"KivInterPolType", "KivEnum", KivClassKind::Creatable},
        {"KivOutputFun", "KivFunction", KivClassKind::Creatable},
        {"KivSearchFun", "KivFunction", KivClassKind::Creatable},
    };
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const auto& row : rows) {
        // Adds the class name to each failure in this pass, since the checks below do not print it
        // themselves.
        SCOPED_TRACE(row.name);
        const KivRuntimeClass* creatable = registry.FindCreatable(row.name);
        const KivRuntimeClass* abstract = registry.FindAbstract(row.name);
        const KivRuntimeClass* hidden = registry.FindHidden(row.name);
        // Each comparison counts as 0 or 1, so the sum is the number of sets that hold the name. A
        // class filed nowhere gives 0 and one filed twice gives 2, and both fail.
        EXPECT_EQ((creatable != nullptr) + (abstract != nullptr) + (hidden != nullptr), 1)
            << "filed in one set";
        // The set is chosen by the expected kind, not by where the class was found. A class filed
        // once but in the wrong set passes the sum above and is null here.
        const KivRuntimeClass* found = row.kind == KivClassKind::Creatable  ? creatable
                                       : row.kind == KivClassKind::Abstract ? abstract
                                                                            : hidden;
        // Ends the whole test, not only this pass, so the rows after a missing class are not
        // checked.
        ASSERT_NE(found, nullptr);
        // The descriptor's own kind is checked apart from the set it was found in, because the two
        // could disagree.
        EXPECT_EQ(found->GetKind(), row.kind);
        EXPECT_EQ(found->GetDescription(), "");
        ASSERT_NE(found->GetBaseClass(), nullptr);
        // Making one side a std::string ensures that the characters are compared, not two
        // pointers.
        EXPECT_EQ(found->GetBaseClass()->GetClassName(), std::string(row.base));
    }
}

TEST_F(FunctionClassDescriptorsTest, AncestorsRootFirstAndCreatableOverloadsOfAHiddenBase) {
    EXPECT_EQ(
        AncestorNames(KivFunButterworthFilter::GetRuntimeClass()),
        (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject", "KivRealObject",
                                  "KivFolder", "KivFunctionBase", "KivFunction", "KivFunLinFilterBase",
                                  "KivFunLinFilterDesignBase", "KivFunButterworthFilter"}));
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const char* name : {"KivFilterType", "KivFunTransitionType", "KivInterPolType"}) {
        const KivRuntimeClass* enumeration = registry.FindCreatable(name);
        ASSERT_NE(enumeration, nullptr) << name;
        const std::vector<std::string> names = AncestorNames(enumeration);
        // The root counts as depth 0, so depth 6 means seven names with the class itself as the
        // last. KivEnum, the direct base, is then at index 5.
        EXPECT_EQ(names.size(), 7u) << name << ": depth 6";
        // The checked access throws on a shorter list, which fails the test instead of reading
        // past the end.
        EXPECT_EQ(names.at(5), "KivEnum") << name;
    }
    EXPECT_NE(registry.FindHidden("KivMonoFunction"), nullptr);
    // The descent passes through the abstract KivFunExMonoBase. Neither a hidden nor an abstract
    // ancestor keeps KivFunExMonoC from being creatable.
    EXPECT_TRUE(KivFunExMonoC::GetRuntimeClass()->IsDerivedFrom(registry.FindHidden("KivMonoFunction")));
    // Whether a class can be declared depends on its own kind: this one is found in spite of its
    // hidden ancestor, while KivFunDesignVar, itself hidden, is not.
    EXPECT_EQ(registry.FindDeclarable("KivFunExMonoC"), KivFunExMonoC::GetRuntimeClass());
    EXPECT_EQ(registry.FindDeclarable("KivFunDesignVar"), nullptr) << "a hidden class cannot be named";
}

} // namespace
