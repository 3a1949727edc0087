#include "KivModelLib/mechanics/KivDrawNode.h"

#include "Kivlang/KivFloat.h"

KivDrawNode::KivDrawNode(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObjectRigidFormatted(owner, name, std::move(spec)) {
    for (int i = 0; i < 3; ++i)
        GetScaleXYZ().Data()[i] = 0.025;
    GetFace().GetMemberSpec().SetInitDemand(InitDemand::Denied);
}

int KivDrawNode::CountDrawables() const {
    return 1 + KivFolder::CountSceneObjects();
}

const double* KivDrawNode::GetEulerParameters() const {
    const Kiv3DObject* frame = GetDrawOwner();
    return frame != nullptr ? frame->GetEulerParameters() : nullptr;
}
