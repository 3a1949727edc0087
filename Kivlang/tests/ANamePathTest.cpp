/*
 * Checks how a dotted name is split into components, joined again as full or shortened text, and
 * followed to an object in a tree. The components are the shared ground: splitting a text or
 * walking up from an object fills them, and the text and lookup methods read them. Lookups start
 * at the root set through ModelRootScope or at an object handed in.
 */
#include "Kivlang/ANamePath.h"

#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;

// Leading dots become components of their own, while later dots only separate, so ".A." gives ".",
// "A" and an empty last part.
TEST(ANamePath, SplittingDottedTexts) {
    struct Case {
        const char* text;
        std::deque<std::string> components;
    };
    const Case cases[] = {
        {"Main.Model.Seg", {"Main", "Model", "Seg"}},
        {".Seg", {".", "Seg"}},
        {"..Seg", {".", ".", "Seg"}},
        {"A..B", {"A", "", "B"}},
        {"A.", {"A", ""}},
        {"", {}},
        {"..", {".", "."}},
        {".", {"."}},
        {".A.", {".", "A", ""}},
        {"Seg", {"Seg"}},
    };
    for (const Case& c : cases) {
        const ANamePath path(c.text);
        EXPECT_EQ(path.GetComponents(), c.components) << c.text;
    }
    ANamePath reused("A.B.C");
    // Splitting again replaces the old components instead of adding to them.
    reused.Split("X");
    EXPECT_EQ(reused.GetComponents(), std::deque<std::string>{"X"});
}

// The short text keeps the last two components and puts "..." for what it drops; paths of up to
// two stay whole.
TEST(ANamePath, TextsAndShortTexts) {
    struct Case {
        const char* text;
        const char* full;
        const char* shortText;
    };
    const Case cases[] = {
        {"Main.Model.Seg", "Main.Model.Seg", "...Model.Seg"},
        {"Main.Model.Seg.r0", "Main.Model.Seg.r0", "...Seg.r0"},
        {"Seg.r0", "Seg.r0", "Seg.r0"},
        {"Seg", "Seg", "Seg"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const ANamePath path(c.text);
        EXPECT_EQ(path.ToString(), c.full) << c.text;
        EXPECT_EQ(path.ShortText(), c.shortText) << c.text;
    }
}

TEST(ANamePath, FromObjectsAndBackThroughReferences) {
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    KivFolder* seg = MakeFolder(model, "Seg1");
    auto* r = new TestLeaf(seg, "r");
    KivRefObject* ref = MakeReference(main.get(), "R", seg);
    KivRefObject* unlinked = MakeReference(main.get(), "U", nullptr);
    const ModelRootScope rootScope(main.get());

    EXPECT_EQ(ANamePath::FromObject(*r).ToString(), "Main.Model.Seg1.r");
    ANamePath path;
    path.SetFromObject(*model);
    EXPECT_EQ(path.GetComponents(), (std::deque<std::string>{"Main", "Model"}));

    struct Case {
        const char* text;
        KivObject* expected;
    };
    const Case cases[] = {
        {"Main", main.get()},   {"Main.Model.Seg1.r", r}, {"Main.R.r", r}, // through the reference's target
        {"Main.R", ref},                                                   // the last component as it is
        {"Main.U", unlinked},   {"Main.U.x", nullptr},    {"Global", nullptr}, {"Global.Model", nullptr},
        {"Main.Nope", nullptr}, {"Main..Model", nullptr}, {".Main", nullptr},  {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ANamePath(c.text).Resolve(), c.expected) << c.text;
    // The first component names the starting object itself, not a child of it, so "Model.Seg1"
    // from Model gives Seg1.
    EXPECT_EQ(ANamePath("Model.Seg1").ResolveFrom(model), seg);
    EXPECT_EQ(ANamePath("Model.Seg1").ResolveFrom(nullptr), nullptr);
    // Resolving again after a change finds the new object: the path keeps no links.
    const ANamePath toR("Main.R.r");
    delete r;
    EXPECT_EQ(toR.Resolve(), nullptr);
}
