/*
 * Checks how a text table becomes a parameter vector T and a data matrix with one row per data
 * column, and which messages or exceptions bad input gives. The fixture makes a new input object
 * for each test; a test then writes the table, sets switches and defaults, and calls UpdateData,
 * ParseDataFile or ReadTFile, or evaluates the tree. Results are read from the members and from
 * counts in the captured log. An input keeps its sizes, load counter and log between calls, so the
 * order of the steps within a test matters.
 */
#include "KivStd/datafiles/KivInputFile.h"

#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace studytest;

namespace {

// The largest finite double, which marks values a short line leaves out. Unlike NaN it equals
// itself, so whole vectors with gaps can be compared directly.
constexpr double kMissing = 1.7976931348623157e308;

class KivInputFileTest : public StudyTest {
protected:
    // MakeInput comes last because it needs both the model root from the base class and the
    // folder.
    void SetUp() override {
        StudyTest::SetUp();
        files.CaptureLog();
        folder = files.Folder();
        MakeInput();
    }
    // A new input file "Input" that reads "table.txt" (in place of the one before).
    void MakeInput() {
        // On the first call the pointer is null and the delete does nothing. Later the old object
        // goes before another is made under the same name.
        delete input;
        input = CreateMember<KivInputFile>(main, "Input", InitDemand::Optional, EvalMoment::Const);
        input->GetFileName().SetFileNameText((folder / "table.txt").c_str());
    }

    // Binary mode keeps line ends as the test gives them, and opening the file drops its former
    // content.
    void WriteTable(const std::string& text) const {
        std::ofstream(folder / "table.txt", std::ios::binary) << text;
    }
    // Gives the default values as the model would: they count as defined in the model.
    static void Define(KivFloat& value, std::vector<std::int32_t> shape, std::vector<double> elements) {
        // The shape comes first, since it makes room for the elements. They are given row by row:
        // shape {2, 4} takes the four values of the first data column, then those of the second.
        value.Data().SetDimensions(shape);
        for (std::size_t i = 0; i < elements.size(); ++i)
            value.Data()[static_cast<int>(i)] = elements[i];
        value.SetAssignmentState(3);
    }
    static std::vector<double> Elements(const KivFloat& value) { return value.Data().ElementVector(); }
    static std::vector<std::int32_t> Shape(const KivFloat& value) {
        return value.Data().GetDimensions()->SizeVector();
    }
    int LogCount(const std::string& piece) const { return files.LogCount(piece); }

    TestFiles files{"kivano-input-file"};
    std::filesystem::path folder;
    KivInputFile* input = nullptr;
};

} // namespace

TEST_F(KivInputFileTest, ATableGivesTheParameterColumnAndOneDataRowPerFileColumn) {
    const struct {
        const char* text;
        bool tOn;
        std::vector<double> t;
        std::vector<std::int32_t> shape;
        std::vector<double> data;
    } cases[] = {
        {"0,1,2\n1,3,4\n", true, {0, 1}, {2, 2}, {1, 3, 2, 4}},
        {"0,1,2\n1,3,4", false, {}, {3, 2}, {0, 1, 1, 3, 2, 4}},
        {"time x y\n# comment\r\n0 1 2\r\n1\t3 4 trailing text\n", true, {0, 1}, {2, 2}, {1, 3, 2, 4}},
    };
    for (const auto& c : cases) {
        // A new object for each case, because the first load settles the sizes and the second case
        // has another shape.
        MakeInput();
        WriteTable(c.text);
        input->GetTOnOff().SetOn(c.tOn);
        input->UpdateData();
        EXPECT_EQ(Elements(input->GetT()), c.t) << c.text;
        EXPECT_EQ(Shape(input->GetDataMatrix()), c.shape) << c.text;
        EXPECT_EQ(Elements(input->GetDataMatrix()), c.data) << c.text;
        EXPECT_EQ(input->GetDataCountInFile().Data()[0], 2);
        // Counts the loads of this object, so a new one stands at 1.
        EXPECT_EQ(input->GetUpdData().Data()[0], 1);
    }
    EXPECT_EQ(LogCount("Problem with file"), 0) << "header and comment lines are skipped without a message";
}

TEST_F(KivInputFileTest, ShortLinesAreFilledAndLongLinesCutWithTwoMessagesAtMost) {
    WriteTable("0 1 2\n1 3\n2 5 6 7\n3 8\n4 9 10 11\n5\n6 1 2 3\n");
    input->GetFileErrorContinue().SetOn(true);
    input->UpdateData();
    EXPECT_EQ(Elements(input->GetT()), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    // Row one is the first data column over all seven lines, row two the second. The line "5" has
    // no data at all and leaves a gap in both rows; the surplus 7, 11 and 3 are dropped.
    EXPECT_EQ(Elements(input->GetDataMatrix()),
              (std::vector<double>{1, 3, 5, 8, 9, kMissing, 1, 2, kMissing, 6, kMissing, 10, kMissing, 2}));
    // For each kind the first case is reported with its line, the second with a message about
    // multiple lines, and the third is silent. Two kinds make the four errors counted below.
    EXPECT_EQ(LogCount("Unexpected end of line in data file."), 1);
    EXPECT_EQ(LogCount("table.txt(2)"), 1) << "the first short line is named";
    EXPECT_EQ(LogCount("Unexpected end of multiples line in data file."), 1);
    EXPECT_EQ(LogCount("Too many values on line in data file."), 1);
    EXPECT_EQ(LogCount("table.txt(3)"), 1);
    EXPECT_EQ(LogCount("Too many values on multiple lines in data file."), 1);
    EXPECT_EQ(LogCount("ERROR(FILE1)"), 4) << "errors, since reading goes on";
    EXPECT_EQ(
        LogCount("<kv:obj name=\"Main.Input.FileName\">FileName</kv:obj>  :  Problem with file :  <kv:edt "
                 "file=\"" +
                 (folder / "table.txt").string() + "\" line=\"2\">"),
        1)
        << "the message names the file value and shows its full path";

    // Without "FileErrorContinueOnOff" the first problem ends the reading.
    input->GetFileErrorContinue().SetOn(false);
    std::vector<double> values;
    int dataCount = 0;
    EXPECT_THROW(input->ParseDataFile(values, dataCount, false, false), AUsrIO::AStdUsrMsg);
}

TEST_F(KivInputFileTest, DefaultsStandInAndShortFilesAreExtrapolatedToTheAllocatedSize) {
    WriteTable("0 5 50\n0.5 6 60\n");
    Define(input->GetT0(), {4}, {0, 1, 2, 3});
    Define(input->GetData0(), {2, 4}, {9, 9, 9, 9, 8, 8, 8, 8});
    input->UpdateData();
    // The file has two points but T0 asks for four. T goes on with the last step of 0.5, giving
    // 1.0 and 1.5, while each data row repeats its last value, 6 and 60.
    EXPECT_EQ(Elements(input->GetT()), (std::vector<double>{0, 0.5, 1.0, 1.5}));
    EXPECT_EQ(Elements(input->GetDataMatrix()), (std::vector<double>{5, 6, 6, 6, 50, 60, 60, 60}));
    EXPECT_EQ(
        LogCount("Loading data from file, the number of data points is less than allocated. Remaining data "
                 "will be filled by extrapolation."),
        1);
    EXPECT_EQ(LogCount("WARNING(FILE1)"), 1);

    // A second load keeps the sizes and says that the file is still short.
    input->GetReload().SetOn(true);
    input->UpdateData();
    EXPECT_EQ(
        LogCount("Reloading data from file, the number of data points is less than previously allocated. "
                 "Remaining data will be filled by extrapolation."),
        1);
    EXPECT_EQ(input->GetUpdData().Data()[0], 2);
    EXPECT_EQ(Elements(input->GetT()), (std::vector<double>{0, 0.5, 1.0, 1.5}));

    // A file with one more data column no longer fits: its data are ignored.
    WriteTable("0 5 50 500\n0.5 6 60 600\n");
    input->UpdateData();
    EXPECT_EQ(
        LogCount("Reloading data from file, a different number of elements on data lines was found. Data in "
                 "file is ignored."),
        1);
    // Falls back to T0 and Data0, not to the values of the load before.
    EXPECT_EQ(Elements(input->GetT()), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(Elements(input->GetDataMatrix()), (std::vector<double>{9, 9, 9, 9, 8, 8, 8, 8}));

    // Only defaults, although the file is counted.
    WriteTable("0 5 50\n0.5 6 60\n1 7 70\n");
    input->GetAlwaysUseData0().SetOn(true);
    input->UpdateData();
    EXPECT_EQ(input->GetDataCountInFile().Data()[0], 3);
    EXPECT_EQ(Elements(input->GetT()), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(Elements(input->GetDataMatrix()), (std::vector<double>{9, 9, 9, 9, 8, 8, 8, 8}));
}

TEST_F(KivInputFileTest, AMissingFileIsAWarningWithDefaultsAndAnErrorWithout) {
    // Neither defaults nor permission to go on after errors: the problem leaves as an exception.
    EXPECT_THROW(input->UpdateData(), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(LogCount("The data file does not exist."), 0) << "thrown, not logged";

    input->GetFileErrorContinue().SetOn(true);
    input->UpdateData();
    EXPECT_EQ(LogCount("ERROR(FILE1)"), 1);
    EXPECT_EQ(LogCount("The data file does not exist."), 1);
    EXPECT_EQ(LogCount("No data points found in file. Default data in 'T0' and 'Data0' is used."), 1);

    Define(input->GetT0(), {2}, {0, 1});
    Define(input->GetData0(), {1, 2}, {4, 5});
    // Switched off again to show that the defaults alone turn the error into a warning.
    input->GetFileErrorContinue().SetOn(false);
    input->GetReload().SetOn(true);
    input->UpdateData();
    EXPECT_EQ(LogCount("ERROR(FILE1)"), 1);
    EXPECT_EQ(LogCount("The data file does not exist."), 2) << "a warning now that defaults stand in";
    // The load without any data settled the size at zero, so the two default points find no room.
    EXPECT_TRUE(Elements(input->GetT()).empty()) << "the first load fixed the sizes";
    input->GetSuppressWarnings().SetOn(true);
    input->UpdateData();
    EXPECT_EQ(LogCount("The data file does not exist."), 2) << "a plain warning is not shown";

    // Three columns against the two elements of T0. This must throw even though warnings are
    // suppressed and the file is missing anyway.
    Define(input->GetData0(), {1, 3}, {4, 5, 6});
    try {
        input->UpdateData();
        ADD_FAILURE() << "a length mismatch of the defaults was accepted";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(
            message.ToString().find("The matrix must contain the same number of columns as T0 has elements"),
            std::string::npos);
    }
}

TEST_F(KivInputFileTest, AFirstLineWithOnlyTheParameterEndsTheReading) {
    WriteTable("7\n1 2 3\n");
    std::vector<double> values;
    int dataCount = 0;
    input->GetFileErrorContinue().SetOn(true);
    EXPECT_FALSE(input->ParseDataFile(values, dataCount, true, false));
    // The parameter was stored before the missing data was noticed, and the second line is not
    // read.
    EXPECT_EQ(values, std::vector<double>{7});
    EXPECT_EQ(LogCount("There appears to be no data point values in the first line containing data, only the "
                       "parameter value was found."),
              1);
    input->GetTOnOff().SetOn(false);
    values.clear();
    EXPECT_FALSE(input->ParseDataFile(values, dataCount, true, false));
    // Still the one message from the first call.
    EXPECT_EQ(LogCount("only the parameter value was found."), 1)
        << "without a parameter column nothing is said";
}

TEST_F(KivInputFileTest, TheParameterColumnIsReadSizedLikeT0) {
    // The result has the four places of T0, and those the file does not fill are NaN. The second
    // case goes 0, 2, 1 and so is not increasing; a single value counts as increasing.
    const struct {
        const char* text;
        std::vector<double> tFile;
        int read;
        bool increasing;
    } cases[] = {
        {"0 1\n1 2\n2 3\n", {0, 1, 2, std::nan("")}, 3, true},
        {"0 1\n2 2\n1 3\n", {0, 2, 1, std::nan("")}, 3, false},
        {"5 1\n", {5, std::nan(""), std::nan(""), std::nan("")}, 1, true},
    };
    // Only the number of elements matters here, not the zeros.
    Define(input->GetT0(), {4}, {0, 0, 0, 0});
    for (const auto& c : cases) {
        WriteTable(c.text);
        input->ReadTFile();
        const std::vector<double> read = Elements(input->GetTFile());
        ASSERT_EQ(read.size(), c.tFile.size());
        // NaN is not equal to itself, so gaps need a comparison of their own.
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_TRUE(read[i] == c.tFile[i] || (std::isnan(read[i]) && std::isnan(c.tFile[i])))
                << c.text << i;
        EXPECT_EQ(input->GetTFileNumRead().Data()[0], c.read);
        EXPECT_EQ(input->GetTFileIsMonotoneIncreasing().IsOn(), c.increasing);
    }
    std::filesystem::remove(folder / "table.txt");
    input->ReadTFile();
    EXPECT_EQ(input->GetTFileNumRead().Data()[0], 0);
    // With nothing read the flag is off, unlike the case with one value.
    EXPECT_FALSE(input->GetTFileIsMonotoneIncreasing().IsOn());
    EXPECT_EQ(LogCount("Problem with file"), 0) << "reading the parameter column is quiet";
}

TEST_F(KivInputFileTest, EvaluatingTheDataLoadsTheFileOnceUnlessItReloads) {
    WriteTable("0 1\n1 2\n");
    LoadModelTree(*main);
    EXPECT_EQ(input->GetUpdData().Data()[0], 1);
    EXPECT_EQ(Elements(input->GetT()), (std::vector<double>{0, 1}));
    WriteTable("0 1\n1 2\n2 3\n");
    // Both members have to count as not evaluated, or the evaluation below would have nothing to
    // do and prove nothing.
    input->GetUpdData().ClearEvaluated();
    input->GetT().ClearEvaluated();
    EvaluateTreeAtMoment(input, EvalMoment::DesignVar, true);
    EXPECT_EQ(input->GetUpdData().Data()[0], 1) << "read once";
    // The file now has three lines, but with Reload off the two points of the first load stay.
    EXPECT_EQ(Elements(input->GetT()), (std::vector<double>{0, 1}));
}
