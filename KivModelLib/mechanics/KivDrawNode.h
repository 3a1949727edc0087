#pragma once
// The drawings of nodes: a small ball at a node (KivDrawNode), or at every node of the frame it
// is declared in (KivDrawNodes). Their scene objects (ZEPDrawNode.h) draw the balls.

#include "KivStd/scene/KivDrawObjectRigidFormatted.h"

#include <vector>

class KivRefFrame;

class KivDrawNode : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(KivDrawNode)
    // "ScaleXYZ" (0.025, 0.025, 0.025), "Face" Denied.
    KivDrawNode(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // 1 plus the member folders.
    int CountDrawables() const override;
    bool DrawsAnything() const override { return true; }
    // The frame the drawing belongs to gives the orientation.
    const double* GetEulerParameters() const override;
    // Widens the box by the drawing's position plus and minus ScaleXYZ.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The ellipsoid, built at once; its opacity; hidden unless Visible is On.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
};

class KivDrawNodes : public KivDrawNode {
    KIV_RUNTIME_CLASS(KivDrawNodes)
    using KivDrawNode::KivDrawNode;

    // The drawing's frame, then the frames among the owner's members, in member order.
    void UpdateDrawing() override;
    // Widens the box by every frame's position plus and minus ScaleXYZ.
    void GetBoundingBox(std::array<double, 3>& min, std::array<double, 3>& max) override;
    // The ellipsoid at the owner and a ball at each frame among its members that has a position.
    ZEP::ZEPObject* BuildSceneComposite(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent,
                                        bool part) override;
    const std::vector<KivRefFrame*>& GetFrames() const { return m_frames; }

private:
    std::vector<KivRefFrame*> m_frames;
};
