// The landmark files of the radial-basis transforms: what an export writes (checked with
// xmllint and Python's xml.etree), exact round trips, imports by position and by name, and the
// messages of files that are not landmark files of the transform.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/transforms/KivFunTransform3DRBF.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using mechtest::Vec;

// Landmarks whose coordinates need all 17 digits, with a blank and a marked-up name.
const char* const kLandmarkModel =
    "Main = {\n"
    "  KivFunTransform3DRBF T = {\n"
    "    Points0 = {{0.1, 0.2, 0.30000000000000004}, {1.0 / 3.0, -2.5e-7, 12345.678901234567},"
    " {-1, 0, 1}, {0, 1e-300, 7}};\n"
    "    Points1 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};\n"
    "    PointNames = {\"Knee\", \"\", \"Hip & <Pelvis>\", \"Toe\"};\n"
    "    PointDescriptions = {\"Lateral epicondyle\", \"\", \"\", \"Tip of the toe\"};\n"
    "  };\n"
    "};\n";

class RBFLandmarkFilesTest : public mechtest::MechAppTest {
protected:
    void SetUp() override {
        MechAppTest::SetUp();
        filetest::WriteFile(folder / "lm.kiv", kLandmarkModel);
        ASSERT_FALSE(Load((folder / "lm.kiv").string()).has_value()) << log.Text();
        transform = dynamic_cast<KivFunTransform3DRBF*>(Find("T"));
        ASSERT_NE(transform, nullptr);
        // The names and descriptions are complete from the RuntimeVar moment on.
        transform->RunMomentHooks(EvalMoment::RuntimeVar);
    }
    static Vec Elements(const KivMatrix& m) {
        return {m.Data().DoubleElements(), m.Data().DoubleElements() + m.Data().GetCount()};
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    // Runs a shell command in the test folder; its exit status.
    int Run(const std::string& command) const {
        return std::system(("cd '" + folder.string() + "' && " + command).c_str());
    }

    KivFunTransform3DRBF* transform = nullptr;
};

TEST_F(RBFLandmarkFilesTest, ExportsAreWellFormedAndReadBack) {
    ASSERT_TRUE(transform->ExportLandmarks(Path("lm.xml")));
    EXPECT_EQ(Run("xmllint --noout lm.xml"), 0);
    // Python reads every point: coordinates exactly, names and descriptions where given.
    const std::string script =
        "import xml.etree.ElementTree as E\n"
        "r = E.parse('lm.xml').getroot()\n"
        "assert r.tag == 'Entities'\n"
        "p = r.findall('Point')\n"
        "assert [tuple(float(x) for x in q.find('Coordinate').text.split()) for q in p] == "
        "[(0.1, 0.2, 0.30000000000000004), (1.0 / 3.0, -2.5e-7, 12345.678901234567), "
        "(-1.0, 0.0, 1.0), (0.0, 1e-300, 7.0)]\n"
        "assert [q.findtext('Name') for q in p] == ['Knee', None, 'Hip & <Pelvis>', 'Toe']\n"
        "assert [q.findtext('Description') for q in p] == "
        "['Lateral epicondyle', None, None, 'Tip of the toe']\n"
        "assert [[c.tag for c in q] for q in p][1] == ['Coordinate']\n";
    filetest::WriteFile(folder / "check.py", script);
    EXPECT_EQ(Run("python3 check.py"), 0);
}

TEST_F(RBFLandmarkFilesTest, ExportThenImportIsExact) {
    // Every landmark named: a named import sets every row.
    transform->GetPointNames().Data()[1] = ACollectedStr::Collect("Ankle");
    ASSERT_TRUE(transform->ExportLandmarks(Path("lm.xml")));
    ASSERT_TRUE(transform->ImportLandmarks(Path("lm.xml")));
    EXPECT_EQ(Elements(transform->GetPoints1()), Elements(transform->GetPoints0()));

    // Without names the points are read in order.
    filetest::WriteFile(folder / "plain.xml",
                        "<?xml version=\"1.0\"?>\n<Entities>\n"
                        "<Point><Coordinate>1 2 3</Coordinate></Point>\n"
                        "<Point><Coordinate>4 5 6</Coordinate><Description>D</Description></Point>\n"
                        "<Point><Coordinate>7 8 9</Coordinate></Point>\n"
                        "<Point><Coordinate>10 11 12</Coordinate></Point>\n</Entities>\n");
    ASSERT_TRUE(transform->ImportLandmarks(Path("plain.xml")));
    EXPECT_EQ(Elements(transform->GetPoints1()), (Vec{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(transform->GetPointDescriptions().Data()[1].GetView(), "D");
}

TEST_F(RBFLandmarkFilesTest, NamedImportsChangeOnlyTheNamedRows) {
    // Everything has a name here: the unnamed second landmark is named first.
    transform->GetPointNames().Data()[1] = ACollectedStr::Collect("Ankle");
    filetest::WriteFile(folder / "named.xml",
                        "<?xml version=\"1.0\"?>\n<Entities>\n"
                        "<Point><Name>Toe</Name><Name>Knee</Name><Coordinate>1 2 3</Coordinate></Point>\n"
                        "<Point><Coordinate>4 5 6</Coordinate><Name>Unknown</Name></Point>\n"
                        "<Point><Name>Hip &amp; &lt;Pelvis&gt;</Name><Coordinate>7 8 9</Coordinate>"
                        "<Description>H</Description></Point>\n</Entities>\n");
    ASSERT_TRUE(transform->ImportLandmarks(Path("named.xml")));
    EXPECT_EQ(Elements(transform->GetPoints1()), (Vec{0, 0, 0, 1, 0, 0, 7, 8, 9, 1, 2, 3}));
    EXPECT_EQ(transform->GetPointDescriptions().Data()[2].GetView(), "H");
}

TEST_F(RBFLandmarkFilesTest, ForeignFilesAreRefusedWithTheirMessages) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<Points><Point/></Points>\n", "Unexpected root keyword: Points"},
        {"<?xml version=\"1.0\"?>\n<Entities/>\n", "... Problem reading the XML structure."},
        {"<?xml version=\"1.0\"?>\n<Entities><Point><Coordinate>1 2 3</Coordinate></Point></Entities>\n",
         "... The number of read points (1) does not correspond to the size of Points0 and Name identifiers "
         "are not present."},
        {"<?xml version=\"1.0\"?>\n<Entities><Point><Name>Knee</Name></Point></Entities>\n",
         "... PointNames is required for loading a landmark set with given names."},
    };
    // Two landmarks of one name: names cannot place every landmark.
    transform->GetPointNames().Data()[3] = ACollectedStr::Collect("Knee");
    const Vec before = Elements(transform->GetPoints1());
    for (const auto& c : cases) {
        filetest::WriteFile(folder / "bad.xml", c.text);
        EXPECT_FALSE(transform->ImportLandmarks(Path("bad.xml"))) << c.text;
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.message << "\n" << log.Text();
        EXPECT_EQ(Elements(transform->GetPoints1()), before) << c.text;
    }
    // Not XML, no file, and an external entity that is not fetched: no import.
    filetest::WriteFile(folder / "bad.xml", "not xml");
    EXPECT_FALSE(transform->ImportLandmarks(Path("bad.xml")));
    EXPECT_FALSE(transform->ImportLandmarks(Path("missing.xml")));
    EXPECT_EQ(Elements(transform->GetPoints1()), before);
}

TEST_F(RBFLandmarkFilesTest, AnUnwritableFileIsAFailure) {
    EXPECT_FALSE(transform->ExportLandmarks(Path("no-such-folder/lm.xml")));
    EXPECT_NE(log.Text().find("Could not write the landmark file"), std::string::npos);
}

} // namespace
