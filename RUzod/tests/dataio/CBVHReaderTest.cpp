/*
 * Feeds BVH text through CBVHReader and checks the joint tree, the motion rows, the counts and the
 * error text that result. Inputs are either fixture files compared with reference records, or
 * short texts that ReadText writes to a temporary file and reads at once. PreOrder flattens the
 * resulting tree, and the tests address joints by their position in that list, where end sites
 * take a place too. Data columns are dealt out to the joints in the same order, which is how
 * expected values are matched to joints.
 */
#include "RUzod/dataio/CBVHReader.h"

#include "RUzod/tests/ReferenceRecords.h"
#include "RUzod/tests/TempFolder.h"
#include "core/TextEncoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace RUzod::DataIO;

namespace {

std::string BvhFixturePath(const std::string& name) {
    return std::string(KIVANO_TEST_DATA_DIR) + "/bvh/" + name;
}

// The joints in pre-order, children in file order.
std::vector<const CBVHJoint*> PreOrder(const CBVHReader& reader) {
    std::vector<const CBVHJoint*> order;
    // An explicit stack replaces recursion, so the depth of the tree does not use up the call
    // stack.
    std::vector<const CBVHJoint*> pending;
    if (reader.root)
        pending.push_back(reader.root.get());
    while (!pending.empty()) {
        const CBVHJoint* joint = pending.back();
        pending.pop_back();
        order.push_back(joint);
        // Children are pushed last to first, because the stack pops the newest entry: the first
        // child then comes out next, with its whole subtree before its siblings.
        for (auto child = joint->children.rbegin(); child != joint->children.rend(); ++child)
            pending.push_back(child->get());
    }
    return order;
}

// A reader as the BVH input object uses it, having read the text written to a file.
struct ReadText {
    // The folder name is fixed, so only one ReadText may be alive at a time in a process; a second
    // would empty the first one's folder.
    TempFolder folder{"bvh"};
    CBVHReader reader{1, true};
    bool read = false;
    explicit ReadText(const std::string& text) {
        const std::string path = folder.File("t.bvh");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Read opens the file. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        read = reader.Read(Utf8ToWide(path));
    }
    // Builds the pre-order list anew on each call; the reference points into the reader's tree,
    // not into that list. A position past the end throws.
    const CBVHJoint& Joint(std::size_t i) const { return *PreOrder(reader).at(i); }
};

// Hips takes three columns and Knee two, so a full data line has five values: in "1 2 3 4 5" Hips
// Xposition is 1 and Knee Xrotation is 5. The text ends right after the MOTION line so that each
// case can append its own data section.
const std::string kTwoJoints = "HIERARCHY\n"
                               "ROOT Hips\n{\n OFFSET 1 2 3\n CHANNELS 3 Xposition Yposition Zposition\n"
                               " JOINT Knee\n {\n  OFFSET 0 -1 0\n  CHANNELS 2 Zrotation Xrotation\n"
                               "  End Site\n  {\n   OFFSET 0 -2 0\n  }\n }\n}\nMOTION\n";

} // namespace

TEST(CBVHReaderTest, FixturesInEveryLineFormReadToTheirReference) {
    const auto records = readReferenceRecords("bvh/bvh_reference.txt", "bvh");
    ASSERT_EQ(records.size(), 2u);
    struct Case {
        const char* file;
        const char* reference;
    };
    const Case cases[] = {{"three_joints.bvh", "three_joints.bvh"},
                          {"three_joints_crlf.bvh", "three_joints.bvh"},
                          {"three_joints_tabs.bvh", "three_joints.bvh"},
                          {"sine120.bvh", "sine120.bvh"}};
    std::string plainHierarchy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Records are picked by position, so the reference file must keep the sine120 record
        // second. In each record word 1 is the frame count and the joint names start at word 2.
        const ReferenceRecord& ref = records[std::string(c.reference) == "sine120.bvh" ? 1 : 0];
        CBVHReader reader(1, true);
        ASSERT_TRUE(reader.Read(Utf8ToWide(BvhFixturePath(c.file))));
        EXPECT_EQ(reader.errorText, nullptr);
        const std::size_t frames = static_cast<std::size_t>(ref.integer(1));
        EXPECT_EQ(reader.frameCount, frames);
        EXPECT_EQ(reader.rowCount, frames);
        EXPECT_EQ(reader.declaredFrames, static_cast<std::int64_t>(frames));
        EXPECT_EQ(reader.jointCount, 3u);
        EXPECT_NEAR(reader.frameTime, frames == 4 ? 0.0083333 : 1.0 / 120.0, 1e-7);
        const auto joints = PreOrder(reader);
        ASSERT_EQ(joints.size(), ref.words.size() - 2);
        // First column of the current joint in a reference frame row. It grows by each joint's
        // channel count, so after a root with six channels the next joint is compared from column
        // 6.
        std::size_t column = 0;
        for (std::size_t i = 0; i < joints.size(); ++i) {
            const CBVHJoint& joint = *joints[i];
            EXPECT_EQ(joint.name, ref.words[i + 2]);
            const std::size_t n = static_cast<std::size_t>(ref.at("channels" + std::to_string(i)).at(0));
            ASSERT_EQ(joint.channels.size(), n);
            if (joint.name == "End_Site") {
                EXPECT_EQ(joint.index, -1);
                EXPECT_TRUE(joint.motion.empty());
                EXPECT_DOUBLE_EQ(joint.offset[1], -0.42);
                continue;
            }
            // The index skips end sites, so it equals the pre-order position only while no end
            // site comes earlier in the list.
            EXPECT_EQ(joint.index, static_cast<std::int64_t>(i));
            ASSERT_EQ(joint.motion.size(), frames);
            // Samples a few frames and skips those past the end: with four frames only 0, 1 and 3
            // are compared.
            for (const std::size_t k : {0, 1, 3, 59, 119}) {
                if (k >= frames)
                    continue;
                const std::vector<double>& expected = ref.at("frame" + std::to_string(k));
                for (std::size_t j = 0; j < n; ++j)
                    EXPECT_EQ(joint.motion[k].at(j), expected.at(column + j)) << joint.name << " " << k;
            }
            column += n;
        }
        EXPECT_EQ(joints[0]->channels.at(3), "Zrotation");
        EXPECT_EQ(joints[1]->parent, joints[0]);
        EXPECT_DOUBLE_EQ(joints[1]->offset[0], 0.10);
        // The hierarchy text is the lines as written, CRs dropped and TABs kept.
        const std::string& text = reader.hierarchyText;
        EXPECT_EQ(text.rfind("HIERARCHY\nROOT Hips\n", 0), 0u);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.find("MOTION"), std::string::npos);
        const std::string file = c.file;
        if (file == "three_joints.bvh") {
            // The plain fixture has to stay ahead of the CRLF one in the case table, since its
            // text is what the CRLF text is compared with.
            plainHierarchy = text;
        } else if (file == "three_joints_crlf.bvh") {
            EXPECT_EQ(text, plainHierarchy);
        } else if (file == "three_joints_tabs.bvh") {
            EXPECT_NE(text.find("\tOFFSET 0.00 0.00 0.00\n"), std::string::npos);
        }
    }
}

TEST(CBVHReaderTest, DataLinesAndFrameCountsFollowTheLinesFound) {
    struct Case {
        const char* what;
        std::string motion;
        // Data lines found, which may differ from the frame count: a declared 5 over two lines
        // gives 2 frames, while a declared 1 over two lines keeps 1 frame and still stores both
        // rows.
        std::uint64_t rows;
        std::uint64_t frames;
        bool dataError;
        // Hips Xposition and Knee Xrotation of each frame.
        std::vector<double> hipsX;
        std::vector<double> kneeX;
    };
    // Filling stops for each joint separately, and the rows left over repeat that joint's last
    // good row. With "6 7 8 9" as the second line, Hips still gets 6 and then 11, but Knee lacks a
    // value and stays at 5. A line such as "Frames:3" or "root" counts as a data line itself,
    // hence two rows; being the first and too short, it leaves every joint at zero.
    const Case cases[] = {
        {"frames above the data lines",
         "Frames: 5\nFrame Time: 0.01\n1 2 3 4 5\n6 7 8 9 10\n",
         2,
         2,
         false,
         {1, 6},
         {5, 10}},
        {"frames below the data lines",
         "Frames: 1\nFrame Time: 0.01\n1 2 3 4 5\n6 7 8 9 10\n",
         2,
         1,
         false,
         {1, 6},
         {5, 10}},
        {"negative frames", "Frames: -3\n1 2 3 4 5\n6 7 8 9 10\n", 2, 2, false, {1, 6}, {5, 10}},
        {"huge frames", "Frames: 99999999999999\n1 2 3 4 5\n", 1, 1, false, {1}, {5}},
        // A line too short for a joint stops its filling: the joints hold zeros.
        {"keyword glued to its number", "Frames:3\n1 2 3 4 5\n", 2, 1, true, {0}, {0}},
        {"lower-case root", "root\n1 2 3 4 5\n", 2, 1, true, {0}, {0}},
        {"extra values ignored", "Frames: 1\n1 2 3 4 5 6 7 8\n", 1, 1, false, {1}, {5}},
        {"short line keeps earlier rows",
         "Frames: 3\n1 2 3 4 5\n6 7 8 9\n11 12 13 14 15\n",
         3,
         3,
         true,
         {1, 6, 11},
         {5, 5, 5}},
        {"no data lines", "Frames: 0\nFrame Time: 0.01\n", 0, 1, true, {0}, {0}},
        {"first line short for the child", "Frames: 2\n1 2 3\n6 7 8 9 10\n", 2, 2, true, {1, 6}, {0}},
        {"blank-only lines skipped", "Frames: 1\n \t \n1\t2 3\t\t4 5\n\n", 1, 1, false, {1}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadText t(kTwoJoints + c.motion);
        // Read succeeds even in the cases with a data error; only errorText tells them apart.
        ASSERT_TRUE(t.read);
        EXPECT_EQ(t.reader.rowCount, c.rows);
        EXPECT_EQ(t.reader.frameCount, c.frames);
        // A null errorText is turned into an empty string first, because a std::string cannot be
        // compared with a null pointer.
        EXPECT_EQ(t.reader.errorText == nullptr ? "" : t.reader.errorText,
                  std::string(c.dataError ? "Error in data section of BVH file" : ""));
        const CBVHJoint& hips = t.Joint(0);
        const CBVHJoint& knee = t.Joint(1);
        // Without data lines rowCount is 0, yet each joint with channels still holds one row of
        // zeros.
        const std::size_t rows = std::max<std::size_t>(c.rows, 1);
        ASSERT_EQ(hips.motion.size(), rows);
        ASSERT_EQ(knee.motion.size(), rows);
        for (std::size_t k = 0; k < rows; ++k) {
            ASSERT_EQ(hips.motion[k].size(), 3u);
            ASSERT_EQ(knee.motion[k].size(), 2u);
            // Expected lists may be shorter than the rows; their last value then stands for the
            // rest, so {0} checks both rows of a two-row case.
            EXPECT_EQ(hips.motion[k][0], c.hipsX.at(std::min(k, c.hipsX.size() - 1))) << k;
            EXPECT_EQ(knee.motion[k][1], c.kneeX.at(std::min(k, c.kneeX.size() - 1))) << k;
        }
        EXPECT_TRUE(t.Joint(2).motion.empty());
        EXPECT_EQ(t.Joint(2).name, "End_Site");
    }
}

TEST(CBVHReaderTest, HierarchyLinesAreReadAsWritten) {
    // The OFFSET, CHANNELS and closing brace ahead of the first ROOT have no joint to act on and
    // must leave no trace. The nameless ROOT gets an empty name, and the offset values it omits
    // stay 0.
    ReadText t("HIERARCHY\nOFFSET 9 9 9\nCHANNELS 1 Xposition\n}\nROOT\n{\nOFFSET 1\n"
               "CHANNELS 2 Xposition Yposition Zposition XROT\nEnd Site\n{\n}\n}\n"
               "ROOT Second\n{\nCHANNELS 1 Zrotation\n}\nMOTION\nFrames:\nFrame Time: 0.5\n1 2 3 4 5\n");
    ASSERT_TRUE(t.read);
    EXPECT_EQ(t.reader.errorText, nullptr);
    // The End Site is not counted, though it takes position 1 in the pre-order list and pushes
    // Second to position 2.
    EXPECT_EQ(t.reader.jointCount, 2u);
    const CBVHJoint& root = t.Joint(0);
    EXPECT_EQ(root.name, "");
    EXPECT_EQ(root.offset, (std::array<double, 3>{1, 0, 0}));
    // The count does not limit the names.
    EXPECT_EQ(root.channels, (std::vector<std::string>{"Xposition", "Yposition", "Zposition", "XROT"}));
    // A second ROOT hangs below the first, taking the next columns.
    const CBVHJoint& second = t.Joint(2);
    EXPECT_EQ(second.name, "Second");
    EXPECT_EQ(second.parent, &root);
    EXPECT_EQ(second.index, 1);
    ASSERT_EQ(second.motion.size(), 1u);
    // The root's four channels use up the values 1 to 4, which leaves the fifth for Second.
    EXPECT_EQ(second.motion[0][0], 5.0);
    // "Frames:" without a number declares 0; the data lines and the least frame count win.
    EXPECT_EQ(t.reader.declaredFrames, 0);
    EXPECT_EQ(t.reader.frameCount, 1u);
    EXPECT_EQ(t.reader.frameTime, 0.5);

    // With false as the second constructor argument the end site keeps the space in its name; the
    // other readers here pass true and get "End_Site".
    CBVHReader spaced(1, false);
    ASSERT_TRUE(spaced.Read(Utf8ToWide(BvhFixturePath("three_joints.bvh"))));
    EXPECT_EQ(PreOrder(spaced).back()->name, "End Site");
}

TEST(CBVHReaderTest, HostileFilesFailWithTheirTextOrReadSafely) {
    {
        CBVHReader reader(1, true);
        EXPECT_FALSE(reader.Read(u"/nonexistent/folder/missing.bvh"));
        EXPECT_STREQ(reader.errorText, "Cannot find or open BVH file");
        EXPECT_EQ(reader.root, nullptr);
        // A folder opens as a stream on Linux but is no file.
        const TempFolder folder("bvh-folder");
        EXPECT_FALSE(reader.Read(Utf8ToWide(folder.Path().string())));
        EXPECT_STREQ(reader.errorText, "Cannot find or open BVH file");
    }
    {
        // Truncated inside the hierarchy: the tree read so far, one padded zero frame.
        ReadText t(kTwoJoints.substr(0, kTwoJoints.find("  End")));
        // The cut also removes the MOTION line, but a missing data section is reported through
        // errorText while Read still returns true.
        ASSERT_TRUE(t.read);
        EXPECT_STREQ(t.reader.errorText, "Error in data section of BVH file");
        EXPECT_EQ(t.Joint(1).motion, (std::vector<std::vector<double>>{{0.0, 0.0}}));
    }
    {
        // Nesting deeper than any call stack would take.
        const int depth = 200000;
        std::string text = "HIERARCHY\nROOT r\n{\nCHANNELS 1 Xposition\n";
        // No brace is closed, so each joint nests in the one before. The reader is destroyed at
        // the end of this block, so freeing a tree of this depth is exercised as well as reading
        // it.
        for (int i = 0; i < depth; ++i)
            text += "JOINT j\n{\nCHANNELS 1 Xrotation\n";
        text += "MOTION\nFrames: 1\n";
        // Runs depth + 1 times, one value for the root and one for each nested joint, so the
        // single data line fits exactly and no error is expected.
        for (int i = 0; i <= depth; ++i)
            text += "1 ";
        ReadText t(text + "\n");
        ASSERT_TRUE(t.read);
        EXPECT_EQ(t.reader.errorText, nullptr);
        EXPECT_EQ(t.reader.jointCount, static_cast<std::uint64_t>(depth) + 1);
    }
    {
        // Many channels and many data lines of one value each: padding every joint to every line
        // would take far more memory than the file holds, so the data section is refused.
        std::string text = "HIERARCHY\nROOT r\n{\nCHANNELS 4000";
        for (int i = 0; i < 4000; ++i)
            text += " c";
        text += "\n}\nMOTION\nFrames: 4000\n";
        // 4000 lines padded to 4000 channels would be 16 million doubles, 128 MB, from a text of
        // about 16 KB.
        for (int i = 0; i < 4000; ++i)
            text += "1\n";
        ReadText t(text);
        // Unlike a short line, this refusal makes Read return false. The hierarchy is still there,
        // with no motion filled in.
        EXPECT_FALSE(t.read);
        EXPECT_STREQ(t.reader.errorText, "Error in data section of BVH file");
        EXPECT_TRUE(t.reader.root->motion.empty());
    }
    {
        // Likewise joints without channels, each of which would hold an empty row per line.
        std::string text = "HIERARCHY\nROOT r\n{\n";
        for (int i = 0; i < 3000; ++i)
            text += "JOINT j\n{\n}\n";
        text += "}\nMOTION\n";
        // 3001 joints times 3000 lines would make about 9 million row vectors, each taking memory
        // even when empty, so a limit that counted only values would miss this case.
        for (int i = 0; i < 3000; ++i)
            text += "1\n";
        ReadText t(text);
        EXPECT_FALSE(t.read);
        EXPECT_STREQ(t.reader.errorText, "Error in data section of BVH file");
    }
}
