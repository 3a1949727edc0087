/*
 * Checks what the standard library registers: the order of its classes, the registry set that each
 * kind of class lands in, and the making of built-in functions under a root folder. The generated
 * class table serves as the reference for the class names. Tests that need the filled registry use
 * the fixture, which starts and shuts down Kivano around each of them; the others call the library
 * object or MakeBuiltInFunctions directly. A small function class of the tests' own stands in the
 * function table, so the results don't depend on the real functions.
 */
#include "KivStd/ALibInitKivStd.h"

#include "KivStd/KivStdModule.h"
#include "KivStd/KivSystemValuesMKLFolder.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivClassTableRows.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace libinitstdtest {

// A function class of the tests, made through its internal factory.
class TestBuiltIn : public KivFolder {
    KIV_RUNTIME_CLASS(TestBuiltIn)
    using KivFolder::KivFolder;
};

// Setting the runtime class after construction lets the object report TestBuiltIn as its dynamic
// class, which the test of the built-in functions compares.
KivObject* MakeTestBuiltIn(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new TestBuiltIn(owner, name, spec);
    object->SetRuntimeClass(TestBuiltIn::GetRuntimeClass());
    return object;
}

// The factory and the base class are given as function addresses, not called here, so the entry
// can be a constant expression.
constexpr KivClassInfo kTestBuiltInInfo{"TestBuiltIn",
                                        KivClassKind::Hidden,
                                        nullptr,
                                        &MakeTestBuiltIn,
                                        nullptr,
                                        &KivFolder::GetRuntimeClass,
                                        "",
                                        false,
                                        false,
                                        false,
                                        nullptr};
KIV_DEFINE_RUNTIME_CLASS(TestBuiltIn, kTestBuiltInInfo)

} // namespace libinitstdtest

namespace {

class ALibInitKivStdTest : public testing::Test {
protected:
    void SetUp() override {
        // The language core stands before the standard library in the list of modules to start.
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
};

} // namespace

TEST_F(ALibInitKivStdTest, ListsItsImplementedClassesInTheLibrarysOrder) {
    std::vector<KivClassTableRow> rows;
    // Rows of the library that have no header are left out, since the expected list holds
    // implemented classes only.
    for (const KivClassTableRow& row : GetKivClassTableRows())
        if (row.library == "ALibInitKivStd" && !row.header.empty())
            rows.push_back(row);
    // The table need not be in list order, so the rows are sorted by their list position before
    // the names are compared one by one.
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.listPosition < b.listPosition; });
    // A separate library object is filled here, so the list under test comes from this one
    // RegisterClasses call and not from the startup.
    ALibInitKivStd library;
    library.RegisterClasses();
    std::vector<std::string> listed, expected;
    for (const KivRuntimeClass* descriptor : library.GetClasses())
        listed.push_back(descriptor->GetClassName());
    for (const KivClassTableRow& row : rows)
        expected.emplace_back(row.name);
    EXPECT_EQ(listed, expected);
    // The settings root, the roots and System values come first, as the library lists them.
    ASSERT_GE(listed.size(), 6u);
    // The size check above must be an ASSERT, because with fewer than six names this range would
    // run past the end of the vector.
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 6),
              (std::vector<std::string>{"KivStdSettingsRoot", "KivMainFolder", "KivStdGlobalRoot",
                                        "KivSystemValuesFloatFolder", "KivSystemValuesFolder",
                                        "KivSystemValuesIntFolder"}));
}

TEST_F(ALibInitKivStdTest, TheRegistryFilesItsClassesByKind) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    struct Case {
        const char* name;
        const char* set; // "creatable", "abstract", "hidden" or "none"
    };
    // Each class is looked up in all three sets, so a case also fails when the class turns up in a
    // second set. With "none", all three lookups must find nothing.
    const Case cases[] = {
        {"KivStdGlobalRoot", "hidden"},       {"KivSystemValuesFolder", "hidden"},
        {"KivSwitch", "creatable"},           {"KivEnumLineStyle", "creatable"},
        {"KivFunction", "abstract"},          {"KivMonoFunction", "hidden"},
        {"KivSystemValuesMKLFolder", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // As a std::string the name is compared by its text; comparing the char pointers would
        // compare addresses.
        const std::string set = c.set;
        EXPECT_EQ(registry.FindCreatable(c.name) != nullptr, set == "creatable");
        EXPECT_EQ(registry.FindAbstract(c.name) != nullptr, set == "abstract");
        EXPECT_EQ(registry.FindHidden(c.name) != nullptr, set == "hidden");
    }
    // A class that no library lists is known by type only.
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(KivSystemValuesMKLFolder)),
              KivSystemValuesMKLFolder::GetRuntimeClass());
}

TEST(ALibInitKivStd, OwnsNoSelfTest) {
    ALibInitKivStd library;
    // The counters start at 3 and 2 instead of 0, so that a self test that resets them would show
    // up as well as one that adds to them.
    int runs = 3, errors = 2;
    for (const char* name : {"all", "KivStd", ""})
        EXPECT_EQ(library.RunSelfTest(name, runs, errors), 0) << name;
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(errors, 2);
}

TEST(ALibInitKivStd, BuiltInFunctionsAreMadeOnceRightAfterTheirClass) {
    using libinitstdtest::TestBuiltIn;
    KivFolder root(nullptr, ACollectedStr::Collect("Global"),
                   MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
    // The functions of TestBuiltIn stand on both sides of the KivFolder one, which makes the order
    // of creation visible: it follows the list of classes first and the table second, giving
    // first, second, folder.
    const KivBuiltInFunction table[] = {
        {"TestBuiltIn", "first"}, {"KivFolder", "folder"}, {"TestBuiltIn", "second"}};
    const KivRuntimeClass* classes[] = {TestBuiltIn::GetRuntimeClass(), KivFolder::GetRuntimeClass()};
    MakeBuiltInFunctions(classes, table, &root);
    MakeBuiltInFunctions(classes, table, &root); // a second registration makes nothing new
    std::vector<std::string> names;
    for (const KivObject* member : root.GetMembers())
        names.emplace_back(member->GetName().GetView());
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "folder"}));
    // The first member must have come from the factory in kTestBuiltInInfo, and it gets the spec
    // Optional, Const, Normal whatever spec the root has.
    EXPECT_EQ(root.GetMember(0)->GetDynamicRuntimeClass(), TestBuiltIn::GetRuntimeClass());
    EXPECT_EQ(root.GetMember(0)->GetMemberSpec(),
              MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    // The null root must be accepted without a crash, and the count shows that the earlier root
    // gains nothing from the call.
    MakeBuiltInFunctions(classes, table, nullptr); // without a root nothing is made
    EXPECT_EQ(root.GetMemberCount(), 3u);
}

TEST(ALibInitKivStd, TheBuiltInFunctionsBelongToClassesOfTheLibrary) {
    // Unlike the test of the list order, this one also takes rows without a header.
    std::set<std::string_view> listed;
    for (const KivClassTableRow& row : GetKivClassTableRows())
        if (row.library == "ALibInitKivStd")
            listed.insert(row.name);
    std::set<std::string> names;
    for (const KivBuiltInFunction& function : ALibInitKivStd::GetBuiltInFunctions()) {
        EXPECT_TRUE(listed.count(function.className)) << function.className;
        // The insert reports false for a name that is already there, so two functions of the same
        // name fail here even when they belong to different classes.
        EXPECT_TRUE(names.insert(function.name).second) << function.name;
    }
    // The count is exact: adding or removing a built-in function means changing this number too.
    EXPECT_EQ(names.size(), 65u);
    EXPECT_TRUE(names.count("FileNameOf") && names.count("FilePathNameOf") && names.count("max"));
}
