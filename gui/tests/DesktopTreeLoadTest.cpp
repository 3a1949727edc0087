// The desktop's user interface, its remote-control service and its plug-ins read the model tree
// from threads of their own, so a load on the desktop's worker leaves no folder that would make
// its members when one of them first looks: the drawings that a console load makes when first
// needed are all there when the load ends.

#include "gui/tests/EngineTestSupport.h"

#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/tests/FileTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using enginetest::EngineTest;

constexpr const char* kModel =
    "Main = {\n"
    "  KivFixedRefFrame Ground = { KivRefNode Hook = { sRel = {0.0, 0.1, 0.0}; }; };\n"
    "  KivKinLinear Distance = { KivRefFrame &F = Main.Ground.Hook; };\n"
    "};\n";

// The folders below `root` whose members are put off, and the folders in all, without making any.
void CountFolders(KivFolder& root, int& putOff, int& folders) {
    std::vector<KivFolder*> stack{&root};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        ++folders;
        putOff += folder->HasMembersPutOff() ? 1 : 0;
        for (KivObject* member : folder->GetMembersMade())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
    }
}

TEST_F(EngineTest, ALoadOnTheDesktopLeavesNoMemberToBeMadeWhenAnotherThreadLooks) {
    ASSERT_TRUE(guiApp->IsTreeReadByOtherThreads());
    const std::filesystem::path file = folder / "drawings.kiv";
    filetest::WriteFile(file, kModel);
    const std::uint64_t before = KivFolder::GetPutOffMemberBuilds();
    ASSERT_TRUE(Load(file.string()));
    int putOff = -1;
    int folders = 0;
    std::size_t drawingMembers = 0;
    ASSERT_TRUE(OnWorker([&] {
        KivMainFolder& main = KivlangApp::GetApp()->GetMainFolder();
        putOff = 0;
        CountFolders(main, putOff, folders);
        if (auto* drawing = dynamic_cast<KivDrawKinMeasure*>(main.FindByPath("Distance.viewKinMeasure")))
            drawingMembers = drawing->GetMembersMade().size();
    }));
    EXPECT_EQ(putOff, 0);
    EXPECT_GT(folders, 10);
    // The frames' and the measure's drawings were put off by the load and made before it ended.
    EXPECT_GE(KivFolder::GetPutOffMemberBuilds() - before, 5u);
    EXPECT_GT(drawingMembers, 20u);
}

} // namespace
