#include "KivStd/ALibInitKivStd.h"

#include "KivStd/KivStdModule.h"
#include "KivStd/KivSystemValuesMKLFolder.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivClassTableRows.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class ALibInitKivStdTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
};

} // namespace

TEST_F(ALibInitKivStdTest, ListsItsImplementedClassesInTheLibrarysOrder) {
    std::vector<KivClassTableRow> rows;
    for (const KivClassTableRow& row : GetKivClassTableRows())
        if (row.library == "ALibInitKivStd" && !row.header.empty())
            rows.push_back(row);
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.listPosition < b.listPosition; });
    ALibInitKivStd library;
    library.RegisterClasses();
    std::vector<std::string> listed, expected;
    for (const KivRuntimeClass* descriptor : library.GetClasses())
        listed.push_back(descriptor->GetClassName());
    for (const KivClassTableRow& row : rows)
        expected.emplace_back(row.name);
    EXPECT_EQ(listed, expected);
    // The roots and System values come first, as the library lists them.
    ASSERT_GE(listed.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + 4),
              (std::vector<std::string>{"KivStdGlobalRoot", "KivSystemValuesFloatFolder",
                                        "KivSystemValuesFolder", "KivSystemValuesIntFolder"}));
}

TEST_F(ALibInitKivStdTest, TheRegistryFilesItsClassesByKind) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    struct Case {
        const char* name;
        const char* set; // "creatable", "abstract", "hidden" or "none"
    };
    const Case cases[] = {
        {"KivStdGlobalRoot", "hidden"},       {"KivSystemValuesFolder", "hidden"},
        {"KivSwitch", "creatable"},           {"KivEnumLineStyle", "creatable"},
        {"KivFunction", "abstract"},          {"KivMonoFunction", "hidden"},
        {"KivSystemValuesMKLFolder", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    int runs = 3, errors = 2;
    for (const char* name : {"all", "KivStd", ""})
        EXPECT_EQ(library.RunSelfTest(name, runs, errors), 0) << name;
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(errors, 2);
}
