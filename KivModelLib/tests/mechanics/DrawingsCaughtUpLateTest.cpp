// A default drawing made after the load, and after runs of a study that take the model through
// its moments again, catches up on the passes and moments that went by it: it ends as the drawing
// of a load that made everything at once, every object below it (values, their evaluation and
// moments, their text), the configuration of every configuration folder in it and the messages
// reported, and it goes through the next run as that drawing does. The cases take drawings that
// hold only their class's defaults, classes with moment passes of their own, and drawings that
// the model names (a value, an expression), which the load makes with the model.

#include "KivModelLib/tests/LoadedState.h"
#include "KivModelLib/tests/PutOffLoadTest.h"

#include "Kivlang/KivConfigFolder.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a made drawing holds: its own state, that of every object below it (listing its members
// makes those it put off) and the configuration state of every configuration folder in it.
std::vector<std::string> DrawingStates(KivFolder& drawing, const std::string& path) {
    std::vector<std::string> states{path + ": " + loadedstate::LoadedState(drawing)};
    loadedstate::CollectStates(drawing, path, states);
    std::vector<KivFolder*> stack{&drawing};
    while (!stack.empty()) {
        KivFolder* folder = stack.back();
        stack.pop_back();
        if (const KivConfigFolder* configured = KivConfigFolder::DynamicCast(folder))
            states.push_back(KivObject::GetCompleteName(folder) + " configured " +
                             std::to_string(configured->GetConfigurationState()));
        for (KivObject* member : folder->GetMembersMade())
            if (!member->IsReferenceFlagSet() && member->IsFolder())
                stack.push_back(static_cast<KivFolder*>(member));
    }
    return states;
}

// Whether `owner` holds a member named `name` among those made so far.
bool HoldsMade(const KivFolder& owner, std::string_view name) {
    const KivMemberList& made = owner.GetMembersMade();
    return std::any_of(made.begin(), made.end(),
                       [name](const KivObject* member) { return member->GetName().GetView() == name; });
}

class DrawingsCaughtUpLateTest : public putoffload::PutOffLoadTest {
protected:
    // The messages a drawing's passes may report, each with how often the log holds it.
    std::vector<int> MessageCounts() const {
        std::vector<int> counts;
        for (const char* piece : {"Transparency is deprecated", "overrides the value of 'Transparency'",
                                  "Valid values for Ref", "Circular dependency in configuration"})
            counts.push_back(log.Count(piece));
        return counts;
    }
};

TEST_F(DrawingsCaughtUpLateTest, ADrawingMadeLateEndsAsTheDrawingOfALoadThatMadeEverything) {
    const struct {
        const char* how;
        const char* extra; // objects after the links
        const char* owner;
        const char* drawing;
        int runsBefore; // runs of the study before the drawing is made
        bool late;      // whether the load leaves the drawing put off
    } cases[] = {
        {"a node's axes holding their class's defaults", "", "S2.Top", "viewRefFrame", 0, true},
        {"a segment's nodes drawing after a run", "", "S2", "viewNodes", 1, true},
        {"a segment's inertia ellipsoid after two runs", "", "S3", "viewInertia", 2, true},
        {"a driver's drawing, whose class has moment passes of its own", "", "D2", "viewKinMeasure", 0, true},
        {"a joint's measure drawing after a run", "", "J2", "viewKinMeasure", 1, true},
        {"a joint's drawing beside one that the model sets", "  J3.viewJoint.Visible = Off;\n", "J2", "viewJoint",
         1, true},
        {"a frame's axes in a model whose other axes report their transparency",
         "  S1.viewRefFrame.Transparency = 0.5;\n", "S2", "viewRefFrame", 0, true},
        {"a joint's drawing that the model sets", "  J3.viewJoint.Visible = Off;\n", "J3", "viewJoint", 1, false},
        {"an inertia ellipsoid whose scale an expression gives",
         "  KivVar Enlarged = 2.0;\n  S2.viewInertia.InertiaScale = 0.5 * Main.Enlarged;\n", "S2", "viewInertia", 1,
         false},
        {"axes whose moment hook reports the transparency the model sets", "  S1.viewRefFrame.Transparency = 0.5;\n",
         "S1", "viewRefFrame", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string text = putoffload::ChainText(c.extra, true);
        const std::string path = std::string("Main.") + c.owner + "." + c.drawing;
        const std::string lookup = std::string(c.owner) + "." + c.drawing;
        // The drawing after the runs and after one run more, and the messages of it all.
        struct Seen {
            std::vector<std::string> states;
            std::vector<std::string> statesAfterRun;
            std::vector<int> messages;
        };
        const auto see = [&](bool late) {
            Seen seen;
            const std::vector<int> start = MessageCounts();
            EXPECT_EQ(LoadModel(text), "");
            for (int r = 0; r < c.runsBefore; ++r)
                RunInverseDynamics();
            EXPECT_EQ(!HoldsMade(Get<KivFolder>(c.owner), c.drawing), late);
            auto& drawing = Get<KivFolder>(lookup.c_str());
            seen.states = DrawingStates(drawing, path);
            RunInverseDynamics();
            seen.statesAfterRun = DrawingStates(drawing, path);
            seen.messages = MessageCounts();
            for (std::size_t i = 0; i < seen.messages.size(); ++i)
                seen.messages[i] -= start[i];
            Close();
            return seen;
        };
        KivFolder::SetPuttingOffAllowed(false);
        const Seen full = see(false);
        KivFolder::SetPuttingOffAllowed(true);
        const Seen made = see(c.late);
        ASSERT_GT(full.states.size(), 3u);
        loadedstate::ExpectSameStates(made.states, full.states);
        loadedstate::ExpectSameStates(made.statesAfterRun, full.statesAfterRun);
        EXPECT_EQ(made.messages, full.messages);
    }
}

} // namespace
