// The container's object lists on a model of folders that stand for drawings: which scene
// objects each operation reaches (drawings, direct drawing members, generated drawings), in which
// view, and the collection of a model's drawable folders.

#include "zep/tests/ModelDrawingTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ZEP;
using namespace zeptest;

namespace {

// Main = { F = { A (shown), B (hidden by the model), Deep = { C } }, Seg = { Note }, Defaults = { Gen
// (hidden) } }: Seg has no drawing of its own; Gen is the drawing generated for it.
struct ListModel : ModelScene {
    KivFolder* f = new DrawnFolder(main.get(), "F");
    ModelDrawing* a = new ModelDrawing(f, "A");
    ModelDrawing* b = new ModelDrawing(f, "B", false);
    KivFolder* deep = new DrawnFolder(f, "Deep");
    ModelDrawing* c = new ModelDrawing(deep, "C");
    KivFolder* seg = new DrawnFolder(main.get(), "Seg");
    KivFolder* note = MakeFolder(seg, "Note");
    KivFolder* defaults = new DrawnFolder(main.get(), "Defaults");
    ModelDrawing* gen = new ModelDrawing(defaults, "Gen", false);

    ListModel() {
        drawings.generated[seg] = {gen};
        Build();
    }
    bool Shown(ModelDrawing* drawing, int view = InteractiveView) { return drawing->Scene().IsVisible(view); }
    // Visibility in view 2 of A, B, C and Gen.
    std::string Visibility() {
        std::string text;
        for (ModelDrawing* drawing : {a, b, c, gen})
            text += Shown(drawing) ? '1' : '0';
        return text;
    }
};

struct ListCase {
    const char* name;
    std::function<void(ListModel&)> act;
    const char* visibility; // A, B, C, Gen in view 2 afterwards
};

TEST(ZEPObjectLists, ReachTheDrawingsOfTheirEntries) {
    const ListCase cases[] = {
        {"nothing", [](ListModel&) {}, "1010"},
        // A folder entry hides its direct drawings, not the deeper C; null entries are passed over.
        {"hide a folder",
         [](ListModel& m) {
             m.container.HideObjects({nullptr, m.f}, 2, 1);
         },
         "0010"},
        {"hide a drawing", [](ListModel& m) { m.container.HideObjects({m.c}, 2, 1); }, "1000"},
        // Shown by the model only: B stays hidden; asked for, it shows.
        {"show model-defined", [](ListModel& m) { m.container.ShowObjects({m.b}, 2, 1, true); }, "1010"},
        {"show any", [](ListModel& m) { m.container.ShowObjects({m.b}, 2, 1, false); }, "1110"},
        // A folder's direct drawings that the model shows; B is not among them.
        {"show a folder",
         [](ListModel& m) {
             m.container.HideObjects({m.f, m.c}, 2, 1);
             m.container.ShowObjects({m.f}, 2, 1, false);
         },
         "1000"},
        // Seg has no drawing of its own: its generated drawing shows, unless only the model's count.
        {"show generated", [](ListModel& m) { m.container.ShowObjects({m.seg}, 2, 1, false); }, "1011"},
        {"generated not model-defined", [](ListModel& m) { m.container.ShowObjects({m.seg}, 2, 1, true); },
         "1010"},
        {"reset",
         [](ListModel& m) {
             m.container.HideObjects({m.f}, 2, 1);
             m.container.ResetObjects({m.a, m.b}, 2, 1);
         },
         "1010"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListModel model;
        model.container.SetSceneChanged(false);
        c.act(model);
        EXPECT_EQ(model.Visibility(), c.visibility);
        EXPECT_TRUE(model.Shown(model.a, CommonView)) << "the common view stays as the model says";
        EXPECT_FALSE(model.container.IsShowPassRunning());
    }
}

TEST(ZEPObjectLists, TransparencySelectionAndDeselection) {
    ListModel model;
    model.container.HideObjects({model.c}, 2, 1);
    EXPECT_TRUE(model.container.SetTransparency({model.f, model.deep}, 0.25, 2, 1));
    // A is visible and fades; the hidden B and C keep their opacity.
    EXPECT_DOUBLE_EQ(model.a->Scene().GetViewRecord(2).opacity, 0.75);
    EXPECT_DOUBLE_EQ(model.b->Scene().GetViewRecord(2).opacity, 1.0);
    EXPECT_DOUBLE_EQ(model.c->Scene().GetViewRecord(2).opacity, 1.0);
    EXPECT_DOUBLE_EQ(model.a->Scene().GetViewRecord(1).opacity, 1.0);

    // Entries are selected themselves, not expanded; a folder without a scene object is passed over.
    EXPECT_TRUE(model.container.SelectObjects({model.a, model.f, model.note, nullptr}, 2, 1));
    EXPECT_EQ(model.container.GetSelectedObjects(), (std::vector<KivObject*>{model.a, model.f}));
    EXPECT_TRUE(model.a->Scene().IsSelected());
    // In another view only the records are marked.
    model.container.SelectObjects({model.c}, 3, 1);
    EXPECT_TRUE(model.c->Scene().GetViewRecord(3).selected);
    EXPECT_EQ(model.container.GetSelection().size(), 2u);
    // Hiding deselects; so do reset and deselect.
    model.container.HideObjects({model.a}, 2, 1);
    EXPECT_EQ(model.container.GetSelectedObjects(), (std::vector<KivObject*>{model.f}));
    EXPECT_TRUE(model.container.DeselectObjects({model.f}, 2));
    EXPECT_TRUE(model.container.GetSelection().empty());
    model.container.SelectObjects({model.a}, 2, 1);
    model.container.ResetObjects({model.a}, 2, 1);
    EXPECT_TRUE(model.container.GetSelection().empty());
    EXPECT_TRUE(model.Shown(model.a)) << "reset to the common view";
    EXPECT_FALSE(model.a->Scene().IsSelected());
}

// A drawing model that fails when asked for generated drawings.
class FailingDrawingModel : public TestDrawingModel {
public:
    void CollectGeneratedDrawings(KivObject&, std::vector<KivObject*>&) const override {
        throw std::runtime_error("no generated drawings");
    }
};

TEST(ZEPObjectLists, AShowPassThatFailsEndsTheShowPass) {
    ListModel model;
    FailingDrawingModel failing;
    model.container.SetDrawingModel(&failing);
    EXPECT_THROW(model.container.ShowObjects({model.b, model.seg}, 2, 1, false), std::runtime_error);
    EXPECT_FALSE(model.container.IsShowPassRunning());
    EXPECT_TRUE(model.Shown(model.b)) << "what was shown before the failure stays shown";
}

TEST(ZEPObjectLists, CollectDrawablesWalksFoldersAndWhatTheyStandFor) {
    ListModel model;
    // F stands for C and for a non-folder (left out).
    KivObject notAFolder(nullptr, ACollectedStr::Collect("Value"),
                         MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    model.drawings.objectLists[model.f] = {model.c, &notAFolder};
    std::vector<KivObject*> list;
    model.container.CollectDrawables(model.main.get(), list, 0);
    const std::vector<KivObject*> expected = {model.main.get(), model.f,        model.c,  model.a,
                                              model.b,          model.deep,     model.c,  model.seg,
                                              model.note,       model.defaults, model.gen};
    EXPECT_EQ(list, expected);
    // A code above the class filters takes nothing; the walk still goes down to no avail.
    for (const int code : {8, 100}) {
        std::vector<KivObject*> none;
        model.container.CollectDrawables(model.main.get(), none, code);
        EXPECT_TRUE(none.empty()) << code;
    }
    EXPECT_TRUE(ZEPContainer::MatchesClassFilter(1, *model.a));
}

} // namespace
