// The C3D input object: the header, groups, labels, points and analog channels it builds from the
// fixture trials, the names it makes from labels, and the files that stop the load.

#include "KivModelLib/input/KivInputC3D.h"

#include "KivModelLib/input/C3DNames.h"

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivStd/charts/KivChart.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/functions/KivFunButterworthFilter.h"
#include "KivStd/functions/KivInterPolType.h"
#include "KivStd/functions/KivParamFun.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The C3D fixtures belong to the RUzod tests, so the path climbs three levels out of this
// library's test data folder to reach them. Both the trial files and c3d_reference.txt are read
// from here. Trials are copied out before loading, which lets a test cut or overwrite its own copy
// without touching the fixture.
const std::filesystem::path kC3DData =
    std::filesystem::path(KIVANO_TEST_DATA_DIR) / "../../../RUzod/tests/data/c3d";

// The reference values of one trial: per point its samples as x, y, z, residual, cameras; per
// analog channel its samples; the events as time pairs and display flags.
struct Reference {
    // Outer index: the point in file order. Inner vector: the frames laid end to end.
    // ReadReference stores five numbers per frame, so frame i of point j starts at points[j][5 *
    // i] and its residual is at 5 * i + 3. ReadFilteredReference fills the same field with three
    // numbers per frame, so the stride depends on which reader made the object.
    std::vector<std::vector<double>> points;
    // One flat vector per channel, with the samples of successive frames following each other: 12
    // frames of 2 samples give 24 numbers.
    std::vector<std::vector<double>> analog;
};

// Reads the reference text line by line as a small state machine: a line "@c3d name" opens a
// trial, and the point and analog lines after it are appended to that trial in the order they
// stand. That order is the point or channel index the tests use. If the file cannot be opened the
// map stays empty, and a test's at() then throws instead of comparing against nothing.
std::map<std::string, Reference> ReadReference() {
    std::map<std::string, Reference> all;
    std::ifstream in(kC3DData / "c3d_reference.txt");
    // Points into the map while later trials are inserted; std::map keeps its elements in place on
    // insertion, so the pointer stays good. It is null until the first "@c3d" line, and data lines
    // before that are dropped.
    Reference* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "@c3d") {
            std::string name;
            words >> name;
            current = &all[name];
            continue;
        }
        std::vector<double> values;
        // Extraction ends at the first word that is not a number or at the end of the line, so a
        // line may hold any count of values.
        for (double v = 0.0; words >> v;)
            values.push_back(v);
        // rfind with start position 0 can match only at the beginning of the key, which makes this
        // a prefix test: keys such as "point" followed by a number are accepted too. Lines with
        // any other key, the events among them, are parsed and then ignored.
        if (current != nullptr && key.rfind("point", 0) == 0)
            current->points.push_back(values);
        else if (current != nullptr && key.rfind("analog", 0) == 0)
            current->analog.push_back(values);
    }
    return all;
}

// Loads a trial through a small model file and looks at the object tree that results. A test calls
// LoadTrial, checks that no stop message came back, and reads members by their path with Text,
// Shape or the inherited Find, Numbers and Texts. Tests that load more than one model call Close
// between the loads. Pointers obtained from the tree belong to the loaded model, so they must not
// be used after Close.
class KivInputC3DTest : public mechtest::MechAppTest {
protected:
    // Writes model.kiv into the test's folder and loads it. The settings text is pasted inside the
    // braces of the Trial object, the rest text after it inside Main, so settings must be complete
    // statements and rest may hold further objects such as a study. An empty optional means the
    // load went through; otherwise it holds the message that stopped it.
    std::optional<AUsrIO::AStdUsrMsg> LoadTrial(const std::string& file, const std::string& settings = "",
                                                const std::string& rest = "") {
        const std::filesystem::path source = kC3DData / file;
        // A name without a fixture is left alone: either the test wrote that file into the folder
        // itself, such as names.trc, or the file is meant to be missing and the load has to find
        // that out. Existing copies are overwritten, so repeated loads in a loop begin from the
        // fixture's bytes.
        if (std::filesystem::exists(source))
            std::filesystem::copy_file(source, folder / file,
                                       std::filesystem::copy_options::overwrite_existing);
        // FileName is given without a folder, so the copy has to lie beside model.kiv.
        filetest::WriteFile(folder / "model.kiv", "Main = {\n  KivInputC3D Trial = { FileName = \"" + file +
                                                      "\";\n" + settings + "  };\n" + rest + "};\n");
        return Load((folder / "model.kiv").string());
    }
    std::string Text(const char* path) {
        auto* value = dynamic_cast<KivString*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        return value == nullptr ? std::string("<none>") : std::string(value->GetStringAt(0).GetView());
    }
    // Gives the sizes of the value's dimensions, outermost first: three rows of four come back as
    // {3, 4}. An absent path records a failure and returns an empty vector.
    std::vector<std::int32_t> Shape(const char* path) {
        auto* value = dynamic_cast<KivValue*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        return value == nullptr ? std::vector<std::int32_t>{}
                                : value->GetData()->GetDimensions()->SizeVector();
    }
    // Null when the model holds no such object, so callers dereference it only after checking that
    // the load succeeded.
    KivInputC3D* Trial() { return dynamic_cast<KivInputC3D*>(Find("Trial")); }
    // Runs "Save as Kivlang" on the trial with the path as its argument.
    void SaveAsKivlang(const std::filesystem::path& path) {
        // The operation is looked up by its collected name and run the way a command would run it:
        // the argument text --file="path" is parsed against the argument list the operation itself
        // declares. The quotes keep a path with blanks together.
        const ACollectedStr& operation = ACollectedStr::Collect("Save as Kivlang");
        const ClassOperationEntry* entry = Trial()->FindClassOperation(operation);
        ASSERT_NE(entry, nullptr);
        const IADataList arguments = KivObject::ParseOperationArguments(
            entry->GetArguments(), ("--file=\"" + path.string() + "\"").c_str(), nullptr);
        // A successful export returns 1. When the export stops, the message is thrown through this
        // helper, which is what SaveAsKivlangStopsOnAFileItCannotWriteOrRead catches.
        ASSERT_EQ(Trial()->RunClassOperation(operation, &arguments, nullptr), 1);
    }
    // Joins the stop message, if there is one, with the log, so that a failed load shows its
    // reason in the test output.
    std::string Describe(const std::optional<AUsrIO::AStdUsrMsg>& stopped) {
        return (stopped ? stopped->ToString() : std::string()) + log.Text();
    }
};

} // namespace

// Checks the descriptive half of the input against the known content of one trial: header fields,
// events by their label, and the groups with their parameters as nested folders.
TEST_F(KivInputC3DTest, HeaderEventsAndGroupsHoldTheFilesValues) {
    const auto stopped = LoadTrial("trial_84_int.c3d");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(Text("Trial.Header.FileType"), "PC");
    EXPECT_EQ(Text("Trial.Header.DataType"), "INT");
    EXPECT_EQ(Text("Trial.Header.DataSign"), "SIGNED");
    EXPECT_EQ(Numbers("Trial.Header.No3DPoints"), std::vector<double>{4});
    // This count is per 3D frame and over the channels together: 2 channels times 2 samples per
    // frame make 4.
    EXPECT_EQ(Numbers("Trial.Header.TotalNoAnalogMeas"), std::vector<double>{4});
    EXPECT_EQ(Numbers("Trial.Header.FirstFrameNo"), std::vector<double>{1});
    EXPECT_EQ(Numbers("Trial.Header.LastFrameNo"), std::vector<double>{12});
    EXPECT_EQ(Numbers("Trial.Header.NoAnalogSamplesPer3DFrame"), std::vector<double>{2});
    EXPECT_EQ(Numbers("Trial.Header.VideoFrameRate"), std::vector<double>{100});
    EXPECT_EQ(Text("Trial.Header.Events.RHS.DisplayFlag"), "ON");
    EXPECT_EQ(Text("Trial.Header.Events.LTO.DisplayFlag"), "OFF");
    // Event times are single-precision numbers in the file, so 0.05 and 0.08 come back only to
    // within float rounding; an exact comparison with the double constants would fail.
    EXPECT_NEAR(Numbers("Trial.Header.Events.RHS.EventTime")[0], 0.05, 1e-7);
    EXPECT_NEAR(Numbers("Trial.Header.Events.LTO.EventTime")[0], 0.08, 1e-7);

    // The C3D format gives a group a negative number and its parameters the same number with a
    // positive sign: POINT is -1 and its parameter USED is 1. The folders keep the signs as
    // stored.
    EXPECT_EQ(Numbers("Trial.Groups.POINT.ID"), std::vector<double>{-1});
    EXPECT_EQ(Text("Trial.Groups.POINT.Locked"), "UNLOCKED");
    EXPECT_EQ(Text("Trial.Groups.POINT.Description"), "3-D point parameters");
    EXPECT_EQ(Numbers("Trial.Groups.POINT.USED.ID"), std::vector<double>{1});
    EXPECT_EQ(Text("Trial.Groups.POINT.USED.Locked"), "LOCKED");
    EXPECT_EQ(Text("Trial.Groups.POINT.USED.Description"), "Number of points");
    EXPECT_EQ(Numbers("Trial.Groups.POINT.USED.Data"), std::vector<double>{4});
    EXPECT_EQ(Numbers("Trial.Groups.POINT.RATE.Data"), std::vector<double>{100});
    EXPECT_EQ(Numbers("Trial.Groups.ANALOG.SCALE.Data"), (std::vector<double>{0.5, 2.0}));
    EXPECT_EQ(Numbers("Trial.Groups.ANALOG.OFFSET.Data"), (std::vector<double>{10, -20}));
    EXPECT_EQ(Text("Trial.Groups.ANALOG.FORMAT.Data"), "S");
    // Three texts of four characters: 3 rows of 4 one-character texts, in stored order.
    EXPECT_EQ(Shape("Trial.Groups.SUBJECTS.NAMES.Data"), (std::vector<std::int32_t>{3, 4}));
    // The padding blanks stay in the data: "Bob" and "Cy" fill their rows of four with one and two
    // blanks. Trimming takes place for labels that become names, not here.
    EXPECT_EQ(Texts("Trial.Groups.SUBJECTS.NAMES.Data"),
              (std::vector<std::string>{"A", "n", "n", "a", "B", "o", "b", " ", "C", "y", " ", " "}));

    EXPECT_EQ(Texts("Trial.PointLabels"), (std::vector<std::string>{"LASI", "RASI", "LPSI", "RPSI"}));
    EXPECT_EQ(Texts("Trial.AnalogLabels"), (std::vector<std::string>{"EMG1", "EMG2"}));
}

// Runs the same comparison over three processor types and two number formats, so a mistake in byte
// order or float conversion shows up as a wrong sample in just the files concerned. The scale
// factor differs from 1 to show which members it touches.
TEST_F(KivInputC3DTest, PointsAndAnalogChannelsHoldTheReadersSamplesForEveryProcessorAndDataType) {
    const std::map<std::string, Reference> references = ReadReference();
    // Besides the number formats: padded records, records past the section's declared blocks and a
    // record whose offset word is stored byte-swapped.
    for (const char* file : {"trial_84_int.c3d", "trial_84_real.c3d", "trial_85_int.c3d", "trial_85_real.c3d",
                             "trial_86_int.c3d", "trial_86_real.c3d", "trial_84_int_padded.c3d",
                             "trial_84_int_long_section.c3d", "trial_86_int_swapped_offset.c3d"}) {
        SCOPED_TRACE(file);
        const auto stopped = LoadTrial(file, "    PointsScaleFactor = 0.5;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        // at() throws when the reference has no block for the file, so a fixture added to the list
        // needs its reference values too.
        const Reference& reference = references.at(file);
        ASSERT_EQ(reference.points.size(), 4u);
        const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
        for (int j = 0; j < 4; ++j) {
            const std::string at = std::string("Trial.Points.Markers.") + labels[j];
            const std::vector<double> pos = Numbers((at + ".Pos").c_str());
            const std::vector<double> residual = Numbers((at + ".Residual").c_str());
            const std::vector<double> camMask = Numbers((at + ".CamMask").c_str());
            const std::vector<double> sign = Numbers((at + ".Sign").c_str());
            // 12 frames of x, y, z make 36 numbers; 12 frames of 7 camera flags make 84. These are
            // asserted before the loops index into the vectors.
            ASSERT_EQ(pos.size(), 36u);
            ASSERT_EQ(camMask.size(), 84u);
            for (int i = 0; i < 12; ++i) {
                // Start of frame i in the flat reference: x, y, z at offsets 0 to 2, the residual
                // at 3 and the camera bits at 4.
                const double* expected = &reference.points[j][5 * i];
                // Only the coordinates carry PointsScaleFactor, here 0.5. The tolerance grows with
                // the size of the value, and the small constant added to it leaves some room when
                // the reference coordinate is zero.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(pos[3 * i + c], 0.5 * expected[c], 1e-6 * std::abs(expected[c]) + 1e-12);
                // The residual is compared unscaled: PointsScaleFactor does not reach it.
                EXPECT_NEAR(residual[i], expected[3], 1e-6);
                const int cameras = static_cast<int>(expected[4]);
                // Camera k is bit k of the mask, lowest bit first. A mask of 5, binary 101, gives
                // the row 1, 0, 1, 0, 0, 0, 0.
                for (int k = 0; k < 7; ++k)
                    EXPECT_EQ(camMask[7 * i + k], (cameras >> k) & 1) << labels[j] << " " << i << " " << k;
                // Sign condenses the mask to one flag per frame: 1 if at least one camera saw the
                // point, 0 if none did.
                EXPECT_EQ(sign[i], cameras > 0 ? 1.0 : 0.0);
            }
        }
        const std::vector<double> abscissa = Numbers("Trial.Points.Abscissa.Sample");
        ASSERT_EQ(abscissa.size(), 12u);
        // The abscissa counts frame numbers from the file's first frame, 1 to 12, and not seconds.
        // The time axis of the interpolation functions is checked in the filter test.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(abscissa[i], 1 + i);
        // The analog axis has a step for each sample, not each frame: 12 frames of 2 samples make
        // 24.
        EXPECT_EQ(Numbers("Trial.Analog.Abscissa.Sample").size(), 24u);
        const char* channels[] = {"Trial.Analog.Data.EMG1", "Trial.Analog.Data.EMG2"};
        for (int k = 0; k < 2; ++k) {
            const std::vector<double> samples = Numbers(channels[k]);
            ASSERT_EQ(samples.size(), reference.analog[k].size());
            for (std::size_t s = 0; s < samples.size(); ++s)
                EXPECT_NEAR(samples[s], reference.analog[k][s], 1e-6 * std::abs(reference.analog[k][s]));
        }
        Close();
    }
}

// A point ends up either under Markers or under ProcessedData. Each row lists both sides, so a
// point that went missing or landed in the wrong folder is noticed.
TEST_F(KivInputC3DTest, MarkersAreChosenByCameraMaskIndicesLabelsOrAll) {
    struct Case {
        const char* settings;
        std::vector<std::string> markers;
        std::vector<std::string> processed;
    };
    // By default the camera mask decides, and the four points of this trial have camera data. With
    // the mask off and nothing else chosen no point is a marker. Indices count from 0, so {2}
    // picks LPSI, the third point, and labels add to the indices instead of replacing them.
    // MarkerUseAllPointsOnOff takes the lot.
    const Case cases[] = {
        {"", {"LASI", "RASI", "LPSI", "RPSI"}, {}},
        {"    MarkerUseCamMaskOnOff = Off;\n", {}, {"LASI", "RASI", "LPSI", "RPSI"}},
        {"    MarkerUseCamMaskOnOff = Off; MarkerIndices = {2}; MarkerLabels = {\"RPSI\"};\n",
         {"LPSI", "RPSI"},
         {"LASI", "RASI"}},
        {"    MarkerUseCamMaskOnOff = Off; MarkerUseAllPointsOnOff = On;\n",
         {"LASI", "RASI", "LPSI", "RPSI"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto stopped = LoadTrial("trial_84_real.c3d", c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        std::vector<std::string> markers, processed;
        // Markers are read through the object's own list, so their order, which is the file's
        // order, is compared too; the processed points are found by probing the tree for the known
        // labels.
        for (KivFolder* folder : Trial()->GetMarkerFolders())
            markers.emplace_back(folder->GetName().GetView());
        for (const char* label : {"LASI", "RASI", "LPSI", "RPSI"})
            if (Find((std::string("Trial.Points.ProcessedData.") + label).c_str()) != nullptr)
                processed.emplace_back(label);
        EXPECT_EQ(markers, c.markers);
        EXPECT_EQ(processed, c.processed);
        Close();
    }
}

// Switching off ReadAllDataOnOff leaves out the Points and Analog folders altogether instead of
// building them empty, so a model that refers to them cannot load with this setting.
TEST_F(KivInputC3DTest, WithoutReadingAllDataOnlyHeaderGroupsAndLabelsAreBuilt) {
    const auto stopped = LoadTrial("trial_86_int.c3d", "    ReadAllDataOnOff = Off;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(Text("Trial.Header.FileType"), "MIPS");
    EXPECT_NE(Find("Trial.Groups.POINT"), nullptr);
    EXPECT_EQ(Texts("Trial.PointLabelsOriginal"), (std::vector<std::string>{"LASI", "RASI", "LPSI", "RPSI"}));
    EXPECT_EQ(Find("Trial.Points"), nullptr);
    EXPECT_EQ(Find("Trial.Analog"), nullptr);
}

// Guards the parsing of the first TRC line, where the blanks in the path must not be taken for the
// end of the field or upset the lines that follow.
TEST_F(KivInputC3DTest, ATrcFileWhoseCommentIsAPathWithBlanksLoads) {
    // The first line ends in "C:\Documents and Settings\...\running_3001_smoothed.trc", CR LF.
    const auto stopped = LoadTrial("trial_path_comment.trc");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(Texts("Trial.PointLabels"), (std::vector<std::string>{"LASI", "RASI", "LPSI", "RPSI"}));
    const std::map<std::string, Reference> references = ReadReference();
    const Reference& reference = references.at("trial_path_comment.trc");
    // The points are found under ProcessedData because a TRC file has no camera masks and the
    // settings choose no markers.
    const std::vector<double> pos = Numbers("Trial.Points.ProcessedData.RPSI.Pos");
    ASSERT_EQ(pos.size(), 36u);
    // The file's decimals and the reference are rounded to floats apart: a few float roundings
    // (2^-23 relative each) separate them.
    for (int i = 0; i < 12; ++i)
        for (int c = 0; c < 3; ++c) {
            // Point 3 is RPSI, the fourth label. The reference keeps five numbers per frame for
            // TRC files as well.
            const double expected = reference.points[3][5 * i + c];
            EXPECT_NEAR(pos[3 * i + c], expected, 1e-6 * std::abs(expected) + 1e-9) << i;
        }
}

// Labels pass through three steps: the SearchAndReplace pairs, the conversion to a legal name, and
// the suffix that makes repeated names unique. PointLabels holds the result and
// PointLabelsOriginal the text from the file.
TEST_F(KivInputC3DTest, LabelsBecomeUniqueLegalNames) {
    // A TRC file names its markers freely: duplicates, leading digits, full stops, hyphens.
    const std::vector<std::string> names = {"LASI", "LASI", "LASI", "X_1", "X", "X", "1st", "R.ASI", "L-ASI"};
    // The text is tab-separated: three header lines, then the line with the marker names, the line
    // with the axis names and the data. Cells may be empty, so the number of tabs carries the
    // meaning and must be kept when the text is changed.
    std::string text =
        "PathFileType\t4\t(X/Y/Z)\tnames.trc\n"
        "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\t"
        "OrigNumFrames\n100\t100\t1\t" +
        std::to_string(names.size()) + "\tmm\t100\t1\t1\nFrame#\tTime";
    // The axis line has nothing under Frame# and Time. This tab, with the one that starts the
    // first axis name, leaves those two cells empty.
    std::string axes = "\t";
    std::string row = "1\t0.01";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A marker covers three columns but is named only over the first, hence the two extra tabs
        // after the name.
        text += "\t" + names[i] + "\t\t";
        axes += "\tX" + std::to_string(i + 1) + "\tY" + std::to_string(i + 1) + "\tZ" + std::to_string(i + 1);
        row += "\t1\t2\t3";
    }
    filetest::WriteFile(folder / "names.trc", text + "\n" + axes + "\n" + row + "\n");
    struct Case {
        const char* settings;
        std::vector<std::string> labels;
    };
    // With the suffix "_" the second X cannot become X_1, since that label is already in the file,
    // and takes X_2; with "#" the name X#1 is free. A leading digit gets an underscore, and a full
    // stop and a hyphen become their character codes 46 and 45. In the second case the replacement
    // runs before that conversion, so the hyphen turns into a plain "_" and L-ASI becomes L_ASSI.
    const Case cases[] = {
        // One frame is too short for the zero-phase default filter.
        {"    ProcessedDataFilterIndex = -1;\n",
         {"LASI", "LASI_1", "LASI_2", "X_1", "X", "X_2", "_1st", "R_46_ASI", "L_45_ASI"}},
        {"    ProcessedDataFilterIndex = -1; MakeNameUniqueStr = \"#\";\n"
         "    SearchAndReplace = {{\"-\", \"_\"}, {\"S\", \"SS\"}};\n",
         {"LASSI", "LASSI#1", "LASSI#2", "X_1", "X", "X#1", "_1st", "R_46_ASSI", "L_ASSI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto stopped = LoadTrial("names.trc", c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Texts("Trial.PointLabels"), c.labels);
        EXPECT_EQ(Texts("Trial.PointLabelsOriginal"), names);
        // Points without camera data are processed data.
        EXPECT_NE(Find(("Trial.Points.ProcessedData." + c.labels[8]).c_str()), nullptr);
        Close();
    }
}

// Calls MakeValidName directly on single labels, apart from the numbering of duplicates. The trial
// is loaded only to obtain an object that has read the settings.
TEST_F(KivInputC3DTest, MakeValidNameTruncatesMapsAndEscapesCharacters) {
    struct Case {
        const char* settings;
        std::string label;
        std::string name;
    };
    // Trailing blanks are cut by default; with the switch off a blank turns into "_". A label with
    // nothing left after the cut becomes NoName. Other characters turn into their code between
    // underscores, taken as a signed char: the byte 0xE6 is 230, which gives 230 - 256 = -26.
    const Case cases[] = {
        {"", "LASI  ", "LASI"},
        {"    TruncateExtraCharsInNamesOnOff = Off;\n", "LASI  ", "LASI__"},
        {"", "   ", "NoName"},
        {"    TruncateExtraCharsInNamesOnOff = Off;\n", "   ", "___"},
        {"", "", "NoName"},
        {"", "9 a", "_9_a"},
        {"", "\xE6x", "_-26_x"},
        {"", "a/b", "a_47_b"},
        // An empty search text is passed over; a replacement holding its search text ends.
        {"    SearchAndReplace = {{\"\", \"x\"}, {\"A\", \"AA\"}};\n", "AbA", "AAbAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + " " + c.settings);
        // Without the points the load is shorter, and the naming settings still take effect.
        const auto stopped =
            LoadTrial("trial_84_real.c3d", std::string("    ReadAllDataOnOff = Off;\n") + c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Trial()->MakeValidName(c.label), c.name);
        Close();
    }
}

// Damages copies of a good trial in one place each and expects a fatal message that names both the
// reason and the file. No Points folder may be left in the tree afterwards.
TEST_F(KivInputC3DTest, ABrokenFileStopsTheLoadWithTheReadersMessage) {
    std::string trial = filetest::ReadFile(kC3DData / "trial_84_int.c3d");
    std::string notC3D = trial;
    // The second byte of a C3D file is the fixed key 0x50; any other value marks the file as
    // something else.
    notC3D[1] = 0x51;
    // Header words 4 and 5: the first and the last frame.
    std::string lateFirstFrame = trial;
    // Words are two bytes and count from 1, so word 4 starts at byte 6. The four bytes are
    // little-endian: F4 01 is 500 for the first frame and 0A 00 is 10 for the last, which leaves a
    // range that ends before it starts. The explicit length is needed because the bytes include a
    // zero.
    lateFirstFrame.replace(6, 4, std::string("\xF4\x01\x0A\x00", 4));
    std::string noFrame = trial;
    // Byte 8 is word 5, the last frame. Zero lies below the first frame, 1, so no frame remains.
    noFrame.replace(8, 2, std::string("\0\0", 2));
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
        const char* settings;
    };
    // A header without frames stops the load when the file is opened, before the header's own
    // members are built: reading only the header stops as well.
    const Case cases[] = {
        {"one_byte.c3d", std::string(1, '\x02'), "Failed to read the c3d file since fread failed", ""},
        {"not_c3d.c3d", notC3D, "The specified file is not a c3d file", ""},
        {"cut.c3d", trial.substr(0, trial.size() - 512 + 100), "Failed to read the data", ""},
        {"late_first_frame.c3d", lateFirstFrame, "Failed to read the data", ""},
        {"late_first_frame.c3d", lateFirstFrame, "Failed to read the data", "    ReadAllDataOnOff = Off;\n"},
        {"no_frame.c3d", noFrame, "Failed to read the data", ""},
        {"no_frame.c3d", noFrame, "Failed to read the data", "    ReadAllDataOnOff = Off;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.settings);
        // These names have no fixture, so LoadTrial finds nothing to copy and the damaged file
        // written here is the one that is loaded.
        filetest::WriteFile(folder / c.name, c.bytes);
        const auto stopped = LoadTrial(c.name, c.settings);
        ASSERT_TRUE(stopped.has_value()) << log.Text();
        EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
        const std::string text = stopped->ToString();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        EXPECT_EQ(Find("Trial.Points"), nullptr);
        // A stopped load is closed as well, so that the next case begins without the remains of
        // this one.
        Close();
    }
    // A missing file is refused the same way.
    const auto stopped = LoadTrial("missing.c3d");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
}

namespace {

// The filtered reference of trial_84_real.c3d: per point its frames' x, y, z; per analog channel
// its samples (tools/make_c3d_filter_reference.py).
Reference ReadFilteredReference() {
    // There are no trial headings in this file because it covers a single trial. Lines whose key
    // does not begin with "point" are taken as analog channels, blank lines included; the caller's
    // checks for 4 points and 2 channels would notice a stray line.
    Reference reference;
    std::ifstream in(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "c3d_filtered_reference.txt");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::vector<double> values;
        for (double v = 0.0; words >> v;)
            values.push_back(v);
        (key.rfind("point", 0) == 0 ? reference.points : reference.analog).push_back(values);
    }
    return reference;
}

// A TRC file of `frames` frames from `firstFrame` at `rate`, one marker per name; an empty
// cell where `missing` says so (marker, frame), else the coordinates of Coordinate.
double Coordinate(int marker, int frame, int axis) {
    // The frame counts from 0 whatever the file's first frame number is. Marker 0, frame 3, axis 1
    // gives 10 + 2 * 3 * 2 + 0.25 = 22.25. The values are multiples of 0.25, so single precision
    // holds them exactly, and they are at least 10, so a zero in the loaded data can only come
    // from a sample that was not measured.
    return 10.0 * (marker + 1) + 2.0 * frame * (axis + 1) + 0.25 * axis;
}

// Builds the complete text first and writes it once. The pairs in `missing` are marker index and
// row index, both from 0, and not the frame numbers printed in the first column.
void WriteTrc(const std::filesystem::path& path, double rate, int firstFrame, int frames,
              const std::vector<std::string>& names, const std::set<std::pair<int, int>>& missing = {}) {
    std::ostringstream text;
    text << "PathFileType\t4\t(X/Y/Z)\t" << path.filename().string() << "\n"
         << "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\tOrigNumFra"
            "mes\n"
         << rate << "\t" << rate << "\t" << frames << "\t" << names.size() << "\tmm\t" << rate << "\t"
         << firstFrame << "\t" << frames << "\nFrame#\tTime";
    for (const std::string& name : names)
        text << "\t" << name << "\t\t";
    // Together with the tab before the first axis name this leaves the cells under Frame# and Time
    // empty.
    text << "\n\t";
    for (std::size_t m = 0; m < names.size(); ++m)
        text << "\tX" << m + 1 << "\tY" << m + 1 << "\tZ" << m + 1;
    text << "\n";
    for (int i = 0; i < frames; ++i) {
        const int frame = firstFrame + i;
        // The time is the frame number divided by the rate, so a file starting at frame 1 and 100
        // Hz begins at 0.01 s and not at 0. The precision of 17 digits stays set on the stream and
        // covers the coordinates too.
        text << frame << "\t" << std::setprecision(17) << frame / rate;
        for (int m = 0; m < static_cast<int>(names.size()); ++m)
            for (int axis = 0; axis < 3; ++axis) {
                // The separator is written even for a missing sample; without it the later markers
                // of the row would move into the wrong columns.
                text << "\t";
                if (missing.count({m, i}) == 0)
                    text << Coordinate(m, i, axis);
            }
        text << "\n";
    }
    filetest::WriteFile(path, text.str());
}

// The tolerance is relative for reference values above 1 in size and absolute below, which avoids
// demanding an exact match near zero. With b = 200 and a tolerance of 1e-9 the values may differ
// by 2e-7. The second argument is the reference; swapping the two changes the limit slightly.
bool Near(double a, double b, double tolerance) {
    return std::abs(a - b) <= tolerance * std::max(1.0, std::abs(b));
}

} // namespace

// Pins the names, order and default values of the settings, which models depend on when they leave
// a setting out. A setting that is added, moved or given another default has to be changed here
// too.
TEST_F(KivInputC3DTest, SettingsAreDeclaredInOrderWithTheirDefaults) {
    const auto stopped = LoadTrial("trial_84_real.c3d", "    ReadAllDataOnOff = Off;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    KivInputC3D* trial = Trial();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < trial->GetMemberCount(); ++i)
        names.emplace_back(trial->GetMember(i)->GetName().GetView());
    const std::vector<std::string> settings = {"ReadAllDataOnOff",
                                               "TruncateExtraCharsInNamesOnOff",
                                               "MakeNameUniqueStr",
                                               "PointsScaleFactor",
                                               "ConstructModelOnOff",
                                               "ConstructChartOnOff",
                                               "ConstructWeightFunUsingResidualOnOff",
                                               "GapFillUsingResidualsOnOff",
                                               "MarkerUseAllPointsOnOff",
                                               "MarkerUseCamMaskOnOff",
                                               "MarkerIndices",
                                               "MarkerLabels",
                                               "PointLabels",
                                               "PointLabelsOriginal",
                                               "AnalogLabels",
                                               "AnalogLabelsOriginal",
                                               "MarkerFilterIndex",
                                               "ProcessedDataFilterIndex",
                                               "AnalogFilterIndex",
                                               "Filter",
                                               "WeightThreshold",
                                               "WeightOutput",
                                               "WeightTransitionTime",
                                               "SearchAndReplace",
                                               "WriteMarkerDataToFilesOnOff",
                                               "MarkerScaleXYZ",
                                               "MarkerRGB",
                                               "MarkerDrawOnOff",
                                               "MarkerInterPolType",
                                               "MarkerBsplineOrder"};
    // The object may have other members ahead of the settings, so the comparison starts at the
    // first setting and requires an unbroken run from there. The object must hold at least that
    // many members after it.
    const auto first = std::find(names.begin(), names.end(), settings.front());
    ASSERT_NE(first, names.end());
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(settings.size())), settings);

    struct Default {
        const char* path;
        std::vector<double> numbers;
    };
    // Filter index 0 for markers and processed data means the built-in filter, -1 for the analog
    // channels means none. WeightOutput is listed flat here; the shape check below shows that it
    // is three rows of two.
    const Default defaults[] = {
        {"Trial.PointsScaleFactor", {1}},        {"Trial.MarkerFilterIndex", {0}},
        {"Trial.ProcessedDataFilterIndex", {0}}, {"Trial.AnalogFilterIndex", {-1}},
        {"Trial.WeightThreshold", {0}},          {"Trial.WeightOutput", {0, 1, 0, 1, 0, 1}},
        {"Trial.WeightTransitionTime", {0.1}},   {"Trial.MarkerScaleXYZ", {0.025, 0.025, 0.025}},
        {"Trial.MarkerRGB", {0.65, 0.65, 0.65}}, {"Trial.MarkerBsplineOrder", {4}},
    };
    for (const Default& d : defaults)
        EXPECT_EQ(Numbers(d.path), d.numbers) << d.path;
    EXPECT_EQ(Shape("Trial.WeightOutput"), (std::vector<std::int32_t>{3, 2}));
    EXPECT_TRUE(Find("Trial.WeightOutput")->HasValue());
    for (const auto& [path, on] :
         std::vector<std::pair<const char*, bool>>{{"Trial.ConstructModelOnOff", true},
                                                   {"Trial.ConstructChartOnOff", true},
                                                   {"Trial.ConstructWeightFunUsingResidualOnOff", false},
                                                   {"Trial.GapFillUsingResidualsOnOff", false},
                                                   {"Trial.WriteMarkerDataToFilesOnOff", false},
                                                   {"Trial.MarkerDrawOnOff", true}})
        EXPECT_EQ(dynamic_cast<KivSwitchVar*>(Find(path))->IsOn(), on) << path;
    EXPECT_EQ(dynamic_cast<KivEnum*>(Find("Trial.MarkerInterPolType"))->GetFirstStateName().GetView(),
              "Bspline");
    EXPECT_EQ(trial->GetInterpolationType().GetFirstStateName().GetView(), "Bspline");
    // The default filter is a member of the input under the name Filter, so a model can adjust it
    // in place, as Filter.Fc = {4} does in the cut-off test. W and Fs are closed to the model; Fs
    // ends up as the file's frame rate, 100 or 20 in the tests below.
    KivFunButterworthFilter& filter = trial->GetDefaultFilter();
    EXPECT_EQ(Find("Trial.Filter"), &filter);
    EXPECT_EQ(filter.GetW().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(filter.GetFs().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(filter.GetFc().GetMemberSpec().GetInitDemand(), InitDemand::Optional);
    // Filter indices refer to this list. The default filter is entry 0, so a filter the model adds
    // to the input becomes entry 1.
    EXPECT_EQ(trial->GetFilters(), std::vector<KivFunLinFilterBase*>{&filter});
}

// Follows the filtered motion to its users: PosFiltered against an independently computed
// reference, then the interpolation function and the marker's driver, which must hold the same
// numbers. The second round also filters the analog channels with the same filter object, which
// needs another sample rate for them.
TEST_F(KivInputC3DTest, TheDefaultFilterSmoothsPointsAndOnRequestTheAnalogChannelsAtTheirRate) {
    const Reference filtered = ReadFilteredReference();
    ASSERT_EQ(filtered.points.size(), 4u);
    ASSERT_EQ(filtered.analog.size(), 2u);
    const Reference raw = ReadReference().at("trial_84_real.c3d");
    const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
    for (const bool analogFiltered : {false, true}) {
        SCOPED_TRACE(analogFiltered);
        const auto stopped =
            LoadTrial("trial_84_real.c3d", analogFiltered ? "    AnalogFilterIndex = 0;\n" : "");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Numbers("Trial.Filter.Fs"), std::vector<double>{100});
        EXPECT_EQ(Numbers("Trial.Filter.Fc"), std::vector<double>{10});
        for (int j = 0; j < 4; ++j) {
            const std::string at = std::string("Trial.Points.Markers.") + labels[j];
            const std::vector<double> pos = Numbers((at + ".PosFiltered").c_str());
            ASSERT_EQ(pos.size(), 36u);
            for (std::size_t e = 0; e < pos.size(); ++e)
                EXPECT_PRED3(Near, pos[e], filtered.points[j][e], 1e-9) << labels[j] << " " << e;
            // The interpolation function and the marker's driver run through the filtered frames.
            const std::vector<double> interpol = Numbers((at + ".PosInterpol.Data").c_str());
            const std::vector<double> driver =
                Numbers((std::string("Trial.Model.") + labels[j] + ".LinDrv.Data").c_str());
            ASSERT_EQ(interpol.size(), 36u);
            ASSERT_EQ(driver.size(), 36u);
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 12; ++i) {
                    EXPECT_EQ(interpol[c * 12 + i], pos[3 * i + c]);
                    EXPECT_EQ(driver[c * 12 + i], pos[3 * i + c]);
                }
            // Times follow the frame numbers: frame 1 at 100 Hz is 0.01 s and frame 12 is 0.12 s.
            const std::vector<double> t = Numbers((at + ".PosInterpol.T").c_str());
            ASSERT_EQ(t.size(), 12u);
            EXPECT_DOUBLE_EQ(t.front(), 0.01);
            EXPECT_DOUBLE_EQ(t.back(), 0.12);
        }
        const char* channels[] = {"EMG1", "EMG2"};
        for (int k = 0; k < 2; ++k) {
            const std::vector<double> data =
                Numbers((std::string("Trial.Analog.Data.") + channels[k]).c_str());
            // DataFiltered exists even when no analog filter is chosen and then repeats the
            // unfiltered data, so a model can refer to it under either setting.
            const std::vector<double> out =
                Numbers((std::string("Trial.Analog.DataFiltered.") + channels[k]).c_str());
            ASSERT_EQ(out.size(), 24u);
            // The channels have two samples per frame and so run at 200 Hz. Filtering them with
            // the points' 100 Hz would shift the effective cut-off and miss the reference.
            for (std::size_t s = 0; s < out.size(); ++s)
                EXPECT_PRED3(Near, out[s], analogFiltered ? filtered.analog[k][s] : data[s], 1e-9) << s;
        }
        // The default filter returns to the frame rate once the channels are done.
        EXPECT_EQ(Numbers("Trial.Filter.Fs"), std::vector<double>{100});
        Close();
    }
    ASSERT_EQ(raw.points.size(), 4u);
}

// Index -1 copies the data unfiltered, 0 is the default filter and higher numbers are the filters
// the model adds. An index past the end of the list stops the load.
TEST_F(KivInputC3DTest, FilterIndicesPickAFilterOrNone) {
    struct Case {
        const char* settings;
        const char* stop; // the fatal text, or null
        bool copied;      // PosFiltered equals Pos
    };
    // With the default filter alone the list has one entry, so 1 is already too high. The last
    // case adds a filter of its own inside the Trial object, which makes the same index 1 valid.
    const Case cases[] = {
        {"    MarkerFilterIndex = 1;\n", "The filter index is higher than the number of filters available.",
         false},
        {"    AnalogFilterIndex = 2;\n", "The filter index is higher than the number of filters available.",
         false},
        {"    MarkerFilterIndex = -1;\n", nullptr, true},
        {"    KivFunButterworthFilter Smooth = { N = 2; Fc = {5}; Fs = 100; };\n    MarkerFilterIndex = 1;\n",
         nullptr, false},
    };
    const Reference filtered = ReadFilteredReference();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto stopped = LoadTrial("trial_84_real.c3d", c.settings);
        // A stopped load has no points to compare, so the case ends after the message is checked.
        if (c.stop != nullptr) {
            ASSERT_TRUE(stopped.has_value()) << log.Text();
            EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
            EXPECT_NE(stopped->ToString().find(c.stop), std::string::npos) << stopped->ToString();
            Close();
            continue;
        }
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        const std::vector<double> pos = Numbers("Trial.Points.Markers.LPSI.Pos");
        const std::vector<double> out = Numbers("Trial.Points.Markers.LPSI.PosFiltered");
        ASSERT_EQ(out.size(), 36u);
        if (c.copied) {
            EXPECT_EQ(out, pos);
        } else {
            // A filter of its own, at 5 Hz: neither the measured nor the default-filtered motion.
            EXPECT_EQ(Trial()->GetFilters().size(), 2u);
            EXPECT_NE(out, pos);
            // Element 15 is the x coordinate of frame 5. The comparison with the reference of the
            // default 10 Hz filter shows that index 1 reached the model's filter and not the
            // default one.
            EXPECT_FALSE(Near(out[15], filtered.points[2][15], 1e-6));
        }
        Close();
    }
}

// The measured positions may change after the load, for instance when they depend on design
// variables. A pass for design variables has to carry the change through the filtered positions to
// the marker's driver; a pass for constants reports that it did nothing.
TEST_F(KivInputC3DTest, ANewDesignPassFiltersAgain) {
    ASSERT_FALSE(
        LoadTrial("trial_84_real.c3d", "    MarkerFilterIndex = -1; MarkerInterPolType = PiecewiseLinear;\n")
            .has_value())
        << log.Text();
    auto* pos = dynamic_cast<KivFloat*>(Find("Trial.Points.Markers.LPSI.Pos"));
    ASSERT_NE(pos, nullptr);
    // Writes a recognisable ramp straight into the loaded value, bypassing the file. With filter
    // index -1 the filtered copy must equal it exactly, so no tolerance is needed below.
    for (int e = 0; e < pos->Data().GetCount(); ++e)
        pos->Data()[e] = 0.5 * e;
    EXPECT_TRUE(Trial()->ReevaluationHook(EvalMoment::DesignVar));
    EXPECT_FALSE(Trial()->ReevaluationHook(EvalMoment::Const));
    EXPECT_EQ(Numbers("Trial.Points.Markers.LPSI.PosFiltered"), pos->Data().ElementVector());
    const std::vector<double> driver = Numbers("Trial.Model.LPSI.LinDrv.Data");
    ASSERT_EQ(driver.size(), 36u);
    // Element 3 * i + c of the ramp sits at c * 12 + i in the driver. For c = 1 and i = 2 that is
    // driver[14] = 0.5 * 7 = 3.5.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(driver[c * 12 + i], 0.5 * (3 * i + c));
}

// A digital filter can only cut below half the sample rate. At 20 Hz that limit is 10 Hz, which
// the default cut-off of 10 Hz does not stay under, so the load stops and asks for another Fc; 4
// Hz fits.
TEST_F(KivInputC3DTest, TheDefaultCutOffNeedsAHighEnoughFrameRate) {
    WriteTrc(folder / "slow.trc", 20, 1, 12, {"A"});
    struct Case {
        const char* settings;
        const char* stop;
    };
    const Case cases[] = {
        {"",
         "The default filter cutoff frequency is too high for the sample frequency in the C3D file. Please "
         "change it using Fc"},
        {"    Filter.Type = HighPass;\n", nullptr},
        {"    Filter.Fc = {4};\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto stopped = LoadTrial("slow.trc", c.settings);
        // The null text in the HighPass row does not mean that the row loads: this branch picks it
        // out by its setting and expects the other message, about the cut-off frequency. Only the
        // Fc row goes through to the last branch.
        if (c.stop == nullptr && std::string(c.settings).find("Type") != std::string::npos) {
            // A filter type of the model's own needs its cut-off as well.
            ASSERT_TRUE(stopped.has_value()) << log.Text();
            EXPECT_NE(stopped->ToString().find(
                          "Filter cut-off frequency(ies) should also be provided when the filter is changed"),
                      std::string::npos)
                << stopped->ToString();
        } else if (c.stop != nullptr) {
            ASSERT_TRUE(stopped.has_value()) << log.Text();
            EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
            EXPECT_NE(stopped->ToString().find(c.stop), std::string::npos) << stopped->ToString();
        } else {
            ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
            EXPECT_EQ(Numbers("Trial.Filter.Fc"), std::vector<double>{4});
            EXPECT_EQ(Numbers("Trial.Filter.Fs"), std::vector<double>{20});
        }
        Close();
    }
}

// A gap is a run of samples marked invalid by the residual. Inside the data it is filled along the
// straight line between the valid neighbours; the residual itself is left alone, so a filled
// sample can still be told from a measured one.
TEST_F(KivInputC3DTest, GapsFillLinearlyBetweenTheValidSamples) {
    // The fixture's RASI has no measurement at samples 5 to 7.
    const auto stopped = LoadTrial("trial_84_real.c3d", "    GapFillUsingResidualsOnOff = On;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    const Reference raw = ReadReference().at("trial_84_real.c3d");
    const std::vector<double> pos = Numbers("Trial.Points.Markers.RASI.Pos");
    const std::vector<double> residual = Numbers("Trial.Points.Markers.RASI.Residual");
    // Point 1 is RASI. The scale factor is 1 in this load, so raw and loaded coordinates compare
    // directly.
    auto rawAt = [&](int i, int c) { return raw.points[1][5 * i + c]; };
    for (int c = 0; c < 3; ++c) {
        // The valid neighbours are samples 4 and 8, four steps apart: sample 5 takes a quarter of
        // the way and sample 6 half.
        for (int i : {5, 6, 7})
            EXPECT_NEAR(pos[3 * i + c], rawAt(4, c) + (rawAt(8, c) - rawAt(4, c)) * (i - 4) / 4.0, 1e-4) << i;
        for (int i : {0, 4, 8, 11})
            EXPECT_EQ(pos[3 * i + c], rawAt(i, c));
    }
    // A residual of -1 marks a sample without a measurement, and filling the position does not
    // change it.
    for (int i : {5, 6, 7})
        EXPECT_EQ(residual[i], -1.0);
    Close();

    // Leading and trailing gaps take the nearest valid sample; a point never measured stays.
    WriteTrc(folder / "gaps.trc", 100, 1, 10, {"A", "B"},
             {{0, 0},
              {0, 1},
              {0, 2},
              {0, 8},
              {0, 9},
              {1, 0},
              {1, 1},
              {1, 2},
              {1, 3},
              {1, 4},
              {1, 5},
              {1, 6},
              {1, 7},
              {1, 8},
              {1, 9}});
    ASSERT_FALSE(
        LoadTrial("gaps.trc", "    GapFillUsingResidualsOnOff = On; ProcessedDataFilterIndex = -1;\n")
            .has_value())
        << log.Text();
    const std::vector<double> a = Numbers("Trial.Points.ProcessedData.A.Pos");
    const std::vector<double> b = Numbers("Trial.Points.ProcessedData.B.Pos");
    ASSERT_EQ(a.size(), 30u);
    for (int c = 0; c < 3; ++c) {
        // A is measured at samples 3 to 7 only, so 0 to 2 repeat sample 3 and, below, 8 and 9
        // repeat sample 7. Nothing is extrapolated along the motion, although Coordinate is linear
        // and would invite it.
        for (int i : {0, 1, 2, 3})
            EXPECT_NEAR(a[3 * i + c], Coordinate(0, 3, c), 1e-5) << i;
        for (int i : {7, 8, 9})
            EXPECT_NEAR(a[3 * i + c], Coordinate(0, 7, c), 1e-5) << i;
        EXPECT_NEAR(a[3 * 5 + c], Coordinate(0, 5, c), 1e-5);
    }
    // B has no valid sample to copy from and keeps zeros: 10 frames of three coordinates.
    EXPECT_EQ(b, std::vector<double>(30, 0.0));
}

// A B-spline needs at least as many data points as its order, and the default order is 4. Shorter
// files lower the order with a warning, and a single frame becomes a constant value.
TEST_F(KivInputC3DTest, ShortFilesLowerTheSplineOrderOrHoldConstantValues) {
    struct Case {
        int frames;
        const char* settings;
        const char* type;
        int order; // 0: none set
        bool warned;
    };
    // The marker drivers need a B-spline of order 4 at least: the 3-frame case builds none.
    const Case cases[] = {
        {3, "    ConstructModelOnOff = Off;\n", "Bspline", 3, true},
        {1, "", "ConstantValue", 0, false},
        {12, "", "Bspline", 4, false},
        {12, "    MarkerInterPolType = PiecewiseLinear;\n", "PiecewiseLinear", 0, false},
        {2, "    MarkerInterPolType = PiecewiseLinear;\n", "PiecewiseLinear", 0, true},
    };
    const char* warning =
        "The order of the B-spline interpolation cannot exceed the number of data points. The "
        "order used internally has been decreased to the amount of data points.";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " " + c.settings);
        WriteTrc(folder / "short.trc", 100, 1, c.frames, {"A"});
        // The log keeps growing over the cases, so its length is remembered and the warning is
        // searched only in what this load adds.
        const std::size_t logged = log.Text().size();
        const auto stopped = LoadTrial(
            "short.trc",
            std::string("    MarkerUseAllPointsOnOff = On; MarkerFilterIndex = -1;\n") + c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(log.Text().find(warning, logged) != std::string::npos, c.warned) << log.Text();
        for (const char* at : {"Trial.Points.Markers.A.PosInterpol", "Trial.Model.A.LinDrv"}) {
            SCOPED_TRACE(at);
            auto* folder = dynamic_cast<KivFolder*>(Find(at));
            // Without a model there is no LinDrv to look at in the three-frame case; for the other
            // cases a missing folder is a failure.
            if (c.frames == 3 && folder == nullptr)
                continue;
            ASSERT_NE(folder, nullptr);
            EXPECT_EQ(dynamic_cast<KivEnum*>(folder->FindMember("Type"))->GetFirstStateName().GetView(),
                      c.type);
            KivObject* order = folder->FindMember("BsplineOrder");
            // The member BsplineOrder is there for the other types too, but it counts as defined
            // only when the input has set it.
            EXPECT_EQ(order->IsDefinedInModel(), c.order != 0);
            if (c.order != 0) {
                EXPECT_EQ(Numbers((std::string(at) + ".BsplineOrder").c_str()),
                          std::vector<double>{1.0 * c.order});
            }
        }
        Close();
    }
    // With the model, the drivers of order 3 stop the load with the driver's own text.
    WriteTrc(folder / "short.trc", 100, 1, 3, {"A"});
    // The same three frames with the model switched on: the lowered order is below what a driver
    // accepts, so the warning is logged and the load then stops at the driver.
    const auto stopped =
        LoadTrial("short.trc", "    MarkerUseAllPointsOnOff = On; MarkerFilterIndex = -1;\n");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_NE(stopped->ToString().find("Trial.Model.A.LinDrv"), std::string::npos) << stopped->ToString();
    EXPECT_NE(log.Text().find(warning), std::string::npos);
}

// A model without marker segments is easy to get from a TRC file and hard to explain from the
// outside, so the load warns instead of staying silent. The warning is tied to the outcome: it
// comes when a model is built and no point was chosen, whichever setting led there.
TEST_F(KivInputC3DTest, AFileWhosePointsAreNoMarkersSaysWhyTheModelHasNoMarkerSegments) {
    struct Case {
        const char* file;
        const char* settings;
        std::vector<std::string> segments; // the points that get a segment in Model
        bool warned;
    };
    // A TRC file has no camera masks: its points are markers only when the settings say so.
    const Case cases[] = {
        {"markers.trc", "", {}, true},
        {"markers.trc", "    MarkerUseAllPointsOnOff = On;\n", {"A", "B"}, false},
        {"markers.trc", "    MarkerLabels = {\"B\"};\n", {"B"}, false},
        {"markers.trc", "    MarkerIndices = {0};\n", {"A"}, false},
        {"markers.trc", "    MarkerLabels = {\"C\"};\n", {}, true},
        {"markers.trc", "    ConstructModelOnOff = Off;\n", {}, false},
        {"trial_84_real.c3d", "", {"LASI", "RASI", "LPSI", "RPSI"}, false},
        {"trial_84_real.c3d", "    MarkerUseCamMaskOnOff = Off;\n", {}, true},
    };
    const char* warning =
        "None of the 2 points of the file is taken as a marker, so \"Model\" holds no marker "
        "segments: MarkerUseAllPointsOnOff is Off";
    const char* fourPoints = "None of the 4 points of the file is taken as a marker";
    WriteTrc(folder / "markers.trc", 100, 1, 12, {"A", "B"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.settings);
        const std::size_t logged = log.Text().size();
        const auto stopped =
            LoadTrial(c.file, std::string("    MarkerInterPolType = PiecewiseLinear;\n") + c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        const std::string text = log.Text().substr(logged);
        // The warning states the number of points, so the text to look for depends on the file:
        // two in markers.trc and four in the trial.
        const bool trc = std::string(c.file).ends_with(".trc");
        EXPECT_EQ(text.find(trc ? warning : fourPoints) != std::string::npos, c.warned) << text;
        if (c.warned) {
            // The warning stands in the model file, names the input object and says how to choose
            // the markers.
            EXPECT_NE(text.find("model.kiv("), std::string::npos) << text;
            EXPECT_NE(text.find("Main.Trial"), std::string::npos) << text;
            EXPECT_NE(text.find("Set MarkerUseAllPointsOnOff = On"), std::string::npos) << text;
        }
        std::vector<std::string> segments;
        // Probes the labels of both files in file order. A label of the other file is simply not
        // found, so the result can be compared with the expected list as it stands.
        for (const char* label : {"A", "B", "LASI", "RASI", "LPSI", "RPSI"})
            if (Find((std::string("Trial.Model.") + label + ".Seg").c_str()) != nullptr)
                segments.emplace_back(label);
        EXPECT_EQ(segments, c.segments);
        Close();
    }
}

// Weight switches between the two numbers of a WeightOutput row depending on whether the residual
// is below the threshold or has reached it. The rows belong to x, y and z, and the three upper
// values 1, 2 and 3 differ so that mixed-up rows would show.
TEST_F(KivInputC3DTest, TheWeightFunctionFollowsTheResidualThreshold) {
    const auto stopped = LoadTrial(
        "trial_84_real.c3d", "    ConstructWeightFunUsingResidualOnOff = On; WeightThreshold = 5;\n"
                             "    WeightTransitionTime = 0.001; WeightOutput = {{0, 1}, {0, 2}, {0, 3}};\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    const Reference raw = ReadReference().at("trial_84_real.c3d");
    const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(labels[j]);
        auto* weight = dynamic_cast<KivParamFun*>(
            Find((std::string("Trial.Points.Markers.") + labels[j] + ".Weight").c_str()));
        ASSERT_NE(weight, nullptr);
        EXPECT_EQ(Numbers((std::string("Trial.Points.Markers.") + labels[j] + ".Weight.Threshold").c_str()),
                  std::vector<double>{5});
        // The function's data has to be prepared before the direct calls to Evaluate below.
        weight->PrepareFunctionData();
        // Between two samples on the same side of the threshold the weight is that side's value.
        for (int i = 0; i + 1 < 12; ++i) {
            // Residuals of two neighbouring samples; the second index is simply the next frame,
            // five numbers on.
            const double r0 = raw.points[j][5 * i + 3], r1 = raw.points[j][5 * i + 5 + 3];
            // Where the residual crosses the threshold between the two samples, the weight changes
            // somewhere in between, so the midpoint has no fixed expected value and is left out.
            if ((r0 >= 5) != (r1 >= 5))
                continue;
            // The -1 entries are values the weight cannot take here, so a component that Evaluate
            // left unwritten would fail the check.
            double out[3] = {-1, -1, -1};
            // Sample i lies at (i + 1) / 100 s, so this is the midpoint to the next one: 0.015 s
            // for i = 0. The transition time of 0.001 s is short against the 0.01 s between
            // samples, which keeps the midpoint clear of any switch.
            weight->Evaluate(out, (1.5 + i) / 100.0);
            // Axis k takes k + 1 at or above the threshold and 0 below it. An unmeasured sample
            // with residual -1 therefore counts as below.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(out[k], r0 >= 5 ? k + 1.0 : 0.0) << i << " " << k;
        }
    }
}

// Each marker becomes a segment with a rotational and a linear measure against GlobalRef and a
// driver on each, so its six degrees of freedom are prescribed: the rotation is held still and the
// position follows the trajectory.
TEST_F(KivInputC3DTest, EveryMarkerGetsASegmentDrivenAlongItsTrajectory) {
    const auto stopped = LoadTrial("trial_84_real.c3d", "    PointsScaleFactor = 0.001;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_NE(Find("Trial.Model.GlobalRef.drw"), nullptr);
    ASSERT_EQ(Trial()->GetMarkerSegments().size(), 4u);
    const Reference raw = ReadReference().at("trial_84_real.c3d");
    const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
    for (int j = 0; j < 4; ++j) {
        const std::string at = std::string("Trial.Model.") + labels[j];
        SCOPED_TRACE(at);
        auto* marker = dynamic_cast<KivFolder*>(Find(at.c_str()));
        ASSERT_NE(marker, nullptr);
        std::vector<std::string> members;
        for (std::size_t i = 0; i < marker->GetMemberCount(); ++i)
            members.emplace_back(marker->GetMember(i)->GetName().GetView());
        // The order matters as well as the names: the measures refer to Seg, and the drivers to
        // the measures before them.
        EXPECT_EQ(members, (std::vector<std::string>{"Seg", "Rot", "Lin", "RotDrv", "LinDrv"}));
        EXPECT_EQ(Trial()->GetMarkerSegments()[j], Find((at + ".Seg").c_str()));
        // A unit mass and zero inertia are placeholders for a body that only has to follow its
        // marker.
        EXPECT_EQ(Numbers((at + ".Seg.Mass").c_str()), std::vector<double>{1});
        EXPECT_EQ(Numbers((at + ".Seg.Jii").c_str()), (std::vector<double>{0, 0, 0}));
        // The starting position is the first frame of the measured data, scaled to the model's
        // units, and not the filtered value.
        const std::vector<double> r0 = Numbers((at + ".Seg.r0").c_str());
        for (int c = 0; c < 3; ++c)
            EXPECT_DOUBLE_EQ(r0[c], 0.001 * raw.points[j][c]);
        EXPECT_EQ(Numbers((at + ".Seg.node.sRel").c_str()), (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(Numbers((at + ".Seg.node.drw.ScaleXYZ").c_str()),
                  (std::vector<double>{0.025, 0.025, 0.025}));
        EXPECT_EQ(dynamic_cast<KivEnum*>(Find((at + ".Rot.Type").c_str()))->GetFirstStateName().GetView(),
                  "RotAxesAngles");
        EXPECT_EQ(Numbers((at + ".Lin.Ref").c_str()), std::vector<double>{0});
        EXPECT_EQ(Numbers((at + ".RotDrv.DriverVel").c_str()), (std::vector<double>{0, 0, 0}));
        // The references are named after their targets.
        const std::vector<std::pair<std::string, std::string>> references = {
            {".Rot.GlobalRef", "Trial.Model.GlobalRef"},
            {".Rot.Seg", at + ".Seg"},
            {".Lin.GlobalRef", "Trial.Model.GlobalRef"},
            {".Lin.Seg", at + ".Seg"},
            {".RotDrv.Rot", at + ".Rot"},
            {".LinDrv.Lin", at + ".Lin"}};
        // These members are links and not copies, so each must have the reference flag set and
        // lead to the very object found at the target path.
        for (const auto& [reference, target] : references) {
            KivObject* member = Find((at + reference).c_str());
            ASSERT_NE(member, nullptr) << reference;
            EXPECT_TRUE(member->IsReferenceFlagSet()) << reference;
            EXPECT_EQ(member->GetLinkedTarget(), Find(target.c_str())) << reference;
        }
        // Output files belong to WriteMarkerDataToFilesOnOff, which is off by default.
        EXPECT_EQ(Find((at + ".OutputFilePos").c_str()), nullptr);
    }
    Close();

    struct Case {
        const char* settings;
        bool model;
        bool drawn;
    };
    // Turning the drawing off removes only the drw member and keeps the segments. Turning off the
    // model or the reading of the data removes Model as a whole.
    for (const Case& c : {Case{"    ConstructModelOnOff = Off;\n", false, false},
                          Case{"    MarkerDrawOnOff = Off;\n", true, false},
                          Case{"    ReadAllDataOnOff = Off;\n", false, false}}) {
        SCOPED_TRACE(c.settings);
        ASSERT_FALSE(LoadTrial("trial_84_real.c3d", c.settings).has_value()) << log.Text();
        EXPECT_EQ(Find("Trial.Model") != nullptr, c.model);
        EXPECT_EQ(Find("Trial.Model.LASI.Seg.node.drw") != nullptr, c.drawn);
        Close();
    }
}

// Closes the circle from file to motion: the drivers built by the input move the segments in a
// study, and the positions written must match the filtered data that went in.
TEST_F(KivInputC3DTest, AKinematicStudyReproducesTheFilteredMarkers) {
    // From 0.01 to 0.12 s in 12 steps the study's times are 0.01 s apart and fall on the frames.
    // At those points the piecewise linear interpolation returns the samples themselves, so the
    // comparison needs no allowance for interpolation error.
    const std::string study =
        "  KivKinStudy Study = {\n"
        "    KivFolder &Model = Main.Trial.Model;\n"
        "    tStart = 0.01; tEnd = 0.12; nStep = 12;\n"
        "    Kinematics.KinematicTol = 1e-12;\n"
        "    KivOutputFile Out = { FileName = \"markers.txt\"; Values = {&Main.Trial.Model.LASI.Seg.r, "
        "&Main.Trial.Model.RASI.Seg.r, &Main.Trial.Model.LPSI.Seg.r, &Main.Trial.Model.RPSI.Seg.r}; };\n"
        "  };\n";
    const auto stopped = LoadTrial("trial_84_real.c3d",
                                   "    PointsScaleFactor = 0.001; MarkerInterPolType = PiecewiseLinear;\n"
                                   "    WriteMarkerDataToFilesOnOff = On;\n",
                                   study);
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    auto* kinStudy = dynamic_cast<KivKinStudy*>(Find("Study"));
    ASSERT_NE(kinStudy, nullptr);
    kinStudy->GetKinematics().Execute(nullptr);
    const std::vector<std::vector<double>> rows = mechtest::NumberRows(folder / "markers.txt");
    ASSERT_EQ(rows.size(), 12u) << log.Text();
    const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
    for (int j = 0; j < 4; ++j) {
        const std::vector<double> filtered =
            Numbers((std::string("Trial.Points.Markers.") + labels[j] + ".PosFiltered").c_str());
        // A row holds the time and 4 markers with 3 coordinates, 13 numbers. Marker j starts at
        // column 1 + 3 * j, so the y of LPSI is in column 1 + 6 + 1 = 8.
        for (int i = 0; i < 12; ++i) {
            // The study's time, then the four positions.
            ASSERT_EQ(rows[i].size(), 13u);
            EXPECT_NEAR(rows[i][0], 0.01 * (i + 1), 1e-12);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rows[i][1 + 3 * j + c], filtered[3 * i + c], 1e-9)
                    << labels[j] << " " << i << " " << c;
        }
    }
    // Each marker also writes its motion to files of its own, beside the model.
    const std::vector<std::vector<double>> lasi = mechtest::NumberRows(folder / "LASI_pos.txt");
    ASSERT_EQ(lasi.size(), 12u);
    const std::vector<double> filtered = Numbers("Trial.Points.Markers.LASI.PosFiltered");
    // The last column of the last row is z at frame 12, element 3 * 11 + 2 = 35 of the filtered
    // data.
    EXPECT_NEAR(lasi[11].back(), filtered[35], 1e-6);
}

namespace {

// The ten files of a full export, with "walk" as the base name. The tests check the export's count
// of paths against this list, so a further export file has to be added here.
const char* const kExportFiles[] = {
    "walk.Header.kiv",         "walk.Groups.kiv",           "walk.kiv",
    "walk.Points.Markers.kiv", "walk.Points.Processed.kiv", "walk.Analog.kiv",
    "walk.Main.kiv",           "walk.MarkerListMover.kiv",  "walk.ProcessedListMover.kiv",
    "walk.MarkerMover.kiv"};

} // namespace

// Exports a loaded trial, looks at the lines other models rely on, and then loads the export in
// place of the C3D file. The scale factor of 0.5 is already contained in the written positions, so
// the reloaded values must equal the scaled ones.
TEST_F(KivInputC3DTest, SaveAsKivlangWritesModelFilesThatLoadToTheSameData) {
    const auto stopped = LoadTrial("trial_84_real.c3d", "    PointsScaleFactor = 0.5;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    const std::filesystem::path out = folder / "export";
    std::filesystem::create_directories(out);
    SaveAsKivlang(out / "walk.kiv");
    for (const char* name : kExportFiles)
        EXPECT_TRUE(std::filesystem::exists(out / name)) << name;
    EXPECT_EQ(Trial()->GetExportPaths().size(), std::size(kExportFiles));
    const std::string header = filetest::ReadFile(out / "walk.Header.kiv");
    EXPECT_NE(header.find("KivInt Frames = {1,2,3,4,5,6,7,8,9,10,11,12};\n"), std::string::npos) << header;
    EXPECT_NE(header.find("KivString DataType = \"REAL\";\n"), std::string::npos);
    const std::string main = filetest::ReadFile(out / "walk.kiv");
    // rfind limited to position 0 checks that the file starts with this text: the object is opened
    // first, and the header is included ahead of the groups.
    EXPECT_EQ(
        main.rfind(" KivFolder Trial ={ \n#include \"walk.Header.kiv\" \n#include \"walk.Groups.kiv\" \n", 0),
        0u)
        << main;
    // The mover for processed points is written but its include is commented out, so loading the
    // main file does not bring it in.
    EXPECT_NE(main.find("//#include \"walk.ProcessedListMover.kiv\" \n"), std::string::npos);
    const std::string study = filetest::ReadFile(out / "walk.Main.kiv");
    // The exported study counts the intervals between frames: 12 frames give 11.
    EXPECT_NE(study.find("nStep=11;\n"), std::string::npos) << study;
    const std::string mover = filetest::ReadFile(out / "walk.MarkerMover.kiv");
    EXPECT_NE(mover.find("Type=Bspline;\nBsplineOrder = 4;\n"), std::string::npos) << mover;
    // The positions are copied out here because the objects that hold them are gone after Close.
    std::vector<std::vector<double>> raw;
    for (const char* label : {"LASI", "RASI", "LPSI", "RPSI"})
        raw.push_back(Numbers((std::string("Trial.Points.Markers.") + label + ".Pos").c_str()));
    Close();

    // A model of its own includes the main file in place of reading the C3D file.
    filetest::WriteFile(out / "reuse.kiv", "Main = {\n#include \"walk.kiv\"\n};\n");
    const auto reloaded = Load((out / "reuse.kiv").string());
    ASSERT_FALSE(reloaded.has_value()) << Describe(reloaded);
    const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
    for (int j = 0; j < 4; ++j) {
        const std::vector<double> pos =
            Numbers((std::string("Trial.Points.Markers.") + labels[j] + ".Pos").c_str());
        ASSERT_EQ(pos.size(), raw[j].size()) << labels[j];
        // The export prints ten decimals, which rounds by at most 5e-11; the tolerance of 1e-10
        // leaves room for that.
        for (std::size_t e = 0; e < pos.size(); ++e)
            EXPECT_PRED3(Near, pos[e], raw[j][e], 1e-10) << labels[j] << " " << e;
    }
    // The export groups the segments under Model.Markers, one level deeper than the input object,
    // where they stand directly under Model. Paths into the model change accordingly when the
    // export replaces the input.
    EXPECT_NE(Find("Trial.Model.Markers.LASI.LinDrv"), nullptr);
    EXPECT_EQ(Numbers("Trial.Header.FirstFrameNo"), std::vector<double>{1});
}

// Covers the export at its edges: the smallest file that has an interval, a text that would end
// its own string too early, and the export without a model.
TEST_F(KivInputC3DTest, SaveAsKivlangHandlesShortFilesQuotesAndSwitches) {
    // Two frames from frame 1 at 100 Hz: single-precision times printed with 13 decimals.
    WriteTrc(folder / "two.trc", 100, 1, 2, {"A"});
    ASSERT_FALSE(LoadTrial("two.trc", "    MarkerUseAllPointsOnOff = On; MarkerFilterIndex = -1;\n"
                                      "    MarkerInterPolType = PiecewiseLinear;\n")
                     .has_value())
        << log.Text();
    SaveAsKivlang(folder / "walk.kiv");
    const std::string study = filetest::ReadFile(folder / "walk.Main.kiv");
    // The nearest float to 0.01 is about 0.00999999977648, which prints as 0.0099999997765, so
    // these digits are float rounding and not an offset in time.
    EXPECT_NE(study.find("nStep=1;\n  Gravity = {0.0000, 0.00000,-9.81};\n tStart=0.0099999997765; \n tEnd= "
                         "0.0199999995530;\n "),
              std::string::npos)
        << study;
    EXPECT_NE(filetest::ReadFile(folder / "walk.Header.kiv").find("KivInt Frames = {1,2};\n"),
              std::string::npos);
    Close();

    // A description holding a double quotation mark stays one string.
    std::string bytes = filetest::ReadFile(kC3DData / "trial_84_int.c3d");
    const std::size_t at = bytes.find("3-D point parameters");
    ASSERT_NE(at, std::string::npos);
    // Overwrites the hyphen of "3-D" with a quotation mark. The length stays the same, so the
    // record offsets in the file still hold.
    bytes[at + 1] = '"';
    filetest::WriteFile(folder / "quoted.c3d", bytes);
    ASSERT_FALSE(LoadTrial("quoted.c3d", "    ConstructModelOnOff = Off;\n").has_value()) << log.Text();
    EXPECT_EQ(Text("Trial.Groups.POINT.Description"), "3\"D point parameters");
    std::filesystem::create_directories(folder / "q");
    // The path has no extension here; the names built from it are the same as with walk.kiv.
    SaveAsKivlang(folder / "q" / "walk");
    // Without a model no study and no mover files.
    for (const char* name :
         {"walk.Main.kiv", "walk.MarkerListMover.kiv", "walk.ProcessedListMover.kiv", "walk.MarkerMover.kiv"})
        EXPECT_FALSE(std::filesystem::exists(folder / "q" / name)) << name;
    EXPECT_EQ(filetest::ReadFile(folder / "q" / "walk.kiv").find("Model"), std::string::npos);
    // On writing, the quotation mark becomes an apostrophe, since it would otherwise close the
    // string in the exported text. The change is lasting: the reloaded description has the
    // apostrophe.
    EXPECT_NE(filetest::ReadFile(folder / "q" / "walk.Groups.kiv").find("\"3'D point parameters\""),
              std::string::npos);
    Close();
    filetest::WriteFile(folder / "q" / "reuse.kiv", "Main = {\n#include \"walk.kiv\"\n};\n");
    const auto reloaded = Load((folder / "q" / "reuse.kiv").string());
    ASSERT_FALSE(reloaded.has_value()) << Describe(reloaded);
    EXPECT_EQ(Text("Trial.Groups.POINT.Description"), "3'D point parameters");
}

// The export stops with the same kind of message as a load, thrown to whoever ran the operation.
// Both failures leave no usable export, one because the target cannot be opened and one because
// the source can no longer be read.
TEST_F(KivInputC3DTest, SaveAsKivlangStopsOnAFileItCannotWriteOrRead) {
    ASSERT_FALSE(LoadTrial("trial_84_real.c3d").has_value()) << log.Text();
    // A target folder that does not exist.
    try {
        SaveAsKivlang(folder / "missing" / "walk.kiv");
        // Reached only when nothing was thrown; without it a silent return would pass the test.
        ADD_FAILURE() << "no stop";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        EXPECT_NE(message.ToString().find("Failed to open the specified output header file"),
                  std::string::npos)
            << message.ToString();
    }
    // A file cut after the load: nothing is written.
    const std::string bytes = filetest::ReadFile(folder / "trial_84_real.c3d");
    // The export reads the C3D file again instead of using the data in memory, so cutting the copy
    // after the load is enough to make it fail.
    filetest::WriteFile(folder / "trial_84_real.c3d", bytes.substr(0, bytes.size() - 600));
    std::filesystem::create_directories(folder / "cut");
    try {
        SaveAsKivlang(folder / "cut" / "walk.kiv");
        ADD_FAILURE() << "no stop";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Failed to read the data"), std::string::npos)
            << message.ToString();
    }
    // The source is read completely before the first output file is opened, so a reading error
    // leaves the folder as it was, without half an export.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "cut"));
}

// Checks that the shared name constants are the same collected strings as those made elsewhere
// from equal text, and that each constant spells the member name used in the paths above.
TEST(C3DNames, NamesArePooledAndTheLockTextFollowsTheFlag) {
    EXPECT_EQ(c3dnames::Groups, ACollectedStr::Collect("Groups"));
    EXPECT_EQ(c3dnames::Groups.GetString(), ACollectedStr::Collect("Groups").GetString());
    const std::vector<std::pair<const ACollectedStr*, const char*>> names = {
        {&c3dnames::ID, "ID"},
        {&c3dnames::Locked, "Locked"},
        {&c3dnames::Description, "Description"},
        {&c3dnames::Data, "Data"},
        {&c3dnames::Points, "Points"},
        {&c3dnames::Markers, "Markers"},
        {&c3dnames::Pos, "Pos"},
        {&c3dnames::Residual, "Residual"},
        {&c3dnames::CamMask, "CamMask"},
        {&c3dnames::Sign, "Sign"},
        {&c3dnames::PosFiltered, "PosFiltered"},
        {&c3dnames::PosInterpol, "PosInterpol"},
        {&c3dnames::Weight, "Weight"},
    };
    for (const auto& [name, text] : names)
        EXPECT_EQ(name->GetView(), text);
    // Only the flag value 1 reads as locked; 2 stands for the values outside the expected pair and
    // gives UNLOCKED like 0.
    EXPECT_EQ(c3dnames::LockText(1).GetView(), "LOCKED");
    EXPECT_EQ(c3dnames::LockText(0).GetView(), "UNLOCKED");
    EXPECT_EQ(c3dnames::LockText(2).GetView(), "UNLOCKED");
}

// The chart draws each marker as a curve in space, with x and y as its two abscissas and z as its
// value. The test follows it from the text of the series through the evaluated columns to the
// limits of the axes.
TEST_F(KivInputC3DTest, TheTrajectoryChartPlotsEveryMarkerInSpaceWithLinkedCursors) {
    const auto stopped = LoadTrial("trial_84_real.c3d", "    PointsScaleFactor = 0.001;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    KivChart* chart = Trial()->GetChart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(Find("Trial.Chart"), chart);
    EXPECT_EQ(chart->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    for (const char* setting : {"AutoSizes", "AutoPosition", "LinkCursors"})
        EXPECT_TRUE(
            dynamic_cast<KivSwitchVar*>(Find((std::string("Trial.Chart.Style.") + setting).c_str()))->IsOn())
            << setting;

    const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
    // The series get their columns from this evaluation, so it comes before the checks on validity
    // and row counts.
    ASSERT_NO_THROW(chart->GetSeries().EvaluateSeries(true)) << log.Text();
    std::vector<KivChartSerie*> series;
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        auto* serie =
            dynamic_cast<KivChartSerie*>(Find((std::string("Trial.Chart.Series.") + label).c_str()));
        ASSERT_NE(serie, nullptr);
        series.push_back(serie);
        // The series refer to the filtered positions by their full path from Main, with the
        // coordinate as an index: [0], [1] and [2] for x, y and z.
        const std::string output = std::string("Main.Trial.Points.Markers.") + label + ".PosFiltered";
        EXPECT_EQ(Text((std::string("Trial.Chart.Series.") + label + ".Abscissa").c_str()), output + "[0]");
        EXPECT_EQ(Text((std::string("Trial.Chart.Series.") + label + ".Abscissa2").c_str()), output + "[1]");
        EXPECT_EQ(Text((std::string("Trial.Chart.Series.") + label + ".Value").c_str()), output + "[2]");
        EXPECT_EQ(serie->GetValue().GetMemberSpec().GetInitDemand(), InitDemand::Denied);
        EXPECT_TRUE(serie->GetCursor().GetVisible().IsOn());
        ASSERT_TRUE(serie->IsValid());
        ASSERT_EQ(serie->GetCurveCount(), 1);
        ASSERT_EQ(serie->GetAbscissaCount(), 2);
        // The three columns are the filtered coordinates of the marker.
        const std::vector<double> filtered =
            Numbers(("Trial.Points.Markers." + std::string(label) + ".PosFiltered").c_str());
        // Three coordinates per row: 36 filtered numbers must give 12 rows. The check also keeps
        // the loop below inside the vector.
        ASSERT_EQ(static_cast<int>(filtered.size()), serie->GetRowCount() * 3);
        for (int row = 0; row < serie->GetRowCount(); ++row) {
            EXPECT_EQ(serie->GetAbscissaColumn(0).At(row), filtered[static_cast<std::size_t>(row * 3)]);
            EXPECT_EQ(serie->GetAbscissaColumn(1).At(row), filtered[static_cast<std::size_t>(row * 3 + 1)]);
            EXPECT_EQ(serie->GetCurve(0).column.At(row), filtered[static_cast<std::size_t>(row * 3 + 2)]);
        }
    }
    ASSERT_EQ(series.size(), 4u);
    // Moving any cursor moves them all.
    int value = 2;
    // The index goes 2, 3, 4, 5 over the four series. As it changes with every move, a cursor that
    // did not follow would still show the previous index; the values stay within the 12 rows.
    for (KivChartSerie* moved : series) {
        SCOPED_TRACE(moved->GetName().GetView());
        moved->GetCursor().SetDataIndex(0, value);
        for (KivChartSerie* serie : series)
            EXPECT_EQ(serie->GetCursor().GetDataIndex(0), value);
        ++value;
    }
    // A refresh, as the scene gives one, spans the plotting box over every marker's coordinates.
    ASSERT_NO_THROW(chart->RefreshFrame()) << log.Text();
    ASSERT_NO_THROW(chart->UpdateLayout()) << log.Text();
    ASSERT_TRUE(chart->HasData());
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        // Starting from the infinities, the first coordinate replaces both limits.
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const char* label : labels) {
            const std::vector<double> filtered =
                Numbers(("Trial.Points.Markers." + std::string(label) + ".PosFiltered").c_str());
            // Begins at the axis's own coordinate and steps by three, which picks out one column
            // of the x, y, z rows.
            for (std::size_t at = static_cast<std::size_t>(axis); at < filtered.size(); at += 3) {
                low = std::min(low, filtered[at]);
                high = std::max(high, filtered[at]);
            }
        }
        // The data limits must match the extremes exactly, while the axis limits may reach
        // further, for instance to round numbers, as long as they enclose the data and span more
        // than zero.
        EXPECT_EQ(chart->GetDataMin(axis), low);
        EXPECT_EQ(chart->GetDataMax(axis), high);
        EXPECT_LE(chart->GetAxisMin(axis), low);
        EXPECT_GE(chart->GetAxisMax(axis), high);
        EXPECT_LT(chart->GetAxisMin(axis), chart->GetAxisMax(axis));
    }
    for (KivChartSerie* serie : series)
        EXPECT_TRUE(serie->IsValid()) << serie->GetName().GetView();
    Close();

    // With the switch off the chart is not built at all: the path finds nothing and GetChart
    // returns null, so callers have to test for that.
    ASSERT_FALSE(LoadTrial("trial_84_real.c3d", "    ConstructChartOnOff = Off;\n").has_value())
        << log.Text();
    EXPECT_EQ(Find("Trial.Chart"), nullptr);
    EXPECT_EQ(Trial()->GetChart(), nullptr);
}
