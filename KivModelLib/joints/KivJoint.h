#pragma once
// Joints: a joint connects two reference frames and splits their six relative degrees of freedom
// into joint coordinates (the free ones, the joint's own components, "Pos") and constraint rows
// (the fixed ones, the rows of its kinematic constraint "Constraints"). Both are taken from two
// inner measures: "Linear", the position of the second frame relative to the first, and
// "Orientation", their relative orientation.
//
//   KivRevoluteJoint Hinge = {
//     Axis = z;
//     KivRefFrame &Pivot = Main.Ground.Pivot;
//     KivRefFrame &Top = Main.Rod.Top;
//   };
//
// Splits (a: the joint's Axis, o1 < o2: the other two axes; Lk, Ok: component k of Linear and
// Orientation):
//
//   class                   Orientation              coordinates       Constraints rows
//   KivStdJoint             RotAxesAngles z, y, x    none              L0 L1 L2 O0 O1 O2
//   KivSphericalJoint       RotVector                O0 O1 O2          L0 L1 L2
//   KivTransSphericalJoint  RotVector                La O0 O1 O2       Lo1 Lo2
//   KivCylindricalJoint     PlanarAngles about a     La O0             Lo1 Lo2 O1 O2
//   KivRevoluteJoint        PlanarAngles about a     O0                L0 L1 L2 O1 O2
//   KivPrismaticJoint       PlanarAngles about a     La                Lo1 Lo2 O0 O1 O2
//   KivUniversalJoint       RotAxesAngles Axis1,     O0 O2             L0 L1 L2 O1
//                           third axis, Axis2
//
// A joint's drawing "viewJoint" is hidden unless the default visibility (AllOnOff or
// KivJointOnOff) shows it and the joint holds no drawing of its own; its sizes default to
// fractions of the joint's draw size, taken from the sizes of its two frames.

#include "KivModelLib/mechanics/KivKinMeasureOrg.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

class KivDrawStdJoint;
class KivEnumState;
class KivIntVar;
class KivKinEq;
class KivKinLinear;
class KivKinRotational;
class KivRefFrameAxis;

// The base of every joint: an organiser whose components it chooses itself, with its kinematic
// constraint "Constraints".
class KivJoint : public KivKinMeasureOrg {
    KIV_RUNTIME_CLASS(KivJoint)
    KivJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivJoint() override;

    KivKinEq& GetConstraints() const { return *m_constraints; }

    // Nothing: a joint fills its component table and that of "Constraints" itself.
    void EvaluateKinMeasureArr() override {}

private:
    KivKinEq* m_constraints;
};

// Two frames joined rigidly (no coordinates), and the base of the standard joints.
class KivStdJoint : public KivJoint {
    KIV_RUNTIME_CLASS(KivStdJoint)
    KivStdJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivStdJoint() override;

    KivKinLinear& GetLinear() const { return *m_linear; }
    KivKinRotational& GetOrientation() const { return *m_orientation; }
    // The joint's drawing, made when first needed, as the measure's drawing is, in the slot after
    // its.
    static constexpr unsigned kViewJointSlot = kViewKinMeasureSlot + 1;
    KivDrawStdJoint& GetViewJoint() const {
        MakeMemberInPlace(kViewJointSlot);
        return *m_viewJoint;
    }

    // The measure's drawings, then viewJoint.
    void AddDrawObjects(KivDrawObjectSet& drawObjects) override;
    // From the draw sizes s1, s2 of the two frames: 0.18 when both are 0, the smaller of 0.18 and
    // the larger when one is 0, else the smaller.
    double GetDrawSize() const override;
    // The sizes of viewJoint the model leaves undefined: D 0.12·s, L, L1 and L2 0.24·s, G1 and G2
    // 0.04·s, with s the joint's draw size.
    void SetDrawDefaults() override;

    // A component (measure, index) of the tables below.
    using Component = std::pair<KivKinMeasureBase*, int>;

protected:
    // References to Linear and Orientation in Constraints and to the two frames in both
    // measures, the default visibility of viewJoint, then the organiser's configuration.
    void ConfigureHook() override;
    std::size_t MakeMemberPutOffInPlace(unsigned slot) override;
    std::string_view GetNameOfMemberPutOffInPlace(unsigned slot) const override;

    // The joint's coordinates and the rows of Constraints.
    void SetSplit(std::initializer_list<Component> coordinates, std::initializer_list<Component> rows);
    // Linear's Ref: 1.0 when `ref` is not 0, else 0.0.
    void SetLinearRef(int ref);
    // The axis constant x, y or z of index 0, 1 or 2; null without a global root.
    static KivEnumState* AxisState(int axis);
    // The rotation type constant of the index; null without a global root.
    static KivEnumState* RotationTypeState(int type);
    // The Linear components other than `axis`, ascending.
    std::pair<Component, Component> OtherLinear(int axis) const;

private:
    // viewJoint made now, or put off in its place (null then); in the constructor.
    KivDrawStdJoint* MakeOrPutOffViewJoint();
    // viewJoint with the settings the joint gave it meanwhile.
    KivDrawStdJoint* MakeViewJoint();

    KivKinLinear* m_linear;
    KivKinRotational* m_orientation;
    // For viewJoint put off (declared before it, being set while it is): its place among the
    // configuration folders and among the members, whether the configuration showed it (the
    // default visibility of joints) and whether the application set its default sizes
    // (SetDrawDefaults; they are set again when it is made).
    std::uint32_t m_viewJointRegistryPlace = UINT32_MAX;
    std::uint16_t m_viewJointPlace = 0;
    bool m_viewJointShownWhenMade = false;
    bool m_viewJointSizesDue = false;
    KivDrawStdJoint* m_viewJoint;
};

// Two frames with a common origin: the relative rotation vector is free.
class KivSphericalJoint : public KivStdJoint {
    KIV_RUNTIME_CLASS(KivSphericalJoint)
    KIV_MECH_STAMP_ONLY_KINDS(KivSphericalJoint)
    KIV_MECH_BASE_MOMENT_HOOK(KivSphericalJoint)
    KivSphericalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivSphericalJoint() override;
};

// A spherical joint that also slides along Axis of the first frame (or of the frame Ref picks).
class KivTransSphericalJoint : public KivSphericalJoint {
    KIV_RUNTIME_CLASS(KivTransSphericalJoint)
    KIV_MECH_STAMP_ONLY_KINDS(KivTransSphericalJoint)
    KIV_MECH_BASE_MOMENT_HOOK(KivTransSphericalJoint)
    KivTransSphericalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivTransSphericalJoint() override;

    KivRefFrameAxis& GetAxis() const { return *m_axis; }
    KivIntVar& GetRef() const { return *m_ref; }

    // Linear's Ref, then the split: La, O0, O1, O2 free, the other two Linear components fixed.
    void EvaluateKinMeasureArr() override;

protected:
    void ConfigureHook() override;

private:
    KivRefFrameAxis* m_axis;
    KivIntVar* m_ref;
};

// Two frames sharing the line Axis: the translation along it and the rotation about it are
// free. The revolute joint fixes the translation, the prismatic joint the rotation.
class KivCylindricalJoint : public KivStdJoint {
    KIV_RUNTIME_CLASS(KivCylindricalJoint)
    KIV_MECH_STAMP_ONLY_KINDS(KivCylindricalJoint)
    KIV_MECH_BASE_MOMENT_HOOK(KivCylindricalJoint)
    KivCylindricalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivCylindricalJoint() override;

    KivRefFrameAxis& GetAxis() const { return *m_axis; }
    KivIntVar& GetRef() const { return *m_ref; }

    // Linear's Ref and Orientation's Axis1, then the split of the free translation and rotation.
    void EvaluateKinMeasureArr() override;

protected:
    void ConfigureHook() override;

    // Whether the translation along Axis and the rotation about it are coordinates.
    bool transFree = true;
    bool rotFree = true;

private:
    KivRefFrameAxis* m_axis;
    KivIntVar* m_ref;
};

// A hinge about Axis: one coordinate, the angle.
class KivRevoluteJoint : public KivCylindricalJoint {
    KIV_RUNTIME_CLASS(KivRevoluteJoint)
    KIV_MECH_STAMP_ONLY_KINDS(KivRevoluteJoint)
    KIV_MECH_BASE_MOMENT_HOOK(KivRevoluteJoint)
    KivRevoluteJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivRevoluteJoint() override;
};

// A slider along Axis: one coordinate, the translation.
class KivPrismaticJoint : public KivCylindricalJoint {
    KIV_RUNTIME_CLASS(KivPrismaticJoint)
    KIV_MECH_STAMP_ONLY_KINDS(KivPrismaticJoint)
    KIV_MECH_BASE_MOMENT_HOOK(KivPrismaticJoint)
    KivPrismaticJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivPrismaticJoint() override;
};

// Two frames with a common origin turning about Axis1 of the first and Axis2 of the second: the
// first and third angles of the sequence Axis1, the third axis, Axis2 are free.
class KivUniversalJoint : public KivStdJoint {
    KIV_RUNTIME_CLASS(KivUniversalJoint)
    KIV_MECH_STAMP_ONLY_KINDS(KivUniversalJoint)
    KIV_MECH_BASE_MOMENT_HOOK(KivUniversalJoint)
    KivUniversalJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivUniversalJoint() override;

    KivRefFrameAxis& GetAxis1() const { return *m_axis1; }
    KivRefFrameAxis& GetAxis2() const { return *m_axis2; }

    // Orientation's axes Axis1, the third axis, Axis2; then the split.
    void EvaluateKinMeasureArr() override;

protected:
    void ConfigureHook() override;

private:
    KivRefFrameAxis* m_axis1;
    KivRefFrameAxis* m_axis2;
};
