#pragma once
// The drawings of nodes: a small ball at a node (KivDrawNode), or at every node of the frame it
// is declared in (KivDrawNodes). In a scene they are mirrored by the formatted drawings' scene
// object (visibility, opacity, colour); the ones that draw the balls come with the model view.
// Here they hold their settings.

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

class KivDrawNode : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(KivDrawNode)
    // "ScaleXYZ" (0.025, 0.025, 0.025), "Face" Denied.
    KivDrawNode(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // 1 plus the member folders.
    int CountDrawables() const override;
    // The frame the drawing belongs to gives the orientation.
    const double* GetEulerParameters() const override;
};

class KivDrawNodes : public KivDrawNode {
    KIV_RUNTIME_CLASS(KivDrawNodes)
    using KivDrawNode::KivDrawNode;
};
