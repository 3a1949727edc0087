/*
 * Implements a scene leaf whose answers come from data a test sets directly, and plain model
 * folders to hang scenes on. Writes to a leaf go through the base class first and then decide
 * whether the view stops following the common one. Updates draw nothing: they go to a journal that
 * several leaves can share, so a test can check order across objects. Sphere queries read the
 * public sphere list, with one filter behind both the returning and the appending form.
 */
#include "zep/tests/SceneTestSupport.h"

#include "zep/scene/ZEPContainer.h"

namespace zeptest {

namespace {

MemberSpec DeclaredSpec() {
    return MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
}

} // namespace

TestLeaf::TestLeaf(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent, std::string name,
                   std::vector<UpdateCall>* journal)
    : ZEPCompositeObject(container, parent, false, true), m_name(std::move(name)), m_journal(journal) {}

void TestLeaf::SetOnItsOwn(int view) {
    if (view != ZEP::CommonView)
        GetViewRecord(view).followsCommon = false;
}

// The view is detached only when the filter covers parts; with another filter this override leaves
// followsCommon alone.
void TestLeaf::SetVisible(bool visible, int view, int filter) {
    ZEPCompositeObject::SetVisible(visible, view, filter);
    if (filter == ZEP::FilterAll || filter == ZEP::FilterParts)
        SetOnItsOwn(view);
}

void TestLeaf::SetOpacity(double opacity, int view, int filter) {
    ZEPCompositeObject::SetOpacity(opacity, view, filter);
    if (filter == ZEP::FilterAll || filter == ZEP::FilterParts)
        SetOnItsOwn(view);
}

void TestLeaf::Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) {
    if (m_journal == nullptr)
        return;
    const ZEP::ZEPContainer* container = GetContainer();
    // Without a container both pass flags are recorded as false.
    m_journal->push_back({m_name, rebuildGeometry, stateChanged, fullRedraw,
                          container != nullptr && container->IsWidgetUpdateRunning(),
                          container != nullptr && container->IsViewportUpdateRunning()});
}

std::vector<ZEP::BoundingSphere> TestLeaf::GetBoundingSpheres(bool visibleOnly, double minLevel) {
    // An unfiltered query returns the whole list, even for a hidden leaf or spheres with negative
    // levels.
    if (!visibleOnly && minLevel <= 0.0)
        return spheres;
    std::vector<ZEP::BoundingSphere> chosen;
    if (visibleOnly && !GetCurrentRecord().visible)
        return chosen;
    // The bound is inclusive: with levels 1, 2 and 3, a minLevel of 2 keeps 2 and 3.
    for (const ZEP::BoundingSphere& sphere : spheres)
        if (sphere.level >= minLevel)
            chosen.push_back(sphere);
    return chosen;
}

void TestLeaf::AppendBoundingSpheres(std::vector<ZEP::BoundingSphere>& list, bool visibleOnly,
                                     double minLevel) {
    for (const ZEP::BoundingSphere& sphere : GetBoundingSpheres(visibleOnly, minLevel))
        list.push_back(sphere);
}

void TestLeaf::SetBoundingSphereLevel(double level) {
    for (ZEP::BoundingSphere& sphere : spheres)
        sphere.level = level;
}

DrawnFolder::DrawnFolder(KivFolder* owner, const char* name)
    : KivFolder(owner, ACollectedStr::Collect(name), DeclaredSpec()) {}

// With a null owner the caller must hold the result, as ModelScene does in a unique_ptr.
KivFolder* MakeFolder(KivFolder* owner, const char* name) {
    return new KivFolder(owner, ACollectedStr::Collect(name), DeclaredSpec());
}

} // namespace zeptest
