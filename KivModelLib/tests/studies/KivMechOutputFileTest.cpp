// The mechanical output files: the force export in XML and text form after an inverse dynamics
// of a driven pendulum, its segment and force selection, its reference frame, the deprecated
// members declared inside it, the escaping of names in XML, and the equilibrium-equation export.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/studies/KivMechOutputFile.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/studies/KivKinStudy.h"
#include "KivModelLib/studies/KivMechOpr.h"
#include "KivModelLib/studies/KivMechOprInvMuscleDynAnl.h"
#include "KivModelLib/studies/KivanoStudy.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mechtest::Cross;
using mechtest::Vec3;

// --- Reading an XML export back -------------------------------------------------------------------

struct XmlDoc {
    // Parsing happens here and doesn't throw: on a missing or malformed file xmlReadFile returns
    // null, and Root() then gives null as well. XML_PARSE_NONET keeps the parser from going to the
    // network.
    explicit XmlDoc(const std::string& path) : doc(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)) {}
    ~XmlDoc() {
        if (doc != nullptr)
            xmlFreeDoc(doc);
    }
    // The destructor frees the tree, so a copied object would free the same document a second
    // time.
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;
    // The node belongs to `doc`; it and every node reached from it dangle once this object is
    // destroyed.
    xmlNodePtr Root() const { return doc != nullptr ? xmlDocGetRootElement(doc) : nullptr; }
    xmlDocPtr doc;
};

// Direct children with the given element name, in document order. A null node gives an empty list,
// so lookups can be chained without a check at each step. The element type is tested first because
// the whitespace between tags arrives as text nodes in the same sibling list.
std::vector<xmlNodePtr> Children(xmlNodePtr node, const char* name) {
    std::vector<xmlNodePtr> found;
    for (xmlNodePtr child = node != nullptr ? node->children : nullptr; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST name) == 0)
            found.push_back(child);
    return found;
}

// The first match, or null when there is none. Together with the null handling of Children, a
// nested chain of Child calls ends in null if one of its levels is absent.
xmlNodePtr Child(xmlNodePtr node, const char* name) {
    const std::vector<xmlNodePtr> found = Children(node, name);
    return found.empty() ? nullptr : found.front();
}

// An absent node and an absent attribute both read as "<missing>". A string comparison then fails
// with that word in its message, and std::stod or std::stoi throws std::invalid_argument on it
// instead of yielding a zero that might pass for data.
std::string Attribute(xmlNodePtr node, const char* name) {
    if (node == nullptr)
        return "<missing>";
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    if (value == nullptr)
        return "<missing>";
    std::string text(reinterpret_cast<const char*>(value));
    // xmlGetProp hands out an allocated copy that the caller must release, after `text` has taken
    // its characters.
    xmlFree(value);
    return text;
}

// The element's text as a number; std::stod skips white space in front of it. Unlike Child and
// Attribute, this needs a node that isn't null.
double NumberIn(xmlNodePtr node) {
    xmlChar* content = xmlNodeGetContent(node);
    const double value = std::stod(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return value;
}

// Reads the components from the attributes x, y and z. If the node or one of the attributes is
// absent, std::stod throws.
Vec3 VectorOf(xmlNodePtr node) {
    return {std::stod(Attribute(node, "x")), std::stod(Attribute(node, "y")),
            std::stod(Attribute(node, "z"))};
}

// The force records of one segment of one time sample.
struct ForceRecord {
    std::string name;
    int index;
    // Position of the segment in the export's Segments list, counted from 0.
    int segmentId;
    // Point of application, in the same frame as the segment's rCoM, so that their difference is
    // the lever arm used in the moment balances.
    Vec3 pos;
    // f[l] and m[l] belong together: one force object can act through several components. The
    // balance loops run over f and index m with the same l, so m must be at least as long as f.
    std::vector<Vec3> f;
    std::vector<Vec3> m;
};

// Turns one "Forces" element into records, in document order. A null element gives an empty list;
// a Force without its index, segment or position makes the conversion throw.
std::vector<ForceRecord> ForcesOf(xmlNodePtr forces) {
    std::vector<ForceRecord> records;
    for (xmlNodePtr force : Children(forces, "Force")) {
        ForceRecord record{Attribute(Child(force, "Name"), "value"),
                           std::stoi(Attribute(force, "index")),
                           std::stoi(Attribute(Child(force, "SegmentID"), "value")),
                           VectorOf(Child(force, "Pos")),
                           {},
                           {}};
        for (xmlNodePtr f : Children(Child(force, "Components"), "F"))
            record.f.push_back(VectorOf(f));
        for (xmlNodePtr m : Children(Child(force, "Components"), "M"))
            record.m.push_back(VectorOf(m));
        records.push_back(record);
    }
    return records;
}

// The "Forces" lists of a time sample, one per exported segment, in order.
std::vector<xmlNodePtr> ForceListsOf(xmlNodePtr sample) {
    return Children(sample, "Forces");
}

// Checks well-formedness with the external xmllint tool, whose --noout stops it from echoing the
// document. The quotes keep a path with spaces in one piece. The result is also false when the
// tool isn't installed, since the shell then returns a nonzero status.
bool XmllintAccepts(const std::string& path) {
    return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

// --- The model ------------------------------------------------------------------------------------

class KivMechOutputFileTest : public mechtest::MechAppTest {
protected:
    // Two rods hanging from ground pivots, each on a revolute joint about z with its angle driven,
    // a push at the tip of the first, a frame at (1, 0, 0) turned a quarter turn about z, and a
    // mechanical study holding all of it with the given files.
    KivMechStudy* LoadStudy(const std::string& files) {
        // The start poses fit the joints and drivers. For Rod at angle 0.3, r0 is about (0.118,
        // 1.118, 0); adding its Top node, 0.4 up the rod's own y axis, gives (0, 1.5, 0), which is
        // Ground.Pivot. DriverPos is the same 0.3. Change an angle, a half length or a pivot, and
        // the matching values must follow. `files` is pasted into the body of Study, so what it
        // declares is found under "Study.", and it must consist of complete declarations.
        const std::string text =
            "Main = {\n"
            "  KivFixedRefFrame Ground = { KivRefNode Pivot = { sRel = {0.0, 1.5, 0.0}; };\n"
            "    KivRefNode Pivot2 = { sRel = {2.0, 1.5, 0.0}; }; };\n"
            "  KivFixedRefFrame Frame = { Origin = {1.0, 0.0, 0.0}; Axes = RotMat(1.5707963267948966, z); "
            "};\n"
            "  KivSeg Rod = { Axes0 = RotMat(0.3, z); r0 = {0.4*sin(0.3), 1.5 - 0.4*cos(0.3), 0.0};\n"
            "    Mass = 1.2; Jii = {0.064, 0.001, 0.064}; KivRefNode Top = { sRel = {0.0, 0.4, 0.0}; };\n"
            "    KivRefNode Tip = { sRel = {0.0, -0.4, 0.0}; }; };\n"
            "  KivSeg Rod2 = { Axes0 = RotMat(0.2, z); r0 = {2.0 + 0.5*sin(0.2), 1.5 - 0.5*cos(0.2), 0.0};\n"
            "    Mass = 0.7; Jii = {0.06, 0.001, 0.06}; KivRefNode Top = { sRel = {0.0, 0.5, 0.0}; }; };\n"
            "  KivRevoluteJoint Hinge = { Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot;\n"
            "    KivRefFrame &Top = Main.Rod.Top; };\n"
            "  KivRevoluteJoint Hinge2 = { Axis = z; KivRefFrame &Pivot = Main.Ground.Pivot2;\n"
            "    KivRefFrame &Top = Main.Rod2.Top; };\n"
            "  KivKinEqSimpleDriver Drive = { KivKinMeasure &Angle = Main.Hinge; DriverPos = {0.3};\n"
            "    DriverVel = {0.5}; DriverAcc = {1.2}; };\n"
            "  KivKinEqSimpleDriver Drive2 = { KivKinMeasure &Angle = Main.Hinge2; DriverPos = {0.2};\n"
            "    DriverVel = {-0.4}; DriverAcc = {0.3}; };\n"
            "  KivForce3D Push = { KivRefFrame &At = Main.Rod.Tip; F = {2.0, 0.5, 0.0}; };\n"
            "  KivMechStudy Study = { KivSeg &Rod = Main.Rod; KivSeg &Rod2 = Main.Rod2;\n"
            "    KivRevoluteJoint &Hinge = Main.Hinge; KivRevoluteJoint &Hinge2 = Main.Hinge2;\n"
            "    KivKinEqSimpleDriver &Drive = Main.Drive; KivKinEqSimpleDriver &Drive2 = Main.Drive2;\n"
            "    KivForce3D &Push = Main.Push; Gravity = {0.0, -9.81, 0.0}; nStep = 5;\n" +
            files + "  };\n};\n";
        filetest::WriteFile(folder / "model.kiv", text);
        const auto stopped = Load((folder / "model.kiv").string());
        // EXPECT, not ASSERT, because ASSERT macros can't be used in a function that returns a
        // value. Callers therefore check the returned pointer themselves.
        EXPECT_FALSE(stopped.has_value()) << (stopped ? stopped->ToString() : "") << log.Text();
        return dynamic_cast<KivMechStudy*>(Find("Study"));
    }
    // Null when the object found under the name is of another type, so most callers assert on the
    // result before using it.
    KivMechOutputFileForceExport* Export(const char* name = "Study.Export") {
        return dynamic_cast<KivMechOutputFileForceExport*>(Find(name));
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    std::string Read(const char* name) const { return filetest::ReadFile(folder / name); }
    void RunInverseDynamics(KivMechStudy& study) { study.GetInverseDynamics().RunAnalysis(nullptr); }
    // The file `name` after an inverse dynamics of the study with the given files; empty when
    // the model does not load.
    std::string ExportAfterRun(const std::string& files, const char* name) {
        KivMechStudy* study = LoadStudy(files);
        if (study == nullptr)
            return {};
        RunInverseDynamics(*study);
        return Read(name);
    }
    // The export's header, one time sample of the current state and its footer.
    static void WriteOneSample(KivMechOutputFileForceExport& file, KivMechStudy& study) {
        // The setup comes first, since it takes in the study and the selected segments and frames;
        // a changed selection needs this whole sequence again. Create then writes the header,
        // AppendRow the sample, and Finish the closing part, without which the XML would stay
        // unterminated.
        file.SetUpColumns(&study, nullptr);
        file.WriteFile(KivOutputFileBase::Create);
        file.WriteFile(KivOutputFileBase::AppendRow);
        file.WriteFile(KivOutputFileBase::Finish);
    }
    // Element i of a model value, with i not checked against its size. A missing value is reported
    // as a failure and read as 0.0, so the calling test carries on to its own comparison.
    double Value(const char* path, int i) {
        auto* value = dynamic_cast<KivFloat*>(Find(path));
        EXPECT_NE(value, nullptr) << path;
        return value != nullptr ? value->Data()[i] : 0.0;
    }
};

// Componentwise total; an empty list gives the zero vector, so a force without components counts
// as no force.
Vec3 Sum(const std::vector<Vec3>& vectors) {
    Vec3 total{0.0, 0.0, 0.0};
    for (const Vec3& v : vectors)
        for (int k = 0; k < 3; ++k)
            total[k] += v[k];
    return total;
}

// Compares component by component and reports each deviation with `what` and its index. A
// tolerance of 0.0 demands exact equality.
void ExpectVectorNear(const Vec3& actual, const Vec3& expected, double tolerance, const std::string& what) {
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << " component " << k;
}

// --- Tests ----------------------------------------------------------------------------------------

TEST_F(KivMechOutputFileTest, TheXmlExportOfAnInverseDynamicsHoldsTheReactionsOfTheRun) {
    KivMechStudy* study = LoadStudy("    KivMechOutputFileForceExport Export = { FileName = \"forces.xml\";\n"
                                    "      XMLformatOnOff = On; Segments = {&Main.Rod}; };\n");
    ASSERT_NE(study, nullptr);
    // No explicit WriteFile here: running the analysis writes the export by itself, one sample per
    // step.
    RunInverseDynamics(*study);
    // Asserted before parsing, so that a malformed export ends the test with its full text in the
    // message.
    ASSERT_TRUE(XmllintAccepts(Path("forces.xml"))) << Read("forces.xml");
    XmlDoc xml(Path("forces.xml"));
    ASSERT_NE(xml.Root(), nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(xml.Root()->name), "KivanoForceExport");
    xmlNodePtr environment = Child(xml.Root(), "Environment");
    EXPECT_EQ(Attribute(Child(environment, "ReferenceFrame"), "value"), "Global Model Frame");
    ExpectVectorNear(VectorOf(Child(environment, "Gravity")), {0.0, -9.81, 0.0}, 1e-12, "gravity");
    xmlNodePtr segments = Child(xml.Root(), "Segments");
    EXPECT_EQ(Attribute(segments, "count"), "1");
    EXPECT_EQ(Attribute(Child(segments, "Segment"), "value"), "Main.Rod");

    const std::vector<xmlNodePtr> samples = Children(Child(xml.Root(), "TimeSamples"), "TimeSample");
    // One sample for each of the model's nStep = 5 steps, numbered from 0 to 4.
    ASSERT_EQ(samples.size(), 5u);
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(Attribute(samples[i], "index"), std::to_string(i));
    // The last sample is the state the run ended in.
    xmlNodePtr last = samples.back();
    EXPECT_NEAR(std::stod(Attribute(Child(last, "t"), "value")), 1.0, 1e-12);
    xmlNodePtr segment = Child(last, "Segment");
    EXPECT_EQ(Attribute(Child(segment, "Name"), "value"), "Main.Rod");
    EXPECT_NEAR(std::stod(Attribute(Child(segment, "m"), "value")), 1.2, 1e-12);
    // One segment is selected, so there is one list and entry 0 belongs to Main.Rod. at() throws
    // if the list is absent.
    const std::vector<ForceRecord> records = ForcesOf(ForceListsOf(last).at(0));
    // A set makes the comparison independent of the order of the records, and of how many records
    // one force object produces.
    std::set<std::string> names;
    for (const ForceRecord& record : records)
        names.insert(record.name);
    // Hinge2 and Drive2 act on Rod2, which isn't selected, so their reactions must not show up.
    EXPECT_EQ(names,
              (std::set<std::string>{"Main.Push", "Main.Hinge.Constraints.Reaction", "Main.Drive.Reaction"}));

    // The push and the hinge's force components are the run's values.
    Vec3 push{0.0, 0.0, 0.0}, hinge{0.0, 0.0, 0.0};
    // The hinge is added up because its reaction may be spread over several records; the push is
    // taken from its one record.
    for (const ForceRecord& record : records) {
        if (record.name == "Main.Push")
            push = Sum(record.f);
        else if (record.name == "Main.Hinge.Constraints.Reaction")
            for (int k = 0; k < 3; ++k)
                hinge[k] += Sum(record.f)[k];
    }
    ExpectVectorNear(push, {2.0, 0.5, 0.0}, 1e-9, "push");
    // Fout in the model still holds the values of the last step, which is why the last sample is
    // the one compared. The equal sign shows that the export gives the force acting on the rod.
    ExpectVectorNear(hinge,
                     {Value("Hinge.Constraints.Reaction.Fout", 0),
                      Value("Hinge.Constraints.Reaction.Fout", 1),
                      Value("Hinge.Constraints.Reaction.Fout", 2)},
                     1e-9, "hinge reaction");

    // With weight and inertia, the exported forces hold the rod in equilibrium: about its centre
    // of mass (its origin) too.
    const double mass = 1.2;
    // Kinematics are taken from the export itself, so the balance below checks that forces,
    // positions and accelerations in one sample fit each other.
    const Vec3 rCoM = VectorOf(Child(segment, "rCoM"));
    const Vec3 acc = VectorOf(Child(segment, "rDDot"));
    const Vec3 omegaDot = VectorOf(Child(segment, "OmegaDot"));
    Vec3 force{0.0, 0.0, 0.0}, moment{0.0, 0.0, 0.0};
    for (const ForceRecord& record : records) {
        // Lever arm from the centre of mass to the point of application. Each force contributes
        // arm x f to the moment, besides the free moment m exported next to it.
        const Vec3 arm{record.pos[0] - rCoM[0], record.pos[1] - rCoM[1], record.pos[2] - rCoM[2]};
        for (std::size_t l = 0; l < record.f.size(); ++l) {
            const Vec3 turning = Cross(arm, record.f[l]);
            for (int k = 0; k < 3; ++k) {
                force[k] += record.f[l][k];
                moment[k] += record.m[l][k] + turning[k];
            }
        }
    }
    // Newton's law with the weight moved to the right side: the exported forces add up to m * (a -
    // g). With g = (0, -9.81, 0) this puts + 9.81 in y, so a rod without acceleration would need
    // 1.2 * 9.81 = 11.772 upwards.
    ExpectVectorNear(force, {mass * acc[0], mass * (acc[1] + 9.81), mass * acc[2]}, 1e-8, "force balance");
    // The weight acts at the centre of mass and has no moment about it. The motion is in the x-y
    // plane, so Euler's equation reduces to the z inertia, 0.064 from Jii, times the angular
    // acceleration: 0.0768 for a value of 1.2.
    ExpectVectorNear(moment, {0.0, 0.0, 0.064 * omegaDot[2]}, 1e-8, "moment balance");
    // Keeps the moment balance from being trivial: without angular acceleration its right side
    // would be zero.
    EXPECT_GT(std::fabs(omegaDot[2]), 0.1) << "the rod is driven with an angular acceleration";
}

TEST_F(KivMechOutputFileTest, TheTextFormWritesItsHeaderLinesAndContinuesForceIndicesAcrossSegments) {
    const std::string text =
        ExportAfterRun("    KivMechOutputFileForceExport Export = { FileName = \"forces.txt\";\n"
                       "      Segments = {&Main.Rod, &Main.Rod2}; };\n",
                       "forces.txt");
    // rfind with start position 0 can match at the very beginning and nowhere else, so this is a
    // "starts with" check.
    EXPECT_EQ(text.rfind("Environment:\nReferenceFrame=Global Model Frame;\nGravity=", 0), 0u) << text;
    // Numbers are matched as text, so the two leading blanks, the 15 decimals and the two-digit
    // exponent are part of the expected format.
    const std::string one = "  1.000000000000000e+00";
    const std::string zero = "  0.000000000000000e+00";
    // Matrix layout of the text form: commas between the elements of a row, a semicolon after each
    // row.
    const std::string identity = "AMesh=" + one + "," + zero + "," + zero + ";" + zero + "," + one + "," +
                                 zero + ";" + zero + "," + zero + "," + one + ";\n";
    // No MeshRefFrames are given, so each segment's mesh pose is its own frame: unit axes, and
    // zero offset for the first rod. For the second rod the comparison stops after AMesh.
    const std::string header = "\n\nSegments(2):\nSegment[0] type=\"string\" value=\"Main.Rod\":\n" +
                               identity + "rMesh=" + zero + ";" + zero + ";" + zero +
                               ";\n\nSegment[1] type=\"string\" " + "value=\"Main.Rod2\":\n" + identity;
    EXPECT_NE(text.find(header), std::string::npos) << text;
    // Sample 0 is written at t = 0, and the segment data follow its time directly.
    EXPECT_NE(text.find("\n\nTimeSamples:\n===================== Start of time-step =====================\n"
                        "TimeSample[0]:\nt=" +
                        zero + ";\nSegment[0]:\nName=Main.Rod;\nm="),
              std::string::npos)
        << text;
    // The tail is 66 characters long: one line break, the 62 characters of the closing line, and
    // three more line breaks. Changing the expected string means changing this number too.
    EXPECT_EQ(text.substr(text.size() - 66),
              "\n====================== End of time-step ======================\n\n\n");

    // Within each time sample the force indices run on over both segments, each force naming the
    // segment it acts on.
    const std::regex line(R"(^(TimeSample|Force)\[(\d+)\]:$|^SegmentName=([^;]*);$|^SegmentID=(\d+);$)");
    int samples = 0, expectedIndex = 0;
    std::string segmentName;
    std::map<int, int> forcesPerSegment;
    std::istringstream lines(text);
    for (std::string current; std::getline(lines, current);) {
        std::smatch match;
        if (!std::regex_match(current, match, line))
            continue;
        if (match[1] == "TimeSample") {
            // The force numbering starts again with each sample, but not with each segment: 0 to 2
            // fall on the first rod, 3 and 4 on the second.
            expectedIndex = 0;
            ++samples;
        } else if (match[1] == "Force") {
            EXPECT_EQ(std::stoi(match[2]), expectedIndex++) << current;
        } else if (match[3].matched) {
            // Asks whether the group took part in the match, not whether it has text, because the
            // pattern also accepts an empty name. The name is kept until the SegmentID line that
            // follows it.
            segmentName = match[3];
        } else {
            const int id = std::stoi(match[4]);
            // The id must point to the same segment as the name read just before it.
            EXPECT_EQ(segmentName, id == 0 ? "Main.Rod" : "Main.Rod2");
            ++forcesPerSegment[id];
        }
    }
    EXPECT_EQ(samples, 5);
    // Per sample one record per force on each rod's frame: on the first rod the push, the hinge
    // and the driver; on the second its hinge and its driver.
    EXPECT_EQ(forcesPerSegment, (std::map<int, int>{{0, 5 * 3}, {1, 5 * 2}}));
}

TEST_F(KivMechOutputFileTest, DefaultsExportNoSegmentsAndOnlyTheTimeOfEachSample) {
    // Both exports sit in the same study and are written by the same run. The text form is
    // returned here; the XML form is read from the folder further down.
    const std::string text = ExportAfterRun(
        "    KivMechOutputFileForceExport Export = { FileName = \"forces.txt\"; };\n"
        "    KivMechOutputFileForceExport Xml = { FileName = \"forces.xml\"; XMLformatOnOff = On; };\n",
        "forces.txt");
    EXPECT_NE(text.find("\n\nSegments(0):\n\nTimeSamples:\n"), std::string::npos) << text;
    // In the last sample the closing line comes right after the time, so nothing else was written
    // for it.
    EXPECT_NE(text.find("TimeSample[4]:\nt=  1.000000000000000e+00;\n\n=================="),
              std::string::npos)
        << text;
    // The bracket matters: "Segments(0):" is expected in the header, while "Segment[" would start
    // an entry in the header or in a sample.
    EXPECT_EQ(text.find("Segment["), std::string::npos);
    ASSERT_TRUE(XmllintAccepts(Path("forces.xml"))) << Read("forces.xml");
    XmlDoc xml(Path("forces.xml"));
    EXPECT_EQ(Attribute(Child(xml.Root(), "Segments"), "count"), "0");
    for (xmlNodePtr sample : Children(Child(xml.Root(), "TimeSamples"), "TimeSample")) {
        std::vector<std::string> elements;
        for (xmlNodePtr child = sample->children; child != nullptr; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                elements.emplace_back(reinterpret_cast<const char*>(child->name));
        // Lists every child element rather than looking for particular ones, so an unexpected
        // element of whatever name fails the comparison.
        EXPECT_EQ(elements, std::vector<std::string>{"t"});
    }
}

TEST_F(KivMechOutputFileTest, AReferenceFrameTurnsPositionsAndVectorsIntoItsAxes) {
    KivMechStudy* study =
        LoadStudy("    KivMechOutputFileForceExport Export = { FileName = \"forces.xml\";\n"
                  "      XMLformatOnOff = On; Segments = {&Main.Rod}; RefFrame = &Main.Frame; };\n");
    ASSERT_NE(study, nullptr);
    KivMechOutputFileForceExport* file = Export();
    ASSERT_NE(file, nullptr);
    auto* rod = dynamic_cast<KivSeg*>(Find("Rod"));
    ASSERT_NE(rod, nullptr);
    // The rod at the global origin, unturned, moving along x.
    const double pos[7] = {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    // Linear velocity first, then angular velocity: 1 along x and no spin.
    const double vel[6] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    rod->SetPosCoordinates(pos);
    rod->SetVelCoordinates(vel);
    struct Case {
        bool useFrame;
        Vec3 r;
        Vec3 rDot;
        Vec3 xAxis;
        const char* frameName;
    };
    // The frame's x axis is global y and its y axis is global -x. From its origin (1, 0, 0) the
    // rod lies at (-1, 0, 0), which is (0, 1, 0) in frame components; the direction (1, 0, 0)
    // becomes (0, -1, 0). Directions are turned but not shifted. In the second case RefFrame is
    // still set, which shows that the switch alone decides.
    for (const Case& c :
         {Case{true, {0.0, 1.0, 0.0}, {0.0, -1.0, 0.0}, {0.0, -1.0, 0.0}, "Main.Frame"},
          Case{false, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, "Global Model Frame"}}) {
        SCOPED_TRACE(c.useFrame);
        file->GetUseRefFrameOnOff().SetOn(c.useFrame);
        WriteOneSample(*file, *study);
        // RefFrame is set in the model, so the warning about a missing frame must not appear in
        // either case. The count of exactly one further down relies on this.
        EXPECT_EQ(log.Count("RefFrame member"), 0) << log.Text();
        ASSERT_TRUE(XmllintAccepts(Path("forces.xml"))) << Read("forces.xml");
        XmlDoc xml(Path("forces.xml"));
        EXPECT_EQ(Attribute(Child(Child(xml.Root(), "Environment"), "ReferenceFrame"), "value"), c.frameName);
        xmlNodePtr sample = Child(Child(xml.Root(), "TimeSamples"), "TimeSample");
        xmlNodePtr segment = Child(sample, "Segment");
        ExpectVectorNear(VectorOf(Child(segment, "r")), c.r, 1e-12, "r");
        ExpectVectorNear(VectorOf(Child(segment, "rDot")), c.rDot, 1e-12, "rDot");
        // The first column of the rod's axes: its x axis in the frame.
        std::vector<double> axes;
        // The matrix is stored by rows, TR holding TD cells, so the nine values come out row by
        // row and indices 0, 3 and 6 form the first column.
        for (xmlNodePtr row : Children(Child(segment, "Axes"), "TR"))
            for (xmlNodePtr cell : Children(row, "TD"))
                axes.push_back(NumberIn(cell));
        ASSERT_EQ(axes.size(), 9u);
        ExpectVectorNear({axes[0], axes[3], axes[6]}, c.xAxis, 1e-12, "x axis");
        // Gravity moves into the samples with a frame, turned into its axes.
        if (c.useFrame) {
            // Global (0, -9.81, 0) has the component -9.81 along the frame's x axis, which is
            // global y, and none along its y axis.
            ExpectVectorNear(VectorOf(Child(sample, "Gravity")), {-9.81, 0.0, 0.0}, 1e-12, "gravity");
            EXPECT_EQ(Child(Child(xml.Root(), "Environment"), "Gravity"), nullptr);
        } else {
            EXPECT_EQ(Child(sample, "Gravity"), nullptr);
        }
    }
    // Switched On without a frame: reported, and the global frame is used.
    file->GetRefFrame().Data()[0] = TObjectPtrData{nullptr, nullptr};
    file->GetUseRefFrameOnOff().SetOn(true);
    WriteOneSample(*file, *study);
    EXPECT_EQ(log.Count("RefFrame member was not initialized. Global reference frame will be used for "
                        "outputting forces."),
              1)
        << log.Text();
    // A null frame in use stands for the global frame.
    EXPECT_EQ(file->GetFrameInUse(), nullptr);
}

TEST_F(KivMechOutputFileTest, ASecondRunExportsEachSegmentOnceAlsoWhenDeclaredInside) {
    KivMechStudy* study = LoadStudy(
        "    KivMechOutputFileForceExport Export = { FileName = \"forces.txt\"; Segments = {&Main.Rod}; };\n"
        "    KivMechOutputFileForceExport Old = { FileName = \"old.txt\"; KivSeg &Rod2 = Main.Rod2; };\n");
    ASSERT_NE(study, nullptr);
    // Looked up before the first run: the declared members are converted, and the messages given,
    // while the model loads.
    EXPECT_NE(
        log.Text().find("Implicit definition of segments (as Expected Members) is deprecated, please use "
                        "pointer array objects: Segments and MeshRefFrames."),
        std::string::npos)
        << log.Text();
    // A segment is a reference frame: the declared segment also became the frame.
    EXPECT_NE(
        log.Text().find("Implicit definition of target ref. frame is deprecated (as Expected Member), please "
                        "use a pointer object: RefFrame."),
        std::string::npos)
        << log.Text();
    KivMechOutputFileForceExport* old = Export("Study.Old");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetRefFrame().GetObjectAt(0), Find("Rod2"));
    // The one declared segment fills the mesh frame as well as the reference frame, each at index
    // 0.
    EXPECT_EQ(old->GetMeshRefFrames().GetObjectAt(0), Find("Rod2"));
    // The setup is repeated for each run. A second run that added the converted segment again
    // would write "Segments(2)" and a "Segment[1]" entry.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        RunInverseDynamics(*study);
        for (const auto& [name, segment] :
             {std::pair{"forces.txt", "Main.Rod"}, std::pair{"old.txt", "Main.Rod2"}}) {
            const std::string text = Read(name);
            EXPECT_NE(
                text.find("Segments(1):\nSegment[0] type=\"string\" value=\"" + std::string(segment) + "\":"),
                std::string::npos)
                << text;
            EXPECT_EQ(text.find("Segment[1]"), std::string::npos) << text;
        }
    }
}

// Each case is one combination of the two members. With no list, every force on the segment is
// exported; a list narrows that down; an exclusion is taken off last, so it wins over the list. In
// the final case the listed force acts on Rod2, so nothing remains for Rod.
TEST_F(KivMechOutputFileTest, ForceListAndExclusionSelectTheExportedForces) {
    struct Case {
        const char* members;
        std::set<std::string> names;
    };
    const std::string hinge = "Main.Hinge.Constraints.Reaction";
    const Case cases[] = {
        {"", {"Main.Push", hinge, "Main.Drive.Reaction"}},
        {"ForceObjectExclude = {&Main.Push};", {hinge, "Main.Drive.Reaction"}},
        {"ForceObjectList = {&Main.Push, &Main.Drive.Reaction};", {"Main.Push", "Main.Drive.Reaction"}},
        {"ForceObjectList = {&Main.Push, &Main.Drive.Reaction}; ForceObjectExclude = {&Main.Push};",
         {"Main.Drive.Reaction"}},
        {"ForceObjectList = {&Main.Drive2.Reaction};", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        KivMechStudy* study = LoadStudy(
            "    KivMechOutputFileForceExport Export = { FileName = \"forces.xml\"; XMLformatOnOff = On;\n"
            "      Segments = {&Main.Rod}; " +
            std::string(c.members) + " };\n");
        ASSERT_NE(study, nullptr);
        // No analysis is needed first, because the names of the forces are compared and not their
        // values.
        WriteOneSample(*Export(), *study);
        XmlDoc xml(Path("forces.xml"));
        xmlNodePtr sample = Child(Child(xml.Root(), "TimeSamples"), "TimeSample");
        std::set<std::string> names;
        // at(0) also requires the Forces element to exist when the selection leaves it empty, as
        // in the last case.
        for (const ForceRecord& record : ForcesOf(ForceListsOf(sample).at(0)))
            names.insert(record.name);
        EXPECT_EQ(names, c.names);
        // Ends this case's model before the next pass loads a new one; `study` must not be used
        // after this. The parsed XML has its own tree and doesn't depend on the model.
        Close();
    }
}

TEST_F(KivMechOutputFileTest, MeshFramesGiveThePoseOfTheSegmentAndMustLieInsideIt) {
    KivMechStudy* study = LoadStudy("    KivMechOutputFileForceExport Export = { FileName = \"forces.xml\";\n"
                                    "      XMLformatOnOff = On; Segments = {&Main.Rod};\n"
                                    "      MeshRefFrames = {&Main.Rod.Tip}; };\n");
    ASSERT_NE(study, nullptr);
    KivMechOutputFileForceExport* file = Export();
    ASSERT_NE(file, nullptr);
    WriteOneSample(*file, *study);
    XmlDoc xml(Path("forces.xml"));
    xmlNodePtr segment = Child(Child(xml.Root(), "Segments"), "Segment");
    // The node has the rod's axes and lies 0.4 below its origin: the rod's origin is 0.4 above it.
    ExpectVectorNear(VectorOf(Child(segment, "rMesh")), {0.0, 0.4, 0.0}, 1e-12, "rMesh");
    struct Case {
        const char* frame;
        const char* text;
    };
    // Two ways to lie outside the rod: a node of another segment, and a frame that belongs to no
    // segment.
    for (const Case& c : {Case{"Rod2.Top", "\"Main.Rod2.Top\" is not a subnode of \"Main.Rod\"."},
                          Case{"Frame", "\"Main.Frame\" is not a subnode of \"Main.Rod\"."}}) {
        // Replaces the mesh frame directly in the member's data, so the check has to come from
        // SetUpColumns and not from loading.
        file->GetMeshRefFrames().Data()[0] = TObjectPtrData{Find(c.frame), nullptr};
        try {
            file->SetUpColumns(study, nullptr);
            // Reached if SetUpColumns accepts the frame. The failure is recorded and the loop goes
            // on, so both frames are tried.
            ADD_FAILURE() << c.frame << " was taken";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find(c.text), std::string::npos) << message.ToString();
        }
    }
    // Two mesh frames now face one segment. The lists are paired by index, so their lengths must
    // agree.
    file->GetMeshRefFrames().Data().SetDimensions(std::vector<std::int32_t>{2});
    try {
        file->SetUpColumns(study, nullptr);
        ADD_FAILURE() << "two mesh frames for one segment were taken";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("MeshRefFrames and Segments should have the same length"),
                  std::string::npos)
            << message.ToString();
    }
}

TEST_F(KivMechOutputFileTest, NamesAreEscapedInXml) {
    KivMechStudy* study = LoadStudy("    KivMechOutputFileForceExport Export = { FileName = \"forces.xml\";\n"
                                    "      XMLformatOnOff = On; };\n");
    ASSERT_NE(study, nullptr);
    KivMechOutputFileForceExport* file = Export();
    ASSERT_NE(file, nullptr);
    // A segment whose name holds the characters XML reserves, declared inside the export.
    const std::string odd = "Odd<&\"'>Seg";
    MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    // Creates the segment as a child of the export, as a declaration inside it would. Its full
    // name therefore starts with "Main.Study.Export.".
    ASSERT_NE(KivSeg::GetRuntimeClass()->CreateInstance(file, ACollectedStr::Collect(odd), spec), nullptr);
    // Loading is over by the time the segment is added, so the conversion of declared members into
    // the Segments list has to be started by hand, and before SetUpColumns reads that list.
    file->ConvertImplicitMembers();
    file->SetUpColumns(study, nullptr);
    file->WriteFile(KivOutputFileBase::Create);
    // No AppendRow in between: the header already holds the segment names, and header plus footer
    // make a complete document.
    file->WriteFile(KivOutputFileBase::Finish);
    const std::string text = Read("forces.xml");
    // Checks the raw text for the five entities; the parsed comparison below then shows that
    // reading them back restores the original name.
    EXPECT_NE(text.find("value=\"Main.Study.Export.Odd&lt;&amp;&quot;&apos;&gt;Seg\""), std::string::npos)
        << text;
    ASSERT_TRUE(XmllintAccepts(Path("forces.xml"))) << text;
    XmlDoc xml(Path("forces.xml"));
    EXPECT_EQ(Attribute(Child(Child(xml.Root(), "Segments"), "Segment"), "value"),
              "Main.Study.Export." + odd);
}

TEST_F(KivMechOutputFileTest, WithoutAMechanicalStudyTheExportExplainsItself) {
    KivMechStudy* study = LoadStudy("    KivMechOutputFileForceExport Export = { FileName = \"forces.xml\";\n"
                                    "      XMLformatOnOff = On; Segments = {&Main.Rod}; };\n");
    ASSERT_NE(study, nullptr);
    KivMechOutputFileForceExport* file = Export();
    ASSERT_NE(file, nullptr);
    // A null study stands for an operation without a mechanical study. WholeFile then writes the
    // file in one call, without the Create, AppendRow and Finish steps.
    file->SetUpColumns(nullptr, nullptr);
    file->WriteFile(KivOutputFileBase::WholeFile);
    // Compared character by character, so the wording, the blanks and the line breaks of the
    // message are all fixed here. The explanation is an XML comment inside the root element, which
    // keeps the file well-formed.
    EXPECT_EQ(
        Read("forces.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<KivanoForceExport>\n<!-- KivMechOutputFileForceExport "
        "does only export data associated with KivMechStudy. No data was outputted in this case. \nThis file "
        "was either written before a mechnical study has been active during an operation. The output file "
        "will contain data from the latest active mechanical study.\n -->\n</KivanoForceExport>\n");
    EXPECT_TRUE(XmllintAccepts(Path("forces.xml")));
}

TEST_F(KivMechOutputFileTest, TheEquilibriumEquationExportLeavesAnEmptyFile) {
    // Earlier content tells the two stages apart: loading must leave it, and the run must replace
    // it with nothing.
    filetest::WriteFile(folder / "equations.txt", "earlier content");
    KivMechStudy* study =
        LoadStudy("    KivMechOutputFileEquilEqExport Equations = { FileName = \"equations.txt\"; };\n");
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(Read("equations.txt"), "earlier content") << "loading leaves the file alone";
    RunInverseDynamics(*study);
    // Checked separately from the content, so that the result doesn't hinge on what reading a
    // missing file returns.
    EXPECT_TRUE(std::filesystem::exists(folder / "equations.txt"));
    EXPECT_EQ(Read("equations.txt"), "");
}

// The muscle inverse dynamics of the muscle-driven pendulum exported in XML: the rod's forces are
// the run's hinge reaction and its two muscles' moments about the hinge axis (moment arm 1), which
// with the weight and inertia hold it in equilibrium.
TEST_F(KivMechOutputFileTest, TheXmlExportOfAMuscleRunHoldsItsReactionAndMuscleForces) {
    std::string text = filetest::ReadFile(CopyFixture("muscle_study.kiv"));
    const std::string steps = "nStep = 5;";
    // Without this check a fixture lacking the text would reach replace() with npos, which throws
    // std::out_of_range and says nothing about the cause.
    ASSERT_NE(text.find(steps), std::string::npos);
    // Puts the export right behind the nStep setting, so it's declared in the same body as that
    // setting. The first occurrence is the one replaced.
    text.replace(text.find(steps), steps.size(),
                 steps + "\n    KivMechOutputFileForceExport Export = { FileName = \"forces.xml\";\n"
                         "      XMLformatOnOff = On; Segments = {&Main.Rod}; };");
    filetest::WriteFile(folder / "model.kiv", text);
    const auto stopped = Load((folder / "model.kiv").string());
    ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
    auto* study = dynamic_cast<KivanoStudy*>(Find("Study"));
    ASSERT_NE(study, nullptr);
    study->GetInverseDynamics().Execute(nullptr);

    ASSERT_TRUE(XmllintAccepts(Path("forces.xml"))) << Read("forces.xml");
    XmlDoc xml(Path("forces.xml"));
    ASSERT_NE(xml.Root(), nullptr);
    const std::vector<xmlNodePtr> samples = Children(Child(xml.Root(), "TimeSamples"), "TimeSample");
    ASSERT_EQ(samples.size(), 5u) << Read("forces.xml");
    // The last sample is the state the run ended in, where the model's values are read.
    xmlNodePtr segment = Child(samples.back(), "Segment");
    const std::vector<ForceRecord> records = ForcesOf(ForceListsOf(samples.back()).at(0));
    Vec3 hinge{0.0, 0.0, 0.0};
    // Whatever is neither the hinge nor the driver lands here by name. The size check after the
    // loop then requires exactly two entries, so an unexpected force can't go unnoticed.
    std::map<std::string, Vec3> muscleMoments;
    for (const ForceRecord& record : records) {
        if (record.name == "Main.Hinge.Constraints.Reaction")
            for (int k = 0; k < 3; ++k)
                hinge[k] += Sum(record.f)[k];
        else if (record.name == "Main.Drive.Reaction") {
            // The driver's reaction is switched off: listed, carrying nothing.
            ExpectVectorNear(Sum(record.f), {0.0, 0.0, 0.0}, 0.0, record.name);
            // The tolerance of 0.0 is meant literally: a switched-off reaction must be exactly
            // zero, not merely small.
            ExpectVectorNear(Sum(record.m), {0.0, 0.0, 0.0}, 0.0, record.name);
        } else
            muscleMoments[record.name] = Sum(record.m);
    }
    ExpectVectorNear(hinge,
                     {Value("Hinge.Constraints.Reaction.Fout", 0),
                      Value("Hinge.Constraints.Reaction.Fout", 1),
                      Value("Hinge.Constraints.Reaction.Fout", 2)},
                     1e-9, "hinge reaction");
    ASSERT_EQ(muscleMoments.size(), 2u) << Read("forces.xml");
    double muscles = 0.0;
    for (const char* name : {"Weak", "Strong"}) {
        const auto* muscle = dynamic_cast<KivMuscle*>(Find(name));
        ASSERT_NE(muscle, nullptr) << name;
        // The muscle force of the last step, matching the last sample. With a moment arm of 1 the
        // moment about z has the same number as the force.
        const double fm = muscle->GetScalar("Fm")->Data()[0];
        EXPECT_GT(fm, 0.0) << name;
        // Must come before the lookup below, because operator[] on a map would insert a zero
        // vector for an absent name.
        ASSERT_EQ(muscleMoments.count(std::string("Main.") + name), 1u) << name;
        ExpectVectorNear(muscleMoments[std::string("Main.") + name], {0.0, 0.0, fm}, 1e-9, name);
        muscles += fm;
    }
    // The muscles turn the driven rod about its pivot: their moment with the hinge reaction's
    // about the centre of mass, the weight and the inertia balance.
    const Vec3 rCoM = VectorOf(Child(segment, "rCoM"));
    const Vec3 acc = VectorOf(Child(segment, "rDDot"));
    const Vec3 omegaDot = VectorOf(Child(segment, "OmegaDot"));
    Vec3 force{0.0, 0.0, 0.0}, moment{0.0, 0.0, 0.0};
    // The same balance about the centre of mass as for the driven pendulum, but here the muscles'
    // moments enter through m in place of the driver's.
    for (const ForceRecord& record : records) {
        const Vec3 arm{record.pos[0] - rCoM[0], record.pos[1] - rCoM[1], record.pos[2] - rCoM[2]};
        for (std::size_t l = 0; l < record.f.size(); ++l) {
            const Vec3 turning = Cross(arm, record.f[l]);
            for (int k = 0; k < 3; ++k) {
                force[k] += record.f[l][k];
                moment[k] += record.m[l][k] + turning[k];
            }
        }
    }
    // A uniform rod of length 0.8 about its centre has m * L * L / 12 = 1.2 * 0.64 / 12 = 0.064.
    const double mass = 1.2, inertia = 1.2 * 0.8 * 0.8 / 12;
    ExpectVectorNear(force, {mass * acc[0], mass * (acc[1] + 9.81), mass * acc[2]}, 1e-8, "force balance");
    ExpectVectorNear(moment, {0.0, 0.0, inertia * omegaDot[2]}, 1e-8, "moment balance");
    // Rules out a balance that holds merely because the muscles carry next to nothing.
    EXPECT_GT(muscles, 1.0) << "the muscles carry the hinge moment";
}

} // namespace
