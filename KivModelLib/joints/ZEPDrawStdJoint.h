#pragma once
// ZEP::ZEPDrawStdJoint: the scene object of a standard joint's drawing (KivDrawStdJoint): one to
// three general-joint glyphs between the joint's two frames, chosen by the kind of joint:
//
//   universal           two glyphs on Axis1 and Axis2: cylinder rod and outer parts
//   prismatic           one on Axis: box rod, box outer parts, box centre
//   revolute            one on Axis: cylinder rod, outer parts and centre
//   trans-spherical     one on Axis: box rod, box outer parts, two-sphere centre
//   cylindrical         as revolute
//   spherical           one: the two-sphere centre only
//   other standard      three box rods, on the axes x, y and z
//
// The glyph sits at its second frame; its centre part follows its first frame. The glyphs of the
// prismatic, trans-spherical and cylindrical joints stretch their gaps to cover the current slide.
// The drawing's sizes are read at every update that rebuilds geometry, its colour at every update.
// A show or hide through the joints' class filter (4) reaches it.

#include "KivStd/scene/ZEPDrawObject.h"
#include "zep/primitives/ZEPGeneralJoint.h"

#include <memory>

class Kiv3DObject;
class KivDrawStdJoint;
class KivStdJoint;

namespace ZEP {

class ZEPDrawStdJoint : public ZEPDrawObject {
public:
    // Reads the joint's two frames (the first two of its RefFrames).
    ZEPDrawStdJoint(ZEPContainer* container, ZEPCompositeObject* parent, KivDrawStdJoint* drawJoint,
                    bool constructionFlag, bool part);
    ~ZEPDrawStdJoint() override;

    // The glyphs of the joint's kind, shown or hidden in every view; false (nothing built) for a
    // drawing outside a standard joint or a joint without two frames.
    virtual bool BuildGeometry(bool visible);
    // Sizes (with RebuildGeometry) and colour of the glyphs, then the drawing's update.
    void Update(bool rebuildGeometry, bool stateChanged, bool fullRedraw) override;
    bool MatchesFilter(int filter) const override;

    bool IsBuilt() const { return m_built; }
    ZEPGeneralJoint* GetGlyph(int index) const { return m_glyphs[index]; }
    KivStdJoint* GetJoint() const { return m_joint; }

    // A model frame as the glyphs read it.
    class FrameSource : public ZEPGlyphFrame {
    public:
        explicit FrameSource(const Kiv3DObject* frame) : m_frame(frame) {}
        Vec3d GetGlyphPosition() const override;
        EulerParameters GetGlyphOrientation() const override;
        const Kiv3DObject* GetFrame() const { return m_frame; }

    private:
        const Kiv3DObject* m_frame;
    };

private:
    class JointSource : public ZEPGlyphJoint {
    public:
        explicit JointSource(const KivObject* joint) : m_joint(joint) {}
        std::optional<double> GetGlyphSizeEstimate() const override;

    private:
        const KivObject* m_joint;
    };

    ZEPGeneralJoint* MakeGlyph(const FrameSource* first, const FrameSource* second, int axisIndex,
                               int rodKind, int outer1Kind, int outer2Kind, int centreKind);

    KivDrawStdJoint* m_drawJoint;
    KivStdJoint* m_joint;
    // Children of the composite, null until built.
    ZEPGeneralJoint* m_glyphs[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<FrameSource> m_frame1;
    std::unique_ptr<FrameSource> m_frame2;
    JointSource m_jointSource;
    // The frames in the order of the one-axis joints (swapped when Ref is not 0); null until built.
    const FrameSource* m_axisFrame1 = nullptr;
    const FrameSource* m_axisFrame2 = nullptr;
    bool m_built = false;
};

} // namespace ZEP
