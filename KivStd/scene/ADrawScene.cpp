#include "KivStd/scene/ADrawScene.h"

#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivSceneHost.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "KivStd/values/CollectMembersOfClass.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangApp.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kFar = 1e10;

// Makes the drawings put off in place below the root (CollectDrawObjects makes them).
void MakeDrawingsPutOff(KivObject* root) {
    if (root == nullptr || !root->IsFolder())
        return;
    std::vector<KivDrawObject*> drawings;
    CollectDrawObjects(*static_cast<const KivFolder*>(root), drawings);
}

const KivMainFolder* LoadedMainFolder() {
    KivlangApp* app = KivlangApp::GetApp();
    return app != nullptr ? &app->GetMainFolder() : nullptr;
}

} // namespace

bool ADrawScene::IsCurrentModelScene() const {
    const KivMainFolder* main = LoadedMainFolder();
    return !m_modelName.empty() && main != nullptr && m_modelName == main->GetMainFilePath();
}

void ADrawScene::Collect() {
    if (m_root == nullptr)
        return;
    m_drawObjects.clear();
    if (KivDrawObject* drawing = KivDrawObject::DynamicCast(m_root))
        m_drawObjects.push_back(drawing);
    bool putOff = false;
    if (m_root->IsFolder()) {
        putOff = CollectDrawObjectsMade(*static_cast<const KivFolder*>(m_root), m_drawObjects);
    }
    m_steppedObjects.clear();
    for (KivDrawObject* drawing : m_drawObjects)
        if (drawing->StepsDrawingData())
            m_steppedObjects.push_back(drawing);
    // A list that leaves drawings put off in place counts as not collected: an update or the box
    // of the scene makes them and collects again (no drawing put off so steps: a default drawing
    // keeps no data of its own between steps).
    m_collected = !putOff;
}

void ADrawScene::Clear() {
    m_collected = false;
    m_drawObjects.clear();
    m_steppedObjects.clear();
}

void ADrawScene::Update() {
    if (m_root == nullptr)
        return;
    if (!m_collected) {
        MakeDrawingsPutOff(m_root);
        Collect();
    }
    // The styles first: the drawings that use them read their values next. Where other threads
    // read the tree (the desktop) the walk for them is spared while no style takes anything up:
    // telling such a style does nothing, and the walk would make every member still put off, which
    // the readers make when they first need them.
    if (m_root->IsFolder() &&
        (KivStyleDraw::AnyStyleListens() || !KivMainFolder::IsTreeReadByOtherThreadsAt(m_root))) {
        std::vector<KivStyleDraw*> styles;
        CollectMembersOfClass(*static_cast<const KivFolder*>(m_root), styles);
        for (KivStyleDraw* style : styles)
            style->NotifyStyleChanged();
    }
    for (KivDrawObject* drawing : m_drawObjects)
        drawing->UpdateGeometry();
}

void ADrawScene::ResetObjects() {
    for (KivDrawObject* drawing : m_drawObjects)
        drawing->FinishDrawingData();
}

void ADrawScene::StepObjects() {
    const KivMainFolder* main = LoadedMainFolder();
    if (main == nullptr || main->GetLoadState() != KivMainFolder::Loaded)
        return;
    for (KivDrawObject* drawing : m_steppedObjects)
        drawing->UpdateDrawingData();
}

bool ADrawScene::GetBoundingBox(Point& max, Point& min) {
    max = {-kFar, -kFar, -kFar};
    min = {kFar, kFar, kFar};
    int visible = 0;
    for (KivDrawObject* drawing : m_drawObjects) {
        if (!drawing->IsVisibleSetOn())
            continue;
        ++visible;
        std::array<double, 3> low{};
        std::array<double, 3> high{};
        drawing->GetBoundingBox(low, high);
        const bool hasNaN = std::any_of(low.begin(), low.end(), [](double v) { return std::isnan(v); }) ||
                            std::any_of(high.begin(), high.end(), [](double v) { return std::isnan(v); });
        if (hasNaN)
            continue;
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], low[i]);
            max[i] = std::max(max[i], high[i]);
        }
    }
    if (visible > 0) {
        const double dx = std::max(std::fabs(max[0] - min[0]), 1e-9);
        const double dy = std::fabs(max[1] - min[1]);
        const double dz = std::fabs(max[2] - min[2]);
        if (std::max({dx, dy, dz}) >= 1e-8)
            return true;
    }
    GetSceneGraphBox(max, min);
    return true;
}

bool ADrawScene::GetSceneGraphBox(Point& max, Point& min) {
    KivSceneHost* host = KivSceneHost::Get();
    if (host == nullptr || !host->IsSceneBuilt() || &host->GetDrawScene() != this)
        return false;
    ZEP::ZEPContainer* container = host->GetSceneContainer();
    if (container == nullptr || container->GetRoot() == nullptr || !container->IsSceneBuilt())
        return false;
    const ZEP::BoundingBox box = container->GetRoot()->GetBoundingBox(true, 0.0);
    max = {box.max.x(), box.max.y(), box.max.z()};
    min = {box.min.x(), box.min.y(), box.min.z()};
    return true;
}
