/*
 * Implements the overloads behind the cross product and the 3×3 rotation matrices. The
 * constructors at the end create the overloads; each overload declares its arguments and holds one
 * return object, which Evaluate fills in place and hands back, so the next call of the same
 * overload overwrites the earlier result. The geometry itself is left to CrossProduct,
 * RotationAboutAxis and RotationFromPoints. An unknown axis or points that define no frame raise a
 * fatal error instead of giving a matrix.
 */
#include "KivStd/functions/KivFun3D.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/functions/KivMonoFunElemOprBase.h"
#include "KivStd/functions/RotationMatrices.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/ObjectMessages.h"

#include <optional>

namespace {

// "FloatFloatFunction" of "cross": two real 3-vectors, their cross product.
class KivMonoFunCross_Arg2 : public KivMonoFunElemOprBaseArg2<KivFloat, KivVec3, KivVec3> {
public:
    using KivMonoFunArg2::KivMonoFunArg2;

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // The check comes first because CrossProduct receives bare pointers, which carry no
        // length.
        CheckArgumentDimensions(*m_return, function, call, arguments, false);
        const auto& a = static_cast<const AFloatData&>(*arguments[0]);
        const auto& b = static_cast<const AFloatData&>(*arguments[1]);
        CrossProduct(&a[0], &b[0], &m_return->Data()[0]);
        return m_return;
    }
};

// The overloads of "RotMat": the result "Return", a 3×3 real matrix.
class KivMonoFunRotMatBase : public KivMonoFunction {
public:
    KivMonoFunRotMatBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivMat33>(EvalMoment::Const)) {}

    KivValue* GetReturnObject() override { return m_return; }

protected:
    // Gives the storage of the return object itself, so the rotation routines write the result
    // without a copy.
    double* Matrix() { return &m_return->Data()[0]; }

    KivMat33* m_return;
};

// The axis that an enumeration value names by one of the global constants x, y and z; none for
// another state or a value without one.
std::optional<RotationAxis> AxisOf(const AData& axis) {
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    if (global == nullptr || axis.GetCount() == 0)
        return std::nullopt;
    // Read only after the count test above, since an empty value has no element 0.
    const KivEnumState* state = static_cast<const AEnumData&>(axis)[0];
    const std::pair<const char*, RotationAxis> axes[] = {
        {"z", RotationAxis::Z}, {"y", RotationAxis::Y}, {"x", RotationAxis::X}};
    // Identity decides, not the name: a state that is merely called "x" but is not the global
    // constant does not match. The null test on the state matters because the lookup may find
    // nothing, and two nulls would otherwise compare equal and name an axis.
    for (const auto& [name, value] : axes)
        if (state != nullptr && global->FindMemberByName(ACollectedStr::Collect(name)) == state)
            return value;
    return std::nullopt;
}

// RotMat(angle, axis) with an angle of class AngleClass (KivFloatVar or KivIntVar).
template <typename AngleClass> class KivMonoFunRotMatXYZAxis : public KivMonoFunRotMatBase {
public:
    KivMonoFunRotMatXYZAxis(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunRotMatBase(owner, name, std::move(spec)) {
        // The order of creation fixes the positions that Evaluate reads: the angle is argument 0
        // and the axis argument 1.
        CreateArgument<AngleClass>("Angle");
        CreateArgument<KivEnum>("Axis");
    }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        // The cast to the data type of AngleClass is unchecked, so it must be the class that the
        // constructor declared for the argument. An integer angle is widened to double here.
        const double angle =
            static_cast<double>(static_cast<const typename AngleClass::DataType&>(*arguments[0])[0]);
        const std::optional<RotationAxis> axis = AxisOf(*arguments[1]);
        // The argument is declared as a plain KivEnum, so whether its state names an axis is
        // decided only at evaluation. The code below relies on RaiseFatal not returning, as it
        // dereferences the axis at once.
        if (!axis)
            RaiseFatal(KivErrorInObject_IncompleteCodedError(&function, "Wrong axis specification.",
                                                             AUsrIO::FatalError));
        RotationAboutAxis(angle, *axis, Matrix());
        return m_return;
    }
};

constexpr std::int32_t kVec3Sizes[] = {3, ADimensions::EndMarker};

// A point of RotMat(p1, p2, p3): a real 3-vector (KivVec3) or an integer one (KivInt of [3]).
template <typename P> void CreatePointArgument(KivMonoFunction& overload, const char* name) {
    const MemberSpec spec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal);
    // KivInt gets its size of 3 passed in and, being made with new, its runtime class set by hand.
    // KivVec3 goes through CreateMember without a size.
    if constexpr (std::is_same_v<P, KivInt>) {
        auto* point = new KivInt(overload.GetArgList(), ACollectedStr::Collect(name), spec, kVec3Sizes);
        point->SetRuntimeClass(KivInt::GetRuntimeClass());
    } else {
        CreateMember<P>(overload.GetArgList(), name, InitDemand::Denied, EvalMoment::Const);
    }
}

// P must be the class the argument was declared with, because the cast is unchecked. Integer and
// real points both end up as three doubles, so one routine serves every mix.
template <typename P> void ReadPoint(const AData& data, double* point) {
    const auto& elements = static_cast<const typename P::DataType&>(data);
    for (int i = 0; i < 3; ++i)
        point[i] = static_cast<double>(elements[i]);
}

// RotMat(p1, p2, p3) with points of the classes P1, P2 and P3.
template <typename P1, typename P2, typename P3> class KivMonoFunRotMat3Points : public KivMonoFunRotMatBase {
public:
    KivMonoFunRotMat3Points(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunRotMatBase(owner, name, std::move(spec)) {
        CreatePointArgument<P1>(*this, "Pnt1");
        CreatePointArgument<P2>(*this, "Pnt2");
        CreatePointArgument<P3>(*this, "Pnt3");
    }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        double p1[3], p2[3], p3[3];
        ReadPoint<P1>(*arguments[0], p1);
        ReadPoint<P2>(*arguments[1], p2);
        ReadPoint<P3>(*arguments[2], p3);
        // The matrix is returned only for None. Points 1 and 2 both at (1, 2, 3) give no x axis,
        // and the error then points at the second argument; (0, 0, 0), (1, 0, 0), (2, 0, 0) lie on
        // one line, and the error points at the third.
        switch (RotationFromPoints(p1, p2, p3, Matrix())) {
        case PointFrameProblem::None:
            return m_return;
        case PointFrameProblem::XAxisUndefined:
            RaiseFatal(AErrorInFunction_General(
                &function, call,
                "The second point coincides with the first or a point is not finite, so the x axis has no "
                "direction",
                2, arguments[1]));
        // Leaves the switch for the raise below it, so each path without a matrix ends in an
        // error.
        case PointFrameProblem::XYPlaneUndefined:
            break;
        }
        RaiseFatal(AErrorInFunction_General(&function, call,
                                            "The third point lies on the line through the first two or is "
                                            "not finite, so the x-y plane has no "
                                            "direction",
                                            3, arguments[2]));
    }
};

} // namespace

KivFunCross::KivFunCross(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunCross_Arg2>(this, "FloatFloatFunction");
}

KivFunRotMat::KivFunRotMat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    // One overload per angle class, since Evaluate reads the angle through a type fixed at compile
    // time.
    CreateOverload<KivMonoFunRotMatXYZAxis<KivFloatVar>>(this, "RotMatXYZFloat");
    CreateOverload<KivMonoFunRotMatXYZAxis<KivIntVar>>(this, "RotMatXYZInt");
    // Each point is either integer or real and each overload fixes the class of all three, so 2 ×
    // 2 × 2 = 8 overloads cover the mixes. A further point class would need its own combinations
    // here.
    CreateOverload<KivMonoFunRotMat3Points<KivInt, KivInt, KivInt>>(this, "RotMat3PointsIntIntInt");
    CreateOverload<KivMonoFunRotMat3Points<KivInt, KivInt, KivVec3>>(this, "RotMat3PointsIntIntVec3");
    CreateOverload<KivMonoFunRotMat3Points<KivInt, KivVec3, KivInt>>(this, "RotMat3PointsIntVec3Int");
    CreateOverload<KivMonoFunRotMat3Points<KivInt, KivVec3, KivVec3>>(this, "RotMat3PointsIntVec3Vec3");
    CreateOverload<KivMonoFunRotMat3Points<KivVec3, KivInt, KivInt>>(this, "RotMat3PointsVec3IntInt");
    CreateOverload<KivMonoFunRotMat3Points<KivVec3, KivInt, KivVec3>>(this, "RotMat3PointsVec3IntVec3");
    CreateOverload<KivMonoFunRotMat3Points<KivVec3, KivVec3, KivInt>>(this, "RotMat3PointsVec3Vec3Int");
    CreateOverload<KivMonoFunRotMat3Points<KivVec3, KivVec3, KivVec3>>(this, "RotMat3PointsVec3Vec3Vec3");
}
