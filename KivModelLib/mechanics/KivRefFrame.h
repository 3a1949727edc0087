#pragma once
// Reference frames: a point with an orientation. A frame has a position r, a rotation matrix
// Axes (9 numbers row by row; its columns are the frame's axes in global coordinates, so local
// components s are A·s globally), linear velocity and acceleration, angular velocity and
// acceleration (all global), and the Euler parameters of Axes (scalar first). Every measure,
// force, joint and drawing of a model refers to frames.
//
//   KivFixedRefFrame       a frame at rest, placed by the model (Origin, Axes)
//   KivPositionedRefFrame  a frame whose r, rDot, rDDot are results (base of the two below)
//   KivMovingRefFrame      adds computed Axes, omega, omegaDot (its subclass is the segment)
//   KivRefNode             a frame rigidly attached to the frame that owns it, at sRel with the
//                          relative orientation ARel; nodes nest
//
// The frame's state lives in the data of its members where it has them (r of a positioned
// frame, Axes of a moving frame or node, Origin of a fixed frame), and otherwise in storage of
// the frame's own; every update writes straight into it.
//
// A rotation matrix given by the model is checked (CheckAxes): one that is not orthonormal
// within 1e-4 is used corrected, with "WARNING for <frame>: Non-orthogonal axes were adjusted."
// on KIVLANG; the member keeps the model's values.

#include "KivModelLib/mechanics/KivMechObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

class KivDrawRefFrame;
class KivDrawRefFrameNodes;
class KivMat33;
class KivVec3;

// Whether the switch `classSwitch` (or AllOnOff) of the System folder Drawing.DefaultVisibility
// of the global root is On: default drawings of model objects without drawings of their own are
// then shown.
bool IsDefaultVisibilityOn(const char* classSwitch);

class KivRefFrame : public KivMechObject {
    KIV_RUNTIME_CLASS(KivRefFrame)
    KivRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    static KivRefFrame* DynamicCast(KivObject* object);
    // A frame computes after its dependencies (a node before them, see KivRefNode).
    KivMechUpdateTiming GetUpdateTiming(int kind) const override;

    // --- The frame's state --------------------------------------------------------------------------

    // Live data: 3 numbers, 9 numbers row by row, and the 4 Euler parameters last computed
    // ((1, 0, 0, 0) before any). Final: whoever holds a frame reads them without its class table.
    const double* GetPosition() const final { return m_rData; }
    const double* GetAxes() const final { return m_axesData; }
    const double* GetEulerParameters() const final { return m_currentEuler; }
    const double* GetVelocity() const { return m_rDotData; }
    const double* GetAcceleration() const { return m_rDDotData; }
    const double* GetOmega() const { return m_omegaData; }
    const double* GetOmegaDot() const { return m_omegaDotData; }
    // The frame's own Euler parameters (those nodes attached to it start from).
    const double* GetEulerData() const { return m_ownEuler; }
    // The first of the two cache lines that every read of the frame's position state starts on:
    // where the state lies, then (once the configuration has moved it into the frame) its position
    // and Euler parameters. For a walk that asks for a frame's lines ahead of its computation.
    const void* GetStateLine() const { return &m_rData; }
    // Computes the Euler parameters of the rotation matrix and answers them from now on.
    void UpdateEulerParameters() override;

    KivRefFrame* GetRefFrame() override { return this; }
    // The frame the object moves with: itself here; a node's nearest enclosing frame that is
    // not a node.
    virtual KivRefFrame* GetRigidBody() { return this; }
    // The frame a node is attached to; none here.
    virtual KivRefFrame* GetParentFrame() { return nullptr; }

    // Clears the stamps; a configured frame then recomputes its own state without touching its
    // dependencies (propagation off for the span).
    void ClearUpdateStamps() override;

    // The frame's own drawings: its axes ("viewRefFrame") and its nodes ("viewNodes"), both
    // hidden unless switched on. A console load never draws: each is made when first needed, in
    // its place among the members (see KivFolder::PutOffMemberInPlace), in the slots below;
    // classes derived from the frame put off their members in the slots after them.
    static constexpr unsigned kViewRefFrameSlot = 0;
    static constexpr unsigned kViewNodesSlot = 1;
    KivDrawRefFrame& GetViewRefFrame() const {
        MakeMemberInPlace(kViewRefFrameSlot);
        return *m_viewRefFrame;
    }
    KivDrawRefFrameNodes& GetViewNodes() const {
        MakeMemberInPlace(kViewNodesSlot);
        return *m_viewNodes;
    }
    // Adds viewRefFrame and viewNodes.
    void AddDrawObjects(KivDrawObjectSet& drawObjects) override;

protected:
    // Shows viewRefFrame when the frame has no drawing of the model's own, the model does not
    // set its Visible, and the default visibility of frames is On; then runs the mechanical
    // object's configuration. Subclasses bind their members to the frame's storage first.
    void ConfigureHook() override;

    // The settings that the classes of the frame give its drawings when they are made: hidden,
    // made by the frame for itself, and here the grey of the frame's axes. A class that sets
    // more adds its own after those of its base.
    virtual void SetUpViewRefFrame(KivDrawRefFrame& view) const;
    virtual void SetUpViewNodes(KivDrawRefFrameNodes& nodes) const;
    // The drawings that the constructor made (null while put off): a derived class's constructor
    // gives them its own settings.
    KivDrawRefFrame* GetViewRefFrameMade() const { return m_viewRefFrame; }
    KivDrawRefFrameNodes* GetViewNodesMade() const { return m_viewNodes; }
    std::size_t MakeMemberPutOffInPlace(unsigned slot) override;
    std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const override;

    // --- What the frame's state is stored in ----------------------------------------------------------
    // The frame's own storage of its state holds the parts that no member holds, and the elements of
    // the state members, which the configuration moves here (r, rDot, rDDot, Axes, omega,
    // omegaDot), so that what a step computes for the frame lies together in the object, on five
    // cache lines:
    //   1  where the position state and the angular velocity and acceleration lie, and room for a
    //      few numbers of a derived class read with them (a node's sRel, a segment's angular
    //      velocity in its own axes);
    //   2, 3  the position state (r, the Euler parameters, the axes);
    //   4  the linear velocity and acceleration, and where they lie;
    //   5  the angular velocity and acceleration, and room for two numbers of a derived class (a
    //      segment's energies, recorded with the rest).
    // A row of outputs that records r, Axes, rDot and rDDot (what a node's outputs hold) reads three
    // lines, one that records a segment's motion and energies four. The Euler parameters always lie
    // here: a frame computes or takes them itself.
    alignas(64) double* m_rData;
    double* m_axesData;
    const double* m_currentEuler;
    double* m_omegaData;
    double* m_omegaDotData;
    double m_ownRoom[3] = {0, 0, 0};

    double m_ownR[3] = {0, 0, 0};
    double m_ownEuler[4] = {1, 0, 0, 0};
    double m_ownAxes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    double m_ownRDot[3] = {0, 0, 0};
    double m_ownRDDot[3] = {0, 0, 0};
    double* m_rDotData;
    double* m_rDDotData;

    double m_ownOmega[3] = {0, 0, 0};
    double m_ownOmegaDot[3] = {0, 0, 0};
    double m_ownExtra[2] = {0, 0};

private:
    double m_eulerCache[4] = {1, 0, 0, 0};
    // Puts both drawings off, or makes them; in the constructor.
    void MakeOrPutOffViews();
    KivDrawRefFrame* MakeViewRefFrame();
    KivDrawRefFrameNodes* MakeViewNodes();

    KivDrawRefFrame* m_viewRefFrame = nullptr;
    KivDrawRefFrameNodes* m_viewNodes = nullptr;
    // For drawings put off: the place of viewRefFrame among the members and among the
    // configuration folders (viewNodes follows it in both), and whether the configuration showed
    // viewRefFrame (the default visibility of frames).
    std::uint32_t m_viewsRegistryPlace = UINT32_MAX;
    std::uint16_t m_viewsPlace = 0;
    bool m_viewShownWhenMade = false;
};

class KivFixedRefFrame : public KivRefFrame {
    KIV_RUNTIME_CLASS(KivFixedRefFrame)
    KIV_MECH_STAMP_ONLY_KINDS(KivFixedRefFrame)
    KIV_MECH_BASE_MOMENT_HOOK(KivFixedRefFrame)
    KivFixedRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVec3& GetOrigin() const { return *m_origin; }
    KivMat33& GetAxesMember() const { return *m_axes; }

    // Takes Origin, and Axes checked (corrected when not orthonormal) with its Euler parameters.
    void CountDesignUpdate() override;

private:
    KivVec3* m_origin;
    KivMat33* m_axes;
};

class KivPositionedRefFrame : public KivRefFrame {
    KIV_RUNTIME_CLASS(KivPositionedRefFrame)
    KIV_MECH_STAMP_ONLY_KINDS(KivPositionedRefFrame)
    KIV_MECH_BASE_MOMENT_HOOK(KivPositionedRefFrame)
    KivPositionedRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVec3& GetR() const { return *m_r; }
    KivVec3& GetRDot() const { return *m_rDot; }
    KivVec3& GetRDDot() const { return *m_rDDot; }

protected:
    void ConfigureHook() override;

private:
    KivVec3* m_r;
    KivVec3* m_rDot;
    KivVec3* m_rDDot;
};

class KivMovingRefFrame : public KivPositionedRefFrame {
    KIV_RUNTIME_CLASS(KivMovingRefFrame)
    KIV_MECH_STAMP_ONLY_KINDS(KivMovingRefFrame)
    KIV_MECH_BASE_MOMENT_HOOK(KivMovingRefFrame)
    KivMovingRefFrame(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivMat33& GetAxesMember() const { return *m_axes; }
    KivVec3& GetOmegaMember() const { return *m_omega; }
    KivVec3& GetOmegaDotMember() const { return *m_omegaDot; }

protected:
    void ConfigureHook() override;

private:
    KivMat33* m_axes;
    KivVec3* m_omega;
    KivVec3* m_omegaDot;
};

class KivRefNode : public KivPositionedRefFrame {
    KIV_RUNTIME_CLASS(KivRefNode)
    KIV_MECH_STAMP_ONLY_KINDS(KivRefNode)
    KIV_MECH_BASE_MOMENT_HOOK(KivRefNode)
    KivRefNode(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    // A node belongs to a reference frame (KivRefFrame or derived); every node shares the rule.
    const AAcceptedOwners* GetClassAcceptedOwners() const override;

    KivVec3& GetSRel() const { return *m_sRel; }
    KivMat33& GetARel() const { return *m_aRel; }
    KivMat33& GetAxesMember() const { return *m_axes; }
    // The ARel the node uses (checked and corrected) and its Euler parameters.
    const double* GetARelAxes() const { return m_aRelAxes; }
    const double* GetARelEuler() const { return m_aRelEuler; }

    std::array<double, 3> GetDrawPosition() const override;
    std::array<double, 4> GetDrawRotation() const override;
    double GetDrawSize() const override;

    // Binds the node to its owner frame (refusing an owner that is not a frame) and lists the
    // owner among the referenced objects.
    void CountUpdate() override;
    // Takes ARel checked (corrected when not orthonormal) with its Euler parameters.
    void CountDesignUpdate() override;

    // The node's state from its parent's, which must be current; then the base update, which
    // refreshes the node's own dependencies (nested nodes).
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // Before its dependencies in position, velocity and acceleration.
    KivMechUpdateTiming GetUpdateTiming(int kind) const override;
    // The two lines that every pass reads of the node itself.
    const void* GetUpdateHint(int kind) const override { return kind < 3 ? &m_parentFrame : nullptr; }

    KivRefFrame* GetRigidBody() override { return m_rigidBody; }
    KivRefFrame* GetParentFrame() override { return m_parentFrame; }
    std::array<double, 3> GetDefaultRGB() const;

protected:
    void ConfigureHook() override;
    // The blue of nodes, and the axes drawn at a tenth of the screen scale.
    void SetUpViewRefFrame(KivDrawRefFrame& view) const override;
    void SetUpViewNodes(KivDrawRefFrameNodes& nodes) const override;

private:
    // The settings of the node's class alone, for SetUpViewRefFrame and SetUpViewNodes and the
    // constructor.
    static void SetUpNodeViewRefFrame(KivDrawRefFrame& view);
    static void SetUpNodeViewNodes(KivDrawRefFrameNodes& nodes);
    // Notes where sRel's numbers lie and whether ARel turns the node, for the position pass.
    void NoteOffsetPlaces();

    // --- What the node is --------------------------------------------------------------------------
    // Before the lines below, whose boundary these fill up to: a node then takes 1,024 bytes.
    KivVec3* m_sRel;
    KivMat33* m_aRel;
    KivMat33* m_axes;
    KivRefFrame* m_rigidBody = nullptr;
    double m_aRelAxes[9] = {};

    // --- What every pass reads and writes, together on one cache line -----------------------------------
    // All that the passes read and write of the node itself besides the lines of its frame state
    // (where the configuration moves the numbers of sRel too, in the room of the first). The next
    // line is read only by the position pass of a node whose sRel lies elsewhere or that turns
    // against its parent.
    alignas(64) KivRefFrame* m_parentFrame = nullptr;
    // The node's offset from the parent in global axes, which the velocity and the acceleration
    // passes reuse, and the parent's angular velocity across it twice, ω × (ω × s), made by the
    // velocity pass for the acceleration passes that follow it (a step runs two).
    double m_sGlobal[3] = {};
    double m_omegaOmegaS[3] = {};
    // Whether sRel's numbers lie in the frame's room (m_sRelData there), and whether ARel turns the
    // node against its parent (its first Euler parameter is not 1).
    bool m_sRelInRoom = false;
    bool m_turned = true;

    const double* m_sRelData = nullptr;
    double m_aRelEuler[4] = {};
};

// Checks a rotation matrix given for `frame` (9 numbers row by row): when it is not
// orthonormal within 1e-4 it is corrected in place, "WARNING for <complete name>:
// Non-orthogonal axes were adjusted." goes to KIVLANG at WARNING, and it is orthonormalised to
// 1e-9. Answers the number of elements changed.
int CheckAxes(const KivObject& frame, double axes[9]);

// Brings a frame that may be a node inside nodes to its current position: UpdatePos of the
// outermost node of the chain first, down to the frame.
void UpdateNodeChainPos(KivRefFrame& frame);

// The rotation matrix (row by row) of unit Euler parameters. Inline: a segment's position setter
// and a node's update make their axes with it at every step.
inline void AxesFromEulerParameters(const double e[4], double a[9]) {
    const double e0 = e[0], e1 = e[1], e2 = e[2], e3 = e[3];
    a[0] = 2 * (e0 * e0 + e1 * e1 - 0.5);
    a[1] = 2 * (e1 * e2 - e0 * e3);
    a[2] = 2 * (e1 * e3 + e0 * e2);
    a[3] = 2 * (e1 * e2 + e0 * e3);
    a[4] = 2 * (e0 * e0 + e2 * e2 - 0.5);
    a[5] = 2 * (e2 * e3 - e0 * e1);
    a[6] = 2 * (e1 * e3 - e0 * e2);
    a[7] = 2 * (e2 * e3 + e0 * e1);
    a[8] = 2 * (e0 * e0 + e3 * e3 - 0.5);
}
// The Hamilton product p ⊗ q of two sets of Euler parameters.
void MultiplyEulerParameters(const double p[4], const double q[4], double out[4]);
