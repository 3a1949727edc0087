#pragma once
// Scene objects for the scene layer's tests: a leaf that stands in for a primitive (its own
// bounding spheres, visibility from its records, views set on their own stop following the
// common view, every Update recorded), a drawing of one class filter, and model folders.

#include "Kivlang/KivFolder.h"
#include "zep/scene/ZEPCompositeObject.h"

#include <string>
#include <vector>

namespace zeptest {

// One Update as a scene object got it.
struct UpdateCall {
    std::string object;
    bool rebuildGeometry;
    bool stateChanged;
    bool fullRedraw;
    bool widgetPassRunning;
    bool viewportPassRunning;
    bool operator==(const UpdateCall&) const = default;
};

// A leaf: the primitives' rules for records (a write to a view other than the common one sets
// that view on its own) and bounding spheres (its own, filtered by level and visibility).
class TestLeaf : public ZEP::ZEPCompositeObject {
public:
    TestLeaf(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent, std::string name = "leaf",
             std::vector<UpdateCall>* journal = nullptr);
    void SetVisible(bool visible, int view, int filter) override;
    void SetOpacity(double opacity, int view, int filter) override;
    void UpdateFollowState(int view) override {}
    bool IsVisible(int view) override { return GetViewRecord(view).visible; }
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    std::vector<ZEP::BoundingSphere> GetBoundingSpheres(bool visibleOnly, double minLevel) override;
    void AppendBoundingSpheres(std::vector<ZEP::BoundingSphere>& spheres, bool visibleOnly,
                               double minLevel) override;
    void SetBoundingSphereLevel(double level) override;

    std::vector<ZEP::BoundingSphere> spheres;

private:
    void SetOnItsOwn(int view);
    std::string m_name;
    std::vector<UpdateCall>* m_journal;
};

// A drawing whose class answers one class filter (3 for the muscle drawings, ...), counting
// the first shows.
class TestDrawing : public ZEP::ZEPCompositeObject {
public:
    TestDrawing(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent, int classFilter)
        : ZEPCompositeObject(container, parent, false, false), m_classFilter(classFilter) {}
    bool MatchesFilter(int filter) const override {
        return ZEPCompositeObject::MatchesFilter(filter) || filter == m_classFilter;
    }
    bool OnFirstShow() override {
        ++firstShows;
        return true;
    }
    int firstShows = 0;

private:
    int m_classFilter;
};

// A folder that draws something itself.
class DrawnFolder : public KivFolder {
public:
    DrawnFolder(KivFolder* owner, const char* name);
    int CountSceneObjects() const override { return 1 + KivFolder::CountSceneObjects(); }
    bool DrawsAnything() const override { return true; }
};

KivFolder* MakeFolder(KivFolder* owner, const char* name);

} // namespace zeptest
