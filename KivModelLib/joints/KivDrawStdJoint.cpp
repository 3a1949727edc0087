#include "KivModelLib/joints/KivDrawStdJoint.h"

#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"

namespace {

KivVar* Size(KivFolder* owner, const char* name) {
    return CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
}

} // namespace

KivDrawStdJoint::KivDrawStdJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)),
      m_rgb(CreateMember<KivRGB>(this, "RGB", InitDemand::Optional, EvalMoment::ModelSceneVar)),
      m_d(Size(this, "D")), m_l(Size(this, "L")), m_l1(Size(this, "L1")), m_l2(Size(this, "L2")),
      m_g1(Size(this, "G1")), m_g2(Size(this, "G2")) {
    for (int i = 0; i < 3; ++i)
        m_rgb->Data()[i] = 0.65;
}

double KivDrawStdJoint::GetD() const {
    return m_d->Data()[0];
}
double KivDrawStdJoint::GetL() const {
    return m_l->Data()[0];
}
double KivDrawStdJoint::GetL1() const {
    return m_l1->Data()[0];
}
double KivDrawStdJoint::GetL2() const {
    return m_l2->Data()[0];
}
double KivDrawStdJoint::GetG1() const {
    return m_g1->Data()[0];
}
double KivDrawStdJoint::GetG2() const {
    return m_g2->Data()[0];
}

std::array<double, 3> KivDrawStdJoint::GetRGB() const {
    return {m_rgb->Data()[0], m_rgb->Data()[1], m_rgb->Data()[2]};
}
