/*
 * Checks a reader of C3D motion files against stored reference values and against files damaged on
 * purpose. Reading takes two steps that must come in this order: OpenFile fills the header values,
 * groups and parameters, then ReadData fills the points and analog channels that those describe.
 * Errors come back as t_ErrVal, where an empty value means success, while renamed duplicates end
 * up in the reader's warnings and messages in its log. The damaged files are made by loading a
 * good fixture into memory, changing bytes at header positions or next to a parameter name, and
 * writing the result to a temporary folder.
 */
#include "RUzod/dataio/c3dreader.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/tests/ReferenceRecords.h"
#include "RUzod/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace RUzod::DataIO;

namespace {

// The data folder comes in as a macro from the build and must be a string, since a std::string is
// built from it.
std::string C3dFixturePath(const std::string& name) {
    return std::string(KIVANO_TEST_DATA_DIR) + "/c3d/" + name;
}

// Opened as binary so that no byte is translated on the way. A file that cannot be opened gives an
// empty vector, not an error.
std::vector<char> ReadFixture(const std::string& name) {
    std::ifstream in(C3dFixturePath(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening truncates an existing file, so a path can be used again. The stream is a temporary that
// closes at the end of the statement, so the bytes are on file before a reader opens it.
void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Where a parameter-section name sits in the file.
std::size_t NamePosition(const std::vector<char>& bytes, const std::string& name) {
    // The search skips the 512-byte header block, so the bytes must be at least that long. The
    // first match wins: a name that also occurs inside an earlier one needs a longer search text.
    // A missing name fails the test but still returns the size, which is no valid index.
    const auto at = std::search(bytes.begin() + 512, bytes.end(), name.begin(), name.end());
    EXPECT_NE(at, bytes.end()) << name;
    return static_cast<std::size_t>(at - bytes.begin());
}

// The tolerance is relative for large values and absolute for small ones: 0.002 for an expected
// 2000, but 0.000001 for anything between -1 and 1, where a relative limit would shrink towards
// zero.
void ExpectNear(double expected, double actual, const std::string& what) {
    EXPECT_NEAR(actual, expected, 1e-6 * std::max(1.0, std::abs(expected))) << what;
}

// A reader whose messages are collected.
struct Reader : c3dreader {
    std::ostringstream log;
    // The reader gets a pointer to the stream, not a copy, so the stream has to live as long as
    // messages may be written; as a member it does.
    Reader() { SetMessageStream(&log); }
};

} // namespace

// Compares the fixtures whose names start with trial_ with the reference records. They hold the
// same kind of trial, so the counts and labels are fixed numbers, while the measured values come
// from the record.
TEST(c3dreaderTest, TrialsOfEveryNumberFormatReadToTheirReference) {
    const auto records = readReferenceRecords("c3d/c3d_reference.txt", "c3d");
    // Records of other kinds are skipped, so a misspelt name or a shortened reference file would
    // make the loop pass without testing much; the count at the end prevents that.
    int trials = 0;
    for (const ReferenceRecord& record : records) {
        const std::string name = record.words.at(0);
        if (name.rfind("trial_", 0) != 0 || name.find(".c3d") == std::string::npos)
            continue;
        ++trials;
        SCOPED_TRACE(name);
        Reader reader;
        ASSERT_TRUE(reader.OpenFile(C3dFixturePath(name)).IsEmpty()) << reader.lastError.what();
        EXPECT_TRUE(reader.warnings.empty());
        EXPECT_EQ(reader.pointCount, 4);
        EXPECT_EQ(reader.firstFrame, 1);
        EXPECT_EQ(reader.lastFrame, 12);
        EXPECT_EQ(reader.maxInterpolationGap, 10);
        EXPECT_FLOAT_EQ(reader.frameRate, 100.0f);
        EXPECT_EQ(reader.analogChannelCount, 2);
        EXPECT_EQ(reader.analogSamplesPerFrame, 2);
        // The expected format is taken from the file name: the fixtures with "real" in it store
        // floating-point samples, the others integers.
        EXPECT_EQ(reader.floatFormat, name.find("real") != std::string::npos);
        EXPECT_FALSE(reader.twoCharEventLabels);
        ASSERT_EQ(reader.eventCount, 2);
        ASSERT_EQ(reader.events.size(), 2u);
        EXPECT_STREQ(reader.events[0].label, "RHS ");
        EXPECT_STREQ(reader.events[1].label, "LTO ");
        // The record lists the two event times first and the two displayed flags after them, so
        // event i has its time at index i and its flag at 2 + i.
        for (int i = 0; i < 2; ++i) {
            ExpectNear(record.at("events")[i], reader.events[i].time, "event time");
            EXPECT_EQ(reader.events[i].displayed, record.at("events")[2 + i] != 0.0);
        }
        ASSERT_EQ(reader.groups.size(), 3u);
        EXPECT_EQ(reader.groups[2].name, "SUBJECTS");
        C3DParameter* names = nullptr;
        ASSERT_TRUE(reader.FindParameter("SUBJECTS", "NAMES", names).IsEmpty());
        // Text parameters are stored flat, with the string length as the first dimension. The
        // dimensions 4 and 3 mean three names of four characters, 12 in all, padded with blanks:
        // "Anna", "Bob " and "Cy  ".
        EXPECT_EQ(names->dimensions, (std::vector<std::uint8_t>{4, 3}));
        EXPECT_EQ(std::string(names->charValues.begin(), names->charValues.end()), "AnnaBob Cy  ");
        C3DParameter* used = nullptr;
        ASSERT_TRUE(reader.FindParameter("POINT", "USED", used).IsEmpty());
        EXPECT_TRUE(used->locked);
        EXPECT_EQ(used->description, "Number of points");
        EXPECT_EQ(used->int16Values, std::vector<std::int16_t>{4});

        // The parameters above are checked before this call because OpenFile alone must supply
        // them. The argument true asks for the check that point labels are unique.
        ASSERT_TRUE(reader.ReadData(true).IsEmpty());
        ASSERT_EQ(reader.points.size(), 4u);
        const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
        for (std::size_t p = 0; p < 4; ++p) {
            EXPECT_EQ(reader.points[p].label, labels[p]);
            const std::vector<double>& expected = record.at("point" + std::to_string(p));
            ASSERT_EQ(reader.points[p].samples.size(), 12u);
            // The reference keeps five numbers for a frame: x, y, z, residual and cameras. Frame f
            // starts at 5 * f, so frame 2 uses the indexes 10 to 14.
            for (std::size_t f = 0; f < 12; ++f) {
                const C3DPointSample& s = reader.points[p].samples[f];
                const std::string at = "point " + std::to_string(p) + " frame " + std::to_string(f);
                ExpectNear(expected[5 * f], s.x, at + " x");
                ExpectNear(expected[5 * f + 1], s.y, at + " y");
                ExpectNear(expected[5 * f + 2], s.z, at + " z");
                ExpectNear(expected[5 * f + 3], s.residual, at + " residual");
                EXPECT_EQ(s.cameras, static_cast<int>(expected[5 * f + 4])) << at;
            }
        }
        ASSERT_EQ(reader.analogChannels.size(), 2u);
        EXPECT_EQ(reader.analogChannels[0].label, "EMG1");
        EXPECT_EQ(reader.analogChannels[1].label, "EMG2");
        for (std::size_t c = 0; c < 2; ++c) {
            // The samples of a channel form one list running through the frames, so a single index
            // k covers both frame and sample within the frame.
            const std::vector<double>& expected = record.at("analog" + std::to_string(c));
            ASSERT_EQ(reader.analogChannels[c].samples.size(), expected.size());
            for (std::size_t k = 0; k < expected.size(); ++k)
                ExpectNear(expected[k], reader.analogChannels[c].samples[k], "analog " + std::to_string(k));
        }
    }
    // Six number formats, padded records, records past the declared blocks, a swapped offset.
    EXPECT_EQ(trials, 9);
}

// Feeds raw bytes to the two conversion functions without opening a file. The bytes are copied in
// with memcpy, so they lie in memory as they would in a file and the expected numbers hold for
// either byte order of the machine.
TEST(c3dreaderTest, NumberFormatsDecodeWhateverTheMachine) {
    c3dreader reader;
    std::ostringstream log;
    reader.SetMessageStream(&log);
    std::int16_t word;
    const unsigned char mips[2] = {0x01, 0x02};
    std::memcpy(&word, mips, 2);
    // Type 86 puts the high byte first: 01 02 is 1 * 256 + 2 = 258. Type 84 puts the low byte
    // first, so the same bytes give 2 * 256 + 1 = 513.
    ASSERT_TRUE(reader.ConvertShorts(&word, 86, 1).IsEmpty());
    EXPECT_EQ(word, 258);
    // The conversion works in place and has overwritten the word, so the bytes must be copied in
    // again.
    std::memcpy(&word, mips, 2);
    ASSERT_TRUE(reader.ConvertShorts(&word, 84, 1).IsEmpty());
    EXPECT_EQ(word, 513);

    float values[2];
    // Eight bytes for two floats in the DEC format of type 85. The first two form the word 0x4080:
    // sign 0, exponent 129, fraction 0.5, which gives 0.5 * 2^(129 - 128) = 1. The four zero bytes
    // after the first number give 0.
    const unsigned char dec[8] = {0x80, 0x40, 0x00, 0x00, 0, 0, 0, 0};
    std::memcpy(values, dec, 8);
    ASSERT_TRUE(reader.ConvertFloats(values, 85, 2).IsEmpty());
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 0.0f);

    EXPECT_EQ(reader.ConvertShorts(&word, 83, 1), ERR_C3D_ELEMENT_TYPE);
    // Compared before ConvertFloats can add a line of its own. The exact match also shows that the
    // successful conversions above wrote nothing.
    EXPECT_EQ(log.str(), "Error: Unsupported integer type in c3d file\n");
    EXPECT_EQ(reader.ConvertFloats(values, 83, 1), ERR_C3D_ELEMENT_TYPE);
}

// Repeated names are no reason to refuse a file: the open succeeds, later duplicates get a
// numbered suffix, and a warning is kept for each renaming.
TEST(c3dreaderTest, DuplicateGroupAndParameterNamesAreNumberedInTurn) {
    Reader reader;
    ASSERT_TRUE(reader.OpenFile(C3dFixturePath("dup_names.c3d")).IsEmpty()) << reader.lastError.what();
    ASSERT_EQ(reader.warnings.size(), 3u);
    EXPECT_EQ(reader.warnings[0], ERR_C3D_GROUP_NAMES_RENAMED);
    EXPECT_EQ(reader.warnings[1], ERR_C3D_GROUP_NAMES_RENAMED);
    EXPECT_EQ(reader.warnings[2], ERR_C3D_PARAMETER_NAMES_RENAMED);
    ASSERT_EQ(reader.groups.size(), 3u);
    // The first holder of a name keeps it. The number in the suffix runs on through groups and
    // parameters: the two groups take 1 and 2, so the parameter renamed later gets 3.
    EXPECT_EQ(reader.groups[0].name, "POINT");
    EXPECT_EQ(reader.groups[1].name, "POINT_DUPLICATE_ERR1");
    EXPECT_EQ(reader.groups[2].name, "POINT_DUPLICATE_ERR2");
    ASSERT_EQ(reader.parameters.size(), 4u);
    // USED occurs twice and stays unchanged both times, so an equal name alone does not cause a
    // renaming.
    EXPECT_EQ(reader.parameters[0].name, "USED");
    EXPECT_EQ(reader.parameters[1].name, "USED");
    EXPECT_EQ(reader.parameters[2].name, "RATE");
    EXPECT_EQ(reader.parameters[3].name, "RATE_DUPLICATE_ERR3");
    // There are three warnings but two messages: renaming a parameter is recorded as a warning
    // without a line in the log.
    EXPECT_EQ(reader.log.str(),
              "Error: group name POINT found twice \nError: group name POINT found twice \n");
    // Once the duplicates are renamed, a further check finds nothing to report.
    EXPECT_EQ(reader.CheckUniqueNames(false), t_ErrVal());
    EXPECT_TRUE(reader.ReadData(true).IsEmpty());
    EXPECT_TRUE(reader.points.empty());
}

// A dimension is stored in one byte, so a label parameter can list at most 255 labels. The 300
// points need two: indexes 0 to 254 come from the first, and 255 to 299 from the second.
TEST(c3dreaderTest, ManyPointsTakeTheirLabelsFromLabelsAndLabels2) {
    Reader reader;
    ASSERT_TRUE(reader.OpenFile(C3dFixturePath("many_points.c3d")).IsEmpty()) << reader.lastError.what();
    EXPECT_EQ(reader.pointLabelParameterCount, 2);
    ASSERT_TRUE(reader.ReadData(true).IsEmpty());
    ASSERT_EQ(reader.points.size(), 300u);
    // Both sides of the change from one parameter to the next are tested, where an index off by
    // one would show first.
    EXPECT_EQ(reader.points[254].label, "P254");
    EXPECT_EQ(reader.points[255].label, "P255");
    EXPECT_EQ(reader.points[299].label, "P299");
    EXPECT_FLOAT_EQ(reader.points[299].samples[0].y, -29.9f);
    EXPECT_EQ(reader.points[0].samples[0].cameras, 3);
    EXPECT_NEAR(reader.points[0].samples[0].residual, 0.5f, 1e-6);
    EXPECT_EQ(reader.points[1].samples[0].cameras, 0);
    // A residual of -1 marks a point that was not measured in that frame; no camera is reported
    // with it.
    EXPECT_EQ(reader.points[1].samples[0].residual, -1.0f);
}

// Covers fixtures with three analog channels that lack some of the scaling parameters. The open
// and the read must succeed with substitute values, and the log must name each substitute.
TEST(c3dreaderTest, AnalogBlocksFormatsAndFallbacks) {
    const auto records = readReferenceRecords("c3d/c3d_reference.txt", "c3d");
    for (const ReferenceRecord& record : records) {
        const std::string name = record.words.at(0);
        if (name.rfind("analog_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        Reader reader;
        ASSERT_TRUE(reader.OpenFile(C3dFixturePath(name)).IsEmpty()) << reader.lastError.what();
        ASSERT_TRUE(reader.ReadData(true).IsEmpty());
        EXPECT_EQ(reader.analogUnsigned, name == "analog_unsigned.c3d");
        ASSERT_EQ(reader.analogChannels.size(), 3u);
        EXPECT_EQ(reader.analogChannels[2].label, "CH_C");
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t k = 0; k < 2; ++k)
                ExpectNear(record.at("analog" + std::to_string(c))[k], reader.analogChannels[c].samples[k],
                           "channel " + std::to_string(c));
        // The messages are searched for and not compared with the whole log, so their order and
        // further lines do not matter.
        EXPECT_NE(
            reader.log.str().find("Warning: ANALOG:OFFSET2 not found in the file, using a fallback OFFSET "
                                  "value of 0 for all analog channels.\n"),
            std::string::npos);
        EXPECT_NE(
            reader.log.str().find("Warning: ANALOG:SCALE2 not found in the file, using a fallback SCALE "
                                  "value of 1.0 for all analog channels.\n"),
            std::string::npos);
        EXPECT_NE(reader.log.str().find("Warning: ANALOG:GEN_SCALE not found in the file, using a fallback "
                                        "GEN_SCALE value of 1.0.\n"),
                  std::string::npos);
    }
}

TEST(c3dreaderTest, BrokenFilesFailWithTheirMessage) {
    // A damage to apply to a good file and the error expected from each step. The errors are held
    // by reference, so what they refer to, including the local none, must outlive the table.
    struct Case {
        const char* name;
        // A std::function rather than a plain pointer, because some of the lambdas capture
        // setWord.
        std::function<void(std::vector<char>&)> damage;
        const t_ErrVal& openError; // success: the open succeeds and reading fails
        const t_ErrVal& readError;
    };
    const t_ErrVal none;
    // Writes a 16-bit header word, counted from 1, with the low byte first as in the fixture used
    // here. Word 4 lies at the bytes 6 and 7, so 500, which is 0x01F4, is stored as F4 01.
    const auto setWord = [](std::vector<char>& b, int n, int value) {
        b[2 * (n - 1)] = static_cast<char>(value & 0xFF);
        b[2 * (n - 1) + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    const std::vector<Case> cases = {
        {"one byte", [](std::vector<char>& b) { b.resize(1); }, ERR_C3D_FREAD, none},
        {"not a c3d key", [](std::vector<char>& b) { b[1] = 0x51; }, ERR_C3D_NOT_C3D, none},
        {"processor type 83", [](std::vector<char>& b) { b[512 + 3] = 83; }, ERR_C3D_ELEMENT_TYPE, none},
        {"19 events", [&](std::vector<char>& b) { setWord(b, 151, 19); }, ERR_C3D_EVENT_COUNT, none},
        {"two groups with one ID", [](std::vector<char>& b) { b[NamePosition(b, "ANALOG") - 1] = -1; },
         ERR_C3D_GROUP_IDS, none},
        {"parameter section beyond the file", [](std::vector<char>& b) { b[0] = 100; }, ERR_C3D_FREAD, none},
        {"parameter section at block 0", [](std::vector<char>& b) { b[0] = 0; }, ERR_C3D_READ_DATA, none},
        // The values would fit the file but leave the section: no short read.
        {"value count beyond the section",
         [](std::vector<char>& b) { b[NamePosition(b, "NAMES") + 5 + 2 + 2 + 1] = static_cast<char>(250); },
         ERR_C3D_READ_DATA, none},
        {"value count beyond the file",
         [](std::vector<char>& b) {
             // Behind the five letters of NAMES come two offset bytes, the type and the number of
             // dimensions, then the dimensions 4 and 3. Setting both to 250 asks for 62500
             // characters, more than the file holds. The case above changes the second alone: 4 *
             // 250 = 1000 still fits the file but not the section.
             b[NamePosition(b, "NAMES") + 5 + 2 + 2] = static_cast<char>(250);
             b[NamePosition(b, "NAMES") + 5 + 2 + 2 + 1] = static_cast<char>(250);
         },
         ERR_C3D_FREAD, none},
        {"offset back into its record",
         [](std::vector<char>& b) {
             // The two bytes after the name give the distance to the next record, low byte first.
             // A distance of 1 would land inside this very record, so following it would read the
             // record's own bytes as a new one.
             b[NamePosition(b, "UNITS") + 5] = 1;
             b[NamePosition(b, "UNITS") + 5 + 1] = 0;
         },
         ERR_C3D_READ_DATA, none},
        {"first frame after the last",
         [&](std::vector<char>& b) {
             // The first frame becomes 500 and the last 10, so the number of frames would come out
             // negative.
             setWord(b, 4, 500);
             setWord(b, 5, 10);
         },
         ERR_C3D_READ_DATA, none},
        {"no frame", [&](std::vector<char>& b) { setWord(b, 5, 0); }, ERR_C3D_READ_DATA, none},
        {"scale 0", [](std::vector<char>& b) { std::fill_n(b.begin() + 12, 4, 0); }, none,
         ERR_C3D_SCALE_ZERO},
        {"cut in a frame", [](std::vector<char>& b) { b.resize(b.size() - 5); }, none, ERR_C3D_READ_DATA},
        {"more points than labels", [&](std::vector<char>& b) { setWord(b, 2, 5); }, none, ERR_C3D_READ_DATA},
        {"65535 points", [&](std::vector<char>& b) { setWord(b, 2, 0xFFFF); }, none, ERR_C3D_READ_DATA},
        {"OFFSET shorter than its block", [](std::vector<char>& b) { b[NamePosition(b, "OFFSET") + 10] = 1; },
         none, ERR_C3D_READ_DATA},
        {"SCALE shorter than its block",
         [](std::vector<char>& b) { b[NamePosition(b, "\x02SCALE") + 10] = 1; }, none, ERR_C3D_READ_DATA},
        {"data start past the end", [&](std::vector<char>& b) { setWord(b, 9, 200); }, none,
         ERR_C3D_READ_DATA},
        {"frames beyond the file", [&](std::vector<char>& b) { setWord(b, 5, 30000); }, none,
         ERR_C3D_READ_DATA},
    };
    TempFolder folder("c3dreader-broken");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is loaded anew for each case, so one damage does not carry over into the
        // next.
        std::vector<char> bytes = ReadFixture("trial_84_int.c3d");
        c.damage(bytes);
        const std::string path = folder.File("broken.c3d");
        WriteBytes(path, bytes);
        Reader reader;
        const t_ErrVal opened = reader.OpenFile(path);
        EXPECT_EQ(opened, c.openError) << opened.what();
        EXPECT_EQ(reader.lastError, c.openError);
        // After a failed open there is nothing to read, and the readError of such a case is only a
        // filler.
        if (opened.IsError())
            continue;
        EXPECT_EQ(reader.ReadData(true), c.readError);
        // The count 0xFFFF must be taken as unsigned, 65535 and not -1. The name is turned into a
        // std::string because comparing two char pointers would compare addresses.
        if (c.name == std::string("65535 points")) {
            EXPECT_EQ(reader.pointCount, 65535);
        }
    }
}

TEST(c3dreaderTest, AnOffsetLeavingTheSectionGivesWayToTheRecordsEnd) {
    // The offset of POINT:UNITS leads far past the section; POINT:UNITS ends where ANALOG begins.
    std::vector<char> bytes = ReadFixture("trial_84_int.c3d");
    // This is the high byte of the offset behind the first UNITS, so the distance becomes at least
    // 0x7F00 = 32512 bytes.
    bytes[NamePosition(bytes, "UNITS") + 5 + 1] = 0x7F;
    TempFolder folder("c3dreader-offset");
    WriteBytes(folder.File("offset.c3d"), bytes);
    Reader reader;
    ASSERT_TRUE(reader.OpenFile(folder.File("offset.c3d")).IsEmpty()) << reader.lastError.what();
    ASSERT_EQ(reader.groups.size(), 3u);
    // ANALOG and, further on, SUBJECTS are still found, so reading goes on from the end of the
    // damaged record instead of stopping there.
    EXPECT_EQ(reader.groups[1].name, "ANALOG");
    C3DParameter* units = nullptr;
    ASSERT_TRUE(reader.FindParameter("POINT", "UNITS", units).IsEmpty());
    EXPECT_EQ(std::string(units->charValues.begin(), units->charValues.end()), "mm");
    C3DParameter* names = nullptr;
    EXPECT_TRUE(reader.FindParameter("SUBJECTS", "NAMES", names).IsEmpty());
    EXPECT_TRUE(reader.ReadData(true).IsEmpty());
}

TEST(c3dreaderTest, RecordsPastTheFilesEndAreStillRefused) {
    // The records run on into block 5, and the file ends inside them: the section cannot be read,
    // whatever the data start promises.
    const std::vector<char> whole = ReadFixture("trial_84_int_long_section.c3d");
    const std::size_t notes = NamePosition(whole, "NOTES");
    TempFolder folder("c3dreader-overrun");
    // Two places to cut: 200 bytes after the start of the NOTES name, and 100 bytes into block 5,
    // which begins at byte 4 * 512 = 2048.
    for (const std::size_t size : {notes + 200, std::size_t(4 * 512 + 100)}) {
        SCOPED_TRACE(size);
        WriteBytes(folder.File("cut.c3d"), std::vector<char>(whole.begin(), whole.begin() + size));
        Reader reader;
        EXPECT_EQ(reader.OpenFile(folder.File("cut.c3d")), ERR_C3D_FREAD);
    }
    // The same section with the data start at block 4 ends at its declared three blocks.
    std::vector<char> declared = whole;
    // Byte 16 is the low byte of header word 9, the block where the data starts. The file is
    // complete this time, so the error is about the section's limits and not about a short read.
    declared[16] = 4;
    WriteBytes(folder.File("declared.c3d"), declared);
    Reader reader;
    EXPECT_EQ(reader.OpenFile(folder.File("declared.c3d")), ERR_C3D_READ_DATA);
}

TEST(c3dreaderTest, MissingFileAndSecondOpen) {
    Reader reader;
    EXPECT_EQ(reader.OpenFile(C3dFixturePath("no such file.c3d")), ERR_C3D_OPEN);
    EXPECT_EQ(reader.lastError, ERR_C3D_OPEN);
    Reader other;
    ASSERT_TRUE(other.OpenFile(C3dFixturePath("trial_84_int.c3d")).IsEmpty());
    // A reader takes one file. The refusal is returned to the caller but not stored: lastError
    // still describes the first open, which succeeded.
    EXPECT_EQ(other.OpenFile(C3dFixturePath("trial_84_int.c3d")), ERR_C3D_ALREADY_OPEN);
    EXPECT_TRUE(other.lastError.IsEmpty());
}

TEST(c3dreaderTest, DuplicatePointLabelsFailTheLabelCheckOnly) {
    std::vector<char> bytes = ReadFixture("trial_84_int.c3d");
    const std::size_t labels = NamePosition(bytes, "LASIRASI");
    // The labels stand one after another, four characters each, so the second starts at offset 4.
    // Overwriting it with text of the same length leaves the rest of the section in place.
    std::memcpy(&bytes[labels + 4], "LASI", 4);
    TempFolder folder("c3dreader-labels");
    WriteBytes(folder.File("twice.c3d"), bytes);
    Reader reader;
    ASSERT_TRUE(reader.OpenFile(folder.File("twice.c3d")).IsEmpty());
    EXPECT_EQ(reader.ReadData(true), ERR_C3D_POINT_LABELS);
    EXPECT_EQ(reader.log.str(), "Error: label LASI found twice in the 3D point data section\n");
    // A second reader is needed because the first already has its file open. With false the same
    // file reads through, so the duplicate label is a matter of the check and not of the data.
    Reader unchecked;
    ASSERT_TRUE(unchecked.OpenFile(folder.File("twice.c3d")).IsEmpty());
    EXPECT_TRUE(unchecked.ReadData(false).IsEmpty());
}
