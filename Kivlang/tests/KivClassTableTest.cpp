// Kivano's class table (Kivlang/data/classes.csv): the generated descriptors agree with their
// rows, the class tree holds the chains that models rely on, the generator refuses an
// inconsistent table, and a report of the classes not implemented yet.

#include "Kivlang/KivClassTableRows.h"
#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivlangClassTable.h"
#include "RegistryTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The Kivlang source folder.
const std::filesystem::path kKivlangFolder =
    std::filesystem::path(KIVANO_TEST_DATA_DIR).lexically_normal().parent_path().parent_path();

// Gives null for a name without a row, which is also what ends the walk in ChainOf when a parent
// cannot be found.
const KivClassTableRow* FindRow(std::string_view name) {
    for (const KivClassTableRow& row : GetKivClassTableRows()) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

// The chain of registered parents from the root down to the class, by the table.
std::vector<std::string> ChainOf(std::string_view name) {
    // Each parent goes in at the front, so the walk upwards yields a list that reads downwards.
    // For KivObjectTreeElement the list first holds that name, then KivObjectGeneral is put before
    // it. The walk needs a table without parent cycles, otherwise it would not end.
    std::vector<std::string> chain;
    for (const KivClassTableRow* row = FindRow(name); row != nullptr; row = FindRow(row->parent)) {
        chain.insert(chain.begin(), std::string(row->name));
        // An empty parent marks the root.
        if (row->parent.empty())
            break;
    }
    return chain;
}

} // namespace

// The numbers printed here are information and cannot fail the test; the one expectation is the
// comparison of registered core classes at the end.
TEST(KivClassTable, ReportsTheClassesNotImplementedYet) {
    std::map<std::string, std::pair<int, int>> byLibrary; // library: implemented, all
    int implemented = 0;
    for (const KivClassTableRow& row : GetKivClassTableRows()) {
        const std::string library = row.library.empty() ? "(no library)" : std::string(row.library);
        ++byLibrary[library].second;
        // A row counts as implemented as soon as it names a header.
        if (!row.header.empty()) {
            ++byLibrary[library].first;
            ++implemented;
        }
    }
    const int total = static_cast<int>(GetKivClassTableRows().size());
    std::cout << "Class table: " << total - implemented << " of " << total
              << " classes not implemented yet\n";
    for (const auto& [library, counts] : byLibrary)
        std::cout << "  " << library << ": " << counts.first << " of " << counts.second << " implemented\n";
    // Puts the number in the test's result record, where it can be read without parsing the
    // printed output.
    RecordProperty("UnimplementedClasses", total - implemented);

    // Every implemented class of the language core is registered by the core's generated code.
    int coreRows = 0;
    for (const KivClassTableRow& row : GetKivClassTableRows())
        coreRows += row.header.starts_with("Kivlang/") ? 1 : 0;
    // Compares counts only; the next test matches each accessor to its row by name.
    EXPECT_EQ(static_cast<int>(GetKivlangClassAccessors().size()), coreRows);
}

TEST(KivClassTable, GeneratedDescriptorsAgreeWithTheirRows) {
    // With an empty accessor list the loop below would pass without checking anything.
    ASSERT_FALSE(GetKivlangClassAccessors().empty());
    for (const KivClassAccessor& accessor : GetKivlangClassAccessors()) {
        const KivClassTableRow* row = FindRow(accessor.className);
        // Has to stop the test, since the row is dereferenced from here on.
        ASSERT_NE(row, nullptr) << accessor.className;
        const KivRuntimeClass* descriptor = accessor.getter();
        const std::string name(accessor.className);
        EXPECT_EQ(descriptor->GetClassName(), row->name) << name;
        EXPECT_EQ(descriptor->GetKind(), row->kind) << name;
        EXPECT_EQ(descriptor->GetDescription(), row->description) << name;
        EXPECT_EQ(descriptor->IsExcludedFromClassLists(), row->excludeFromClassLists) << name;
        EXPECT_EQ(descriptor->HasMembersDetailed(), row->membersDetailed) << name;
        EXPECT_EQ(descriptor->IsDeclaredDetailed(), row->declaredDetailed) << name;
        const KivRuntimeClass* parent = descriptor->GetBaseClass();
        // A root has no base class, so null is turned into an empty name to match the empty parent
        // field of its row.
        EXPECT_EQ(parent ? std::string_view(parent->GetClassName()) : std::string_view(), row->parent)
            << name;
        // Scripts get a factory only for a creatable class, while the internal factory below
        // depends on the factory column alone. A class of another kind with that column set
        // therefore has an internal factory and no script factory.
        EXPECT_EQ(descriptor->GetScriptFactory() != nullptr,
                  row->factory && row->kind == KivClassKind::Creatable)
            << name;
        EXPECT_EQ(descriptor->GetInternalFactory() != nullptr, row->factory) << name;
        EXPECT_EQ(descriptor->GetReferenceFactory() != nullptr, row->referenceFactory != "none") << name;
        // Depth counts from 0 at the root while the chain counts names: KivObjectTreeElement has a
        // chain of 2 and a depth of 1.
        EXPECT_EQ(static_cast<int>(ChainOf(row->name).size()), descriptor->GetDepth() + 1) << name;
    }
}

TEST(KivClassTable, ClassTreeHoldsTheChainsModelsRelyOn) {
    struct Case {
        const char* name;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {"KivVar",
         {"KivObjectGeneral", "KivObjectTreeElement", "KivObject", "KivRealObject", "KivValue", "KivFloat",
          "KivFloatVar", "KivVar"}},
        {"KivEnumState",
         {"KivObjectGeneral", "KivObjectTreeElement", "KivObject", "KivRealObject", "KivValue", "KivEnum",
          "KivEnumVar", "KivEnumState"}},
        {"KivAppliedForce",
         {"KivObjectGeneral", "KivObjectTreeElement", "KivObject", "KivRealObject", "KivFolder",
          "KivConfigFolder", "Kiv3DObject", "KivMechObject", "KivKinMeasureBase", "KivKinMeasureUsr",
          "KivForceBase", "KivAppliedForce"}},
        {"KivFunACos",
         {"KivObjectGeneral", "KivObjectTreeElement", "KivObject", "KivRealObject", "KivFolder",
          "KivFunctionBase", "KivFunction", "KivFunElemOpr", "KivFunElemByElemOpr", "KivFunACos"}},
        {"KivViaPointMuscle",
         {"KivObjectGeneral", "KivObjectTreeElement", "KivObject", "KivRealObject", "KivFolder",
          "KivConfigFolder", "Kiv3DObject", "KivMechObject", "KivKinMeasureBase", "KivKinMeasureUsr",
          "KivForceBase", "KivAppliedForce", "KivRecruitedForce", "KivMuscle", "KivMuscleViaPointBase",
          "KivMuscleViaPoint", "KivViaPointMuscle"}},
        {"KivObjectTreeElement", {"KivObjectGeneral", "KivObjectTreeElement"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChainOf(c.name), c.chain) << c.name;

    // No class may lie deeper than KivViaPointMuscle, whose chain above has 17 names. A deeper
    // class added to the table makes this fail until the expectation is changed.
    std::size_t deepest = 0;
    for (const KivClassTableRow& row : GetKivClassTableRows())
        deepest = std::max(deepest, ChainOf(row.name).size());
    EXPECT_EQ(deepest, ChainOf("KivViaPointMuscle").size());
}

namespace {

// Runs the class-table generator's check on `table`; returns its exit status and its messages.
std::pair<int, std::string> CheckTable(const std::string& table) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-classtable");
    const std::filesystem::path file = folder / "classes.csv";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the generator reads it.
    std::ofstream(file, std::ios::binary) << table;
    // The generator's error stream is merged into its output because the tests search the messages
    // there.
    const registrytest::CommandResult run = registrytest::RunCommand(
        "python3 -S '" + (kKivlangFolder.parent_path() / "tools" / "gen_classes.py").string() +
        "' --check-only --source-root '" + kKivlangFolder.parent_path().string() + "' --table '" +
        file.string() + "' 2>&1");
    std::filesystem::remove_all(folder);
    return {run.status, run.output};
}

// A file that cannot be opened gives an empty string, which the caller checks for.
std::string ReadTable() {
    std::ifstream in(kKivlangFolder / "data" / "classes.csv", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The order must be that of the columns in the file, because WithField finds a field by its
// position in this list.
const std::vector<std::string> kColumns = {"name",
                                           "parent",
                                           "kind",
                                           "description",
                                           "exclude_from_class_lists",
                                           "members_detailed",
                                           "declared_detailed",
                                           "library",
                                           "list_position",
                                           "factory",
                                           "reference_factory",
                                           "extra_argument",
                                           "header"};

// The table with one field of one class's row changed.
std::string WithField(std::string table, const std::string& className, const std::string& column,
                      const std::string& value) {
    // The newline before and the comma after make the whole first field match, so KivFunction does
    // not find KivFunctionBase. The class must be in the table: a failed search plus 1 wraps to 0
    // and would select the first line.
    const std::size_t start = table.find("\n" + className + ",") + 1;
    const std::size_t end = table.find('\n', start);
    std::vector<std::string> fields;
    // Splits at every comma, so the row being changed must not have a comma inside a field.
    std::stringstream line(table.substr(start, end - start));
    for (std::string field; std::getline(line, field, ',');)
        fields.push_back(field);
    // Reading by separator drops an empty last field, as in a row without a header. Restoring the
    // full length keeps the header column addressable.
    fields.resize(kColumns.size());
    // The column must be one of kColumns; an unknown name would give an index past the last field.
    const auto index = std::find(kColumns.begin(), kColumns.end(), column) - kColumns.begin();
    fields[static_cast<std::size_t>(index)] = value;
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i)
        joined += (i ? "," : "") + fields[i];
    // The range stops short of the row's newline, which stays in place. The table was passed by
    // value, so the caller's text is unchanged.
    return table.replace(start, end - start, joined);
}

// The row comes with its newline, so it can be appended to the table as a complete line.
std::string RowOf(const std::string& table, const std::string& className) {
    const std::size_t start = table.find("\n" + className + ",") + 1;
    return table.substr(start, table.find('\n', start) - start + 1);
}

} // namespace

TEST(KivClassTable, GeneratorRefusesAnInconsistentTable) {
    const std::string table = ReadTable();
    ASSERT_FALSE(table.empty());
    // The unchanged table has to pass first; otherwise a refusal below could not be put down to
    // the change made in that case.
    const auto [status, output] = CheckTable(table);
    ASSERT_EQ(status, 0) << output;

    struct Case {
        const char* what;
        std::string table;
        const char* message;
    };
    // Each case breaks one rule. Making KivDoc abstract, for instance, lowers the creatable
    // classes from 263 to 262. The case of the unimplemented parent gives the child a header that
    // exists, so that the check for missing headers is not what refuses it.
    const Case cases[] = {
        {"duplicate", table + RowOf(table, "KivFolder"), "class KivFolder appears twice"},
        {"unknown parent", WithField(table, "KivDoc", "parent", "KivNoSuchClass"),
         "KivDoc: parent KivNoSuchClass is not in the table"},
        {"cycle", WithField(table, "KivFolder", "parent", "KivDoc"), "parents form a cycle"},
        {"count", WithField(table, "KivDoc", "kind", "abstract"), "262 creatable classes, expected 263"},
        {"position", WithField(table, "KivDoc", "list_position", "1"), "share position 1 of ALibInitKivlang"},
        {"missing header", WithField(table, "KivObjectGeneral", "header", "Kivlang/NoSuchHeader.h"),
         "KivObjectGeneral: header Kivlang/NoSuchHeader.h does not exist"},
        {"parent not implemented",
         WithField(WithField(table, "KivObjectGeneral", "header", ""), "KivObjectTreeElement", "header",
                   "Kivlang/KivObjectGeneral.h"),
         "KivObjectTreeElement is implemented but its parent KivObjectGeneral is not"},
        {"parent declared in its own unit alone",
         WithField(table, "CChartSerieGridViewData", "parent", "ZavuvGridViewData_1DScroll_SelMem"),
         "CChartSerieGridViewData cannot derive from ZavuvGridViewData_1DScroll_SelMem, which only its own "
         "unit sees"},
    };
    for (const Case& c : cases) {
        const auto [caseStatus, caseOutput] = CheckTable(c.table);
        // Status 1 alone is not enough, since a Python script that ends in an uncaught exception
        // also exits with 1; the message shows that the intended rule refused the table.
        EXPECT_EQ(caseStatus, 1) << c.what << ": " << caseOutput;
        EXPECT_NE(caseOutput.find(c.message), std::string::npos) << c.what << ": " << caseOutput;
    }
}
