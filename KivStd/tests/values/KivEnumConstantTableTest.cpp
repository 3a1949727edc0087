/*
 * Checks the built-in table of enumeration constants and the script that generates such tables.
 * The first test walks the rows once and relies on their order: types by rising number, and the
 * states of a type side by side with positions from 0. The second writes small constants files,
 * runs the generator on each through the shell and compares exit status and message. The tests
 * share no state.
 */
#include "KivStd/KivEnumConstantTable.h"

#include "Kivlang/tests/RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// The data folder must lie three levels below the folder that holds tools, and its path must carry
// no trailing slash, since parent_path would then remove only the slash in its first step.
const std::filesystem::path kSourceRoot =
    std::filesystem::path(KIVANO_TEST_DATA_DIR).parent_path().parent_path().parent_path();

// Runs the constants' generator on `table` (the text of a constants file) with a small class table
// and member documentation; the output holds its messages.
registrytest::CommandResult RunGenerator(const std::string& table) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-enumconstants");
    const std::filesystem::path file = folder / "enum_constants.csv";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the generator reads it.
    std::ofstream(file, std::ios::binary) << table;
    // Python's -S skips the site module, so installed packages play no part, and standard error is
    // joined to the output because the messages are looked for there.
    const registrytest::CommandResult run = registrytest::RunCommand(
        "python3 -S '" + (kSourceRoot / "tools" / "gen_enum_constants.py").string() + "' --data '" +
        file.string() +
        "' --classes '" KIVANO_TEST_DATA_DIR "/enum_classes.csv' --memberdocs '" KIVANO_TEST_DATA_DIR
        "/enum_memberdocs.json' --out '" +
        (folder / "out").string() + "' 2>&1");
    std::filesystem::remove_all(folder);
    return run;
}

} // namespace

TEST(KivEnumConstantTable, TheTableHoldsEachTypesStatesTogetherInListOrder) {
    const auto rows = GetKivEnumConstantRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(KivEnumConstantCount));
    std::set<std::string_view> names;
    std::map<std::string_view, std::set<std::int32_t>> valuesOfType;
    // Starting at -1 makes the first row, whose type number must be 0, count as a new type.
    int type = -1;
    int expectedPosition = 0;
    for (const KivEnumConstantRow& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_TRUE(names.insert(row.name).second) << "name used twice";
        if (static_cast<int>(row.type) != type) {
            // The types follow each other in the order of their numbers, each once.
            EXPECT_EQ(static_cast<int>(row.type), type + 1);
            type = static_cast<int>(row.type);
            expectedPosition = 0;
        }
        // Positions restart with each type: three states give 0, 1, 2, and the next type begins at
        // 0 again.
        EXPECT_EQ(row.position, expectedPosition++);
        // Values are collected by type name, so two types may use the same value but one type may
        // not use it twice.
        EXPECT_TRUE(valuesOfType[row.typeName].insert(row.value).second) << "value used twice in its type";
    }
    // The numbers rose without a gap, so the last one plus one is the number of types; types
    // without rows at the end would show here.
    EXPECT_EQ(type + 1, KivEnumConstantTypeCount);
}

TEST(KivEnumConstantTable, TheGeneratorRefusesInconsistentTables) {
    const std::string header = "# a comment\ntype,name,value\n";
    struct Case {
        const char* title;
        std::string rows;
        const char* message; // empty: accepted
    };
    // Each refused table breaks one rule. 2147483648 is one above the largest 32-bit value. A
    // missing documented state has no row of its own, so it is reported at the first row of its
    // type.
    const Case cases[] = {
        {"a consistent table",
         "KivEnumLineStyle,LineStyleNone,0\nKivEnumLineStyle,LineStyleFull,1\n"
         "KivEnumLineStyle,LineStyleHidden,2\n",
         ""},
        {"a name used twice", "KivEnumLineStyle,LineStyleNone,0\nKivChartStyle,LineStyleNone,1\n",
         "enum_constants.csv:4: the constant LineStyleNone appears twice (first on line 3)"},
        {"a value used twice in one type",
         "KivEnumLineStyle,LineStyleNone,0\nKivEnumLineStyle,LineStyleFull,0\n",
         "enum_constants.csv:4: KivEnumLineStyle: the value 0 is taken by LineStyleNone"},
        {"a type split in two",
         "KivEnumLineStyle,LineStyleNone,0\nKivChartStyle,CartesianChart2D,0\n"
         "KivEnumLineStyle,LineStyleFull,1\n",
         "enum_constants.csv:5: the states of KivEnumLineStyle must stand together"},
        {"a value that is not a number", "KivEnumLineStyle,LineStyleNone,x\n",
         "enum_constants.csv:3: LineStyleNone: the value 'x' is not an integer"},
        {"a value beyond 32 bits", "KivEnumLineStyle,LineStyleNone,2147483648\n",
         "enum_constants.csv:3: LineStyleNone: the value 2147483648 does not fit 32 bits"},
        {"a type that is no class", "KivEnumNoSuchType,Some,0\n",
         "enum_constants.csv:3: KivEnumNoSuchType is not a class of classes.csv"},
        {"a class that is no enumeration", "KivFolder,Some,0\n",
         "enum_constants.csv:3: KivFolder does not derive from KivEnum"},
        {"a documented state missing", "KivEnumLineStyle,LineStyleNone,0\nKivEnumLineStyle,LineStyleFull,1\n",
         "enum_constants.csv:3: KivEnumLineStyle documents the state LineStyleHidden, which is not one of "
         "its "
         "constants"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const registrytest::CommandResult run = RunGenerator(header + c.rows);
        if (*c.message == '\0') {
            EXPECT_EQ(run.status, 0) << run.output;
            continue;
        }
        // The message is searched for as a part of the output, because the folder in front of the
        // file name is new for each run.
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}
