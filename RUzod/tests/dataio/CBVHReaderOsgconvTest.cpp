// The BVH fixtures read by OpenSceneGraph's BVH plugin (Debian's osgconv converts them to its
// text scene format): its bones are our reader's joints with channels, in the same order, and
// each of its animation channels has one key per frame that our reader counts.

#include "RUzod/dataio/CBVHReader.h"

#include "RUzod/tests/TempFolder.h"
#include "core/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace RUzod::DataIO;

namespace {

// The quoted text after `key` on a line of the scene text.
std::string QuotedAfter(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key + " \"");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + key.size() + 2;
    return line.substr(start, line.find('"', start) - start);
}

// What osgconv found: the bone names in scene order (without the root bone it adds) and the key
// count of every animation channel.
struct OsgScene {
    std::vector<std::string> bones;
    std::vector<int> keyCounts;
};

OsgScene ReadOsgt(const std::string& path) {
    OsgScene scene;
    std::ifstream in(path);
    bool bone = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("osgAnimation::Bone {") != std::string::npos) {
            bone = true;
        } else if (bone && !QuotedAfter(line, "Name").empty()) {
            if (QuotedAfter(line, "Name") != "Root")
                scene.bones.push_back(QuotedAfter(line, "Name"));
            bone = false;
        } else if (const std::size_t at = line.find("KeyFrameContainer TRUE "); at != std::string::npos) {
            scene.keyCounts.push_back(std::atoi(line.c_str() + at + 23));
        }
    }
    return scene;
}

void PreOrderNames(const CBVHJoint& joint, std::vector<std::string>& names) {
    if (!joint.channels.empty())
        names.push_back(joint.name);
    for (const auto& child : joint.children)
        PreOrderNames(*child, names);
}

} // namespace

TEST(CBVHReaderOsgconvTest, OpenSceneGraphFindsTheJointsOfEveryFixture) {
    if (std::system("command -v osgconv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "osgconv (Debian's openscenegraph) is not installed";
    TempFolder folder("osgconv");
    for (const char* file :
         {"three_joints.bvh", "three_joints_crlf.bvh", "three_joints_tabs.bvh", "sine120.bvh"}) {
        SCOPED_TRACE(file);
        const std::string source = std::string(KIVANO_TEST_DATA_DIR) + "/bvh/" + file;
        CBVHReader reader(1, true);
        ASSERT_TRUE(reader.Read(Utf8ToWide(source)));
        std::vector<std::string> joints;
        ASSERT_NE(reader.root, nullptr);
        PreOrderNames(*reader.root, joints);
        ASSERT_EQ(joints, (std::vector<std::string>{"Hips", "L-Hip", "LeftKnee"}));

        const std::string scene = folder.File(std::string(file) + ".osgt");
        ASSERT_EQ(std::system(("osgconv '" + source + "' '" + scene + "' >/dev/null 2>&1").c_str()), 0);
        const OsgScene osg = ReadOsgt(scene);
        EXPECT_EQ(osg.bones, joints);
        // The root's position and rotation, a rotation per other joint.
        ASSERT_EQ(osg.keyCounts.size(), joints.size() + 1);
        for (const int keys : osg.keyCounts)
            EXPECT_EQ(static_cast<std::uint64_t>(keys), reader.frameCount);
    }
}
