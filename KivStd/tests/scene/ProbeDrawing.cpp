/*
 * The geometry, step, reset and style hooks each append one entry to a single call list, so a test
 * can compare the exact order in which a scene reached its drawings. The scene build looks at
 * "Fail" first, then lets KivDrawObject create the draw object and hangs a sphere on it.
 * ProbeModule bundles both classes, whose descriptors are defined at the end, outside the
 * namespace.
 */
#include "KivStd/tests/scene/ProbeDrawing.h"

#include "KivStd/scene/ZEPDrawObject.h"
#include "KivStd/tests/TestClassSupport.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/SystemMessages.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"

#include <ostream>
#include <stdexcept>

namespace scenetest {

std::vector<std::string>& ProbeCalls() {
    // The list lives as long as the process and callers get the list itself, not a copy: entries
    // stay until a caller clears them.
    static std::vector<std::string> calls;
    return calls;
}

namespace {

void Record(const char* hook, const KivObject& object) {
    // The name is copied into the entry, so the entry stays readable after the object is gone.
    ProbeCalls().push_back(std::string(hook) + " " + std::string(object.GetName().GetView()));
}

} // namespace

ProbeDrawing::ProbeDrawing(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)),
      m_lo(CreateMember<KivVec3>(this, "Lo", InitDemand::Optional, EvalMoment::Const)),
      m_hi(CreateMember<KivVec3>(this, "Hi", InitDemand::Optional, EvalMoment::Const)),
      m_fail(KivIntVar::CreateMember(this, "Fail", InitDemand::Optional, EvalMoment::Const)),
      m_quiet(KivIntVar::CreateMember(this, "Quiet", InitDemand::Optional, EvalMoment::Const)) {
    // Both members are optional in a model, so the zeros stand for one that leaves them out: the
    // scene build succeeds and the drawing has a step.
    m_fail->Data()[0] = 0;
    m_quiet->Data()[0] = 0;
}

bool ProbeDrawing::StepsDrawingData() const {
    // Not only 1 but any value other than 0 makes the probe quiet.
    return m_quiet->Data()[0] == 0;
}

void ProbeDrawing::UpdateGeometry() {
    Record("geometry", *this);
}

void ProbeDrawing::UpdateDrawingData() {
    Record("step", *this);
}

void ProbeDrawing::FinishDrawingData() {
    Record("reset", *this);
}

void ProbeDrawing::GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) {
    for (int i = 0; i < 3; ++i) {
        min[i] = m_lo->Data()[i];
        max[i] = m_hi->Data()[i];
    }
}

void ProbeDrawing::WriteVrml(std::ostream& out) {
    out << "# " << GetName().GetView() << "\n";
}

int ProbeDrawing::CountDrawables() const {
    // The 1 is the probe's own sphere; the folder adds what it counts itself.
    return 1 + KivFolder::CountSceneObjects();
}

ZEP::ZEPObject* ProbeDrawing::BuildSceneComposite(ZEP::ZEPContainer* container,
                                                  ZEP::ZEPCompositeObject* parent, bool part) {
    // Both failures are thrown before the base class builds, so a failing probe leaves no draw
    // object of its own behind. Values other than 1 and 2 build normally.
    if (m_fail->Data()[0] == 1)
        throw std::runtime_error("the probe's scene object failed");
    if (m_fail->Data()[0] == 2)
        throw ASystemMessages::AError_UnknownError(std::nullopt, "Probe",
                                                   "The probe refused its scene object.");
    // The cast is unchecked: it relies on the base class returning a ZEPDrawObject.
    auto* drawObject =
        static_cast<ZEP::ZEPDrawObject*>(KivDrawObject::BuildSceneComposite(container, parent, part));
    auto* sphere = new ZEP::ZEPPrimitiveSphere(container, drawObject, true);
    drawObject->SetPrimitive(sphere);
    drawObject->AddChild(sphere);
    drawObject->SetVisible(GetVisible().IsOn(), ZEP::CommonView, ZEP::FilterAll);
    return drawObject;
}

void ProbeStyle::NotifyStyleChanged() {
    Record("style", *this);
}

KivanoModule ProbeModule() {
    return testclass::Module<ProbeDrawing, ProbeStyle>("SceneProbes");
}

} // namespace scenetest

KIV_DEFINE_TEST_CLASS(scenetest::ProbeDrawing, "ProbeDrawing", KivDrawObject)
KIV_DEFINE_TEST_CLASS(scenetest::ProbeStyle, "ProbeStyle", KivStyleDraw)
