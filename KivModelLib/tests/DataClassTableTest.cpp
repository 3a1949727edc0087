// The data input and output classes as a table: each class's registered base, kind and
// description, the library that lists it, the ancestor chains of the output files, the is-a
// answers between inputs, outputs, markers and enumerations, and the declarations a model may
// make of each.

#include "KivModelLib/tests/DriverTestSupport.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

struct DataClassRow {
    const char* name;
    const char* base;
    const char* description;
    // Whether the class is built yet; a row of a class still to come is checked once it is
    // registered.
    bool built;
};

const DataClassRow kDataRows[] = {
    {"KivDBType", "KivEnum", "", true},
    {"KivImageOrigin", "KivEnumVar", "", true},
    {"KivInputBVH", "KivDataFileBase", "BVH File", true},
    {"KivInputC3D", "KivDataFileBase", "C3D File", true},
    {"KivInputDB", "KivDataFileBase", "Database File", true},
    {"KivInputKIVDATA", "KivDataFileBase", "H5 File", true},
    {"KivInputXML", "KivDataFileBase", "XML File", true},
    {"KivOutputBVH", "KivOutputFile", "", true},
    {"KivOutputGCD", "KivOutputFile", "", true},
    {"KivVirtualMarkerBVH", "KivOprData", "", true},
};

class DataClassTableTest : public drivertest::DriverAppTest {
protected:
    static bool Registered(const DataClassRow& row) { return row.built || Descriptor(row.name) != nullptr; }
};

} // namespace

TEST_F(DataClassTableTest, EveryRowIsACreatableClassOfTheMechanicalLibrary) {
    ASSERT_EQ(std::size(kDataRows), 10u);
    const LibraryListings listings = ListedClasses();
    const ALibraryRegistry::ClassSet& creatable = ALibraryRegistry::Instance().GetCreatableClasses();
    int checked = 0;
    for (const DataClassRow& row : kDataRows) {
        if (!Registered(row))
            continue;
        SCOPED_TRACE(row.name);
        ++checked;
        const KivRuntimeClass* descriptor = Descriptor(row.name);
        ASSERT_NE(descriptor, nullptr) << "not registered";
        ExpectDescriptor(*descriptor, row.name, KivClassKind::Creatable, row.base, row.description);
        EXPECT_FALSE(descriptor->IsExcludedFromClassLists());
        EXPECT_FALSE(descriptor->HasMembersDetailed());
        EXPECT_FALSE(descriptor->IsDeclaredDetailed());
        EXPECT_EQ(listings.mechanical.count(descriptor), 1u) << "not in the mechanical library's list";
        EXPECT_EQ(listings.other.count(descriptor), 0u) << "listed by another library";
        EXPECT_EQ(std::count(creatable.begin(), creatable.end(), descriptor), 1);
        EXPECT_NE(descriptor->GetScriptFactory(), nullptr);
        EXPECT_NE(descriptor->GetReferenceFactory(), nullptr);
    }
    EXPECT_EQ(checked, 10);
}

TEST_F(DataClassTableTest, OutputFilesAreNineClassesDeepAndInputsAreDataFiles) {
    const std::vector<std::string> root = {
        "KivObjectGeneral", "KivObjectTreeElement", "KivObject",         "KivRealObject",
        "KivFolder",        "KivDataFileBase",      "KivOutputFileBase", "KivOutputFile"};
    for (const char* output : {"KivOutputGCD", "KivOutputBVH"}) {
        const KivRuntimeClass* descriptor = Descriptor(output);
        ASSERT_NE(descriptor, nullptr) << output;
        std::vector<std::string> chain = root;
        chain.push_back(output);
        EXPECT_EQ(Names(descriptor->GetAncestors()), chain);
    }
    std::vector<IsA> cases = {
        {"KivDBType", "KivEnum", true},
        {"KivDBType", "KivEnumVar", false},
        {"KivInputDB", "KivOutputFileBase", false},
        {"KivOutputGCD", "KivDataFileBase", true},
        {"KivOutputBVH", "KivDataFileBase", true},
        {"KivVirtualMarkerBVH", "KivDataFileBase", false},
        {"KivVirtualMarkerBVH", "KivOprData", true},
        {"KivImageOrigin", "KivEnumVar", true},
        {"KivImageOrigin", "KivEnum", true},
    };
    for (const char* input : {"KivInputBVH", "KivInputC3D", "KivInputDB", "KivInputKIVDATA", "KivInputXML"}) {
        cases.push_back({input, "KivDataFileBase", true});
        cases.push_back({input, "KivFolder", true});
        cases.push_back({input, "KivOutputFile", false});
    }
    for (const IsA& c : cases)
        ExpectIsA(c);
}

// A declaration of every registered class passes the class-name check: whatever else the load
// reports (a missing file, a missing setting), it is not about the class.
TEST_F(DataClassTableTest, AModelMayDeclareEachClass) {
    for (const DataClassRow& row : kDataRows) {
        if (!Registered(row))
            continue;
        SCOPED_TRACE(row.name);
        const std::string error = LoadError("Main = {\n  " + std::string(row.name) + " X = {};\n};\n");
        EXPECT_EQ(error.find("Class name expected"), std::string::npos) << error;
        EXPECT_EQ(error.find("cannot be created"), std::string::npos) << error;
    }
    EXPECT_EQ(LoadError("Main = {\n  KivDBType T = MySQL;\n};\n"), "");
}
