// The C3D input object: the header, groups, labels, points and analog channels it builds from the
// fixture trials, the names it makes from labels, and the files that stop the load.

#include "KivModelLib/KivInputC3D.h"

#include "KivModelLib/C3DNames.h"

#include "MechTestSupport.h"

#include "KivStd/KivOutputFloat.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The path climbs three levels from the configured data directory, so the trials and their
// reference text are read from another module's test data.
const std::filesystem::path kC3DData =
    std::filesystem::path(KIVANO_TEST_DATA_DIR) / "../../../RUzod/tests/data/c3d";

// The reference values of one trial: per point its samples as x, y, z, residual, cameras; per
// analog channel its samples; the events as time pairs and display flags.
struct Reference {
    // One flat list per point, in the order of the reference file. Each frame takes five numbers,
    // so frame i starts at index 5 * i.
    std::vector<std::vector<double>> points;
    // One flat list per channel, with no split into frames.
    std::vector<std::vector<double>> analog;
};

// Parses the reference text line by line: a line starting with "@c3d" selects a trial, and the
// lines after it add to that trial. If the file can't be opened the map stays empty, and the
// lookup with at() in the test then throws.
std::map<std::string, Reference> ReadReference() {
    std::map<std::string, Reference> all;
    std::ifstream in(kC3DData / "c3d_reference.txt");
    Reference* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "@c3d") {
            std::string name;
            words >> name;
            // Inserting into a std::map doesn't move its elements, so this pointer stays valid
            // while later trials are added. A name that comes twice goes on filling the same
            // entry.
            current = &all[name];
            continue;
        }
        std::vector<double> values;
        // Reading stops at the first word that isn't a number. Everything after the key counts as
        // a value, so an index set apart from the key by a blank would shift all samples by one.
        for (double v = 0.0; words >> v;)
            values.push_back(v);
        // rfind with start position 0 can only match at the front, which makes it a starts-with
        // test: a key such as "point3" is accepted. Lines with other keys, or before the first
        // trial, are dropped.
        if (current != nullptr && key.rfind("point", 0) == 0)
            current->points.push_back(values);
        else if (current != nullptr && key.rfind("analog", 0) == 0)
            current->analog.push_back(values);
    }
    return all;
}

// Loads a model holding the single object Trial, then reads its values back by path. The helpers
// turn values into plain standard types, so that a test can compare them in one expression.
class KivInputC3DTest : public mechtest::MechAppTest {
protected:
    // Returns the message that stopped the load, or nothing if the load went through. The settings
    // text is pasted between the braces of the object, so it must consist of whole assignments,
    // each with its semicolon.
    std::optional<AUsrIO::AStdUsrMsg> LoadTrial(const std::string& file, const std::string& settings = "") {
        const std::filesystem::path source = kC3DData / file;
        // A name without a fixture isn't copied. It then refers to a file the test has written
        // into the folder itself, or to one that is absent on purpose.
        if (std::filesystem::exists(source))
            std::filesystem::copy_file(source, folder / file,
                                       std::filesystem::copy_options::overwrite_existing);
        // The trial is named without a directory, since it lies beside the model. Each call
        // overwrites the model file of the call before.
        filetest::WriteFile(folder / "model.kiv", "Main = {\n  KivInputC3D Trial = { FileName = \"" + file +
                                                      "\";\n" + settings + "  };\n};\n");
        return Load((folder / "model.kiv").string());
    }
    std::string Text(const char* path) {
        auto* value = dynamic_cast<KivString*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        return value == nullptr ? std::string("<none>") : std::string(value->GetStringAt(0).GetView());
    }
    // Walks the elements by flat index, so a table of texts comes out as one list in stored order.
    // The null check in the loop condition leaves the list empty after a failed lookup.
    std::vector<std::string> Texts(const char* path) {
        std::vector<std::string> texts;
        auto* value = dynamic_cast<KivString*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        for (int i = 0; value != nullptr && i < value->Data().GetCount(); ++i)
            texts.emplace_back(value->GetStringAt(i).GetView());
        return texts;
    }
    // Integers are widened to double, so a test compares counts and measured values in the same
    // way. A value that is neither float nor integer gives an empty list.
    std::vector<double> Numbers(const char* path) {
        auto* value = dynamic_cast<KivValue*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        // A dynamic_cast of a null pointer gives null again, so a failed lookup falls through both
        // casts to the empty list.
        if (auto* number = dynamic_cast<KivFloat*>(value))
            return number->Data().ElementVector();
        std::vector<double> numbers;
        if (auto* integer = dynamic_cast<KivInt*>(value))
            for (int i = 0; i < integer->Data().GetCount(); ++i)
                numbers.push_back(integer->Data()[i]);
        return numbers;
    }
    // Gives the size of each dimension, which the flat lists from Texts and Numbers can't show.
    std::vector<std::int32_t> Shape(const char* path) {
        auto* value = dynamic_cast<KivValue*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        return value == nullptr ? std::vector<std::int32_t>{}
                                : value->GetData()->GetDimensions()->SizeVector();
    }
    // Gives null if Trial is absent or of another type, so it is used only after a load that has
    // been asserted to succeed.
    KivInputC3D* Trial() { return dynamic_cast<KivInputC3D*>(Find("Trial")); }
    // Joins the stopping message, if there is one, with the log, so a failed assertion shows both.
    std::string Describe(const std::optional<AUsrIO::AStdUsrMsg>& stopped) {
        return (stopped ? stopped->ToString() : std::string()) + log.Text();
    }
};

} // namespace

TEST_F(KivInputC3DTest, HeaderEventsAndGroupsHoldTheFilesValues) {
    const auto stopped = LoadTrial("trial_84_int.c3d");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(Text("Trial.Header.FileType"), "PC");
    EXPECT_EQ(Text("Trial.Header.DataType"), "INT");
    EXPECT_EQ(Text("Trial.Header.DataSign"), "SIGNED");
    EXPECT_EQ(Numbers("Trial.Header.No3DPoints"), std::vector<double>{4});
    // This counts all analog values in one frame: 2 channels with 2 samples each make 4.
    EXPECT_EQ(Numbers("Trial.Header.TotalNoAnalogMeas"), std::vector<double>{4});
    EXPECT_EQ(Numbers("Trial.Header.FirstFrameNo"), std::vector<double>{1});
    // Both ends count, so frames 1 to 12 are 12 frames.
    EXPECT_EQ(Numbers("Trial.Header.LastFrameNo"), std::vector<double>{12});
    EXPECT_EQ(Numbers("Trial.Header.NoAnalogSamplesPer3DFrame"), std::vector<double>{2});
    EXPECT_EQ(Numbers("Trial.Header.VideoFrameRate"), std::vector<double>{100});
    EXPECT_EQ(Text("Trial.Header.Events.RHS.DisplayFlag"), "ON");
    EXPECT_EQ(Text("Trial.Header.Events.LTO.DisplayFlag"), "OFF");
    // C3D stores event times in single precision, which can't hold 0.05 or 0.08 exactly, hence the
    // tolerance.
    EXPECT_NEAR(Numbers("Trial.Header.Events.RHS.EventTime")[0], 0.05, 1e-7);
    EXPECT_NEAR(Numbers("Trial.Header.Events.LTO.EventTime")[0], 0.08, 1e-7);

    // C3D gives a group a negative number and its parameters the same number without the sign:
    // POINT has -1, and USED below it has 1.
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
    EXPECT_EQ(Texts("Trial.Groups.SUBJECTS.NAMES.Data"),
              (std::vector<std::string>{"A", "n", "n", "a", "B", "o", "b", " ", "C", "y", " ", " "}));

    EXPECT_EQ(Texts("Trial.PointLabels"), (std::vector<std::string>{"LASI", "RASI", "LPSI", "RPSI"}));
    EXPECT_EQ(Texts("Trial.AnalogLabels"), (std::vector<std::string>{"EMG1", "EMG2"}));
}

// Runs the same checks on each combination of processor and data type, so differences in byte
// order or number format must not show in the results. A scale factor other than 1 makes the
// scaling visible: positions must be half the reference, while residuals must stay as they are.
TEST_F(KivInputC3DTest, PointsAndAnalogChannelsHoldTheReadersSamplesForEveryProcessorAndDataType) {
    const std::map<std::string, Reference> references = ReadReference();
    for (const char* file : {"trial_84_int.c3d", "trial_84_real.c3d", "trial_85_int.c3d", "trial_85_real.c3d",
                             "trial_86_int.c3d", "trial_86_real.c3d", "trial_84_int_padded.c3d"}) {
        SCOPED_TRACE(file);
        const auto stopped = LoadTrial(file, "    PointsScaleFactor = 0.5;\n");
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        // The padded trial is checked against the values of the plain integer trial, so its
        // padding must not change any sample.
        const std::string name = std::string(file) == "trial_84_int_padded.c3d" ? "trial_84_int.c3d" : file;
        const Reference& reference = references.at(name);
        ASSERT_EQ(reference.points.size(), 4u);
        const char* labels[] = {"LASI", "RASI", "LPSI", "RPSI"};
        for (int j = 0; j < 4; ++j) {
            const std::string at = std::string("Trial.Points.Markers.") + labels[j];
            const std::vector<double> pos = Numbers((at + ".Pos").c_str());
            const std::vector<double> residual = Numbers((at + ".Residual").c_str());
            const std::vector<double> camMask = Numbers((at + ".CamMask").c_str());
            const std::vector<double> sign = Numbers((at + ".Sign").c_str());
            // 12 frames with 3 coordinates make 36 numbers, and 12 frames with 7 cameras make 84.
            // These are assertions because the loops below index up to those sizes.
            ASSERT_EQ(pos.size(), 36u);
            ASSERT_EQ(camMask.size(), 84u);
            for (int i = 0; i < 12; ++i) {
                const double* expected = &reference.points[j][5 * i];
                // The tolerance grows with the unscaled coordinate: for 200 the result must be 100
                // within 0.0002. The small constant leaves some room when the coordinate is zero.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(pos[3 * i + c], 0.5 * expected[c], 1e-6 * std::abs(expected[c]) + 1e-12);
                EXPECT_NEAR(residual[i], expected[3], 1e-6);
                // The reference holds the cameras as a bit mask, while CamMask holds one number
                // per camera, lowest bit first. A mask of 5 must give 1, 0, 1, 0, 0, 0, 0.
                const int cameras = static_cast<int>(expected[4]);
                for (int k = 0; k < 7; ++k)
                    EXPECT_EQ(camMask[7 * i + k], (cameras >> k) & 1) << labels[j] << " " << i << " " << k;
                // Sign tells whether any camera saw the point in this frame: a mask of 5 gives 1
                // and a mask of 0 gives 0.
                EXPECT_EQ(sign[i], cameras > 0 ? 1.0 : 0.0);
            }
        }
        const std::vector<double> abscissa = Numbers("Trial.Points.Abscissa.Sample");
        ASSERT_EQ(abscissa.size(), 12u);
        // The abscissa holds frame numbers, which start at the first frame number 1 and not at
        // zero.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(abscissa[i], 1 + i);
        // Two analog samples in each of the 12 frames make 24.
        EXPECT_EQ(Numbers("Trial.Analog.Abscissa.Sample").size(), 24u);
        const char* channels[] = {"Trial.Analog.Data.EMG1", "Trial.Analog.Data.EMG2"};
        for (int k = 0; k < 2; ++k) {
            const std::vector<double> samples = Numbers(channels[k]);
            ASSERT_EQ(samples.size(), reference.analog[k].size());
            for (std::size_t s = 0; s < samples.size(); ++s)
                EXPECT_NEAR(samples[s], reference.analog[k][s], 1e-6 * std::abs(reference.analog[k][s]));
        }
        // The next pass loads another model whose object has the same name, so this one is closed
        // first.
        Close();
    }
}

// Each case sorts the same four points into markers and processed data, and both lists are
// checked, so a point that is lost or put in both places is noticed.
TEST_F(KivInputC3DTest, MarkersAreChosenByCameraMaskIndicesLabelsOrAll) {
    struct Case {
        const char* settings;
        std::vector<std::string> markers;
        std::vector<std::string> processed;
    };
    // With the defaults the camera mask decides, and all four points become markers. With the mask
    // off and nothing else chosen, none does. Indices count from zero and add to the labels: index
    // 2 picks LPSI, and the label adds RPSI.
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
        for (KivFolder* folder : Trial()->GetMarkerFolders())
            markers.emplace_back(folder->GetName().GetView());
        // The labels are probed in a set order, so the processed list shows which folders exist
        // but not how they are ordered. The marker list does check the order.
        for (const char* label : {"LASI", "RASI", "LPSI", "RPSI"})
            if (Find((std::string("Trial.Points.ProcessedData.") + label).c_str()) != nullptr)
                processed.emplace_back(label);
        EXPECT_EQ(markers, c.markers);
        EXPECT_EQ(processed, c.processed);
        Close();
    }
}

// With reading off, the Points and Analog folders must be absent altogether, not just empty.
TEST_F(KivInputC3DTest, WithoutReadingAllDataOnlyHeaderGroupsAndLabelsAreBuilt) {
    const auto stopped = LoadTrial("trial_86_int.c3d", "    ReadAllDataOnOff = Off;\n");
    ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
    EXPECT_EQ(Text("Trial.Header.FileType"), "MIPS");
    EXPECT_NE(Find("Trial.Groups.POINT"), nullptr);
    EXPECT_EQ(Texts("Trial.PointLabelsOriginal"), (std::vector<std::string>{"LASI", "RASI", "LPSI", "RPSI"}));
    EXPECT_EQ(Find("Trial.Points"), nullptr);
    EXPECT_EQ(Find("Trial.Analog"), nullptr);
}

TEST_F(KivInputC3DTest, LabelsBecomeUniqueLegalNames) {
    // A TRC file names its markers freely: duplicates, leading digits, full stops, hyphens.
    const std::vector<std::string> names = {"LASI", "LASI", "LASI", "X_1", "X", "X", "1st", "R.ASI", "L-ASI"};
    // Builds a tab-separated TRC file with one frame. The marker count in the header is taken from
    // the list, so names can be added without editing the text.
    std::string text =
        "PathFileType\t4\t(X/Y/Z)\tnames.trc\n"
        "DataRate\tCameraRate\tNumFrames\tNumMarkers\tUnits\tOrigDataRate\tOrigDataStartFrame\t"
        "OrigNumFrames\n100\t100\t1\t" +
        std::to_string(names.size()) + "\tmm\t100\t1\t1\nFrame#\tTime";
    std::string axes = "\t";
    std::string row = "1\t0.01";
    // Each marker takes three columns: its name stands over the first, and the two tabs after it
    // leave the others blank. The axis and data rows must grow by three cells as well to stay
    // aligned.
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += "\t" + names[i] + "\t\t";
        axes += "\tX" + std::to_string(i + 1) + "\tY" + std::to_string(i + 1) + "\tZ" + std::to_string(i + 1);
        row += "\t1\t2\t3";
    }
    filetest::WriteFile(folder / "names.trc", text + "\n" + axes + "\n" + row + "\n");
    struct Case {
        const char* settings;
        std::vector<std::string> labels;
    };
    // The second X can't become X_1, because the file already has that label, so it becomes X_2;
    // with "#" as separator, X#1 is free. Illegal characters turn into their code between
    // underscores: "." gives _46_ and "-" gives _45_. In the second case "-" is replaced before
    // that step, so L-ASI becomes L_ASSI without a code.
    const Case cases[] = {
        {"", {"LASI", "LASI_1", "LASI_2", "X_1", "X", "X_2", "_1st", "R_46_ASI", "L_45_ASI"}},
        {"    MakeNameUniqueStr = \"#\"; SearchAndReplace = {{\"-\", \"_\"}, {\"S\", \"SS\"}};\n",
         {"LASSI", "LASSI#1", "LASSI#2", "X_1", "X", "X#1", "_1st", "R_46_ASSI", "L_ASSI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto stopped = LoadTrial("names.trc", c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Texts("Trial.PointLabels"), c.labels);
        // The original labels must stay as the file has them, duplicates included, whatever the
        // settings do to the names.
        EXPECT_EQ(Texts("Trial.PointLabelsOriginal"), names);
        // Points without camera data are processed data.
        EXPECT_NE(Find(("Trial.Points.ProcessedData." + c.labels[8]).c_str()), nullptr);
        Close();
    }
}

TEST_F(KivInputC3DTest, MakeValidNameTruncatesMapsAndEscapesCharacters) {
    struct Case {
        const char* settings;
        std::string label;
        std::string name;
    };
    // Trailing blanks are cut unless truncation is off, when each becomes an underscore. A label
    // left empty becomes NoName. A leading digit gets an underscore in front, so "9 a" gives _9_a.
    // The byte 0xE6 is taken as a signed character, 230 - 256 = -26, which gives _-26_.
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
        // Only the names matter here, so the samples are left unread. A load is still needed for
        // each case, since the settings reach MakeValidName through the object.
        const auto stopped =
            LoadTrial("trial_84_real.c3d", std::string("    ReadAllDataOnOff = Off;\n") + c.settings);
        ASSERT_FALSE(stopped.has_value()) << Describe(stopped);
        EXPECT_EQ(Trial()->MakeValidName(c.label), c.name);
        Close();
    }
}

TEST_F(KivInputC3DTest, ABrokenFileStopsTheLoadWithTheReadersMessage) {
    std::string trial = filetest::ReadFile(kC3DData / "trial_84_int.c3d");
    std::string notC3D = trial;
    // The second byte of a C3D file must be the key 0x50, so changing this one byte is enough to
    // have the file refused.
    notC3D[1] = 0x51;
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The three files fail at different stages: the first ends within the header, the second has a
    // wrong key, and the third has a full header but loses its last 412 bytes, keeping 100 of the
    // final 512-byte block.
    const Case cases[] = {
        {"one_byte.c3d", std::string(1, '\x02'), "Failed to read the c3d file since fread failed"},
        {"not_c3d.c3d", notC3D, "The specified file is not a c3d file"},
        {"cut.c3d", trial.substr(0, trial.size() - 512 + 100), "Failed to read the data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes go straight into the test folder, where LoadTrial finds them under the same
        // name.
        filetest::WriteFile(folder / c.name, c.bytes);
        const auto stopped = LoadTrial(c.name);
        ASSERT_TRUE(stopped.has_value()) << log.Text();
        EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
        const std::string text = stopped->ToString();
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // The message must name the file as well as the reason, and a stopped load must leave no
        // Points folder behind.
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        EXPECT_EQ(Find("Trial.Points"), nullptr);
        Close();
    }
    // A missing file is refused the same way.
    const auto stopped = LoadTrial("missing.c3d");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->GetKind(), AUsrIO::FatalError);
}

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
    // The spelling is checked against literal text because these names form the paths by which
    // values are looked up.
    for (const auto& [name, text] : names)
        EXPECT_EQ(name->GetView(), text);
    // Only the value 1 means locked. The flag isn't a plain zero test, as 2 gives UNLOCKED too.
    EXPECT_EQ(c3dnames::LockText(1).GetView(), "LOCKED");
    EXPECT_EQ(c3dnames::LockText(0).GetView(), "UNLOCKED");
    EXPECT_EQ(c3dnames::LockText(2).GetView(), "UNLOCKED");
}
