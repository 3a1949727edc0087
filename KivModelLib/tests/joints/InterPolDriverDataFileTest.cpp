// The data file of the interpolation driver: points, line ends, long lines, and the reports of
// broken rows and files.

#include "KivModelLib/joints/InterPolDriverDataFile.h"

#include "KivModelLib/tests/MechTestSupport.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Holds what one parse gave: the points, empty when the reading was refused, and the reports in
// the order they came. Tests look at both, since reports can come along with usable points when
// reading goes on after a broken row.
struct Reading {
    std::optional<InterPolDataPoints> points;
    std::vector<InterPolDataFileMessage> messages;
};

// The reporter passed here only collects and never throws, so a fatal row error shows up as empty
// points plus a message marked fatal. The reporter of InFileReporter, tested at the end, throws
// instead.
Reading Parse(std::string_view text, int rows, bool continueOnRowErrors = false) {
    Reading reading;
    reading.points =
        ParseInterPolDataText(text, rows, continueOnRowErrors,
                              [&](const InterPolDataFileMessage& m) { reading.messages.push_back(m); });
    return reading;
}

std::string ReportText(const std::vector<InterPolDataFileMessage>& messages) {
    std::string text;
    for (const InterPolDataFileMessage& m : messages)
        text += (m.fatal ? "F " : "E ") + m.text + (m.line ? " @" + std::to_string(*m.line) : "") + "\n";
    return text;
}

std::string Fixture(const char* name) {
    return filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / name);
}

} // namespace

TEST(InterPolDriverDataFile, TheExampleGivesThreePointsWithBlanksAndCommasAsSeparators) {
    const Reading reading = Parse(Fixture("interpol_example.txt"), 1);
    ASSERT_TRUE(reading.points.has_value()) << ReportText(reading.messages);
    EXPECT_TRUE(reading.messages.empty()) << ReportText(reading.messages);
    EXPECT_EQ(reading.points->t, (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(reading.points->data, (std::vector<double>{0.0, 0.25, 0.5}));
}

TEST(InterPolDriverDataFile, DataIsRowMajorOneRowPerDrivenCoordinate) {
    // With two driven coordinates a row is full after three numbers, so "trailing text" is
    // ignored. The heading holds no number and gives no point, and neither does the blank line at
    // the end.
    const Reading reading = Parse("# t x y\n0 1 2\n1 3 4 trailing text\n2\t5\t6\n\n", 2);
    ASSERT_TRUE(reading.points.has_value()) << ReportText(reading.messages);
    EXPECT_EQ(reading.points->t, (std::vector<double>{0, 1, 2}));
    // The value of coordinate r at point p is at r * 3 + p: the x column 1, 3, 5 comes first, then
    // the y column 2, 4, 6.
    EXPECT_EQ(reading.points->data, (std::vector<double>{1, 3, 5, 2, 4, 6}));
}

TEST(InterPolDriverDataFile, NumbersTakeSignsDecimalPointsAndExponents) {
    // "+2." has no digit after its point and ".5" none before it; both count as numbers, as does
    // an exponent in either case of the letter.
    const Reading reading = Parse("-1.5e-1 +2.\n.5 -3E+2\n", 1);
    ASSERT_TRUE(reading.points.has_value()) << ReportText(reading.messages);
    EXPECT_EQ(reading.points->t, (std::vector<double>{-0.15, 0.5}));
    EXPECT_EQ(reading.points->data, (std::vector<double>{2.0, -300.0}));
}

namespace {

// File reads and in-file messages with Kivano started.
class InterPolDriverDataFileReadTest : public mechtest::MechAppTest {};

} // namespace

TEST_F(InterPolDriverDataFileReadTest, WindowsUnixAndOldMacintoshLineEndsGiveTheSameValues) {
    const std::string unix = Fixture("interpol_example.txt");
    std::string windows, mac;
    for (char c : unix) {
        // Each '\n' grows to two characters for Windows and is replaced by a single '\r' for the
        // old Macintosh form. The other characters stay as they are, so the three texts differ in
        // their line ends alone and share one set of expected values.
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
        mac += c == '\n' ? '\r' : c;
    }
    for (const auto& [name, text] : {std::pair<const char*, std::string>{"unix.txt", unix},
                                     {"windows.txt", windows},
                                     {"mac.txt", mac}}) {
        SCOPED_TRACE(name);
        filetest::WriteFile(folder / name, text);
        std::vector<InterPolDataFileMessage> messages;
        const auto points =
            ReadInterPolDataFile((folder / name).string(), 1, false,
                                 [&](const InterPolDataFileMessage& m) { messages.push_back(m); });
        ASSERT_TRUE(points.has_value()) << ReportText(messages);
        EXPECT_EQ(points->t, (std::vector<double>{0.0, 0.5, 1.0}));
        EXPECT_EQ(points->data, (std::vector<double>{0.0, 0.25, 0.5}));
    }
}

TEST(InterPolDriverDataFile, ALongLineIsReadWholeAndNoValueTwice) {
    // A 1,000-character line: 1 time and 99 values, each "v.vvvvvvv " (10 characters).
    constexpr int rows = 99;
    std::string line;
    std::vector<double> expected;
    // The digits after the point carry i, so the 100 numbers all differ and a lost, split or
    // repeated one shows up in the comparison. For i = 12 the text is "2.0000012 ". Number 0 is
    // the time and is therefore not among the expected values.
    for (int i = 0; i <= rows; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%d.%07d ", i % 10, i);
        line += number;
        if (i > 0)
            expected.push_back(std::stod(number));
    }
    // Guards the premise of the test: 100 numbers of 10 characters. A changed format would
    // otherwise shorten the line unnoticed.
    ASSERT_EQ(line.size(), 1000u);
    const Reading reading = Parse(line + "\n", rows);
    ASSERT_TRUE(reading.points.has_value()) << ReportText(reading.messages);
    EXPECT_TRUE(reading.messages.empty()) << ReportText(reading.messages);
    EXPECT_EQ(reading.points->t, (std::vector<double>{0.0}));
    EXPECT_EQ(reading.points->data, expected);
}

TEST(InterPolDriverDataFile, BrokenRowsAndFilesAreReportedWithTheirLines) {
    struct Case {
        const char* what;
        const char* text;
        int rows;
        bool continueOn;
        // The expected reports in the form that ReportText gives, so a missing or an additional
        // report fails the case too.
        const char* reports;
        std::vector<double> t; // empty: nothing is read
    };
    // When reading goes on, the first broken row of a kind is reported with its line, the second
    // as "multiple lines" without one, and later ones add nothing: the second case has long rows
    // 1, 3 and 4 but two reports. Long rows keep their leading numbers, short rows are dropped.
    // The two kinds are counted apart, as the fifth case shows, where "4 , , 5" is short because
    // of the empty field between its commas. Missing columns throughout are fatal even when
    // reading goes on.
    const Case cases[] = {
        {"one value too many, then blanks",
         "0 1\n1 2 3   \n2 4\n",
         1,
         false,
         "F Too many values on line in data file. @2\n",
         {}},
        {"too many values, reading goes on",
         "0 1 9\n1 2\n2 4 9 9\n3 5 9\n",
         1,
         true,
         "E Too many values on line in data file. @1\n"
         "E Too many values on multiple lines in data file.\n",
         {0, 1, 2, 3}},
        {"text before the row is full",
         "t a b c\n0.5, 1.0 abc\n1 2 3 4\n",
         3,
         false,
         "F Unexpected end of line in data file. @2\n",
         {}},
        {"a row that ends right after a number",
         "0 1\n1\n2 3\n3 4\n",
         1,
         false,
         "F Unexpected end of line in data file. @2\n",
         {}},
        {"short rows are left out when reading goes on",
         "0 1\n1\n2 3\n3 4 5\n4 , , 5\n5 6\n",
         1,
         true,
         "E Unexpected end of line in data file. @2\n"
         "E Too many values on line in data file. @4\n"
         "E Unexpected end of multiples line in data file.\n",
         {0, 2, 3, 5}},
        {"no numbers at all",
         "time angle\n\n  \n",
         1,
         false,
         "F No data points found in file. Each row in data file is a data point that is entered in 'T' and "
         "'Data'\n",
         {}},
        {"fewer columns than the driver needs",
         "0 1\n1 2\n2 3\n3\n",
         2,
         true,
         "F Number of values (columns) in file does not match the number of elements of the kinematic "
         "measure "
         "to be driven. One column for 'T' and one for each measure.\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading reading = Parse(c.text, c.rows, c.continueOn);
        EXPECT_EQ(ReportText(reading.messages), c.reports);
        EXPECT_EQ(reading.points.has_value(), !c.t.empty());
        // The presence of points was checked without stopping the test, so this condition keeps a
        // failed case from reading an empty optional.
        if (reading.points) {
            EXPECT_EQ(reading.points->t, c.t);
        }
    }
}

TEST(InterPolDriverDataFile, SkippedRowsLeaveNoMarkerInData) {
    // The short row 3 is left out whole: every later point keeps its own time and values, and no
    // missing-value marker enters the data.
    const Reading reading = Parse("0 10 20\n1 11 21\n2 12\n3 13 23\n", 2, true);
    ASSERT_TRUE(reading.points.has_value());
    EXPECT_EQ(reading.points->t, (std::vector<double>{0, 1, 3}));
    // Three points are left, so the second coordinate starts at index 3. A gap kept for the short
    // row would move it to index 4.
    EXPECT_EQ(reading.points->data, (std::vector<double>{10, 11, 13, 20, 21, 23}));
}

TEST_F(InterPolDriverDataFileReadTest, AMissingFileIsFatalWhateverTheRowSetting) {
    for (bool continueOn : {false, true}) {
        std::vector<InterPolDataFileMessage> messages;
        const auto points =
            ReadInterPolDataFile((folder / "missing.txt").string(), 1, continueOn,
                                 [&](const InterPolDataFileMessage& m) { messages.push_back(m); });
        EXPECT_FALSE(points.has_value());
        // The report carries no line, as no row was reached, and it is "F" for both settings:
        // going on after row errors does not extend to the file itself.
        EXPECT_EQ(ReportText(messages), "F The data file does not exist.\n");
    }
}

TEST_F(InterPolDriverDataFileReadTest, InFileReportsStopTheLoadOnlyWhenFatal) {
    KivFolder file(nullptr, ACollectedStr::Collect("FileName"),
                   MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    const InterPolDataFileReporter report = InFileReporter(file);
    // The short second row is reported as an ordinary error here, and the reporter returns, so the
    // parser can go on to the third row.
    EXPECT_NO_THROW(ParseInterPolDataText("0 1\n1\n2 3\n", 1, true, report));
    try {
        // The same text with going on switched off makes the short row fatal. The reporter then
        // throws, and the exception passes through the parser to this test.
        ParseInterPolDataText("0 1\n1\n2 3\n", 1, false, report);
        FAIL() << "a fatal row error must stop the reading";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // A part of the text is searched for, so whatever else the message says around it does not
        // matter. The kind is compared separately below.
        EXPECT_NE(message.ToString().find("Unexpected end of line in data file."), std::string::npos)
            << message.ToString();
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
    }
}
