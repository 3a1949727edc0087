/*
 * Checks that the TRC reader turns tab-separated marker text into header fields, C3D parameters
 * and point samples, and that malformed text ends in the expected error. Most inputs are strings
 * built by TrcText and V4, which TrcFile writes to disk and opens on construction. Opening handles
 * the header; ReadData must follow before the samples exist, and some faults surface only in that
 * second step. One test reads stored trials and compares them with reference records instead.
 */
#include "RUzod/dataio/c3dreader_trc.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/tests/ReferenceRecords.h"
#include "RUzod/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace RUzod::DataIO;

namespace {

const char* const kV4Keywords =
    "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFrames\n";

// A TRC text with the given first-line version, keyword and value lines, two markers A and B,
// and the given data rows.
std::string TrcText(const std::string& version, const std::string& keywords, const std::string& values,
                    const std::string& rows) {
    // The values argument must bring its own line end. Empty keywords drop that line altogether,
    // which gives the version 2 cases their header.
    return "PathFileType\t" + version + "\t(X/Y/Z)\ttest.trc\n" + keywords + values +
           "Frame#\tTime\tA\t\t\tB\t\t\n\t\tX1\tY1\tZ1\tX2\tY2\tZ2\n\n" + rows;
}

// One rate fills the data, camera and original rate, so the header agrees with itself. The frame
// count is independent of the rows: tests promise 3 frames over one row, or pass 0 or -1.
std::string V4(const std::string& rate, int frames, const std::string& rows) {
    return TrcText("4", kV4Keywords,
                   rate + "\t" + rate + "\t" + std::to_string(frames) + "\t2\tmm\t" + rate + "\t1\t" +
                       std::to_string(frames) + "\n",
                   rows);
}

// Gives each TrcFile its own folder name, since several are alive at once within a test.
int trcFiles = 0;

// Members are built in declaration order and destroyed in reverse, so folder exists before the
// constructor writes into it and outlives the reader. The result of opening is kept, not asserted,
// because the error tests expect failures.
struct TrcFile {
    TempFolder folder{"trc" + std::to_string(++trcFiles)};
    c3dreader_trc reader;
    t_ErrVal opened;
    explicit TrcFile(const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reader opens it. Binary mode keeps LF and CR LF as the test wrote
        // them.
        std::ofstream(folder.File("t.trc"), std::ios::binary) << text;
        opened = reader.OpenFile(folder.File("t.trc"));
    }
};

} // namespace

TEST(c3dreader_trcTest, ScriptWrittenTrialsReadToTheirPositions) {
    const auto records = readReferenceRecords("c3d/c3d_reference.txt", "c3d");
    struct Case {
        const char* file;
        const char* comment;
    };
    for (const Case& c :
         {Case{"trial.trc", "trial.trc"},
          Case{"trial_path_comment.trc", "C:\\Documents and Settings\\user\\My Documents\\Gait "
                                         "Lab\\running_3001_smoothed.trc"}}) {
        SCOPED_TRACE(c.file);
        const ReferenceRecord* expected = nullptr;
        for (const ReferenceRecord& r : records)
            if (r.words.at(0) == c.file)
                expected = &r;
        ASSERT_NE(expected, nullptr);
        c3dreader_trc reader;
        ASSERT_TRUE(reader.OpenFile(std::string(KIVANO_TEST_DATA_DIR) + "/c3d/" + c.file).IsEmpty())
            << reader.lastError.what();
        EXPECT_EQ(reader.version, 4);
        EXPECT_EQ(reader.units, "mm");
        EXPECT_EQ(reader.comment, c.comment);
        EXPECT_EQ(reader.firstFrame, 1);
        EXPECT_EQ(reader.lastFrame, 12);
        EXPECT_EQ(reader.firstRowFrame, 1);
        EXPECT_FLOAT_EQ(reader.frameRate, 100.0f);
        EXPECT_EQ(reader.analogChannelCount, 0);
        EXPECT_EQ(reader.groups.size(), 2u);
        C3DParameter* used = nullptr;
        ASSERT_TRUE(reader.FindParameter("POINT", "USED", used).IsEmpty());
        EXPECT_EQ(used->int16Values, std::vector<std::int16_t>{4});
        C3DParameter* orig = nullptr;
        EXPECT_TRUE(reader.FindParameter("TRC_FORMAT", "OrigNumFrames", orig).IsEmpty());
        ASSERT_TRUE(reader.ReadData(true).IsEmpty());
        ASSERT_EQ(reader.points.size(), 4u);
        EXPECT_EQ(reader.points[3].label, "RPSI");
        for (std::size_t p = 0; p < 4; ++p) {
            // The reference holds five numbers per frame, of which the first three are x, y and z:
            // frame index 2 starts at values[10]. The other two are not used here.
            const std::vector<double>& values = expected->at("point" + std::to_string(p));
            ASSERT_EQ(reader.points[p].samples.size(), 12u);
            for (std::size_t f = 0; f < 12; ++f) {
                const C3DPointSample& s = reader.points[p].samples[f];
                // A relative bound of one millionth, so 500 may be off by 0.0005; the added 1e-9
                // keeps the bound above zero where the reference is 0.
                EXPECT_NEAR(s.x, values[5 * f], 1e-6 * std::abs(values[5 * f]) + 1e-9);
                EXPECT_NEAR(s.y, values[5 * f + 1], 1e-6 * std::abs(values[5 * f + 1]) + 1e-9);
                EXPECT_NEAR(s.z, values[5 * f + 2], 1e-6 * std::abs(values[5 * f + 2]) + 1e-9);
                EXPECT_EQ(s.residual, 0.0f);
                EXPECT_EQ(s.cameras, 0);
            }
        }
    }
}

TEST(c3dreader_trcTest, TheFirstLinesCommentIsTheRestOfTheLine) {
    struct Case {
        const char* name;
        std::string firstLine;
        std::string comment;
    };
    const std::string path = "C:\\Documents and Settings\\user\\My Documents\\running_3001_smoothed.trc";
    const std::vector<Case> cases = {
        {"a path with blanks", "PathFileType\t4\t(X/Y/Z)\t" + path, path},
        {"a tab inside", "PathFileType\t4\t(X/Y/Z)\tfirst part\tsecond part", "first part\tsecond part"},
        {"blanks as separators", "PathFileType 4 (X/Y/Z) my trial.trc  ", "my trial.trc"},
        {"no comment", "PathFileType\t4\t(X/Y/Z)", ""},
        {"no comment after a tab", "PathFileType\t4\t(X/Y/Z)\t", ""},
    };
    const std::string rows = "1\t0.01\t1\t2\t3\t4\t5\t6\n2\t0.02\t7\t8\t9\t10\t11\t12\n";
    for (const Case& c : cases)
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? ", CR LF" : ", LF"));
            std::string text = V4("100", 2, rows);
            // Replaces the text up to but not including the first LF, so the line end stays and
            // firstLine must not carry one.
            text.replace(0, text.find('\n'), c.firstLine);
            // The search resumes at at + 2, behind the pair just written; at + 1 would find the
            // same LF again and the loop would not end.
            if (crlf)
                for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
                    text.replace(at, 1, "\r\n");
            TrcFile file(text);
            ASSERT_TRUE(file.opened.IsEmpty()) << file.opened.what();
            EXPECT_EQ(file.reader.comment, c.comment);
            C3DParameter* comment = nullptr;
            ASSERT_TRUE(file.reader.FindParameter("TRC_FORMAT", "Comment", comment).IsEmpty());
            EXPECT_EQ(std::string(comment->charValues.begin(), comment->charValues.end()), c.comment);
            EXPECT_EQ(file.reader.frameCount, 2);
            EXPECT_FLOAT_EQ(file.reader.dataRate, 100.0f);
            ASSERT_TRUE(file.reader.ReadData(true).IsEmpty());
            ASSERT_EQ(file.reader.points.size(), 2u);
            EXPECT_EQ(file.reader.points[1].label, "B");
            EXPECT_EQ(file.reader.points[1].samples[1].z, 12.0f);
        }
}

TEST(c3dreader_trcTest, HeaderVariantsAndFormatErrors) {
    struct Case {
        const char* name;
        std::string text;
        const t_ErrVal& error;
    };
    const t_ErrVal none;
    const std::string row = "1\t0\t1\t2\t3\t4\t5\t6\n";
    // Two texts are edited after building. One swaps the frame count 0 for 0x1, which would match
    // the single row if the prefix were accepted; the other swaps marker A for a name of 100
    // characters. Zero and negative frame counts give the read error, not the format error.
    const std::vector<Case> cases = {
        {"version 4", V4("60", 1, row), none},
        {"version 3 has no units value",
         TrcText("3", "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\n", "60\t60\t1\t2\n", row), none},
        {"version 3 with a units value",
         TrcText("3", "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\n", "60\t60\t1\t2\tmm\n", row),
         ERR_TRC_FORMAT},
        {"another version has no keyword line", TrcText("2", "", "60\t60\t1\t2\n", row), none},
        {"keywords out of order",
         TrcText("4",
                 "CameraRate\tDataRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigN"
                 "umFrames\n",
                 "60\t60\t1\t2\tmm\t60\t1\t1\n", row),
         ERR_TRC_FORMAT},
        {"(X/Y)", "PathFileType\t4\t(X/Y)\tx.trc\n", ERR_TRC_COORDINATE_FORMAT},
        {"not a TRC file", "PathFile\t4\t(X/Y/Z)\tx.trc\n", ERR_TRC_NOT_TRC},
        {"empty file", "", ERR_C3D_FREAD},
        {"hexadecimal frame count",
         V4("60", 0, row).replace(V4("60", 0, row).find("\t0\t2\t"), 5, "\t0x1\t2\t"), ERR_TRC_FORMAT},
        {"marker name of 100 characters",
         TrcText("2", "", "60\t60\t1\t1\n", row)
             .replace(TrcText("2", "", "60\t60\t1\t1\n", row).find("\tA\t"), 3,
                      "\t" + std::string(100, 'n') + "\t"),
         ERR_TRC_FORMAT},
        {"frame count beyond the file", V4("60", 2000000000, row), ERR_TRC_FORMAT},
        {"no frame", V4("60", 0, ""), ERR_C3D_READ_DATA},
        {"negative frame count", V4("60", -1, ""), ERR_C3D_READ_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrcFile file(c.text);
        EXPECT_EQ(file.opened, c.error) << file.opened.what();
        EXPECT_EQ(file.reader.lastError, c.error);
    }
    // Picks the version 3 text by its position, so a case inserted before it would change what is
    // checked here.
    TrcFile v3(cases[1].text);
    EXPECT_EQ(v3.reader.units, "");
}

TEST(c3dreader_trcTest, FirstFrameFromTheFirstRowTime) {
    struct Case {
        std::string time;
        int firstFrame;
    };
    // The first frame is the first row's time multiplied by the rate. 0.0166666667 · 60 is just
    // above 1 and gives 1; -0.0416666667 · 60 is just below -2.5 and gives -3, where cutting off
    // the fraction would give -2. The 7 in the frame column reaches firstRowFrame alone, and the
    // second row's time has no influence.
    for (const Case& c : std::vector<Case>{{"0", 0}, {"0.0166666667", 1}, {"-0.0416666667", -3}}) {
        SCOPED_TRACE(c.time);
        TrcFile file(V4("60", 2, "7\t" + c.time + "\t1\t2\t3\t4\t5\t6\n8\t1\t1\t2\t3\t4\t5\t6\n"));
        ASSERT_TRUE(file.opened.IsEmpty()) << file.opened.what();
        EXPECT_EQ(file.reader.firstFrame, c.firstFrame);
        EXPECT_EQ(file.reader.lastFrame, c.firstFrame + 1);
        EXPECT_EQ(file.reader.firstRowFrame, 7);
    }
}

TEST(c3dreader_trcTest, RowsAreReadByLineAndCell) {
    // Row 1: B's y cell is empty; row 2: frame "010"; row 3: CR LF line end and a missing tail.
    TrcFile file(
        V4("100", 3, "1\t0.01\t1\t2\t3\t4\t\t6\n010\t0.02\t7\t8\t9\t10\t11\t12\r\n3\t0.03\t13\t14\t15\n"));
    ASSERT_TRUE(file.opened.IsEmpty()) << file.opened.what();
    ASSERT_TRUE(file.reader.ReadData(true).IsEmpty());
    const auto& a = file.reader.points[0].samples;
    const auto& b = file.reader.points[1].samples;
    EXPECT_EQ(file.reader.points[1].label, "B");
    // One empty cell marks the whole sample as missing with residual -1, while the coordinates
    // that are present are still stored.
    EXPECT_EQ(b[0].residual, -1.0f);
    EXPECT_EQ(b[0].x, 4.0f);
    EXPECT_EQ(b[0].z, 6.0f);
    EXPECT_EQ(a[0].residual, 0.0f);
    EXPECT_EQ(a[1].x, 7.0f);
    EXPECT_EQ(b[1].z, 12.0f);
    EXPECT_EQ(b[1].residual, 0.0f);
    EXPECT_EQ(a[2].z, 15.0f);
    EXPECT_EQ(b[2].residual, -1.0f);

    // A header that promises 3 frames over one row still opens; the shortage shows when the rows
    // are read.
    TrcFile shortFile(V4("100", 3, "1\t0.01\t1\t2\t3\t4\t5\t6\n"));
    ASSERT_TRUE(shortFile.opened.IsEmpty());
    EXPECT_EQ(shortFile.reader.ReadData(true), ERR_TRC_FORMAT);
    std::string names = "Frame#\tTime", coords = "\t", rows;
    // One loop makes both 400 markers and 400 rows. The header thus asks for 160,000 samples while
    // the rows hold 4 bytes each, 1,600 in total, and ReadData must refuse and leave points empty.
    for (int i = 0; i < 400; ++i) {
        names += "\tM" + std::to_string(i);
        coords += "\tX\tY\tZ";
        rows += "1\t0\n";
    }
    TrcFile tooManySamples("PathFileType\t2\t(X/Y/Z)\tm.trc\n100\t100\t400\t400\n" + names + "\n" + coords +
                           "\n" + rows);
    ASSERT_TRUE(tooManySamples.opened.IsEmpty()) << tooManySamples.opened.what();
    EXPECT_EQ(tooManySamples.reader.ReadData(true), ERR_TRC_FORMAT);
    EXPECT_TRUE(tooManySamples.reader.points.empty());
    // Unlike an empty cell, a cell that is not a number makes the whole read fail.
    TrcFile badCell(V4("100", 1, "1\t0.01\t1\t2\tx\t4\t5\t6\n"));
    EXPECT_EQ(badCell.reader.ReadData(true), ERR_TRC_FORMAT);
}

TEST(c3dreader_trcTest, ManyMarkersSplitTheirLabels) {
    std::string names = "Frame#\tTime";
    std::string coords = "\t";
    std::string row = "1\t0";
    for (int i = 0; i < 300; ++i) {
        names += "\tM" + std::to_string(i) + "\t\t";
        coords += "\tX\tY\tZ";
        // x repeats the marker's index, so the check on marker 299 shows that label and columns
        // still belong together.
        row += "\t" + std::to_string(i) + "\t0\t0";
    }
    TrcFile file("PathFileType\t2\t(X/Y/Z)\tm.trc\n100\t100\t1\t300\n" + names + "\n" + coords + "\n" + row +
                 "\n");
    ASSERT_TRUE(file.opened.IsEmpty()) << file.opened.what();
    // A C3D parameter dimension is one byte, so a label array holds at most 255 names: 300 markers
    // leave 45 for LABELS2. The 100 in its dimensions is the length of a label.
    EXPECT_EQ(file.reader.pointLabelParameterCount, 2);
    C3DParameter* labels2 = nullptr;
    ASSERT_TRUE(file.reader.FindParameter("POINT", "LABELS2", labels2).IsEmpty());
    EXPECT_EQ(labels2->dimensions, (std::vector<std::uint8_t>{100, 45}));
    ASSERT_TRUE(file.reader.ReadData(true).IsEmpty());
    ASSERT_EQ(file.reader.points.size(), 300u);
    EXPECT_EQ(file.reader.points[299].label, "M299");
    EXPECT_EQ(file.reader.points[299].samples[0].x, 299.0f);
}
