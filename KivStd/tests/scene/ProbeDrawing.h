#pragma once
// Test drawings for the application's scene: ProbeDrawing, a drawing drawn by a sphere whose
// hooks write what they were asked into a call log, whose box is its members "Lo" and "Hi" and
// whose VRML form is one comment line with its name; with "Fail" 1 its scene build throws a plain
// exception, with 2 a Kivano message; with "Quiet" 1 it says it has no step. ProbeStyle: a drawing style
// whose update hook writes into the same log. Start Kivano with ProbeModule().

#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/styles/KivStyleDraw.h"
#include "Kivlang/KivanoStartup.h"

#include <string>
#include <vector>

class KivIntVar;
class KivVec3;

namespace scenetest {

// What the probes were asked, in order: "<hook> <name>".
std::vector<std::string>& ProbeCalls();

class ProbeDrawing : public KivDrawObject {
    KIV_RUNTIME_CLASS(ProbeDrawing)
    ProbeDrawing(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    void UpdateGeometry() override;
    void UpdateDrawingData() override;
    // A probe with "Quiet" 1 says it has no step (its UpdateDrawingData still records a call, so
    // that a scene that steps it all the same is seen).
    bool StepsDrawingData() const override;
    void FinishDrawingData() override;
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    void WriteVrml(std::ostream& out) override;
    int CountDrawables() const override;
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;

private:
    KivVec3* m_lo;
    KivVec3* m_hi;
    KivIntVar* m_fail;
    KivIntVar* m_quiet;
};

class ProbeStyle : public KivStyleDraw {
    KIV_RUNTIME_CLASS(ProbeStyle)
    using KivStyleDraw::KivStyleDraw;
    void NotifyStyleChanged() override;

private:
    StyleChangeListener m_listening;
};

KivanoModule ProbeModule();

} // namespace scenetest
