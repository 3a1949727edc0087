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
//
// Most joints of a model keep their glyphs hidden, so a drawing hidden when its scene is built
// puts its glyphs off: it keeps the model's changes to its common view in a short list and builds
// the glyphs, then replays the list on them, when anything needs them: its first show, a change in
// another view (the user's), a selection, a box that counts hidden drawings, or an export. The
// glyphs then stand as if built with the scene.

#include "KivStd/scene/ZEPDrawObject.h"
#include "zep/primitives/ZEPGeneralJoint.h"

#include <memory>
#include <vector>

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

    // Leaves the glyphs unbuilt until something needs them (see above); instead of BuildGeometry,
    // for a drawing hidden in every view.
    void PutOffGeometry();
    // Builds the glyphs put off, as BuildGeometry(true) followed by the calls they missed, places
    // them and asks the container for a geometry rebuild; nothing when none are put off.
    void BuildGeometryPutOff();
    bool IsGeometryPutOff() const { return m_geometryPutOff; }

    // The calls that reach the glyphs: kept while the glyphs are put off when they touch only the
    // common view, else building the glyphs first.
    bool OnFirstShow() override;
    void SetVisible(bool visible, int view, int filter) override;
    void SetOpacity(double opacity, int view, int filter) override;
    void SetColor(const Vec3d& colour, double highlight, int view) override;
    void SetMaterial(const MaterialBlock& block, int view, int filter) override;
    void SetWireframe(bool wireframe, int view) override;
    void SetSelected(bool selected, int view) override;
    void AdoptViewRecords(const ViewRecordMap& records, int view) override;
    void SetMarked(bool marked) override;
    std::vector<BoundingSphere> GetBoundingSpheres(bool visibleOnly, double minLevel) override;
    void AppendBoundingSpheres(std::vector<BoundingSphere>& spheres, bool visibleOnly,
                               double minLevel) override;
    void WriteVrml(std::ostream& out) override;
    void WriteX3d(std::ostream& out) override;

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
    // The drawing's sizes on the glyphs (the first one's gaps stretched over a slide).
    void SizeGlyphs();

    // A call of the common view that the glyphs missed while put off, as the composite passes
    // it on to its children.
    struct MissedCall {
        enum Kind { Visible, Opacity, Colour, Material, Wireframe } kind;
        bool flag = false;
        int filter = FilterAll;
        double number = 0.0;
        Vec3d colour{0.0, 0.0, 0.0};
        MaterialBlock block{};
    };
    // Keeps the call for the glyphs put off; false (the glyphs built now) when the list is full.
    bool KeepMissed(const MissedCall& call);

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
    bool m_geometryPutOff = false;
    std::vector<MissedCall> m_missed;
};

} // namespace ZEP
